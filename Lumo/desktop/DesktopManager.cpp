/*
 * Routes pointer and key input to controls and paints them in order. Moves and releases go to the
 * captured control, else the pressed one, else the one ControlAt finds under the pointer, with
 * coordinates relative to its Left and Top. A left press stays recorded until release, so moves
 * outside the control still reach it, and a release over it becomes focus and click. Attaching,
 * detaching and reordering change the list under the lock and raise a version number, which tells
 * DrawFrame when its copy is stale. The state pointers are plain addresses, so taking a control
 * out must clear them too.
 */
#include "desktop/DesktopManager.h"

#include "controls/BitPanel.h"
#include "controls/RangeMath.h"
#include "render/RenderDevice.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int kDefaultDesktopWidth = 800;
constexpr int kDefaultDesktopHeight = 600;
constexpr int kCursorSize = 32;
// A press turns into a drag once one move goes further than this.
constexpr int kDragThreshold = 2;
constexpr int kKeyEnter = 13;
constexpr int kKeySpace = 32;

bool IsPressKey(int key) { return key == kKeyEnter || key == kKeySpace; }

// The current device's viewport size; false without a device.
bool ViewportSize(int& width, int& height) {
    // Without a device the outputs stay untouched, so the constructor keeps its 800 x 600
    // defaults.
    const RenderDevice* device = RenderDevice::GetCurrent();
    if (device == nullptr) return false;
    const RenderRect& viewport = device->GetViewport();
    width = viewport.right - viewport.left;
    height = viewport.bottom - viewport.top;
    return true;
}

// Runs before deletion so that these controls no longer point at the manager being destroyed.
void ClearDesktopLinks(ControlBase* control) {
    control->Desktop = nullptr;
    for (ControlBase* child : control->Children) ClearDesktopLinks(child);
}

// Drops the manager's pointer when it names the control or a descendant.
void ForgetIfInside(ControlBase*& held, const ControlBase* control) {
    if (held != nullptr && control->Contains(held)) held = nullptr;
}

}  // namespace

DesktopManager::DesktopManager() {
    TooltipFont.Face = "Arial";
    TooltipFont.Size = 10;
    TooltipFont.Color = ColorRGBA{0.0f, 0.0f, 0.0f, 1.0f};
    TooltipFont.ShadowColor = ColorRGBA{0.0f, 0.0f, 0.0f, 1.0f};
    hintTimer_.Repeat = 0;
    hintTimer_.Interval = HintDelay;

    int width = kDefaultDesktopWidth;
    int height = kDefaultDesktopHeight;
    ViewportSize(width, height);
    desktopPanel_ = MakePanel(width, height);
    cursorPanel_ = MakePanel(kCursorSize, kCursorSize);
    desktopCanvas_ = &desktopPanel_->Canvas;
}

BitPanel* DesktopManager::MakePanel(int width, int height) {
    auto* panel = new BitPanel;
    // Attaching puts the panel in controls_, which is how the destructor comes to delete it.
    AttachControl(panel);
    panel->SetEnabled(false);
    panel->Hide();
    panel->Left = 0;
    panel->Top = 0;
    panel->Color = ColorRGBA{0.0f, 0.0f, 0.0f, 0.0f};
    panel->BevelStyle = Panel::BEVEL_NONE;
    panel->Width = width;
    panel->Height = height;
    return panel;
}

DesktopManager::~DesktopManager() {
    std::list<ControlBase*> attached;
    {
        // Swapping the list out first keeps the loop below valid whatever the deletes do to
        // controls_.
        CS_LOCK_SCOPE(lock_);
        attached.swap(controls_);
    }
    hovered_ = focused_ = pressed_ = captured_ = nullptr;
    for (ControlBase* control : attached) {
        ClearDesktopLinks(control);
        delete control;
    }
}

// The caller holds lock_. Lower indices sort first, which makes them front-most.
void DesktopManager::SortByZIndex() {
    ++controlsVersion_;
    // list::sort is stable: among equal indices the newer front entry stays first.
    controls_.sort([](const ControlBase* a, const ControlBase* b) { return a->ZIndex < b->ZIndex; });
}

