// The list view, combo box entries and multi-line edits on the GTK backend
// (under xvfb-run): the store behind the tree view mirrors the rows, the
// user's selection asks the parent first, columns size to their texts, and
// every GTK object goes with the window.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "gui/GObjectWatch.h"
#include "gui/GuiTestSupport.h"
#include "FirstLineField.h"
#include "gtk_host.h"
#include "plat/widgets.h"
#include "plat/window.h"

namespace {

namespace gtk = plat::detail::gtk;

struct Notice {
    int code;
    int row;
    plat::LParam param;
};
std::vector<Notice> notices;
// The name the parent refuses and gives back to the row's editor.
constexpr const char* kRefusedName = "refused name";
plat::LResult vetoAnswer = 0;
// Runs while the parent is asked about a selection (a question, a save).
std::function<void()> whileAsked;

plat::LResult ListParentProc(plat::WindowId w, std::uint32_t m, plat::WParam wp, plat::LParam lp) {
    if (m == plat::WM_NOTIFY) {
        const auto* notify = reinterpret_cast<const plat::ListNotify*>(lp);
        notices.push_back({notify->hdr.code, notify->row, notify->param});
        if (notify->hdr.code == plat::LVN_ITEMCHANGING && whileAsked) whileAsked();
        if (notify->hdr.code == plat::LVN_ENDLABELEDITW) {
            // A refused name goes back to its editor as typed.
            if (notify->hasText && notify->text == kRefusedName) {
                plat::ListEditLabel(notify->hdr.from, notify->row, notify->text);
                return 0;
            }
            return 1;
        }
        return notify->hdr.code == plat::LVN_ITEMCHANGING ? vetoAnswer : 0;
    }
    return plat::DefWindowProc(w, m, wp, lp);
}

class GtkListView : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(plat::GetNativeDisplay(), nullptr) << "no X display: run under xvfb-run";
        notices.clear();
        vetoAnswer = 0;
        whileAsked = nullptr;
        plat::WindowClass cls;
        cls.name = "GuiListParent";
        cls.proc = ListParentProc;
        plat::RegisterWindowClass(cls);
        host = Make("GuiListParent", plat::kNoWindow, plat::NativeKind::Plain, plat::WS_POPUP | plat::WS_VISIBLE,
                    {0, 0, 600, 400});
        ASSERT_NE(host, plat::kNoWindow);
    }
    void TearDown() override {
        whileAsked = nullptr;
        watch.WatchWindow(host);
        plat::DestroyWindow(host);
        EXPECT_TRUE(PumpUntil([&] { return watch.Alive() == 0; }, 2000)) << "still alive: " << watch.AliveTypes();
    }
    static plat::WindowId Make(const std::string& className, plat::WindowId parent, plat::NativeKind kind,
                               std::uint32_t style, plat::Rect r) {
        plat::CreateParams p;
        p.className = className;
        p.kind = kind;
        p.controlId = 7;
        p.parent = parent;
        p.style = style;
        p.x = r.left;
        p.y = r.top;
        p.width = r.Width();
        p.height = r.Height();
        return plat::CreateWindow(p);
    }
    plat::WindowId Child(plat::NativeKind kind, std::uint32_t style = 0) {
        return Make("", host, kind, plat::WS_CHILD | plat::WS_VISIBLE | style, {0, 0, 560, 300});
    }
    static GtkTreeView* ViewOf(plat::WindowId list) {
        return GTK_TREE_VIEW(gtk_bin_get_child(GTK_BIN(gtk::EmbeddedControl(list))));
    }
    static std::string StoreText(plat::WindowId list, int row, int column) {
        GtkTreeModel* model = gtk_tree_view_get_model(ViewOf(list));
        GtkTreeIter iter;
        if (!gtk_tree_model_iter_nth_child(model, &iter, nullptr, row)) return "<none>";
        gchar* text = nullptr;
        gtk_tree_model_get(model, &iter, column, &text, -1);
        std::string result = text ? text : "";
        g_free(text);
        return result;
    }
    // The user clicks a row; the window core hears of it once GTK is done with the click.
    static void UserSelects(plat::WindowId list, int row) {
        Click(list, row, 1);
        PumpUntil([&] { return !notices.empty(); }, 2000);
        plat::PumpMessages();
    }
    static int GtkSelectedRow(plat::WindowId list) {
        GtkTreeModel* model = nullptr;
        GtkTreeIter iter;
        if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(ViewOf(list)), &model, &iter)) return -1;
        GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
        const int row = gtk_tree_path_get_indices(path)[0];
        gtk_tree_path_free(path);
        return row;
    }
    // A row's parameter: one of its own for each name.
    static plat::LParam ParamOf(const std::string& name) {
        return static_cast<plat::LParam>(std::hash<std::string>()(name) | 1u);
    }
    // A list of named rows, each with the parameter of its name, shown and laid out.
    plat::WindowId NamedList(const std::vector<std::string>& names) {
        const plat::WindowId list = Child(plat::NativeKind::List, plat::LVS_EDITLABELS);
        plat::ListInsertColumn(list, 0, "name", 200);
        Refill(list, names);
        EXPECT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(ViewOf(list))); }));
        LaidOut(list);
        return list;
    }
    // Waits until GTK has measured the rows (it does so lazily).
    static void LaidOut(plat::WindowId list) {
        const int last = plat::ListRowCount(list) - 1;
        EXPECT_TRUE(PumpUntil([&] { return RowMiddle(list, last).y > RowMiddle(list, 0).y; }));
    }
    static void Refill(plat::WindowId list, const std::vector<std::string>& names) {
        plat::ListDeleteAll(list);
        for (const std::string& name : names)
            plat::ListInsertRow(list, plat::ListRowCount(list), name, ParamOf(name));
    }
    // The middle of a row's label in the view's bin window, (0, 0) before it is laid out.
    static plat::Point RowMiddle(plat::WindowId list, int row) {
        GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
        GdkRectangle area{};
        gtk_tree_view_get_cell_area(ViewOf(list), path, gtk_tree_view_get_column(ViewOf(list), 0), &area);
        gtk_tree_path_free(path);
        return plat::Point{area.x + 40, area.y + area.height / 2};
    }
    // Presses (and releases) the button over a row as the X server would report it.
    static void Click(plat::WindowId list, int row, guint button, GdkEventType press = GDK_BUTTON_PRESS) {
        const plat::Point at = RowMiddle(list, row);
        GdkWindow* bin = gtk_tree_view_get_bin_window(ViewOf(list));
        for (GdkEventType type : {press, GDK_BUTTON_RELEASE}) {
            GdkEvent* e = NewEvent(type, bin);
            e->button.x = at.x;
            e->button.y = at.y;
            e->button.button = button;
            e->button.time = GDK_CURRENT_TIME;
            gtk_main_do_event(e);
            gdk_event_free(e);
        }
    }
    // Letters typed while the list has the keyboard focus.
    void Type(plat::WindowId list, const std::string& letters) const {
        gtk_widget_grab_focus(GTK_WIDGET(ViewOf(list)));
        GdkWindow* top = gtk_widget_get_window(gtk::TopLevelWidget(host));
        for (char letter : letters) SendKey(top, GDK_KEY_PRESS, gdk_unicode_to_keyval(static_cast<guint32>(letter)));
    }
    static std::string SelectedName(plat::WindowId list) {
        const int row = plat::ListSelectedRow(list);
        return row < 0 ? "-" : plat::ListCell(list, row, 0);
    }
    // Selects the list's first row and presses F2 on it: its label editor,
    // null when none opened.
    GtkWidget* RenameFirstRow(plat::WindowId list) {
        Click(list, 0, 1);
        if (!PumpUntil([&] { return plat::ListSelectedRow(list) == 0; })) return nullptr;
        gtk_widget_grab_focus(GTK_WIDGET(ViewOf(list)));
        SendKey(gtk_widget_get_window(gtk::TopLevelWidget(host)), GDK_KEY_PRESS, GDK_KEY_F2);
        if (!PumpUntil([&] { return EditorOpen(host); })) return nullptr;
        return gtk_window_get_focus(GTK_WINDOW(gtk::TopLevelWidget(host)));
    }
    static bool EditorOpen(plat::WindowId host) {
        GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(gtk::TopLevelWidget(host)));
        return focus != nullptr && GTK_IS_ENTRY(focus);
    }

    plat::WindowId host = plat::kNoWindow;
    GObjectWatch watch;
};

