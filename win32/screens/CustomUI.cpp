/*
 * Gives a screen its life cycle: it loads a layout, scales it to the view, re-places the controls
 * on each resize, fades or slides the screen in and out, and feeds pointer, wheel, focus and
 * Escape input to scrolling. The first resize pass scales every control and stores the result as a
 * baseline; later passes start from that baseline and only move or stretch. A change of screen is
 * recorded first and carried out by Update once the fade-out has hidden this one. The slide, fade
 * and two scroll controllers are made on demand, owned here and driven by Update.
 */
#include "screens/CustomUI.h"

#include "controls/ControlBase.h"
#include "controls/Panel.h"
#include "controls/BitPanel.h"
#include "controls/ListBox.h"
#include "controls/ScrollBar.h"
#include "designer/DesignerObject.h"
#include "desktop/DesktopManager.h"
#include "globals/ProgramValues.h"
#include "image/Image.h"
#include "plat/window.h"
#include "project/UIProject.h"
#include "rtcontext/RTContext.h"
#include "screens/CMessageBoxUI.h"
#include "screens/LayoutGeometry.h"
#include "uictrl/UI_FadeCtrl.h"
#include "uictrl/UI_ScrollCtrl.h"
#include "uictrl/UI_SlideCtrl.h"
#include "ui/UIManager.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace {

// Control kinds by factory index.
enum Kind {
    kButtonKind = 0,
    kBitButtonKind = 1,
    kCheckBoxKind = 4,
    kBitCheckBoxKind = 5,
    kScrollBarKind = 6,
    kListBoxKind = 8,
    kMemoKind = 9,
    kLabelKind = 10,
    kEditKind = 11,
    kRichEditKind = 13,
    kBitLabelKind = 15,
    kHTMLViewerKind = 17,
};

RenderDevice* Device() { return RenderDevice::GetCurrent(); }

float ViewScaleX() {
    const RTContext* context = RTContext::Get();
    return context != nullptr ? context->GetScaleX() : 1.0f;
}

float ViewScaleY() {
    const RTContext* context = RTContext::Get();
    return context != nullptr ? context->GetScaleY() : 1.0f;
}

ScreenSize ViewSize() {
    ScreenSize size;
    if (UIManager* manager = UIManager::GetCurrent()) manager->GetDesktopSize(size.width, size.height);
    return size;
}

// The result points into the object's Properties, so it is good only until that list is changed.
// Null for an unknown name, which the setters below treat as nothing to do; a layout may therefore
// leave out any property.
DesignerProperty* FindNamed(DesignerObject& object, std::string_view name) {
    const int index = object.FindProperty(name);
    return index >= 0 ? &object.Properties[static_cast<std::size_t>(index)] : nullptr;
}

// An integer property times the factor, truncated after adding 0.6.
void ScaleInt(DesignerObject& object, std::string_view name, float factor) {
    if (DesignerProperty* property = FindNamed(object, name); property != nullptr && property->Type == kPropertyInt) {
        // Adding 0.6 before the cut rounds up from a fraction of about 0.4: 10 at 1.25 is 12.5,
        // then 13.1, giving 13, while 10 at 1.23 is 12.3, then 12.9, giving 12.
        property->IntValue = static_cast<int>(static_cast<float>(property->IntValue) * factor + 0.6f);
    }
}

void SetInt(DesignerObject& object, std::string_view name, int value) {
    if (DesignerProperty* property = FindNamed(object, name); property != nullptr && property->Type == kPropertyInt) {
        property->IntValue = value;
    }
}

// An integer property's value, or an enumeration's index.
int GetInt(DesignerObject& object, std::string_view name, int fallback) {
    const DesignerProperty* property = FindNamed(object, name);
    if (property == nullptr) return fallback;
    if (property->Type == kPropertyInt) return property->IntValue;
    if (property->Type == kPropertyEnum) return property->Enum.Index;
    return fallback;
}

void ScaleFont(DesignerObject& object, std::string_view name, float factor) {
    if (DesignerProperty* property = FindNamed(object, name); property != nullptr && property->Type == kPropertyFont) {
        property->Font.Size = static_cast<int>(static_cast<float>(property->Font.Size) * factor + 0.6f);
    }
}

void ScaleSubControl(DesignerObject& object, const std::string& prefix, float sx, float sy) {
    ScaleInt(object, prefix + "Width", sx);
    ScaleInt(object, prefix + "Height", sy);
}

// The prefix names a bar nested in another object's properties; it is empty when the object is the
// bar itself. A bar without an Orientation property counts as vertical, since the fallback 0 is
// the vertical index.
void ScaleScrollBar(DesignerObject& object, const std::string& prefix, float sx, float sy) {
    ScaleSubControl(object, prefix + "MinusButton.", sx, sy);
    ScaleSubControl(object, prefix + "PlusButton.", sx, sy);
    const bool vertical = GetInt(object, prefix + "Orientation", 0) == 0;
    if (vertical) {
        ScaleInt(object, prefix + "DragBar.Width", sx);
        // ScaleControl has already written the scaled Height under an empty prefix, so the page is
        // an eighth of the new length: a bar 400 high pages by 50.
        SetInt(object, prefix + "PageSize", GetInt(object, prefix + "Height", 0) / 8);
    } else {
        ScaleInt(object, prefix + "DragBar.Height", sy);
        SetInt(object, prefix + "PageSize", GetInt(object, prefix + "Width", 0) / 8);
    }
}