void DesktopManager::AttachControl(ControlBase* control) {
    if (control == nullptr) return;
    // This also covers a control already attached here: it is taken out first, so it is not listed
    // twice.
    if (control->Desktop != nullptr) control->Desktop->DetachControl(control);
    control->Desktop = this;
    for (ControlBase* child : control->Children) {
        child->Desktop = this;
        child->OnAttach();
    }
    {
        CS_LOCK_SCOPE(lock_);
        // Pushing to the front and then sorting stably puts the control ahead of its equals: a new
        // 5 added to 0, 5 gives 0, new 5, old 5.
        controls_.push_front(control);
        SortByZIndex();  // counts the change
    }
    if (hovered_ != nullptr && hovered_->Dragging) CancelDrag(hovered_);
    control->OnAttach();
}

void DesktopManager::CancelDrag(ControlBase* control) {
    // The flag is cleared first so OnDrop runs with the drag already over; null says there is no
    // drop target.
    control->Dragging = false;
    control->OnDrop(nullptr);
}

void DesktopManager::ForgetInputState(ControlBase* control) {
    // OnDetach runs first, while Desktop still has its old value.
    control->OnDetach();
    control->Desktop = nullptr;
    ClearInputFlags(control);
}

void DesktopManager::ClearInputFlags(ControlBase* control) {
    control->Pressed = false;
    control->Hovered = false;
    control->Focused = false;
    control->Dragging = false;
    if (hovered_ == control) hovered_ = nullptr;
    // Going through SetFocus instead of resetting the pointer runs the OnFocus hook and the
    // control's OnMouseLeave.
    if (focused_ == control) SetFocus(nullptr);
    if (pressed_ == control) pressed_ = nullptr;
    if (captured_ == control) captured_ = nullptr;
}

void DesktopManager::ClearInputFlagsBelowChildren(const ControlBase* control) {
    for (ControlBase* child : control->Children) {
        for (ControlBase* grandchild : child->Children) {
            ClearInputFlags(grandchild);
            // A deeper control that took this desktop (a rich edit's line
            // editor does when focused) leaves it too, so it keeps no pointer
            // to a manager that may go first.
            if (grandchild->Desktop == this) grandchild->Desktop = nullptr;
            ClearInputFlagsBelowChildren(grandchild);
        }
    }
}

bool DesktopManager::DetachControl(ControlBase* control) {
    if (control == nullptr) return false;
    if (control->Dragging) CancelDrag(control);
    ForgetInputState(control);
    for (ControlBase* child : control->Children) ForgetInputState(child);
    // Hit tests answer the deepest control, so the manager may hold, and
    // drag, a grandchild (a list's scroll-bar drag bar): its state goes too,
    // or it would go on dragging after the control is attached again.
    ClearInputFlagsBelowChildren(control);
    // The calls above run control code, so this sweep comes after them and also drops a pointer
    // that such code has set again.
    ForgetIfInside(hovered_, control);
    ForgetIfInside(pressed_, control);
    ForgetIfInside(captured_, control);
    if (focused_ != nullptr && control->Contains(focused_)) SetFocus(nullptr);

    CS_LOCK_SCOPE(lock_);
    const auto it = std::find(controls_.begin(), controls_.end(), control);
    // A child control is not in the list: its input state is cleared all the same, but the answer
    // is false.
    if (it == controls_.end()) return false;
    controls_.erase(it);
    ++controlsVersion_;
    return true;
}

// The list has to stay in non-decreasing ZIndex order, because the next attach sorts it again and
// would undo any other arrangement. The moved control therefore gets an index that fits its new
// place, and those behind it shift.
void DesktopManager::ChangeZOrder(ControlBase* control, ControlBase* reference, bool behind) {
    CS_LOCK_SCOPE(lock_);
    const auto self = std::find(controls_.begin(), controls_.end(), control);
    if (self == controls_.end()) return;
    controls_.erase(self);
    ++controlsVersion_;

    // The control is already out of the list, so naming itself as reference, like naming an
    // unlisted control, ends up at the front or back of all.
    const auto anchor =
        reference != nullptr ? std::find(controls_.begin(), controls_.end(), reference) : controls_.end();
    if (anchor != controls_.end()) {
        auto inserted = controls_.insert(behind ? std::next(anchor) : anchor, control);
        control->ZIndex = reference->ZIndex + (behind ? 1 : 0);
        // Putting X in front of B in A0, B1, C2 gives A0, X1, B2, C3; putting it behind B gives
        // A0, B1, X2, C3.
        for (auto it = std::next(inserted); it != controls_.end(); ++it) ++(*it)->ZIndex;
        return;
    }
    if (controls_.empty()) {
        controls_.push_back(control);
        return;
    }
    if (behind) {
        control->ZIndex = controls_.back()->ZIndex + 1;
        controls_.push_back(control);
        return;
    }
    // The new front takes the old front's index and the rest shift: 3, 4 becomes 3, 4, 5.
    control->ZIndex = controls_.front()->ZIndex;
    for (ControlBase* other : controls_) ++other->ZIndex;
    controls_.push_front(control);
}

