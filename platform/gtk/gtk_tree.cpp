// The tree view on a GtkTreeView over a GtkTreeStore whose one column is the
// item's handle; texts, images and colours come from the shared model when a
// row is drawn. The user's selections pass the parent's veto through the
// selection's select function; label editing runs on the text cell, made
// editable only while an edit the parent allowed is open.
#include <gtk/gtk.h>

#include <map>
#include <string>
#include <vector>

#include "gtk_user_input.h"
#include "gtk_host.h"
#include "FirstLineField.h"
#include "gtk_style.h"
#include "plat/ui_queue.h"
#include "tree_view.h"

namespace plat::detail {
namespace {

struct GtkTreeRec {
    GtkTreeView* view = nullptr;
    GtkTreeStore* store = nullptr;
    GtkTreeViewColumn* column = nullptr;
    GtkCellRenderer* picture = nullptr;
    GtkCellRenderer* label = nullptr;
    std::map<TreeItem, GtkTreeIter> iters;
    std::vector<GdkPixbuf*> images;
    int quiet = 0;  // programmatic changes under way: not the user's
    // The selected row's colours: GTK paints a selected row from the style,
    // not from its cells' colours.
    ColorRef selectedText = 0;
    ColorRef selectedBackground = 0;
    TreeItem editing = 0;
    TreeItem pendingSelect = 0;  // a user's selection waiting to be reported
};

std::map<WindowId, GtkTreeRec>& Recs() {
    static std::map<WindowId, GtkTreeRec> recs;
    return recs;
}

GtkTreeRec* RecOf(WindowId tree) {
    auto it = Recs().find(tree);
    return it == Recs().end() ? nullptr : &it->second;
}

gpointer IdData(WindowId window) { return reinterpret_cast<gpointer>(window); }
WindowId IdOf(gpointer data) { return reinterpret_cast<WindowId>(data); }

TreeItem ItemAt(GtkTreeModel* model, GtkTreeIter* iter) {
    guint64 handle = 0;
    gtk_tree_model_get(model, iter, 0, &handle, -1);
    return static_cast<TreeItem>(handle);
}

// The row GTK has selected (0: none).
TreeItem SelectedItem(GtkTreeSelection* selection) {
    GtkTreeModel* model = nullptr;
    GtkTreeIter iter;
    return gtk_tree_selection_get_selected(selection, &model, &iter) ? ItemAt(model, &iter) : 0;
}

TreeItem ItemOfPath(GtkTreeRec& rec, GtkTreePath* path) {
    GtkTreeIter iter;
    if (!path || !gtk_tree_model_get_iter(GTK_TREE_MODEL(rec.store), &iter, path)) return 0;
    return ItemAt(GTK_TREE_MODEL(rec.store), &iter);
}

GtkTreePath* PathOf(GtkTreeRec& rec, TreeItem item) {
    auto it = rec.iters.find(item);
    return it == rec.iters.end() ? nullptr : gtk_tree_model_get_path(GTK_TREE_MODEL(rec.store), &it->second);
}

GdkRGBA Rgba(ColorRef color) {
    return GdkRGBA{(color & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0, ((color >> 16) & 0xFF) / 255.0, 1.0};
}

// The view's colours and font, with the selected row's colours.
void ApplyCss(GtkTreeRec& rec, const TreeModel& model) {
    std::string css = "#self { background-color: " + gtk::CssColor(model.background) +
                      "; color: " + gtk::CssColor(model.text) + ";";
    if (!model.face.empty()) css += " font-family: \"" + gtk::ResolveFace(model.face) + "\";";
    if (model.fontHeight > 0) css += " font-size: " + std::to_string(model.fontHeight) + "px;";
    css += " } #self:selected { background-color: " + gtk::CssColor(rec.selectedBackground) +
           "; color: " + gtk::CssColor(rec.selectedText) + "; }";
    gtk::SetWidgetCss(GTK_WIDGET(rec.view), css);
}

void FreeImages(GtkTreeRec& rec) {
    for (GdkPixbuf* image : rec.images)
        if (image) g_object_unref(image);
    rec.images.clear();
}

// ---- Drawing ----
void DrawPicture(GtkTreeViewColumn*, GtkCellRenderer* cell, GtkTreeModel* model, GtkTreeIter* iter, gpointer data) {
    const WindowId tree = IdOf(data);
    GtkTreeRec* rec = RecOf(tree);
    const TreeModel* tm = TreeModelOf(tree);
    const TreeItem item = ItemAt(model, iter);
    const TreeNode* node = tm ? tm->Find(item) : nullptr;
    GdkPixbuf* image = nullptr;
    if (rec && node) {
        const int index = tm->selection == item ? node->selectedImage
                          : node->expanded      ? node->expandedImage
                                                : node->image;
        if (index >= 0 && index < static_cast<int>(rec->images.size())) image = rec->images[index];
    }
    ColorRef text = 0, background = 0;
    TreeItemColors(tree, item, text, background);
    const GdkRGBA fill = Rgba(background);
    g_object_set(cell, "pixbuf", image, "cell-background-rgba", &fill, nullptr);
}

void DrawLabel(GtkTreeViewColumn*, GtkCellRenderer* cell, GtkTreeModel* model, GtkTreeIter* iter, gpointer data) {
    const WindowId tree = IdOf(data);
    const TreeItem item = ItemAt(model, iter);
    ColorRef text = 0, background = 0;
    TreeItemColors(tree, item, text, background);
    GtkTreeRec* rec = RecOf(tree);
    const TreeModel* tm = TreeModelOf(tree);
    if (rec && tm && tm->selection == item &&
        (text != rec->selectedText || background != rec->selectedBackground)) {
        rec->selectedText = text;
        rec->selectedBackground = background;
        ApplyCss(*rec, *tm);
    }
    const GdkRGBA fore = Rgba(text), fill = Rgba(background);
    g_object_set(cell, "text", TreeGetItemText(tree, item).c_str(), "foreground-rgba", &fore, "cell-background-rgba",
                 &fill, nullptr);
}

gboolean OnDraw(GtkWidget*, cairo_t*, gpointer data) {
    TreeBeginPaint(IdOf(data));
    return FALSE;
}

// ---- The user's input ----
// GTK's cursor back on the row the tree has selected: a press moves it to the pressed row before
// the parent is asked, and a refused row kept it, drawn half selected.
void CursorBackOnSelection(WindowId tree) {
    GtkTreeRec* rec = RecOf(tree);
    const TreeModel* model = TreeModelOf(tree);
    if (!rec || !model || model->selection == 0) return;
    GtkTreePath* path = PathOf(*rec, model->selection);
    if (!path) return;
    ++rec->quiet;
    gtk_tree_view_set_cursor(rec->view, path, nullptr, FALSE);
    --rec->quiet;
    gtk_tree_path_free(path);
}

// Each reaches the window core once GTK is done with the event (the program's
// answer may ask a question or rebuild the tree). GTK never selects a row on
// its own: a press anywhere on a row selects it (OnButtonPress), the keys'
// moves of GTK's cursor are the user's too; the core asks the parent, then
// selects the row quietly.
void ReportSelection(WindowId tree, TreeItem item) {
    GtkTreeRec* rec = RecOf(tree);
    // GTK may ask more than once for one press or key (again while the
    // program's question is open): one report, until it is done.
    if (!rec || item == 0 || rec->pendingSelect == item) return;
    rec->pendingSelect = item;
    gtk::AfterThisEvent([tree, item] {
        if (!TreeSelectItem(tree, item, TVC_BYMOUSE)) CursorBackOnSelection(tree);
        if (GtkTreeRec* now = RecOf(tree)) now->pendingSelect = 0;
    });
}

gboolean AllowSelect(GtkTreeSelection*, GtkTreeModel*, GtkTreePath* path, gboolean selected, gpointer data) {
    const WindowId tree = IdOf(data);
    GtkTreeRec* rec = RecOf(tree);
    if (!rec || rec->quiet) return TRUE;
    if (!selected && gtk::FromKeys()) ReportSelection(tree, ItemOfPath(*rec, path));
    return FALSE;
}

void OnSelectionChanged(GtkTreeSelection* selection, gpointer data) {
    const WindowId tree = IdOf(data);
    GtkTreeRec* rec = RecOf(tree);
    if (!rec || rec->quiet) return;
    TreeSelectionChanged(tree, SelectedItem(selection), TVC_BYMOUSE);
}

Point WidgetPoint(GtkWidget* widget, GdkWindow* from, double x, double y) {
    int wx = static_cast<int>(x), wy = static_cast<int>(y);
    GtkTreeView* view = GTK_TREE_VIEW(widget);
    if (from == gtk_tree_view_get_bin_window(view)) gtk_tree_view_convert_bin_window_to_widget_coords(view, wx, wy, &wx, &wy);
    return Point{wx, wy};
}

gboolean OnMotion(GtkWidget* widget, GdkEventMotion* event, gpointer data) {
    const Point p = WidgetPoint(widget, event->window, event->x, event->y);
    SendMessage(IdOf(data), WM_MOUSEMOVE, 0, MakeLParam(p.x, p.y));
    return FALSE;
}

gboolean OnLeave(GtkWidget*, GdkEventCrossing* event, gpointer data) {
    if (event->mode == GDK_CROSSING_NORMAL) SendMessage(IdOf(data), WM_MOUSELEAVE, 0, 0);
    return FALSE;
}

gboolean OnButtonPress(GtkWidget* widget, GdkEventButton* event, gpointer data) {
    if (event->type != GDK_BUTTON_PRESS) return FALSE;
    const WindowId tree = IdOf(data);
    const Point p = WidgetPoint(widget, event->window, event->x, event->y);
    if (event->button == 1) {
        ReportSelection(tree, TreeHitTest(tree, p));
        return FALSE;
    }
    if (event->button != 3) return FALSE;
    const Point screen = ClientToScreen(tree, p);
    gtk::AfterThisEvent([tree, p, screen] { TreeRightClicked(tree, p, screen); });
    return TRUE;
}

// The tree view selects a row when it is pressed, anywhere on the row, as a
// Win32 tree's press on an item does (whose control then swallows the
// release): only a release over empty space reaches the window.
gboolean OnButtonRelease(GtkWidget* widget, GdkEventButton* event, gpointer data) {
    if (event->button != 1) return FALSE;
    const WindowId tree = IdOf(data);
    const Point p = WidgetPoint(widget, event->window, event->x, event->y);
    if (TreeHitTest(tree, p) == 0) PostMessage(tree, WM_LBUTTONUP, 0, MakeLParam(p.x, p.y));
    return FALSE;
}

// Once GTK's own handler has had the release, it goes no further: the
// window around the tree would take it for a second selection at once.
gboolean KeepRelease(GtkWidget*, GdkEventButton* event, gpointer) { return event->button == 1 ? TRUE : FALSE; }

gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
    if (event->keyval != GDK_KEY_F2) return FALSE;
    const WindowId tree = IdOf(data);
    return TreeEditLabel(tree, TreeGetSelection(tree)) ? TRUE : FALSE;
}

// GTK opens a row only while its parent is open; the model's open rows below
// one that opens now open with it. The user's expanders reach the model.
void OnRowExpanded(GtkTreeView* view, GtkTreeIter* iter, GtkTreePath*, gpointer data) {
    const WindowId tree = IdOf(data);
    GtkTreeRec* rec = RecOf(tree);
    const TreeModel* model = TreeModelOf(tree);
    if (!rec || !model) return;
    const TreeItem item = ItemAt(gtk_tree_view_get_model(view), iter);
    TreeItemExpanded(tree, item, true);
    for (TreeItem child : model->ChildrenOf(item)) {
        const TreeNode* node = model->Find(child);
        GtkTreePath* below = node && node->expanded ? PathOf(*rec, child) : nullptr;
        if (!below) continue;
        gtk_tree_view_expand_row(view, below, FALSE);
        gtk_tree_path_free(below);
    }
}

void OnRowCollapsed(GtkTreeView* view, GtkTreeIter* iter, GtkTreePath*, gpointer data) {
    const WindowId tree = IdOf(data);
    GtkTreeRec* rec = RecOf(tree);
    if (rec && !rec->quiet) TreeItemExpanded(tree, ItemAt(gtk_tree_view_get_model(view), iter), false);
}

void EndEdit(WindowId tree, bool withText, const std::string& text) {
    GtkTreeRec* rec = RecOf(tree);
    if (!rec || rec->editing == 0) return;
    const TreeItem item = rec->editing;
    rec->editing = 0;
    g_object_set(rec->label, "editable", FALSE, nullptr);
    gtk::AfterThisEvent([tree, item, withText, text] { TreeLabelEdited(tree, item, withText, text); });
}

void OnEdited(GtkCellRendererText*, gchar*, gchar* text, gpointer data) {
    EndEdit(IdOf(data), true, text ? text : "");
}

void OnEditingStarted(GtkCellRenderer*, GtkCellEditable* editor, gchar*, gpointer data) {
    const TreeModel* model = TreeModelOf(IdOf(data));
    if (!model || !GTK_IS_ENTRY(editor)) return;
    gtk_entry_set_text(GTK_ENTRY(editor), model->editText.c_str());
    // A label is one line, as in a Win32 tree's label editor: a pasted text
    // keeps its first line, and the editor says so.
    gtk::KeepFirstLine(GTK_WIDGET(editor));
}

void OnEditCancelled(GtkCellRenderer*, gpointer data) { EndEdit(IdOf(data), false, std::string()); }

class GtkTree final : public TreeBackend {
public:
    bool CreateControl(WindowId window, const CreateParams&) override {
        if (!gtk::ClientContainer(window)) return false;
        GtkTreeRec& rec = Recs()[window];
        rec = GtkTreeRec{};
        rec.store = gtk_tree_store_new(1, G_TYPE_UINT64);
        GtkWidget* view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(rec.store));
        g_object_unref(rec.store);  // the view holds it
        rec.view = GTK_TREE_VIEW(view);
        gtk_tree_view_set_headers_visible(rec.view, FALSE);
        gtk_tree_view_set_enable_search(rec.view, FALSE);
        rec.column = gtk_tree_view_column_new();
        gtk_tree_view_column_set_expand(rec.column, TRUE);  // rows are clicked anywhere across
        rec.picture = gtk_cell_renderer_pixbuf_new();
        rec.label = gtk_cell_renderer_text_new();
        gtk_tree_view_column_pack_start(rec.column, rec.picture, FALSE);
        gtk_tree_view_column_pack_start(rec.column, rec.label, TRUE);
        gtk_tree_view_column_set_cell_data_func(rec.column, rec.picture, DrawPicture, IdData(window), nullptr);
        gtk_tree_view_column_set_cell_data_func(rec.column, rec.label, DrawLabel, IdData(window), nullptr);
        gtk_tree_view_append_column(rec.view, rec.column);
        GtkTreeSelection* selection = gtk_tree_view_get_selection(rec.view);
        gtk_tree_selection_set_mode(selection, GTK_SELECTION_SINGLE);
        gtk_tree_selection_set_select_function(selection, AllowSelect, IdData(window), nullptr);
        g_signal_connect(selection, "changed", G_CALLBACK(OnSelectionChanged), IdData(window));
        g_signal_connect(rec.label, "edited", G_CALLBACK(OnEdited), IdData(window));
        g_signal_connect(rec.label, "editing-started", G_CALLBACK(OnEditingStarted), IdData(window));
        g_signal_connect(rec.label, "editing-canceled", G_CALLBACK(OnEditCancelled), IdData(window));
        gtk_widget_add_events(view, GDK_POINTER_MOTION_MASK | GDK_LEAVE_NOTIFY_MASK);
        g_signal_connect(view, "draw", G_CALLBACK(OnDraw), IdData(window));
        g_signal_connect(view, "row-expanded", G_CALLBACK(OnRowExpanded), IdData(window));
        g_signal_connect(view, "row-collapsed", G_CALLBACK(OnRowCollapsed), IdData(window));
        g_signal_connect(view, "motion-notify-event", G_CALLBACK(OnMotion), IdData(window));
        g_signal_connect(view, "leave-notify-event", G_CALLBACK(OnLeave), IdData(window));
        g_signal_connect(view, "button-press-event", G_CALLBACK(OnButtonPress), IdData(window));
        g_signal_connect(view, "button-release-event", G_CALLBACK(OnButtonRelease), IdData(window));
        g_signal_connect_after(view, "button-release-event", G_CALLBACK(KeepRelease), nullptr);
        g_signal_connect(view, "key-press-event", G_CALLBACK(OnKeyPress), IdData(window));
        GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_AUTOMATIC, GTK_POLICY_AUTOMATIC);
        gtk_container_add(GTK_CONTAINER(scrolled), view);
        gtk::EmbedControl(window, scrolled, view);
        return true;
    }

