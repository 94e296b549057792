#include "screens/MainUI.h"

#include "controls/BitPanel.h"
#include "controls/Button.h"
#include "controls/ControlBase.h"
#include "controls/Edit.h"
#include "controls/Label.h"
#include "controls/ListBox.h"
#include "controls/ScrollBar.h"
#include "dates/CalendarTime.h"
#include "desktop/DesktopManager.h"
#include "designer/DesignerObject.h"
#include "gameform/GameForm.h"
#include "globals/ProgramValues.h"
#include "plat/dialog.h"
#include "plat/window.h"
#include "project/UIProject.h"
#include "rtcontext/ClosePlan.h"
#include "screens/BlockChatUI.h"
#include "screens/CalendarUI.h"
#include "screens/ProgramMessage.h"
#include "screens/StockGroupEditUI.h"
#include "screens/StockSelectUI.h"
#include "screens/StrategyChatUI.h"
#include "ui/UIEvent.h"
#include "ui/UIManager.h"
#include "uictrl/CollapsibleGroup.h"
#include "wickcenter/ServiceReplies.h"
#include "wickcenter/StockNameTable.h"

#include <algorithm>
#include <memory>
#include <climits>
#include <cmath>
#include <cstdio>
#include <set>
#include <utility>

namespace {

constexpr int kCategoryCount = 6;

// The zoom after a step of ＋, － or the wheel from `zoom`: no further than
// the limit it moves towards, and never back across it. 全覽 may leave the
// zoom outside the limits; － there keeps it rather than enlarging the cards
// (and ＋ rather than shrinking them).
float StepZoom(float zoom, float step) {
    if (step > 0.0f) return zoom >= MainUI::kMaxZoom ? zoom : std::min(zoom + step, MainUI::kMaxZoom);
    if (step < 0.0f) return zoom <= MainUI::kMinZoom ? zoom : std::max(zoom + step, MainUI::kMinZoom);
    return zoom;
}

}  // namespace

std::string MainUI::FormatDate(int year, int month, int day) {
    char text[48];  // room for three full ints
    std::snprintf(text, sizeof text, "%d/%02d/%02d", year, month, day);
    return text;
}

MainUI::MainUI()
    : blockChat_(this), strategyChat_(this), stockSelect_(this), calendar_(this), stockGroupEdit_(this) {}

MainUI::~MainUI() {
    typeGroup_.reset();
    regions_.Clear();
    pressedRegion_ = HitRegion{};
    links_.clear();
    cards_.clear();
    assemblyRows_.clear();
    catalogueRows_.clear();
    strategyTypeItems_.clear();
    categoryItems_.clear();
    delete typeScrollBar_;
}

std::string MainUI::LayoutFile() const { return BaseFolderFile("mainui.xml"); }

BlockChatUI* MainUI::GetBlockChat() { return blockChat_.Get(); }
StrategyChatUI* MainUI::GetStrategyChat() { return strategyChat_.Get(); }
StockSelectUI* MainUI::GetStockSelect() { return stockSelect_.Get(); }
CalendarUI* MainUI::GetCalendar() { return calendar_.Get(); }
StockGroupEditUI* MainUI::GetStockGroupEdit() { return stockGroupEdit_.Get(); }

// ---- binding ----

ControlBase* MainUI::GetControl(const char* name) const { return FindControl(name); }

ControlBase* MainUI::Bind(const char* name, bool hidden) {
    ControlBase* control = FindControl(name);
    if (control == nullptr) return nullptr;
    control->Handlers.Owner = this;
    if (hidden) control->Visible = false;
    return control;
}

