// The strategy tree view on the GTK backend (under xvfb-run): rows mirror the
// folders, a press selects through the view's veto, the label editor opens on
// the folder's name and renames it, a right click asks for the row's menu,
// and every GTK object goes with the window.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "globals/Resources.h"
#include "gtk_host.h"
#include "gui/GObjectWatch.h"
#include "gui/GuiTestSupport.h"
#include "plat/widgets.h"
#include "strategytree/PyTreeView.h"
#include "strategytree/StrategyFolder.h"
#include "strategytree/StrategyItem.h"

namespace {

namespace gtk = plat::detail::gtk;

class GuiTree : public PyTreeView {
public:
    explicit GuiTree(plat::WindowId parent) : PyTreeView(parent, true) {}
    bool CanSelectFolder(PyFolder&) override { return allow; }
    void OnContextMenu(plat::TreeItem item, plat::Point) override { menus.push_back(item); }
    bool allow = true;
    std::vector<plat::TreeItem> menus;
};

StrategyFolder* AddFolder(PyFolder& parent, const char* name) {
    auto* folder = new StrategyFolder(FOLDER_CUSTOM);
    folder->name = name;
    parent.folders.push_back(RefHolder<PyFolder>::Adopt(folder));
    return folder;
}

class TreeViewGtk : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(plat::GetNativeDisplay(), nullptr) << "no X display: run under xvfb-run";
        savedResources_ = ResourceRoot;
        ResourceRoot = std::string(TARNWICK_SOURCE_DIR) + "/win32/res";
        plat::WindowClass cls;
        cls.name = "GuiTreeHost";
        cls.proc = plat::DefWindowProc;
        plat::RegisterWindowClass(cls);
        plat::CreateParams p;
        p.className = cls.name;
        p.style = plat::WS_POPUP | plat::WS_VISIBLE;
        p.x = p.y = 0;
        p.width = 400;
        p.height = 400;
        host_ = plat::CreateWindow(p);
        ASSERT_NE(host_, plat::kNoWindow);
        root_.name = "自訂";
        a_ = AddFolder(root_, "A");
        b_ = AddFolder(root_, "B");
        auto* item = new StrategyItem();
        item->name = "s1";
        a_->items.push_back(RefHolder<PyItem>::Adopt(item));
        view_ = new GuiTree(host_);
        view_->SetBounds(0, 0, 300, 400);
        view_->BuildItems(root_, nullptr, nullptr);
    }
    void TearDown() override {
        watch_.WatchWindow(host_);
        watch_.WatchWindow(view_->Handle());
        watch_.WatchWindow(view_->Tree());
        view_->Close();
        delete view_;
        plat::DestroyWindow(host_);
        EXPECT_TRUE(PumpUntil([&] { return watch_.Alive() == 0; }, 2000)) << "still alive: " << watch_.AliveTypes();
        root_.Clear();
        ResourceRoot = savedResources_;
    }

    GtkTreeView* View() const {
        return GTK_TREE_VIEW(gtk_bin_get_child(GTK_BIN(gtk::EmbeddedControl(view_->Tree()))));
    }
    std::string GtkSelection() const {
        GtkTreeModel* model = nullptr;
        GtkTreeIter iter;
        if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(View()), &model, &iter)) return "";
        GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
        gchar* text = gtk_tree_path_to_string(path);
        std::string out = text;
        g_free(text);
        gtk_tree_path_free(path);
        return out;
    }
    // A press and release of `button` in the middle of the node's row.
    void ClickRow(const PyNode& node, guint button) {
        const plat::Rect row = plat::TreeGetItemRect(view_->Tree(), node.treeItem);
        int bx = 0, by = 0;
        gtk_tree_view_convert_widget_to_bin_window_coords(View(), row.left + 60, (row.top + row.bottom) / 2, &bx, &by);
        GdkWindow* bin = gtk_tree_view_get_bin_window(View());
        for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
            GdkEvent* e = NewEvent(type, bin);
            e->button.x = bx;
            e->button.y = by;
            e->button.button = button;
            e->button.time = GDK_CURRENT_TIME;
            gtk_main_do_event(e);
            gdk_event_free(e);
        }
        plat::PumpMessages();
    }

    plat::WindowId host_ = plat::kNoWindow;
    StrategyFolder root_{FOLDER_CUSTOM};
    StrategyFolder* a_ = nullptr;
    StrategyFolder* b_ = nullptr;
    GuiTree* view_ = nullptr;
    GObjectWatch watch_;
    std::string savedResources_;
};

