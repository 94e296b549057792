/*
 * Shows the stocks in WickCenter's stockSelection as a two-column list of tick boxes and, on OK,
 * assigns that selection to selectedStocks. Refresh sizes the list from the selection, so it has
 * to run again whenever the number of stocks changes. A single hidden check box serves as the
 * template for every cell: DrawCell moves and paints it, and OnCellClick measures it to find the
 * clickable area. Ticks are written straight into the shared stock entries, so Close skips the
 * assignment but leaves the ticks as they are.
 */
#include "screens/StockSelectUI.h"

#include "controls/CheckBox.h"
#include "controls/ControlBase.h"
#include "controls/ListBox.h"
#include "designer/DesignerObject.h"
#include "globals/ProgramValues.h"
#include "project/UIProject.h"
#include "rtcontext/RTContext.h"
#include "screens/PanelBoard.h"
#include "uictrl/UI_ScrollCtrl.h"
#include "wickcenter/WickCenter.h"

#include <cstdlib>

namespace {

std::string CellText(const WickCenter::StockInfo& stock) { return stock.code + " " + stock.name; }

}  // namespace

std::string StockSelectUI::LayoutFile() const { return BaseFolderFile("stockselectui.xml"); }

ControlBase* StockSelectUI::GetControl(const char* name) const {
    const DesignerObject* object = GetProject().FindObject(name);
    return object != nullptr ? object->GetControl() : nullptr;
}

void StockSelectUI::BindControls(UICreateContext& context) {
    CustomUI::BindControls(context);
    // Sets the handler owner for controls that get bound below. The check box and the empty-list
    // label are looked up without it, since they receive no handlers.
    auto own = [this](const char* name) {
        ControlBase* control = GetControl(name);
        if (control != nullptr) control->Handlers.Owner = this;
        return control;
    };
    bgPanel_ = own("BgPanel");
    // A missing control or one of another type gives null here, and the null checks then leave
    // that feature out.
    stockListBox_ = dynamic_cast<ListBox*>(own("StockListBox"));
    okButton_ = own("OkButton");
    closeButton_ = own("CloseButton");
    itemCheck_ = dynamic_cast<CheckBox*>(GetControl("ItemCheck"));
    noneLabel_ = GetControl("NoneLabel");
    selectAllLabel_ = own("SelectAllLabel");
    unselectAllLabel_ = own("UnselectAllLabel");

    if (bgPanel_ != nullptr) bgPanel_->Handlers.Kind2.Bind(&StockSelectUI::DrawBackground);
    if (stockListBox_ != nullptr) {
        ListBox::BindDrawItem(stockListBox_->Handlers, &StockSelectUI::DrawCell);
        stockListBox_->Handlers.MouseUp.Bind(&StockSelectUI::OnCellClick);
    }
    if (okButton_ != nullptr) okButton_->Handlers.Click.Bind(&StockSelectUI::OnOk);
    if (closeButton_ != nullptr) closeButton_->Handlers.Click.Bind(&StockSelectUI::OnClose);
    if (selectAllLabel_ != nullptr) selectAllLabel_->Handlers.Click.Bind(&StockSelectUI::OnSelectAll);
    if (unselectAllLabel_ != nullptr) unselectAllLabel_->Handlers.Click.Bind(&StockSelectUI::OnSelectAll);
    // Hidden because it is only a template, painted by DrawCell at each cell.
    if (itemCheck_ != nullptr) itemCheck_->Visible = false;
    if (noneLabel_ != nullptr) noneLabel_->Visible = false;

    if (DesignerObject* bg = GetProject().FindObject("BgPanel")) context.Anchor = bg;
    if (stockListBox_ != nullptr) {
        // Two header entries make the two columns that OnLayout fits to the list's width.
        stockListBox_->Headers.items.assign(2, std::string());
        AddScrollArea(stockListBox_, stockListBox_->VScrollBar, true);
    }
    Align(3, 3);
}

void StockSelectUI::OnInput(const UIEvent& event, bool& handled) {
    if (IsVisible() && !handled) CustomUI::OnInput(event, handled);
}

void StockSelectUI::OnResize(int width, int height) {
    CustomUI::OnResize(width, height);
    OnLayout();
}

void StockSelectUI::OnLayout() {
    CustomUI::OnLayout();
    if (stockListBox_ != nullptr) FitColumnsToWidth(*stockListBox_, 2);
}

