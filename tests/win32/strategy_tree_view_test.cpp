// The strategy tree view on the in-memory backend: building, labels, images,
// selection with its veto, label editing, folder commands, hover colours and
// right clicks; then the main window's two trees.
#include "strategytree/PyTreeView.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <filesystem>

#include "MainFormFixture.h"
#include "editor/PythonForm.h"
#include "globals/Resources.h"
#include "mainframe/MainFormTree.h"
#include "splitter/SplitterChildWnd.h"
#include "splitter/SplitterWnd.h"
#include "plat/fake.h"
#include "plat/widgets.h"
#include "strategytree/StrategyFolder.h"
#include "strategytree/StrategyItem.h"

namespace {

using plat::TreeItem;

// Records what the hooks are told; folder selections can be refused.
class RecordingTree : public PyTreeView {
public:
    RecordingTree(plat::WindowId parent, bool editable, bool showItems = false)
        : PyTreeView(parent, editable), showItems_(showItems) {}

    // Can only widen the base view's answer: with the flag set every item gets a row, without it
    // the base view decides.
    bool ShowItemInTree(PyItem& item) override { return showItems_ || PyTreeView::ShowItemInTree(item); }
    // Counts requests before deciding, so refused ones are included and a test can tell "asked and
    // refused" from "not asked". The base view's own rule still applies when the test allows
    // folders.
    bool CanSelectFolder(PyFolder& folder) override {
        ++asked;
        return allowFolders && PyTreeView::CanSelectFolder(folder);
    }
    // Names are stored, not pointers, so the record stays readable after a folder has been
    // deleted.
    void OnFolderSelected(PyFolder& folder) override { selected.push_back(folder.name); }
    void OnFolderDeleting(PyFolder& folder) override { deleting.push_back(folder.name); }
    // Records the request without opening a menu, so tests can check the item and the point handed
    // over.
    void OnContextMenu(TreeItem item, plat::Point screen) override { menus.push_back({item, screen}); }

    bool allowFolders = true;
    int asked = 0;
    std::vector<std::string> selected;
    std::vector<std::string> deleting;
    struct Menu {
        TreeItem item;
        plat::Point screen;
    };
    std::vector<Menu> menus;

private:
    bool showItems_;
};

// Adopt gives the new folder's single reference to the parent. The returned pointer is borrowed
// and valid only while something in the tree still holds the folder.
StrategyFolder* AddFolder(PyFolder& parent, const std::string& name, std::int32_t type) {
    auto* folder = new StrategyFolder(type);
    folder->name = name;
    parent.folders.push_back(RefHolder<PyFolder>::Adopt(folder));
    return folder;
}

// The folder owns the item, as in AddFolder; the returned pointer is borrowed. The id is the one
// the constructor drew.
StrategyItem* AddItem(PyFolder& folder, const std::string& name) {
    auto* item = new StrategyItem();
    item->name = name;
    folder.items.push_back(RefHolder<PyItem>::Adopt(item));
    return item;
}

// The middle of an item's row, in the tree's client coordinates.
plat::Point RowPoint(plat::WindowId tree, TreeItem item) {
    const plat::Rect row = plat::TreeGetItemRect(tree, item);
    return {(row.left + row.right) / 2, (row.top + row.bottom) / 2};
}

// Holds one host window, two folder trees and at most one view over them. The folders outlive the
// view, and each keeps the handle of its row in treeItem, so a test can go from a folder to its
// row without searching. A test calls Make before it uses Tree, Click, Label or PaintOf, which all
// need the view.
class StrategyTreeView : public ::testing::Test {
protected:
    void SetUp() override {
        plat::fake::Reset();
        // ResourceRoot is a global: it is saved here and put back in TearDown, so that the path
        // set for these tests does not leak into others.
        savedResources_ = ResourceRoot;
        ResourceRoot = std::string(TARNWICK_SOURCE_DIR) + "/win32/res";
        plat::WindowClass host;
        host.name = "TreeHost";
        host.proc = plat::DefWindowProc;
        plat::RegisterWindowClass(host);
        plat::CreateParams params;
        params.className = "TreeHost";
        params.x = params.y = 0;
        params.width = 400;
        params.height = 600;
        host_ = plat::CreateWindow(params);
        // 自訂 (type 1, counting): A with three strategies, B empty; a block
        // menu folder (type 0) with a sub-folder.
        root_.name = "自訂";
        a_ = AddFolder(root_, "A", FOLDER_CUSTOM);
        for (const char* name : {"s1", "s2", "s3"}) AddItem(*a_, name);
        b_ = AddFolder(root_, "B", FOLDER_CUSTOM);
        menuSub_ = AddFolder(menu_, "選股", FOLDER_ROBOT);
        AddFolder(*menuSub_, "進場", FOLDER_ROBOT);
    }
    void TearDown() override {
        // The view goes before the folders: it can hand out the nodes it was built from, so they
        // must not be cleared while it is still open.
        if (view_) view_->Close();
        view_.reset();
        root_.Clear();
        menu_.Clear();
        ResourceRoot = savedResources_;
        plat::fake::Reset();
    }