void MainUI::BindControls(UICreateContext& context) {
    CustomUI::BindControls(context);
    if ((canvasPanel_ = Bind("CanvasPanel", false)) != nullptr) {
        canvasPanel_->Handlers.MouseDown.Bind(&MainUI::OnCanvasMouseDown);
        canvasPanel_->Handlers.MouseMove.Bind(&MainUI::OnCanvasMouseMove);
        canvasPanel_->Handlers.MouseUp.Bind(&MainUI::OnCanvasMouseUp);
        canvasPanel_->Handlers.Kind2.Bind(&MainUI::DrawCanvas);
    }
    BindSidePanel();
    BindCanvasTemplates();
    BindCommands();
    bgPanel_ = FindControl("BgPanel");
    // The screen stands for its background panel, not the base's "BasePanel".
    context.Anchor = GetProject().FindObject("BgPanel");

    if (typeScrollBar_ == nullptr) typeScrollBar_ = new ScrollBar();
    typeScrollBar_->Orientation = ScrollBar::HORIZONTAL;
    typeScrollBar_->Min = 0;
    typeScrollBar_->Max = 0;
    if (typePanel_ != nullptr) AddScrollArea(typePanel_, typeScrollBar_, true);
    if (blockListBox_ != nullptr) AddScrollArea(blockListBox_, blockListBox_->VScrollBar, false);
}

void MainUI::BindSidePanel() {
    for (int index = 0; index < 3; ++index) {
        char name[32];
        std::snprintf(name, sizeof name, "PageButton%d", index + 1);
        pageButtons_[index] = BindAs<Button>(name, false);
        if (pageButtons_[index] == nullptr) continue;
        pageButtons_[index]->Handlers.MouseUp.Bind(&MainUI::OnPageButtonUp);
        // Down shows the current page: a state the screen sets, which the
        // pointer leaving the button must not clear.
        pageButtons_[index]->Selectable = true;
    }
    typeButton_ = BindAs<Button>("TypeButton", true);
    if ((typePanel_ = Bind("TypePanel", false)) != nullptr) {
        typePanel_->Handlers.MouseDown.Bind(&MainUI::OnTypeMouseDown);
        typePanel_->Handlers.MouseMove.Bind(&MainUI::OnTypeMouseMove);
        typePanel_->Handlers.MouseUp.Bind(&MainUI::OnTypeMouseUp);
        typePanel_->Handlers.Kind2.Bind(&MainUI::DrawTypeStrip);
    }
    if ((blockListBox_ = BindAs<ListBox>("BlockListBox", false)) != nullptr) {
        blockListBox_->Handlers.MouseDown.Bind(&MainUI::OnListMouseDown);
        blockListBox_->Handlers.MouseMove.Bind(&MainUI::OnListMouseMove);
        blockListBox_->Handlers.MouseUp.Bind(&MainUI::OnListMouseUp);
        blockListBox_->Handlers.Kind2.Bind(&MainUI::DrawList);
    }
    itemPanel_ = Bind("ItemPanel", true);
    itemLabel_ = BindAs<Label>("ItemLabel", true);
    groupLabel_ = BindAs<Label>("GroupLabel", true);
    subGroupLabel_ = BindAs<Label>("SubGroupLabel", true);
    blockIcon_ = Bind("BlockIcon", true);
    triangleIcon_ = Bind("TriangleIcon", true);
    if ((searchEdit_ = Bind("SearchEdit", false)) != nullptr) searchEdit_->Handlers.Kind1.Bind(&MainUI::OnSearchChanged);
    viewNodeButton_ = BindAs<Button>("ViewNodeButton", true);
    nodeTreeIcon_ = Bind("NodeTreeIcon", true);
}

