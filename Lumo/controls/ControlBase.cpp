/*
 * Supplies the behaviour controls share: a tree of owned children that is walked for hit testing,
 * updating and drawing, and events that are forwarded to the bound handlers. Focus, z order and
 * sound go to the desktop manager through Desktop, and those requests do nothing while the link is
 * null. Children are drawn first to last and hit-tested last to first, so the one painted on top
 * is found first.
 */
#include "controls/ControlBase.h"

#include "controls/ControlProperties.h"
#include "controls/RangeMath.h"
#include "desktop/DesktopManager.h"

namespace cp = control_properties;

ControlBase::ControlBase() = default;

ControlBase::~ControlBase() {
    // The whole tree leaves the manager while the children still exist: the
    // manager then forgets any descendant it holds as hovered, pressed,
    // captured, focused or dragged, so nothing it keeps points at freed memory.
    if (Desktop != nullptr) Desktop->DetachControl(this);
    // Each child's destructor deletes its own children in turn. By this point the derived part of
    // this object is gone, so virtual calls on it reach the ControlBase versions.
    for (ControlBase* child : Children) delete child;
    Children.clear();
}

bool ControlBase::HoldsFocus() const {
    if (Desktop == nullptr) return false;
    ControlBase* focused = Desktop->GetFocusedControl();
    return focused != nullptr && Contains(focused);
}

void ControlBase::Show() {
    Visible = true;
    // A hover flag from before the control was hidden would be stale, so it starts cleared until
    // the pointer is reported again.
    Hovered = false;
}

void ControlBase::Hide() {
    Visible = false;
    Hovered = false;
    // HoldsFocus is true only when Desktop is set, so the pointer needs no second check. The
    // children's own Visible flags are left alone.
    if (HoldsFocus()) Desktop->SetFocus(nullptr);
}

void ControlBase::SetEnabled(bool enabled) {
    Enabled = enabled;
    for (ControlBase* child : Children) child->SetEnabled(enabled);
    // A child added while detached has no desktop of its own, so the check
    // covers the whole tree rather than trusting each child's own.
    if (!enabled && HoldsFocus()) Desktop->SetFocus(nullptr);
}

void ControlBase::SetFocus() {
    if (Desktop != nullptr) Desktop->SetFocus(this);
}

void ControlBase::LoadProperties(DesignerObject& source, std::string_view prefix) {
    cp::Load(source, prefix, "Left", Left);
    cp::Load(source, prefix, "Top", Top);
    cp::Load(source, prefix, "Width", Width);
    cp::Load(source, prefix, "Height", Height);
    cp::Load(source, prefix, "GroupId", GroupId);
    // Enabled and Visible are written straight to the fields: loading does not go through
    // SetEnabled, Show or Hide, so children keep their flags and the focus is not touched.
    cp::Load(source, prefix, "Enabled", Enabled);
    cp::Load(source, prefix, "Visible", Visible);
    cp::Load(source, prefix, "Draggable", Draggable);
    cp::Load(source, prefix, "Pickable", Pickable);
    cp::Load(source, prefix, "ShowHint", ShowHint);
    cp::Load(source, prefix, "Hint", Hint);
}

void ControlBase::SaveProperties(PropertyList& target, std::string_view prefix) {
    cp::SaveInt(target, prefix, "Left", Left);
    cp::SaveInt(target, prefix, "Top", Top);
    cp::SaveInt(target, prefix, "Width", Width);
    cp::SaveInt(target, prefix, "Height", Height);
    cp::SaveInt(target, prefix, "GroupId", GroupId);
    cp::SaveBool(target, prefix, "Enabled", Enabled);
    cp::SaveBool(target, prefix, "Visible", Visible);
    cp::SaveBool(target, prefix, "Draggable", Draggable);
    cp::SaveBool(target, prefix, "Pickable", Pickable);
    cp::SaveBool(target, prefix, "ShowHint", ShowHint);
    cp::SaveString(target, prefix, "Hint", Hint);
}

ControlBase* ControlBase::HitTest(int x, int y) {
    for (auto it = Children.rbegin(); it != Children.rend(); ++it) {
        ControlBase* child = *it;
        // Skipping a child skips its whole subtree, even descendants that are visible and pickable
        // themselves. This control's own flags are not tested here; that is left to the caller.
        if (!child->Visible || !child->Pickable) continue;
        if (ControlBase* hit = child->HitTest(x, y)) return hit;
    }
    // Both edges count: Left 10 and Width 5 accept x from 10 to 15. Children were tried before
    // this check, so one lying outside its parent can still be hit.
    const bool inside = Left <= x && x <= range_math::SatSum(Left, Width) && Top <= y &&
                        y <= range_math::SatSum(Top, Height);
    return inside ? this : nullptr;
}