// The list's column widths from its Hint ("1 1 2": a quarter, a quarter and
// a half of the width), else each scaled.
void ScaleColumns(ListBox& list, float sx) {
    std::vector<float> shares;
    const char* text = list.Hint.c_str();
    char* end = nullptr;
    // strtof leaves end equal to text when it can read no number, so the loop stops at the end of
    // the hint or at the first word that is not a number, keeping the shares read so far.
    for (float value = std::strtof(text, &end); end != text; value = std::strtof(text, &end)) {
        shares.push_back(value);
        text = end;
    }
    if (list.Hint.empty() || shares.empty()) {
        for (int& width : list.ColumnWidths) width = static_cast<int>(static_cast<float>(width) * sx + 0.6f);
        return;
    }
    float sum = 0.0f;
    for (float share : shares) sum += share;
    // Shares that add up to zero would be divided by zero below; the columns keep their widths
    // instead.
    if (sum == 0.0f) return;
    list.ColumnWidths.resize(shares.size());
    for (std::size_t i = 0; i < shares.size(); ++i) {
        // list.Width is already the scaled width, so sx is not applied again. With the hint "1 1
        // 2" and a width of 400 the columns get 100, 100 and 200; each is cut to whole pixels, so
        // together they may fall slightly short of the width.
        list.ColumnWidths[i] = static_cast<int>(static_cast<float>(list.Width) * shares[i] / sum);
    }
}

// All four edges count as outside, unlike a half-open rectangle.
bool Contains(const ScreenRect& room, int x, int y) {
    return x > room.left && x < room.right && y > room.top && y < room.bottom;
}

}  // namespace

// ---- free drawing and placement operations ----

void FitAspectRect(ScreenRect& out, const ScreenSize* area, float ratio, bool fitWidth) {
    // Without fitWidth the result is the largest centred rectangle of the given width-to-height
    // ratio inside the area: 1000 x 500 at 1.5 gives 750 x 500 from left 125. A null area stands
    // for the whole view.
    const ScreenSize size = area != nullptr ? *area : ViewSize();
    const int widthAtHeight = static_cast<int>(static_cast<float>(size.height) * ratio);
    if (!fitWidth && size.width >= widthAtHeight) {
        out.left = (size.width - widthAtHeight) / 2;
        out.top = 0;
        out.right = out.left + widthAtHeight;
        out.bottom = size.height;
        return;
    }
    // Reached when the width is the limit or was asked for. With fitWidth the height may overhang
    // the area: 1000 x 500 at 1.5 becomes 666 high, from top -83 to bottom 583.
    const int heightAtWidth = static_cast<int>(static_cast<float>(size.width) / ratio);
    out.left = 0;
    out.top = (size.height - heightAtWidth) / 2;
    out.right = size.width;
    out.bottom = out.top + heightAtWidth;
}

// The counterpart of FitAspectRect: the smallest centred rectangle of the ratio that leaves no
// part of the area bare, so left or top may be negative. For 800 x 600 at ratio 2 the full height
// needs a width of 1200, which gives left -200 and right 1000.
void CoverAspectRect(ScreenRect& out, const ScreenSize* area, float ratio) {
    const ScreenSize size = area != nullptr ? *area : ViewSize();
    const int widthAtHeight = static_cast<int>(static_cast<float>(size.height) * ratio);
    const int heightAtWidth = static_cast<int>(static_cast<float>(size.width) / ratio);
    if (size.width < widthAtHeight) {
        out.left = (size.width - widthAtHeight) / 2;
        out.top = 0;
        out.right = out.left + widthAtHeight;
        out.bottom = size.height;
    } else if (size.height < heightAtWidth) {
        out.left = 0;
        out.top = (size.height - heightAtWidth) / 2;
        out.right = size.width;
        out.bottom = out.top + heightAtWidth;
    } else {
        out = ScreenRect{0, 0, size.width, size.height};
    }
}

void DrawRoundRect(const ScreenRect& rect, const ColorRGBA& outline, const ColorRGBA& fill, float radius,
                   float lineWidth) {
    RenderDevice* device = Device();
    if (device == nullptr) return;
    // The corner circle can be no larger than the rectangle's shorter side, or the arcs would
    // cross. A radius of 15 on a 100 x 20 rectangle gives a diameter of 20 and rho 10, so the
    // short sides become half circles.
    const int diameter = std::min(rect.Height(), std::min(rect.Width(), static_cast<int>(2.0f * radius)));
    const float rho = static_cast<float>(diameter) / 2.0f;
    // 72 points around the circle with 90, 180 and 270 degrees doubled, so
    // that the first three quarters hold 19 points from their 0 to their 90
    // degrees and the last 18, each moved to its corner (right-bottom,
    // left-bottom, left-top, right-top); the first point closes the outline.
    const float centers[4][2] = {{rect.right - rho, rect.bottom - rho},
                                 {rect.left + rho, rect.bottom - rho},
                                 {rect.left + rho, rect.top + rho},
                                 {rect.right - rho, rect.top + rho}};
    constexpr int kSteps = 72;
    constexpr float kPi = 3.14159265358979f;
    std::vector<RenderPoint> points;
    // Three quarters of 19 points, one of 18 and the closing point make 76, so the vector never
    // grows while it is filled.
    points.reserve(76);
    for (int quarter = 0; quarter < 4; ++quarter) {
        const int last = quarter < 3 ? kSteps / 4 : kSteps / 4 - 1;
        for (int step = 0; step <= last; ++step) {
            // Screen y grows downward, so the angles from 0 to 90 degrees sweep the bottom-right
            // corner. This has to agree with the order of the centers table, or the outline would
            // cross itself.
            const float angle = 2.0f * kPi * static_cast<float>(quarter * kSteps / 4 + step) / kSteps;
            points.push_back(RenderPoint{static_cast<int>(std::lround(centers[quarter][0] + rho * std::cos(angle))),
                                         static_cast<int>(std::lround(centers[quarter][1] + rho * std::sin(angle)))});
        }
    }
    points.push_back(points.front());
    const std::uint32_t kept = device->GetColor();
    // A fill or outline with zero alpha is left out altogether, so the same call can draw a bare
    // frame or a bare area. The fill goes first so that it does not cover the outline.
    if (fill.A > 0.0f) {
        device->SetColor(PackRgba(fill));
        device->FillPolygon(points.data(), static_cast<int>(points.size()));
    }
    if (outline.A > 0.0f) {
        device->SetLineWidth(lineWidth);
        device->SetColor(PackRgba(outline));
        device->DrawLineLoop(points.data(), static_cast<int>(points.size()));
    }
    device->SetColor(kept);
}

