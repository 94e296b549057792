// The building-block screen's canvas model: building the cards of the edited
// assembly, laying out cards, nodes and links, the zoom of the canvas
// templates, fitting the drawing into the canvas, and the write-back into the
// assembly.
#include "screens/MainUI.h"

#include "controls/BitPanel.h"
#include "controls/Button.h"
#include "controls/Edit.h"
#include "controls/Label.h"
#include "controls/ListBox.h"
#include "designer/DesignerObject.h"
#include "project/UIProject.h"
#include "screens/TemplateGeometry.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kLinkSegments = 50;


}  // namespace

void MainUI::ClearCanvas() {
    cards_.clear();
    links_.clear();
    selectedCard_.Reset();
    editedOption_.Reset();
    pressedRegion_.Clear();
    // The regions describe a frame of records that are gone.
    regions_.Clear();
    if (opListBox_ != nullptr) opListBox_->Hide();
    if (opValueEdit_ != nullptr) opValueEdit_->Hide();
    ResetView();
}

void MainUI::ResetView() {
    viewX_ = 0;
    viewY_ = 0;
    zoom_ = 1.0f;
    SetZoom(1.0f);
}

void MainUI::RebuildCanvas() {
    ClearCanvas();
    // A strategy shown with a 選股清單 pool runs on the stocks it came with
    // (saved, or opened from the service) until a stock selection is
    // accepted for it; one accepted for the strategy shown before is not its.
    keepSavedSelection_ = assembly_ && assembly_->poolMode == 1;
    if (!assembly_) return;
    BuildCanvasCards(*assembly_, cards_, links_);
    const float margin = static_cast<float>(HeightOf(nodeTitlePanel_));
    const float step = static_cast<float>(WidthOf(cardPanel_)) + margin;
    float x = margin;
    for (const RefHolder<BlockCard>& card : cards_) {
        card->x = x;
        card->y = margin;
        x += step;
    }
    LayoutCanvas();
    keptForm_ = CanvasForm();
}

void MainUI::LayoutCanvas() {
    for (const RefHolder<BlockCard>& card : cards_) LayoutCard(*card);
    for (const RefHolder<BlockCardLink>& link : links_) LayoutLink(*link);
    UpdateStockCount();
}

void MainUI::LayoutCard(BlockCard& card) {
    card.width = WidthOf(cardPanel_);
    const int gap = TopOf(nodeTitlePanel_) - TopOf(cardFramePanel1_);
    int stacked = 0;
    for (const RefHolder<BlockNode>& node : card.nodes) {
        LayoutNode(*node);
        node->y = stacked;
        stacked += gap + node->height;
    }
    card.height = std::max(gap + stacked, 2 * HeightOf(cardFramePanel1_));
}

void MainUI::LayoutNode(BlockNode& node) {
    if (nodeTitleLabel_ != nullptr) {
        nodeTitleLabel_->Caption = node.text;
        nodeTitleLabel_->Invalidate();
        nodeTitleLabel_->Update();
        node.titleHeight = static_cast<int>(nodeTitleLabel_->Lines.items.size()) * nodeTitleLabel_->LineHeight;
    }
    int offset = node.titleHeight - titleLineHeight_;
    const int inputHeight = HeightOf(nodeInputPanel_);
    const int quarter = inputHeight / 4;
    for (const RefHolder<BlockOption>& option : node.options) {
        option->y = offset;
        offset += quarter + inputHeight;
    }
    offset += TopOf(nodeInputPanel_) - TopOf(nodeTitlePanel_);
    node.height = offset;
    if (!node.buttonLabel.empty()) {
        node.height += HeightOf(addBlockButton_);
    } else if (node.options.empty()) {
        node.height += quarter;
    }
}

void MainUI::LayoutLink(BlockCardLink& link) {
    const BlockCard& from = *link.from;
    const BlockCard& to = *link.to;
    const CanvasPoint p0{from.x + static_cast<float>(from.width), from.y + static_cast<float>(from.height) * 0.5f};
    const CanvasPoint p3{to.x, to.y + static_cast<float>(to.height) * 0.5f};
    const float middle = (p0.x + p3.x) * 0.5f;
    SampleBezier(link.points, p0, {middle, p0.y}, {middle, p3.y}, p3, kLinkSegments);
}

