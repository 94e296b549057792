// The building-block screen's commands that take the strategy off the canvas:
// the run button (backtest code request after the stock-pool warnings), the
// stock selection, the whitelist, the stock count and saving to the settings
// file.
#include "screens/MainUI.h"

#include "controls/Label.h"
#include "gameform/GameForm.h"
#include "json/JsonNode.h"
#include "plat/window.h"
#include "screens/ProgramMessage.h"
#include "screens/StockGroupEditUI.h"

#include <cstdio>

namespace {

constexpr int kPoolSelected = 1;
constexpr int kPoolWhiteList = 2;
constexpr const char* kNoSelectedStocks = "你的選股清單尚未選擇任何股票，目前會以全市場股票當作股池";
constexpr const char* kNoWhiteList = "你尚未選擇任何股票群組作為白名單，目前會以全市場股票當作股池";
constexpr const char* kUnsavedStrategies = "策略";

}  // namespace

void MainUI::Run(BlockCard& card) {
    if (!assembly_) return;
    // The warning box runs a modal loop in which an analysis reply may put
    // another assembly on the canvas: the run goes on with this one.
    const RefHolder<WickCenter::StrategyBlockAssembly> assembly = assembly_;
    WriteCanvasToAssembly();
    assembly->UpdateExitValue(true);
    assembly->UpdateExitValue(false);
    WarnAboutEmptyPool(*assembly);
    // Without a bearer token the request is refused locally; nothing to show.
    if (GlobalWickCenter != nullptr) GlobalWickCenter->RequestBacktestCode(*assembly, plat::kNoWindow);
    for (const RefHolder<BlockCard>& shown : cards_) {
        if (shown.Get() == &card) selectedCard_ = shown;
    }
}

void MainUI::WarnAboutEmptyPool(const WickCenter::StrategyBlockAssembly& assembly) {
    if (!assembly.pool.empty()) return;
    if (assembly.poolMode == kPoolSelected) ShowProgramMessage(kNoSelectedStocks);
    if (assembly.poolMode == kPoolWhiteList) ShowProgramMessage(kNoWhiteList);
}

void MainUI::RequestStockSelection() {
    if (!assembly_) return;
    WriteCanvasToAssembly();
    if (GlobalWickCenter == nullptr) return;
    const WickCenter::StrategyBlockAssembly& assembly = *assembly_;
    GlobalWickCenter->RequestStockSelection(assembly.market, assembly.categories[0], assembly.startDate,
                                            plat::kNoWindow);
}

void MainUI::OpenWhiteList() {
    if (StockGroupEditUI* editor = GetStockGroupEdit()) editor->ShowModal(true);
}

void MainUI::UpdateStockCount() {
    if (GlobalWickCenter == nullptr) return;
    int checked = 0;
    if (KeepsSavedSelection()) {
        // The stocks the strategy was saved with, which a run takes.
        checked = static_cast<int>(assembly_->pool.size());
    } else {
        for (const auto& stock : GlobalWickCenter->selectedStocks.Snapshot()) checked += stock->checked ? 1 : 0;
    }
    if (selectStockLabel_ == nullptr) return;
    char count[32];
    std::snprintf(count, sizeof count, " (%d)", checked);
    selectStockLabel_->Caption = std::string("選股清單") + count;
    selectStockLabel_->Invalidate();
}

bool MainUI::AskStrategyName(std::string& name, std::string& description) {
    return GlobalGameForm != nullptr && GlobalGameForm->AskStrategyName(name, description);
}

bool MainUI::KeepsSavedSelection() const {
    return assembly_ && keepSavedSelection_ && assembly_->poolMode == kPoolSelected;
}

std::string MainUI::CanvasForm() const {
    if (!assembly_) return {};
    const auto scratch = RefHolder<WickCenter::StrategyBlockAssembly>::Adopt(new WickCenter::StrategyBlockAssembly());
    scratch->id.clear();
    // The stock list is left out: a 選股清單 or 白名單 pool takes its codes
    // from the accepted selection and the stock groups, which change without
    // the strategy changing (a group edited in the stock group editor made a
    // whitelisted strategy "unsaved"). The pool mode is compared.
    WriteCardsToAssembly(cards_, *scratch, nullptr);
    JsonNode node;
    scratch->Write(node);
    std::string form;
    node.AppendJson(form);
    return form + "|pool mode " + std::to_string(scratch->poolMode);
}

bool MainUI::HasUnsavedAssembly() const { return assembly_ && CanvasForm() != keptForm_; }

void MainUI::OnSave(ControlBase*) {
    NamedStrategy named;
    if (AskSaveName(named)) StoreNamed(named);
}

bool MainUI::AskSaveName(NamedStrategy& named) {
    if (!assembly_) return false;
    // The name dialog runs a modal loop that delivers service replies; an
    // analysis reply may replace the edited assembly meanwhile. The one that
    // was named is the one saved.
    named.assembly = assembly_;
    // What is saved is what the canvas shows, not only what the last run
    // wrote back; the saved list gets a copy of it when it is stored.
    WriteCanvasToAssembly();
    named.assembly->UpdateExitValue(true);
    named.assembly->UpdateExitValue(false);
    named.form = CanvasForm();
    named.name = named.assembly->name;
    named.description = named.assembly->description;
    return AskStrategyName(named.name, named.description);
}

bool MainUI::StoreNamed(const NamedStrategy& named) {
    WickCenter::StrategyBlockAssembly& edited = *named.assembly;
    edited.name = named.name;
    edited.description = named.description;
    if (GlobalWickCenter == nullptr) return false;
    WickCenter& center = *GlobalWickCenter;
    // The saved list keeps a record of its own, changed only here: the
    // canvas edits a copy, which runs write into, so a strategy opened again
    // is the one saved (a run's write-back and the later edits reached the
    // saved record, and 是 at the discard prompt brought back a mix of both).
    RefHolder<WickCenter::StrategyBlockAssembly> stored;
    {
        CS_LOCK_SCOPE(center.myAssemblies.lock);
        for (WickCenter::StrategyBlockAssembly* known : center.myAssemblies.Items()) {
            if (known->id == edited.id) {
                stored = RefHolder<WickCenter::StrategyBlockAssembly>(known);
                break;
            }
        }
    }
    if (stored) {
        CopyAssemblyInto(edited, *stored);
    } else {
        stored = CopyAssembly(edited);
        auto row = RefHolder<AssemblyItem>::Adopt(new AssemblyItem());
        row->typeIndex = -1;
        row->assembly = stored;
        assemblyRows_.push_back(std::move(row));
        center.myAssemblies.Append(stored.Get());
        SetPage(kPageSaved);
        RefreshAssemblyList();
    }
    // The row stays: the strategy is kept in memory, and the member learns
    // that the file does not hold it.
    if (!center.SaveSettings()) {
        ShowProgramMessage(SettingsNotSavedText(center.settingsPath, kUnsavedStrategies));
        return false;
    }
    // Stored: the canvas counts as saved while it still shows that strategy.
    if (assembly_ == named.assembly) keptForm_ = storedForm_ = named.form;
    return true;
}