// Works on the designer properties rather than on the control: they are collected, changed and
// applied in one go. Left and Top are read from the control itself, and the kind then decides
// which further lengths and fonts follow the scale.
void ScaleControl(DesignerObject& object, float sx, float sy, float fontFactor) {
    ControlBase* control = object.GetControl();
    if (control == nullptr) return;
    object.CollectProperties();
    SetInt(object, "Left", ScalePosition(control->Left, sx));
    SetInt(object, "Top", ScalePosition(control->Top, sy));
    SetInt(object, "Width", static_cast<int>(static_cast<float>(control->Width) * sx + 0.6f));
    SetInt(object, "Height", static_cast<int>(static_cast<float>(control->Height) * sy + 0.6f));
    switch (object.GetType()) {
        case kButtonKind:
        case kBitButtonKind:
            ScaleInt(object, "FitCaptionPadding", sx);
            ScaleFont(object, "Font", fontFactor);
            ScaleFont(object, "DownFont", fontFactor);
            break;
        case kCheckBoxKind:
        case kBitCheckBoxKind:
            ScaleInt(object, "CaptionPadding", sx);
            ScaleFont(object, "Font", fontFactor);
            break;
        case kEditKind: ScaleFont(object, "Font", fontFactor); break;
        case kScrollBarKind: ScaleScrollBar(object, "", sx, sy); break;
        case kListBoxKind:
            ScaleInt(object, "ItemHeight", sy);
            ScaleInt(object, "ItemWidth", sx);
            ScaleInt(object, "HeaderHeight", sy);
            ScaleInt(object, "TextPadding", sx);
            ScaleFont(object, "Font", fontFactor);
            ScaleFont(object, "HeaderFont", fontFactor);
            break;
        case kMemoKind:
        case kRichEditKind:
            ScaleInt(object, "LineHeight", sy);
            ScaleFont(object, "Font", fontFactor);
            break;
        case kBitLabelKind:
            if (DesignerProperty* padding = FindNamed(object, "IndexTextPadding");
                padding != nullptr && padding->Type == kPropertyFloat) {
                // The padding runs along the label's orientation, so a horizontal label scales it
                // by sx and a vertical one by sy.
                const bool horizontal = GetInt(object, "Orientation", 0) == 0;
                padding->FloatValue = padding->FloatValue * (horizontal ? sx : sy) + 0.6f;
            }
            // The bit label also has the font and paddings of a plain label, so it goes on into
            // that case.
            [[fallthrough]];
        case kLabelKind:
            ScaleFont(object, "Font", fontFactor);
            ScaleInt(object, "FollowPadding", sx);
            ScaleInt(object, "FitCaptionPadding", sx);
            break;
        case kHTMLViewerKind:
            ScaleInt(object, "ClientMargin", sy);
            ScaleInt(object, "LineSpacing", sy);
            ScaleFont(object, "Font", fontFactor);
            break;
        default: break;
    }
    object.ApplyProperties();
    // This has to follow ApplyProperties: the page size and the shared column widths are worked
    // out from the list's new Height and Width, which the control has only from then on.
    if (auto* list = dynamic_cast<ListBox*>(control)) {
        if (list->ScrollType == 1 && list->VScrollBar != nullptr) {
            list->VScrollBar->Width = static_cast<int>(static_cast<float>(list->VScrollBar->Width) * sx + 0.6f);
            list->VScrollBar->PageSize = list->Height;
        }
        ScaleColumns(*list, sx);
    }
}

void FitColumnsToWidth(ListBox& list, int columns) {
    if (columns < 1) return;
    // The division drops the remainder: a width of 305 in 3 columns gives 101 each and leaves 2
    // pixels over. Fewer than one column is refused above, which also keeps a zero out of the
    // division.
    list.ItemWidth = list.Width / columns;
    list.ColumnWidths.assign(static_cast<std::size_t>(columns), list.ItemWidth);
    list.Invalidate();
}

UI* GetMainFrameUI() { return RTContext::GetMainFrameUI(); }

// ---- CustomUI: construction, names, loading ----

CustomUI::CustomUI(std::string name) : UI(std::move(name)) {}

CustomUI::~CustomUI() { DeleteControllers(); }

// The pointers are cleared as well because the screen lives on after a rebind: the getters create
// a controller only when its pointer is null, and Update tests the same pointers each frame.
void CustomUI::DeleteControllers() {
    delete slide_;
    delete fade_;
    delete dragScroll_;
    delete screenScroll_;
    slide_ = nullptr;
    fade_ = nullptr;
    dragScroll_ = nullptr;
    screenScroll_ = nullptr;
}

void CustomUI::PrepareMessageBox(MessageBoxRequest&, bool&) {}
void CustomUI::OnMessageBoxClosed(const MessageBoxRequest&, int) {}
void CustomUI::OnLayout() {}

std::string CustomUI::LayoutFile() const {
    std::string name = ClassName();
    // The lambda takes an unsigned char because tolower is undefined for negative values, which a
    // plain char above 127 may be.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    return BaseFolderFile(name + ".xml");
}

bool CustomUI::Load(bool show) {
    if (LoadLayout(LayoutFile())) {
        Activate(show);
        // Set only after Activate: an OnResize that arrives before this takes the first pass and
        // scales the layout, while one that arrives later only moves and stretches controls.
        layoutLoaded_ = true;
        return true;
    }
    Destroy();
    layoutLoaded_ = false;
    return false;
}

UI* CustomUI::CreateMessageBox() {
    auto* box = new CMessageBoxUI();
    if (box->LoadLayout(CMessageBoxUI::GetLayoutFile())) return box;
    box->Destroy();
    return nullptr;
}

