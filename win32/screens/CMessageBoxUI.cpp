/*
 * Runs the message box over controls that BindControls looks up by name in the designer project.
 * OnResize stretches the layout and records two positions from it, and showing the box then picks
 * the buttons, lays out the text and starts the fade-in. SetText builds the box from the bottom
 * panel upward, so it needs the geometry and textOffset_ that OnResize leaves behind. A click and
 * the cancel event both end in OnClick, which stores result_ and starts a fade-out that hides the
 * box. Controls absent from the layout stay null, so the methods test them before use.
 */
#include "screens/CMessageBoxUI.h"

#include "controls/ControlBase.h"
#include "controls/HTMLViewer.h"
#include "controls/Panel.h"
#include "designer/DesignerObject.h"
#include "globals/ProgramValues.h"
#include "project/UIProject.h"
#include "render/RenderDevice.h"
#include "screens/LayoutGeometry.h"
#include "uictrl/UI_FadeCtrl.h"

#include <algorithm>

namespace {

// ScaleToView divides the view's size by these, so a view of 920 by 450 gives a factor of 0.5 both
// ways.
constexpr float kDesignWidth = 1840.0f;
constexpr float kDesignHeight = 900.0f;

}  // namespace

// The fade control works on this box and is owned through a raw pointer, which the destructor
// deletes.
CMessageBoxUI::CMessageBoxUI() : fade_(new UI_FadeCtrl(this)) {}

CMessageBoxUI::~CMessageBoxUI() { delete fade_; }

std::string CMessageBoxUI::GetLayoutFile() { return BaseFolderFile("messageboxui.xml"); }

ControlBase* CMessageBoxUI::GetControl(const char* name) const {
    const DesignerObject* object = GetProject().FindObject(name);
    return object != nullptr ? object->GetControl() : nullptr;
}

// Makes the box the owner of the control's handlers. A name the layout lacks gives null, and the
// field stays null.
ControlBase* CMessageBoxUI::Bind(const char* name) {
    ControlBase* control = GetControl(name);
    if (control != nullptr) control->Handlers.Owner = this;
    return control;
}

void CMessageBoxUI::BindControls(UICreateContext& context) {
    MessageBoxUI::BindControls(context);
    boardPanel_ = Bind("BoardPanel");
    topPanel_ = Bind("TopPanel");
    bottomPanel_ = Bind("BottomPanel");
    // A control of another type also ends up null here, and SetText and Wheel then do nothing with
    // it.
    viewer_ = dynamic_cast<HTMLViewer*>(Bind("HTMLViewer"));
    separator1_ = Bind("SeperatorPanel1");
    separator2_ = Bind("SeperatorPanel2");
    basePanel_ = GetControl("BasePanel");
    if (basePanel_ != nullptr) {
        if (auto* panel = dynamic_cast<Panel*>(basePanel_)) {
            // The colour has to be saved before its alpha is cleared. In the other order backdrop_
            // would be transparent and PaintBackdrop would skip its fill.
            backdrop_ = panel->Color;
            panel->Color.A = 0.0f;
        }
        basePanel_->Handlers.Owner = this;
        basePanel_->Handlers.Kind2.Bind(&CMessageBoxUI::PaintBackdrop);
    }
    UIProject& project = GetProject();
    context.Anchor = project.FindObject("TopPanel");
    context.Ok = project.FindObject("OkButton");
    context.Cancel = project.FindObject("CancelButton");
    context.Yes = project.FindObject("YesButton");
    context.No = project.FindObject("NoButton");
    okButton_ = ButtonOf(context.Ok);
    // Sends the first ScaleToView after binding down its ReduceToGeometry branch; OnResize sets
    // the flag once that pass is done.
    scaledOnce_ = false;
    SetFlags(GetFlags() | kKeptInFront);
}

ControlBase* CMessageBoxUI::ButtonOf(const DesignerObject* object) const {
    return object != nullptr ? object->GetControl() : nullptr;
}

// The translucent BasePanel colour dims everything behind the box.
void CMessageBoxUI::PaintBackdrop(ControlBase* panel) {
    RenderDevice* device = RenderDevice::GetCurrent();
    if (device == nullptr || panel == nullptr) return;
    // A copy of the current viewport, put back at the end, because the null viewport set next
    // would otherwise stay in force for later drawing.
    const RenderRect savedViewport = device->GetViewport();
    device->SetViewport(nullptr);
    device->SetClip(nullptr);
    if (backdrop_.A > 0.0f) {
        int width = 0;
        int height = 0;
        device->GetSize(width, height);
        // The panel itself takes the surface's size too, so after a paint SetText measures its
        // room from the full surface height.
        panel->Left = 0;
        panel->Top = 0;
        panel->Width = width;
        panel->Height = height;
        const std::uint32_t kept = device->GetColor();
        device->SetColor(PackRgba(backdrop_));
        device->FillRect(0, 0, width, height);
        device->SetColor(kept);
    }
    device->SetViewport(&savedViewport);
}

