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
#include <map>

namespace {

// The catalogue's blocks by id (the first block of an id), each list read
// element by element under its lock.
std::map<std::string, RefHolder<WickCenter::StrategyBlock>> CatalogueBlocks(WickCenter& center) {
    std::map<std::string, RefHolder<WickCenter::StrategyBlock>> blocks;
    for (const auto& category : center.blockGroupLists.Snapshot()) {
        for (const auto& group : category->tags.Snapshot()) {
            for (const auto& sub : group->subs.Snapshot()) {
                for (const auto& block : sub->blocks.Snapshot()) blocks.emplace(block->id, block);
            }
        }
    }
    return blocks;
}

// The blocks of a strategy saved before the catalogue renamed their
// parameters take the new names, so that their fields follow the sentence
// as the catalogue's blocks do. Without a catalogue (none came) they keep
// their names; the service still reads those.
void TakeCatalogueNames(WickCenter::StrategyBlockAssembly& assembly) {
    if (GlobalWickCenter == nullptr) return;
    const auto catalogue = CatalogueBlocks(*GlobalWickCenter);
    if (catalogue.empty()) return;
    for (GCArray<WickCenter::StrategyBlock>& list : assembly.categories) {
        for (const auto& block : list.Snapshot()) {
            if (const auto found = catalogue.find(block->id); found != catalogue.end()) {
                TakeRenamedParameters(*block, *found->second);
            }
        }
    }
}

constexpr int kLinkSegments = 50;
// 全覽 searches its zoom in steps of 1 / kFitSteps between these, wider than
// the ＋/－ limits: the whole strategy shows at any window size (the least
// is far below any readable drawing, the most above a lone card's fill).
constexpr int kFitSteps = 1000;
constexpr float kFitLeastZoom = 0.02f;
constexpr float kFitMostZoom = 10.0f;
// Where a measured drawing's leftmost and highest card are put (FitsAtZoom).
constexpr int kMeasureOrigin = 4096;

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
    TakeCatalogueNames(*assembly_);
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
    storedForm_.clear();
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

MainUI::CanvasState MainUI::KeepCanvasState() const {
    CanvasState kept;
    kept.zoom = zoom_;
    kept.viewX = viewX_;
    kept.viewY = viewY_;
    // Each zoom multiplies the corners by a ratio, so after ＋ and － they
    // are off their former place by a rounding error, and a corner on a whole
    // pixel could fall on either side of it. At zoom 1 in whole pixels they
    // are the same whichever zooms came before.
    const auto unzoomed = [this](float at) {
        return static_cast<float>(std::lround(zoom_ != 0.0f ? at / zoom_ : at));
    };
    for (const RefHolder<BlockCard>& card : cards_) {
        kept.corners.push_back({card->x, card->y});
        kept.unzoomed.push_back({unzoomed(card->x), unzoomed(card->y)});
    }
    return kept;
}

void MainUI::RestoreCanvasState(const CanvasState& kept) {
    for (std::size_t i = 0; i < cards_.size() && i < kept.corners.size(); ++i) {
        cards_[i]->x = kept.corners[i].x;
        cards_[i]->y = kept.corners[i].y;
    }
    viewX_ = kept.viewX;
    viewY_ = kept.viewY;
    // The templates at the kept zoom; the corners stay (a ratio of 1).
    zoom_ = kept.zoom;
    SetZoom(kept.zoom);
}

void MainUI::ZoomFrom(const CanvasState& kept, float zoom) {
    for (std::size_t i = 0; i < cards_.size() && i < kept.unzoomed.size(); ++i) {
        cards_[i]->x = kept.unzoomed[i].x * zoom;
        cards_[i]->y = kept.unzoomed[i].y * zoom;
    }
    viewX_ = kept.viewX;
    viewY_ = kept.viewY;
    zoom_ = zoom;
    SetZoom(zoom);
}

ScreenRect MainUI::FitRoom() const {
    if (canvasPanel_ == nullptr) return {};
    const int margin = HeightOf(nodeTitlePanel_);
    // The strategy fits below the button row that lies over the canvas's top.
    const int top = CanvasButtonsBottom() + margin;
    const int left = canvasPanel_->Left + margin;
    const int right = canvasPanel_->Left + canvasPanel_->Width - margin;
    const int bottom = canvasPanel_->Top + canvasPanel_->Height - margin;
    if (right <= left || bottom <= top) return {};
    return ScreenRect{left, top, right, bottom};
}

bool MainUI::FitsAtZoom(const CanvasState& kept, float zoom) {
    ZoomFrom(kept, zoom);
    const ScreenRect room = FitRoom();
    if (room.Width() <= 0) return false;
    // Measured from a view offset that puts every card well right of and
    // below the canvas's corner, whatever the present offset: the drawing's
    // size then never depends on how a negative place rounds.
    float left = cards_.front()->x;
    float top = cards_.front()->y;
    for (const RefHolder<BlockCard>& card : cards_) {
        left = std::min(left, card->x);
        top = std::min(top, card->y);
    }
    viewX_ = kMeasureOrigin - static_cast<int>(std::floor(left));
    viewY_ = kMeasureOrigin - static_cast<int>(std::floor(top));
    const HitRegion bounds = MeasureCanvas();
    return bounds.x1 - bounds.x0 <= room.Width() && bounds.y1 - bounds.y0 <= room.Height();
}

void MainUI::AutoFit() {
    if (canvasPanel_ == nullptr || cards_.empty()) return;
    const CanvasState kept = KeepCanvasState();
    // Templates and text are whole pixels at every zoom, so a drawing's size
    // is not in proportion to the zoom: a fit worked out from the last
    // frame's size came out differently on each press. The zoom is searched
    // instead, on a grid of thousandths, not held to the ＋/－ limits (held
    // to them, a small window left 回測觸發 off the canvas): the largest at
    // which the drawing fits, or the least zoom when nothing fits.
    const int least = static_cast<int>(std::lround(kFitLeastZoom * kFitSteps));
    const int most = static_cast<int>(std::lround(kFitMostZoom * kFitSteps));
    const auto zoomAt = [](int step) { return static_cast<float>(step) / static_cast<float>(kFitSteps); };
    ZoomFrom(kept, zoomAt(least));
    // A canvas no wider or higher than its margins has no room to fit into.
    if (FitRoom().Width() <= 0) {
        RestoreCanvasState(kept);
        return;
    }
    int fit = least;
    if (FitsAtZoom(kept, zoomAt(most))) {
        fit = most;
    } else if (FitsAtZoom(kept, zoomAt(least))) {
        int tooLarge = most;
        while (tooLarge - fit > 1) {
            const int middle = fit + (tooLarge - fit) / 2;
            (FitsAtZoom(kept, zoomAt(middle)) ? fit : tooLarge) = middle;
        }
    }
    ZoomFrom(kept, zoomAt(fit));
    // The drawing's corner goes to the room's: one (zoomed) margin inside the
    // canvas and below its buttons.
    const ScreenRect room = FitRoom();
    for (int pass = 0; pass < 2; ++pass) {
        const HitRegion bounds = MeasureCanvas();
        const int dx = room.left - bounds.x0;
        const int dy = room.top - bounds.y0;
        if (dx == 0 && dy == 0) break;
        viewX_ += dx;
        viewY_ += dy;
    }
}

void MainUI::WriteCanvasToAssembly() {
    if (!assembly_) return;
    WriteCardsToAssembly(cards_, *assembly_, GlobalWickCenter, keepSavedSelection_);
}

void MainUI::WriteCardBlocks(BlockCard& card, GCArray<WickCenter::StrategyBlock>& list) {
    ::WriteCardBlocks(card, list);
}