void MainUI::BindCanvasTemplates() {
    cardPanel_ = Bind("CardPanel", true);
    cardFramePanel1_ = BindAs<BitPanel>("CardFramePanel1", true);
    cardFramePanel2_ = BindAs<BitPanel>("CardFramePanel2", true);
    nodeTitlePanel_ = BindAs<BitPanel>("NodeTitlePanel", true);
    nodeInputPanel_ = Bind("NodeInputPanel", true);
    xIcon_ = Bind("XIcon", true);
    dotIcon_ = Bind("DotIcon", true);
    opDownPanel_ = Bind("OpDownPanel", true);
    nodeCircleIcon_ = Bind("NodeCircleIcon", true);
    nodeTitleLabel_ = BindAs<Label>("NodeTitleLabel", true);
    subTitleLabel1_ = BindAs<Label>("SubTitleLabel1", true);
    subTitleLabel2_ = BindAs<Label>("SubTitleLabel2", true);
    opTitleLabel_ = BindAs<Label>("OpTitleLabel", true);
    opValueLabel_ = BindAs<Label>("OpValueLabel", true);
    cardTitleLabel_ = BindAs<Label>("CardTitleLabel", true);
    clearLabel_ = BindAs<Label>("ClearLabel", true);
    addBlockButton_ = BindAs<Button>("AddBlockButton", true);
    selectStockLabel_ = BindAs<Label>("SelectStockLabel", true);
    whiteListLabel_ = BindAs<Label>("WhiteListLabel", true);
    if ((opListBox_ = BindAs<ListBox>("OpListBox", true)) != nullptr) {
        opListBox_->Handlers.MouseUp.Bind(&MainUI::OnOptionListUp);
    }
    if ((opValueEdit_ = BindAs<Edit>("OpValueEdit", true)) != nullptr) {
        opValueEdit_->Handlers.Kind1.Bind(&MainUI::OnValueEditChanged);
        opValueEdit_->Handlers.KeyDown.Bind(&MainUI::OnValueEditKey);
    }
}

void MainUI::BindCommands() {
    if ((historyButton_ = Bind("HistoryButton", false)) != nullptr) historyButton_->Handlers.Click.Bind(&MainUI::OnIdleButton);
    if ((saveButton_ = Bind("SaveButton", false)) != nullptr) saveButton_->Handlers.Click.Bind(&MainUI::OnSave);
    if ((autoFitButton_ = Bind("AutoFitButton", false)) != nullptr) autoFitButton_->Handlers.Click.Bind(&MainUI::OnAutoFit);
    if ((zoomInButton_ = Bind("ZoomInButton", false)) != nullptr) zoomInButton_->Handlers.Click.Bind(&MainUI::OnZoomIn);
    if ((zoomOutButton_ = Bind("ZoomOutButton", false)) != nullptr) zoomOutButton_->Handlers.Click.Bind(&MainUI::OnZoomOut);
    if ((restoreButton_ = Bind("RestoreButton", false)) != nullptr) restoreButton_->Handlers.Click.Bind(&MainUI::OnIdleButton);
    if ((moveButton_ = Bind("MoveButton", false)) != nullptr) moveButton_->Handlers.Click.Bind(&MainUI::OnIdleButton);
    if ((strategyChatButton_ = Bind("StrategyChatButton", false)) != nullptr) {
        strategyChatButton_->Handlers.Click.Bind(&MainUI::OnStrategyChat);
    }
}

// ---- screen hooks ----

void MainUI::OnUnload() {
    typeGroup_.reset();
    CustomUI::OnUnload();
}

void MainUI::OnVisibleChanged(bool visible) {
    if (visible) SetPage(kPageBlocks);
}

void MainUI::OnResize(int width, int height) {
    // An open option list or value editor sits at its option's place of the
    // last frame, which the new layout moves: they close (a typed number
    // stays, as a click elsewhere leaves it) instead of staying behind as
    // a blank box, or as an editor over the page buttons.
    CloseOptionEditors();
    // No click follows to show why a typed value was refused: the next
    // frame does.
    refusedNoticeDue_ = !refusedValueNotice_.empty();
    // The regions were drawn at the old size: no click is tested against
    // them before a frame at the new size.
    regions_.Clear();
    typeGroup_.reset();
    CustomUI::OnResize(width, height);
    if (blockListBox_ != nullptr) FitColumnsToWidth(*blockListBox_, 1);
    MakeTypeGroup();
    SetPage(page_);
}

void MainUI::Update(float seconds) {
    CustomUI::Update(seconds);
    if (std::exchange(refusedNoticeDue_, false)) ShowRefusedValueNotice();
}