    void DestroyControl(WindowId window) override {
        if (GtkTreeRec* rec = RecOf(window)) FreeImages(*rec);
        Recs().erase(window);
    }

    void InsertItem(WindowId tree, TreeItem item) override {
        GtkTreeRec* rec = RecOf(tree);
        const TreeModel* model = TreeModelOf(tree);
        const TreeNode* node = model ? model->Find(item) : nullptr;
        if (!rec || !node) return;
        const std::vector<TreeItem>& siblings = model->ChildrenOf(node->parent);
        int position = 0;
        while (position < static_cast<int>(siblings.size()) && siblings[position] != item) ++position;
        GtkTreeIter* parent = nullptr;
        if (auto it = rec->iters.find(node->parent); it != rec->iters.end()) parent = &it->second;
        GtkTreeIter iter;
        ++rec->quiet;
        gtk_tree_store_insert_with_values(rec->store, &iter, parent, position, 0, static_cast<guint64>(item), -1);
        --rec->quiet;
        rec->iters[item] = iter;
    }

    void DeleteItem(WindowId tree, TreeItem item) override {
        GtkTreeRec* rec = RecOf(tree);
        if (!rec) return;
        auto it = rec->iters.find(item);
        if (it == rec->iters.end()) return;
        const TreeModel* model = TreeModelOf(tree);
        const TreeItem kept = model && !Within(*model, model->selection, item) ? model->selection : 0;
        Forget(*rec, model, item);
        GtkTreeIter iter = it->second;
        ++rec->quiet;
        gtk_tree_store_remove(rec->store, &iter);
        // GTK moves its cursor off a deleted row and selects the row it lands on: the selection
        // shown stays the tree's own (none when the selected row went, else the row it was).
        if (kept == 0) gtk_tree_selection_unselect_all(gtk_tree_view_get_selection(rec->view));
        --rec->quiet;
        rec->iters.erase(item);
        if (kept != 0 && SelectedItem(gtk_tree_view_get_selection(rec->view)) != kept) Select(tree, kept);
    }

