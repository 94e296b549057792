// The canvas of the building-block screen (model, drawing, editing): empty
// until the canvas model lands, so that the screen links without it.
#include "screens/MainUI.h"

void MainUI::RebuildCanvas() {}
void MainUI::ClearCanvas() {}
void MainUI::ResetView() {}
void MainUI::LayoutCanvas() {}
void MainUI::LayoutCard(BlockCard&) {}
void MainUI::LayoutNode(BlockNode&) {}
void MainUI::LayoutLink(BlockCardLink&) {}
void MainUI::SetZoom(float zoom) { zoom_ = zoom; }
void MainUI::AutoFit() {}
void MainUI::WriteCanvasToAssembly() {}
void MainUI::WriteCardBlocks(BlockCard&, GCArray<WickCenter::StrategyBlock>&) {}
void MainUI::DrawCanvas(ControlBase*) {}
void MainUI::DrawCard(BlockCard&) {}
void MainUI::DrawNode(BlockNode&, int, int) {}
void MainUI::DrawLink(BlockCardLink&) {}
const MainUI::HitRegion* MainUI::FindRegion(int, int) const { return nullptr; }
MainUI::BlockCard* MainUI::FindDropCard(int, int) const { return nullptr; }
void MainUI::OnCanvasMouseDown(ControlBase*, int, int, int) {}
void MainUI::OnCanvasMouseMove(ControlBase*, int, int) {}
void MainUI::OnCanvasMouseUp(ControlBase*, int, int, int) {}
void MainUI::ClickRegion(const HitRegion&) {}
void MainUI::EditOption(const HitRegion&, BlockOption&) {}
void MainUI::OpenCalendar(BlockOption&) {}
void MainUI::OnOptionListUp(ControlBase*, int, int, int) {}
void MainUI::OnValueEditChanged(ControlBase*) {}