void MainUI::MakeTypeGroup() {
    if (typePanel_ == nullptr) return;
    DesignerObject* header = GetProject().FindObject("TypePanel");
    if (header == nullptr) return;
    typeGroup_ = std::make_unique<CollapsibleGroup>(this, header, typePanel_->Height, true);
}

void MainUI::OnLayout() {
    CustomUI::OnLayout();
    SetZoom(zoom_);
    // The list of the page shown: the catalogue's rows on 策略 or 我的策略
    // gave their list the catalogue's scroll range.
    RefreshPageList();
    const int buttons = CanvasButtonsBottom();
    if (BlockChatUI* chat = GetBlockChat()) {
        // The chat opens below the canvas's button row, so every button stays in reach.
        if (canvasPanel_ != nullptr && buttons > canvasPanel_->Top) chat->SetTopReserve(ReserveBelow(buttons));
        chat->OnLayout();
    }
    if (StrategyChatUI* chat = GetStrategyChat()) {
        // The strategy chat spans the side panel and the canvas: it stays
        // below the page buttons as well.
        int bottom = buttons;
        for (const Button* page : pageButtons_) {
            if (page != nullptr && page->Visible) bottom = std::max(bottom, page->Top + page->Height);
        }
        chat->SetTopReserve(ReserveBelow(bottom));
        chat->OnLayout();
    }
}

// The owner-relative top of a panel docked below `bottom` (a view
// coordinate), as far below it as the canvas's buttons are below the
// canvas's top.
int MainUI::ReserveBelow(int bottom) const {
    int x = 0;
    int y = 0;
    GetPosition(x, y);
    const int gap =
        saveButton_ != nullptr && canvasPanel_ != nullptr ? std::max(0, saveButton_->Top - canvasPanel_->Top) : 0;
    return bottom + gap - y;
}

// ---- events ----

void MainUI::OnInput(const UIEvent& event, bool& handled) {
    if (!IsVisible()) return;
    if (event.code == ui_event::kServiceReply) {
        switch (event.value1) {
            case MSG_BLOCK_LIST:
                BuildStrategyTypes();
                BuildCatalogue();
                handled = true;
                break;
            case MSG_ANALYSIS_REPLY: {
                bool declined = false;
                OnAnalysisReply(event, handled, declined);
                // No at the discard prompt: neither handled nor the base's.
                if (declined) return;
                break;
            }
            case MSG_STOCK_SELECTION: OnStockSelectionReply(event); break;
            default: break;
        }
    } else if (event.code == ui_event::kScreenNotice) {
        OnAddBlock(event);
        handled = true;
    } else if (event.code == ui_event::kWheel) {
        handled = OnWheel(event);
    } else if (event.code == ui_event::kKeyUp && event.value1 == plat::VK_ESCAPE && IsEnabled()) {
        // Escape in the value editor (or with no box holding the keys, as
        // after a dialog over it closed) gives the option back the value it
        // had when the editor opened; typed into another box (the search,
        // a chat), it leaves the editor alone.
        UIManager* manager = GetManager();
        const ControlBase* focused = manager != nullptr ? manager->GetDesktop()->GetFocusedControl() : nullptr;
        if (focused == nullptr || focused == opValueEdit_) handled = CancelValueEditor();
    }
    if (!handled) CustomUI::OnInput(event, handled);
}

void MainUI::OnAnalysisReply(const UIEvent& event, bool& handled, bool& declined) {
    RefHolder<WickCenter::StrategyBlockAssembly> analysed;
    if (event.value2 == 0 && GlobalWickCenter != nullptr) analysed = GlobalWickCenter->analysisReply.Get();
    if (!analysed) {
        handled = true;
        return;
    }
    if (!ConfirmDiscard()) {
        declined = true;
        return;
    }
    assembly_ = std::move(analysed);
    RebuildCanvas();
    // The analysed strategy exists nowhere else until the member saves it.
    keptForm_.clear();
    handled = true;
}

