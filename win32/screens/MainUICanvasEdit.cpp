// The building-block screen's canvas editing: the press, drag and release on
// the canvas (card drags, panning, clicks on the hit regions of the last
// frame), the option list, the value editor and the calendar of an option,
// deleting and clearing nodes and adding blocks to a card.
#include "screens/MainUI.h"

#include "controls/Edit.h"
#include "controls/ListBox.h"
#include "dates/CalendarTime.h"
#include "desktop/DesktopManager.h"
#include "screens/BlockChatUI.h"
#include "screens/CalendarUI.h"
#include "screens/ProgramMessage.h"
#include "ui/UIManager.h"
#include "wickcenter/WickText.h"

#include <algorithm>
#include <utility>

namespace {

constexpr int kLeftButton = 0;
constexpr int kKeyEnter = 13;

bool IsOneOf(const ControlBase* control, const ControlBase* a, const ControlBase* b) {
    return control != nullptr && (control == a || control == b);
}

// A date as one number that orders dates (20260115).
int DateKey(int year, int month, int day) { return (year * 100 + month) * 100 + day; }

}  // namespace

void MainUI::OnCanvasMouseDown(ControlBase* control, int button, int x, int y) {
    if (button != kLeftButton) return;
    if (UIManager* manager = GetManager(); manager != nullptr && manager->GetDesktop() != nullptr) {
        manager->GetDesktop()->SetCapturedControl(canvasPanel_);
    }
    const int left = control != nullptr ? control->Left : 0;
    const int top = control != nullptr ? control->Top : 0;
    if (const HitRegion* region = FindRegion(x + left, y + top)) {
        pressedRegion_ = *region;
    } else {
        pressedRegion_.Clear();
        pressedRegion_.control = canvasPanel_;
    }
    lastX_ = x;
    lastY_ = y;
    const ControlBase* pressed = pressedRegion_.control;
    if (!IsOneOf(pressed, opDownPanel_, opValueLabel_) && opListBox_ != nullptr) opListBox_->Hide();
    if (pressed != nullptr && pressed == opValueLabel_) return;
    CloseValueEditor();
}

void MainUI::CloseOptionEditors() {
    if (opListBox_ != nullptr && opListBox_->Visible) {
        opListBox_->Hide();
        editedOption_.Reset();
    }
    CloseValueEditor();
}

void MainUI::CloseValueEditor() {
    if (opValueEdit_ == nullptr || !opValueEdit_->Visible) return;
    opValueEdit_->Hide();
    if (!editedOption_) return;
    const std::string typed = opValueEdit_->Text;
    const TypedValue verdict = typed.empty() ? TypedValue::kNotANumber : editedOption_->CheckTypedValue(typed);
    if (verdict == TypedValue::kTaken) return;
    // An emptied editor gives the option the value it had when the editor
    // opened; a refused text does the same, and says why once the click (or
    // key) that closed the editor is over.
    RestoreValueBeforeEdit();
    if (!typed.empty()) refusedValueNotice_ = RefusedValueText(typed, valueBeforeEdit_.shownValue, verdict);
}

void MainUI::RestoreValueBeforeEdit() {
    if (!editedOption_) return;
    BlockOption& option = *editedOption_;
    option.selectedText = valueBeforeEdit_.selectedText;
    option.shownValue = valueBeforeEdit_.shownValue;
    option.index = valueBeforeEdit_.index;
    if (option.node != nullptr) option.node->UpdateText();
    editedOption_.Reset();
}

bool MainUI::CancelValueEditor() {
    if (opValueEdit_ == nullptr || !opValueEdit_->Visible) return false;
    opValueEdit_->Hide();
    RestoreValueBeforeEdit();
    return true;
}

void MainUI::OnValueEditKey(ControlBase*, int key) {
    if (key != kKeyEnter) return;
    CloseValueEditor();
    ShowRefusedValueNotice();
}

void MainUI::ShowRefusedValueNotice() {
    if (!refusedValueNotice_.empty()) ShowProgramMessage(std::exchange(refusedValueNotice_, std::string()));
}

std::string MainUI::RefusedValueText(const std::string& typed, const std::string& kept, TypedValue verdict) {
    std::string why;
    switch (verdict) {
        case TypedValue::kNegative: why = "不能是負數，請輸入 0 或正數"; break;
        case TypedValue::kAbovePercentLimit: why = "超過 100%，停利與停損請輸入 0 到 100 之間的數字"; break;
        default: why = "不是數值，請輸入數字"; break;
    }
    return "「" + typed + "」" + why + "；保留原本的值 " + kept + "。";
}