    void UpdateItem(WindowId tree, TreeItem item) override { RowChanged(tree, item); }

    void Expand(WindowId tree, TreeItem item, bool expand) override {
        GtkTreeRec* rec = RecOf(tree);
        if (!rec) return;
        GtkTreePath* path = PathOf(*rec, item);
        if (!path) return;
        if (expand)
            gtk_tree_view_expand_row(rec->view, path, FALSE);
        else
            gtk_tree_view_collapse_row(rec->view, path);
        gtk_tree_path_free(path);
        RowChanged(tree, item);
    }

    void Select(WindowId tree, TreeItem item) override {
        GtkTreeRec* rec = RecOf(tree);
        if (!rec) return;
        GtkTreeSelection* selection = gtk_tree_view_get_selection(rec->view);
        ++rec->quiet;
        GtkTreePath* path = PathOf(*rec, item);
        if (path) {
            gtk_tree_view_expand_to_path(rec->view, path);
            // GTK's cursor goes along, so its keys move on from the selected row.
            gtk_tree_view_set_cursor(rec->view, path, nullptr, FALSE);
            gtk_tree_selection_select_path(selection, path);
            gtk_tree_path_free(path);
        } else {
            gtk_tree_selection_unselect_all(selection);
        }
        --rec->quiet;
    }

