/*
 * Shows a tree of PyNode objects in a native tree control that fills this window. Each row carries
 * its node's address and each node its row's handle, so BuildItems can add missing rows and a
 * notification can find its node. Notifications arrive in WndProc and go through OnNotify to the
 * selection, label and drawing handlers, which call the virtual hooks for a subclass to decide or
 * react. After a selection either currentFolder or currentItem is held, not both, and the folder
 * commands act on currentFolder. Mouse movement is seen by TreeHoverProc, the control's own window
 * procedure.
 */
#include "strategytree/PyTreeView.h"

#include <vector>

#include "globals/ProgramValues.h"
#include "globals/Resources.h"
#include "plat/dialog.h"

namespace {

constexpr const char* kTreeClass = "PyTreeHover";
constexpr const char* kTreeFace = "微軟正黑體";
constexpr int kTreeWidth = 200;
constexpr int kImageSize = 40;
constexpr int kItemHeight = 40;
constexpr int kFontHeight = 20;
constexpr int kItemSlot = 7;
// The number in this text has to agree with kNameChars, which CheckTypedName applies.
constexpr const char* kLongFolderName = "資料夾名稱最多 254 個字，請縮短後按 Enter（按 Esc 維持原名稱）。";

// Both numbers are slots in kSlotIcons and iconIndex; InsertTreeItem turns them into the control's
// image indexes.
struct SlotPair {
    int normal;
    int selected;  // also when expanded
};

// The member's folders and the block menu's take the default pair, so they are the ones whose icon
// changes when selected or expanded.
SlotPair SlotsOf(const PyNode& node) {
    if (!node.IsFolder()) return {kItemSlot, kItemSlot};
    switch (static_cast<const PyFolder&>(node).type) {
        case FOLDER_COMMON: return {1, 1};
        case FOLDER_ALL: return {3, 3};
        case FOLDER_NEWEST: return {4, 4};
        case FOLDER_FAVORITE: return {5, 5};
        default: return {0, 1};
    }
}

// The tree control is a direct child of the view's window, so its parent leads back to the view;
// the cast gives null when that form is of another class.
PyTreeView* ViewOfControl(plat::WindowId control) {
    return dynamic_cast<PyTreeView*>(WinForm::FromHandle(plat::GetParent(control)));
}

plat::Point LParamPoint(plat::LParam lParam) { return {plat::SignedLowWord(lParam), plat::SignedHighWord(lParam)}; }

}  // namespace

// Create runs while a subclass is not yet constructed, so a virtual call made during it reaches no
// override of the subclass.
PyTreeView::PyTreeView(plat::WindowId parent, bool editable) : editable(editable) {
    deleteOnClose = false;
    quitWhenLast = false;
    Create(parent, parent == plat::kNoWindow ? 0 : 2);
}

PyTreeView::~PyTreeView() {
    currentFolder.Reset();
    currentItem.Reset();
}

void PyTreeView::Close() {
    // The handle is cleared before the window closes, so sizes and notifications that arrive
    // during the closing no longer touch the control, and TreeHoverProc stops treating it as this
    // view's.
    imageList = false;
    tree = plat::kNoWindow;
    WinForm::Close();
}

// ---- Hooks ----

bool PyTreeView::ShowItemInTree(PyItem&) { return false; }
// Unless a subclass says otherwise, the view is one of folders only: each folder can be selected,
// while items get no row from their folder and refuse selection.
bool PyTreeView::CanSelectFolder(PyFolder&) { return true; }
void PyTreeView::OnFolderSelected(PyFolder&) {}
void PyTreeView::OnFolderDeleting(PyFolder&) {}
void PyTreeView::OnFolderRenamed(PyFolder&) {}
bool PyTreeView::CanSelectItem(PyItem&) { return false; }
void PyTreeView::OnItemSelected(PyItem&) {}
void PyTreeView::OnReserved() {}
void PyTreeView::OnContextMenu(plat::TreeItem, plat::Point) {}

// ---- Building ----

