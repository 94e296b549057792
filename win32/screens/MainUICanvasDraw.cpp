// The building-block screen's canvas drawing: cards, nodes and links drawn
// with the layout's hidden templates, each moved to its place, drawn and moved
// back, and the hit regions of the frame recorded on the way. The same pass
// without the drawing measures where a frame would put everything.
#include "screens/MainUI.h"

#include "canvas/PictureDraw.h"
#include "controls/BitButton.h"
#include "controls/BitPanel.h"
#include "controls/Button.h"
#include "controls/Label.h"
#include "screens/LayoutGeometry.h"
#include "screens/StretchedPanel.h"
#include "screens/TemplateGeometry.h"

#include <algorithm>
#include <typeinfo>
#include <utility>

namespace {

constexpr ColorRGBA kWhite{1.0f, 1.0f, 1.0f, 1.0f};
constexpr ColorRGBA kLinkColour{121.0f / 255.0f, 124.0f / 255.0f, 210.0f / 255.0f, 1.0f};
constexpr float kLinkWidth = 2.0f;

// The bitmap a control's Draw draws when that is all it draws, at the
// control's corner: a BitPanel without fill (its frame goes with the fill)
// or children; a BitButton without caption or face colour (its bevel goes
// with the colour) that a press does not shift. Null for anything else,
// including kinds derived from these, whose Draw may do more.
const DesignerBitmap* PlainPicture(const ControlBase& control) {
    // Draw would draw children too, so a control that has some can't be replaced by a single
    // picture.
    if (!control.Children.empty()) return nullptr;
    if (typeid(control) == typeid(BitPanel)) {
        const auto& panel = static_cast<const BitPanel&>(control);
        return panel.Color.A <= 0.0f ? &panel.Glyph : nullptr;
    }
    if (typeid(control) == typeid(BitButton)) {
        const auto& button = static_cast<const BitButton&>(control);
        if (!(button.Color.A <= 0.0f) || !button.Caption.empty()) return nullptr;
        // The order of the tests matters: a pressed button with a picture of its own for that
        // state uses it whether flat or not; without one, a raised button is refused, and a flat
        // one falls through to its state glyph.
        if (button.Down && button.DownGlyph.Image != nullptr) return &button.DownGlyph;
        if (button.Down && !button.Flat) return nullptr;
        return &button.StateGlyph();
    }
    return nullptr;
}

// panel.Draw(), straight to its picture when that is all it draws.
void DrawPanel(BitPanel& panel, bool plain) {
    if (!plain) {
        panel.Draw();
        return;
    }
    panel.Canvas.MoveTo(0, 0);
    panel.Canvas.DrawImage(panel.Glyph, false);
}

}  // namespace

// The box DrawStretchedPanel covers, worked out without drawing so that a measuring pass records
// the same region as a frame. With a panel 20 high and a total of 100 the middle is 100 - 40 + 1 =
// 61 and the box 101 high; with a total of 30 the middle is held at 0 and the box is two panel
// heights, 40.
ScreenRect StretchedPanelBox(const BitPanel& panel, int x, int y, int totalHeight) {
    const int left = panel.Left + x;
    const int top = panel.Top + y;
    const int middle = std::max(totalHeight - 2 * panel.Height + 1, 0);
    return ScreenRect{left, top, left + panel.Width, top + 2 * panel.Height + middle};
}