TEST_F(TreeViewGtk, RowsFollowTheFoldersAndPressesPassTheVeto) {
    GtkTreeModel* model = gtk_tree_view_get_model(View());
    ASSERT_EQ(gtk_tree_model_iter_n_children(model, nullptr), 1);
    GtkTreeIter rootIter;
    ASSERT_TRUE(gtk_tree_model_get_iter_first(model, &rootIter));
    EXPECT_EQ(gtk_tree_model_iter_n_children(model, &rootIter), 2) << "folders only, no strategies";
    ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(View())); }));
    // Rows are measured once laid out: then 40 pixels high (the images' and
    // the items' height) and as wide as the view. GTK can measure a row's
    // height before the view has its width, so both are waited for.
    const auto laidOut = [&] {
        const plat::Rect row = plat::TreeGetItemRect(view_->Tree(), b_->treeItem);
        return row.Height() >= 40 && row.Width() == 300;
    };
    EXPECT_TRUE(PumpUntil(laidOut)) << plat::TreeGetItemRect(view_->Tree(), b_->treeItem).Width() << "x"
                                    << plat::TreeGetItemRect(view_->Tree(), b_->treeItem).Height();

    // The program's selection shows in GTK.
    view_->SelectNode(*a_);
    EXPECT_EQ(GtkSelection(), "0:0");
    EXPECT_EQ(view_->CurrentFolder(), a_);
    // A refused press leaves both selections.
    view_->allow = false;
    ClickRow(*b_, 1);
    EXPECT_EQ(GtkSelection(), "0:0");
    EXPECT_EQ(view_->CurrentFolder(), a_);
    view_->allow = true;
    ClickRow(*b_, 1);
    EXPECT_EQ(GtkSelection(), "0:1");
    EXPECT_EQ(view_->CurrentFolder(), b_);

    // A right click selects the row and asks for its menu.
    ClickRow(*a_, 3);
    EXPECT_EQ(GtkSelection(), "0:0");
    ASSERT_EQ(view_->menus.size(), 1u);
    EXPECT_EQ(view_->menus[0], a_->treeItem);
}

// A refused press (unsaved code kept, a run going on) leaves neither GTK's cursor nor the hover
// colour on the refused row: both showed it half selected beside the selected one.
TEST_F(TreeViewGtk, ARefusedRowShowsNoHalfSelection) {
    ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(View())); }));
    const auto cursor = [&] {
        GtkTreePath* path = nullptr;
        gtk_tree_view_get_cursor(View(), &path, nullptr);
        gchar* text = path ? gtk_tree_path_to_string(path) : nullptr;
        const std::string out = text ? text : "";
        g_free(text);
        gtk_tree_path_free(path);
        return out;
    };
    ASSERT_TRUE(PumpUntil([&] { return plat::TreeGetItemRect(view_->Tree(), b_->treeItem).Height() >= 40; }));
    view_->SelectNode(*a_);
    view_->allow = false;
    const plat::Rect rowB = plat::TreeGetItemRect(view_->Tree(), b_->treeItem);
    plat::SendMessage(view_->Tree(), plat::WM_MOUSEMOVE, 0, plat::MakeLParam(rowB.left + 60, (rowB.top + rowB.bottom) / 2));
    ASSERT_EQ(view_->HotTreeItem(), b_->treeItem);
    ClickRow(*b_, 1);
    EXPECT_EQ(GtkSelection(), "0:0");
    EXPECT_EQ(cursor(), "0:0") << "the refused row keeps GTK's cursor";
    EXPECT_EQ(view_->HotTreeItem(), 0u) << "the refused row keeps its hover colour";
}

// A deleted folder leaves no folder selected, in GTK too: GTK moves its cursor to the next row and
// selects it, so the next folder showed selected while no folder was current (新增 greyed) until it
// was clicked again. A row deleted beside the selected one leaves the selection where it was.
TEST_F(TreeViewGtk, ADeletedFolderLeavesNoRowSelected) {
    ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(View())); }));
    StrategyFolder* c = AddFolder(root_, "C");
    StrategyFolder* d = AddFolder(root_, "D");
    view_->BuildItems(root_, nullptr, nullptr);
    view_->SelectNode(*b_);
    // GTK's cursor on a row beside the selected one (a refused press, keys) as that row goes.
    GtkTreePath* onC = gtk_tree_path_new_from_string("0:2");
    gtk_tree_view_set_cursor(View(), onC, nullptr, FALSE);
    gtk_tree_path_free(onC);
    ASSERT_EQ(GtkSelection(), "0:1");
    ASSERT_TRUE(plat::TreeDeleteItem(view_->Tree(), c->treeItem));
    c->treeItem = 0;
    EXPECT_EQ(GtkSelection(), "0:1") << "a row beside the selected one went";
    ASSERT_TRUE(plat::TreeDeleteItem(view_->Tree(), d->treeItem));
    d->treeItem = 0;
    EXPECT_EQ(GtkSelection(), "0:1");
    EXPECT_EQ(view_->CurrentFolder(), b_);

    view_->SelectNode(*a_);
    ASSERT_TRUE(view_->DeleteCurrentFolder());
    plat::PumpMessages();
    EXPECT_EQ(GtkSelection(), "") << "the next folder shows selected";
    EXPECT_EQ(plat::TreeGetSelection(view_->Tree()), 0u);
    EXPECT_EQ(view_->CurrentFolder(), nullptr);
    // A press on the row that moved up selects it at once.
    ClickRow(*b_, 1);
    EXPECT_EQ(GtkSelection(), "0:0");
    EXPECT_EQ(view_->CurrentFolder(), b_);
}

