// The tree view's model and its calls (plat/widgets.h): items, selection,
// label editing and the notifications to the parent, the same on every
// backend.
#include "tree_view.h"

#include <algorithm>

namespace plat {
namespace detail {
namespace {

// Holds one model per tree window, and that model, not the toolkit's control, is what the public
// calls read for items, selection and expansion. Public calls change the model and have the
// backend show it; the backend reports what the user did through functions such as
// TreeSelectionChanged and TreeLabelEdited, which bring the model up to date. The parent window is
// asked or told through SendNotify in the middle of these paths. Its handler may change or destroy
// the tree, so code that goes on afterwards looks the model or item up again instead of trusting
// an earlier pointer.
std::map<WindowId, TreeModel>& Models() {
    static std::map<WindowId, TreeModel> models;
    return models;
}

// Handles are never reused, across all trees.
TreeItem NextHandle() {
    // Incremented before use, so the first handle is 1 and 0 stays free to mean no item.
    static TreeItem next = 0;
    return ++next;
}

// The pointer leads into the map: adding other trees leaves it valid, but it dies when this tree's
// entry is erased.
TreeModel* ModelOf(WindowId tree) {
    if (GetNativeKind(tree) != NativeKind::Tree) return nullptr;
    auto it = Models().find(tree);
    return it == Models().end() ? nullptr : &it->second;
}

TreeNode* NodeOf(WindowId tree, TreeItem item) {
    TreeModel* model = ModelOf(tree);
    if (!model) return nullptr;
    auto it = model->items.find(item);
    return it == model->items.end() ? nullptr : &it->second;
}

// The parent must be the root or a known item. The index operator would quietly create an empty
// node for an unknown handle, so callers check first.
std::vector<TreeItem>& SiblingsOf(TreeModel& model, TreeItem parent) {
    return parent == kTreeRoot ? model.roots : model.items[parent].children;
}

// Drops the item and everything below it from the model, children first. The parent's child list
// is not touched; TreeDeleteItem removes the entry there.
void Forget(TreeModel& model, TreeItem item) {
    auto it = model.items.find(item);
    if (it == model.items.end()) return;
    // A copy, so the loop does not lean on the node while the recursion removes entries from the
    // same container.
    const std::vector<TreeItem> children = it->second.children;
    for (TreeItem child : children) Forget(model, child);
    // The selection falls back to none without a TVN_SELCHANGED to the parent.
    if (model.selection == item) model.selection = 0;
    model.items.erase(item);
}

class TreeCreator final : public ControlBackend {
public:
    bool CreateControl(WindowId window, const CreateParams& params) override {
        TreeBackend* backend = GetTreeBackend();
        if (!backend) return false;
        TreeModel& model = Models()[window];
        // Starts from defaults even if an entry for this window id was already in the map.
        model = TreeModel{};
        model.editLabels = (params.style & TVS_EDITLABELS) != 0;
        // The model is stored before the backend makes the control, so it can be read during
        // creation; a failure takes it out again.
        if (backend->CreateControl(window, params)) return true;
        Models().erase(window);
        return false;
    }
    void DestroyControl(WindowId window) override {
        // The native control goes first, while its model still exists, and the model is erased
        // afterwards.
        if (TreeBackend* backend = GetTreeBackend()) backend->DestroyControl(window);
        Models().erase(window);
    }
};

LResult SendTreeNotify(WindowId tree, int code, int action, TreeItem oldItem, TreeItem newItem) {
    TreeNotify notify;
    notify.action = action;
    notify.oldItem = oldItem;
    // Item 0 or an unknown handle yields a param of 0, so a change from or to no selection needs
    // no special case.
    notify.oldParam = TreeGetItemParam(tree, oldItem);
    notify.newItem = newItem;
    notify.newParam = TreeGetItemParam(tree, newItem);
    return SendNotify(tree, notify.hdr, code);
}

}  // namespace

const TreeNode* TreeModel::Find(TreeItem item) const {
    auto it = items.find(item);
    return it == items.end() ? nullptr : &it->second;
}

const std::vector<TreeItem>& TreeModel::ChildrenOf(TreeItem parent) const {
    // One shared empty list, so an unknown handle can still be answered with a reference. Unlike
    // SiblingsOf, this lookup adds nothing.
    static const std::vector<TreeItem> none;
    if (parent == kTreeRoot) return roots;
    const TreeNode* node = Find(parent);
    return node ? node->children : none;
}

std::vector<TreeItem> TreeModel::VisibleRows() const {
    std::vector<TreeItem> rows;
    // Used as a stack and filled in reverse, so the first root is popped first. With roots A and
    // B, and A expanded over A1 and A2, popping A pushes A2 then A1, and the rows come out as A,
    // A1, A2, B.
    std::vector<TreeItem> pending(roots.rbegin(), roots.rend());
    while (!pending.empty()) {
        const TreeItem item = pending.back();
        pending.pop_back();
        rows.push_back(item);
        const TreeNode* node = Find(item);
        // A collapsed item hides its whole subtree, even where items deeper down are marked
        // expanded.
        if (node && node->expanded) pending.insert(pending.end(), node->children.rbegin(), node->children.rend());
    }
    return rows;
}

ControlBackend* TreeControls() {
    static TreeCreator creator;
    return GetTreeBackend() ? &creator : nullptr;
}

const TreeModel* TreeModelOf(WindowId tree) { return ModelOf(tree); }

// Only asks and changes nothing. An answer of 0 permits the change, so a tree without a parent
// permits it too; the item already selected passes without a question.
bool TreeAllowSelection(WindowId tree, TreeItem item, int action) {
    const TreeModel* model = ModelOf(tree);
    if (!model) return false;
    if (item == model->selection) return true;
    return SendTreeNotify(tree, TVN_SELCHANGING, action, model->selection, item) == 0;
}

void TreeSelectionChanged(WindowId tree, TreeItem item, int action) {
    TreeModel* model = ModelOf(tree);
    // A repeated report of the same item ends here, so the parent hears of one change once even if
    // both the backend and TreeSelectItem report it.
    if (!model || item == model->selection) return;
    if (item != 0 && !model->Find(item)) return;
    const TreeItem old = model->selection;
    // Stored before the parent is told, so TreeGetSelection already gives the new item inside its
    // handler.
    model->selection = item;
    SendTreeNotify(tree, TVN_SELCHANGED, action, old, item);
}

void TreeLabelEdited(WindowId tree, TreeItem item, bool hasText, const std::string& text) {
    if (!NodeOf(tree, item)) return;
    TreeLabelEdit edit;
    edit.item = item;
    edit.param = TreeGetItemParam(tree, item);
    edit.hasText = hasText;
    edit.text = text;
    // Here a nonzero answer accepts the text, the reverse of TVN_SELCHANGING and
    // TVN_BEGINLABELEDIT, where nonzero refuses. An edit without text is still reported but leaves
    // the item as it was.
    if (SendNotify(tree, edit.hdr, TVN_ENDLABELEDIT) != 0 && hasText) TreeSetItemText(tree, item, text);
}

// Records what the control has already done, so the backend is not called back; TreeExpand is the
// call that does both.
void TreeItemExpanded(WindowId tree, TreeItem item, bool expanded) {
    if (TreeNode* node = NodeOf(tree, item)) node->expanded = expanded;
}

LResult TreeRightClicked(WindowId tree, Point client, Point screen) {
    if (!ModelOf(tree)) return 0;
    NotifyMouse click;
    click.client = client;
    click.screen = screen;
    return SendNotify(tree, click.hdr, NM_RCLICK);
}

void TreeBeginPaint(WindowId tree) {
    TreeModel* model = ModelOf(tree);
    if (!model) return;
    CustomDraw draw;
    draw.stage = CDDS_PREPAINT;
    draw.text = model->text;
    draw.background = model->background;
    const LResult answer = SendNotify(tree, draw.hdr, NM_CUSTOMDRAW);
    // Looked up again because the parent's handler may have destroyed the tree. The answer decides
    // whether TreeItemColors asks about single items, so this has to run before the items are
    // coloured.
    if ((model = ModelOf(tree)) != nullptr) model->itemNotifications = (answer & CDRF_NOTIFYITEMDRAW) != 0;
}

void TreeItemColors(WindowId tree, TreeItem item, ColorRef& text, ColorRef& background) {
    const TreeModel* model = ModelOf(tree);
    if (!model) return;
    text = model->text;
    background = model->background;
    // The tree's own colours stand unless the parent asked for item notifications during
    // TreeBeginPaint.
    if (!model->itemNotifications || !model->Find(item)) return;
    CustomDraw draw;
    draw.stage = CDDS_ITEMPREPAINT;
    draw.item = item;
    draw.itemParam = TreeGetItemParam(tree, item);
    draw.selected = model->selection == item;
    draw.text = text;
    draw.background = background;
    // The parent answers by writing into the struct; its return value is not used, and the colours
    // are read back below.
    SendNotify(tree, draw.hdr, NM_CUSTOMDRAW);
    text = draw.text;
    background = draw.background;
}

}  // namespace detail

// The parent receives the header's address, so changes it makes to the enclosing struct are
// visible to the caller afterwards. Without a parent the result is 0 and the header stays
// unfilled.
LResult SendNotify(WindowId control, NotifyHeader& header, int code) {
    const WindowId parent = GetParent(control);
    if (parent == kNoWindow) return 0;
    header.from = control;
    header.idFrom = GetControlId(control);
    header.code = code;
    return SendMessage(parent, WM_NOTIFY, static_cast<WParam>(header.idFrom), reinterpret_cast<LParam>(&header));
}

TreeItem TreeInsertItem(WindowId tree, const TreeInsert& insert) {
    detail::TreeModel* model = detail::ModelOf(tree);
    if (!model) return 0;
    if (insert.parent != kTreeRoot && !model->Find(insert.parent)) return 0;
    std::vector<TreeItem>& siblings = detail::SiblingsOf(*model, insert.parent);
    // Appending is the default, and it serves both kTreeLast and an insertAfter of 0.
    std::size_t position = siblings.size();
    if (insert.insertAfter == kTreeFirst) {
        position = 0;
    } else if (insert.insertAfter != kTreeLast && insert.insertAfter != 0) {
        auto it = std::find(siblings.begin(), siblings.end(), insert.insertAfter);
        if (it == siblings.end()) return 0;
        // With siblings 4, 7, 9 and insertAfter 7 the position is 2, between 7 and 9. An item that
        // is not among these siblings makes the insert fail with nothing changed.
        position = static_cast<std::size_t>(it - siblings.begin()) + 1;
    }
    const TreeItem item = detail::NextHandle();
    siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(position), item);
    detail::TreeNode& node = model->items[item];
    node.parent = insert.parent;
    node.text = insert.text;
    node.param = insert.param;
    node.image = insert.image;
    node.selectedImage = insert.selectedImage;
    node.expandedImage = insert.expandedImage;
    // Called once the node is complete, so the backend can read its text and images from the
    // model.
    detail::GetTreeBackend()->InsertItem(tree, item);
    return item;
}

