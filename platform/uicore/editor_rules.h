// How the code editor answers typed characters, right clicks and the wheel
// (plat/editor.h); both backends apply these decisions to their input.
#pragma once

#include <cstdint>

namespace plat::detail {

// Typed characters that are never inserted: the control characters.
constexpr bool EditorSwallowsCharacter(std::uint32_t ch) { return ch < 32 || ch == 127; }

// A right click in the text is swallowed; in the gutter it reaches the control.
constexpr bool EditorSwallowsRightClick(bool inText) { return inText; }

enum class WheelRoute : std::uint8_t {
    Control,     // the control scrolls as usual
    Parent,      // WM_MOUSEWHEEL goes to the parent window
    Horizontal,  // `steps` sideways steps (positive: to the right)
};

struct WheelAction {
    WheelRoute route = WheelRoute::Control;
    int steps = 0;
};

// `delta` follows WM_MOUSEWHEEL: positive when the wheel turned away from the
// user (up), or to the right for the horizontal wheel.
constexpr WheelAction EditorRouteWheel(bool horizontal, int delta, bool shift, bool rightButtonHeld) {
    if (horizontal) return {WheelRoute::Horizontal, delta > 0 ? 1 : -1};
    if (rightButtonHeld) return {WheelRoute::Parent, 0};
    if (shift) return {WheelRoute::Horizontal, delta < 0 ? 3 : -3};
    return {WheelRoute::Control, 0};
}

}  // namespace plat::detail