void CustomUI::BindControls(UICreateContext& context) {
    UI::BindControls(context);
    // Everything that points at controls or pictures of an earlier binding is dropped before the
    // new project is searched, so a layout without a BasePanel leaves no old pointers behind.
    basePanel_ = nullptr;
    backgroundPicture_ = nullptr;
    scrollAreas_.clear();
    focused_ = nullptr;
    if (DesignerObject* object = GetProject().FindObject("BasePanel"); object != nullptr && object->GetControl()) {
        // Making the base panel the anchor lets PlaceAfterResize take the screen's anchor point
        // and client size from this control.
        context.Anchor = object;
        basePanel_ = object->GetControl();
        if (auto* bitPanel = dynamic_cast<BitPanel*>(basePanel_); bitPanel != nullptr && object->FindProperty("Glyph") >= 0) {
            backgroundPicture_ = bitPanel->Glyph.Image;
        }
        if (auto* panel = dynamic_cast<Panel*>(basePanel_)) {
            background_ = panel->Color;
            // The panel's colour moves into background_ and its own alpha becomes zero, so that
            // PaintBackground can fill the whole surface with it instead of the panel filling its
            // own rectangle.
            panel->Color.A = 0.0f;
        }
        // All handlers from the layout are removed first; the base panel then calls only
        // PaintBackground, with this screen as the owner.
        basePanel_->Handlers = EventHandlers{};
        basePanel_->Handlers.Owner = this;
        basePanel_->Handlers.Kind2.Bind(&CustomUI::PaintBackground);
        // The unscaled size is kept because its ratio decides how the background picture covers
        // the surface later.
        designWidth_ = basePanel_->Width;
        designHeight_ = basePanel_->Height;
    }
    // The scroll controllers may still aim at scroll bars of the earlier binding, and a pending
    // switch belongs to the earlier showing, so both are discarded. The controllers come back at
    // their next use.
    DeleteControllers();
    switchMode_ = kSwitchNone;
}

void CustomUI::PaintBackground(ControlBase* panel) {
    RenderDevice* device = Device();
    if (device == nullptr || panel == nullptr) return;
    // The background reaches beyond the panel's own rectangle, so the viewport is lifted for the
    // drawing and put back at the end; the controls drawn afterwards depend on it.
    const RenderRect savedViewport = device->GetViewport();
    device->SetViewport(nullptr);
    device->SetClip(nullptr);
    int width = 0;
    int height = 0;
    device->GetSize(width, height);
    if (backgroundPicture_ != nullptr && designHeight_ > 0) {
        const ScreenSize surface{width, height};
        ScreenRect cover;
        // The panel is moved to the covering rectangle at each paint. A design of 1000 x 500 on an
        // 800 x 600 surface gives a panel 1200 wide at left -200.
        CoverAspectRect(cover, &surface, static_cast<float>(designWidth_) / static_cast<float>(designHeight_));
        panel->Left = cover.left;
        panel->Top = cover.top;
        panel->Width = cover.Width();
        panel->Height = cover.Height();
        if (Texture* texture = backgroundPicture_->GetTexture()) {
            const RenderRect destination{panel->Left, panel->Top, panel->Left + width, panel->Top + height};
            device->DrawTexture(texture, nullptr, &destination);
        }
    } else if (background_.A > 0.0f) {
        panel->Left = 0;
        panel->Top = 0;
        panel->Width = width;
        panel->Height = height;
        const std::uint32_t kept = device->GetColor();
        device->SetColor(PackRgba(background_));
        device->FillRect(0, 0, width, height);
        device->SetColor(kept);
    }
    device->SetViewport(&savedViewport);
}

// ---- resizing ----

void CustomUI::OnResize(int width, int height) {
    const bool firstPass = !layoutLoaded_;
    float sx = 1.0f;
    float sy = 1.0f;
    if (firstPass) {
        // The unscaled anchor point and size are read before anything is scaled; PlaceAfterResize
        // needs them when there is no anchor control.
        GetAnchorPoint(savedX_, savedY_);
        GetClientSize(savedWidth_, savedHeight_);
        sx = ViewScaleX();
        sy = ViewScaleY();
    }
    // The differences are taken from the size saved by the first pass, not from the previous
    // resize, so repeated resizes do not add up: saved 800, then 1000 and 900, gives 200 and then
    // 100. The first pass ignores them.
    int dx = width - savedWidth_;
    int dy = height - savedHeight_;
    // Such a screen gives way to a smaller view but never grows past its saved size.
    if (shrinkToView_) {
        dx = std::min(dx, 0);
        dy = std::min(dy, 0);
    }
    ScalePass(sx, sy, firstPass, dx, dy);
    PlaceAfterResize(sx, sy, firstPass, width, height);
    // The first pass only scales; a dialog opened in a view smaller than
    // itself is fitted at once rather than at the next resize.
    if (firstPass && shrinkToView_ && (width < savedWidth_ || height < savedHeight_)) {
        ScalePass(1.0f, 1.0f, false, std::min(width - savedWidth_, 0), std::min(height - savedHeight_, 0));
        PlaceAfterResize(1.0f, 1.0f, false, width, height);
    }
}

void CustomUI::ScalePass(float sx, float sy, bool firstPass, int dx, int dy) {
    for (DesignerObject* object : GetProject().Objects) {
        ControlBase* control = object->GetControl();
        if (control == nullptr) continue;
        if (firstPass) {
            ScaleControl(*object, sx, sy, 1.0f);
            // The properties are collected again after scaling, and what ReduceToGeometry leaves
            // of them is the baseline that later passes apply. Without it a later pass would put
            // back unscaled values or undo changes made to the controls since.
            object->CollectProperties();
            ReduceToGeometry(object->Properties);
            continue;
        }
        // Going back to the baseline first is what keeps dx and dy from piling up over several
        // resizes.
        object->ApplyProperties();
        // The two lowest bits of GroupId rule the vertical and the next two the horizontal: 2
        // moves with the far edge, 3 stretches, 0 and 1 stay. GroupId 14 (binary 1110) therefore
        // moves down by dy and widens by dx.
        const int vertical = control->GroupId & 3;
        const int horizontal = (control->GroupId >> 2) & 3;
        if (vertical == 2) control->Top += dy;
        if (vertical == 3) control->Height += dy;
        if (horizontal == 2) control->Left += dx;
        if (horizontal == 3) control->Width += dx;
    }
}