// Draws a panel of any height from one small picture: the glyph as the top, a stretched strip of
// it as the middle and the flipped glyph as the bottom. The panel itself moves down from part to
// part because the canvas draws relative to its corner. Left, Top and Height are put back at the
// end; the glyph keeps the flip and colour of the bottom part, which is why both are set again
// before the top is drawn.
ScreenRect DrawStretchedPanel(BitPanel& panel, int x, int y, int totalHeight, const ColorRGBA& body,
                              const ColorRGBA& head, int band) {
    // A copy, so that the stretch and the cut-down UV of the middle don't reach the panel's own
    // glyph, which is still needed whole for the bottom.
    DesignerBitmap copy = panel.Glyph;
    const int keptLeft = panel.Left;
    const int keptTop = panel.Top;
    const int keptHeight = panel.Height;
    const int partHeight = panel.Height;
    const ScreenRect box = StretchedPanelBox(panel, x, y, totalHeight);
    panel.Left += x;
    panel.Top += y;

    // Asked once for both ends: the answer hangs on the panel's type, children and fill, none of
    // which change below.
    const bool plain = PlainPicture(panel) != nullptr;
    panel.Glyph.Flip = 0;
    panel.Glyph.Color = head;
    DrawPanel(panel, plain);

    panel.Top += partHeight;
    // The middle is the picture's lowest fifth (its sides and fill) stretched.
    copy.Stretch = true;
    copy.Flip = 0;
    copy.UV.V = 0.8f;
    copy.UV.Height = 0.2f;
    // The band starts where the middle does and is drawn first, so the body goes over it. Nodes
    // pass a body with alpha 0.5; card frames pass a band of 0.
    if (band > 0) {
        copy.Color = head;
        panel.Canvas.MoveTo(0, 0);
        panel.Canvas.DrawImageSized(panel.Width, band, copy, false);
    }
    // When the total is less than two parts the middle is left out and the bottom part follows the
    // top directly, as in StretchedPanelBox.
    const int middle = totalHeight - 2 * partHeight + 1;
    if (middle > 0) {
        copy.Color = body;
        panel.Canvas.MoveTo(0, 0);
        panel.Canvas.DrawImageSized(panel.Width, middle, copy, false);
        panel.Top += middle;
    }

    panel.Glyph.Flip = 2;
    panel.Glyph.Color = body;
    panel.Height = partHeight;
    DrawPanel(panel, plain);

    panel.Left = keptLeft;
    panel.Top = keptTop;
    panel.Height = keptHeight;
    return box;
}

// The shift that takes a template from its place in the layout to its place on this card.
// Templates of one card share it, so they keep their arrangement around cardPanel_. With the
// canvas at 200, card.x 60.5, cardPanel_ at 30 and a view offset of -10 the shift is 220.5, cut to
// 220. The cut goes toward zero, so negative shifts round the other way.
int MainUI::CardDx(const BlockCard& card) const {
    return static_cast<int>(static_cast<float>(LeftOf(canvasPanel_)) + card.x - static_cast<float>(LeftOf(cardPanel_)) +
                            static_cast<float>(viewX_));
}

int MainUI::CardDy(const BlockCard& card) const {
    return static_cast<int>(static_cast<float>(TopOf(canvasPanel_)) + card.y - static_cast<float>(TopOf(cardPanel_)) +
                            static_cast<float>(viewY_));
}

// Looks up a template's picture once, so that DrawTemplate needn't do so for each card. The result
// holds for the state the control has now (a button's Down, for one), so prepare it in the state
// it will be shown in. A null or more complex control comes back with plain unset, and
// DrawTemplate then calls its Draw.
MainUI::TemplatePicture MainUI::PrepareTemplate(ControlBase* control) {
    TemplatePicture prepared;
    const DesignerBitmap* bitmap = control != nullptr ? PlainPicture(*control) : nullptr;
    if (bitmap == nullptr) return prepared;
    prepared.plain = true;
    prepared.picture = control->Canvas.PreparePicture(*bitmap);
    return prepared;
}

// One hidden control stands for the same part of many cards: it is shifted by dx and dy, drawn or
// merely measured, and shifted back. Passing an object makes the part clickable and counts it in
// MeasureCanvas; with null it is drawn but leaves no region.
void MainUI::DrawTemplate(ControlBase* control, int dx, int dy, RefCountable* object,
                          const TemplatePicture* picture) {
    if (control == nullptr) return;
    control->Left += dx;
    control->Top += dy;
    if (measuring_) {
        // Of the templates only a label changes its size as it draws (one
        // sized to its caption): it lays its caption out as its Draw would.
        auto* label = dynamic_cast<Label*>(control);
        if (label != nullptr && !label->Caption.empty()) label->Update();
    } else if (picture != nullptr && picture->plain) {
        control->Canvas.DrawPreparedPicture(picture->picture);
    } else {
        control->Draw();
    }
    // Recorded after drawing and before the shift back, so the region has the moved place and the
    // size a label took from its caption.
    if (object != nullptr) {
        regions_.Add(control, control->Left, control->Top, control->Left + control->Width,
                     control->Top + control->Height, object);
    }
    control->Left -= dx;
    control->Top -= dy;
}

// The control alone isn't enough, as one template serves many cards; the object tells which of
// them was pressed.
bool MainUI::PressedOn(const ControlBase* control, const RefCountable* object) const {
    return control != nullptr && pressedRegion_.control == control && pressedRegion_.object.Get() == object;
}

