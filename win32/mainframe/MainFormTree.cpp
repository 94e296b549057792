/*
 * Connects two tree views to the main form. The main tree turns its selection, deletion, rename
 * and context-menu hooks into calls on the form, which owns the list, the toolbar and the folders.
 * The chooser shows a private copy of customRoot, so its folder objects are not the main tree's. A
 * choice there is carried over by position: both trees are flattened with CollectFolders and the
 * same index is taken.
 */
#include "mainframe/MainFormTree.h"

#include <algorithm>
#include <vector>

#include "editor/PythonForm.h"
#include "globals/ProgramValues.h"
#include "json/JsonNode.h"
#include "strategytree/StrategyItem.h"

namespace {

constexpr const char* kMenuFace = "微軟正黑體";
constexpr int kMenuFontHeight = 18;
constexpr plat::ColorRef kMenuText = plat::Rgb(41, 43, 97);
constexpr plat::ColorRef kMenuBackground = plat::Rgb(255, 255, 255);

}  // namespace

// ---- The main window's side ----

void MainForm::CreateStrategyTree(plat::WindowId pane) {
    strategyTree_ = new PyTreeViewMain(*this, pane);
    // Without a native control the pointer goes back to null, the state BuildItems and
    // CloseStrategyTree test for.
    if (strategyTree_->Tree() == plat::kNoWindow) {
        delete strategyTree_;
        strategyTree_ = nullptr;
        return;
    }
    const plat::Rect area = plat::GetClientRect(pane);
    strategyTree_->SetBounds(0, 0, area.Width(), area.Height());
}

void MainForm::CloseStrategyTree() {
    if (strategyTree_ == nullptr) return;
    strategyTree_->Close();
    delete strategyTree_;
    strategyTree_ = nullptr;
}

void MainForm::BuildItems(PyFolder& root) {
    if (strategyTree_ != nullptr) strategyTree_->BuildItems(root, nullptr, nullptr);
}

// ---- The main tree ----

MainForm::PyTreeViewMain::PyTreeViewMain(MainForm& form, plat::WindowId pane)
    : PyTreeView(pane, true), form_(form) {}

bool MainForm::PyTreeViewMain::CanSelectFolder(PyFolder&) { return form_.ConfirmLeaveEditor(); }

void MainForm::PyTreeViewMain::OnFolderSelected(PyFolder& folder) {
    // Passes the folder's own array, which has to stay alive for as long as the list shows it.
    form_.ShowFolderItems(folder.items);
    form_.UpdateToolbarButtons();
}

void MainForm::PyTreeViewMain::OnFolderDeleting(PyFolder& folder) {
    // A folder that RemoveFolder does not take out leaves the list and the common folders as they
    // are.
    if (!form_.customRoot.RemoveFolder(&folder)) return;
    // The list showed the folder's items: its rows must not outlive them.
    form_.ShowNoFolder();
    // Has to follow the removal, or the refill would gather the removed folder's strategies again.
    form_.RefreshCommonFolders();
    form_.UpdateToolbarButtons();
}

void MainForm::PyTreeViewMain::OnFolderRenamed(PyFolder& folder) {
    // The result can be dropped: the new name stays in memory either way, and StoreTrees itself
    // reports a failed write.
    if (folder.type == FOLDER_CUSTOM) form_.StoreTrees();
}

void MainForm::PyTreeViewMain::OnContextMenu(plat::TreeItem item, plat::Point screen) {
    // This lookup is the filter: an item outside customRoot gives null and gets no menu.
    const PyFolder* folder = form_.customRoot.FindFolderByTreeItem(item);
    if (folder == nullptr) return;
    OwnerDrawMenu& menu = form_.popupMenu;
    menu.Begin(kMenuFace, kMenuFontHeight, kMenuText, kMenuBackground, 0);
    menu.AddItem("新增資料夾", kNewFolderCommand);
    menu.AddItem("重新命名", kRenameFolderCommand);
    // The member's root can be added to and renamed, but is not offered for deletion.
    if (folder != &form_.customRoot) menu.AddItem("刪除", kDeleteFolderCommand);
    menu.Show(form_.Handle(), screen.x, screen.y);
}

// ---- The folder chooser ----

MainForm::PyDialogTreeView::PyDialogTreeView(plat::WindowId placeholder, MainForm& form)
    : PyTreeView(placeholder, false) {
    // The copy comes from memory, and nothing is written: the dialog changes
    // nothing until its 確定 (during a close, not before the close's last
    // dialog), and a file read back could be older than the main tree, so
    // the chosen folder's place would name another folder there.
    JsonNode copy;
    form.customRoot.Write(copy);
    auto* root = new StrategyFolder(FOLDER_CUSTOM);
    root->Read(copy);
    root_ = RefHolder<PyFolder>::Adopt(root);
    // The copy is already held here, so Root() works even without a control.
    if (tree == plat::kNoWindow) return;
    BuildItems(*root_, nullptr, nullptr);
    const plat::Rect area = plat::GetClientRect(placeholder);
    SetBounds(0, 0, area.Width(), area.Height());
    plat::TreeSetColors(tree, kTextColor, BackgroundColor());
}

void MainForm::PyDialogTreeView::Close() {
    // From here on ChosenMainFolder answers null.
    root_.Reset();
    PyTreeView::Close();
}

PyFolder* MainForm::PyDialogTreeView::ChosenMainFolder(MainForm& form) const {
    PyFolder* chosen = CurrentFolder();
    if (chosen == nullptr || root_.Get() == nullptr) return nullptr;
    std::vector<PyFolder*> ours;
    root_->CollectFolders(ours);
    const auto place = std::find(ours.begin(), ours.end(), chosen);
    if (place == ours.end()) return nullptr;
    std::vector<PyFolder*> theirs;
    form.customRoot.CollectFolders(theirs);
    // The third folder of the copy has index 2 and maps to theirs[2]; with only two folders in the
    // main tree the answer is null. The match holds only while both trees keep the same folders in
    // the same order.
    const auto index = static_cast<std::size_t>(place - ours.begin());
    return index < theirs.size() ? theirs[index] : nullptr;
}

bool MainForm::PyDialogTreeView::AddToChosenFolder(MainForm& form, StrategyItem* item) {
    PyFolder* target = ChosenMainFolder(form);
    if (target == nullptr || item == nullptr) return false;
    // The placement result is dropped, so true means a target folder was found, not that the write
    // succeeded.
    form.PlaceNewStrategy(*target, item, true);
    return true;
}