TEST_F(GtkListView, RowsAndCellsLiveInTheStoreBehindTheView) {
    const plat::WindowId list = Child(plat::NativeKind::List);
    ASSERT_NE(list, plat::kNoWindow);
    for (int column = 0; column < 3; ++column) plat::ListInsertColumn(list, column, "c" + std::to_string(column), 100);
    EXPECT_EQ(gtk_tree_view_get_n_columns(ViewOf(list)), 3u);
    EXPECT_EQ(plat::ListInsertRow(list, 0, "second", 2), 0);
    EXPECT_EQ(plat::ListInsertRow(list, 0, "first", 1), 0);
    plat::ListSetCell(list, 1, 2, "描述");
    EXPECT_EQ(StoreText(list, 0, 0), "first");
    EXPECT_EQ(StoreText(list, 1, 0), "second");
    EXPECT_EQ(StoreText(list, 1, 2), "描述");
    EXPECT_EQ(plat::ListFindRow(list, 2), 1);
    plat::ListDeleteRow(list, 0);
    EXPECT_EQ(StoreText(list, 0, 0), "second");
    plat::ListDeleteAll(list);
    EXPECT_EQ(gtk_tree_model_iter_n_children(gtk_tree_view_get_model(ViewOf(list)), nullptr), 0);
    EXPECT_GT(plat::ListRowHeight(list), 0);
}