bool TreeDeleteItem(WindowId tree, TreeItem item) {
    detail::TreeModel* model = detail::ModelOf(tree);
    const detail::TreeNode* node = model ? model->Find(item) : nullptr;
    if (!node) return false;
    // The backend is told while the item and its subtree are still in the model. The sibling entry
    // goes next, because node->parent is needed for it and Forget destroys the node.
    detail::GetTreeBackend()->DeleteItem(tree, item);
    std::vector<TreeItem>& siblings = detail::SiblingsOf(*model, node->parent);
    siblings.erase(std::remove(siblings.begin(), siblings.end(), item), siblings.end());
    detail::Forget(*model, item);
    return true;
}

// Removes the roots from last to first, each with its subtree, so the backend gets one DeleteItem
// per root.
bool TreeDeleteAll(WindowId tree) {
    detail::TreeModel* model = detail::ModelOf(tree);
    if (!model) return false;
    while (!model->roots.empty()) TreeDeleteItem(tree, model->roots.back());
    return true;
}

bool TreeSetItemText(WindowId tree, TreeItem item, const std::string& utf8) {
    detail::TreeNode* node = detail::NodeOf(tree, item);
    if (!node) return false;
    node->text = utf8;
    detail::GetTreeBackend()->UpdateItem(tree, item);
    return true;
}