TEST_F(TreeViewGtk, TheLabelEditorOpensOnTheNameAndRenames) {
    ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(View())); }));
    ASSERT_TRUE(plat::TreeEditLabel(view_->Tree(), a_->treeItem));
    GtkWidget* entry = nullptr;
    ASSERT_TRUE(PumpUntil([&] {
        entry = gtk_window_get_focus(GTK_WINDOW(gtk::TopLevelWidget(host_)));
        return entry != nullptr && GTK_IS_ENTRY(entry);
    }));
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(entry)), "A") << "the count is not part of the name";
    gtk_entry_set_text(GTK_ENTRY(entry), "長線");
    g_signal_emit_by_name(entry, "activate");
    ASSERT_TRUE(PumpUntil([&] { return a_->name == "長線"; }));
    EXPECT_EQ(plat::TreeGetItemText(view_->Tree(), a_->treeItem), "長線(1)");
}

// The colour GTK shows at a point of the tree's top-level window.
plat::ColorRef PixelAt(plat::WindowId host, int x, int y) {
    GdkWindow* window = gtk_widget_get_window(gtk::TopLevelWidget(host));
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(window, x, y, 1, 1);
    if (!shot) return 0xFFFFFFFFu;
    const guchar* p = gdk_pixbuf_get_pixels(shot);
    const plat::ColorRef color = plat::Rgb(p[0], p[1], p[2]);
    g_object_unref(shot);
    return color;
}

TEST_F(TreeViewGtk, SelectedAndHotRowsWearTheirColours) {
    ASSERT_TRUE(PumpUntil([&] { return plat::TreeGetItemRect(view_->Tree(), b_->treeItem).Height() >= 40; }));
    view_->SelectNode(*a_);
    const plat::Rect hot = plat::TreeGetItemRect(view_->Tree(), b_->treeItem);
    plat::SendMessage(view_->Tree(), plat::WM_MOUSEMOVE, 0, plat::MakeLParam(100, (hot.top + hot.bottom) / 2));
    EXPECT_EQ(view_->HotTreeItem(), b_->treeItem);
    const plat::Rect selected = plat::TreeGetItemRect(view_->Tree(), a_->treeItem);
    const plat::Rect plain = plat::TreeGetItemRect(view_->Tree(), root_.treeItem);
    // Right of the text, inside each row.
    EXPECT_TRUE(PumpUntil([&] { return PixelAt(host_, 280, selected.top + 5) == PyTreeView::kSelectedBack; }, 3000))
        << std::hex << PixelAt(host_, 280, selected.top + 5);
    EXPECT_TRUE(PumpUntil([&] { return PixelAt(host_, 280, hot.top + 5) == PyTreeView::kHotBack; }, 3000))
        << std::hex << PixelAt(host_, 280, hot.top + 5);
    EXPECT_EQ(PixelAt(host_, 280, plain.top + 5), plat::Rgb(255, 255, 255));
}

TEST_F(TreeViewGtk, BlockMenuFoldersOpenDownToTheirLastLevel) {
    StrategyFolder menu(FOLDER_ROBOT);
    auto* group = new StrategyFolder(FOLDER_ROBOT);
    menu.folders.push_back(RefHolder<PyFolder>::Adopt(group));
    group->folders.push_back(RefHolder<PyFolder>::Adopt(new StrategyFolder(FOLDER_ROBOT)));
    view_->BuildItems(menu, nullptr, &root_);
    // Each folder opened before its parent did; GTK shows them open all the same.
    for (const char* path : {"1", "1:0"}) {
        GtkTreePath* row = gtk_tree_path_new_from_string(path);
        EXPECT_TRUE(gtk_tree_view_row_expanded(View(), row)) << path;
        gtk_tree_path_free(row);
    }
    GtkTreePath* user = gtk_tree_path_new_from_string("0:0");
    EXPECT_FALSE(gtk_tree_view_row_expanded(View(), user)) << "user folders stay shut";
    gtk_tree_path_free(user);
    view_->Close();
    menu.Clear();
}

}  // namespace