void CustomUI::PlaceAfterResize(float sx, float sy, bool firstPass, int width, int height) {
    const DesignerObject* anchor = GetCreateContext().Anchor;
    ControlBase* anchorControl = anchor != nullptr ? anchor->GetControl() : nullptr;
    if (anchorControl != nullptr) {
        SetAnchorPoint(anchorControl->Left, anchorControl->Top);
        SetClientSize(anchorControl->Width, anchorControl->Height);
    } else {
        // Rounds half away from zero, so positions left of or above the origin behave like the
        // others: 2.5 becomes 3 and -2.5 becomes -3.
        const auto half = [](float value) { return static_cast<int>(value > 0 ? value + 0.5f : value - 0.5f); };
        SetAnchorPoint(half(static_cast<float>(savedX_) * sx), half(static_cast<float>(savedY_) * sy));
        SetClientSize(static_cast<int>(static_cast<float>(savedWidth_) * sx + 0.5f),
                      static_cast<int>(static_cast<float>(savedHeight_) * sy + 0.5f));
    }
    SetPosition(0, 0);
    if (stretchToView_) {
        if (anchorControl != nullptr) {
            anchorControl->Width = width;
            anchorControl->Height = height;
        }
        SetClientSize(width, height);
    }
    if (firstPass) {
        // Read back after the stretch, so the baseline for later differences is the size the
        // screen really ended up with.
        GetAnchorPoint(savedX_, savedY_);
        GetClientSize(savedWidth_, savedHeight_);
    }
    Align(HAlign, VAlign);
}

void CustomUI::ResizeIfLoaded(int width, int height) {
    // The flag is set even before the layout is loaded, so that the first pass already stretches
    // the screen.
    stretchToView_ = true;
    if (layoutLoaded_) OnResize(width, height);
}

// Passing the saved width makes dx zero, so only the vertical rules take effect.
void CustomUI::RelayoutToHeight(int height) { RelayoutToSize(savedWidth_, height); }

void CustomUI::RelayoutToSize(int width, int height) {
    if (layoutLoaded_) OnResize(width, height);
}

void CustomUI::OffsetControlsInRect(const ScreenRect& rect, int dy) {
    for (DesignerObject* object : GetProject().Objects) {
        ControlBase* control = object->GetControl();
        if (control == nullptr) continue;
        // Only controls wholly inside are moved: the left and top edges may touch the rectangle,
        // the right and bottom ones may not. In a rectangle with bottom 30 a control at top 10 and
        // height 20 stays. The stored properties are not changed, so a later ScalePass starts from
        // the baseline again.
        if (rect.left <= control->Left && control->Left + control->Width < rect.right && rect.top <= control->Top &&
            control->Top + control->Height < rect.bottom) {
            control->Top += dy;
        }
    }
}

// ---- frame update, switching screens ----

void CustomUI::Update(float seconds) {
    // The slide and fade run before the switch is looked at, because it is they that may hide the
    // screen; the switch can then go on in the same frame.
    if (slide_ != nullptr) slide_->Update(seconds);
    if (fade_ != nullptr) fade_->Update(seconds);
    if (switchMode_ == kSwitchNone) {
        if (dragScroll_ != nullptr) dragScroll_->Update(seconds);
        if (screenScroll_ != nullptr && screenScroll_->GetTarget() != nullptr) {
            screenScroll_->Update(seconds);
            const ScrollBar* panel = screenScroll_->GetTarget();
            int x = 0;
            int y = 0;
            GetPosition(x, y);
            if (panel->IsVertical()) {
                // The screen moves against the bar: position 120 puts it at y -120, and a negative
                // position pushes it down. Only the bar's own axis is changed.
                SetPosition(x, -panel->Position);
            } else {
                SetPosition(-panel->Position, y);
            }
        }
        return;
    }
    // A pending switch waits here, frame by frame, until the fade-out has hidden the screen.
    if (IsVisible()) return;
    const int mode = switchMode_;
    // Cleared before the next screen is shown, so that the switch is carried out once and a new
    // one may be recorded meanwhile.
    switchMode_ = kSwitchNone;
    PlaceForNextShowing();
    ShowNextScreen(mode);
}

// Done while the screen is hidden, so the move is not seen. With a visible main frame it is
// centred across the frame's content area and set at its top; otherwise it goes to the corner of
// the design-ratio rectangle fitted to the view's width.
void CustomUI::PlaceForNextShowing() {
    auto* frame = dynamic_cast<CustomUI*>(GetMainFrameUI());
    int width = 0;
    int height = 0;
    GetClientSize(width, height);
    if (frame != nullptr && frame != this && frame->IsVisible()) {
        ScreenRect content;
        frame->GetContentRect(content);
        SetPosition(content.left + (content.Width() - width) / 2, content.top);
        return;
    }
    ScreenRect fitted;
    FitAspectRect(fitted, nullptr, kDesignAspect, true);
    SetPosition(fitted.left, fitted.top);
}

void CustomUI::ShowNextScreen(int mode) {
    UI* next = next_;
    // Forgotten before the next screen is activated, so anything that sets next_ during the
    // activation is not overwritten afterwards.
    next_ = nullptr;
    if (next == nullptr) return;
    if (next->IsVisible()) {
        next->SetVisible(false);
        next->SetVisible(true);
        return;
    }
    next->Activate(true);
    if (auto* screen = dynamic_cast<CustomUI*>(next)) {
        // Going forward fades in at speed 2, going back at 5. The speed stays on that screen's
        // fade controller and so holds for its next fade-out too.
        screen->GetFadeCtrl()->SetSpeed(mode == kSwitchNext ? 2.0f : 5.0f);
        screen->FadeIn(false);
    }
}