PyNode* PyTreeView::NodeOf(plat::TreeItem item) const {
    // The row keeps a plain address without a reference, so a node has to live as long as its row.
    return item == 0 ? nullptr : reinterpret_cast<PyNode*>(plat::TreeGetItemParam(tree, item));
}

plat::TreeItem PyTreeView::InsertTreeItem(const std::string& utf8, plat::TreeItem parent,
                                          plat::TreeItem insertAfter, int imageSlot, int selectedSlot,
                                          PyNode* node) {
    plat::TreeInsert insert;
    insert.parent = parent;
    insert.insertAfter = insertAfter;
    insert.text = utf8;
    insert.image = iconIndex[static_cast<std::size_t>(imageSlot)];
    insert.selectedImage = iconIndex[static_cast<std::size_t>(selectedSlot)];
    insert.expandedImage = insert.selectedImage;
    insert.param = reinterpret_cast<plat::LParam>(node);
    return plat::TreeInsertItem(tree, insert);
}

// Returns the label and, when the folder already has a row, updates that row too. A folder "Trend"
// with showCount and three items reads "Trend(3)"; with none it reads "Trend". The items of its
// child folders are not counted.
std::string PyTreeView::FolderLabel(PyFolder& folder) {
    std::string label = folder.name;
    if (folder.showCount && !folder.items.empty()) label += "(" + std::to_string(folder.items.size()) + ")";
    if (folder.treeItem != 0) plat::TreeSetItemText(tree, folder.treeItem, label);
    return label;
}

// Can be run again on a tree already shown: nodes with a handle keep their row and only the others
// get one. A folder's own row is made before the recursion, because the children need its handle
// as their parent.
void PyTreeView::BuildItems(PyNode& node, PyNode* parent, PyNode* previous) {
    PyFolder* folder = node.IsFolder() ? static_cast<PyFolder*>(&node) : nullptr;
    const std::string label = folder ? FolderLabel(*folder) : node.name;
    if (node.treeItem == 0) {
        const SlotPair slots = SlotsOf(node);
        node.treeItem = InsertTreeItem(label, parent ? parent->treeItem : plat::kTreeRoot,
                                       previous ? previous->treeItem : plat::kTreeLast, slots.normal,
                                       slots.selected, &node);
    }
    if (!folder) return;
    PyNode* before = nullptr;
    for (const auto& child : folder->folders) {
        BuildItems(*child, folder, before);
        before = child.Get();
    }
    before = nullptr;
    for (const auto& item : folder->items) {
        // An item has one treeItem however many folders hold it, so it gets a row only under the
        // first folder built that shows it.
        if (item->treeItem == 0 && ShowItemInTree(*item)) {
            item->treeItem = InsertTreeItem(item->name, folder->treeItem,
                                            before ? before->treeItem : plat::kTreeLast, kItemSlot, kItemSlot,
                                            item.Get());
        }
        before = item.Get();
    }
    // This comes after the children are inserted, since a row without children has nothing to
    // expand.
    if (parent == nullptr || folder->type == FOLDER_ROBOT) plat::TreeExpand(tree, folder->treeItem);
}

// ---- Folder commands ----

PyFolder* PyTreeView::SelectedUserFolder() const {
    // While an item is selected currentFolder is empty, so adding, renaming and deleting folders
    // all refuse then.
    PyFolder* folder = currentFolder.Get();
    return folder != nullptr && folder->type == FOLDER_CUSTOM ? folder : nullptr;
}

bool PyTreeView::AddFolder(PyFolder* folder, bool editLabel) {
    PyFolder* parent = SelectedUserFolder();
    if (parent == nullptr || folder == nullptr) return false;
    parent->folders.emplace_back(folder);
    // The new folder is last, so size() - 2 is its neighbour: of three folders, index 1. Given
    // that neighbour, the row lands right behind it and ahead of the item rows; the size test
    // keeps the subtraction from wrapping for a first folder.
    PyNode* previous = parent->folders.size() > 1 ? parent->folders[parent->folders.size() - 2].Get() : nullptr;
    BuildItems(*folder, parent, previous);
    plat::TreeExpand(tree, parent->treeItem);
    if (editable) {
        // This goes through the same selection notifications as a click, so CanSelectFolder is
        // asked and currentFolder moves from the parent to the new folder.
        SelectNode(*folder);
        if (editLabel) plat::TreeEditLabel(tree, folder->treeItem);
    }
    return true;
}

