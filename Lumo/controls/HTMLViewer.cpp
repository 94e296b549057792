/*
 * Shows parsed HTML inside a panel and keeps the viewer's properties, the document, the form
 * controls and the scroll bars in step. RebuildDocument hands the viewer's style to the shown
 * document, parses the text into it and calls Layout, which takes the resulting style back,
 * collects the items, makes controls for the form items and sets the scroll range. Drawing and hit
 * testing then walk the same Items list, shifted by the margin and the scroll offset. Items and
 * form controls refer to data inside the document, so both are dropped before its lines change.
 * Replaced controls stay alive in a waiting list until the next Update.
 */
#include "controls/HTMLViewer.h"

#include "controls/ControlProperties.h"
#include "controls/HtmlFormControls.h"
#include "controls/RangeMath.h"
#include "designer/ColorText.h"
#include "desktop/DesktopManager.h"
#include "html/HtmlText.h"
#include "image/Image.h"
#include "texturecache/TextureCache.h"

#include <algorithm>

namespace cp = control_properties;

namespace {

constexpr int kBarPageSize = 20;

// Document colours are 24-bit 0x00BBGGRR; negative ones are none.
int DocumentColor(const ColorRGBA& color) { return static_cast<int>(PackColor(color) & 0x00ffffffu); }

// The colour's channels take the document colour; its alpha stays.
void TakeDocumentColor(ColorRGBA& color, int documentColor) {
    // A negative value means the document names no colour, so the viewer keeps its own.
    if (documentColor < 0) return;
    const ColorRGBA taken = UnpackColor(static_cast<std::uint32_t>(documentColor) | 0xff000000u);
    // Alpha is left alone because DocumentColor strips it on the way into the document; copying it
    // back from here would turn a half-transparent panel opaque at each parse.
    color.R = taken.R;
    color.G = taken.G;
    color.B = taken.B;
}

// Document and item colours have an empty top byte, which would unpack as alpha 0; setting it
// makes them opaque, so 0x000000ff becomes 0xff0000ff, full red.
ColorRGBA OpaqueColor(std::uint32_t documentColor) { return UnpackColor(documentColor | 0xff000000u); }

// The product is formed in 64 bits and then clamped, so a huge margin saturates instead of
// overflowing.
int Doubled(int margin) { return range_math::ClampToInt(2LL * margin); }

}  // namespace

HTMLViewerScrollBar::HTMLViewerScrollBar(HTMLViewer* viewer, bool vertical)
    : EdgeScrollBar(viewer, vertical, kBarPageSize), Viewer(viewer) {}

// Wheel steps and a shrinking document can leave Position outside the range, so it is clamped here
// before the bar is placed and updated. The upper bound is never below Min, even when Max is.
void HTMLViewerScrollBar::Update() {
    Position = range_math::Clamp(Position, Min, std::max(Min, Max));
    ShowFor(Viewer->AutoScroll, Viewer->ScrollType);
    PlaceAlongHost();
    ScrollBar::Update();
}

// document_ is initialised from ownDocument_, which works because the class declares ownDocument_
// first; with the two members swapped, the pointer would be read before it exists.
HTMLViewer::HTMLViewer()
    : VScrollBar(nullptr),
      HScrollBar(nullptr),
      ownDocument_(std::make_unique<HtmlDocument>()),
      document_(ownDocument_.get()) {
    Color = ColorRGBA{1.0f, 1.0f, 1.0f, 1.0f};
    Font.Color = ColorRGBA{0.0f, 0.0f, 0.0f, 1.0f};
    VScrollBar = new HTMLViewerVScrollBar(this);
    HScrollBar = new HTMLViewerHScrollBar(this);
    // As children, the bars are deleted by the control base, so VScrollBar and HScrollBar are
    // plain pointers that nothing here deletes.
    AddChild(VScrollBar);
    AddChild(HScrollBar);
}

// The form controls among the children go with them (the control base
// deletes every child once); the replaced ones wait in retired_. A lent
// document stays its owner's.
HTMLViewer::~HTMLViewer() = default;