TEST_F(GtkListView, TheUsersSelectionAsksTheParentWhichMayKeepTheOldOne) {
    const plat::WindowId list = NamedList({"a", "b"});
    UserSelects(list, 0);
    EXPECT_EQ(plat::ListSelectedRow(list), 0);
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.front().code, plat::LVN_ITEMCHANGING);
    EXPECT_EQ(notices.back().code, plat::LVN_ITEMCHANGED);
    EXPECT_EQ(notices.back().row, 0);

    vetoAnswer = 1;
    notices.clear();
    UserSelects(list, 1);
    EXPECT_EQ(plat::ListSelectedRow(list), 0);
    EXPECT_EQ(GtkSelectedRow(list), 0);
    for (const Notice& n : notices) EXPECT_NE(n.code, plat::LVN_ITEMCHANGED);

    // The program's own selection says nothing.
    notices.clear();
    plat::ListSelectRow(list, 1);
    EXPECT_EQ(plat::ListSelectedRow(list), 1);
    EXPECT_TRUE(notices.empty());
}

// The parent refills the list while it is asked about a click (a question
// whose 是 saved a copy in front): GTK is done with the click by then, and the
// clicked row's item is what gets selected, in the program and on the screen.
TEST_F(GtkListView, AParentThatRefillsTheListWhileAskedGetsTheClickedItem) {
    const plat::WindowId list = NamedList({"A", "B", "C"});
    whileAsked = [list] { Refill(list, {"Saved", "A", "B", "C"}); };
    Click(list, 1, 1);
    ASSERT_TRUE(PumpUntil([&] { return plat::ListSelectedRow(list) >= 0; }));
    EXPECT_EQ(SelectedName(list), "B");
    EXPECT_EQ(GtkSelectedRow(list), plat::ListSelectedRow(list));
    EXPECT_EQ(notices.back().code, plat::LVN_ITEMCHANGED);
    EXPECT_EQ(notices.back().param, ParamOf("B"));

    // A right click: the menu is asked for the clicked row's item.
    whileAsked = [list] { Refill(list, {"Saved", "New", "A", "B", "C"}); };
    LaidOut(list);
    notices.clear();
    Click(list, 3, 3);
    ASSERT_TRUE(PumpUntil([&] { return !notices.empty() && notices.back().code == plat::NM_RCLICK; }));
    EXPECT_EQ(notices.back().param, ParamOf("C"));
    EXPECT_EQ(SelectedName(list), "C");
}

