/*
 * Edits stock groups on working copies: each showing copies WickCenter's groups into groups_, the
 * handlers change the copies, and OK writes them back and saves. Deleting only marks a row, so
 * indexes and pointers stay valid until the commit. After a change to a group's stocks,
 * LayoutRows, RefreshShownStocks and ResetStockScroll run in that order. Rows are not controls of
 * their own: one set of template controls is moved to each row for painting, and hit tests shift
 * the same templates by the same offset.
 */
#include "screens/StockGroupEditUI.h"

#include "controls/CheckBox.h"
#include "controls/ChangeEvent.h"
#include "controls/ControlBase.h"
#include "controls/Edit.h"
#include "controls/Label.h"
#include "controls/ListBox.h"
#include "controls/ScrollBar.h"
#include "controls/TextMetrics.h"
#include "designer/DesignerObject.h"
#include "gameform/GameForm.h"
#include "globals/ProgramValues.h"
#include "plat/dialog.h"
#include "project/UIProject.h"
#include "rtcontext/RTContext.h"
#include "screens/PanelBoard.h"
#include "screens/ProgramMessage.h"
#include "uictrl/UI_ScrollCtrl.h"
#include "wickcenter/StockNameTable.h"
#include "wickcenter/WickText.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kKeyEnter = 13;
constexpr const char* kChooseGroupFirst = "請先選擇一個群組";
constexpr const char* kAlreadyInGroup = "該股票已經在群組中";
constexpr const char* kImported = "已匯入選股清單共%d筆。";
constexpr const char* kGroupChanges = "群組的變更";
constexpr const char* kDropChangesPrompt = "股票群組的變更尚未儲存，確定要捨棄這些變更嗎？";
constexpr const char* kDropChangesCaption = "警告";

// 加入 with a code the name table does not know: says why nothing was added.
std::string UnknownCodeText(const std::string& code) {
    return "找不到股票代碼「" + code + "」，請輸入完整的代碼，或從搜尋結果中選擇股票。";
}

// A stock row's text: the code, a space and the name, whichever road the
// stock came by; the bare code when no name is known.
std::string StockRowText(const std::string& code, const std::string& name) {
    return name.empty() ? code : code + " " + name;
}

// The sign of the distance is dropped, so dragging up or down beyond the threshold counts alike.
// The release handlers use this to keep the end of a scroll from acting as a click.
bool Dragged(const UI_ScrollCtrl* control) {
    return control != nullptr && std::abs(control->GetMovedDistance()) > RTContext::GetDragThreshold();
}

}  // namespace

StockGroupEditUI::~StockGroupEditUI() = default;

std::string StockGroupEditUI::LayoutFile() const { return BaseFolderFile("stockgroupeditui.xml"); }

// Gives null both for a name the layout lacks and for an object without a control, so the code
// below tests its pointers before use.
ControlBase* StockGroupEditUI::GetControl(const char* name) const {
    const DesignerObject* object = GetProject().FindObject(name);
    return object != nullptr ? object->GetControl() : nullptr;
}

// The handlers bound below are member functions of this class, so the control's owner has to be
// this screen.
ControlBase* StockGroupEditUI::Own(const char* name) {
    ControlBase* control = GetControl(name);
    if (control != nullptr) control->Handlers.Owner = this;
    return control;
}

