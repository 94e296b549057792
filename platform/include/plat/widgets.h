// Common controls: windows made as a native kind (plat/window.h) whose client
// area holds a toolkit control instead of the window's own painting.
//
// A control is a window like any other (an id, a parent, a place, shown and
// hidden, focused, destroyed with its parent); this header adds what is
// particular to its kind. The controls report to their parent window the way
// Win32's controls do: WM_COMMAND with wParam = MAKEWPARAM(control id,
// notification code) and lParam = the control's window id.
//
// Backends: GTK3 widgets inside the window's client area (platform/gtk), a
// recording fake (platform/fake, plat/fake.h). The members each kind needs
// beyond these (tree and list items, toolbar buttons and images, tabs, dialog
// tables) are added here as the program's windows come to use them.
//
// UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "plat/window.h"

namespace plat {

// Notification codes (high word of WM_COMMAND's wParam), Win32's values.
constexpr std::uint16_t BN_CLICKED = 0;         // Button: pressed and released
constexpr std::uint16_t EN_CHANGE = 0x0300;     // Edit, Editor: the text changed
constexpr std::uint16_t CBN_EDITCHANGE = 5;     // ComboBox: its edit field changed

// Text of the controls that show one: SetWindowText and GetWindowText reach
// the control of a Button, Static, Edit or ComboBox window (an Edit's text
// change, typed or set, sends EN_CHANGE).
constexpr bool KindHasText(NativeKind kind) {
    return kind == NativeKind::Button || kind == NativeKind::Static || kind == NativeKind::Edit ||
           kind == NativeKind::ComboBox;
}

// Packs WM_COMMAND's wParam.
constexpr WParam MakeWParam(int low, int high) {
    return (static_cast<WParam>(high & 0xFFFF) << 16) | static_cast<WParam>(low & 0xFFFF);
}

}  // namespace plat
