// List views in report mode on a GtkTreeView over a GtkListStore of texts,
// and the entries of combo boxes. The window core keeps the rows; the store
// mirrors them for drawing, and the user's selection and label edits go back
// through the core, which asks the list's parent first.
#include <gtk/gtk.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gtk_user_input.h"
#include "gtk_host.h"
#include "FirstLineField.h"
#include "gtk_style.h"
#include "list_view.h"

namespace plat::detail {
namespace {

// The store has a fixed number of text columns; view columns show them in order.
constexpr int kStoreColumns = 8;
constexpr const char* kQuietKey = "tarnwick-list-quiet";
constexpr const char* kStateKey = "tarnwick-list-user";
constexpr const char* kLayoutKey = "tarnwick-list-advances";
constexpr const char* kImageKey = "tarnwick-list-image";
constexpr const char* kImageRendererKey = "tarnwick-list-image-renderer";
constexpr int kCellPadding = 12;

gpointer IdData(WindowId window) { return reinterpret_cast<gpointer>(window); }
WindowId IdOf(gpointer data) { return reinterpret_cast<WindowId>(data); }

GtkTreeView* ViewOf(WindowId list) {
    GtkWidget* scrolled = gtk::EmbeddedControl(list);
    if (!scrolled || !GTK_IS_BIN(scrolled)) return nullptr;
    GtkWidget* view = gtk_bin_get_child(GTK_BIN(scrolled));
    return view && GTK_IS_TREE_VIEW(view) ? GTK_TREE_VIEW(view) : nullptr;
}

int RowOfPath(GtkTreePath* path) {
    const gint* indices = path ? gtk_tree_path_get_indices(path) : nullptr;
    return indices ? indices[0] : -1;
}

bool IsQuiet(GtkTreeView* view) { return g_object_get_data(G_OBJECT(view), kQuietKey) != nullptr; }

// Runs a change the program makes without reporting it as the user's.
template <typename Change>
void Quietly(GtkTreeView* view, Change change) {
    g_object_set_data(G_OBJECT(view), kQuietKey, GINT_TO_POINTER(1));
    change();
    g_object_set_data(G_OBJECT(view), kQuietKey, nullptr);
}

// What a list remembers between the user's events: the selection waiting to
// be reported, a click on the selected row that may start a rename, and the
// row whose label editor is open.
struct UserState {
    WindowId list = kNoWindow;
    bool selectPending = false;
    RowRef pendingSelect;
    bool renameArmed = false;
    RowRef renameRow;
    guint renameTimer = 0;
    RowRef editing;
    GtkCellRenderer* label = nullptr;  // the first column's text, editable only while an edit is open
    ~UserState() {
        if (renameTimer != 0) g_source_remove(renameTimer);
    }
};

UserState* StateOf(WindowId list) {
    GtkTreeView* view = ViewOf(list);
    if (!view) return nullptr;
    auto* state = static_cast<UserState*>(g_object_get_data(G_OBJECT(view), kStateKey));
    if (!state) {
        state = new UserState;
        state->list = list;
        g_object_set_data_full(G_OBJECT(view), kStateKey, state, [](gpointer data) { delete static_cast<UserState*>(data); });
    }
    return state;
}

// The row under a point of the view's bin window, -1 for none.
int RowAt(GtkTreeView* view, double x, double y) {
    GtkTreePath* path = nullptr;
    if (!gtk_tree_view_get_path_at_pos(view, static_cast<gint>(x), static_cast<gint>(y), &path, nullptr, nullptr,
                                       nullptr))
        return -1;
    const int row = RowOfPath(path);
    gtk_tree_path_free(path);
    return row;
}

// Reports the user's selection of a row once GTK is done with the event; GTK
// may ask more than once for one press or key (again while the program's
// question is open): one report, until it is done.
void ReportSelection(WindowId id, const RowRef& ref) {
    UserState* state = StateOf(id);
    if (!state || ref.row < 0) return;
    if (state->selectPending && state->pendingSelect.row == ref.row && state->pendingSelect.param == ref.param)
        return;
    state->selectPending = true;
    state->pendingSelect = ref;
    gtk::AfterThisEvent([id, ref] {
        ListUserSelects(id, ref);
        if (UserState* now = StateOf(id)) now->selectPending = false;
    });
}

// GTK never selects a row on its own: a press selects through OnButtonPress,
// and only the keys' moves of GTK's cursor are the user's. The window core
// asks the parent and then selects the row (quietly) itself.
gboolean OnSelecting(GtkTreeSelection*, GtkTreeModel*, GtkTreePath* path, gboolean selected, gpointer list) {
    const WindowId id = IdOf(list);
    GtkTreeView* view = ViewOf(id);
    if (!view || IsQuiet(view)) return TRUE;
    if (!selected && gtk::FromKeys()) ReportSelection(id, ListRowRef(id, RowOfPath(path)));
    return FALSE;
}

void DisarmRename(UserState& state) {
    state.renameArmed = false;
    if (state.renameTimer != 0) g_source_remove(state.renameTimer);
    state.renameTimer = 0;
}

void EndEdit(WindowId list, bool hasText, const std::string& text) {
    UserState* state = StateOf(list);
    if (!state || state->editing.row < 0) return;
    const RowRef ref = std::exchange(state->editing, RowRef{});
    if (state->label) g_object_set(state->label, "editable", FALSE, nullptr);
    gtk::AfterThisEvent([list, ref, hasText, text] { ListUserEndsEdit(list, ref, hasText, text); });
}

void OnEdited(GtkCellRendererText*, gchar*, gchar* text, gpointer list) { EndEdit(IdOf(list), true, text ? text : ""); }

// The editor opens on the text the edit began with (the label, or a refused
// name given back). A label is one line, as in a Win32 list's label editor: a
// pasted text keeps its first line, and the editor says so.
void OnEditingStarted(GtkCellRenderer*, GtkCellEditable* editor, gchar*, gpointer list) {
    if (!GTK_IS_ENTRY(editor)) return;
    gtk_entry_set_text(GTK_ENTRY(editor), ListEditText(IdOf(list)).c_str());
    gtk::KeepFirstLine(GTK_WIDGET(editor));
}

void OnEditingCanceled(GtkCellRenderer*, gpointer list) { EndEdit(IdOf(list), false, ""); }

// A click on the row already selected renames it, once the time of a double
// click has passed without a second click (a double click only opens).
gboolean StartArmedRename(gpointer list) {
    const WindowId id = IdOf(list);
    UserState* state = StateOf(id);
    if (!state) return G_SOURCE_REMOVE;
    state->renameTimer = 0;
    if (!state->renameArmed) return G_SOURCE_REMOVE;
    state->renameArmed = false;
    if (ListRowNow(id, state->renameRow) == ListSelectedRow(id)) ListUserBeginsEdit(id, state->renameRow);
    return G_SOURCE_REMOVE;
}

gboolean OnButtonPress(GtkWidget* widget, GdkEventButton* event, gpointer list) {
    const WindowId id = IdOf(list);
    UserState* state = StateOf(id);
    if (!state) return FALSE;
    if (event->type == GDK_2BUTTON_PRESS || event->type == GDK_3BUTTON_PRESS) {
        DisarmRename(*state);
        return FALSE;
    }
    if (event->type != GDK_BUTTON_PRESS) return FALSE;
    const int row = RowAt(GTK_TREE_VIEW(widget), event->x, event->y);
    if (event->button == 1) {
        DisarmRename(*state);
        if (row >= 0 && row == ListSelectedRow(id) && state->editing.row < 0) {
            state->renameArmed = true;
            state->renameRow = ListRowRef(id, row);
        }
        // Every press on a row selects it, however GTK counts the clicks.
        ReportSelection(id, ListRowRef(id, row));
        return FALSE;
    }
    if (event->button != 3) return FALSE;
    DisarmRename(*state);
    const RowRef ref = ListRowRef(id, row);
    const Point screen{static_cast<int>(event->x_root), static_cast<int>(event->y_root)};
    gtk::AfterThisEvent([id, ref, screen] { ListUserRightClicks(id, ref, screen); });
    return TRUE;
}

gboolean OnButtonRelease(GtkWidget* widget, GdkEventButton* event, gpointer list) {
    UserState* state = StateOf(IdOf(list));
    if (!state || event->button != 1 || !state->renameArmed || state->renameTimer != 0) return FALSE;
    if (RowAt(GTK_TREE_VIEW(widget), event->x, event->y) != ListRowNow(state->list, state->renameRow)) {
        DisarmRename(*state);
        return FALSE;
    }
    gint doubleClickMs = 400;
    g_object_get(gtk_widget_get_settings(widget), "gtk-double-click-time", &doubleClickMs, nullptr);
    state->renameTimer = g_timeout_add(static_cast<guint>(doubleClickMs), StartArmedRename, list);
    return FALSE;
}

// Letters typed into the list select the first row they begin (no search
// box of GTK's); F2 renames the selected row.
gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer list) {
    const WindowId id = IdOf(list);
    if (event->keyval == GDK_KEY_F2) {
        const RowRef ref = ListRowRef(id, ListSelectedRow(id));
        if (ref.row >= 0) gtk::AfterThisEvent([id, ref] { ListUserBeginsEdit(id, ref); });
        return TRUE;
    }
    if (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK)) return FALSE;
    const gunichar ch = gdk_keyval_to_unicode(event->keyval);
    if (ch == 0 || !g_unichar_isprint(ch)) return FALSE;
    char utf8[8] = {};
    const int length = g_unichar_to_utf8(ch, utf8);
    const std::string typed(utf8, static_cast<std::size_t>(length));
    const std::uint32_t at = event->time;
    gtk::AfterThisEvent([id, typed, at] { ListUserTypes(id, typed, at); });
    return TRUE;
}