// Nothing is shown yet: the call only records the target and starts the fade-out. Hiding at its
// end is essential, because Update waits for this screen to become invisible.
void CustomUI::SwitchTo(UI* next) {
    next_ = next;
    switchMode_ = kSwitchNext;
    FadeOut(true);
}

// Without an owner there is nothing to go back to: only the fade-out runs.
void CustomUI::Back() {
    next_ = GetParent();
    switchMode_ = next_ != nullptr ? kSwitchBack : kSwitchNone;
    FadeOut(true);
}

void CustomUI::OnActivate(bool) { focused_ = nullptr; }

// The main frame itself ignores the call, so it never hangs below another screen.
void CustomUI::SetAttachedBelow(UI* screen) {
    if (this != GetMainFrameUI()) attachedBelow_ = screen;
}

// ---- controllers ----

UI_ScrollCtrl* CustomUI::GetScrollCtrl() {
    if (dragScroll_ == nullptr) {
        dragScroll_ = new UI_ScrollCtrl(this);
        dragScroll_->SetFactor(2.0f);
        // The range is a fifth of the view height at the moment of creation, for example 160 for
        // 800; it does not follow later resizes.
        dragScroll_->SetRange(static_cast<int>(0.2f * static_cast<float>(ViewSize().height)));
    }
    return dragScroll_;
}

UI_FadeCtrl* CustomUI::GetFadeCtrl() {
    if (fade_ == nullptr) {
        fade_ = new UI_FadeCtrl(this);
        fade_->SetSpeed(2.0f);
    }
    return fade_;
}

UI_SlideCtrl* CustomUI::GetSlideCtrl() {
    if (slide_ == nullptr) {
        slide_ = new UI_SlideCtrl(this);
        const ScreenSize view = ViewSize();
        slide_->SetSpeeds(4.0f * static_cast<float>(view.width), static_cast<float>(view.height));
    }
    return slide_;
}

void CustomUI::FadeIn(bool hideWhenDone) {
    UI_FadeCtrl* fade = GetFadeCtrl();
    fade->SetHideWhenDone(hideWhenDone);
    fade->FadeIn();
    // A step of zero seconds lets the controller act at once instead of waiting for the next
    // frame's Update.
    fade->Update(0.0f);
}

void CustomUI::FadeOut(bool hideWhenDone) {
    UI_FadeCtrl* fade = GetFadeCtrl();
    fade->SetHideWhenDone(hideWhenDone);
    fade->FadeOut();
    fade->Update(0.0f);
}

bool CustomUI::IsSliding() const { return slide_ != nullptr && slide_->IsRunning(); }

void CustomUI::SlideIn(int horizontalMode, int verticalMode, float speedFactor, bool hideWhenDone) {
    const ScreenSize view = ViewSize();
    ScreenRect r;
    // The ratio asked for is the view's own, so the rectangle is the whole view; the height check
    // keeps a zero out of the division.
    FitAspectRect(r, &view, view.height > 0 ? static_cast<float>(view.width) / static_cast<float>(view.height) : 1.0f,
                  true);
    SlidePoint start;
    GetPosition(start.x, start.y);
    SlidePoint end = start;
    // Modes 1 and 3 bring the screen in from before or beyond the origin; 2 and 4 take it out on
    // those sides from where it stands; any other value leaves the axis alone. With origin 0 and
    // extent 800, mode 1 runs from -800 to 0 and mode 3 from 800 to 0.
    const auto along = [](int mode, int origin, int extent, int& from, int& to) {
        switch (mode) {
            case 1: to = origin; from = origin - extent; break;
            case 2: to = origin - extent; break;
            case 3: from = origin + extent; to = origin; break;
            case 4: to = origin + extent; break;
            default: break;
        }
    };
    along(horizontalMode, r.left, view.width, start.x, end.x);
    along(verticalMode, r.top, view.height, start.y, end.y);
    // One length sets the speed for both axes, so a slide across the view takes a similar time at
    // any view size. A vertical mode takes precedence when both are given.
    const float unit = static_cast<float>(verticalMode != 0 ? r.Height() : r.Width());
    UI_SlideCtrl* slide = GetSlideCtrl();
    slide->SetSpeeds(4.0f * unit * speedFactor, unit * speedFactor);
    slide->SetHideWhenDone(hideWhenDone);
    slide->Start(start, end);
    slide->Update(0.0f);
}

void CustomUI::HideChildren() {
    // Works on a snapshot, since hiding a child may change the list of children. Grandchildren are
    // hidden before their parent.
    for (UI* child : GetChildren().Snapshot()) {
        if (auto* screen = dynamic_cast<CustomUI*>(child)) screen->HideChildren();
        child->SetVisible(false);
    }
}

// ---- scrolling ----

ControlBase* CustomUI::FindControl(const char* name) const {
    const DesignerObject* object = GetProject().FindObject(name);
    return object != nullptr ? object->GetControl() : nullptr;
}

void CustomUI::AddScrollArea(ControlBase* area, ScrollBar* bar, bool dragEnabled) {
    scrollAreas_.push_back(ScrollArea{area, bar, dragEnabled});
}

// The screen area in which a press may start a drag of the whole screen; ScreenScrollInput tests
// against it.
ScreenRect CustomUI::ScrollRoom() const {
    int x = 0;
    int y = 0;
    GetPosition(x, y);
    int width = 0;
    int height = 0;
    GetClientSize(width, height);
    if (TestFlag(kKeptInFront)) return ScreenRect{x, y, x + width, y + height};
    ScreenRect room;
    auto* frame = dynamic_cast<CustomUI*>(GetMainFrameUI());
    if (frame != nullptr) {
        frame->GetContentRect(room);
    } else {
        const ScreenSize view = ViewSize();
        room = ScreenRect{0, 0, view.width, view.height};
    }
    if (attachedBelow_ != nullptr) {
        int bx = 0;
        int by = 0;
        int bw = 0;
        int bh = 0;
        attachedBelow_->GetPosition(bx, by);
        attachedBelow_->GetClientSize(bw, bh);
        // The strip covered by the screen above is taken out: one at y 40 with height 50 moves the
        // top down to at least 90.
        room.top = std::max(room.top, by + bh);
    }
    return room;
}