void MainUI::OnCanvasMouseMove(ControlBase*, int x, int y) {
    const int dx = x - lastX_;
    const int dy = y - lastY_;
    const ControlBase* pressed = pressedRegion_.control;
    if (IsOneOf(pressed, cardFramePanel1_, cardFramePanel2_)) {
        if (BlockCard* card = pressedRegion_.Card()) {
            card->x += static_cast<float>(dx);
            card->y += static_cast<float>(dy);
            LayoutCanvas();
        }
    } else if (pressed != nullptr && pressed == canvasPanel_) {
        viewX_ += dx;
        viewY_ += dy;
    }
    lastX_ = x;
    lastY_ = y;
}

void MainUI::OnCanvasMouseUp(ControlBase* control, int button, int x, int y) {
    if (button != kLeftButton) return;
    if (UIManager* manager = GetManager(); manager != nullptr && manager->GetDesktop() != nullptr) {
        if (manager->GetDesktop()->GetCapturedControl() == canvasPanel_) manager->GetDesktop()->SetCapturedControl(nullptr);
    }
    // Shown once the button is up (a box in the middle of a click would keep
    // the canvas captured), before the click acts on the value that stayed.
    ShowRefusedValueNotice();
    const int left = control != nullptr ? control->Left : 0;
    const int top = control != nullptr ? control->Top : 0;
    const HitRegion* region = FindRegion(x + left, y + top);
    if (region != nullptr && region->control == pressedRegion_.control &&
        region->object.Get() == pressedRegion_.object.Get()) {
        // The region list may change during the click: act on a copy.
        const HitRegion clicked = *region;
        ClickRegion(clicked);
    }
    pressedRegion_.Clear();
}

void MainUI::ClickRegion(const HitRegion& region) {
    const ControlBase* control = region.control;
    if (control == nullptr) return;
    if (control == addBlockButton_) {
        BlockCard* card = region.Card();
        if (card == nullptr) return;
        if (card->kind == kCardRun) {
            Run(*card);
        } else {
            AddBlockToCard(*card);
        }
        selectedCard_ = RefHolder<BlockCard>(card);
    } else if (control == selectStockLabel_) {
        RequestStockSelection();
    } else if (control == whiteListLabel_) {
        OpenWhiteList();
    } else if (control == xIcon_) {
        BlockNode* node = region.Node();
        // A node removed since the frame was drawn has no card any more.
        if (node != nullptr && node->card != nullptr && node->card->RemoveNode(node)) LayoutCanvas();
    } else if (control == clearLabel_) {
        if (BlockCard* card = region.Card()) ClearCard(*card);
    } else if (IsOneOf(control, opDownPanel_, opValueLabel_)) {
        if (BlockOption* option = region.Option()) EditOption(region, *option);
    } else if (IsOneOf(control, cardFramePanel1_, cardFramePanel2_)) {
        selectedCard_ = RefHolder<BlockCard>(region.Card());
    }
}

void MainUI::AddBlockToCard(BlockCard& card) {
    BlockItem* row = selectedRow_.Get();
    if (row != nullptr && row->visible && row->block) {
        // The node gets a copy: its values are its own, the row stays as it is.
        card.AddCopiedNode(*row->block);
        LayoutCanvas();
        selectedRow_.Reset();
        return;
    }
    if (card.Category() < 0) return;
    if (BlockChatUI* chat = GetBlockChat()) {
        chat->SetTarget(card.Category(), assembly_.Get());
        ShowChat(*chat);
    }
}

void MainUI::ClearCard(BlockCard& card) {
    card.ClearDeletableNodes();
    if (card.kind == kCardSelect && assembly_) assembly_->pool.clear();
    LayoutCanvas();
}

void MainUI::EditOption(const HitRegion& region, BlockOption& option) {
    if (opListBox_ != nullptr && opListBox_->Visible) {
        opListBox_->Hide();
        return;
    }
    editedOption_ = RefHolder<BlockOption>(&option);
    const bool onValue = region.control == opValueLabel_;
    if (option.kind == kOptionValue && onValue) {
        if (opValueEdit_ == nullptr) return;
        editedOption_.Reset();  // the editor's own text change reaches no option
        opValueEdit_->Left = region.x0;
        opValueEdit_->Top = region.y0;
        const std::string shown = [&] {
            std::string first;
            SplitAtColon(option.selectedText, &first);
            return first;
        }();
        if (!shown.empty()) opValueEdit_->SetText(shown);
        valueBeforeEdit_ = {option.selectedText, option.shownValue, option.index};
        // The old value opens selected: what the member types replaces it,
        // never lands in front of it ("5%" then "01" is "01", not "015").
        opValueEdit_->SelectAll();
        opValueEdit_->Show();
        opValueEdit_->SetFocus();
        editedOption_ = RefHolder<BlockOption>(&option);
        return;
    }
    if (option.kind == kOptionDate) {
        OpenCalendar(option);
        return;
    }
    OpenOptionList(region, option);
}