void HTMLViewer::LoadProperties(DesignerObject& source, std::string_view prefix) {
    BitPanel::LoadProperties(source, prefix);
    cp::Load(source, prefix, "Document", Document);
    cp::Load(source, prefix, "Font", Font);
    cp::Load(source, prefix, "LinkColor", LinkColor);
    cp::Load(source, prefix, "ALinkColor", ALinkColor);
    cp::Load(source, prefix, "LinkUnderline", LinkUnderline);
    cp::Load(source, prefix, "HotSpotColor", HotSpotColor);
    cp::Load(source, prefix, "AutoScroll", AutoScroll);
    cp::Load(source, prefix, "ScrollByLine", ScrollByLine);
    cp::LoadEnum(source, prefix, "ScrollType", ScrollType);
    cp::Load(source, prefix, "ClientMargin", ClientMargin);
    cp::Load(source, prefix, "LineSpacing", LineSpacing);
    const std::string base(prefix);
    VScrollBar->LoadProperties(source, base + "VScrollBar.");
    HScrollBar->LoadProperties(source, base + "HScrollBar.");
    // This comes last because the parse reads the font, colours, margin and line spacing loaded
    // above.
    RebuildDocument(false, 0);
}

void HTMLViewer::SaveProperties(PropertyList& target, std::string_view prefix) {
    BitPanel::SaveProperties(target, prefix);
    cp::SaveStringList(target, prefix, "Document", Document);
    cp::SaveFont(target, prefix, "Font", Font);
    cp::SaveColor(target, prefix, "LinkColor", LinkColor);
    cp::SaveColor(target, prefix, "ALinkColor", ALinkColor);
    cp::SaveBool(target, prefix, "LinkUnderline", LinkUnderline);
    cp::SaveColor(target, prefix, "HotSpotColor", HotSpotColor);
    cp::SaveBool(target, prefix, "AutoScroll", AutoScroll);
    cp::SaveBool(target, prefix, "ScrollByLine", ScrollByLine);
    // The names stand in the order of the ScrollTypes values, 0 to 3; a new value needs its name
    // at the same place.
    cp::SaveEnum(target, prefix, "ScrollType", ScrollType,
                 {"SCROLL_NONE", "SCROLL_VERTICAL", "SCROLL_HORIZONTAL", "SCROLL_BOTH"});
    cp::SaveInt(target, prefix, "ClientMargin", ClientMargin);
    cp::SaveInt(target, prefix, "LineSpacing", LineSpacing);
    const std::string base(prefix);
    VScrollBar->SaveProperties(target, base + "VScrollBar.");
    HScrollBar->SaveProperties(target, base + "HScrollBar.");
}

// ---- the document

void HTMLViewer::GiveDocumentStyle(HtmlDocument& document) const {
    // The text width is what the two side margins leave, never below 0: a viewer 200 wide with a
    // margin of 4 gives 192. Layout adds the 8 back, so content of exactly that width needs no
    // horizontal scrolling.
    document.width = std::max(0, range_math::ClampToInt(static_cast<long long>(Width) - 2LL * ClientMargin));
    document.face = Font.Face;
    document.size = Font.Size;
    document.textColor = DocumentColor(Font.Color);
    document.linkColor = DocumentColor(LinkColor);
    document.activeLinkColor = DocumentColor(ALinkColor);
    document.backgroundColor = DocumentColor(Color);
    document.pageHeight = Height;
    document.lineSpacing = LineSpacing;
    if (Glyph.Image != nullptr) document.backgroundImage = Glyph.Image->GetName();
}

// Needs a shown document, so the last Layout must not have been given null. With `append`, the
// existing lines and open tags stay and the whole Document text is parsed on top of them. The
// style must be given before Parse, and Layout afterwards reads back whatever style the document
// then holds.
void HTMLViewer::RebuildDocument(bool append, int maxLines) {
    std::string text;
    JoinLines(Document, text, false);
    HtmlDocument& document = *document_;
    GiveDocumentStyle(document);
    // The form controls and the item list point into lines the parse
    // changes or deletes.
    RetireFormControls();
    Items.clear();
    if (!append) {
        document.ClearOpenTags();
        document.ClearLines();
    }
    document.Parse(text, maxLines);
    Layout(&document, false);
    // Update compares against these sizes, so recording the width here keeps it from parsing again
    // until the width really changes.
    LaidOutWidth = Width;
    LaidOutHeight = Height;
}