void StockGroupEditUI::BindControls(UICreateContext& context) {
    CustomUI::BindControls(context);
    // Mostly row templates: they stay hidden as controls, and DrawRow paints them once for each
    // row that needs them. The rename box, the hint and the import label also start hidden and are
    // shown when they apply.
    auto hidden = [this](const char* name) {
        ControlBase* control = Own(name);
        if (control != nullptr) control->Visible = false;
        return control;
    };
    if ((boardPanel_ = Own("BoardPanel")) != nullptr) {
        // Alpha 0 leaves the panel's own colour and the outline of the board transparent;
        // DrawPanelBoard sets the alpha of the fill back to 1.
        if (auto* panel = dynamic_cast<Panel*>(boardPanel_)) panel->Color.A = 0.0f;
        boardPanel_->Handlers.Kind2.Bind(&StockGroupEditUI::DrawBoard);
    }
    if ((groupListPanel_ = Own("GroupListPanel")) != nullptr) {
        groupListPanel_->Handlers.MouseDown.Bind(&StockGroupEditUI::OnGroupPress);
        groupListPanel_->Handlers.MouseMove.Bind(&StockGroupEditUI::OnGroupMove);
        groupListPanel_->Handlers.MouseUp.Bind(&StockGroupEditUI::OnGroupRelease);
        groupListPanel_->Handlers.DoubleClick.Bind(&StockGroupEditUI::OnGroupDoubleClick);
        groupListPanel_->Handlers.Click.Bind(&StockGroupEditUI::OnGroupClick);
        groupListPanel_->Handlers.Kind2.Bind(&StockGroupEditUI::DrawGroupList);
    }
    groupBasePanel_ = hidden("GroupBasePanel");
    groupDelPanel_ = hidden("GroupDelPanel");
    groupLinePanel_ = hidden("GroupLinePanel");
    // The cast passes null on, so a missing control and one of another type both end as a null
    // member.
    groupCheck_ = dynamic_cast<CheckBox*>(hidden("GroupCheck"));
    groupEdit_ = dynamic_cast<Edit*>(hidden("GroupEdit"));
    if (groupEdit_ != nullptr) groupEdit_->Handlers.KeyUp.Bind(&StockGroupEditUI::OnGroupEditKey);
    hintLabel_ = hidden("HintLabel");
    if ((importLabel_ = Own("ImportLabel")) != nullptr) importLabel_->Handlers.Click.Bind(&StockGroupEditUI::OnImport);
    if ((stockListPanel_ = Own("StockListPanel")) != nullptr) {
        stockListPanel_->Handlers.MouseDown.Bind(&StockGroupEditUI::OnStockPress);
        stockListPanel_->Handlers.MouseMove.Bind(&StockGroupEditUI::OnStockMove);
        stockListPanel_->Handlers.MouseUp.Bind(&StockGroupEditUI::OnStockRelease);
        stockListPanel_->Handlers.Kind2.Bind(&StockGroupEditUI::DrawStockList);
    }
    stockBasePanel_ = hidden("StockBasePanel");
    stockNameLabel_ = dynamic_cast<Label*>(hidden("StockNameLabel"));
    stockDelPanel_ = hidden("StockDelPanel");
    stockLinePanel_ = hidden("StockLinePanel");
    nameEdit_ = dynamic_cast<Edit*>(Own("NameEdit"));
    if ((newGroupButton_ = Own("NewGroupButton")) != nullptr) {
        newGroupButton_->Handlers.Click.Bind(&StockGroupEditUI::OnNewGroup);
    }
    if ((addStockButton_ = Own("AddStockButton")) != nullptr) {
        addStockButton_->Handlers.Click.Bind(&StockGroupEditUI::OnAddStock);
    }
    if ((stockEdit_ = dynamic_cast<Edit*>(Own("StockEdit"))) != nullptr) {
        stockEdit_->Handlers.MouseDown.Bind(&StockGroupEditUI::OnStockEditPress);
        BindChangeHandler(stockEdit_->Handlers, &StockGroupEditUI::OnStockEditChanged);
    }
    if ((searchListBox_ = dynamic_cast<ListBox*>(Own("SearchListBox"))) != nullptr) {
        searchListBox_->Handlers.MouseUp.Bind(&StockGroupEditUI::OnSearchPick);
    }
    if ((okButton_ = Own("OkButton")) != nullptr) okButton_->Handlers.Click.Bind(&StockGroupEditUI::OnOk);
    if ((cancelButton_ = Own("CancelButton")) != nullptr) cancelButton_->Handlers.Click.Bind(&StockGroupEditUI::OnCancel);
    groupScrollBar_ = dynamic_cast<ScrollBar*>(Own("ScrollBar"));
    stockScrollBar_ = dynamic_cast<ScrollBar*>(Own("ScrollBar1"));

    // The screen's own controller scrolls the group list; the stock list has a second one, made by
    // StockScrollCtrl.
    if (groupScrollBar_ != nullptr) GetScrollCtrl()->SetTarget(groupScrollBar_, false, false);
    if (DesignerObject* board = GetProject().FindObject("BoardPanel")) context.Anchor = board;
    if (groupListPanel_ != nullptr) AddScrollArea(groupListPanel_, groupScrollBar_, false);
    if (stockListPanel_ != nullptr) AddScrollArea(stockListPanel_, stockScrollBar_, false);
    if (searchListBox_ != nullptr) AddScrollArea(searchListBox_, searchListBox_->VScrollBar, true);
}

void StockGroupEditUI::OnUnload() {
    groups_.clear();
    // selected_ and pressedGroup_ point into items that groups_ owns, so they must not outlive the
    // clearing of that list.
    selected_ = nullptr;
    pressedGroup_ = nullptr;
    shown_.clear();
    pressedStock_ = -1;
    CustomUI::OnUnload();
}

void StockGroupEditUI::Update(float seconds) {
    CustomUI::Update(seconds);
    // The stock list's controller belongs to this class and has to be advanced here. It is null
    // until its first use.
    if (stockScroll_ != nullptr) stockScroll_->Update(seconds);
}

void StockGroupEditUI::OnVisibleChanged(bool visible) {
    CustomUI::OnVisibleChanged(visible);
    if (!visible) return;
    // Every session starts clean: the boxes of a discarded one keep nothing.
    if (nameEdit_ != nullptr) nameEdit_->SetText("");
    if (stockEdit_ != nullptr) stockEdit_->SetText("");
    if (groupEdit_ != nullptr) groupEdit_->Hide();
    // The copies must exist before SelectGroup below, which looks the first group up by its id.
    // Loading again also drops whatever an earlier, cancelled session left in groups_.
    LoadGroups();
    shown_.clear();
    if (stockScrollBar_ != nullptr) stockScrollBar_->Min = stockScrollBar_->Max = 0;
    if (searchListBox_ != nullptr) {
        searchListBox_->Visible = false;
        searchListBox_->RowIndex = -1;
    }
    // Without groups nothing can match, and SelectGroup then empties the stock list and hides the
    // hint and the import label.
    const GroupItem* first = groups_.empty() ? nullptr : groups_.front().get();
    SelectGroup(first != nullptr ? first->id : std::string());
    Align(3, 3);
}

namespace {

// The left and top edges belong to the control, the right and bottom ones do not: with Left 10 and
// Width 5, x from 10 to 14 is inside. A null control or point counts as outside.
bool Over(const ControlBase* control, const UIPoint* point) {
    return control != nullptr && point != nullptr && point->x >= control->Left &&
           point->x < control->Left + control->Width && point->y >= control->Top &&
           point->y < control->Top + control->Height;
}

}  // namespace

