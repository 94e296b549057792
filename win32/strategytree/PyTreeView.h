// PyTreeView: a tree control showing a tree of PyFolder and PyItem nodes with
// the program's icons, colours and a highlight on the row under the mouse.
// Derived views decide through the hooks which nodes are shown and may be
// selected, learn of selections and deletions, and add a context menu.
//
// A node shown in the tree keeps its tree item in `treeItem`; the tree item's
// parameter is the node's pointer. The view holds references only on the
// selected folder or item. UI thread only.
#pragma once

#include <array>
#include <optional>
#include <cstdint>
#include <string>

#include "asynctask/RefCountable.h"
#include "plat/widgets.h"
#include "strategytree/PyFolder.h"
#include "winform/WinForm.h"

class PyTreeView : public WinForm {
public:
    static constexpr int kIconSlots = 8;
    // Resource icons of the image slots, in order.
    static constexpr std::array<int, kIconSlots> kSlotIcons = {110, 111, 113, 114, 115, 116, 112, 141};
    static constexpr plat::ColorRef kTextColor = plat::Rgb(41, 43, 97);
    static constexpr plat::ColorRef kSelectedText = plat::Rgb(255, 255, 255);
    static constexpr plat::ColorRef kSelectedBack = plat::Rgb(121, 124, 210);
    static constexpr plat::ColorRef kHotBack = plat::Rgb(202, 198, 236);

    // A child of `parent` when one is given, else a top-level window.
    PyTreeView(plat::WindowId parent, bool editable);
    ~PyTreeView() override;

    void Close() override;
    std::string ClassName() const override { return "PyTreeView"; }
    plat::ColorRef BackgroundColor() const override { return plat::Rgb(255, 255, 255); }
    plat::LResult WndProc(std::uint32_t message, plat::WParam wParam, plat::LParam lParam) override;

    // Hooks.
    virtual bool ShowItemInTree(PyItem& item);
    virtual bool CanSelectFolder(PyFolder& folder);
    virtual void OnFolderSelected(PyFolder& folder);
    virtual void OnFolderDeleting(PyFolder& folder);
    // A folder's label was edited to a new name.
    virtual void OnFolderRenamed(PyFolder& folder);
    virtual bool CanSelectItem(PyItem& item);
    virtual void OnItemSelected(PyItem& item);
    virtual void OnReserved();
    virtual void OnContextMenu(plat::TreeItem item, plat::Point screen);

    // Shows the node and its subtree: nodes without a tree item get one
    // (after `previous`'s, under `parent`'s or at the top level); folder
    // labels of nodes shown already are refreshed.
    void BuildItems(PyNode& node, PyNode* parent, PyNode* previous);
    // The folder's name, with "(n)" for its n direct items when it counts
    // them and has any; also the text of its tree item.
    std::string FolderLabel(PyFolder& folder);
    // Only while a user folder (type 1) is selected: the new folder goes
    // under it (and, when editable, is selected, with its label editor open
    // unless `editLabel` is false: the caller opens it with
    // RenameCurrentFolder).
    bool AddFolder(PyFolder* folder, bool editLabel = true);
    bool RenameCurrentFolder();
    bool DeleteCurrentFolder();
    void SelectNode(PyNode& node);
    plat::TreeItem InsertTreeItem(const std::string& utf8, plat::TreeItem parent, plat::TreeItem insertAfter,
                                  int imageSlot, int selectedSlot, PyNode* node);

    plat::WindowId Tree() const { return tree; }
    plat::TreeItem SelectedTreeItem() const { return selectedItem; }
    plat::TreeItem HotTreeItem() const { return hotItem; }
    PyFolder* CurrentFolder() const { return currentFolder.Get(); }
    PyItem* CurrentItem() const { return currentItem.Get(); }
    bool IsEditable() const { return editable; }
    // The node of a tree item (its parameter), or null.
    PyNode* NodeOf(plat::TreeItem item) const;
    // The subclass of the tree control: hover tracking and select on release.
    static plat::LResult TreeHoverProc(plat::WindowId control, std::uint32_t message, plat::WParam wParam,
                                       plat::LParam lParam);

protected:
    plat::WindowId tree = plat::kNoWindow;
    plat::TreeItem selectedItem = 0;
    plat::TreeItem hotItem = 0;
    RefHolder<PyFolder> currentFolder;
    RefHolder<PyItem> currentItem;
    bool imageList = false;
    std::array<int, kIconSlots> iconIndex{};
    bool editable;

private:
    void OnCreate();
    plat::LResult OnNotify(plat::NotifyHeader& header);
    plat::LResult OnSelectionChanging(const plat::TreeNotify& change);
    void OnSelectionChanged(const plat::TreeNotify& change);
    plat::LResult OnCustomDraw(plat::CustomDraw& draw);
    plat::LResult OnRightClick(const plat::NotifyMouse& click);
    void SetHotItem(plat::TreeItem item);
    PyFolder* SelectedUserFolder() const;

    // A refused name given back to the label editor it came from, which opens
    // on it in place of the folder's name.
    std::optional<std::string> returnedName_;
};