void MainUI::OnStockSelectionReply(const UIEvent& event) {
    if (event.value2 != 0) return;
    StockSelectUI* selection = GetStockSelect();
    if (selection == nullptr) return;
    if (KeepsSavedSelection() && GlobalWickCenter != nullptr) TickSavedSelection(*GlobalWickCenter, assembly_->pool);
    selection->Refresh();
    selection->ShowModal(true);
}

// The selection shown for a strategy that still runs on the stocks it was
// saved (or opened) with ticks exactly those: the reply ticked the stocks of
// the selection last accepted, which after a start is none, and 確定 then
// replaced the strategy's stocks with nothing. A stock of the strategy the
// reply left out is listed after the reply's, ticked, so that 確定 without a
// change keeps every stock it runs on.
void MainUI::TickSavedSelection(WickCenter& center, const std::vector<std::string>& pool) {
    std::set<std::string> missing(pool.begin(), pool.end());
    for (const RefHolder<WickCenter::StockInfo>& stock : center.stockSelection.Snapshot()) {
        stock->checked = missing.erase(stock->code) != 0;
    }
    for (const std::string& code : pool) {
        if (missing.erase(code) == 0) continue;
        auto stock = RefHolder<WickCenter::StockInfo>::Adopt(new WickCenter::StockInfo());
        stock->code = code;
        stock->name = GetStockName(code);
        stock->checked = true;
        center.stockSelection.Append(stock.Get());
    }
}

void MainUI::OnAddBlock(const UIEvent& event) {
    const auto category = event.value1;
    auto* block = reinterpret_cast<WickCenter::StrategyBlock*>(event.value2);
    // Only the cards made from a block list take blocks.
    if (category < 0 || category >= kCategoryCount || block == nullptr) return;
    for (const RefHolder<BlockCard>& card : cards_) {
        if (card->kind != category) continue;
        // A block the chat offers may be added again: each node gets its own.
        card->AddCopiedNode(*block);
        LayoutCanvas();
        return;
    }
}

bool MainUI::OnWheel(const UIEvent& event) {
    const auto* point = reinterpret_cast<const UIPoint*>(event.value1);
    UIManager* manager = GetManager();
    if (point == nullptr || manager == nullptr || canvasPanel_ == nullptr) return false;
    if (manager->GetDesktop()->ControlAt(point->x, point->y) != canvasPanel_) return false;
    SetZoom(StepZoom(zoom_, static_cast<float>(event.value2) / 1000.0f));
    return true;
}

void MainUI::OnMessageBoxResult(UI* child, int result) {
    CustomUI::OnMessageBoxResult(child, result);
    if (child == nullptr || result != 1) return;
    if (child == stockSelect_.Peek()) {
        // From now on 選股清單 is this selection, also for a strategy saved with other stocks.
        keepSavedSelection_ = false;
        UpdateStockCount();
    }
    if (child == calendar_.Peek()) TakeCalendarDate();
}

void MainUI::TakeCalendarDate() {
    CalendarUI* calendar = calendar_.Peek();
    if (calendar == nullptr || !editedOption_) return;
    CalendarTime date;
    calendar->GetSelectedDate(date);
    // OK without a picked day keeps the option's date rather than writing
    // a day of -1.
    if (date.tm_mday >= 1) editedOption_->SetPlainText(FormatDate(date.tm_year + 1900, date.tm_mon + 1, date.tm_mday));
    editedOption_.Reset();
}

// ---- the edited strategy ----

bool MainUI::ConfirmDiscard() {
    if (!assembly_) return true;
    // The strategy as 儲存 stored it, unchanged since: nothing to discard.
    if (!storedForm_.empty() && CanvasForm() == storedForm_) return true;
    return AskInView(kDiscardPrompt, kDiscardCaption, plat::MB_ICONWARNING | plat::MB_YESNO) == plat::IDYES;
}

bool MainUI::ConfirmClose() {
    ClosePlan plan;
    return AskClose(plan) && plan.Run();
}