// A double click opens a row without renaming it; a later click on the
// selected row renames it. Typed letters select the first row they begin,
// with no search box of GTK's.
TEST_F(GtkListView, RenamingStartsOnlyOnTheSelectedRowAndLettersSelect) {
    const plat::WindowId list = NamedList({"alpha", "beta", "bravo"});
    Click(list, 1, 1);
    Click(list, 1, 1, GDK_2BUTTON_PRESS);
    ASSERT_TRUE(PumpUntil([&] { return plat::ListSelectedRow(list) == 1; }));
    gint doubleClickMs = 400;
    g_object_get(gtk_widget_get_settings(GTK_WIDGET(ViewOf(list))), "gtk-double-click-time", &doubleClickMs, nullptr);
    EXPECT_FALSE(PumpUntil([&] { return EditorOpen(host); }, static_cast<std::uint32_t>(doubleClickMs) * 3));

    Click(list, 1, 1);
    ASSERT_TRUE(PumpUntil([&] { return EditorOpen(host); }));
    GtkWidget* entry = gtk_window_get_focus(GTK_WINDOW(gtk::TopLevelWidget(host)));
    gtk_entry_set_text(GTK_ENTRY(entry), "better");
    g_signal_emit_by_name(entry, "activate");
    ASSERT_TRUE(PumpUntil([&] { return plat::ListCell(list, 1, 0) == "better"; }));
    EXPECT_EQ(StoreText(list, 1, 0), "better");
    // F2 renames the selected row too; Escape keeps its label.
    gtk_widget_grab_focus(GTK_WIDGET(ViewOf(list)));
    SendKey(gtk_widget_get_window(gtk::TopLevelWidget(host)), GDK_KEY_PRESS, GDK_KEY_F2);
    ASSERT_TRUE(PumpUntil([&] { return EditorOpen(host); }));
    const auto edits = [] {
        return std::count_if(notices.begin(), notices.end(),
                             [](const Notice& n) { return n.code == plat::LVN_ENDLABELEDITW; });
    };
    const auto before = edits();
    SendKey(gtk_widget_get_window(gtk::TopLevelWidget(host)), GDK_KEY_PRESS, GDK_KEY_Escape);
    ASSERT_TRUE(PumpUntil([&] { return edits() > before; }));
    EXPECT_FALSE(EditorOpen(host));
    EXPECT_EQ(plat::ListCell(list, 1, 0), "better");

    Type(list, "br");
    ASSERT_TRUE(PumpUntil([&] { return SelectedName(list) == "bravo"; }));
    EXPECT_EQ(GtkSelectedRow(list), 2);
    EXPECT_FALSE(EditorOpen(host));
    GtkEntry* search = gtk_tree_view_get_search_entry(ViewOf(list));
    EXPECT_TRUE(search == nullptr || !gtk_widget_get_mapped(GTK_WIDGET(search))) << "no search box";
}

TEST_F(GtkListView, AutoSizeFitsTheWidestTextAndTheTitle) {
    const plat::WindowId list = Child(plat::NativeKind::List);
    plat::ListInsertColumn(list, 0, "n", 300);
    plat::ListInsertRow(list, 0, "x", 0);
    ASSERT_TRUE(plat::ListAutoSizeColumn(list, 0));
    const int narrow = plat::ListColumnWidth(list, 0);
    EXPECT_LT(narrow, 300);
    plat::ListInsertRow(list, 1, "a much longer strategy name than the title", 0);
    plat::ListAutoSizeColumn(list, 0);
    EXPECT_GT(plat::ListColumnWidth(list, 0), narrow);
    EXPECT_EQ(gtk_tree_view_column_get_fixed_width(gtk_tree_view_get_column(ViewOf(list), 0)),
              plat::ListColumnWidth(list, 0));
}

// The picture drawn in front of the first column's label, or null.
GdkPixbuf* RowPicture(GtkTreeView* view) {
    GtkTreeViewColumn* first = gtk_tree_view_get_column(view, 0);
    if (!first) return nullptr;
    GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(first));
    GdkPixbuf* picture = nullptr;
    if (cells && GTK_IS_CELL_RENDERER_PIXBUF(cells->data)) {
        gboolean visible = FALSE;
        g_object_get(cells->data, "pixbuf", &picture, "visible", &visible, nullptr);
        if (picture) g_object_unref(picture);  // the renderer keeps its own reference
        if (!visible) picture = nullptr;
    }
    g_list_free(cells);
    return picture;
}

