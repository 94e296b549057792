// The abstract base of every control drawn in the view: the rectangle (from
// ControlGeometry, in desktop pixels for children too), the state flags, the
// canvas bound to the control, the owned child controls, the link to the
// desktop manager while attached, the bound event handlers and the common
// designer properties.
//
// The virtual operations below are in the order the desktop manager and the
// designer objects rely on; kinds append their own after them. An event
// operation a kind overrides does its own reaction first and then calls the
// base operation, so the bound handler sees the new state.
#pragma once

#include "canvas/Canvas.h"
#include "canvas/ControlGeometry.h"
#include "controls/EventHandlers.h"
#include "designer/DesignerProperty.h"

#include <string>
#include <string_view>
#include <vector>

class DesignerObject;
class DesktopManager;

class ControlBase : public ControlGeometry {
public:
    ControlBase();
    // Detaches the control when it is attached, then destroys every child.
    virtual ~ControlBase();
    ControlBase(const ControlBase&) = delete;
    ControlBase& operator=(const ControlBase&) = delete;

    virtual void Show();
    // Also clears the focus when this control or a descendant holds it.
    virtual void Hide();
    // On every child too; disabling clears a focus held inside the control.
    virtual void SetEnabled(bool enabled);
    // Asks the desktop manager for the focus; nothing while detached.
    virtual void SetFocus();
    virtual void LoadProperties(DesignerObject& source, std::string_view prefix);
    virtual void SaveProperties(PropertyList& target, std::string_view prefix);
    // The deepest visible, pickable control under the desktop point: the
    // children from the last to the first, then this control (edges
    // inclusive); null when none.
    virtual ControlBase* HitTest(int x, int y);
    virtual void Update();
    // Draws the visible children, each clipped to its own rectangle.
    virtual void Draw();
    // Kinds that cache a layout lay out again at the next Update.
    virtual void Invalidate();
    virtual void OnMouseMove(int x, int y);
    virtual void OnMouseDown(int button, int x, int y);
    // A silent release updates state without calling the bound handler.
    virtual void OnMouseUp(int button, int x, int y, bool silent);
    virtual void OnKeyDown(int key);
    virtual void OnKeyUp(int key);
    virtual void OnChar(const char* text);
    virtual void OnMouseEnter();
    virtual void OnMouseLeave();
    virtual void OnClick();
    virtual void OnDoubleClick(int button, int x, int y);
    virtual void OnDragBegin(int x, int y);
    virtual void OnDrop(ControlBase* target);
    virtual void OnDragMove(int dx, int dy);
    virtual void OnWheel(int steps);
    virtual void OnAttach();
    virtual void OnDetach();

    // Takes ownership; null is ignored. The child gets this control's desktop.
    void AddChild(ControlBase* child);
    // This control or, recursively, one of its descendants.
    bool Contains(const ControlBase* other) const;
    // Moves the direct children only.
    void OffsetBy(int dx, int dy);
    // Z order among the top-level controls; nothing while detached or for a
    // control that is not top-level.
    void BringToFront();
    void SendToBack();
    void BringAbove(ControlBase* other);
    void SendBelow(ControlBase* other);

    // Hands the name to the desktop manager's sound hook; nothing while
    // detached, without a hook or for an empty name.
    void PlaySound(const std::string& name);

    int GroupId = 0;
    bool Draggable = false;
    bool Pickable = true;
    bool ShowHint = false;
    std::string Hint;
    ::Canvas Canvas{this};
    EventHandlers Handlers;
    bool Visible = true;
    bool Pressed = false;
    bool Dragging = false;
    bool Enabled = true;
    bool Hovered = false;
    bool Focused = false;
    bool Focusable = false;
    DesktopManager* Desktop = nullptr;
    int ZIndex = 0;
    std::vector<ControlBase*> Children;

private:
    // The desktop's focused control is this one or inside it.
    bool HoldsFocus() const;
};
