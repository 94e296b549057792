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
// beyond these (tree and list items, toolbar buttons and images, tabs, edits,
// owner-drawn buttons and menus) are added here as the program's windows come to use them. A Console
// is the read-only multi-line text that a program's output is appended to.
//
// UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// Style bits of the kinds (CreateParams::style, Win32's values).
constexpr std::uint32_t SS_CENTER = 0x0001;     // Static: text centred
constexpr std::uint32_t ES_PASSWORD = 0x0020;   // Edit: shows dots for the characters
constexpr std::uint32_t BS_OWNERDRAW = 0x000B;  // Button: the parent draws it (WM_DRAWITEM)

// Packs WM_COMMAND's wParam.
constexpr WParam MakeWParam(int low, int high) {
    return (static_cast<WParam>(high & 0xFFFF) << 16) | static_cast<WParam>(low & 0xFFFF);
}

// ---- Colours ----
// Text and background of a Toolbar, TabStrip, Console or Static (the custom-draw and
// colour-request answers of Win32 controls). False for other kinds.
bool SetControlColors(WindowId control, ColorRef text, ColorRef background);
// Owner-drawn tabs: the selected tab's text and the bar 2 pixels high under
// it in `selected`, the other tabs' text in `unselected`.
bool TabSetColors(WindowId tabs, ColorRef selected, ColorRef unselected);

// ---- Toolbar ----
// A button without text: an image (a PNG file; a missing file shows the
// tooltip text instead), the image shown while it is disabled, and its
// tooltip (ToolbarSetButtonText adds a text under the image). Pressing an enabled button sends WM_COMMAND with
// MAKEWPARAM(command, BN_CLICKED) and lParam = the toolbar to its parent.
struct ToolbarButton {
    int command = 0;
    std::string tooltip;
    std::string image;
    std::string disabledImage;
    int imageSize = 0;  // both images scaled to this many pixels square; 0 keeps their own size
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
// One button per row (TBSTATE_WRAP on every button); false for a window that
// is no toolbar.
bool ToolbarSetVertical(WindowId toolbar);
// A text shown under the button's image; false when the command has no button.
bool ToolbarSetButtonText(WindowId toolbar, int command, const std::string& utf8);
std::string ToolbarButtonText(WindowId toolbar, int command);

// ---- Text metrics ----
// The extent of one line of text in the face at that pixel height.
Point MeasureText(const std::string& face, int height, const std::string& utf8);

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

// ---- Edit ----
// The cue banner: a grey hint shown while the edit is empty and does not have
// the keyboard focus (EM_SETCUEBANNER without showing it while focused).
bool EditSetCueBanner(WindowId edit, const std::string& utf8);
std::string EditGetCueBanner(WindowId edit);
// The edit holds at most `characters` characters (EM_LIMITTEXT): typing stops
// there, and longer text the program sets is cut too (the toolkit's rule).
bool EditSetLimit(WindowId edit, int characters);
int EditGetLimit(WindowId edit);

// ---- Owner-drawn buttons ----
// A Button made with BS_OWNERDRAW shows what its parent paints: whenever it
// is drawn the parent receives WM_DRAWITEM (wParam the control id, lParam a
// DrawItem of ODT_BUTTON with the control's rectangle and text). Pressing it
// sends BN_CLICKED as any button. Redraws it now.
bool RedrawOwnerButton(WindowId button);

// ---- Popup menus ----
// A context menu of owner-drawn items. The owner window receives
// WM_MEASUREITEM (MeasureItem) for each item before the menu shows and
// WM_DRAWITEM (DrawItem of ODT_MENU, `selected` for the item under the
// cursor) whenever an item is drawn; the chosen item's command arrives as a
// posted WM_COMMAND (MAKEWPARAM(command, 0), lParam 0). The menu's bottom
// edge is at `screen`.y, its left edge at `screen`.x. Returns at once; false
// without items.
struct PopupMenuItem {
    int command = 0;
    std::string text;
};
bool ShowPopupMenu(WindowId owner, const std::vector<PopupMenuItem>& items, Point screen, ColorRef background);

// ---- Save-file dialog ----
// Modal; asks before replacing an existing file. The chosen path, or "" when
// the user cancels. `filterName` and `pattern` name the one file filter
// ("HTML File", "*.html"); `proposedName` fills the name field.
std::string SaveFileDialog(WindowId owner, const std::string& filterName, const std::string& pattern,
                           const std::string& proposedName);

}  // namespace plat