TEST_F(GtkListView, EveryRowShowsTheListsPictureBeforeItsLabel) {
    const std::string icon = std::string(TARNWICK_SOURCE_DIR) + "/win32/res/icons/112.png";
    for (bool imageFirst : {true, false}) {
        const plat::WindowId list = Child(plat::NativeKind::List);
        if (imageFirst) {
            ASSERT_TRUE(plat::ListSetImage(list, icon, 32));
        }
        plat::ListInsertColumn(list, 0, "n", 300);
        plat::ListInsertColumn(list, 1, "n", 300);
        if (!imageFirst) {
            ASSERT_TRUE(plat::ListSetImage(list, icon, 32));
        }
        plat::ListInsertRow(list, 0, std::vector<std::string>{"x", "x"}, 0);
        GdkPixbuf* picture = RowPicture(ViewOf(list));
        ASSERT_NE(picture, nullptr) << "image set first: " << imageFirst;
        EXPECT_EQ(gdk_pixbuf_get_width(picture), 32);
        EXPECT_EQ(gdk_pixbuf_get_height(picture), 32);
        EXPECT_EQ(plat::ListGetImage(list), icon);
        EXPECT_GE(plat::ListRowHeight(list), 32);
        plat::ListAutoSizeColumn(list, 0);
        const int withPicture = plat::ListColumnWidth(list, 0);
        plat::ListAutoSizeColumn(list, 1);
        EXPECT_EQ(withPicture, plat::ListColumnWidth(list, 1) + 32);

        // A missing file shows no picture; "" takes the picture away.
        plat::ListSetImage(list, icon + ".missing", 32);
        EXPECT_EQ(RowPicture(ViewOf(list)), nullptr);
        plat::ListSetImage(list, "", 32);
        EXPECT_EQ(RowPicture(ViewOf(list)), nullptr);
        EXPECT_EQ(plat::ListGetImage(list), "");
        plat::ListAutoSizeColumn(list, 0);
        EXPECT_EQ(plat::ListColumnWidth(list, 0), plat::ListColumnWidth(list, 1));
    }
}

TEST_F(GtkListView, MultiLineEditsKeepLineBreaksAndCombosTheirEntries) {
    const plat::WindowId edit = Child(plat::NativeKind::Edit, plat::ES_MULTILINE);
    ASSERT_NE(edit, plat::kNoWindow);
    plat::SetWindowText(edit, "first\nsecond");
    EXPECT_EQ(plat::GetWindowText(edit), "first\nsecond");
    EXPECT_TRUE(GTK_IS_SCROLLED_WINDOW(gtk::EmbeddedControl(edit)));

    const plat::WindowId combo = Child(plat::NativeKind::ComboBox);
    ASSERT_TRUE(plat::ComboAddString(combo, "多"));
    ASSERT_TRUE(plat::ComboAddString(combo, "空"));
    GtkComboBox* box = GTK_COMBO_BOX(gtk::EmbeddedControl(combo));
    gtk_combo_box_set_active(box, 1);
    EXPECT_EQ(plat::GetWindowText(combo), "空");
    EXPECT_EQ(plat::ComboStrings(combo), (std::vector<std::string>{"多", "空"}));
}