// The store and the view's signals, made with the first column or row.
GtkListStore* StoreOf(WindowId list) {
    GtkTreeView* view = ViewOf(list);
    if (!view) return nullptr;
    if (GtkTreeModel* model = gtk_tree_view_get_model(view)) return GTK_LIST_STORE(model);
    GType types[kStoreColumns];
    for (GType& type : types) type = G_TYPE_STRING;
    GtkListStore* store = gtk_list_store_newv(kStoreColumns, types);
    gtk_tree_view_set_model(view, GTK_TREE_MODEL(store));
    g_object_unref(store);
    GtkTreeSelection* selection = gtk_tree_view_get_selection(view);
    gtk_tree_selection_set_mode(selection, GTK_SELECTION_SINGLE);
    gtk_tree_selection_set_select_function(selection, OnSelecting, IdData(list), nullptr);
    gtk_tree_view_set_enable_search(view, FALSE);
    g_signal_connect(view, "button-press-event", G_CALLBACK(OnButtonPress), IdData(list));
    g_signal_connect(view, "button-release-event", G_CALLBACK(OnButtonRelease), IdData(list));
    g_signal_connect(view, "key-press-event", G_CALLBACK(OnKeyPress), IdData(list));
    return store;
}

// A list's measuring layout and the widths of the characters it has measured.
struct Advances {
    PangoLayout* layout;
    std::unordered_map<gunichar, int> widths;
    ~Advances() { g_object_unref(layout); }
};