// Overwrites the viewer's own properties, so the next GiveDocumentStyle passes the taken values on
// again.
void HTMLViewer::TakeDocumentStyle(const HtmlDocument& document) {
    Title = document.title;
    TakeDocumentColor(Color, document.backgroundColor);
    TakeDocumentColor(LinkColor, document.linkColor);
    TakeDocumentColor(ALinkColor, document.activeLinkColor);
    Font.Face = document.face;
    Font.Size = document.size;
    // Unlike the panel and link colours, the text colour does not keep its alpha: it becomes
    // opaque.
    if (document.textColor >= 0) Font.Color = OpaqueColor(static_cast<std::uint32_t>(document.textColor));
    const std::string& picture = document.backgroundImage;
    // A picture that is already held is not looked up again, so repeated parses keep the same
    // image.
    if (picture.empty() || (Glyph.Image != nullptr && Glyph.Image->GetName() == picture)) return;
    // Only a plain file beside the page: a device or a pipe would block.
    TextureCache* cache = TextureCache::GetCurrent();
    if (cache != nullptr && IsLocalImageName(picture)) Glyph.Image = cache->Get(picture);
}

// A null document is allowed and leaves no items and a content size of just the margins. The order
// matters: the old form controls go before the document is switched, the new ones are made from
// the fresh Items, and the scroll range needs the content size.
void HTMLViewer::Layout(HtmlDocument* document, bool keepStyle) {
    RetireFormControls();
    document_ = document;
    if (document_ != nullptr && !keepStyle) TakeDocumentStyle(*document_);
    const int documentWidth = document_ != nullptr ? document_->width : 0;
    const int documentHeight = document_ != nullptr ? document_->height : 0;
    ContentWidth = range_math::ClampToInt(static_cast<long long>(documentWidth) + Doubled(ClientMargin));
    ContentHeight = range_math::ClampToInt(static_cast<long long>(documentHeight) + Doubled(ClientMargin));
    Items = document_ != nullptr ? document_->CollectItems() : std::vector<HtmlItem*>{};
    CreateFormControls();
    UpdateScrollRange();
}

void HTMLViewer::RetireFormControls() {
    for (HtmlFormField* field : formControls_) {
        ControlBase* control = &field->Control();
        // The control may outlive its item, since it waits in retired_ while the document's lines
        // are deleted, so it must let go of the item first.
        field->ForgetItem();
        if (control->Desktop != nullptr) control->Desktop->DetachControl(control);
        // Ownership moves from Children to retired_. Left in both, the control would be deleted
        // twice.
        Children.erase(std::remove(Children.begin(), Children.end(), control), Children.end());
        retired_.emplace_back(control);
    }
    formControls_.clear();
}

void HTMLViewer::CreateFormControls() {
    for (HtmlItem* item : Items) {
        HtmlFormField* field = nullptr;
        switch (item->kind) {
            case HI_SUBMIT:
                field = new HtmlSubmitButton(this, item);
                break;
            case HI_TEXT_FIELD:
                field = new HtmlTextField(this, item);
                break;
            case HI_TEXT_AREA:
                field = new HtmlTextArea(this, item);
                break;
            case HI_CHECK_BOX:
                field = new HtmlCheckBox(this, item);
                break;
            default:
                // This continues the item loop, not the switch, so `field` is never null below.
                continue;
        }
        formControls_.push_back(field);
        ControlBase& control = field->Control();
        AddChild(&control);
        field->Place();
        // A viewer already on a desktop has to attach controls added later itself.
        if (Desktop != nullptr) control.OnAttach();
    }
}

// Fields "a=1" and "b=2" give "?a=1&b=2"; without fields the result is "?".
std::string HTMLViewer::FormQuery() const {
    std::string query;
    bool first = true;
    for (const HtmlItem* item : Items) {
        // The range test relies on the order of the item kinds: a new field kind must lie between
        // these two to be sent.
        const bool field = item->kind >= HI_TEXT_FIELD && item->kind <= HI_CHECK_BOX;
        // A page feed's marker is a hidden item but no field of the form.
        if (!field || item->pageFeed) continue;
        // A flag, not a test for an empty query, decides on the separator, so a first field with
        // empty text still gets its "&" before the next one.
        if (!first) query += '&';
        query += item->text;
        first = false;
    }
    return "?" + query;
}

// ---- scrolling