ControlBase* DesktopManager::ControlAt(int x, int y) {
    CS_LOCK_SCOPE(lock_);
    for (ControlBase* control : controls_) {
        // Skipping a control also keeps its children out of the search, since only its own HitTest
        // would reach them.
        if (!control->Visible || !control->Pickable) continue;
        if (ControlBase* hit = control->HitTest(x, y)) return hit;
    }
    return nullptr;
}

std::vector<ControlBase*> DesktopManager::GetControls() {
    CS_LOCK_SCOPE(lock_);
    return std::vector<ControlBase*>(controls_.begin(), controls_.end());
}

bool DesktopManager::IsAttached(const ControlBase* control) {
    CS_LOCK_SCOPE(lock_);
    // Compares addresses without reading through the pointer. A child control answers false, as
    // only top-level ones are listed.
    return std::find(controls_.begin(), controls_.end(), control) != controls_.end();
}

// Handlers see a fixed order: focused_ already names the new control when OnFocus runs, while the
// previous one keeps its Focused flag until after the hook.
void DesktopManager::SetFocus(ControlBase* control) {
    if (control == focused_) return;
    ControlBase* previous = focused_;
    const bool qualifies = control != nullptr && control->Enabled && control->Visible && control->Focusable &&
                           control->Desktop == this;
    if (qualifies) {
        focused_ = control;
        control->Focused = true;
        if (OnFocus != nullptr) OnFocus(control);
    } else {
        focused_ = nullptr;
        if (previous != nullptr && OnFocus != nullptr) OnFocus(nullptr);
    }
    if (previous != nullptr) {
        previous->Focused = false;
        previous->OnMouseLeave();
    }
}

void DesktopManager::UpdateHover() {
    ControlBase* old = hovered_;
    hovered_ = nullptr;
    // A dragged control stays hovered whatever lies under the pointer, so a fast move cannot lose
    // it.
    ControlBase* now = old != nullptr && old->Dragging ? old : ControlAt(pointerX_, pointerY_);
    hovered_ = now;
    if (now == old) return;
    hintTimer_.Stop();
    // The old control leaves before the new one enters, and hovered_ already names the new one
    // during both calls.
    if (old != nullptr) {
        old->Pressed = false;
        old->Dragging = false;
        old->Hovered = false;
        old->OnMouseLeave();
    }
    if (now != nullptr) {
        now->Hovered = true;
        now->OnMouseEnter();
        if (now->ShowHint && !now->Hint.empty()) {
            // The delay is read at each start, so a changed HintDelay counts from the next hover.
            hintTimer_.Interval = HintDelay;
            hintTimer_.Start();
        }
    }
}

ControlBase* DesktopManager::PointerTarget() {
    if (captured_ != nullptr) {
        // Set directly, without enter or leave calls: the control holds the pointer even outside
        // its bounds.
        hovered_ = captured_;
    } else if (pressed_ != nullptr) {
        hovered_ = pressed_;
    } else {
        UpdateHover();
    }
    return hovered_;
}

void DesktopManager::OnButtonDown(int button, int x, int y) {
    pointerX_ = x;
    pointerY_ = y;
    if (hovered_ != nullptr && hovered_->Dragging) return;
    // A new press ends any capture; OnMouseDown below may set it again.
    captured_ = nullptr;
    UpdateHover();
    ControlBase* control = hovered_;
    if (control == nullptr || !control->Enabled || control->Dragging) return;
    if (button == 0) {
        control->Pressed = true;
        // Only the left button is recorded, so other buttons do not hold the pointer.
        pressed_ = control;
    }
    control->OnMouseDown(button, x - control->Left, y - control->Top);
}