bool PyTreeView::RenameCurrentFolder() {
    PyFolder* folder = SelectedUserFolder();
    if (folder == nullptr || !editable) return false;
    // This only opens the editor; the name changes later, when TVN_ENDLABELEDIT accepts the text.
    plat::TreeEditLabel(tree, folder->treeItem);
    return true;
}

bool PyTreeView::DeleteCurrentFolder() {
    PyFolder* selected = SelectedUserFolder();
    if (selected == nullptr) return false;
    // The hook may take the folder out of its tree: keep it until its item is gone.
    RefHolder<PyFolder> folder(selected);
    // The hook runs while the row and the selection still exist. Only the row is removed here, so
    // taking the folder out of its parent is left to the hook.
    OnFolderDeleting(*folder);
    plat::TreeDeleteItem(tree, folder->treeItem);
    // Deleting the selected row can make the control report another selection, so both are cleared
    // after it. A selectedItem left standing would make OnSelectionChanged ignore a later row that
    // got the same handle.
    currentFolder.Reset();
    selectedItem = 0;
    return true;
}

void PyTreeView::SelectNode(PyNode& node) {
    if (node.treeItem != 0) plat::TreeSelectItem(tree, node.treeItem);
}

// ---- Window ----

void PyTreeView::OnCreate() {
    // The control gets a class of its own so that its mouse messages pass through TreeHoverProc.
    plat::WindowClass cls;
    cls.name = kTreeClass;
    cls.proc = &PyTreeView::TreeHoverProc;
    plat::RegisterWindowClass(cls);  // the first registration stays

    plat::CreateParams params;
    params.className = kTreeClass;
    params.kind = plat::NativeKind::Tree;
    params.parent = window;
    params.style = plat::WS_CHILD | plat::WS_VISIBLE | (editable ? plat::TVS_EDITLABELS : 0u);
    params.x = params.y = 0;
    params.width = kTreeWidth;
    params.height = plat::GetClientRect(window).Height();
    tree = plat::CreateWindow(params);
    if (tree == plat::kNoWindow) return;

    std::vector<std::string> icons;
    // The icons are added in slot order, so a slot's number is also its index in the control's
    // image list.
    for (std::size_t slot = 0; slot < kSlotIcons.size(); ++slot) {
        icons.push_back(IconFile(kSlotIcons[slot]));
        iconIndex[slot] = static_cast<int>(slot);
    }
    imageList = plat::TreeSetImages(tree, icons, static_cast<int>(ScaleForDpi(kImageSize)));
    plat::TreeSetColors(tree, kTextColor, BackgroundColor());
    plat::TreeSetItemHeight(tree, static_cast<int>(ScaleForDpi(kItemHeight)));
    // Shown without being activated, so the view does not take the keyboard from the window in
    // use.
    plat::ShowWindow(window, plat::SW_SHOWNOACTIVATE);
    plat::TreeSetFont(tree, kTreeFace, static_cast<int>(ScaleForDpi(kFontHeight)));
}

plat::LResult PyTreeView::WndProc(std::uint32_t message, plat::WParam wParam, plat::LParam lParam) {
    switch (message) {
        case plat::WM_CREATE:
            OnCreate();
            return 0;
        case plat::WM_SIZE:
            // A WM_SIZE can come before OnCreate has made the control or after Close has let go of
            // it.
            if (tree != plat::kNoWindow) {
                const plat::Rect area = plat::GetClientRect(window);
                plat::SetWindowPos(tree, 0, 0, area.Width(), area.Height(), plat::SWP_NOZORDER);
            }
            return 0;
        case plat::WM_NOTIFY: {
            auto* header = reinterpret_cast<plat::NotifyHeader*>(lParam);
            // Notifications from any other control go on to the base class.
            if (header != nullptr && tree != plat::kNoWindow && header->from == tree) return OnNotify(*header);
            break;
        }
        default:
            break;
    }
    return WinForm::WndProc(message, wParam, lParam);
}

