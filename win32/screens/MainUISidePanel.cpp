// The side panel (block catalogue, strategy templates, saved strategies), the
// run button, the stock pool commands and saving come later: until then these
// members of the building-block screen do nothing.
#include "screens/MainUI.h"

void MainUI::BuildCatalogue() {}
void MainUI::BuildStrategyTypes() {}
void MainUI::ClearCatalogue() {}
void MainUI::ClearStrategyTypes() {}
void MainUI::SetPage(int) {}
void MainUI::SelectType(TypeItem*) {}
void MainUI::RefreshCatalogueList() {}
void MainUI::RefreshAssemblyList() {}
void MainUI::LayoutTypeStrip(const std::vector<RefHolder<TypeItem>>&) {}
MainUI::TypeItem* MainUI::FindType(int, int) const { return nullptr; }
MainUI::BlockItem* MainUI::FindCatalogueRow(int, int) const { return nullptr; }
MainUI::AssemblyItem* MainUI::FindAssemblyRow(int, int) const { return nullptr; }
void MainUI::ReleaseAssemblyRow() {}
void MainUI::UpdateDrag(int, int) {}
void MainUI::DropOrClick(int, int) {}
void MainUI::OnPageButtonUp(ControlBase*, int, int, int) {}
void MainUI::OnTypeMouseDown(ControlBase*, int, int, int) {}
void MainUI::OnTypeMouseUp(ControlBase*, int, int, int) {}
void MainUI::DrawTypeStrip(ControlBase*) {}
void MainUI::OnListMouseDown(ControlBase*, int, int, int) {}
void MainUI::OnListMouseMove(ControlBase*, int, int) {}
void MainUI::OnListMouseUp(ControlBase*, int, int, int) {}
void MainUI::DrawList(ControlBase*) {}
void MainUI::OnSearchChanged(ControlBase*) {}

void MainUI::Run(BlockCard&) {}
void MainUI::RequestStockSelection() {}
void MainUI::OpenWhiteList() {}
void MainUI::UpdateStockCount() {}
void MainUI::OnSave(ControlBase*) {}