std::string TreeGetItemText(WindowId tree, TreeItem item) {
    const detail::TreeNode* node = detail::NodeOf(tree, item);
    return node ? node->text : std::string();
}

LParam TreeGetItemParam(WindowId tree, TreeItem item) {
    const detail::TreeNode* node = detail::NodeOf(tree, item);
    return node ? node->param : 0;
}

// A top-level item gives kTreeRoot, while 0 means the item or tree is unknown.
TreeItem TreeGetParent(WindowId tree, TreeItem item) {
    const detail::TreeNode* node = detail::NodeOf(tree, item);
    return node ? node->parent : 0;
}

// Also accepts kTreeRoot, which gives the first top-level item.
TreeItem TreeGetChild(WindowId tree, TreeItem item) {
    const detail::TreeModel* model = detail::ModelOf(tree);
    if (!model) return 0;
    const std::vector<TreeItem>& children = model->ChildrenOf(item);
    return children.empty() ? 0 : children.front();
}

TreeItem TreeGetNextSibling(WindowId tree, TreeItem item) {
    const detail::TreeModel* model = detail::ModelOf(tree);
    const detail::TreeNode* node = model ? model->Find(item) : nullptr;
    if (!node) return 0;
    const std::vector<TreeItem>& siblings = model->ChildrenOf(node->parent);
    auto it = std::find(siblings.begin(), siblings.end(), item);
    return it == siblings.end() || it + 1 == siblings.end() ? 0 : *(it + 1);
}