MainUI::ZoomTemplate& MainUI::ZoomBaseline(DesignerObject& object) {
    for (ZoomTemplate& known : zoomTemplates_) {
        if (known.object == &object) return known;
    }
    ZoomTemplate& added = zoomTemplates_.emplace_back();
    added.object = &object;
    added.geometry = object.Properties;
    object.CollectProperties();
    added.full = object.Properties;
    object.Properties = added.geometry;
    return added;
}

void MainUI::SetZoom(float zoom) {
    const float ratio = zoom_ != 0.0f ? zoom / zoom_ : 1.0f;
    zoom_ = zoom;
    if (IsLayoutLoaded()) {
        for (DesignerObject* object : GetProject().Objects) {
            ControlBase* control = object->GetControl();
            if (control == nullptr || control->GroupId != kZoomedGroupId) continue;
            ZoomTemplate& baseline = ZoomBaseline(*object);
            const bool visible = control->Visible;
            object->Properties = baseline.full;
            object->ApplyProperties();
            ScaleControl(*object, zoom, zoom, zoom);
            control->Visible = visible;
            object->Properties = baseline.geometry;
        }
    }
    for (const RefHolder<BlockCard>& card : cards_) {
        card->x *= ratio;
        card->y *= ratio;
    }
    titleLineHeight_ = HeightOf(nodeTitleLabel_);
    LayoutCanvas();
}

int MainUI::CanvasButtonsBottom() const {
    if (canvasPanel_ == nullptr) return 0;
    const int canvasBottom = canvasPanel_->Top + canvasPanel_->Height;
    int bottom = canvasPanel_->Top;
    for (const ControlBase* button : {historyButton_, saveButton_, autoFitButton_, zoomInButton_, zoomOutButton_,
                                      restoreButton_, moveButton_}) {
        if (button == nullptr || !button->Visible || button->Top >= canvasBottom) continue;
        if (button->Left >= canvasPanel_->Left + canvasPanel_->Width || button->Left + button->Width <= canvasPanel_->Left)
            continue;
        bottom = std::max(bottom, button->Top + button->Height);
    }
    return bottom;
}

void MainUI::AutoFit() {
    // The fit measures the last frame's drawing: without one at the present
    // size (a resize clears the regions), it is done once the next frame is drawn.
    autoFitPending_ = regions_.Empty();
    if (regions_.Empty() || canvasPanel_ == nullptr) return;
    const HitRegion bounds = RegionBounds(regions_.Regions());
    const int x0 = bounds.x0;
    const int y0 = bounds.y0;
    const int x1 = bounds.x1;
    const int y1 = bounds.y1;
    const int margin = HeightOf(nodeTitlePanel_);
    // The strategy fits below the button row that lies over the canvas's top.
    const int top = CanvasButtonsBottom();
    const int roomWidth = canvasPanel_->Width - 2 * margin;
    const int roomHeight = canvasPanel_->Top + canvasPanel_->Height - top - 2 * margin;
    // A canvas no wider or higher than its margins has no room to fit into.
    if (roomWidth <= 0 || roomHeight <= 0) return;
    const float ratio = std::max(static_cast<float>(x1 - x0) / static_cast<float>(roomWidth),
                                 static_cast<float>(y1 - y0) / static_cast<float>(roomHeight));
    // A flat or empty drawing gives no finite zoom.
    if (!std::isfinite(ratio) || ratio <= 0.0f) return;
    const float newZoom = zoom_ / ratio;
    if (!std::isfinite(newZoom) || newZoom <= 0.0f) return;
    viewX_ = static_cast<int>(static_cast<float>(canvasPanel_->Left + margin + viewX_ - x0) / ratio);
    // The drawing's top lands one zoomed margin below `top`.
    viewY_ = top - canvasPanel_->Top +
             static_cast<int>(static_cast<float>(canvasPanel_->Top + margin + viewY_ - y0) / ratio);
    SetZoom(newZoom);
}

void MainUI::WriteCanvasToAssembly() {
    if (!assembly_) return;
    WriteCardsToAssembly(cards_, *assembly_, GlobalWickCenter, keepSavedSelection_);
}

void MainUI::WriteCardBlocks(BlockCard& card, GCArray<WickCenter::StrategyBlock>& list) {
    ::WriteCardBlocks(card, list);
}