void MainUI::DrawCanvas(ControlBase* control) {
    // Only the open part of the canvas shows cards: a docked chat covers
    // its side of the canvas from the top down, the band above it included.
    if (control != nullptr) {
        const ScreenRect open = OpenCanvasArea();
        const ScreenRect whole{control->Left, control->Top, control->Left + control->Width,
                               control->Top + control->Height};
        // The clip is relative to the control's corner: with the canvas at 100 and the open part
        // starting at 400, it starts at 300.
        const RenderRect clip{open.left - control->Left, open.top - control->Top, open.right - control->Left,
                              open.bottom - control->Top};
        if (open != whole) control->Canvas.SetClipRect(&clip);
    }
    regions_.Begin();
    // Prepared anew for the frame, after any zoom has resized the templates, then shared by its
    // cards and links.
    opDownPicture_ = PrepareTemplate(opDownPanel_);
    dotPicture_ = PrepareTemplate(dotIcon_);
    xPicture_ = PrepareTemplate(xIcon_);
    nodeCirclePicture_ = PrepareTemplate(nodeCircleIcon_);
    nodeInputButton_ = dynamic_cast<Button*>(nodeInputPanel_);
    // The options' input face, in the look of most cards and pressed in, as
    // the settings card shows it.
    if (nodeInputButton_ != nullptr) {
        const bool keptDown = nodeInputButton_->Down;
        // PlainPicture picks the glyph by Down, so the button is put into each state before its
        // picture is taken.
        nodeInputButton_->Down = false;
        inputPicture_ = PrepareTemplate(nodeInputPanel_);
        nodeInputButton_->Down = true;
        pressedInputPicture_ = PrepareTemplate(nodeInputPanel_);
        nodeInputButton_->Down = keptDown;
    } else {
        // A face that isn't a button has no pressed look, so one picture serves both.
        inputPicture_ = pressedInputPicture_ = PrepareTemplate(nodeInputPanel_);
    }
    for (const RefHolder<BlockCard>& card : cards_) DrawCard(*card);
    for (const RefHolder<BlockCardLink>& link : links_) DrawLink(*link);
    regions_.End();
}

// x is a shift but y is the button's final top, which replaces the template's own; hence the
// vertical shift of 0 below. A node's button also reports the card as its object, not the node.
void MainUI::DrawAddButton(const std::string& caption, BlockCard& card, int x, int y) {
    if (addBlockButton_ == nullptr) return;
    const int keptTop = addBlockButton_->Top;
    addBlockButton_->Top = y;
    addBlockButton_->Caption = caption;
    addBlockButton_->Down = PressedOn(addBlockButton_, &card);
    DrawTemplate(addBlockButton_, x, 0, &card);
    // Cleared so that the next card's button doesn't start out pressed.
    addBlockButton_->Down = false;
    addBlockButton_->Top = keptTop;
}

void MainUI::DrawCard(BlockCard& card) {
    const int dx = CardDx(card);
    const int dy = CardDy(card);
    if (cardTitleLabel_ != nullptr) {
        cardTitleLabel_->Caption = card.title;
        DrawTemplate(cardTitleLabel_, dx, dy);
    }
    if (card.Category() >= 0) DrawTemplate(clearLabel_, dx, dy, &card);

    BitPanel* frame = &card == selectedCard_.Get() ? cardFramePanel2_ : cardFramePanel1_;
    if (frame != nullptr) {
        // The selected card's frame may start higher than the plain one and then reaches as far
        // below. With tops at 50 and 46 and a card 300 high, the total is 300 + 2 * 4 = 308; for
        // the plain frame it is the card's height.
        const int total = card.height + 2 * (TopOf(cardFramePanel1_) - frame->Top);
        const ScreenRect box = measuring_ ? StretchedPanelBox(*frame, dx, dy, total)
                                          : DrawStretchedPanel(*frame, dx, dy, total, kWhite, kWhite, 0);
        // Added by hand because DrawTemplate would record the template's unstretched size.
        // FindDropCard relies on this region.
        regions_.Add(frame, box.left, box.top, box.right, box.bottom, &card);
    }
    for (const RefHolder<BlockNode>& node : card.nodes) DrawNode(*node, dx, dy + node->y);

    const int titleTop = TopOf(nodeTitlePanel_);
    int below = dy;
    if (!card.addBlockLabel.empty()) {
        const int quarter = HeightOf(nodeInputPanel_) / 4;
        DrawAddButton(card.addBlockLabel, card, dx, titleTop + quarter + dy + card.height);
        // Makes room for the add button above the command label. With an input 40 high and a
        // button of 30, the button starts 10 below the card's base line and the label 50 below it,
        // leaving 10 on either side of the button.
        below = dy + HeightOf(addBlockButton_) + 2 * quarter;
    }
    Label* command = card.kind == kCardSelect ? selectStockLabel_ : card.kind == kCardSettings ? whiteListLabel_ : nullptr;
    if (command != nullptr) {
        const int keptTop = command->Top;
        command->Top = titleTop + below + card.height;
        DrawTemplate(command, dx, 0, &card);
        command->Top = keptTop;
    }
}

