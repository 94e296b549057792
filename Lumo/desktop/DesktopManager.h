// Owns every control on the screen: the top-level controls in z order (the
// first entry is the front-most, hit first and drawn last), the desktop panel
// that covers the view and the cursor panel that follows the pointer, and the
// input state (hovered, pressed, captured, focused, dragged). It turns the
// toolkit's input calls into the controls' event operations, draws one frame
// and shows a control's hint as a tooltip after a delay.
//
// UI thread only. The lock guards the top-level list; frames walk a copy so
// control code never runs under it (ControlAt calls HitTest while holding it;
// the lock is recursive).
#pragma once

#include "canvas/PackedColor.h"
#include "cslock/CS_Lock.h"
#include "designer/FontDesc.h"
#include "timer/HintTimer.h"

#include <cstdint>
#include <list>
#include <string>
#include <vector>

class BitPanel;
class Canvas;
class ControlBase;

class DesktopManager {
public:
    using FocusHook = void (*)(ControlBase* control);
    using CaretHook = void (*)(ControlBase* edit, int caret);
    using SoundHook = void (*)(const char* name);
    using TooltipTextHook = void (*)(ControlBase* control, std::string& text, int& width, int& height);
    using TooltipDrawHook = void (*)(int cursorX, int cursorY);

    // Makes and attaches the desktop panel (sized to the current device's
    // viewport, 800 x 600 without one) and the 32 x 32 cursor panel, both
    // disabled, hidden and drawing only their glyph.
    DesktopManager();
    // Deletes every control still attached, the two panels included.
    ~DesktopManager();
    DesktopManager(const DesktopManager&) = delete;
    DesktopManager& operator=(const DesktopManager&) = delete;

    // Attaches the control and its direct children (detaching it from
    // another manager first); among equal ZIndex values it becomes the
    // front-most. Cancels a drag under way.
    void AttachControl(ControlBase* control);
    // Forgets the control and any descendant as hovered, pressed, captured or
    // focused; answers whether it was a top-level control.
    bool DetachControl(ControlBase* control);
    // Moves a top-level control in front of (or, when `behind`, behind) the
    // reference, or to the front or back of all with none.
    void ChangeZOrder(ControlBase* control, ControlBase* reference, bool behind);
    // The deepest visible, pickable control under the desktop point.
    ControlBase* ControlAt(int x, int y);
    // A copy of the top-level list, front-most first.
    std::vector<ControlBase*> GetControls();
    bool IsAttached(const ControlBase* control);

    // Gives the focus to a control that is enabled, visible, focusable and
    // attached here; anything else clears it.
    void SetFocus(ControlBase* control);
    ControlBase* GetFocusedControl() const { return focused_; }
    ControlBase* GetHoveredControl() const { return hovered_; }
    ControlBase* GetPressedControl() const { return pressed_; }
    ControlBase* GetCapturedControl() const { return captured_; }
    // Controls set and clear the capture themselves (an edit while selecting).
    void SetCapturedControl(ControlBase* control) { captured_ = control; }

    // Input; x and y are desktop pixels, button 0 left and 1 right, keys are
    // virtual-key codes.
    void OnButtonDown(int button, int x, int y);
    void OnButtonUp(int button, int x, int y);
    void OnDoubleClick(int button, int x, int y);
    void OnMouseMove(int x, int y);
    void OnKeyDown(int key);
    void OnKeyUp(int key);
    void OnChar(const char* text);
    // Ends a press without a click: the pressed control gets a silent release.
    void CancelPress();
    void GetPointerPos(int& x, int& y) const;
    void UpdateHover();

    void DrawFrame();
    void DrawCursor();
    void DrawTooltip();

    // The hooks for the controls: nothing without a hook (or for an empty name).
    void PlaySound(const std::string& name);
    void NotifyCaret(ControlBase* edit, int caret);

    BitPanel* GetDesktopPanel() const { return desktopPanel_; }
    BitPanel* GetCursorPanel() const { return cursorPanel_; }
    CS_Lock& GetLock() { return lock_; }
    bool IsTooltipShown() const { return hintTimer_.Shown; }

    ColorRGBA TooltipColor{0.95f, 0.95f, 0.75f, 1.0f};
    FontDesc TooltipFont;
    float HintDelay = 0.3f;
    TooltipTextHook OnTooltipText = nullptr;
    TooltipDrawHook OnTooltipDraw = nullptr;
    FocusHook OnFocus = nullptr;
    CaretHook OnCaret = nullptr;
    SoundHook OnSound = nullptr;

private:
    BitPanel* MakePanel(int width, int height);
    void ForgetInputState(ControlBase* control);
    // Pressed, hovered, focused and dragging cleared, and the manager's own
    // pointers to the control dropped.
    void ClearInputFlags(ControlBase* control);
    // The same for every control below `control`'s children (a list's
    // scroll-bar drag bar is its grandchild); those holding this desktop
    // drop it.
    void ClearInputFlagsBelowChildren(const ControlBase* control);
    void CancelDrag(ControlBase* control);
    // The control a pointer call goes to: captured, else pressed, else hovered.
    ControlBase* PointerTarget();
    void SortByZIndex();

    BitPanel* desktopPanel_ = nullptr;
    BitPanel* cursorPanel_ = nullptr;
    Canvas* desktopCanvas_ = nullptr;
    std::list<ControlBase*> controls_;
    // Counts the changes of controls_ (under lock_), so a frame reuses the
    // previous frame's copy of the list while nothing was attached, detached
    // or reordered: walking the list's nodes is a chain of dependent loads.
    std::uint64_t controlsVersion_ = 0;
    std::vector<ControlBase*> frameControls_;
    // The version frameControls_ was copied at.
    std::uint64_t frameControlsVersion_ = 0;
    HintTimer hintTimer_;
    ControlBase* hovered_ = nullptr;
    ControlBase* focused_ = nullptr;
    ControlBase* pressed_ = nullptr;
    ControlBase* captured_ = nullptr;
    int pointerX_ = 0;
    int pointerY_ = 0;
    CS_Lock lock_;
};
