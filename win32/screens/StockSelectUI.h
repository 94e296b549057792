// The modal list of the stocks an AI stock selection returned, two per row,
// each drawn and hit-tested with one hidden check-box template. The ticks
// live in the records of WickCenter's stockSelection; OK hands that list to
// selectedStocks (result 1), Close leaves it (result 2). Every control is
// optional: a layout lacking one leaves its part out. UI thread only.
#pragma once

#include "screens/CustomUI.h"

#include <string>

class CheckBox;
class ListBox;

class StockSelectUI : public CustomUI {
public:
    StockSelectUI() { ShrinkToSmallerView(); }
    ~StockSelectUI() override = default;

    const char* ClassName() const override { return "StockSelectUI"; }
    UI* Create() const override { return new StockSelectUI(); }
    std::string LayoutFile() const override;
    void BindControls(UICreateContext& context) override;
    void OnInput(const UIEvent& event, bool& handled) override;
    // Escape closes the screen as its close button does.
    bool OnEscape() override {
        OnClose(nullptr);
        return true;
    }
    void OnLayout() override;
    // The base scaling, then the after-layout step.
    void OnResize(int width, int height) override;

    // Sizes the list for the current stockSelection (padded to full rows).
    void Refresh();

    ListBox* GetStockListBox() const { return stockListBox_; }
    CheckBox* GetItemCheck() const { return itemCheck_; }
    ControlBase* GetControl(const char* name) const;

    void DrawBackground(ControlBase* panel);
    bool DrawCell(ControlBase* list, int index, const RenderRect& cell);
    void OnCellClick(ControlBase* list, int button, int x, int y);
    void OnSelectAll(ControlBase* label);
    void OnOk(ControlBase*);
    void OnClose(ControlBase*);

private:
    // The margin that centres the template vertically in a cell.
    int CellMargin(const RenderRect& cell) const;

    ControlBase* bgPanel_ = nullptr;
    ListBox* stockListBox_ = nullptr;
    ControlBase* okButton_ = nullptr;
    ControlBase* closeButton_ = nullptr;
    CheckBox* itemCheck_ = nullptr;
    ControlBase* noneLabel_ = nullptr;
    ControlBase* selectAllLabel_ = nullptr;
    ControlBase* unselectAllLabel_ = nullptr;
};
