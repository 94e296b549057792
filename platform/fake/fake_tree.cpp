// The recording fake of the tree view: the rows come from the shared model,
// the label editor is a mark on one item.
#include <map>

#include "fake_internal.h"
#include "plat/fake.h"
#include "tree_view.h"

namespace plat::fake {
namespace {

// Stands in for the native tree view by reading everything visible from the shared tree model and
// keeping only one thing itself: which item's label is being edited in each tree. BeginEdit sets
// that mark, and UserEndsTreeEdit, a deletion or the end of the control removes it. User actions
// are passed on to the shared tree functions in detail, and PaintTree returns the rows as they
// would be drawn.
struct FakeTreeState {
    std::map<WindowId, TreeItem> editing;
};

FakeTreeState& Trees() {
    static FakeTreeState state;
    return state;
}

const detail::TreeModel* Model(WindowId tree) { return detail::TreeModelOf(tree); }

// Only items in visible rows have a number; one under a collapsed parent gives -1, as does an
// unknown tree.
int RowOf(WindowId tree, TreeItem item) {
    const detail::TreeModel* model = Model(tree);
    if (!model) return -1;
    const std::vector<TreeItem> rows = model->VisibleRows();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i] == item) return static_cast<int>(i);
    return -1;
}

class FakeTree final : public detail::TreeBackend {
public:
    // The control's record (ControlOf) is the common controls' one.
    bool CreateControl(WindowId window, const CreateParams& params) override {
        // Clears a mark left by an earlier control with the same window id.
        Trees().editing.erase(window);
        return detail::GetWidgetsBackend()->CreateControl(window, params);
    }
    void DestroyControl(WindowId window) override {
        Trees().editing.erase(window);
        detail::GetWidgetsBackend()->DestroyControl(window);
    }
    void InsertItem(WindowId tree, TreeItem) override { internal::RecordCall("tree.insert", tree); }
    void DeleteItem(WindowId tree, TreeItem) override {
        // Any deletion in the tree ends the edit, whichever item is being deleted.
        Trees().editing.erase(tree);
        internal::RecordCall("tree.delete", tree);
    }
    // Nothing to copy: PaintTree and HitTest read the model afresh on each call.
    void UpdateItem(WindowId, TreeItem) override {}
    void Expand(WindowId, TreeItem, bool) override {}
    void Select(WindowId tree, TreeItem) override { internal::RecordCall("tree.select", tree); }
    void BeginEdit(WindowId tree, TreeItem item) override {
        Trees().editing[tree] = item;
        internal::RecordCall("tree.edit", tree);
    }
    TreeItem HitTest(WindowId tree, Point client) override {
        const detail::TreeModel* model = Model(tree);
        const Rect area = GetClientRect(tree);
        // Negative heights must be refused here, because the division below rounds toward zero and
        // would put -5 in row 0.
        if (!model || client.x < 0 || client.x >= area.Width() || client.y < 0) return 0;
        const std::vector<TreeItem> rows = model->VisibleRows();
        // With rows 20 pixels high, y = 45 falls in row 2; below the last row the result is 0, no
        // item.
        const auto row = static_cast<std::size_t>(client.y / model->itemHeight);
        return row < rows.size() ? rows[row] : 0;
    }
    Rect ItemRect(WindowId tree, TreeItem item) override {
        const int row = RowOf(tree, item);
        if (row < 0) return Rect{};
        const int height = Model(tree)->itemHeight;
        // Row 2 at a height of 20 reaches from 40 to 60, across the full client width.
        return Rect{0, row * height, GetClientRect(tree).Width(), (row + 1) * height};
    }
    void Restyle(WindowId) override {}
    void Redraw(WindowId tree) override { internal::RecordCall("tree.redraw", tree); }
};

FakeTree fakeTree;

}  // namespace

bool UserSelectsTreeItem(WindowId tree, TreeItem item) {
    // Item 0 stands for no selection and so needs no lookup.
    if (!Model(tree) || (item != 0 && !Model(tree)->Find(item))) return false;
    // The program can refuse here, before the change is reported.
    if (!detail::TreeAllowSelection(tree, item, TVC_BYMOUSE)) return false;
    detail::TreeSelectionChanged(tree, item, TVC_BYMOUSE);
    return true;
}

TreeItem TreeLabelEditing(WindowId tree) {
    auto it = Trees().editing.find(tree);
    return it == Trees().editing.end() ? 0 : it->second;
}

std::string TreeLabelEditText(WindowId tree) {
    const detail::TreeModel* model = Model(tree);
    return model && TreeLabelEditing(tree) != 0 ? model->editText : std::string();
}

bool UserEndsTreeEdit(WindowId tree, bool withText, const std::string& text) {
    const TreeItem item = TreeLabelEditing(tree);
    if (item == 0) return false;
    // The mark goes first, so an edit begun while the result is handled is not wiped out
    // afterwards.
    Trees().editing.erase(tree);
    detail::TreeLabelEdited(tree, item, withText, text);
    return true;
}

LResult UserRightClicksTree(WindowId tree, Point client) {
    return detail::TreeRightClicked(tree, client, ClientToScreen(tree, client));
}

std::vector<TreeRowPaint> PaintTree(WindowId tree) {
    std::vector<TreeRowPaint> rows;
    if (!Model(tree)) return rows;
    detail::TreeBeginPaint(tree);
    // Fetched only after TreeBeginPaint, and checked again, since the tree may be gone by then.
    const detail::TreeModel* model = Model(tree);
    if (!model) return rows;
    for (TreeItem item : model->VisibleRows()) {
        const detail::TreeNode* node = model->Find(item);
        TreeRowPaint row;
        row.item = item;
        row.text = node->text;
        // Selection wins over expansion: a selected open node shows its selected image.
        row.image = model->selection == item ? node->selectedImage
                    : node->expanded          ? node->expandedImage
                                              : node->image;
        detail::TreeItemColors(tree, item, row.text_color, row.background);
        rows.push_back(row);
    }
    return rows;
}

}  // namespace plat::fake

namespace plat::detail {

TreeBackend* GetTreeBackend() { return &fake::fakeTree; }

}  // namespace plat::detail