void DesktopManager::OnMouseMove(int x, int y) {
    const int previousX = pointerX_;
    const int previousY = pointerY_;
    pointerX_ = x;
    pointerY_ = y;
    ControlBase* target = PointerTarget();
    if (target == nullptr || !target->Enabled) return;
    if (target->Draggable && target->Pressed) {
        // The distance is from the last move, not from the press: going from 100 to 102 starts no
        // drag, going from 100 to 103 does.
        const bool farEnough =
            std::abs(x - previousX) > kDragThreshold || std::abs(y - previousY) > kDragThreshold;
        if (!target->Dragging && farEnough) {
            target->Dragging = true;
            target->OnDragBegin(previousX - target->Left, previousY - target->Top);
        }
        if (target->Dragging) {
            const int dx = x - previousX;
            const int dy = y - previousY;
            // The control moves by the pointer's step, so the local position keeps the grab point:
            // with Left 50, a pointer going from 100 to 110 gives Left 60 and still 50 inside.
            target->Left += dx;
            target->Top += dy;
            target->OnDragMove(dx, dy);
            target->OnMouseMove(x - target->Left, y - target->Top);
        }
    }
    target->OnMouseMove(x - target->Left, y - target->Top);
}

void DesktopManager::OnButtonUp(int button, int x, int y) {
    pointerX_ = x;
    pointerY_ = y;
    // Taken before pressed_ is cleared, so a release outside still reaches the control that was
    // pressed.
    ControlBase* target = PointerTarget();
    if (button == 0) pressed_ = nullptr;
    if (target == nullptr || !target->Enabled) return;
    ControlBase* focusBefore = focused_;

    if (target->Dragging) {
        // Ends the left press as well, so the Pressed check further down returns and a drop is not
        // also a click.
        if (button == 0) target->Pressed = false;
        target->Dragging = false;
        const bool wasVisible = target->Visible;
        target->Visible = false;  // the drop target is never the dragged control
        ControlBase* dropTarget = ControlAt(x, y);
        target->Visible = wasVisible;
        target->OnDrop(dropTarget);
    }
    if (button != 0) {
        target->OnMouseUp(button, x - target->Left, y - target->Top, false);
        return;
    }
    if (!target->Pressed) return;
    target->OnMouseUp(0, x - target->Left, y - target->Top, false);
    target->Pressed = false;
    // A release elsewhere, or over a child of the target, gives no focus and no click.
    if (ControlAt(x, y) != target) return;
    // If a handler above has already moved the focus, its choice stands.
    if (focused_ == focusBefore) target->SetFocus();
    target->OnClick();
}

void DesktopManager::OnDoubleClick(int button, int x, int y) {
    pointerX_ = x;
    pointerY_ = y;
    ControlBase* target = nullptr;
    if (captured_ != nullptr) {
        target = hovered_ = captured_;
    } else if (pressed_ != nullptr) {
        target = hovered_ = pressed_;
        if (button == 0) pressed_ = nullptr;
    } else {
        UpdateHover();
        target = hovered_;
    }
    if (target == nullptr || !target->Enabled || !target->Visible || !target->Pickable) return;
    // A captured or pressed target may lie away from the pointer, so the point is tested against
    // it.
    if (target->HitTest(x, y) == nullptr) return;
    target->OnDoubleClick(button, x - target->Left, y - target->Top);
}

void DesktopManager::OnKeyDown(int key) {
    ControlBase* control = focused_;
    if (control == nullptr || !control->Enabled || !control->Visible) return;
    // Marks the press that OnKeyUp turns into a click; pressed_ stays untouched, so the pointer is
    // not held.
    if (IsPressKey(key)) control->Pressed = true;
    control->OnKeyDown(key);
}

void DesktopManager::OnKeyUp(int key) {
    ControlBase* control = focused_;
    if (control == nullptr || !control->Enabled) return;
    if (control->Pressed && IsPressKey(key)) {
        control->Pressed = false;
        control->OnClick();
    }
    // The click may have moved the focus.
    if (focused_ != nullptr) focused_->OnKeyUp(key);
}

void DesktopManager::OnChar(const char* text) {
    if (focused_ != nullptr && focused_->Enabled) focused_->OnChar(text);
}

void DesktopManager::CancelPress() {
    ControlBase* old = hovered_;
    hovered_ = nullptr;
    pressed_ = nullptr;
    if (old == nullptr || !old->Pressed) return;
    // The true argument marks a cancelled press. With Pressed off afterwards, a later button
    // release finds nothing to click.
    old->OnMouseUp(0, pointerX_ - old->Left, pointerY_ - old->Top, true);
    old->Pressed = false;
}

