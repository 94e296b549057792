// The modal editor of the member's stock groups: working copies of
// WickCenter's stockGroups that the member creates, renames in place, ticks,
// deletes, and fills by code, by a search over the code-to-name table or by
// importing the accepted stock selection. OK writes the copies back and saves
// the settings file; Cancel drops them. Codes the name table lacks are kept
// (shown as the bare code), so a missing table never empties a group. Every
// control is optional. UI thread only.
#pragma once

#include "asynctask/RefCountable.h"
#include "screens/CustomUI.h"
#include "uictrl/UI_ScrollCtrl.h"
#include "wickcenter/WickCenter.h"

#include <memory>
#include <string>
#include <vector>

class CheckBox;
class Edit;
class Label;
class ListBox;
class ScrollBar;

class StockGroupEditUI : public CustomUI {
public:
    struct StockEntry {
        int top = 0;
        int height = 0;
        std::string text;
        std::string code;
        bool deleted = false;
    };
    struct GroupItem {
        std::string name;
        std::string id;
        int top = 0;
        int height = 0;
        bool checked = false;
        bool deleted = false;
        RefHolder<WickCenter::StockGroup> group;
        std::vector<StockEntry> stocks;
        int stocksHeight = 0;
    };

    StockGroupEditUI() { ShrinkToSmallerView(); }
    ~StockGroupEditUI() override;

    const char* ClassName() const override { return "StockGroupEditUI"; }
    UI* Create() const override { return new StockGroupEditUI(); }
    std::string LayoutFile() const override;
    void BindControls(UICreateContext& context) override;
    void OnUnload() override;
    void Update(float seconds) override;
    void OnVisibleChanged(bool visible) override;
    void OnInput(const UIEvent& event, bool& handled) override;
    // Escape ends a rename keeping the old name, else hides the search
    // results; otherwise it is 取消.
    bool OnEscape() override;
    void OnResize(int width, int height) override;

    void LoadGroups();
    void LayoutRows();
    void SelectGroup(const std::string& id);
    // The working copies differ from WickCenter's groups (a group made,
    // deleted, renamed, ticked or given other stocks).
    bool HasChanges() const;
    // Writes the working copies into WickCenter's groups and saves the
    // settings file; false when the file could not be written.
    bool CommitChanges();

    const std::vector<std::unique_ptr<GroupItem>>& GetGroups() const { return groups_; }
    GroupItem* GetSelected() const { return selected_; }
    const std::vector<StockEntry>& GetShownStocks() const { return shown_; }
    ControlBase* GetControl(const char* name) const;

    void DrawBoard(ControlBase* panel);
    void DrawGroupList(ControlBase* panel);
    void DrawStockList(ControlBase* panel);
    void OnGroupPress(ControlBase* panel, int button, int x, int y);
    void OnGroupMove(ControlBase* panel, int x, int y);
    void OnGroupRelease(ControlBase* panel, int button, int x, int y);
    void OnGroupDoubleClick(ControlBase* panel, int button, int x, int y);
    void OnGroupClick(ControlBase* panel);
    void OnGroupEditKey(ControlBase* edit, int key);
    void OnImport(ControlBase*);
    void OnStockPress(ControlBase* panel, int button, int x, int y);
    void OnStockMove(ControlBase* panel, int x, int y);
    void OnStockRelease(ControlBase* panel, int button, int x, int y);
    void OnNewGroup(ControlBase*);
    void OnAddStock(ControlBase*);
    void OnStockEditPress(ControlBase* edit, int button, int x, int y);
    void OnStockEditChanged(ControlBase*);
    void OnSearchPick(ControlBase* list, int button, int x, int y);
    void OnOk(ControlBase*);
    // Closes the editor, after asking when changes would be dropped.
    void OnCancel(ControlBase*);

private:
    ControlBase* Own(const char* name);
    // Messages go to the program's window; never called while a list lock is held.
    void ShowMessage(const std::string& text) const;
    int GroupPitch() const;
    int StockRowHeight() const;
    int GroupScroll() const;
    int StockScroll() const;
    GroupItem* GroupAt(int x, int y) const;
    int StockAt(int x, int y) const;
    // Whether (x, y) lies strictly inside the template moved down by dy.
    static bool InsideMoved(const ControlBase* control, int dy, int x, int y);
    void ResetStockScroll();
    void FitSearchListToRows();
    static std::vector<std::string> LiveCodes(const GroupItem& item);
    void RefreshShownStocks();
    void FinishRename(bool keep);
    void PlaceRenameBox(const GroupItem& item);
    bool GroupHasCode(const GroupItem& item, const std::string& code) const;
    void InsertStock(GroupItem& item, StockEntry entry);
    void DrawRow(ControlBase* control, int dy);
    std::string GroupCaption(const std::string& name);
    UI_ScrollCtrl* StockScrollCtrl();

    ControlBase* boardPanel_ = nullptr;
    ControlBase* groupListPanel_ = nullptr;
    ControlBase* groupBasePanel_ = nullptr;
    ControlBase* groupDelPanel_ = nullptr;
    ControlBase* groupLinePanel_ = nullptr;
    CheckBox* groupCheck_ = nullptr;
    Edit* groupEdit_ = nullptr;
    ControlBase* hintLabel_ = nullptr;
    ControlBase* importLabel_ = nullptr;
    ControlBase* stockListPanel_ = nullptr;
    ControlBase* stockBasePanel_ = nullptr;
    Label* stockNameLabel_ = nullptr;
    ControlBase* stockDelPanel_ = nullptr;
    ControlBase* stockLinePanel_ = nullptr;
    Edit* nameEdit_ = nullptr;
    ControlBase* newGroupButton_ = nullptr;
    ControlBase* addStockButton_ = nullptr;
    Edit* stockEdit_ = nullptr;
    ListBox* searchListBox_ = nullptr;
    ControlBase* okButton_ = nullptr;
    ControlBase* cancelButton_ = nullptr;
    ScrollBar* groupScrollBar_ = nullptr;
    ScrollBar* stockScrollBar_ = nullptr;

    std::vector<std::unique_ptr<GroupItem>> groups_;
    GroupItem* selected_ = nullptr;
    GroupItem* pressedGroup_ = nullptr;
    std::vector<StockEntry> shown_;
    int pressedStock_ = -1;
    std::unique_ptr<UI_ScrollCtrl> stockScroll_;
    // The result list's height at the present view size: the most it shows.
    int searchListHeight_ = 0;
};