// The overlays close before the base class handles the press. FinishRename stores the typed name
// in selected_, so it has to run while the renamed group is still the selected one; a press on
// another row may change the selection afterwards.
void StockGroupEditUI::OnInput(const UIEvent& event, bool& handled) {
    if (event.code == ui_event::kButtonDown) {
        const auto* point = reinterpret_cast<const UIPoint*>(event.value2);
        if (groupEdit_ != nullptr && groupEdit_->Visible && !Over(groupEdit_, point)) FinishRename(true);
        // The result list closes as a drop-down does when the press is
        // elsewhere (its scroll bar, standing beside it, is part of it), so
        // one overlay at most lies over the editor.
        if (searchListBox_ != nullptr && searchListBox_->Visible && !Over(searchListBox_, point) &&
            !(searchListBox_->VScrollBar->Visible && Over(searchListBox_->VScrollBar, point)) &&
            !Over(stockEdit_, point)) {
            searchListBox_->Visible = false;
        }
    }
    CustomUI::OnInput(event, handled);
}

void StockGroupEditUI::OnResize(int width, int height) {
    CustomUI::OnResize(width, height);
    if (searchListBox_ != nullptr) {
        FitColumnsToWidth(*searchListBox_, 1);
        // The height is recorded before FitSearchListToRows shrinks the list. Taken afterwards,
        // the shrunken height would become the upper limit, and a longer result could not grow the
        // list again.
        searchListHeight_ = searchListBox_->Height;
        FitSearchListToRows();
    }
    // Row positions come from the sizes of the templates, so they are computed again after the
    // base class has handled the new size.
    LayoutRows();
    if (selected_ != nullptr) ResetStockScroll();
    if (groupEdit_ != nullptr && groupEdit_->Visible && selected_ != nullptr) PlaceRenameBox(*selected_);
}

// The distance from one group row to the next, read from the layout: with the list at 100 and the
// line template at 140, rows are 40 high. Without either control it is 0.
int StockGroupEditUI::GroupPitch() const {
    if (groupLinePanel_ == nullptr || groupListPanel_ == nullptr) return 0;
    return groupLinePanel_->Top - groupListPanel_->Top;
}

int StockGroupEditUI::StockRowHeight() const { return stockBasePanel_ != nullptr ? stockBasePanel_->Height : 0; }

int StockGroupEditUI::GroupScroll() const { return groupScrollBar_ != nullptr ? groupScrollBar_->Position : 0; }

int StockGroupEditUI::StockScroll() const { return stockScrollBar_ != nullptr ? stockScrollBar_->Position : 0; }

// Replaces the working copies with WickCenter's present groups. The pointers into the old items
// are cleared along with them, and without a WickCenter the list stays empty.
void StockGroupEditUI::LoadGroups() {
    groups_.clear();
    selected_ = nullptr;
    pressedGroup_ = nullptr;
    if (GlobalWickCenter == nullptr) return;
    const int rowHeight = StockRowHeight();
    for (const RefHolder<WickCenter::StockGroup>& group : GlobalWickCenter->stockGroups.Snapshot()) {
        auto item = std::make_unique<GroupItem>();
        item->name = group->name;
        item->id = group->id;
        item->checked = group->checked;
        // Ties the copy to its stored record: CommitChanges writes into that record and HasChanges
        // compares with it. An empty holder marks a group made in the editor.
        item->group = group;
        for (const std::string& code : group->stockList.items) {
            // A code the name table lacks stays in the group as the bare code.
            item->stocks.push_back(StockEntry{0, rowHeight, StockRowText(code, GetStockName(code)), code, false});
        }
        groups_.push_back(std::move(item));
    }
    LayoutRows();
}

// Gives each live row its top, counted from the top of its list without scrolling. Deleted rows
// take no space: of three groups 40 high with the second deleted, the others get 0 and 40, and the
// total is 80. Each group's stocks are stacked the same way, and their total height is kept for
// ResetStockScroll.
void StockGroupEditUI::LayoutRows() {
    const int pitch = GroupPitch();
    const int rowHeight = StockRowHeight();
    int y = 0;
    for (auto& item : groups_) {
        if (item->deleted) continue;
        item->top = y;
        item->height = pitch;
        y += pitch;
        int stockTop = 0;
        for (StockEntry& entry : item->stocks) {
            if (entry.deleted) continue;
            entry.top = stockTop;
            entry.height = rowHeight;
            stockTop += rowHeight;
        }
        item->stocksHeight = stockTop;
    }
    if (groupScrollBar_ != nullptr && groupListPanel_ != nullptr) {
        // The range is the part that does not fit: rows of 400 in a list of 300 give 100, and rows
        // of 80 give 0, never a negative value. The position is then pulled back in case a
        // deletion shortened the list.
        groupScrollBar_->Max = std::max(y, groupListPanel_->Height) - groupListPanel_->Height;
        groupScrollBar_->Position = std::min(groupScrollBar_->Position, groupScrollBar_->Max);
    }
}

// Makes the stock list's controller at first use, which gives it a scroll state separate from the
// group list's.
UI_ScrollCtrl* StockGroupEditUI::StockScrollCtrl() {
    if (stockScroll_ == nullptr) {
        stockScroll_ = std::make_unique<UI_ScrollCtrl>(this);
        stockScroll_->SetFactor(2.0f);
        ScreenRect content{};
        GetContentRect(content);
        // A fifth of the content height, with the fraction cut off: 600 gives 120.
        stockScroll_->SetRange(static_cast<int>(0.2f * static_cast<float>(content.bottom - content.top)));
    }
    return stockScroll_.get();
}