// A single-line field, a combo box's entry and a row's label editor are one
// line, as their Win32 counterparts: a pasted text with line breaks leaves
// only its first line in them (a name pasted into the save dialogs spanned
// two lines once stored).
TEST_F(GtkListView, SingleLineFieldsAndLabelEditorsTakeThePastedFirstLine) {
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    const auto paste = [&](GtkWidget* entry) {
        gtk_clipboard_set_text(clipboard, "first line\r\nsecond line\n", -1);
        gtk_widget_grab_focus(entry);
        gtk_editable_delete_text(GTK_EDITABLE(entry), 0, -1);
        g_signal_emit_by_name(entry, "paste-clipboard");
        return PumpUntil([&] { return gtk_entry_get_text_length(GTK_ENTRY(entry)) > 0; });
    };
    const plat::WindowId edit = Child(plat::NativeKind::Edit);
    // The field says the rest was left out, until a key is typed in it.
    const auto hint = [](GtkWidget* entry) {
        gchar* text = gtk_entry_get_icon_tooltip_text(GTK_ENTRY(entry), GTK_ENTRY_ICON_SECONDARY);
        std::string told = text != nullptr ? text : "";
        g_free(text);
        return told;
    };
    GtkWidget* field = gtk::EmbeddedControl(edit);
    ASSERT_TRUE(paste(field));
    EXPECT_EQ(plat::GetWindowText(edit), "first line");
    ASSERT_TRUE(PumpUntil([&] { return !hint(field).empty(); }));
    EXPECT_EQ(hint(field), gtk::kFirstLineKept);
    SendKey(gtk_widget_get_window(gtk::TopLevelWidget(host)), GDK_KEY_PRESS, GDK_KEY_a);
    ASSERT_TRUE(PumpUntil([&] { return hint(field).empty(); })) << "field: " << plat::GetWindowText(edit);
    // A text whose only line break ends it loses nothing: no word.
    gtk_clipboard_set_text(clipboard, "one line\n", -1);
    gtk_editable_delete_text(GTK_EDITABLE(field), 0, -1);
    g_signal_emit_by_name(field, "paste-clipboard");
    ASSERT_TRUE(PumpUntil([&] { return plat::GetWindowText(edit) == "one line"; }));
    EXPECT_FALSE(PumpUntil([&] { return !hint(field).empty(); }, 300));
    const plat::WindowId combo = Child(plat::NativeKind::ComboBox);
    ASSERT_TRUE(paste(gtk_bin_get_child(GTK_BIN(gtk::EmbeddedControl(combo)))));
    EXPECT_EQ(plat::GetWindowText(combo), "first line");

    const plat::WindowId list = NamedList({"alpha", "beta"});
    GtkWidget* label = RenameFirstRow(list);
    ASSERT_NE(label, nullptr);
    ASSERT_TRUE(paste(label));
    ASSERT_TRUE(PumpUntil([&] { return !hint(label).empty(); }));
    g_signal_emit_by_name(label, "activate");
    ASSERT_TRUE(PumpUntil([&] { return plat::ListCell(list, 0, 0) != "alpha"; }));
    EXPECT_EQ(plat::ListCell(list, 0, 0), "first line");
}

// A name the parent refuses goes back to the row's editor as typed: the
// editor is open on it and has the keyboard, so what is typed next lands in
// it and Enter hands it over.
TEST_F(GtkListView, ANameGivenBackOpensTheEditorOnItWithTheKeyboard) {
    const plat::WindowId list = NamedList({"alpha", "beta"});
    GtkWidget* entry = RenameFirstRow(list);
    ASSERT_NE(entry, nullptr);
    gtk_entry_set_text(GTK_ENTRY(entry), kRefusedName);
    g_signal_emit_by_name(entry, "activate");
    const auto focusText = [this] {
        GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(gtk::TopLevelWidget(host)));
        return focus != nullptr && GTK_IS_ENTRY(focus) ? std::string(gtk_entry_get_text(GTK_ENTRY(focus)))
                                                       : std::string();
    };
    ASSERT_TRUE(PumpUntil([&] { return focusText() == kRefusedName; })) << "the editor did not come back";
    EXPECT_EQ(plat::ListCell(list, 0, 0), "alpha");
    GtkWidget* again = gtk_window_get_focus(GTK_WINDOW(gtk::TopLevelWidget(host)));
    gtk_editable_set_position(GTK_EDITABLE(again), -1);
    SendKey(gtk_widget_get_window(gtk::TopLevelWidget(host)), GDK_KEY_PRESS, GDK_KEY_s);
    ASSERT_TRUE(PumpUntil([&] { return focusText() == std::string(kRefusedName) + "s"; }))
        << "a key typed after the name came back reached " << focusText();
    g_signal_emit_by_name(again, "activate");
    ASSERT_TRUE(PumpUntil([&] { return plat::ListCell(list, 0, 0) == std::string(kRefusedName) + "s"; }));
}

}  // namespace