void StockSelectUI::Refresh() {
    std::size_t count = GlobalWickCenter != nullptr ? GlobalWickCenter->stockSelection.Size() : 0;
    // Rounds up to fill the last row: 5 stocks give 6 cells, and the sixth finds no stock, so it
    // stays blank and ignores clicks.
    if (count % 2 != 0) ++count;
    if (stockListBox_ != nullptr) {
        // The strings stay empty because DrawCell takes each caption from the stock itself.
        stockListBox_->Items.items.assign(count, std::string());
        stockListBox_->RowIndex = -1;
        stockListBox_->Invalidate();
    }
    if (noneLabel_ != nullptr) noneLabel_->Visible = count == 0;
}

void StockSelectUI::DrawBackground(ControlBase* panel) { DrawPanelBoard(*panel, closeButton_); }

// Centres the box vertically, and the same margin serves as the left inset. A cell 40 high with a
// box 20 high gives 10. Drawing and hit testing must both use it, or clicks would miss the painted
// box.
int StockSelectUI::CellMargin(const RenderRect& cell) const {
    return (cell.bottom - cell.top - (itemCheck_ != nullptr ? itemCheck_->Height : 0)) / 2;
}

bool StockSelectUI::DrawCell(ControlBase* list, int index, const RenderRect& cell) {
    if (itemCheck_ == nullptr || GlobalWickCenter == nullptr || index < 0) return true;
    RefHolder<WickCenter::StockInfo> stock = GlobalWickCenter->stockSelection.At(static_cast<std::size_t>(index));
    if (!stock) return true;
    const int m = CellMargin(cell);
    itemCheck_->Caption = CellText(*stock);
    itemCheck_->Checked = stock->checked.load();
    // The cell rectangle is relative to the list, so the list's own position is added.
    itemCheck_->Left = list->Left + cell.left + m;
    itemCheck_->Top = list->Top + cell.top + m;
    itemCheck_->Update();
    itemCheck_->Draw();
    return true;
}

void StockSelectUI::OnCellClick(ControlBase*, int, int x, int y) {
    if (stockListBox_ == nullptr || itemCheck_ == nullptr || GlobalWickCenter == nullptr) return;
    // A press that dragged the list is a scroll, not a tick.
    UI_ScrollCtrl* drag = GetScrollCtrl();
    if (drag != nullptr && std::abs(drag->GetMovedDistance()) > RTContext::GetDragThreshold()) return;
    const int index = stockListBox_->ItemAt(x, y);
    if (index < 0) return;
    RefHolder<WickCenter::StockInfo> stock = GlobalWickCenter->stockSelection.At(static_cast<std::size_t>(index));
    if (!stock) return;
    RenderRect cell{};
    if (!stockListBox_->GetItemRect(index, cell)) return;
    const int m = CellMargin(cell);
    const int x0 = cell.left + m;
    const int y0 = cell.top + m;
    // The template still carries the caption of whichever cell was drawn last, so it takes this
    // stock's text before its width is measured.
    itemCheck_->Caption = CellText(*stock);
    itemCheck_->Update();
    // The right and bottom edges are exclusive: with x0 at 10 and a width of 80, x from 10 to 89
    // hits.
    if (x0 <= x && x < x0 + itemCheck_->GetFullWidth() && y0 <= y && y < y0 + itemCheck_->GetFullHeight()) {
        stock->checked = !stock->checked.load();
    }
}

void StockSelectUI::OnSelectAll(ControlBase* label) {
    if (GlobalWickCenter == nullptr) return;
    // Both labels share this handler, and the sender decides between ticking and clearing.
    const bool tick = label == selectAllLabel_;
    auto& selection = GlobalWickCenter->stockSelection;
    const std::size_t count = selection.Size();
    for (std::size_t i = 0; i < count; ++i) {
        // The lock is taken per stock, not for the whole loop, so the list may shrink meanwhile;
        // an index without a stock is skipped.
        CS_LOCK_SCOPE(selection.lock);
        if (RefHolder<WickCenter::StockInfo> stock = selection.At(i)) stock->checked = tick;
    }
}

void StockSelectUI::OnOk(ControlBase*) {
    if (GlobalWickCenter != nullptr) GlobalWickCenter->selectedStocks.Assign(GlobalWickCenter->stockSelection);
    // Set before hiding, so code that runs on the visibility change already sees the result.
    result_ = kOk;
    SetVisible(false);
}

void StockSelectUI::OnClose(ControlBase*) {
    result_ = kCancel;
    SetVisible(false);
}