// Puts the stock list back to its top and sets its range from the selected group's total height:
// 500 in a list of 300 gives 200, and a shorter list gives 0. stocksHeight must be current, so
// LayoutRows has to run first.
void StockGroupEditUI::ResetStockScroll() {
    if (stockScrollBar_ != nullptr) {
        const int listHeight = stockListPanel_ != nullptr ? stockListPanel_->Height : 0;
        const int height = selected_ != nullptr ? selected_->stocksHeight : 0;
        stockScrollBar_->Position = 0;
        stockScrollBar_->Min = 0;
        stockScrollBar_->Max = std::max(0, height - listHeight);
    }
    StockScrollCtrl()->SetTarget(stockScrollBar_, false, true);
}

void StockGroupEditUI::RefreshShownStocks() {
    if (selected_ != nullptr) {
        // Deleted entries are copied too, so an index into shown_ is also the index into the
        // group's stocks. OnStockRelease depends on this.
        shown_ = selected_->stocks;
    } else {
        shown_.clear();
    }
}

// Selects the live group with this id. An id that no live group has clears the selection, which
// empties the stock list, sets its range to 0 and hides the hint and the import label.
void StockGroupEditUI::SelectGroup(const std::string& id) {
    selected_ = nullptr;
    for (auto& item : groups_) {
        if (!item->deleted && item->id == id) {
            selected_ = item.get();
            break;
        }
    }
    RefreshShownStocks();
    if (selected_ != nullptr) {
        ResetStockScroll();
    } else {
        // A controller that was never made needs no detaching, so the member is tested directly
        // instead of calling StockScrollCtrl, which would create it.
        if (stockScroll_ != nullptr) stockScroll_->SetTarget(nullptr, false, true);
        if (stockScrollBar_ != nullptr) stockScrollBar_->Min = stockScrollBar_->Max = 0;
    }
    if (hintLabel_ != nullptr) hintLabel_->Visible = selected_ != nullptr;
    if (importLabel_ != nullptr) importLabel_->Visible = selected_ != nullptr;
}

void StockGroupEditUI::ShowMessage(const std::string& text) const { ShowProgramMessage(text); }

// Tests a template as if it stood dy lower, at the row in question. All four edges are outside:
// with Left 10 and Width 20, x from 11 to 29 hits.
bool StockGroupEditUI::InsideMoved(const ControlBase* control, int dy, int x, int y) {
    return control != nullptr && control->Left < x && x < control->Left + control->Width && control->Top + dy < y &&
           y < control->Top + dy + control->Height;
}

// Finds the live group row under a point given in the coordinates of the controls, not relative to
// the list panel. Null means no row, which includes a point exactly on the border between two
// rows.
StockGroupEditUI::GroupItem* StockGroupEditUI::GroupAt(int x, int y) const {
    if (groupListPanel_ == nullptr) return nullptr;
    if (!(groupListPanel_->Left < x && x < groupListPanel_->Left + groupListPanel_->Width)) return nullptr;
    const int scroll = GroupScroll();
    for (const auto& item : groups_) {
        if (item->deleted) continue;
        // With the list at 100, a row top of 40 and a scroll of 30, the row starts at 110.
        const int top = groupListPanel_->Top + item->top - scroll;
        if (top < y && y < top + item->height) return item.get();
    }
    return nullptr;
}

// Works like GroupAt for the shown stocks, but returns an index into shown_, or -1 for no row. An
// index survives RefreshShownStocks, which replaces the entries.
int StockGroupEditUI::StockAt(int x, int y) const {
    if (stockListPanel_ == nullptr) return -1;
    if (!(stockListPanel_->Left < x && x < stockListPanel_->Left + stockListPanel_->Width)) return -1;
    const int scroll = StockScroll();
    for (std::size_t i = 0; i < shown_.size(); ++i) {
        if (shown_[i].deleted) continue;
        const int top = stockListPanel_->Top + shown_[i].top - scroll;
        if (top < y && y < top + shown_[i].height) return static_cast<int>(i);
    }
    return -1;
}

// Adds a group to the working copies only; its stored record is made in CommitChanges. An empty
// name box does nothing.
void StockGroupEditUI::OnNewGroup(ControlBase*) {
    if (nameEdit_ == nullptr || nameEdit_->Text.empty()) return;
    auto item = std::make_unique<GroupItem>();
    item->name = nameEdit_->Text;
    item->id = MakeTxid();
    // The id is copied first because the move below leaves item empty.
    const std::string id = item->id;
    groups_.push_back(std::move(item));
    // This also sets the scroll bar's new Max, which the next line needs to bring the added group,
    // the last row, into view.
    LayoutRows();
    if (groupScrollBar_ != nullptr) groupScrollBar_->Position = groupScrollBar_->Max;
    nameEdit_->SetText("");
    SelectGroup(id);
}

void StockGroupEditUI::OnGroupPress(ControlBase* panel, int, int x, int y) {
    // The screen's controller also serves the search list: take it back.
    if (groupScrollBar_ != nullptr) GetScrollCtrl()->SetTarget(groupScrollBar_, false, false);
    GetScrollCtrl()->OnPointerDown(static_cast<float>(x), static_cast<float>(y));
    // The event's x and y are relative to the panel, while GroupAt works in the coordinates of the
    // controls, so the panel's origin is added.
    pressedGroup_ = GroupAt(x + panel->Left, y + panel->Top);
}

