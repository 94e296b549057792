// The list view, combo box entries and multi-line edits on the GTK backend
// (under xvfb-run): the store behind the tree view mirrors the rows, the
// user's selection asks the parent first, columns size to their texts, and
// every GTK object goes with the window.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "gui/GObjectWatch.h"
#include "gui/GuiTestSupport.h"
#include "gtk_host.h"
#include "plat/widgets.h"
#include "plat/window.h"

namespace {

namespace gtk = plat::detail::gtk;

struct Notice {
    int code;
    int row;
};
std::vector<Notice> notices;
plat::LResult vetoAnswer = 0;

plat::LResult ListParentProc(plat::WindowId w, std::uint32_t m, plat::WParam wp, plat::LParam lp) {
    if (m == plat::WM_NOTIFY) {
        const auto* notify = reinterpret_cast<const plat::ListNotify*>(lp);
        notices.push_back({notify->hdr.code, notify->row});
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
        plat::WindowClass cls;
        cls.name = "GuiListParent";
        cls.proc = ListParentProc;
        plat::RegisterWindowClass(cls);
        host = Make("GuiListParent", plat::kNoWindow, plat::NativeKind::Plain, plat::WS_POPUP | plat::WS_VISIBLE,
                    {0, 0, 600, 400});
        ASSERT_NE(host, plat::kNoWindow);
    }
    void TearDown() override {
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
    // The user clicks a row: GTK's selection, as a click makes it.
    static void UserSelects(plat::WindowId list, int row) {
        GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
        gtk_tree_selection_select_path(gtk_tree_view_get_selection(ViewOf(list)), path);
        gtk_tree_path_free(path);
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
    const plat::WindowId list = Child(plat::NativeKind::List);
    plat::ListInsertColumn(list, 0, "name", 100);
    for (const char* name : {"a", "b"}) plat::ListInsertRow(list, plat::ListRowCount(list), name, 0);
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
    GtkTreePath* first = gtk_tree_path_new_from_indices(0, -1);
    EXPECT_TRUE(gtk_tree_selection_path_is_selected(gtk_tree_view_get_selection(ViewOf(list)), first));
    gtk_tree_path_free(first);
    for (const Notice& n : notices) EXPECT_NE(n.code, plat::LVN_ITEMCHANGED);

    // The program's own selection says nothing.
    notices.clear();
    plat::ListSelectRow(list, 1);
    EXPECT_EQ(plat::ListSelectedRow(list), 1);
    EXPECT_TRUE(notices.empty());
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

}  // namespace