// The code says which larger structure the header begins, so each cast below belongs to its own
// code only.
plat::LResult PyTreeView::OnNotify(plat::NotifyHeader& header) {
    switch (header.code) {
        case plat::TVN_SELCHANGING:
            return OnSelectionChanging(reinterpret_cast<plat::TreeNotify&>(header));
        case plat::TVN_SELCHANGED:
            OnSelectionChanged(reinterpret_cast<plat::TreeNotify&>(header));
            return 0;
        case plat::TVN_BEGINLABELEDIT: {
            auto& edit = reinterpret_cast<plat::TreeLabelEdit&>(header);
            PyNode* node = NodeOf(edit.item);
            // Returning 1 keeps the editor from opening; only the member's own folders can be
            // renamed in place.
            if (node == nullptr || !node->IsFolder() || static_cast<PyFolder*>(node)->type != FOLDER_CUSTOM)
                return 1;
            // The editor opens on the name alone, without the item count
            // (or on a refused name given back).
            edit.text = returnedName_.value_or(node->name);
            // Used once, so the next edit starts from the folder's own name again.
            returnedName_.reset();
            return 0;
        }
        case plat::TVN_ENDLABELEDIT: {
            auto& edit = reinterpret_cast<plat::TreeLabelEdit&>(header);
            PyNode* node = NodeOf(edit.item);
            // A copy, because CheckTypedName cuts the name in place, while edit.text must stay as
            // typed in case it is given back.
            std::string name = edit.text;
            // There is no text when the edit was cancelled, as with Esc; the old name and label
            // then stay.
            if (!edit.hasText || node == nullptr || !node->IsFolder()) return 0;
            const NameCheck check = CheckTypedName(name);
            // A name too long to keep is refused with a word and goes back to
            // the editor as typed, which has the keyboard again; the old name
            // stays until one is taken.
            if (check == NameCheck::kTooLong) {
                plat::MessageBox(window, kLongFolderName, ProgramTitleUtf8(), plat::MB_OK | plat::MB_ICONWARNING);
                returnedName_ = edit.text;
                // Opening the editor brings TVN_BEGINLABELEDIT, which takes returnedName_. If it
                // does not open, the text is dropped here, or it would turn up in the next edit of
                // some other folder.
                if (!plat::TreeEditLabel(tree, edit.item)) returnedName_.reset();
            }
            // A blank name is refused without a message, and the old one stays.
            if (check != NameCheck::kOk) return 0;
            node->name = name;
            // The label is the folder's own again (with its count): nothing
            // is left for the control to take over.
            FolderLabel(*static_cast<PyFolder*>(node));
            // The hook comes last, so it sees the new name in both the node and the row.
            OnFolderRenamed(*static_cast<PyFolder*>(node));
            return 0;
        }
        case plat::NM_CUSTOMDRAW:
            return OnCustomDraw(reinterpret_cast<plat::CustomDraw&>(header));
        case plat::NM_RCLICK:
            return OnRightClick(reinterpret_cast<plat::NotifyMouse&>(header));
        default:
            return 0;
    }
}

plat::LResult PyTreeView::OnSelectionChanging(const plat::TreeNotify& change) {
    // The row already selected passes without asking the hooks again, so a repeated click raises
    // no second question.
    if (change.newItem == selectedItem) return 0;
    PyNode* node = NodeOf(change.newItem);
    if (node == nullptr) return 0;
    const bool allowed = node->IsFolder() ? CanSelectFolder(*static_cast<PyFolder*>(node))
                                          : CanSelectItem(*static_cast<PyItem*>(node));
    // A refused row loses its hover colour: the question that refused it took the pointer and
    // no leave came, and it stayed half highlighted beside the selected one.
    if (!allowed) SetHotItem(0);
    // For this notification 0 lets the change go on and 1 stops it.
    return allowed ? 0 : 1;
}