void CustomUI::AttachScreenScroll(ScrollBar* panel) {
    // Null detaches: deleting the controller also ends the screen's following of the bar in
    // Update.
    if (panel == nullptr) {
        delete screenScroll_;
        screenScroll_ = nullptr;
        return;
    }
    const ScreenSize view = ViewSize();
    ScreenRect room{0, 0, view.width, view.height};
    auto* frame = dynamic_cast<CustomUI*>(GetMainFrameUI());
    if (!IsModal() && frame != nullptr) frame->GetContentRect(room);
    if (screenScroll_ == nullptr) {
        screenScroll_ = new UI_ScrollCtrl(this);
        screenScroll_->SetFactor(2.0f);
        screenScroll_->SetRange(static_cast<int>(0.2f * static_cast<float>(view.height)));
    }
    int width = 0;
    int height = 0;
    GetClientSize(width, height);
    if (panel->IsVertical()) {
        // Update places the screen at minus the position, so Min puts its top at the room's top
        // and Max its bottom at the room's bottom. With a room from 60 to 560 and a height of 900
        // the range is -60 to 340. A screen shorter than the room gets Max equal to Min and cannot
        // scroll.
        panel->Min = -room.top;
        panel->Max = std::max(panel->Min, height - room.bottom);
    } else {
        panel->Min = -room.left;
        panel->Max = std::max(panel->Min, width - room.right);
    }
    panel->Position = panel->Min;
    screenScroll_->SetTarget(panel, false, true);
}

bool CustomUI::ScreenScrollMovedFrom(int offset) const {
    if (screenScroll_ == nullptr || screenScroll_->GetTarget() == nullptr) return false;
    // Movement counts only from twice the drag threshold, so small jitters of the pointer are not
    // taken for scrolling.
    return std::abs(screenScroll_->GetTarget()->Position - offset) >= 2 * RTContext::GetDragThreshold();
}

void CustomUI::LockScreenScroll(bool locked) {
    if (screenScroll_ != nullptr) screenScroll_->SetLocked(locked);
}

ControlBase* CustomUI::ControlUnder(int x, int y) const {
    UIManager* manager = GetManager();
    return manager != nullptr ? manager->GetDesktop()->ControlAt(x, y) : nullptr;
}

// ---- input ----

void CustomUI::OnInput(const UIEvent& event, bool& handled) {
    if (!IsVisible() || !IsEnabled()) return;
    switch (event.code) {
        case ui_event::kButtonDown:
        case ui_event::kPointerMove:
        case ui_event::kButtonUp: PointerInput(event, handled); return;
        case ui_event::kWheel: WheelInput(event, handled); return;
        case ui_event::kFocusChanged: FocusInput(event, handled); return;
        case ui_event::kKeyUp:
            // The view passes Escape's key up only (its key down never comes).
            if (event.value1 == plat::VK_ESCAPE && IsModal() && !handled) handled = OnEscape();
            return;
        default: return;
    }
}

bool CustomUI::OnEscape() {
    const UICreateContext& context = GetCreateContext();
    // Cancel comes before Close. The first of them that has a control is treated as clicked; with
    // neither, the key stays unhandled.
    for (const DesignerObject* button : {context.Cancel, context.Close}) {
        ControlBase* control = button != nullptr ? button->GetControl() : nullptr;
        if (control == nullptr) continue;
        OnClick(control);
        return true;
    }
    return false;
}

// Decides between the scroll of the whole screen and that of an inner area. An inner drag under
// way keeps the event when it runs along the same axis, or when it has already moved past the drag
// threshold; until then the screen may still take over a drag across it.
bool CustomUI::ScreenScrollTakes(const UIEvent& event) const {
    if (screenScroll_ == nullptr || screenScroll_->IsLocked() || event.value1 != 0) return false;
    if (dragScroll_ != nullptr && dragScroll_->IsDragging()) {
        const ScrollBar* target = dragScroll_->GetTarget();
        const ScrollBar* panel = screenScroll_->GetTarget();
        if (target != nullptr && panel != nullptr && target->IsVertical() == panel->IsVertical()) return false;
        if (dragScroll_->GetMovedDistance() > RTContext::GetDragThreshold()) return false;
    }
    return true;
}

void CustomUI::PointerInput(const UIEvent& event, bool& handled) {
    // Pointer events carry the point in value2, while wheel events carry it in value1.
    const auto* point = reinterpret_cast<const UIPoint*>(event.value2);
    if (point == nullptr) return;
    const auto x = static_cast<float>(point->x);
    const auto y = static_cast<float>(point->y);
    if (ScreenScrollTakes(event)) {
        ScreenScrollInput(event, handled);
        return;
    }
    const ControlBase* under = ControlUnder(point->x, point->y);
    for (const ScrollArea& area : scrollAreas_) {
        // The area must itself be the control the desktop finds at the point; another control
        // lying on top of it takes the press away from the scrolling.
        if (!area.dragEnabled || area.area != under || area.bar == nullptr) continue;
        UI_ScrollCtrl* scroll = GetScrollCtrl();
        if (event.code == ui_event::kButtonDown) {
            scroll->SetTarget(area.bar, false, true);
            scroll->OnPointerDown(x, y);
        } else if (scroll->GetTarget() == area.bar) {
            if (event.code == ui_event::kPointerMove) scroll->OnPointerMove(x, y);
            if (event.code == ui_event::kButtonUp) scroll->OnPointerUp(x, y);
        }
        return;
    }
}