void StockGroupEditUI::OnGroupMove(ControlBase*, int x, int y) {
    GetScrollCtrl()->OnPointerMove(static_cast<float>(x), static_cast<float>(y));
}

// A release acts only if it ends on the row where the press began and the pointer was not dragged.
// The delete icon marks the group, the tick box flips its tick without selecting it, and the rest
// of the row selects it.
void StockGroupEditUI::OnGroupRelease(ControlBase* panel, int, int x, int y) {
    UI_ScrollCtrl* drag = GetScrollCtrl();
    drag->OnPointerUp(static_cast<float>(x), static_cast<float>(y));
    // The pressed row is forgotten before any return below, so no later release can act on it.
    GroupItem* pressed = std::exchange(pressedGroup_, nullptr);
    const int sx = x + panel->Left;
    const int sy = y + panel->Top;
    if (Dragged(drag) || pressed == nullptr || GroupAt(sx, sy) != pressed) return;
    // The templates stand at the place of the first row, so this offset moves them to the pressed
    // one: row top 80 with scroll 30 gives 50.
    const int dy = pressed->top - GroupScroll();
    if (InsideMoved(groupDelPanel_, dy, sx, sy)) {
        // The item stays in groups_, because CommitChanges still needs its record to remove it
        // from WickCenter.
        pressed->deleted = true;
        LayoutRows();
        if (pressed == selected_) SelectGroup(std::string());
    } else if (InsideMoved(groupCheck_, dy, sx, sy)) {
        pressed->checked = !pressed->checked;
    } else {
        SelectGroup(pressed->id);
    }
}

void StockGroupEditUI::OnGroupDoubleClick(ControlBase* panel, int, int x, int y) {
    if (groupCheck_ == nullptr || groupDelPanel_ == nullptr || groupEdit_ == nullptr) return;
    const int sx = x + panel->Left;
    const int sy = y + panel->Top;
    const int checkRight = groupCheck_->Left + groupCheck_->Width;
    // Only the name part of the row opens a rename; the tick box and the delete icon keep their
    // own clicks.
    if (!(checkRight < sx && sx < groupDelPanel_->Left)) return;
    GroupItem* item = GroupAt(sx, sy);
    if (item == nullptr) return;
    // The row must be the selected one, as FinishRename writes the new name to selected_.
    SelectGroup(item->id);
    PlaceRenameBox(*item);
    groupEdit_->SetText(item->name);
    groupEdit_->SetCaret(sx - checkRight);
    // The old name opens selected, so typing replaces it; the caret stays
    // where the name was pressed for the arrow keys.
    groupEdit_->SelStart = 0;
    groupEdit_->SelEnd = static_cast<int>(groupEdit_->Text.size());
    groupEdit_->Visible = true;
    groupEdit_->SetFocus();
}

// The box takes the name's place, from the tick box (half its caption gap
// clear of it) to the delete icon, vertically centred on the row. A resize
// lays the templates out anew, so an open box is placed again after it.
void StockGroupEditUI::PlaceRenameBox(const GroupItem& item) {
    if (groupCheck_ == nullptr || groupDelPanel_ == nullptr || groupEdit_ == nullptr) return;
    const int checkRight = groupCheck_->Left + groupCheck_->Width;
    groupEdit_->Left = checkRight + groupCheck_->CaptionPadding / 2;
    // Ends a quarter of the icon's height before the delete icon: with the box at 40 and an icon
    // 20 high at 200, the width is 200 - 5 - 40 = 155. In a narrow layout the box stays at least
    // as wide as it is high.
    groupEdit_->Width =
        std::max(groupEdit_->Height, groupDelPanel_->Left - groupDelPanel_->Height / 4 - groupEdit_->Left);
    if (groupBasePanel_ != nullptr) {
        const int baseTop = groupBasePanel_->Top + item.top - GroupScroll();
        groupEdit_->Top = baseTop + (groupBasePanel_->Height - groupEdit_->Height) / 2;
    }
}

// The release that ends a double click may still reach the list (the system
// reports the second press before the double click): the list then takes the
// focus and, being no input, leaves none. The open rename box keeps it.
void StockGroupEditUI::OnGroupClick(ControlBase*) {
    if (groupEdit_ != nullptr && groupEdit_->Visible) groupEdit_->SetFocus();
}

// Ends a rename and, when keep is set, stores the text in the working copy. An empty box leaves
// the old name. With no box open it does nothing, so OnOk can call it each time.
void StockGroupEditUI::FinishRename(bool keep) {
    if (groupEdit_ == nullptr || !groupEdit_->Visible) return;
    // Hidden with its focus: keys typed next reach no box behind the dialog.
    groupEdit_->Hide();
    if (keep && !groupEdit_->Text.empty() && selected_ != nullptr) selected_->name = groupEdit_->Text;
}

// Escape closes what lies on top: a rename under way (keeping the old name),
// else the search results; on the editor itself it is 取消, which asks
// before it drops changes. It arrives here once per key, also while a box of
// the editor has the keyboard, so no box acts on it itself: the rename box
// hiding on its own Escape left the screen's Escape to close the whole editor.
bool StockGroupEditUI::OnEscape() {
    if (groupEdit_ != nullptr && groupEdit_->Visible) {
        FinishRename(false);
    } else if (searchListBox_ != nullptr && searchListBox_->Visible) {
        searchListBox_->Visible = false;
    } else {
        // OnCancel does not use its argument, so null will do here.
        OnCancel(nullptr);
    }
    return true;
}

void StockGroupEditUI::OnGroupEditKey(ControlBase*, int key) {
    if (key == kKeyEnter) FinishRename(true);
}