    void BeginEdit(WindowId tree, TreeItem item) override {
        GtkTreeRec* rec = RecOf(tree);
        if (!rec) return;
        GtkTreePath* path = PathOf(*rec, item);
        if (!path) return;
        rec->editing = item;
        g_object_set(rec->label, "editable", TRUE, nullptr);
        gtk_widget_grab_focus(GTK_WIDGET(rec->view));
        gtk_tree_view_set_cursor_on_cell(rec->view, path, rec->column, rec->label, TRUE);
        gtk_tree_path_free(path);
    }

    TreeItem HitTest(WindowId tree, Point client) override {
        GtkTreeRec* rec = RecOf(tree);
        if (!rec) return 0;
        int bx = 0, by = 0;
        gtk_tree_view_convert_widget_to_bin_window_coords(rec->view, client.x, client.y, &bx, &by);
        GtkTreePath* path = nullptr;
        if (!gtk_tree_view_get_path_at_pos(rec->view, bx, by, &path, nullptr, nullptr, nullptr)) return 0;
        const TreeItem item = ItemOfPath(*rec, path);
        gtk_tree_path_free(path);
        return item;
    }

    Rect ItemRect(WindowId tree, TreeItem item) override {
        GtkTreeRec* rec = RecOf(tree);
        if (!rec) return Rect{};
        GtkTreePath* path = PathOf(*rec, item);
        if (!path) return Rect{};
        GdkRectangle area{};
        gtk_tree_view_get_background_area(rec->view, path, nullptr, &area);
        gtk_tree_path_free(path);
        if (area.height <= 0) return Rect{};
        int x = 0, y = 0;
        gtk_tree_view_convert_bin_window_to_widget_coords(rec->view, area.x, area.y, &x, &y);
        const int width = gtk_widget_get_allocated_width(GTK_WIDGET(rec->view));
        return Rect{0, y, width, y + area.height};
    }