void CustomUI::ScreenScrollInput(const UIEvent& event, bool& handled) {
    // Without a drag only a press matters here. A release is still passed to the inner controller,
    // which would otherwise go on believing that the button is down.
    if (screenScroll_->IsDragging() == false && event.code != ui_event::kButtonDown) {
        if (event.code == ui_event::kButtonUp && dragScroll_ != nullptr) dragScroll_->OnPointerUp(0, 0);
        return;
    }
    const auto* point = reinterpret_cast<const UIPoint*>(event.value2);
    const auto x = static_cast<float>(point->x);
    const auto y = static_cast<float>(point->y);
    switch (event.code) {
        case ui_event::kButtonDown:
            if (Contains(ScrollRoom(), point->x, point->y)) screenScroll_->OnPointerDown(x, y);
            return;
        case ui_event::kPointerMove: screenScroll_->OnPointerMove(x, y); break;
        default:
            screenScroll_->OnPointerUp(x, y);
            if (dragScroll_ != nullptr && dragScroll_->IsDragging()) {
                dragScroll_->OnPointerUp(x, y);
            }
            break;
    }
    // The event is marked handled only once the drag has passed the threshold, so a press with a
    // small movement can still reach the controls as a click.
    if (screenScroll_->GetMovedDistance() > RTContext::GetDragThreshold()) handled = true;
}

void CustomUI::WheelInput(const UIEvent& event, bool& handled) {
    const auto* point = reinterpret_cast<const UIPoint*>(event.value1);
    if (point == nullptr) return;
    const ControlBase* under = ControlUnder(point->x, point->y);
    for (const ScrollArea& area : scrollAreas_) {
        ScrollBar* bar = area.bar;
        if (bar == nullptr || !bar->Visible || area.area != under) continue;
        // The page is worked out anew at each turn, so it follows a resized area: 400 pixels give
        // 50 per notch.
        bar->PageSize = (bar->IsVertical() ? area.area->Height : area.area->Width) / 8;
        const int steps = TakeWheelSteps(static_cast<int>(event.value2));
        if (dragScroll_ != nullptr && dragScroll_->GetTarget() == bar) {
            // A bar the drag controller already aims at is moved through it, so the two do not
            // work against each other. The new offset counts from GetScrollTarget rather than from
            // the bar's present position, and the speed is four times the distance still to go.
            const int from = dragScroll_->GetScrollTarget(bar->Position);
            const int offset = from - bar->PageSize * steps;
            dragScroll_->ScrollTo(offset, static_cast<float>(std::abs(offset - bar->Position)) * 4.0f);
        } else {
            // The inner max keeps the limits in order, as std::clamp requires, when the content is
            // shorter than the area and Max lies below Min.
            bar->Position = std::clamp(bar->Position - bar->PageSize * steps, bar->Min, std::max(bar->Min, bar->Max));
        }
        // Handled even when the steps come to zero, since the fraction of a notch has been stored
        // for this area's next turn.
        handled = true;
        return;
    }
}

// Whole notches (100 each) of the wheel amount plus what earlier events left
// over. A touchpad sends fractions of a notch; they add up until they make a
// whole one, and a turn the other way drops what was left.
int CustomUI::TakeWheelSteps(int amount) {
    // Three events of 40 give 0, 0 and 1 step and leave 20; a following -30 drops the 20 and gives
    // 0 steps, leaving -30. The division cuts toward zero, so -150 is one step back with -50 left.
    if ((amount < 0 && wheelRemainder_ > 0) || (amount > 0 && wheelRemainder_ < 0)) wheelRemainder_ = 0;
    const int total = wheelRemainder_ + amount;
    const int steps = total / 100;
    wheelRemainder_ = total - steps * 100;
    return steps;
}

void CustomUI::FocusInput(const UIEvent& event, bool& handled) {
    auto* gaining = reinterpret_cast<ControlBase*>(event.value1);
    auto* losing = reinterpret_cast<ControlBase*>(event.value2);
    // The losing control is looked at only when nothing gains the focus; when it moves between two
    // controls of this screen, focused_ goes straight to the new one.
    if (gaining != nullptr) {
        if (OwnsControl(gaining)) {
            focused_ = gaining;
            handled = true;
        }
        return;
    }
    if (losing != nullptr && OwnsControl(losing)) {
        focused_ = nullptr;
        handled = true;
    }
}

// ---- placement ----

void CustomUI::GetDefaultPosition(int& x, int& y) {
    x = 0;
    y = 0;
    int width = 0;
    int height = 0;
    GetClientSize(width, height);
    auto* frame = dynamic_cast<CustomUI*>(GetMainFrameUI());
    // The places are tried in order: the content area of a visible main frame, then directly below
    // the attached screen, then the vertical alignment. The main frame is excluded from the first,
    // as it cannot be placed inside itself.
    if (frame != nullptr && frame != this && frame->IsVisible()) {
        ScreenRect content;
        frame->GetContentRect(content);
        x = content.left + (content.Width() - width) / 2;
        y = content.top;
        return;
    }
    if (attachedBelow_ != nullptr && attachedBelow_->IsVisible()) {
        int bw = 0;
        int bh = 0;
        // Takes over the attached screen's left edge as well, so the two line up.
        attachedBelow_->GetPosition(x, y);
        attachedBelow_->GetClientSize(bw, bh);
        y += bh;
        return;
    }
    const ScreenSize view = ViewSize();
    // With a view 800 high and a screen of 600, VAlign 3 gives y 100 and VAlign 2 gives 200; other
    // values leave it at the top.
    if (VAlign == 3) y = (view.height - height) / 2;
    if (VAlign == 2) y = view.height - height;
}

void CustomUI::MoveToDefaultPosition() {
    int x = 0;
    int y = 0;
    GetDefaultPosition(x, y);
    SetPosition(x, y);
}

// Twice the height of the focused control, so 60 for an edit field 30 high, and 0 while no control
// of this screen is recorded as focused.
int CustomUI::GetFocusReserve() const { return focused_ != nullptr ? 2 * focused_->Height : 0; }

// The whole view is the content area here. On the main frame this rectangle decides where other
// screens are placed and how far they scroll.
void CustomUI::GetContentRect(ScreenRect& out) const {
    const ScreenSize view = ViewSize();
    out = ScreenRect{0, 0, view.width, view.height};
}