void MainUI::DrawNode(BlockNode& node, int x, int y) {
    BlockCard* card = node.card;
    if (card == nullptr) return;
    // The height of the title's lines beyond the first: three lines of 18 give 54 - 18 = 36.
    const int band = node.titleHeight - titleLineHeight_;
    // The panel records no region, so a measuring pass has nothing to gain from it.
    if (nodeTitlePanel_ != nullptr && !measuring_) {
        ColorRGBA body = card->colour;
        body.A = 0.5f;
        DrawStretchedPanel(*nodeTitlePanel_, x, y, node.height, body, card->colour, band);
    }
    DrawTemplate(dotIcon_, x, y, nullptr, &dotPicture_);
    if (node.deletable != 0) DrawTemplate(xIcon_, x, y, &node, &xPicture_);
    if (nodeTitleLabel_ != nullptr) {
        const int keptHeight = nodeTitleLabel_->Height;
        nodeTitleLabel_->Caption = node.text;
        // The template is one line high; it takes the height LayoutNode found so that a wrapped
        // title has its full room.
        nodeTitleLabel_->Height = node.titleHeight;
        DrawTemplate(nodeTitleLabel_, x, y);
        nodeTitleLabel_->Height = keptHeight;
    }
    if (!node.options.empty()) DrawTemplate(subTitleLabel1_, x, y + band);

    const bool settings = card->kind == kCardSettings;
    int keptValueLeft = 0;
    int keptValueWidth = 0;
    if (opValueLabel_ != nullptr) {
        keptValueLeft = opValueLabel_->Left;
        keptValueWidth = opValueLabel_->Width;
        const int right = opValueLabel_->Left + opValueLabel_->Width;
        // The value starts at the option title's left edge, or after the title on the settings
        // card, and keeps its right edge. With the value at 60 and 100 wide, and a title at 20 and
        // 50 wide, it becomes 20 and 140 wide, or 70 and 90 wide on the settings card.
        opValueLabel_->Left = LeftOf(opTitleLabel_) + (settings && opTitleLabel_ != nullptr ? opTitleLabel_->Width : 0);
        opValueLabel_->Width = right - opValueLabel_->Left;
    }
    Button* inputButton = nodeInputButton_;
    // Set for the case where the face isn't a plain picture: DrawTemplate then calls Draw, which
    // must see the same state as the prepared picture.
    if (inputButton != nullptr) inputButton->Down = settings;
    const TemplatePicture& inputPicture = settings && inputButton != nullptr ? pressedInputPicture_ : inputPicture_;
    for (const RefHolder<BlockOption>& option : node.options) {
        // LayoutNode already put the title's extra lines into option->y, so the band isn't added
        // again here.
        const int top = y + option->y;
        DrawTemplate(nodeInputPanel_, x, top, nullptr, &inputPicture);
        DrawTemplate(opDownPanel_, x, top, option.Get(), &opDownPicture_);
        if (settings && opTitleLabel_ != nullptr) {
            opTitleLabel_->Caption = option->name;
            DrawTemplate(opTitleLabel_, x, top);
        }
        if (opValueLabel_ != nullptr) {
            opValueLabel_->Caption = option->shownValue;
            DrawTemplate(opValueLabel_, x, top, option.Get());
        }
    }
    if (inputButton != nullptr) inputButton->Down = false;
    if (opValueLabel_ != nullptr) {
        opValueLabel_->Left = keptValueLeft;
        opValueLabel_->Width = keptValueWidth;
    }

    if (!node.buttonLabel.empty()) {
        int bottom = y;
        if (!node.options.empty()) bottom += node.options.back()->y + node.options.back()->secondOffset;
        DrawAddButton(node.buttonLabel, *card, x, HeightOf(nodeInputPanel_) / 4 + TopOf(subTitleLabel1_) + bottom);
    }
}