void HTMLViewer::UpdateScrollRange() {
    const long long beyond = static_cast<long long>(ContentHeight) - Height;
    VScrollBar->Min = 0;
    int max = ScrollByLine ? LineAtOffset(range_math::ClampToInt(beyond)) : range_math::ClampToInt(beyond);
    // Content shorter than the viewer, or a document without lines, gives a negative value here.
    if (max < 0) {
        max = 0;
    } else if (ScrollByLine && static_cast<long long>(LinesHeight(max)) + Height < ContentHeight) {
        ++max;
    }
    VScrollBar->Max = max;
    HScrollBar->Min = 0;
    HScrollBar->Max = std::max(0, range_math::ClampToInt(static_cast<long long>(ContentWidth) - Width));
}

int HTMLViewer::LineAtOffset(int y) const {
    if (document_ == nullptr) return 0;
    const auto& lines = document_->lines;
    long long rest = y;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        rest -= lines[i]->height;
        if (rest < 0) return static_cast<int>(i);
    }
    return static_cast<int>(lines.size()) - 1;
}

int HTMLViewer::LinesHeight(int n) const {
    if (document_ == nullptr) return -1;
    if (n < 0) return 0;
    const auto& lines = document_->lines;
    // A negative n has returned already; converted to an unsigned count it would have become huge
    // and selected all lines.
    const std::size_t count = std::min(lines.size(), static_cast<std::size_t>(n));
    long long sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += lines[i]->height;
    return range_math::ClampToInt(sum);
}

// Returns pixels in both modes; by line, Position 2 over lines of 20 gives 40.
int HTMLViewer::VerticalOffset() const {
    return ScrollByLine ? LinesHeight(VScrollBar->Position) : VScrollBar->Position;
}

int HTMLViewer::HorizontalOffset() const { return HScrollBar->Position; }

// Items are shifted by the margin and the scroll offset, as in DrawContent, so hits match what is
// drawn. The edges themselves do not count: an unscrolled item at 0 with width 50 and margin 4 is
// hit from x 5 to 53. Where items overlap, the first in Items wins.
HtmlItem* HTMLViewer::ItemAt(int x, int y, bool linksOnly) {
    if (x < 0 || y < 0 || x > Width || y > Height) return nullptr;
    const long long left = static_cast<long long>(ClientMargin) - HorizontalOffset();
    const long long top = static_cast<long long>(ClientMargin) - VerticalOffset();
    for (HtmlItem* item : Items) {
        if (linksOnly && item->link.empty()) continue;
        const long long itemLeft = left + item->x;
        const long long itemTop = top + item->y;
        if (itemLeft < x && x < itemLeft + item->width && itemTop < y && y < itemTop + item->height) return item;
    }
    return nullptr;
}

// ---- updating and events

void HTMLViewer::Update() {
    // Must run before a possible rebuild below: the controls which that rebuild retires then
    // survive until the following Update.
    retired_.clear();
    if (Width != LaidOutWidth) {
        RebuildDocument(false, 0);
    } else if (Height != LaidOutHeight) {
        LaidOutHeight = Height;
    }
    BitPanel::Update();
}

void HTMLViewer::OnMouseMove(int x, int y) {
    BitPanel::OnMouseMove(x, y);
    for (HtmlItem* item : Items) item->hot = false;
    HtmlItem* link = ItemAt(x, y, true);
    if (link != nullptr) {
        link->hot = true;
        // The link text is compared, not the item, so moving between two items of one link raises
        // no second event.
        if (link->link != HotLink) {
            HotLink = link->link;
            // The handler gets a temporary copy that lives until the call ends, so it may change
            // HotLink or rebuild the document meanwhile.
            RaiseLinkHover(std::string(HotLink).c_str());
        }
    } else if (!HotLink.empty()) {
        HotLink.clear();
        RaiseLinkHover(nullptr);
    }
}

// The slot compares signatures exactly. `link` makes the call one with `const char*`, the form
// BindLinkHover binds; an argument of another type would reach no handler.
void HTMLViewer::RaiseLinkHover(const char* link) { Handlers.Kind6.Call(Handlers.Owner, this, link); }

void HTMLViewer::RaiseLinkClicked(const std::string& link) {
    const std::string copy = link;
    Handlers.Kind5.Call(Handlers.Owner, this, copy.c_str());
}

void HTMLViewer::OnMouseDown(int button, int x, int y) {
    BitPanel::OnMouseDown(button, x, y);
    if (button != 0 && button != 1) return;
    if (const HtmlItem* item = ItemAt(x, y, true)) RaiseLinkClicked(item->link);
}

