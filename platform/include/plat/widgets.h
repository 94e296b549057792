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
// tables) are added here as the program's windows come to use them. A Console
// is the read-only multi-line text that a program's output is appended to.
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

constexpr std::uint16_t TCN_SELCHANGE = 0xFDD9;   // TabStrip: the user selected another tab

// Packs WM_COMMAND's wParam.
constexpr WParam MakeWParam(int low, int high) {
    return (static_cast<WParam>(high & 0xFFFF) << 16) | static_cast<WParam>(low & 0xFFFF);
}

// ---- Colours ----
// Text and background of a Toolbar, TabStrip or Console (the custom-draw and
// colour-request answers of Win32 controls). False for other kinds.
bool SetControlColors(WindowId control, ColorRef text, ColorRef background);
// Owner-drawn tabs: the selected tab's text and the bar 2 pixels high under
// it in `selected`, the other tabs' text in `unselected`.
bool TabSetColors(WindowId tabs, ColorRef selected, ColorRef unselected);

// ---- Toolbar ----
// A button without text: an image (a PNG file; a missing file shows the
// tooltip text instead), the image shown while it is disabled, and its
// tooltip. Pressing an enabled button sends WM_COMMAND with
// MAKEWPARAM(command, BN_CLICKED) and lParam = the toolbar to its parent.
struct ToolbarButton {
    int command = 0;
    std::string tooltip;
    std::string image;
    std::string disabledImage;
};
// Appends a button; false for a window that is no toolbar or a command it has.
bool ToolbarAddButton(WindowId toolbar, const ToolbarButton& button);
// Only the enabled state changes. False when the command has no button.
bool ToolbarEnableButton(WindowId toolbar, int command, bool enabled);
bool ToolbarIsButtonEnabled(WindowId toolbar, int command);
int ToolbarButtonCount(WindowId toolbar);
std::string ToolbarTooltip(WindowId toolbar, int command);
// The width and height the toolbar needs for its buttons (TB_GETIDEALSIZE).
Point ToolbarIdealSize(WindowId toolbar);

// ---- Tab strip ----
// Tabs are numbered from 0. Inserting or deleting leaves the selection to the
// caller (no notification); only the user's choice sends TCN_SELCHANGE.
bool TabInsert(WindowId tabs, int index, const std::string& utf8);
bool TabDelete(WindowId tabs, int index);
int TabCount(WindowId tabs);
bool TabSelect(WindowId tabs, int index);
// The selected tab, -1 for none.
int TabSelected(WindowId tabs);
std::string TabTitle(WindowId tabs, int index);

// ---- Console ----
// Appends at the end of the text (caret moved there, the end scrolled into
// view) without touching the text before it. The console keeps the last
// kConsoleTextLimit characters (a Win32 edit control holds 30,000 by default):
// beyond that, whole lines go from its start. False for a window that is no
// console.
constexpr int kConsoleTextLimit = 32768;
bool ConsoleAppend(WindowId console, const std::string& utf8);
bool ConsoleClear(WindowId console);
std::string ConsoleGetText(WindowId console);

// ---- Save-file dialog ----
// Modal; asks before replacing an existing file. The chosen path, or "" when
// the user cancels. `filterName` and `pattern` name the one file filter
// ("HTML File", "*.html"); `proposedName` fills the name field.
std::string SaveFileDialog(WindowId owner, const std::string& filterName, const std::string& pattern,
                           const std::string& proposedName);

}  // namespace plat