void MainUI::DrawLink(BlockCardLink& link) {
    // Link points share the cards' canvas coordinates. Vertically they also take the distance from
    // cardPanel_ to its frame, since a card's height is counted from the frame's top.
    const float offsetX = static_cast<float>(LeftOf(canvasPanel_) + viewX_);
    const float offsetY =
        static_cast<float>(TopOf(cardFramePanel1_) + TopOf(canvasPanel_) + viewY_ - TopOf(cardPanel_));
    // A member buffer reused from link to link, holding x and y in turn, hence twice the number of
    // points.
    std::vector<float>& points = linkPoints_;
    points.resize(2 * link.points.size());
    float* moved = points.data();
    for (const CanvasPoint& point : link.points) {
        *moved++ = point.x + offsetX;
        *moved++ = point.y + offsetY;
    }
    SetDrawColor(kLinkColour);
    DrawPolyline(points, kLinkWidth, link.mesh);
    if (nodeCircleIcon_ == nullptr || points.size() < 2) return;
    const BlockCard& from = *link.from;
    const BlockCard& to = *link.to;
    const auto drawEnd = [&](float cx, float cy) {
        // Centres the icon on the point: for a point at 300 and an icon 10 wide lying at 7 in the
        // layout, the shift is 300 - 5 - 7 = 288, which puts it at 295 to 305.
        const int dx = static_cast<int>(cx + offsetX) - nodeCircleIcon_->Width / 2 - nodeCircleIcon_->Left;
        const int dy = static_cast<int>(cy + offsetY) - nodeCircleIcon_->Height / 2 - nodeCircleIcon_->Top;
        DrawTemplate(nodeCircleIcon_, dx, dy, nullptr, &nodeCirclePicture_);
    };
    // The ends are worked out from the cards as LayoutLink does for the curve's first and last
    // points; change both together.
    drawEnd(from.x + static_cast<float>(from.width), from.y + static_cast<float>(from.height) * 0.5f);
    drawEnd(to.x, to.y + static_cast<float>(to.height) * 0.5f);
}

// Runs the cards' drawing pass with measuring_ set and returns the bounds of the regions it
// records. Links and parts drawn without an object don't count. It uses the present zoom, layout
// and view offset, so callers set those first, as FitsAtZoom does.
MainUI::HitRegion MainUI::MeasureCanvas() {
    // The last frame's regions stay what clicks test against.
    std::swap(regions_, measuredRegions_);
    measuring_ = true;
    regions_.Begin();
    for (const RefHolder<BlockCard>& card : cards_) DrawCard(*card);
    regions_.End();
    measuring_ = false;
    const HitRegion bounds = RegionBounds(regions_.Regions());
    std::swap(regions_, measuredRegions_);
    return bounds;
}

// Regions are recorded at full size even where a panel covers the canvas, so a hit outside the
// open part is dropped here. Right and bottom edges are exclusive. The result points into
// regions_; don't keep it across a redraw.
const MainUI::HitRegion* MainUI::FindRegion(int x, int y) {
    const HitRegion* region = regions_.Find(x, y);
    if (region == nullptr) return nullptr;
    const ScreenRect open = OpenCanvasArea();
    return open.left <= x && x < open.right && open.top <= y && y < open.bottom ? region : nullptr;
}

ScreenRect MainUI::OpenCanvasArea() {
    if (canvasPanel_ == nullptr) return {};
    ScreenRect open{canvasPanel_->Left, canvasPanel_->Top, canvasPanel_->Left + canvasPanel_->Width,
                    canvasPanel_->Top + canvasPanel_->Height};
    UIList& children = GetChildren();
    for (int index = 0, count = children.Count(); index < count; ++index) {
        const UI* panel = children.GetUI(index);
        // Hidden and modal children take nothing from the canvas.
        if (panel == nullptr || !panel->IsVisible() || panel->IsModal()) continue;
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        panel->GetPosition(x, y);
        panel->GetClientSize(width, height);
        // Cuts what earlier children left, so several docked panels add up.
        open = OpenPartBeside(open, ScreenRect{x, y, x + width, y + height});
    }
    return open;
}

// A drop counts where the region found is a card's frame, plain or selected, and the card has an
// add label; over another control, such as an option's value, it gives null.
MainUI::BlockCard* MainUI::FindDropCard(int x, int y) {
    const HitRegion* region = FindRegion(x, y);
    if (region == nullptr) return nullptr;
    if (region->control == nullptr ||
        (region->control != cardFramePanel1_ && region->control != cardFramePanel2_)) {
        return nullptr;
    }
    BlockCard* card = region->Card();
    return card != nullptr && !card->addBlockLabel.empty() ? card : nullptr;
}