// Deleted entries do not count, so a stock removed in this session can be added again. The group
// then holds a deleted and a live entry with the same code.
bool StockGroupEditUI::GroupHasCode(const GroupItem& item, const std::string& code) const {
    return std::any_of(item.stocks.begin(), item.stocks.end(),
                       [&code](const StockEntry& entry) { return !entry.deleted && entry.code == code; });
}

// New stocks go to the front, which shifts the others by one. Until the caller has run LayoutRows
// and RefreshShownStocks, the tops are out of date and the indexes of shown_ no longer match.
void StockGroupEditUI::InsertStock(GroupItem& item, StockEntry entry) {
    entry.height = StockRowHeight();
    item.stocks.insert(item.stocks.begin(), std::move(entry));
}

// Rebuilds the result list from the text in the box. A leading digit searches codes by their
// beginning, anything else searches for the text anywhere in a name.
void StockGroupEditUI::OnStockEditChanged(ControlBase*) {
    if (searchListBox_ == nullptr || stockEdit_ == nullptr) return;
    const std::string text = stockEdit_->Text;
    // An empty text would match every name, so it closes the list instead.
    if (text.empty()) {
        searchListBox_->Visible = false;
        return;
    }
    searchListBox_->Items.items.clear();
    searchListBox_->RowIndex = -1;
    const bool byCode = text[0] >= '0' && text[0] <= '9';
    const std::shared_ptr<const StockNameTable::Names> names = ProgramStockNames().Snapshot();
    if (names != nullptr) {
        auto& lines = searchListBox_->Items.items;
        if (byCode) {
            // The names are ordered by code, so matches stand together: for "235" the loop starts
            // at the first code not below "235" and stops at the first that does not begin with
            // it, such as "2360".
            for (auto it = names->lower_bound(text); it != names->end() && it->first.starts_with(text); ++it) {
                lines.push_back(it->first + " " + it->second);
            }
        } else {
            for (const auto& [code, name] : *names) {
                if (name.find(text) != std::string::npos) lines.push_back(code + " " + name);
            }
        }
    }
    searchListBox_->Invalidate();
    FitSearchListToRows();
    // A single match is offered in the list, never typed into the box: a
    // completion typed while the member is still typing put the next key
    // behind the completed name ("235" became "2356 測試2356", then "6" made
    // "2356 測試23566"). No match draws no (empty) list over the group's stocks.
    searchListBox_->Visible = !searchListBox_->Items.items.empty();
}

// The result list is as high as its rows, up to its designed height: one
// match is one row, not a tall empty box over the group's stocks.
void StockGroupEditUI::FitSearchListToRows() {
    if (searchListBox_ == nullptr || searchListHeight_ <= 0) return;
    const auto rows = static_cast<long long>(searchListBox_->Items.items.size());
    const int header = searchListBox_->ShowHeader ? searchListBox_->HeaderHeight : 0;
    // With rows 20 high and no header, 3 matches want 60; 30 want 600 and are cut to the recorded
    // height, and none still gives one row. The wide type keeps the product from overflowing.
    // std::clamp needs its bounds in order, so a row must not be higher than the recorded height.
    const long long wanted = rows * searchListBox_->ItemHeight + header;
    searchListBox_->Height = static_cast<int>(std::clamp<long long>(wanted, searchListBox_->ItemHeight, searchListHeight_));
}

void StockGroupEditUI::OnSearchPick(ControlBase*, int, int, int) {
    if (searchListBox_ == nullptr || stockEdit_ == nullptr) return;
    const int row = searchListBox_->RowIndex;
    // RowIndex is -1 while no row is chosen, so a release on an empty part of the list may arrive
    // without a valid row.
    if (row < 0 || static_cast<std::size_t>(row) >= searchListBox_->Items.items.size()) return;
    // Copied rather than referenced, since OnStockEditChanged empties these items when the text of
    // the box changes.
    const std::string line = searchListBox_->Items.items[static_cast<std::size_t>(row)];
    stockEdit_->SetText(line);
    // What the member types next follows the picked line, not the caret's old place inside it.
    stockEdit_->Caret = static_cast<int>(stockEdit_->Text.size());
    searchListBox_->Visible = false;
}

// A press empties the box, so each search starts afresh and a line picked earlier need not be
// erased by hand.
void StockGroupEditUI::OnStockEditPress(ControlBase*, int, int, int) {
    if (stockEdit_ != nullptr) stockEdit_->SetText("");
    if (searchListBox_ != nullptr) searchListBox_->Visible = false;
}

void StockGroupEditUI::OnAddStock(ControlBase*) {
    if (selected_ == nullptr) {
        ShowMessage(kChooseGroupFirst);
        return;
    }
    if (stockEdit_ == nullptr || stockEdit_->Text.empty()) return;
    const std::string text = stockEdit_->Text;
    // The code ends at the first space, so a picked line "2356 測試" gives "2356". Without a space
    // find returns npos and substr takes the whole text.
    const std::string code = text.substr(0, text.find(' '));
    // Tested before the name lookup, so a code the name table lacks but the group already holds is
    // reported as a duplicate, not as unknown. Each refusal leaves the text in the box for
    // correction.
    if (GroupHasCode(*selected_, code)) {
        ShowMessage(kAlreadyInGroup);
        return;
    }
    const std::string name = GetStockName(code);
    if (name.empty()) {
        ShowMessage(UnknownCodeText(code));
        return;
    }
    // The row reads as rows loaded or picked from the list do, whatever
    // followed the code in the box.
    InsertStock(*selected_, StockEntry{0, 0, StockRowText(code, name), code, false});
    // The order matters: LayoutRows sets the tops and the total height, RefreshShownStocks copies
    // those tops into shown_, and ResetStockScroll takes its range from the total.
    LayoutRows();
    RefreshShownStocks();
    ResetStockScroll();
    stockEdit_->SetText("");
}