    RecordingTree& Make(bool editable = true, bool showItems = false) {
        view_ = std::make_unique<RecordingTree>(host_, editable, showItems);
        view_->SetBounds(0, 0, 300, 500);
        // The last argument names the node after which the new root is placed, so root_ has to be
        // built first: menu_ needs its row to stand behind.
        view_->BuildItems(root_, nullptr, nullptr);
        view_->BuildItems(menu_, nullptr, &root_);
        return *view_;
    }
    // A new view of the same folders.
    RecordingTree& Remake(bool editable) {
        if (view_) view_->Close();
        view_.reset();
        // Building keeps a handle that is already set, but these belong to the tree control just
        // closed. Without clearing them the new view would take the folders as already shown.
        Forget(root_);
        Forget(menu_);
        return Make(editable);
    }
    // Walks the whole subtree and zeroes the items' handles as well, since items have rows of
    // their own when the view shows them. 0 means "has no row".
    static void Forget(PyFolder& folder) {
        folder.treeItem = 0;
        for (const auto& child : folder.folders) Forget(*child);
        for (const auto& item : folder.items) item->treeItem = 0;
    }
    plat::WindowId Tree() const { return view_->Tree(); }
    // Acts as the user would, so the view's veto applies: false means that the selection was
    // refused.
    bool Click(PyNode& node) { return plat::fake::UserSelectsTreeItem(Tree(), node.treeItem); }
    std::string Label(const PyNode& node) const { return plat::TreeGetItemText(Tree(), node.treeItem); }
    // Paints the tree and picks the node's row, so the node must be visible, with every folder
    // above it open. If it is not, the test is marked as failed and an empty row is returned,
    // which lets the remaining checks run.
    plat::fake::TreeRowPaint PaintOf(const PyNode& node) const {
        for (const auto& row : plat::fake::PaintTree(Tree()))
            if (row.item == node.treeItem) return row;
        ADD_FAILURE() << node.name << " is not shown";
        return {};
    }