namespace {

// Out of line so that a control without children (most of them) returns from
// Update without setting up the loop's frame.
[[gnu::noinline]] void UpdateAll(const std::vector<ControlBase*>& children) {
    // Hidden children are updated too. An Update must not add to or remove from this list, since
    // that would invalidate the running loop.
    for (ControlBase* child : children) child->Update();
}

}  // namespace

void ControlBase::Update() {
    if (!Children.empty()) UpdateAll(Children);
}

void ControlBase::Draw() {
    if (Children.empty()) return;
    const RenderRect saved = Canvas.GetClipRect();
    for (ControlBase* child : Children) {
        if (!child->Visible) continue;
        // The clip is in the child's own coordinates, hence the zero origin, although Left and Top
        // hold desktop pixels.
        const RenderRect own{0, 0, child->Width, child->Height};
        child->Canvas.SetClipRect(&own);
        child->Draw();
    }
    Canvas.SetClipRect(&saved);
}

void ControlBase::Invalidate() {}

// Owner is the object the handler is called on and this is passed as the sender. The event methods
// below forward in the same way.
void ControlBase::OnMouseMove(int x, int y) { Handlers.MouseMove.Call(Handlers.Owner, this, x, y); }

void ControlBase::OnMouseDown(int button, int x, int y) { Handlers.MouseDown.Call(Handlers.Owner, this, button, x, y); }

void ControlBase::OnMouseUp(int button, int x, int y, bool silent) {
    if (!silent) Handlers.MouseUp.Call(Handlers.Owner, this, button, x, y);
}

void ControlBase::OnKeyDown(int key) { Handlers.KeyDown.Call(Handlers.Owner, this, key); }

void ControlBase::OnKeyUp(int key) { Handlers.KeyUp.Call(Handlers.Owner, this, key); }

void ControlBase::OnChar(const char* text) { Handlers.Char.Call(Handlers.Owner, this, text); }

void ControlBase::OnMouseEnter() { Handlers.MouseEnter.Call(Handlers.Owner, this); }

void ControlBase::OnMouseLeave() { Handlers.MouseLeave.Call(Handlers.Owner, this); }

void ControlBase::OnClick() { Handlers.Click.Call(Handlers.Owner, this); }

void ControlBase::OnDoubleClick(int button, int x, int y) {
    Handlers.DoubleClick.Call(Handlers.Owner, this, button, x, y);
}

void ControlBase::OnDragBegin(int x, int y) { Handlers.DragBegin.Call(Handlers.Owner, this, x, y); }

void ControlBase::OnDrop(ControlBase* target) { Handlers.Drop.Call(Handlers.Owner, this, target); }

void ControlBase::OnDragMove(int dx, int dy) { Handlers.DragMove.Call(Handlers.Owner, this, dx, dy); }

void ControlBase::OnWheel(int steps) { Handlers.Wheel.Call(Handlers.Owner, this, steps); }

void ControlBase::OnAttach() {}

void ControlBase::OnDetach() {}

void ControlBase::AddChild(ControlBase* child) {
    if (child == nullptr) return;
    Children.push_back(child);
    // The link is given to the child itself and not to children it already has. The child must not
    // be in a second list or added twice, because the destructor deletes each entry.
    child->Desktop = Desktop;
}

bool ControlBase::Contains(const ControlBase* other) const {
    // A control contains itself, so HoldsFocus also covers focus on the control proper. A null
    // argument matches nothing and gives false.
    if (other == this) return true;
    for (const ControlBase* child : Children) {
        if (child->Contains(other)) return true;
    }
    return false;
}

void ControlBase::OffsetBy(int dx, int dy) {
    // Children store desktop positions and do not follow their parent by themselves. With (5, -3)
    // a child at (10, 20) goes to (15, 17), while this control and any grandchildren stay where
    // they are.
    for (ControlBase* child : Children) {
        child->Left = range_math::SatSum(child->Left, dx);
        child->Top = range_math::SatSum(child->Top, dy);
    }
}

void ControlBase::BringToFront() {
    // In this call and the three below, a null second argument means the end of the order rather
    // than a neighbour, and the last argument is true for moving behind, false for moving in
    // front.
    if (Desktop != nullptr) Desktop->ChangeZOrder(this, nullptr, false);
}

void ControlBase::SendToBack() {
    if (Desktop != nullptr) Desktop->ChangeZOrder(this, nullptr, true);
}

void ControlBase::BringAbove(ControlBase* other) {
    if (Desktop != nullptr) Desktop->ChangeZOrder(this, other, false);
}

void ControlBase::SendBelow(ControlBase* other) {
    if (Desktop != nullptr) Desktop->ChangeZOrder(this, other, true);
}

void ControlBase::PlaySound(const std::string& name) {
    if (Desktop != nullptr) Desktop->PlaySound(name);
}