// Copies the ticked stocks of WickCenter's selection into the selected group and reports how many
// were added, even when there were none.
void StockGroupEditUI::OnImport(ControlBase*) {
    if (selected_ == nullptr) {
        ShowMessage(kChooseGroupFirst);
        return;
    }
    int added = 0;
    if (GlobalWickCenter != nullptr) {
        for (const RefHolder<WickCenter::StockInfo>& stock : GlobalWickCenter->selectedStocks.Snapshot()) {
            // The group is searched again for each stock, including those just inserted, so a code
            // that occurs twice in the selection is added once.
            if (!stock->checked || GroupHasCode(*selected_, stock->code)) continue;
            // Read as typed and loaded rows are: the code first.
            const std::string name = stock->name.empty() ? GetStockName(stock->code) : stock->name;
            // Each stock goes to the front, so imported stocks end up in reverse: A then B gives
            // B, A and then the earlier rows.
            InsertStock(*selected_, StockEntry{0, 0, StockRowText(stock->code, name), stock->code, false});
            ++added;
        }
    }
    if (added > 0) {
        LayoutRows();
        RefreshShownStocks();
        ResetStockScroll();
    }
    char message[128];
    std::snprintf(message, sizeof message, kImported, added);
    ShowMessage(message);
}

void StockGroupEditUI::OnStockPress(ControlBase* panel, int, int x, int y) {
    StockScrollCtrl()->OnPointerDown(static_cast<float>(x), static_cast<float>(y));
    // While the button is held, DrawStockList paints the base panel behind this row.
    pressedStock_ = StockAt(x + panel->Left, y + panel->Top);
}

void StockGroupEditUI::OnStockMove(ControlBase*, int x, int y) {
    StockScrollCtrl()->OnPointerMove(static_cast<float>(x), static_cast<float>(y));
}

// Only the delete icon acts on a release; the rest of a stock row does nothing. As with groups,
// the release must end on the pressed row and must not follow a drag.
void StockGroupEditUI::OnStockRelease(ControlBase* panel, int, int x, int y) {
    UI_ScrollCtrl* drag = StockScrollCtrl();
    drag->OnPointerUp(static_cast<float>(x), static_cast<float>(y));
    const int pressed = std::exchange(pressedStock_, -1);
    const int sx = x + panel->Left;
    const int sy = y + panel->Top;
    if (Dragged(drag) || pressed < 0 || selected_ == nullptr || StockAt(sx, sy) != pressed) return;
    const std::size_t index = static_cast<std::size_t>(pressed);
    // StockAt has just returned this index, so it is valid for shown_; the check covers the
    // group's own list, which is the one changed below.
    if (index >= selected_->stocks.size()) return;
    if (!InsideMoved(stockDelPanel_, shown_[index].top - StockScroll(), sx, sy)) return;
    // Marked in the group, not in shown_; the refresh below carries the mark over to the painted
    // copy.
    selected_->stocks[index].deleted = true;
    LayoutRows();
    RefreshShownStocks();
    ResetStockScroll();
}

void StockGroupEditUI::OnOk(ControlBase*) {
    // A rename still open is taken over first, otherwise the commit would store the old name.
    FinishRename(true);
    const bool saved = CommitChanges();
    SetVisible(false);
    // The groups stay in WickCenter; the member learns that the file kept the old ones.
    if (!saved && GlobalWickCenter != nullptr) {
        ShowMessage(SettingsNotSavedText(GlobalWickCenter->settingsPath, kGroupChanges));
    }
}

// Writes the working copies to WickCenter in two passes, live groups first and deleted ones after,
// and saves the settings. The result is that of the save; without a WickCenter there is nothing to
// write, and it reports success.
bool StockGroupEditUI::CommitChanges() {
    if (GlobalWickCenter == nullptr) return true;
    GCArray<WickCenter::StockGroup>& stored = GlobalWickCenter->stockGroups;
    for (auto& item : groups_) {
        if (item->deleted) continue;
        // An existing group is updated in its own record, which keeps its place in the stored
        // list. Only a group without a record gets a new one, appended at the end.
        RefHolder<WickCenter::StockGroup> record = item->group;
        const bool fresh = !record;
        if (fresh) record = RefHolder<WickCenter::StockGroup>::Adopt(new WickCenter::StockGroup());
        record->name = item->name;
        record->checked = item->checked;
        record->stockList.items = LiveCodes(*item);
        if (fresh) {
            item->group = record;
            // The id given by OnNewGroup served only inside the editor; from here on the item
            // carries the id of its record.
            item->id = record->id;
            stored.Append(record.Get());
        }
    }
    for (auto& item : groups_) {
        // A group both made and deleted in this session has no record, so nothing has to be
        // removed.
        if (!item->deleted || !item->group) continue;
        // Held across the search and the removal, so the position found still belongs to this
        // record when it is removed. The lock ends with each pass of the loop and is not held
        // during SaveSettings.
        CS_LOCK_SCOPE(stored.lock);
        const auto& items = stored.Items();
        // Matched by the record itself, not by id or name. A record that is no longer in the list
        // is passed over.
        const auto found = std::find(items.begin(), items.end(), item->group.Get());
        if (found != items.end()) stored.RemoveAt(static_cast<std::size_t>(found - items.begin()));
    }
    return GlobalWickCenter->SaveSettings();
}