void DesktopManager::GetPointerPos(int& x, int& y) const {
    x = pointerX_;
    y = pointerY_;
}

void DesktopManager::DrawFrame() {
    int width = 0;
    int height = 0;
    if (ViewportSize(width, height)) {
        desktopPanel_->Width = width;
        desktopPanel_->Height = height;
    }
    // The previous frame's copy of the list, taken again only when the list
    // changed since; a frame drawn from inside a frame finds the member empty
    // and makes its own.
    std::vector<ControlBase*> controls;
    controls.swap(frameControls_);
    std::uint64_t version = frameControlsVersion_;
    {
        CS_LOCK_SCOPE(lock_);
        // A nested frame can find a matching version with an empty list, so emptiness is tested as
        // well.
        if (controls.empty() || version != controlsVersion_) {
            controls.assign(controls_.begin(), controls_.end());
            version = controlsVersion_;
        }
    }
    // The back-most control is drawn first so that nearer ones cover it.
    for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
        ControlBase* control = *it;
        control->Update();
        // Update runs for hidden controls too and may change Visible, so the test comes after it.
        // The cursor panel waits for DrawCursor, which puts it on top.
        if (!control->Visible || control == cursorPanel_) continue;
        // One larger than the control each way: 100 x 20 gives 0, 0, 101, 21.
        const RenderRect clip{0, 0, range_math::SatSum(control->Width, 1), range_math::SatSum(control->Height, 1)};
        control->Canvas.SetClipRect(&clip);
        control->Draw();
        control->Handlers.Kind2.Call(control->Handlers.Owner, control);
    }
    // The copy and its version go back together, so they match even when a nested frame has stored
    // its own pair meanwhile.
    frameControls_.swap(controls);
    frameControlsVersion_ = version;
    if (RenderDevice* device = RenderDevice::GetCurrent()) device->SetClip(nullptr);
    DrawCursor();
    DrawTooltip();
}

void DesktopManager::DrawCursor() {
    // Moved even while hidden, because DrawTooltip takes the pointer position from this panel and
    // so must run afterwards.
    cursorPanel_->Left = pointerX_;
    cursorPanel_->Top = pointerY_;
    if (cursorPanel_->Visible) cursorPanel_->Draw();
}

void DesktopManager::DrawTooltip() {
    if (hovered_ == nullptr) return;
    hintTimer_.Update();
    if (!hintTimer_.Shown || hovered_->Hint.empty()) return;

    ::Canvas& canvas = *desktopCanvas_;
    canvas.Font.CopyFrom(TooltipFont);
    std::string text = hovered_->Hint;
    int width = 0;
    int height = 0;
    canvas.MeasureText(text, width, height);
    // The hook may change the text and its size, so it runs before the placement is worked out.
    if (OnTooltipText != nullptr) OnTooltipText(hovered_, text, width, height);

    const int cursorX = cursorPanel_->Left;
    const int cursorY = cursorPanel_->Top;
    // Kept inside the right edge: on a desktop 800 wide, a text 50 wide at 780 moves to 750.
    const int x = cursorX + width >= desktopPanel_->Width ? desktopPanel_->Width - width : cursorX;
    // Above the pointer when there is room, else below the cursor panel: at y 10, a height of 16
    // gives 10 + 32 = 42.
    const int y = cursorY - height <= 0 ? cursorY + cursorPanel_->Height : cursorY - height;
    // This hook replaces the default box and text altogether.
    if (OnTooltipDraw != nullptr) {
        OnTooltipDraw(cursorX, cursorY);
        return;
    }
    canvas.Color = TooltipColor;
    canvas.MoveTo(x, y);
    canvas.FillRect(width, height);
    canvas.DrawText(text);
    canvas.Color = ColorRGBA{0.0f, 0.0f, 0.0f, 0.8f};
    canvas.MoveTo(x - 1, y - 1);
    canvas.FrameRect(width + 1, height + 1);
}

void DesktopManager::PlaySound(const std::string& name) {
    if (OnSound != nullptr && !name.empty()) OnSound(name.c_str());
}

void DesktopManager::NotifyCaret(ControlBase* edit, int caret) {
    if (OnCaret != nullptr) OnCaret(edit, caret);
}