// The rows' picture goes in front of the label in the first column, once that
// column exists; the renderer belongs to the column.
void ShowRowImage(GtkTreeView* view) {
    auto* image = static_cast<GdkPixbuf*>(g_object_get_data(G_OBJECT(view), kImageKey));
    auto* renderer = static_cast<GtkCellRenderer*>(g_object_get_data(G_OBJECT(view), kImageRendererKey));
    GtkTreeViewColumn* first = gtk_tree_view_get_column(view, 0);
    if (!renderer) {
        if (!image || !first) return;
        renderer = gtk_cell_renderer_pixbuf_new();
        gtk_tree_view_column_pack_start(first, renderer, FALSE);
        gtk_cell_layout_reorder(GTK_CELL_LAYOUT(first), renderer, 0);
        g_object_set_data(G_OBJECT(view), kImageRendererKey, renderer);
    }
    g_object_set(renderer, "pixbuf", image, "visible", image != nullptr, nullptr);
}

bool IterAt(GtkListStore* store, int row, GtkTreeIter& iter) {
    return store && row >= 0 && gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(store), &iter, nullptr, row);
}

class GtkListView final : public ListViewBackend {
public:
    void InsertColumn(WindowId list, int index, const std::string& title, int width) override {
        GtkTreeView* view = ViewOf(list);
        if (!StoreOf(list) || !view) return;
        const int column = static_cast<int>(gtk_tree_view_get_n_columns(view));
        if (column >= kStoreColumns) return;
        GtkCellRenderer* renderer = gtk_cell_renderer_text_new();
        g_object_set(renderer, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
        if (column == 0 && (GetWindowStyle(list) & LVS_EDITLABELS)) {
            if (UserState* state = StateOf(list)) state->label = renderer;
            g_signal_connect(renderer, "edited", G_CALLBACK(OnEdited), IdData(list));
            g_signal_connect(renderer, "editing-started", G_CALLBACK(OnEditingStarted), IdData(list));
            g_signal_connect(renderer, "editing-canceled", G_CALLBACK(OnEditingCanceled), IdData(list));
        }
        GtkTreeViewColumn* viewColumn =
            gtk_tree_view_column_new_with_attributes(title.c_str(), renderer, "text", column, nullptr);
        gtk_tree_view_column_set_sizing(viewColumn, GTK_TREE_VIEW_COLUMN_FIXED);
        gtk_tree_view_column_set_fixed_width(viewColumn, width > 0 ? width : 1);
        gtk_tree_view_column_set_resizable(viewColumn, TRUE);
        gtk_tree_view_insert_column(view, viewColumn, index);
        if (column == 0) ShowRowImage(view);
    }

    void SetColumnWidth(WindowId list, int column, int width) override {
        GtkTreeView* view = ViewOf(list);
        GtkTreeViewColumn* viewColumn = view ? gtk_tree_view_get_column(view, column) : nullptr;
        if (viewColumn) gtk_tree_view_column_set_fixed_width(viewColumn, width > 0 ? width : 1);
    }

    // The sum of the characters' advances in the list's font: each
    // character is laid out once per list and its width kept, so fitting a
    // column to a thousand rows shapes no text twice.
    int CellWidth(WindowId list, const std::string& utf8) override {
        GtkTreeView* view = ViewOf(list);
        if (!view) return 0;
        auto* advances = static_cast<Advances*>(g_object_get_data(G_OBJECT(view), kLayoutKey));
        if (!advances) {
            advances = new Advances{gtk_widget_create_pango_layout(GTK_WIDGET(view), nullptr), {}};
            g_object_set_data_full(G_OBJECT(view), kLayoutKey, advances,
                                   [](gpointer data) { delete static_cast<Advances*>(data); });
        }
        int width = 0;
        for (const char* p = utf8.c_str(); *p != '\0'; p = g_utf8_next_char(p)) {
            const gunichar ch = g_utf8_get_char(p);
            auto known = advances->widths.find(ch);
            if (known == advances->widths.end()) {
                const int length = static_cast<int>(g_utf8_next_char(p) - p);
                pango_layout_set_text(advances->layout, p, length);
                int w = 0, h = 0;
                pango_layout_get_pixel_size(advances->layout, &w, &h);
                known = advances->widths.emplace(ch, w).first;
            }
            width += known->second;
        }
        return width + kCellPadding;
    }

    // One insertion with every text, so the view hears of the row once.
    void InsertRow(WindowId list, int index, const std::vector<std::string>& cells) override {
        GtkListStore* store = StoreOf(list);
        if (!store) return;
        gint columns[kStoreColumns];
        GValue values[kStoreColumns] = {};
        int count = 0;
        for (std::size_t column = 0; column < cells.size() && column < kStoreColumns; ++column) {
            if (cells[column].empty()) continue;
            columns[count] = static_cast<gint>(column);
            g_value_init(&values[count], G_TYPE_STRING);
            g_value_set_static_string(&values[count], cells[column].c_str());
            ++count;
        }
        GtkTreeIter iter;
        gtk_list_store_insert_with_valuesv(store, &iter, index, columns, values, count);
        for (int i = 0; i < count; ++i) g_value_unset(&values[i]);
    }

    void SetCell(WindowId list, int row, int column, const std::string& utf8) override {
        GtkListStore* store = StoreOf(list);
        GtkTreeIter iter;
        if (column < kStoreColumns && IterAt(store, row, iter)) gtk_list_store_set(store, &iter, column, utf8.c_str(), -1);
    }

    void DeleteRow(WindowId list, int row) override {
        GtkListStore* store = StoreOf(list);
        GtkTreeView* view = ViewOf(list);
        GtkTreeIter iter;
        if (IterAt(store, row, iter)) Quietly(view, [&] { gtk_list_store_remove(store, &iter); });
    }

    void DeleteAll(WindowId list) override {
        GtkListStore* store = StoreOf(list);
        if (store) Quietly(ViewOf(list), [&] { gtk_list_store_clear(store); });
    }

    void SelectRow(WindowId list, int row) override {
        GtkListStore* store = StoreOf(list);
        GtkTreeView* view = ViewOf(list);
        if (!store || !view) return;
        GtkTreeSelection* selection = gtk_tree_view_get_selection(view);
        GtkTreeIter iter;
        // GTK's cursor goes along, so its keys move on from the selected row.
        Quietly(view, [&] {
            if (IterAt(store, row, iter)) {
                GtkTreePath* path = gtk_tree_model_get_path(GTK_TREE_MODEL(store), &iter);
                gtk_tree_view_set_cursor(view, path, nullptr, FALSE);
                gtk_tree_path_free(path);
                gtk_tree_selection_select_iter(selection, &iter);
            } else {
                gtk_tree_selection_unselect_all(selection);
            }
        });
    }

    void SetColors(WindowId list, const ListColors& c) override {
        GtkTreeView* view = ViewOf(list);
        if (!view) return;
        using gtk::CssColor;
        gtk::SetWidgetCss(GTK_WIDGET(view),
                          "#self { color: " + CssColor(c.text) + "; background-color: " + CssColor(c.background) +
                              "; }\n#self:selected { color: " + CssColor(c.selectedText) +
                              "; background-color: " + CssColor(c.selectedBackground) +
                              "; }\n#self header button { color: " + CssColor(c.headerText) +
                              "; background-image: none; background-color: " + CssColor(c.headerBackground) +
                              "; border-color: " + CssColor(c.headerBackground) + "; }\n");
    }

    int RowHeight(WindowId list) override {
        GtkTreeView* view = ViewOf(list);
        GtkTreeViewColumn* column = view ? gtk_tree_view_get_column(view, 0) : nullptr;
        if (!column) return 0;
        int height = 0;
        gtk_tree_view_column_cell_get_size(column, nullptr, nullptr, nullptr, nullptr, &height);
        return height;
    }

    void SetImage(WindowId list, const std::string& pngPath, int size) override {
        GtkTreeView* view = ViewOf(list);
        if (!view) return;
        GdkPixbuf* image = nullptr;
        if (!pngPath.empty() && size > 0)
            image = gdk_pixbuf_new_from_file_at_size(pngPath.c_str(), size, size, nullptr);
        g_object_set_data_full(G_OBJECT(view), kImageKey, image, image ? g_object_unref : nullptr);
        ShowRowImage(view);
    }

    void BeginEdit(WindowId list, int row) override {
        GtkTreeView* view = ViewOf(list);
        UserState* state = StateOf(list);
        GtkTreeViewColumn* first = view ? gtk_tree_view_get_column(view, 0) : nullptr;
        if (!state || !state->label || !first) return;
        state->editing = ListRowRef(list, row);
        g_object_set(state->label, "editable", TRUE, nullptr);
        gtk_widget_grab_focus(GTK_WIDGET(view));
        GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
        Quietly(view, [&] { gtk_tree_view_set_cursor_on_cell(view, path, first, state->label, TRUE); });
        gtk_tree_path_free(path);
    }

    void AddComboString(WindowId combo, const std::string& utf8) override {
        GtkWidget* control = gtk::EmbeddedControl(combo);
        if (control && GTK_IS_COMBO_BOX_TEXT(control))
            gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(control), utf8.c_str());
    }
};

}  // namespace

ListViewBackend* GetListViewBackend() {
    static GtkListView backend;
    return &backend;
}

}  // namespace plat::detail