// Live stock codes of an item, in list order.
std::vector<std::string> StockGroupEditUI::LiveCodes(const GroupItem& item) {
    std::vector<std::string> codes;
    for (const StockEntry& entry : item.stocks) {
        if (!entry.deleted) codes.push_back(entry.code);
    }
    return codes;
}

// Compares the working copies with their stored records; a live group without a record is a change
// in itself.
bool StockGroupEditUI::HasChanges() const {
    for (const auto& item : groups_) {
        const WickCenter::StockGroup* stored = item->group.Get();
        // A group made and deleted again since the editor opened changes nothing.
        if (stored == nullptr) {
            if (!item->deleted) return true;
            continue;
        }
        if (item->deleted || item->name != stored->name || item->checked != stored->checked) return true;
        // The order counts as well: deleting B from A, B and adding it again gives B, A, which is
        // a change.
        if (LiveCodes(*item) != stored->stockList.items) return true;
    }
    return false;
}

// Closes at once when nothing changed; otherwise any answer but yes keeps the editor open. A
// rename open when the button is pressed was already ended by OnInput, so its new name counts as a
// change. The copies need no undoing, as the next showing loads them anew.
void StockGroupEditUI::OnCancel(ControlBase*) {
    if (HasChanges() &&
        AskInView(kDropChangesPrompt, kDropChangesCaption, plat::MB_ICONWARNING | plat::MB_YESNO) != plat::IDYES) {
        return;
    }
    SetVisible(false);
}

void StockGroupEditUI::DrawBoard(ControlBase* panel) { DrawPanelBoard(*panel, cancelButton_); }

// Paints a template at a row and puts its Top back afterwards. GroupPitch and the hit tests read
// the template's resting place, so a shift left behind would move them and every later row.
void StockGroupEditUI::DrawRow(ControlBase* control, int dy) {
    if (control == nullptr) return;
    control->Top += dy;
    control->Update();
    control->Draw();
    control->Top -= dy;
}

void StockGroupEditUI::DrawGroupList(ControlBase* panel) {
    const int scroll = GroupScroll();
    for (const auto& item : groups_) {
        if (item->deleted) continue;
        const int t = item->top - scroll;
        // Rows wholly outside the panel are skipped, while partly visible ones are painted: in a
        // panel 300 high, a row of 40 is painted for offsets from -40 to 300.
        if (t + item->height < 0 || t > panel->Height) continue;
        if (item.get() == selected_) {
            DrawRow(groupBasePanel_, t);
            if (groupEdit_ != nullptr && groupBasePanel_ != nullptr) {
                // Set again at each paint, so an open rename box follows its row while the list
                // scrolls.
                groupEdit_->Top = groupBasePanel_->Top + t + (groupBasePanel_->Height - groupEdit_->Height) / 2;
            }
        }
        DrawRow(groupDelPanel_, t);
        if (groupCheck_ != nullptr) {
            // The row under the open rename box shows no name: the box holds it.
            const bool renaming = item.get() == selected_ && groupEdit_ != nullptr && groupEdit_->Visible;
            // One check box serves all rows, so its caption and tick are set right before each row
            // is painted. The shortened name goes only into the caption; the item keeps the full
            // one.
            groupCheck_->Caption = renaming ? std::string() : GroupCaption(item->name);
            groupCheck_->Checked = item->checked;
        }
        DrawRow(groupCheck_, t);
        DrawRow(groupLinePanel_, t);
    }
}

// A group's name as its row shows it: ended with an ellipsis before the
// delete icon when it is longer (it was drawn under the icon).
std::string StockGroupEditUI::GroupCaption(const std::string& name) {
    std::string caption = name;
    if (groupCheck_ == nullptr || groupDelPanel_ == nullptr) return caption;
    const int gap = groupDelPanel_->Height / 4;
    const int start = groupCheck_->Left + groupCheck_->Width + groupCheck_->CaptionPadding;
    // The text is measured on the canvas, so the canvas needs the check box's own font first; with
    // another font the cut would fall in the wrong place.
    groupCheck_->Canvas.Font.CopyFrom(groupCheck_->Font);
    // With an icon 20 high at 200 and the text starting at 60, the name gets 200 - 5 - 60 = 135.
    // When the layout leaves no room, the width is 0 instead of negative.
    FitLineToWidth(groupCheck_->Canvas, caption, std::max(0, groupDelPanel_->Left - gap - start), true);
    return caption;
}

// Paints from shown_, not from the group itself, so a change appears only after
// RefreshShownStocks. Deleted entries are skipped, but the index still counts them, which keeps it
// comparable with pressedStock_.
void StockGroupEditUI::DrawStockList(ControlBase* panel) {
    const int scroll = StockScroll();
    for (std::size_t i = 0; i < shown_.size(); ++i) {
        const StockEntry& entry = shown_[i];
        if (entry.deleted) continue;
        const int t = entry.top - scroll;
        if (t + entry.height < 0 || t > panel->Height) continue;
        if (static_cast<int>(i) == pressedStock_) DrawRow(stockBasePanel_, t);
        DrawRow(stockDelPanel_, t);
        if (stockNameLabel_ != nullptr) stockNameLabel_->Caption = entry.text;
        DrawRow(stockNameLabel_, t);
        DrawRow(stockLinePanel_, t);
    }
}