    void Restyle(WindowId tree) override {
        GtkTreeRec* rec = RecOf(tree);
        const TreeModel* model = TreeModelOf(tree);
        if (!rec || !model) return;
        FreeImages(*rec);
        for (const std::string& path : model->images) {
            GdkPixbuf* image = nullptr;
            if (!path.empty() && model->imageSize > 0)
                image = gdk_pixbuf_new_from_file_at_size(path.c_str(), model->imageSize, model->imageSize, nullptr);
            rec->images.push_back(image);
        }
        gtk_cell_renderer_set_fixed_size(rec->picture, model->imageSize > 0 ? model->imageSize : -1,
                                         model->itemHeight);
        gtk_cell_renderer_set_fixed_size(rec->label, -1, model->itemHeight);
        rec->selectedText = model->text;
        rec->selectedBackground = model->background;
        ApplyCss(*rec, *model);
        gtk_tree_view_columns_autosize(rec->view);
        gtk_widget_queue_draw(GTK_WIDGET(rec->view));
    }

    void Redraw(WindowId tree) override {
        if (GtkTreeRec* rec = RecOf(tree)) gtk_widget_queue_draw(GTK_WIDGET(rec->view));
    }

private:
    // Whether `item` is `top` or lies below it.
    static bool Within(const TreeModel& model, TreeItem item, TreeItem top) {
        for (const TreeNode* node = nullptr; item != 0; item = node->parent) {
            if (item == top) return true;
            if ((node = model.Find(item)) == nullptr) return false;
        }
        return false;
    }

    static void Forget(GtkTreeRec& rec, const TreeModel* model, TreeItem item) {
        if (!model) return;
        if (rec.editing == item) rec.editing = 0;
        for (TreeItem child : model->ChildrenOf(item)) {
            Forget(rec, model, child);
            rec.iters.erase(child);
        }
    }

    static void RowChanged(WindowId tree, TreeItem item) {
        GtkTreeRec* rec = RecOf(tree);
        if (!rec) return;
        auto it = rec->iters.find(item);
        if (it == rec->iters.end()) return;
        GtkTreePath* path = gtk_tree_model_get_path(GTK_TREE_MODEL(rec->store), &it->second);
        gtk_tree_model_row_changed(GTK_TREE_MODEL(rec->store), path, &it->second);
        gtk_tree_path_free(path);
    }
};

}  // namespace

TreeBackend* GetTreeBackend() {
    static GtkTree tree;
    return &tree;
}

}  // namespace plat::detail