// The order matters: scaling comes first, the two positions are read from the fresh geometry, and
// only then may OnVisibleChanged move controls again. scaledOnce_ is set last because ScaleToView
// reads it.
void CMessageBoxUI::OnResize(int width, int height) {
    ScaleToView(width, height);
    // Distance from the top panel's top to the text's top in scaled pixels: a viewer at 330 and a
    // panel at 300 give 30. SetText moves both, so it can't measure this itself.
    if (topPanel_ != nullptr && viewer_ != nullptr) textOffset_ = viewer_->Top - topPanel_->Top;
    if (okButton_ != nullptr) okDesignedLeft_ = okButton_->Left;
    // Scaling has undone the layout made for the current text and buttons, so a visible box goes
    // through the whole showing step again, fade-in included.
    if (IsVisible()) OnVisibleChanged(true);
    scaledOnce_ = true;
}

// Every control back at its design geometry, stretched by the view's size
// over the design size; fonts keep their sizes.
void CMessageBoxUI::ScaleToView(int width, int height) {
    const float kx = static_cast<float>(width) / kDesignWidth;
    const float ky = static_cast<float>(height) / kDesignHeight;
    for (DesignerObject* object : GetProject().Objects) {
        ControlBase* control = object->GetControl();
        if (control == nullptr) continue;
        // Both branches are there to start from the design values, so factors never pile up: a
        // width of 200 at factor 0.5 is 100 after every resize, not 100 and then 50.
        if (!scaledOnce_) {
            ReduceToGeometry(object->Properties);
        } else {
            object->ApplyProperties();
        }
        control->Left = ScalePosition(control->Left, kx);
        control->Top = ScalePosition(control->Top, ky);
        // Adding 0.5 before the truncating cast rounds a non-negative size to the nearest pixel:
        // 101 at 0.5 is 50.5 and becomes 51.
        control->Width = static_cast<int>(static_cast<float>(control->Width) * kx + 0.5f);
        control->Height = static_cast<int>(static_cast<float>(control->Height) * ky + 0.5f);
    }
}

void CMessageBoxUI::OnVisibleChanged(bool visible) {
    UI::OnVisibleChanged(visible);
    if (!visible) {
        if (okButton_ != nullptr) okButton_->Left = okDesignedLeft_;
        return;
    }
    // Undoes the centring of an earlier OK-only showing, which would otherwise misplace the button
    // beside Cancel.
    if (okButton_ != nullptr) okButton_->Left = okDesignedLeft_;
    if (separator2_ != nullptr) {
        if (Buttons == kOkOnly) {
            separator2_->Hide();
            // Centres the lone button on the hidden separator's left edge: a separator at 900 and
            // a button 120 wide give 840.
            if (okButton_ != nullptr) okButton_->Left = separator2_->Left - okButton_->Width / 2;
        } else {
            separator2_->Show();
        }
    }
    fade_->SetSpeed(8.0f);
    // OnClick turns this on for the fade-out, so it must be off again before the box fades in.
    fade_->SetHideWhenDone(false);
    fade_->FadeIn();
    fade_->Update(0.0f);
    ShowButtons();
    SetText(Text);
}

// Hides all four buttons first, so a set shown earlier leaves nothing behind; button set 3 reaches
// the default case and shows none.
void CMessageBoxUI::ShowButtons() {
    const UICreateContext& context = GetCreateContext();
    ControlBase* cancel = ButtonOf(context.Cancel);
    ControlBase* yes = ButtonOf(context.Yes);
    ControlBase* no = ButtonOf(context.No);
    for (ControlBase* button : {okButton_, cancel, yes, no}) {
        if (button != nullptr) button->Hide();
    }
    const auto show = [](ControlBase* button) {
        if (button != nullptr) button->Show();
    };
    switch (Buttons) {
        case 0: show(okButton_); break;
        case 1:
            show(okButton_);
            show(cancel);
            break;
        case 2:
            show(yes);
            show(no);
            break;
        default: break;
    }
}

// Lays the box out around the text with the bottom panel as the fixed edge. It does nothing unless
// the viewer and the top and bottom panels all exist.
void CMessageBoxUI::SetText(const std::string& text) {
    if (viewer_ == nullptr || topPanel_ == nullptr || bottomPanel_ == nullptr) return;
    viewer_->Document.items = {"<center>", text, "</center>"};
    viewer_->RebuildDocument(false, 0);
    const HtmlDocument* document = viewer_->ShownDocument();
    const int content = (document != nullptr ? document->height : 0) + 2 * viewer_->ClientMargin;
    // Height left between the top and bottom panels inside BasePanel; without that panel the
    // text's height has no limit.
    const int room = basePanel_ != nullptr ? basePanel_->Height - topPanel_->Height - bottomPanel_->Height : content;
    // With 700 pixels of room, a content height of 500 is used whole and one of 800 is cut to 700,
    // leaving the rest to scrolling.
    viewer_->Height = std::min(content, room);
    viewer_->UpdateScrollRange();
    // A short text still gets a band a quarter as high as the top panel is wide: a width of 400
    // gives at least 100.
    const int band = std::max(viewer_->Height, topPanel_->Width / 4);
    // With the bottom panel at 600, a band of 100 and an offset of 30, the top panel goes to 470.
    // A 60 pixel text is then centred in the band at 470 + 30 + 20 = 520.
    topPanel_->Top = bottomPanel_->Top - band - textOffset_;
    if (boardPanel_ != nullptr) {
        boardPanel_->Top = topPanel_->Top + topPanel_->Height;
        boardPanel_->Height = bottomPanel_->Top - boardPanel_->Top;
    }
    viewer_->Top = topPanel_->Top + textOffset_ + (band - viewer_->Height) / 2;
    SetAnchorPoint(topPanel_->Left, topPanel_->Top);
    SetClientSize(topPanel_->Width, bottomPanel_->Top + bottomPanel_->Height - topPanel_->Top);
    Align(3, 3);
}