void PyTreeView::OnSelectionChanged(const plat::TreeNotify& change) {
    // TreeHoverProc and OnRightClick may select a row that is already current; the hooks must not
    // run again for it.
    if (change.newItem == selectedItem) return;
    PyNode* node = NodeOf(change.newItem);
    if (node == nullptr) return;  // an empty selection reports no node
    selectedItem = change.newItem;
    plat::TreeExpand(tree, selectedItem);
    if (node->IsFolder()) {
        auto* folder = static_cast<PyFolder*>(node);
        // The holder is set and the other one cleared before the hook runs, so the hook finds the
        // new state. The reference also keeps the node alive if it is taken out of the tree while
        // current.
        currentFolder = RefHolder<PyFolder>(folder);
        currentItem.Reset();
        OnFolderSelected(*folder);
    } else {
        auto* item = static_cast<PyItem*>(node);
        currentItem = RefHolder<PyItem>(item);
        currentFolder.Reset();
        OnItemSelected(*item);
    }
}

plat::LResult PyTreeView::OnCustomDraw(plat::CustomDraw& draw) {
    // Without this answer the control would not send the per-row stage handled below.
    if (draw.stage == plat::CDDS_PREPAINT) return plat::CDRF_NOTIFYITEMDRAW;
    if (draw.stage != plat::CDDS_ITEMPREPAINT) return plat::CDRF_DODEFAULT;
    draw.text = kTextColor;
    // Tested before the hover, so the selected row keeps its colours under the pointer.
    if (draw.selected) {
        draw.text = kSelectedText;
        draw.background = kSelectedBack;
    } else if (draw.item == hotItem) {
        draw.background = kHotBack;
    } else {
        draw.background = BackgroundColor();
    }
    return plat::CDRF_NEWFONT;
}

plat::LResult PyTreeView::OnRightClick(const plat::NotifyMouse& click) {
    const plat::TreeItem item = plat::TreeHitTest(tree, click.client);
    // The commands of the menu act on the selection, so the clicked row is selected first. A click
    // beside the rows gives item 0 and ends at the next test without a menu.
    plat::TreeSelectItem(tree, item, plat::TVC_BYMOUSE);
    // A refused selection (unsaved code kept) shows no menu: its commands act
    // on the selected folder, which is not the one clicked.
    if (item == 0 || plat::TreeGetSelection(tree) != item) return 0;
    OnContextMenu(item, click.screen);
    return 1;
}

void PyTreeView::SetHotItem(plat::TreeItem item) {
    // Mouse moves within one row end here; otherwise each of them would repaint the tree.
    if (item == hotItem) return;
    hotItem = item;
    plat::TreeRedraw(tree);
}

plat::LResult PyTreeView::TreeHoverProc(plat::WindowId control, std::uint32_t message, plat::WParam wParam,
                                        plat::LParam lParam) {
    // Messages that come before OnCreate has stored the handle, or after Close has cleared it, get
    // the default handling only.
    if (PyTreeView* view = ViewOfControl(control); view != nullptr && view->tree == control) {
        switch (message) {
            case plat::WM_MOUSEMOVE:
                view->SetHotItem(plat::TreeHitTest(control, LParamPoint(lParam)));
                break;
            case plat::WM_MOUSELEAVE:
                view->hotItem = 0;
                plat::TreeRedraw(control);
                break;
            case plat::WM_LBUTTONUP:
                // Selects the row under the pointer when the button is released, which may differ
                // from the one where it was pressed.
                plat::TreeSelectItem(control, plat::TreeHitTest(control, LParamPoint(lParam)), plat::TVC_BYMOUSE);
                break;
            default:
                break;
        }
    }
    // The messages handled above are passed on too, so the control still does its own work with
    // them.
    return plat::DefWindowProc(control, message, wParam, lParam);
}