bool MainUI::AskClose(ClosePlan& plan) {
    bool save = false;
    if (HasUnsavedAssembly()) {
        const int answer = AskInView(kUnsavedPrompt, kDiscardCaption, plat::MB_YESNOCANCEL | plat::MB_ICONWARNING);
        if (answer != plat::IDYES && answer != plat::IDNO) return false;
        save = answer == plat::IDYES;
    }
    auto named = std::make_shared<NamedStrategy>();
    ClosePlan::Step ask;
    if (save) ask = [this, named] { return AskSaveName(*named); };
    plan.Add(std::move(ask), [this, save, named] {
        // A failed write: the program stays open with the strategy.
        if (save && (!StoreNamed(*named) || HasUnsavedAssembly())) return false;
        // The page's answer is the close road's last step: the program closes
        // now. The stock group editor left open keeps its changes as its 確定
        // would. Written before the question, they stayed saved when 取消
        // kept the program open.
        if (StockGroupEditUI* editor = stockGroupEdit_.Peek(); editor != nullptr && editor->IsVisible()) {
            editor->OnOk(nullptr);
        }
        return true;
    });
    return true;
}

void MainUI::NewAssembly() {
    if (!ConfirmDiscard()) return;
    assembly_ = RefHolder<WickCenter::StrategyBlockAssembly>::Adopt(new WickCenter::StrategyBlockAssembly());
    CalendarTime now;
    GetLocalNow(now);
    const int year = now.tm_year + 1900;
    const int month = now.tm_mon + 1;
    assembly_->endDate = FormatDate(year, month, now.tm_mday);
    // 29 February a year back is 28 February: that day does not exist.
    assembly_->startDate = FormatDate(year - 1, month, std::min(now.tm_mday, CalendarUI::DaysInMonth(year - 1, month)));
    RebuildCanvas();
    if (GlobalWickCenter != nullptr) GlobalWickCenter->backtestCode.Set(std::string());
}

// ---- buttons ----

void MainUI::OnZoomIn(ControlBase*) { ZoomKeepingCardsBelowButtons(StepZoom(zoom_, kZoomStep)); }

void MainUI::OnZoomOut(ControlBase*) { ZoomKeepingCardsBelowButtons(StepZoom(zoom_, -kZoomStep)); }

int MainUI::DrawnCardsTop() const {
    int top = INT_MAX;
    for (const HitRegion& region : regions_.Regions()) {
        if (region.control != nullptr && (region.control == cardFramePanel1_ || region.control == cardFramePanel2_)) {
            top = std::min(top, region.y0);
        }
    }
    return top;
}

// Zooming scales the cards towards the canvas's corner: cards that were
// clear of the button row over the canvas stay clear of it (zoomed out to
// the least, they were drawn under 儲存, 全覽, ＋ and －). Their new top
// is the last frame's, scaled as the zoom scales everything drawn.
void MainUI::ZoomKeepingCardsBelowButtons(float zoom) {
    const int drawn = DrawnCardsTop();
    const int buttons = CanvasButtonsBottom();
    const float ratio = zoom_ != 0.0f ? zoom / zoom_ : 1.0f;
    SetZoom(zoom);
    if (drawn == INT_MAX || drawn < buttons || canvasPanel_ == nullptr) return;
    const int origin = canvasPanel_->Top + viewY_;
    const int predicted = origin + static_cast<int>(std::floor(static_cast<float>(drawn - origin) * ratio));
    // A pixel to spare for the rounding of the scaled templates.
    if (predicted <= buttons) viewY_ += buttons - predicted + 1;
}

void MainUI::OnAutoFit(ControlBase*) { AutoFit(); }

void MainUI::OnStrategyChat(ControlBase*) {
    if (StrategyChatUI* chat = GetStrategyChat()) {
        chat->OnLayout();
        ShowChat(*chat);
    }
}

// Both chats are docked (the block chat at the right, the strategy chat along
// the bottom) and overlap where the strategy chat's ✕ and 送出 lie: the chat
// opened last, or opened again, lies in front. Showing alone left a chat that
// was open where it lay, and put one shown anew behind the other.
void MainUI::ShowChat(UI& chat) {
    chat.SetVisible(true);
    chat.BringToFront(nullptr);
}