void MainUI::OpenOptionList(const HitRegion& region, BlockOption& option) {
    if (opListBox_ == nullptr || option.choices.empty()) return;
    ListBox& list = *opListBox_;
    list.Items.items.clear();
    list.RowIndex = -1;
    list.Invalidate();
    for (const std::string& choice : option.choices) list.Items.items.push_back(SplitAtColon(choice));
    list.RowIndex = option.index;
    const bool settings = option.node != nullptr && option.node->card != nullptr && option.node->card->kind == kCardSettings;
    if (region.control == opDownPanel_) {
        const int start = opTitleLabel_ != nullptr ? opTitleLabel_->Left + (settings ? opTitleLabel_->Width : 0) : 0;
        const int right = opValueLabel_ != nullptr ? opValueLabel_->Left + opValueLabel_->Width : 0;
        list.Width = right - start;
        list.Left = region.x0 + right - (opDownPanel_ != nullptr ? opDownPanel_->Left : 0) - list.Width;
    } else {
        list.Left = region.x0;
        list.Width = region.x1 - region.x0;
    }
    list.Height = static_cast<int>(option.choices.size()) * list.ItemHeight;
    // Below the field, or above it where the open canvas ends first (an
    // option near the bottom of a small window opened past the window's
    // edge); where neither side has room, as low as the canvas lets it.
    const ScreenRect open = OpenCanvasArea();
    if (region.y1 + list.Height <= open.bottom) {
        list.Top = region.y1;
    } else if (region.y0 - list.Height >= open.top) {
        list.Top = region.y0 - list.Height;
    } else {
        list.Top = std::max(open.top, open.bottom - list.Height);
    }
    list.ColumnWidths.assign(1, list.Width);
    list.Show();
}

void MainUI::OnOptionListUp(ControlBase*, int, int, int) {
    if (opListBox_ != nullptr) opListBox_->Hide();
    RefHolder<BlockOption> option = std::move(editedOption_);
    editedOption_.Reset();
    if (!option || opListBox_ == nullptr) return;
    if (option->Select(opListBox_->RowIndex) && option->node != nullptr) option->node->UpdateText();
}

void MainUI::OnValueEditChanged(ControlBase*) {
    if (!editedOption_ || opValueEdit_ == nullptr) return;
    // Only a number reaches the option: while the text is none ("abc", or on
    // its way to one), the card keeps showing, and a run takes, the last
    // value that was one.
    if (!editedOption_->SetTypedValue(opValueEdit_->Text)) return;
    if (editedOption_->node != nullptr) editedOption_->node->UpdateText();
}

void MainUI::OpenCalendar(BlockOption& option) {
    CalendarTime date;
    ParseDateTime(option.selectedText, date);
    // A text without a year (the reader then gives year 0) holds no date:
    // the calendar opens on its earliest month with no day selected.
    if (date.tm_year + 1900 <= 0) date = CalendarTime{};
    CalendarUI* calendar = GetCalendar();
    if (calendar == nullptr) return;
    calendar->SetMinimumDate(2020, 1, 1);
    calendar->SetDate(date);
    calendar->SetDateCheck(DateOrderCheck(option));
    calendar->ShowModal(true);
}

// The backtest runs from its start date to its end date: a start picked
// after the end, or an end before the start, is refused in the calendar (the
// run ended in the backtest script's traceback). Other dates take any day.
CalendarUI::DateCheck MainUI::DateOrderCheck(const BlockOption& option) {
    const BlockNode* node = option.node;
    if (node == nullptr || node->card == nullptr || node->card->kind != kCardSettings || node->options.size() < 2) {
        return {};
    }
    const bool picksStart = node->options[0].Get() == &option;
    const bool picksEnd = node->options[1].Get() == &option;
    if (!picksStart && !picksEnd) return {};
    const std::string other = node->options[picksStart ? 1 : 0]->selectedText;
    CalendarTime bound;
    ParseDateTime(other, bound);
    // The other end holds no date: nothing to keep in order.
    if (bound.tm_year + 1900 <= 0) return {};
    const int boundKey = DateKey(bound.tm_year + 1900, bound.tm_mon + 1, bound.tm_mday);
    const std::string boundText = FormatDate(bound.tm_year + 1900, bound.tm_mon + 1, bound.tm_mday);
    return [picksStart, boundKey, boundText](int year, int month, int day) -> std::string {
        const std::string picked = FormatDate(year, month, day);
        const int key = DateKey(year, month, day);
        if (picksStart && key > boundKey) {
            return "開始日期 " + picked + " 晚於結束日期 " + boundText + "，請選擇 " + boundText + " 當天或之前的日期。";
        }
        if (!picksStart && key < boundKey) {
            return "結束日期 " + picked + " 早於開始日期 " + boundText + "，請選擇 " + boundText + " 當天或之後的日期。";
        }
        return {};
    };
}
