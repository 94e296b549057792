// The main window's two strategy trees: the member's tree, the block menu and
// the common folders in the main splitter's left pane, and the folder chooser
// that the save-as dialogs show in their placeholder control.
#pragma once

#include "mainframe/MainForm.h"
#include "strategytree/PyTreeView.h"
#include "strategytree/StrategyFolder.h"

class StrategyItem;

class MainForm::PyTreeViewMain : public PyTreeView {
public:
    // Tree menu commands.
    static constexpr int kNewFolderCommand = 231;
    static constexpr int kRenameFolderCommand = 232;
    static constexpr int kDeleteFolderCommand = 233;

    PyTreeViewMain(MainForm& form, plat::WindowId pane);

    // Leaving a folder asks the code editor about unsaved code.
    bool CanSelectFolder(PyFolder& folder) override;
    // The list shows the folder's items.
    void OnFolderSelected(PyFolder& folder) override;
    // Takes a user folder out of the member's tree before its tree item goes.
    void OnFolderDeleting(PyFolder& folder) override;
    // A renamed folder of the member's reaches the disk at once.
    void OnFolderRenamed(PyFolder& folder) override;
    // The tree menu, for folders of the member's tree only.
    void OnContextMenu(plat::TreeItem item, plat::Point screen) override;

private:
    MainForm& form_;
};

class MainForm::PyDialogTreeView : public PyTreeView {
public:
    // Shows a copy of the member's tree (taken from memory, so it matches
    // the main tree) in the placeholder control; writes nothing.
    PyDialogTreeView(plat::WindowId placeholder, MainForm& form);

    plat::ColorRef BackgroundColor() const override { return plat::Rgb(249, 249, 249); }
    void Close() override;

    // Appends the item (with a reference of its own) to the main tree's
    // folder at the chosen folder's place and shows it there (after the
    // unsaved-code question); a failed write keeps it there, as the member
    // is told. False with no chosen folder or no folder at its place.
    bool AddToChosenFolder(MainForm& form, StrategyItem* item);
    // The main tree's member folder at the chosen folder's place, or null.
    PyFolder* ChosenMainFolder(MainForm& form) const;

    PyFolder* Root() const { return root_.Get(); }

private:
    RefHolder<PyFolder> root_;
};