void CMessageBoxUI::Update(float seconds) {
    fade_->Update(seconds);
    // Pins the panel to the origin at every update, whatever has moved it since the last one.
    if (basePanel_ != nullptr) {
        basePanel_->Left = 0;
        basePanel_->Top = 0;
    }
}

void CMessageBoxUI::OnActivate(bool active) {
    if (active) BringToFront(nullptr);
}

// The clicked button's result is kept and the box fades out; the fade hides
// it at the end, and hiding reports the result to the asking screen.
void CMessageBoxUI::OnClick(ControlBase* control) {
    const UICreateContext& context = GetCreateContext();
    const std::pair<const DesignerObject*, int> buttons[] = {
        {context.Ok, kOk}, {context.Cancel, kCancel}, {context.Yes, kYes}, {context.No, kNo}};
    // A control that matches none of the four leaves result_ as it was, yet the fade-out below
    // still starts.
    for (const auto& [object, result] : buttons) {
        if (object != nullptr && object->GetControl() == control) result_ = result;
    }
    fade_->SetSpeed(5.0f);
    fade_->SetHideWhenDone(true);
    fade_->FadeOut();
}

void CMessageBoxUI::OnEvent(const UIEvent& event, bool& handled) {
    switch (event.code) {
        case 3:
            // A box that has a parent leaves this event unhandled.
            if (GetParent() != nullptr) return;
            Caption.clear();
            Buttons = kOkOnly;
            // The event carries the text as a pointer to characters stored in an integer; zero
            // stands for an empty text.
            Text = event.value1 != 0 ? reinterpret_cast<const char*>(event.value1) : "";
            // A box already on screen must be laid out here; a hidden one gets its text from
            // OnVisibleChanged.
            if (IsVisible()) SetText(Text);
            Activate(true);
            handled = true;
            return;
        case 1: Cancel(handled); return;
        case ui_event::kWheel: Wheel(event, handled); return;
        default: return;
    }
}

// Answers as the refusing button of the current set would: OK when it is alone, Cancel for sets 1
// and 3, No for set 2. Passing through OnClick gives the same result and fade as a real click. A
// hidden or disabled box, or a missing button, leaves the event unhandled.
void CMessageBoxUI::Cancel(bool& handled) {
    if (!IsVisible() || !IsEnabled()) return;
    const UICreateContext& context = GetCreateContext();
    const DesignerObject* button = nullptr;
    switch (Buttons) {
        case 0: button = context.Ok; break;
        case 1:
        case 3: button = context.Cancel; break;
        case 2: button = context.No; break;
        default: return;
    }
    ControlBase* control = ButtonOf(button);
    if (control == nullptr) return;
    OnClick(control);
    handled = true;
}

void CMessageBoxUI::Wheel(const UIEvent& event, bool& handled) {
    if (!IsVisible() || !IsEnabled()) return;
    // Set before the hit test, so a visible, enabled box takes the wheel even when the pointer is
    // beside the text.
    handled = true;
    const auto* point = reinterpret_cast<const UIPoint*>(event.value1);
    if (viewer_ == nullptr || point == nullptr || viewer_->VScrollBar == nullptr) return;
    if (point->x < viewer_->Left || point->x >= viewer_->Left + viewer_->Width || point->y < viewer_->Top ||
        point->y >= viewer_->Top + viewer_->Height) {
        return;
    }
    ScrollBar* bar = viewer_->VScrollBar;
    // One notch moves an eighth of the viewer's height per 100 in value2. At a height of 400 the
    // step is 50, so from position 200 a value of 100 goes to 150 and -100 goes to 250.
    const int step = viewer_->Height / 8;
    const int moved = static_cast<int>(static_cast<float>(bar->Position) -
                                       static_cast<float>(step) * (static_cast<float>(event.value2) / 100.0f));
    // std::clamp needs its upper bound not below the lower one, and the inner max ensures that
    // when Max is less than Min.
    bar->Position = std::clamp(moved, bar->Min, std::max(bar->Min, bar->Max));
}