void HTMLViewer::OnWheel(int steps) {
    // Steps are lines or pixels, depending on ScrollByLine.
    VScrollBar->Position = range_math::ClampToInt(static_cast<long long>(VScrollBar->Position) + steps);
    BitPanel::OnWheel(steps);
}

// ---- drawing

void HTMLViewer::Draw() {
    // The clip is saved because later steps may narrow it. Form controls are drawn before the
    // frame and the bars, so these end up on top.
    const RenderRect saved = Canvas.GetClipRect();
    DrawBackground();
    DrawContent();
    for (HtmlFormField* field : formControls_) {
        if (field->Control().Visible) field->Control().Draw();
    }
    Canvas.SetClipRect(&saved);
    DrawFrame();
    // The form controls are children too, but they were drawn above.
    DrawBar(*VScrollBar);
    DrawBar(*HScrollBar);
    Canvas.SetClipRect(&saved);
}

void HTMLViewer::DrawBar(ControlBase& bar) {
    if (!bar.Visible) return;
    const RenderRect own{0, 0, bar.Width, bar.Height};
    bar.Canvas.SetClipRect(&own);
    bar.Draw();
}

void HTMLViewer::DrawContent() {
    if (document_ == nullptr) return;
    // The visible window in document coordinates, narrowed by the clip.
    const long long left = static_cast<long long>(HorizontalOffset()) - ClientMargin;
    // `left` and `top` are the document point at the control's corner: with margin 4 and no
    // scrolling both are -4, so an item at 0 is drawn at 4.
    const long long top = static_cast<long long>(VerticalOffset()) - ClientMargin;
    const RenderRect clip = Canvas.GetClipRect();
    const long long windowLeft = std::max(left, left + clip.left);
    const long long windowTop = std::max(top, top + clip.top);
    const long long windowRight = std::min(left + Width, left + clip.right);
    const long long windowBottom = std::min(top + Height, top + clip.bottom);
    for (const HtmlItem* item : Items) {
        const long long x = item->x;
        const long long y = item->y;
        // Items that only touch the window's edge are skipped: with `top` at 36, one at y 20 with
        // height 16 ends at 36 and is not drawn.
        if (x >= windowRight || x + item->width <= windowLeft || y >= windowBottom || y + item->height <= windowTop) {
            continue;
        }
        Canvas.MoveTo(range_math::ClampToInt(x - left), range_math::ClampToInt(y - top));
        DrawItem(*item);
    }
}

// Form items draw nothing here; their controls are drawn by Draw.
void HTMLViewer::DrawItem(const HtmlItem& item) {
    if (item.kind == HI_IMAGE) {
        DrawImageItem(item);
    } else if (item.kind == HI_TEXT) {
        DrawTextRun(item);
    }
}

void HTMLViewer::DrawImageItem(const HtmlItem& item) {
    if (item.image == nullptr) return;
    item.image->SetBlendMode(1);
    Canvas.Color = OpaqueColor(item.color);
    DesignerBitmap picture;
    picture.Image = item.image;
    picture.UV = UVRect{item.u, item.v, item.uScale, item.vScale};
    picture.Stretch = item.width > 0 && item.height > 0;
    Canvas.DrawImageSized(item.width, item.height, picture, true);
}

void HTMLViewer::DrawTextRun(const HtmlItem& item) {
    const bool isLink = !item.link.empty();
    ::Canvas& canvas = Canvas;
    // Starting from the viewer's font keeps the settings an item does not carry; the lines below
    // replace the others.
    canvas.Font = Font;
    canvas.Font.Face = item.face;
    canvas.Font.Size = item.size;
    canvas.Font.Bold = item.bold;
    canvas.Font.Italic = item.italic;
    canvas.Font.Underline = (isLink && LinkUnderline) || item.underline;
    canvas.Font.Color = OpaqueColor(item.color);
    // A colour with alpha 0 switches its override off, and the text keeps the item's own colour.
    if (item.hot && LinkColor.A > 0.0f) {
        canvas.Font.Color = LinkColor;
    } else if (isLink && !item.hot && ALinkColor.A > 0.0f) {
        canvas.Font.Color = ALinkColor;
    }
    // The highlight is filled before the text is drawn, or it would cover it.
    if (item.hot && HotSpotColor.A > 0.0f) {
        canvas.Color = HotSpotColor;
        canvas.FillRect(item.width, item.height);
    }
    canvas.DrawText(item.text);
}