    plat::WindowId host_ = plat::kNoWindow;
    StrategyFolder root_{FOLDER_CUSTOM};
    StrategyFolder menu_{FOLDER_ROBOT};
    // These three are borrowed from root_ and menu_, which own the folders; they must not be used
    // after the folder is deleted or its tree cleared.
    StrategyFolder* a_ = nullptr;
    StrategyFolder* b_ = nullptr;
    StrategyFolder* menuSub_ = nullptr;
    std::unique_ptr<RecordingTree> view_;
    std::string savedResources_;
};

TEST_F(StrategyTreeView, BuildsFoldersInOrderWithCountsImagesAndExpansion) {
    RecordingTree& view = Make();
    const plat::WindowId tree = Tree();
    EXPECT_EQ(plat::GetParent(tree), view.Handle());
    // Roots in building order; children in their folder's order; no items.
    EXPECT_EQ(plat::TreeGetChild(tree, plat::kTreeRoot), root_.treeItem);
    EXPECT_EQ(plat::TreeGetNextSibling(tree, root_.treeItem), menu_.treeItem);
    EXPECT_EQ(plat::TreeGetChild(tree, root_.treeItem), a_->treeItem);
    EXPECT_EQ(plat::TreeGetNextSibling(tree, a_->treeItem), b_->treeItem);
    // root_, A, B, menu_, "選股" and "進場" make six; the three strategies have no rows.
    EXPECT_EQ(plat::TreeGetCount(tree), 6);
    EXPECT_EQ(a_->items[0]->treeItem, 0u);
    EXPECT_EQ(view.NodeOf(a_->treeItem), a_);
    // A counts its three strategies; the empty B shows its name only.
    EXPECT_EQ(Label(*a_), "A(3)");
    EXPECT_EQ(Label(*b_), "B");
    // Only a folder's own strategies count: the three in A add nothing to the label of the root
    // above it.
    EXPECT_EQ(Label(root_), "自訂");
    // Roots and block-menu folders open; user folders below the root stay shut.
    EXPECT_TRUE(plat::TreeIsExpanded(tree, root_.treeItem));
    EXPECT_TRUE(plat::TreeIsExpanded(tree, menu_.treeItem));
    EXPECT_TRUE(plat::TreeIsExpanded(tree, menuSub_->treeItem));
    EXPECT_FALSE(plat::TreeIsExpanded(tree, a_->treeItem));

    // Building again adds what is new, keeps the handles and refreshes counts.
    const TreeItem oldA = a_->treeItem;
    AddItem(*b_, "s4");
    StrategyFolder* c = AddFolder(root_, "C", FOLDER_CUSTOM);
    // Building the same root a second time must find A and B by their existing handles; making new
    // rows for them would double the folders in the control.
    view.BuildItems(root_, nullptr, nullptr);
    EXPECT_EQ(a_->treeItem, oldA);
    EXPECT_EQ(Label(*b_), "B(1)");
    EXPECT_EQ(plat::TreeGetNextSibling(tree, b_->treeItem), c->treeItem);
    // Only C is a new row. The strategy "s4" shows up in B's count, not as a row.
    EXPECT_EQ(plat::TreeGetCount(tree), 7);
}

TEST_F(StrategyTreeView, ImagesFollowTheNodeKindAndState) {
    StrategyFolder common(FOLDER_COMMON);  // brings its "全部" and "最愛" folders
    AddFolder(common, "最新", FOLDER_NEWEST);
    // Items are shown here because the last case checks the image of a strategy's row.
    RecordingTree& view = Make(true, true);
    view.BuildItems(common, nullptr, &menu_);
    // The image list holds the eight slots in order.
    plat::TreeExpand(Tree(), a_->treeItem);  // its strategies' rows show
    struct Case {
        const PyNode* node;
        int image;
        // The image expected once the row is expanded; the field above holds the one for the
        // collapsed row. Plain folders change from 0 to 1, while the other kinds keep one image in
        // both states.
        int selected;
    };
    const std::vector<Case> cases = {
        {&root_, 0, 1}, {menuSub_, 0, 1}, {&common, 1, 1}, {common.FindChildByType(FOLDER_ALL), 3, 3},
        {common.FindChildByType(FOLDER_NEWEST), 4, 4}, {common.FindChildByType(FOLDER_FAVORITE), 5, 5},
        {a_->items[0].Get(), 7, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node->name);
        ASSERT_NE(c.node->treeItem, 0u);
        // Each round collapses the row and then expands it again. The order matters beyond the
        // images: root_ has to end up open, or the strategy's row in the last case would be hidden
        // from PaintOf.
        plat::TreeExpand(Tree(), c.node->treeItem, false);
        EXPECT_EQ(PaintOf(*c.node).image, c.image);
        plat::TreeExpand(Tree(), c.node->treeItem, true);
        EXPECT_EQ(PaintOf(*c.node).image, c.selected);
    }
    // Items are shown under their folder, with their name.
    EXPECT_EQ(plat::TreeGetParent(Tree(), a_->items[2]->treeItem), a_->treeItem);
    EXPECT_EQ(Label(*a_->items[2]), "s3");
    // The folder "common" is a local and dies before TearDown runs, so the view showing it has to
    // be closed here first. TearDown then finds no view and skips that step.
    view.Close();
    view_.reset();
    common.Clear();
}

TEST_F(StrategyTreeView, SelectionAsksTheHookAndARefusalKeepsTheOldOne) {
    RecordingTree& view = Make(true, true);
    ASSERT_TRUE(Click(*a_));
    EXPECT_EQ(view.CurrentFolder(), a_);
    EXPECT_EQ(view.CurrentItem(), nullptr);
    EXPECT_EQ(view.SelectedTreeItem(), a_->treeItem);
    EXPECT_TRUE(plat::TreeIsExpanded(Tree(), a_->treeItem)) << "a selected folder opens";
    EXPECT_EQ(view.selected, std::vector<std::string>{"A"});

    // The unsaved-code prompt cancelled: nothing moves.
    view.allowFolders = false;
    // The refusal has to leave three things alone: the control's selection, the view's current
    // folder and the list of folders reported as selected.
    EXPECT_FALSE(Click(*b_));
    EXPECT_EQ(plat::TreeGetSelection(Tree()), a_->treeItem);
    EXPECT_EQ(view.CurrentFolder(), a_);
    EXPECT_EQ(view.selected.size(), 1u);
    // Items can never be selected in the base view.
    view.allowFolders = true;
    // The strategies have rows in this view, so it is the selection that is refused, not a missing
    // row. The hook for folders allows everything at this point.
    EXPECT_FALSE(Click(*a_->items[0]));
    EXPECT_EQ(view.CurrentFolder(), a_);
    // Selecting the selected folder again asks nothing.
    const int asked = view.asked;
    // Succeeds without a question: the count of requests stays put, so a user with unsaved code
    // would not be prompted for staying where they are.
    EXPECT_TRUE(Click(*a_));
    EXPECT_EQ(view.asked, asked);
}

TEST_F(StrategyTreeView, OnlyUserFoldersAreRenamedAndAnEmptyNameIsRefused) {
    // Its two built-in folders are checked below along with the root itself, each of them being a
    // node the user did not create.
    StrategyFolder common(FOLDER_COMMON);
    RecordingTree& view = Make();
    view.BuildItems(common, nullptr, &menu_);
    // Block menu, common root and its folders refuse the editor.
    for (const PyNode* node : {static_cast<const PyNode*>(&menu_), static_cast<const PyNode*>(menuSub_),
                               static_cast<const PyNode*>(&common), static_cast<const PyNode*>(common.folders[0].Get()),
                               static_cast<const PyNode*>(common.folders[1].Get())}) {
        SCOPED_TRACE(node->name);
        EXPECT_FALSE(plat::TreeEditLabel(Tree(), node->treeItem));
        // Checked in addition to the return value: a refused request must not leave an editor open
        // either.
        EXPECT_EQ(plat::fake::TreeLabelEditing(Tree()), 0u);
    }
    // A user folder's editor opens on its name, without the count.
    for (const char* empty : {"", " \t　"}) {
        ASSERT_TRUE(plat::TreeEditLabel(Tree(), a_->treeItem));
        EXPECT_EQ(plat::fake::TreeLabelEditText(Tree()), "A");
        // True here means that an open editor was ended, not that the name was accepted; the
        // folder's name and label tell that. The second text contains a full-width space, so the
        // check for blanks has to cover more than ASCII.
        ASSERT_TRUE(plat::fake::UserEndsTreeEdit(Tree(), true, empty));
        EXPECT_EQ(a_->name, "A") << "an empty or blank name is refused";
        EXPECT_EQ(Label(*a_), "A(3)");
    }
    ASSERT_TRUE(plat::TreeEditLabel(Tree(), a_->treeItem));
    ASSERT_TRUE(plat::fake::UserEndsTreeEdit(Tree(), false));
    EXPECT_EQ(a_->name, "A") << "a cancelled edit changes nothing";
    ASSERT_TRUE(plat::TreeEditLabel(Tree(), a_->treeItem));
    ASSERT_TRUE(plat::fake::UserEndsTreeEdit(Tree(), true, "長線"));
    EXPECT_EQ(a_->name, "長線");
    // The label is put together from the new name and the count. The count is never part of the
    // stored name, or the next edit would start with "長線(3)".
    EXPECT_EQ(Label(*a_), "長線(3)");

    // RenameCurrentFolder: only with a user folder selected in an editable view.
    EXPECT_FALSE(view.RenameCurrentFolder());
    // The first attempt above had nothing selected; this one has a block-menu folder selected,
    // which can be selected but not renamed.
    ASSERT_TRUE(Click(*menuSub_));
    EXPECT_FALSE(view.RenameCurrentFolder());
    ASSERT_TRUE(Click(*b_));
    EXPECT_TRUE(view.RenameCurrentFolder());
    EXPECT_EQ(plat::fake::TreeLabelEditing(Tree()), b_->treeItem);
    // Same order as in the image test: the local common folders must outlive the view. The editor
    // on B is still open when the view closes.
    view.Close();
    view_.reset();
    common.Clear();

    // Whether a view is editable is set at construction, so a second view over the same folders is
    // needed. Selecting B still works in it, which leaves the missing editing as the reason for
    // the refusals.
    RecordingTree& fixed = Remake(false);
    ASSERT_TRUE(Click(*b_));
    EXPECT_FALSE(fixed.RenameCurrentFolder());
    EXPECT_FALSE(plat::TreeEditLabel(Tree(), b_->treeItem)) << "labels of a view without editing stay";
}

TEST_F(StrategyTreeView, AddFolderOnlyUnderASelectedUserFolder) {
    RecordingTree& view = Make(true, true);
    // Returns the holder together with the result, so the folder stays alive for the checks even
    // when the view has refused it and nothing else holds it.
    auto attempt = [&] {
        RefHolder<PyFolder> folder = RefHolder<PyFolder>::Adopt(new StrategyFolder(FOLDER_CUSTOM));
        folder->name = "新資料夾";
        return std::pair{view.AddFolder(folder.Get()), folder};
    };
    EXPECT_FALSE(attempt().first) << "nothing selected";
    ASSERT_TRUE(Click(*menuSub_));
    EXPECT_FALSE(attempt().first) << "a block-menu folder";
    // The refusal must come before the model is touched: the folder still has just its one
    // original sub-folder.
    EXPECT_EQ(menuSub_->folders.size(), 1u);

    ASSERT_TRUE(Click(*b_));
    auto [added, folder] = attempt();
    ASSERT_TRUE(added);
    ASSERT_EQ(b_->folders.size(), 1u);
    EXPECT_EQ(b_->folders[0].Get(), folder.Get());
    EXPECT_EQ(plat::TreeGetParent(Tree(), folder->treeItem), b_->treeItem);
    // The parent is opened, as the new folder's row and its editor would otherwise be hidden.
    EXPECT_TRUE(plat::TreeIsExpanded(Tree(), b_->treeItem));
    // Editable: the new folder is selected with its editor open.
    EXPECT_EQ(view.CurrentFolder(), folder.Get());
    EXPECT_EQ(plat::fake::TreeLabelEditing(Tree()), folder->treeItem);
    // A second one goes after the first.
    ASSERT_TRUE(Click(*b_));
    // Adding the first folder moved the selection onto it, which is why B was clicked again;
    // otherwise this one would go below the first folder instead of beside it.
    auto [again, second] = attempt();
    ASSERT_TRUE(again);
    EXPECT_EQ(plat::TreeGetNextSibling(Tree(), folder->treeItem), second->treeItem);
}

TEST_F(StrategyTreeView, AddFolderInAViewWithoutEditingNeitherSelectsNorEdits) {
    RecordingTree& view = Make(false);
    ASSERT_TRUE(Click(*a_));
    RefHolder<PyFolder> folder = RefHolder<PyFolder>::Adopt(new StrategyFolder(FOLDER_CUSTOM));
    // Adding still works without editing. Only the two steps after it, selecting the new folder
    // and opening its editor, are left out, so A stays current.
    ASSERT_TRUE(view.AddFolder(folder.Get()));
    EXPECT_EQ(view.CurrentFolder(), a_);
    EXPECT_EQ(plat::fake::TreeLabelEditing(Tree()), 0u);
}

TEST_F(StrategyTreeView, DeleteCurrentFolderTellsTheHookAndForgetsTheSelection) {
    RecordingTree& view = Make();
    EXPECT_FALSE(view.DeleteCurrentFolder());
    ASSERT_TRUE(Click(*menuSub_));
    EXPECT_FALSE(view.DeleteCurrentFolder()) << "block-menu folders stay";
    ASSERT_TRUE(Click(*a_));
    // Copied beforehand, so that the check of the removed row does not have to read the folder
    // after its deletion.
    const TreeItem item = a_->treeItem;
    ASSERT_TRUE(view.DeleteCurrentFolder());
    EXPECT_EQ(view.deleting, std::vector<std::string>{"A"});
    // An item the control no longer knows gives an empty text, which shows that the row is gone.
    EXPECT_EQ(plat::TreeGetItemText(Tree(), item), "");
    EXPECT_EQ(plat::TreeGetChild(Tree(), root_.treeItem), b_->treeItem);
    // The view keeps its own current folder and item besides the control's selection. All three
    // have to be cleared, or a later command would act on the deleted folder.
    EXPECT_EQ(view.CurrentFolder(), nullptr);
    EXPECT_EQ(view.SelectedTreeItem(), 0u);
    EXPECT_EQ(plat::TreeGetSelection(Tree()), 0u);
}

TEST_F(StrategyTreeView, RowsAreColouredBySelectionAndHover) {
    RecordingTree& view = Make();
    ASSERT_TRUE(Click(*a_));
    // The mouse over B's row: it becomes the hot row and the tree is redrawn.
    plat::fake::ClearCalls();
    // Moves the mouse twice over the same row: only the change of the hot row costs a redraw, so
    // the count must stay at 1.
    plat::fake::Mouse(Tree(), plat::WM_MOUSEMOVE, RowPoint(Tree(), b_->treeItem));
    EXPECT_EQ(view.HotTreeItem(), b_->treeItem);
    EXPECT_EQ(plat::fake::CountCalls("tree.redraw", Tree()), 1);
    plat::fake::Mouse(Tree(), plat::WM_MOUSEMOVE, RowPoint(Tree(), b_->treeItem));
    EXPECT_EQ(plat::fake::CountCalls("tree.redraw", Tree()), 1) << "the same row again redraws nothing";

    // A is selected, B is under the mouse and the root is neither, so the three rows cover the
    // three colour pairs in one painting.
    const auto selected = PaintOf(*a_);
    EXPECT_EQ(selected.text_color, plat::Rgb(255, 255, 255));
    EXPECT_EQ(selected.background, plat::Rgb(121, 124, 210));
    const auto hot = PaintOf(*b_);
    EXPECT_EQ(hot.text_color, plat::Rgb(41, 43, 97));
    EXPECT_EQ(hot.background, plat::Rgb(202, 198, 236));
    const auto other = PaintOf(root_);
    EXPECT_EQ(other.text_color, plat::Rgb(41, 43, 97));
    EXPECT_EQ(other.background, plat::Rgb(255, 255, 255));

    // Leaving the control has to clear the hot row, since no further move arrives that would do
    // it; B goes back to the plain background.
    plat::fake::Mouse(Tree(), plat::WM_MOUSELEAVE, {0, 0});
    EXPECT_EQ(view.HotTreeItem(), 0u);
    EXPECT_EQ(PaintOf(*b_).background, plat::Rgb(255, 255, 255));
}

TEST_F(StrategyTreeView, ReleasingTheButtonSelectsTheRowOrClearsTheControlsSelection) {
    RecordingTree& view = Make();
    // The release alone picks the row; no press is sent before it.
    plat::fake::Mouse(Tree(), plat::WM_LBUTTONUP, RowPoint(Tree(), b_->treeItem));
    EXPECT_EQ(view.CurrentFolder(), b_);
    // Below the last row: the control's selection goes, the view's stays.
    plat::fake::Mouse(Tree(), plat::WM_LBUTTONUP, {10, 480});
    // The six visible rows of 40 pixels end at 240, so y = 480 lies in the empty part of the 500
    // pixel high view. From here on the control's selection and the view's current folder differ
    // on purpose.
    EXPECT_EQ(plat::TreeGetSelection(Tree()), 0u);
    EXPECT_EQ(view.CurrentFolder(), b_);
    EXPECT_EQ(view.SelectedTreeItem(), b_->treeItem);
    // A refused release leaves everything.
    view.allowFolders = false;
    plat::fake::Mouse(Tree(), plat::WM_LBUTTONUP, RowPoint(Tree(), a_->treeItem));
    EXPECT_EQ(view.CurrentFolder(), b_);
}

TEST_F(StrategyTreeView, RightClickSelectsTheRowAndAsksForItsMenu) {
    RecordingTree& view = Make();
    const plat::Point point = RowPoint(Tree(), b_->treeItem);
    // 1 means that the click was handled with a menu request, 0 that no menu was asked for. The
    // row is selected before the hook runs, so the menu's commands act on the clicked folder.
    EXPECT_EQ(plat::fake::UserRightClicksTree(Tree(), point), 1);
    EXPECT_EQ(view.CurrentFolder(), b_);
    ASSERT_EQ(view.menus.size(), 1u);
    EXPECT_EQ(view.menus[0].item, b_->treeItem);
    // The click comes in client coordinates of the tree, but the hook gets screen coordinates,
    // which a popup menu is placed by.
    EXPECT_EQ(view.menus[0].screen, plat::ClientToScreen(Tree(), point));

    // Empty space: the control's selection goes, no menu, the view keeps its
    // folder.
    EXPECT_EQ(plat::fake::UserRightClicksTree(Tree(), {10, 480}), 0);
    EXPECT_EQ(plat::TreeGetSelection(Tree()), 0u);
    EXPECT_EQ(view.CurrentFolder(), b_);
    EXPECT_EQ(view.SelectedTreeItem(), b_->treeItem);
    EXPECT_EQ(view.menus.size(), 1u);

    // A refused selection shows no menu for the row that was not selected.
    ASSERT_TRUE(Click(*b_));
    view.allowFolders = false;
    // Without this rule the menu would open over A while its commands applied to B, which is still
    // the current folder.
    EXPECT_EQ(plat::fake::UserRightClicksTree(Tree(), RowPoint(Tree(), a_->treeItem)), 0);
    EXPECT_EQ(view.CurrentFolder(), b_);
    EXPECT_EQ(view.menus.size(), 1u);
}

TEST_F(StrategyTreeView, TheTreeFillsTheViewAndTheViewClosesWithItsTree) {
    RecordingTree& view = Make();
    view.SetBounds(0, 0, 250, 320);
    // The tree control is resized together with the view and fills its client area from corner to
    // corner.
    EXPECT_EQ(plat::GetClientRect(Tree()), (plat::Rect{0, 0, 250, 320}));
    EXPECT_EQ(plat::TreeGetItemHeight(Tree()), 40);
    // The view forgets the handle when it closes, so a copy is needed to ask whether the window
    // itself is gone.
    const plat::WindowId tree = Tree();
    view.Close();
    EXPECT_FALSE(plat::IsWindow(tree));
    EXPECT_EQ(view.Tree(), plat::kNoWindow);
}

// ---- The main window's trees ----

class StrategyTreeViewMain : public MainFormFixture {
protected:
    // Dereferences the form's tree without a check: a test has to call StartLoggedIn first and
    // must not use this after the form is closed.
    MainForm::PyTreeViewMain& MainTree() { return *form_->GetStrategyTree(); }
    plat::WindowId MainTreeControl() { return MainTree().Tree(); }
    // The index is the position at the time of the call. After a deletion the later folders move
    // up, and the same index names another folder.
    PyFolder& UserFolder(std::size_t index) { return *form_->customRoot.folders[index]; }
    std::vector<plat::PopupMenuItem> MenuAfterRightClick(const PyNode& node) {
        // The list of shown menus only grows, so its length before the click tells whether this
        // click added one. Without the comparison a click that shows nothing would return the
        // previous menu.
        const std::size_t before = plat::fake::PopupMenus().size();
        plat::fake::UserRightClicksTree(MainTreeControl(), RowPoint(MainTreeControl(), node.treeItem));
        if (plat::fake::PopupMenus().size() == before) return {};
        return plat::fake::PopupMenus().back().items;
    }
    // A window standing in for the save dialog's placeholder control.
    plat::WindowId Placeholder() {
        plat::WindowClass cls;
        cls.name = "ChooserPlaceholder";
        cls.proc = plat::DefWindowProc;
        plat::RegisterWindowClass(cls);
        plat::CreateParams params;
        params.className = cls.name;
        params.x = params.y = 0;
        params.width = 300;
        params.height = 400;
        return plat::CreateWindow(params);
    }
    // Lists the rows below the parent depth first and indents each level by two spaces, so
    // comparing two lists compares the nesting too: "自訂2" with a sub-folder gives "自訂2", "  短線".
    // The parent's own label is not included.
    static std::vector<std::string> Labels(plat::WindowId tree, TreeItem parent) {
        std::vector<std::string> labels;
        for (TreeItem item = plat::TreeGetChild(tree, parent); item != 0; item = plat::TreeGetNextSibling(tree, item)) {
            labels.push_back(plat::TreeGetItemText(tree, item));
            for (const std::string& below : Labels(tree, item)) labels.push_back("  " + below);
        }
        return labels;
    }
};

TEST_F(StrategyTreeViewMain, TheLeftPaneShowsTheMembersFolders) {
    StartLoggedIn();
    ASSERT_NE(form_->GetStrategyTree(), nullptr);
    // The tree sits in the splitter's first pane and must cover it exactly, both at the start and
    // after the pane is resized below.
    const plat::WindowId pane = form_->GetMainSplitter()->firstPane->Handle();
    EXPECT_EQ(plat::GetParent(MainTree().Handle()), pane);
    EXPECT_EQ(plat::GetClientRect(MainTree().Handle()), plat::GetClientRect(pane));
    EXPECT_TRUE(MainTree().IsEditable());
    EXPECT_EQ(plat::TreeGetChild(MainTreeControl(), plat::kTreeRoot), form_->customRoot.treeItem);
    EXPECT_EQ(plat::TreeGetItemText(MainTreeControl(), form_->customRoot.treeItem), "自訂");
    EXPECT_EQ(Labels(MainTreeControl(), form_->customRoot.treeItem),
              (std::vector<std::string>{"自訂1", "自訂2", "自訂3"}));
    // The pane follows the splitter.
    form_->GetMainSplitter()->firstPane->SetBounds(0, 0, 180, 300);
    EXPECT_EQ(plat::GetClientRect(MainTree().Handle()), (plat::Rect{0, 0, 180, 300}));
    // The window closes the tree with its other children.
    const plat::WindowId tree = MainTreeControl();
    // Closing the form also drops its pointer to the tree, so GetStrategyTree gives null
    // afterwards; the window handle was copied before for the last check.
    form_->Close();
    EXPECT_EQ(form_->GetStrategyTree(), nullptr);
    EXPECT_FALSE(plat::IsWindow(tree));
}

TEST_F(StrategyTreeViewMain, LeavingAFolderWithUnsavedCodeAsksOnceAndCancelStays) {
    StartLoggedIn();
    ASSERT_TRUE(plat::fake::UserSelectsTreeItem(MainTreeControl(), UserFolder(0).treeItem));
    // Unsaved code is what makes the view ask before it leaves a folder; the first selection above
    // took place with nothing to lose.
    form_->GetCodeEditor()->SetDirty(true);
    plat::fake::SetMessageBoxResponder([](const plat::fake::MessageBoxCall&) { return plat::IDCANCEL; });
    const std::size_t boxes = plat::fake::MessageBoxes().size();
    EXPECT_FALSE(plat::fake::UserSelectsTreeItem(MainTreeControl(), UserFolder(1).treeItem));
    // Exactly one more box: selecting passes through several notifications, and a second question
    // for the same click would show up here.
    EXPECT_EQ(plat::fake::MessageBoxes().size(), boxes + 1);
    EXPECT_EQ(MainTree().CurrentFolder(), &UserFolder(0));
    // Answering No lets the selection through, so the same click now reaches the second folder.
    plat::fake::SetMessageBoxResponder([](const plat::fake::MessageBoxCall&) { return plat::IDNO; });
    EXPECT_TRUE(plat::fake::UserSelectsTreeItem(MainTreeControl(), UserFolder(1).treeItem));
    EXPECT_EQ(MainTree().CurrentFolder(), &UserFolder(1));
}

TEST_F(StrategyTreeViewMain, OnlyTheMembersFoldersGetTheFolderMenu) {
    StartLoggedIn();
    // Owned by menuRoot once adopted two lines below; the raw pointer stays usable because that
    // root keeps the folder throughout the test.
    auto* menuFolder = new StrategyFolder(FOLDER_ROBOT);
    menuFolder->name = "選股";
    form_->menuRoot.folders.push_back(RefHolder<PyFolder>::Adopt(menuFolder));
    // Both roots have to be built into the tree, as the right clicks below need rows to aim at.
    form_->BuildItems(form_->menuRoot);
    form_->BuildItems(form_->commonRoot);
    using Items = std::vector<std::pair<int, std::string>>;
    // Reduces the menu to command number and text, so a mismatch in either one, or in the order,
    // fails the comparison.
    auto entries = [](const std::vector<plat::PopupMenuItem>& items) {
        Items list;
        for (const auto& item : items) list.emplace_back(item.command, item.text);
        return list;
    };
    EXPECT_EQ(entries(MenuAfterRightClick(form_->customRoot)), (Items{{231, "新增資料夾"}, {232, "重新命名"}}))
        << "the member's root cannot be deleted";
    EXPECT_EQ(entries(MenuAfterRightClick(UserFolder(1))),
              (Items{{231, "新增資料夾"}, {232, "重新命名"}, {233, "刪除"}}));
    // The latest menu is the one from the right click on the second folder just above. Its owner
    // is the main window and not the tree, and its position is the clicked point in screen
    // coordinates.
    const auto& menu = plat::fake::PopupMenus().back();
    EXPECT_EQ(menu.owner, form_->Handle());
    EXPECT_EQ(menu.screen, plat::ClientToScreen(MainTreeControl(), RowPoint(MainTreeControl(), UserFolder(1).treeItem)));
    // Neither the block menu nor the common folders belong to the member, so a right click there
    // opens no menu, for the roots and for their sub-folders alike.
    EXPECT_TRUE(MenuAfterRightClick(form_->menuRoot).empty());
    EXPECT_TRUE(MenuAfterRightClick(*menuFolder).empty());
    EXPECT_TRUE(MenuAfterRightClick(form_->commonRoot).empty());
    EXPECT_TRUE(MenuAfterRightClick(*form_->commonRoot.folders[0]).empty());
}

TEST_F(StrategyTreeViewMain, DeletingAUserFolderTakesItOutOfTheMembersTree) {
    StartLoggedIn();
    // Takes a reference of its own, so the folder outlives its removal from the member's tree
    // during the deletion.
    RefHolder<PyFolder> second(&UserFolder(1));
    ASSERT_TRUE(plat::fake::UserSelectsTreeItem(MainTreeControl(), second->treeItem));
    ASSERT_TRUE(MainTree().DeleteCurrentFolder());
    ASSERT_EQ(form_->customRoot.folders.size(), 2u);
    // "自訂3" has moved up into the freed position. The model and the control are checked
    // separately, since a deletion could reach one and miss the other.
    EXPECT_EQ(UserFolder(1).name, "自訂3");
    EXPECT_EQ(Labels(MainTreeControl(), form_->customRoot.treeItem), (std::vector<std::string>{"自訂1", "自訂3"}));
    EXPECT_EQ(MainTree().CurrentFolder(), nullptr);
}

// The chooser shows a copy of the member's tree and writes nothing: the save
// dialog changes nothing until its 確定.
TEST_F(StrategyTreeViewMain, TheChooserShowsACopyOfTheTreeAndWritesNothing) {
    StartLoggedIn();
    AddItem(UserFolder(0), "均線");
    // Refreshes the main tree after the model was changed directly; otherwise its label would lack
    // the new count and the comparison with the chooser would fail.
    form_->BuildItems(form_->customRoot);
    const plat::WindowId placeholder = Placeholder();
    MainForm::PyDialogTreeView chooser(placeholder, *form_);
    EXPECT_FALSE(chooser.IsEditable());
    EXPECT_EQ(plat::GetClientRect(chooser.Handle()), plat::GetClientRect(placeholder));
    EXPECT_EQ(plat::TreeGetBackground(chooser.Tree()), plat::Rgb(249, 249, 249));
    ASSERT_NE(chooser.Root(), nullptr);
    EXPECT_EQ(plat::TreeGetChild(chooser.Tree(), plat::kTreeRoot), chooser.Root()->treeItem);
    // Same names, counts and nesting as in the main tree, although the rows belong to separate
    // folders in a separate control.
    EXPECT_EQ(Labels(chooser.Tree(), chooser.Root()->treeItem), Labels(MainTreeControl(), form_->customRoot.treeItem));
    EXPECT_NE(chooser.Root()->folders[0].Get(), &UserFolder(0)) << "a copy, not the member's folders";
    EXPECT_EQ(chooser.Root()->folders[0]->items.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(Saved(MainForm::kCustomFile))) << "the chooser wrote the tree";
    // Nothing chosen: nothing added.
    auto item = RefHolder<StrategyItem>::Adopt(new StrategyItem());
    // Refused because no folder has been selected in the chooser, so there is no target for the
    // strategy.
    EXPECT_FALSE(chooser.AddToChosenFolder(*form_, item.Get()));
    chooser.Close();
}

TEST_F(StrategyTreeViewMain, ChooserMappingWhenTheFileIsOlderThanTheTree) {
    StartLoggedIn();
    // The member's tree has changed since it was last written.
    ASSERT_TRUE(form_->StoreTrees());
    // Added after the trees were stored, so the file does not know this folder. The chooser can
    // only show it if it copies the tree in memory.
    auto* nested = new StrategyFolder(FOLDER_CUSTOM);
    nested->name = "短線";
    UserFolder(1).folders.push_back(RefHolder<PyFolder>::Adopt(nested));
    form_->BuildItems(form_->customRoot);

    MainForm::PyDialogTreeView chooser(Placeholder(), *form_);
    EXPECT_EQ(Labels(chooser.Tree(), chooser.Root()->treeItem), Labels(MainTreeControl(), form_->customRoot.treeItem));
    // Choose the copy of "短線" and save a strategy into it.
    PyFolder* copy = chooser.Root()->folders[1]->folders[0].Get();
    ASSERT_EQ(copy->name, "短線");
    ASSERT_TRUE(plat::fake::UserSelectsTreeItem(chooser.Tree(), copy->treeItem));
    auto item = RefHolder<StrategyItem>::Adopt(new StrategyItem());
    item->name = "新策略";
    // The folder chosen is a copy, so it has to be traced back to the member's own folder. The
    // strategy goes into that one, as the same object and not a duplicate.
    ASSERT_TRUE(chooser.AddToChosenFolder(*form_, item.Get()));
    ASSERT_EQ(nested->items.size(), 1u);
    EXPECT_EQ(nested->items[0].Get(), item.Get());
    EXPECT_TRUE(copy->items.empty()) << "the copy stays as it was";
    EXPECT_EQ(plat::TreeGetItemText(MainTreeControl(), nested->treeItem), "短線(1)");
    EXPECT_EQ(MainTree().CurrentFolder(), nested) << "the folder is selected in the main tree";
    // A wrong mapping would put the strategy into a neighbouring folder. Index 1 is skipped
    // because it is the parent of the chosen folder.
    for (std::size_t i = 0; i < form_->customRoot.folders.size(); ++i) {
        if (i != 1) {
            EXPECT_TRUE(UserFolder(i).items.empty()) << UserFolder(i).name;
        }
    }
    chooser.Close();
}

}  // namespace