// Counts the items at every level, including those hidden under collapsed parents.
int TreeGetCount(WindowId tree) {
    const detail::TreeModel* model = detail::ModelOf(tree);
    return model ? static_cast<int>(model->items.size()) : 0;
}

bool TreeExpand(WindowId tree, TreeItem item, bool expand) {
    detail::TreeNode* node = detail::NodeOf(tree, item);
    if (!node) return false;
    node->expanded = expand;
    detail::GetTreeBackend()->Expand(tree, item, expand);
    return true;
}

bool TreeIsExpanded(WindowId tree, TreeItem item) {
    const detail::TreeNode* node = detail::NodeOf(tree, item);
    return node && node->expanded;
}

bool TreeSelectItem(WindowId tree, TreeItem item, int action) {
    detail::TreeModel* model = detail::ModelOf(tree);
    if (!model || (item != 0 && !model->Find(item))) return false;
    if (item == model->selection) return true;
    if (!detail::TreeAllowSelection(tree, item, action)) return false;
    // The parent may have changed the tree while it was asked.
    if (!detail::ModelOf(tree) || (item != 0 && !detail::NodeOf(tree, item))) return false;
    detail::GetTreeBackend()->Select(tree, item);
    // Has no effect if the backend already reported the change during Select; otherwise this
    // stores the selection and tells the parent.
    detail::TreeSelectionChanged(tree, item, action);
    return true;
}

TreeItem TreeGetSelection(WindowId tree) {
    const detail::TreeModel* model = detail::ModelOf(tree);
    return model ? model->selection : 0;
}

TreeItem TreeHitTest(WindowId tree, Point client) {
    return detail::ModelOf(tree) ? detail::GetTreeBackend()->HitTest(tree, client) : 0;
}

Rect TreeGetItemRect(WindowId tree, TreeItem item) {
    return detail::NodeOf(tree, item) ? detail::GetTreeBackend()->ItemRect(tree, item) : Rect{};
}

bool TreeEditLabel(WindowId tree, TreeItem item) {
    const detail::TreeModel* model = detail::ModelOf(tree);
    if (!model || !model->editLabels || !model->Find(item)) return false;
    TreeLabelEdit edit;
    edit.item = item;
    edit.param = TreeGetItemParam(tree, item);
    edit.text = TreeGetItemText(tree, item);
    // A nonzero answer forbids the edit. The item is checked again since the handler may have
    // deleted it.
    if (SendNotify(tree, edit.hdr, TVN_BEGINLABELEDIT) != 0 || !detail::NodeOf(tree, item)) return false;
    // Taken after the parent answered, so an edit.text it changed becomes the starting text. The
    // item's own text stays as it is until TreeLabelEdited accepts a new one.
    detail::ModelOf(tree)->editText = edit.text;
    detail::GetTreeBackend()->BeginEdit(tree, item);
    return true;
}

namespace {

// Applies the change to the model first and then has the backend restyle once, so setters of
// several fields cause a single update.
template <typename Change>
bool Restyle(WindowId tree, Change change) {
    detail::TreeModel* model = detail::ModelOf(tree);
    if (!model) return false;
    change(*model);
    detail::GetTreeBackend()->Restyle(tree);
    return true;
}

}  // namespace

bool TreeSetImages(WindowId tree, const std::vector<std::string>& pngPaths, int size) {
    return Restyle(tree, [&](detail::TreeModel& m) {
        m.images = pngPaths;
        m.imageSize = size;
    });
}

bool TreeSetColors(WindowId tree, ColorRef text, ColorRef background) {
    return Restyle(tree, [&](detail::TreeModel& m) {
        m.text = text;
        m.background = background;
    });
}

// The 0 for a window that is not a tree is also a valid colour, black.
ColorRef TreeGetBackground(WindowId tree) {
    const detail::TreeModel* model = detail::ModelOf(tree);
    return model ? model->background : 0;
}

bool TreeSetItemHeight(WindowId tree, int pixels) {
    // Heights below one pixel are raised to 1, so 0 and -5 are both stored as 1.
    return Restyle(tree, [&](detail::TreeModel& m) { m.itemHeight = std::max(1, pixels); });
}

int TreeGetItemHeight(WindowId tree) {
    const detail::TreeModel* model = detail::ModelOf(tree);
    return model ? model->itemHeight : 0;
}

bool TreeSetFont(WindowId tree, const std::string& face, int height) {
    return Restyle(tree, [&](detail::TreeModel& m) {
        m.face = face;
        m.fontHeight = height;
    });
}

bool TreeRedraw(WindowId tree) {
    if (!detail::ModelOf(tree)) return false;
    detail::GetTreeBackend()->Redraw(tree);
    return true;
}

}  // namespace plat
