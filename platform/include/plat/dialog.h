// The frame of dialogs: modal loops and message boxes.
//
// A modal dialog is a window that runs its own message loop until it is ended.
// The owner is disabled meanwhile and enabled again afterwards. The loop pumps
// the program's one queue (plat/ui_queue.h), so timers and messages posted by
// workers still reach every window while a dialog is open.
//
// A WM_QUIT met inside a modal loop ends the loop (result kModalQuit) and is
// posted again, so that the next loop out, and finally the main loop, sees it
// too: quitting from inside a dialog ends the program as on Windows.
//
// Dialogs made from tables of controls, and the controls' colours and owner
// drawing, build on this frame (plat/widgets.h, later). The pieces the
// program's shared dialog procedure already needs are here: the colour request
// of WM_CTLCOLOR* and the owner-draw request of WM_DRAWITEM.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "plat/window.h"

namespace plat {

// ---- Modal loops ----
constexpr int kModalQuit = -1;

// Runs a modal loop for `dialog` (shown here) with `owner`'s top-level window
// disabled until
// EndModal(dialog, result) is called or the dialog is destroyed; returns the
// result (kModalQuit after WM_QUIT; 0 when the dialog was destroyed without
// EndModal). The loop sleeps in WaitMessage between passes. A window that
// other windows' modal loops disable too is enabled again when the last of
// them lets it go.
int RunModal(WindowId dialog, WindowId owner);
// The same, keeping `alsoHeld`'s top-level window from input as well (a
// dialog of one window whose work another window's content takes part in).
// Unlike its owner, that window is not the one the desktop keeps the dialog
// above, and it takes input in a group of its own: a click on it brings the
// dialog to the front.
int RunModal(WindowId dialog, WindowId owner, WindowId alsoHeld);
// Ends the innermost running modal loop of that dialog: the dialog is hidden
// and the windows the loop disabled are enabled again at once (as Win32's
// EndDialog does), though the loop itself returns only once every loop that
// began inside it has. False when none runs.
bool EndModal(WindowId dialog, int result);
bool IsInModalLoop(WindowId dialog);

// A general modal loop: pumps until `done` answers true or WM_QUIT is seen
// (then false, and WM_QUIT is posted again).
bool RunModalLoopUntil(const std::function<bool()>& done);
// How many modal loops (dialogs, message boxes) run now; a window whose
// handlers run below such a loop must not be torn down until it returns.
int ModalLoopDepth();
// Brings the window in front of the innermost running modal loop (its dialog,
// or the message box or file chooser over its owner) to the front with the
// keyboard, as a click on a window that loop holds does. False when no modal
// loop shows a window.
bool RaiseInnermostModal();

// ---- Message boxes ----
constexpr std::uint32_t MB_OK = 0x0;
constexpr std::uint32_t MB_OKCANCEL = 0x1;
constexpr std::uint32_t MB_YESNOCANCEL = 0x3;
constexpr std::uint32_t MB_YESNO = 0x4;
constexpr std::uint32_t MB_ICONERROR = 0x10;
constexpr std::uint32_t MB_ICONQUESTION = 0x20;
constexpr std::uint32_t MB_ICONWARNING = 0x30;
constexpr std::uint32_t MB_ICONINFORMATION = 0x40;
// The second button (否 of a Yes/No box) is the default: it has the focus,
// so Return and Space answer it. Without this the first button is.
constexpr std::uint32_t MB_DEFBUTTON2 = 0x100;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Shows a modal message box (UTF-8 texts) owned by `owner` (may be 0) and
// returns the button chosen: IDOK, IDCANCEL, IDYES or IDNO. Closing the box
// without a button answers IDCANCEL, or IDNO for a Yes/No box; WM_QUIT during
// the box answers kModalQuit.
int MessageBox(WindowId owner, const std::string& text, const std::string& caption, std::uint32_t type);

// ---- Dialog colours and owner drawing ----
// WM_CTLCOLOREDIT / BTN / DLG / STATIC carry a ControlColors* in wParam and the
// control's window in lParam. A procedure that colours the control fills the
// request and returns non-zero; 0 keeps the toolkit's colours.
struct ControlColors {
    bool setText = false;
    ColorRef text = 0;
    bool setBackground = false;
    ColorRef background = 0;
    bool transparent = false;  // text drawn without a background
    ColorRef brush = 0;        // fill of the control's area
};

// Painting surface handed to WM_DRAWITEM.
class ItemPainter {
public:
    virtual ~ItemPainter() = default;
    virtual void FillRoundRect(const Rect& rect, int cornerWidth, int cornerHeight, ColorRef fill,
                               ColorRef outline) = 0;
    // One line of text centred both ways in the rectangle, without background.
    virtual void DrawCenteredText(const Rect& rect, const std::string& utf8, ColorRef color) = 0;
    // A picture (PNG file) scaled into the rectangle; nothing when it cannot
    // be read.
    virtual void DrawImage(const Rect& rect, const std::string& pngPath) = 0;
    // The rectangle filled, then one line of text from (x, y) over it.
    virtual void FillText(const Rect& rect, int x, int y, const std::string& utf8, ColorRef text,
                          ColorRef background) = 0;
};

constexpr std::uint32_t ODT_MENU = 1;
constexpr std::uint32_t ODT_BUTTON = 4;

// WM_DRAWITEM: wParam is the control id, lParam a DrawItem*. A procedure that
// drew the item returns non-zero.
struct DrawItem {
    std::uint32_t controlType = 0;  // ODT_BUTTON, ...
    int controlId = 0;
    WindowId control = kNoWindow;
    Rect rect;
    std::string text;  // the control's text (WM_GETTEXT)
    bool pressed = false;
    bool focused = false;
    bool selected = false;  // a menu item under the cursor
    ItemPainter* painter = nullptr;
};

// WM_MEASUREITEM: wParam 0, lParam a MeasureItem* for an owner-drawn menu
// item. The procedure fills width and height and returns non-zero.
struct MeasureItem {
    std::uint32_t controlType = ODT_MENU;
    int itemId = 0;  // the item's command
    std::string text;
    int width = 0;
    int height = 0;
};

// ---- Dialogs from tables of controls ----
// A dialog's layout as data (the program's files in res/dialogs/): its size
// and title and one row per control, all in dialog units (4 across and 8 down
// per the dialog font's base unit, as in a Win32 dialog template).
//
// Text form, one item a line, '#' starts a comment line:
//   dialog <width> <height> <title>
//   font <points> <face>
//   <id> <kind> <x> <y> <width> <height> <text>
// The font line is optional (it follows the dialog line): the dialog's
// controls then show their texts in that face at that size, and the dialog
// units follow its measure. Without it the units are those of the system's
// dialog font, 6 x 13 pixels at 96 dpi.
// <kind> is Static, CenteredStatic, Picture (SS_BITMAP: the text names a PNG file, relative to
// the table's folder when LoadDialogTable reads it), Button, OwnerButton (owner-drawn,
// BS_OWNERDRAW), Edit, Password (ES_PASSWORD), MultiEdit (ES_MULTILINE) or ComboEdit (an
// editable combo box);
// the title and text are the rest of the line (UTF-8,
// may be empty). The dialog line comes first.
struct DialogControlRow {
    int id = 0;
    NativeKind kind = NativeKind::Static;
    std::uint32_t style = 0;  // the kind's style bits (plat/widgets.h)
    std::string text;
    Rect rect;  // dialog units
};

struct DialogTable {
    std::string title;
    int width = 0;
    int height = 0;
    std::string fontFace;  // empty: the system's dialog font
    int fontPoints = 0;
    std::vector<DialogControlRow> controls;
};

// False for a malformed line, an unknown kind, a negative size, a font line
// without a positive size and a face, or a missing dialog line; `table` is
// then left unchanged.
bool ParseDialogTable(const std::string& text, DialogTable& table);
bool LoadDialogTable(const std::string& path, DialogTable& table);

// Pixels of one base unit of the dialog font; dialog units are a quarter of
// baseX across and an eighth of baseY down. fontPixels is the pixel height of
// the table's font (0: the controls keep the toolkit's font).
struct DialogUnits {
    int baseX = 6;
    int baseY = 13;
    int fontPixels = 0;
    Rect ToPixels(Rect units) const {
        return Rect{units.left * baseX / 4, units.top * baseY / 8, units.right * baseX / 4,
                    units.bottom * baseY / 8};
    }
};

// The units of the table's font at `dpi`, measured as a dialog measures its
// font: baseX the average width of the 52 Latin letters (rounded as Win32
// does), baseY the height of a line of text (plat::MeasureText). Without a
// font line: 6 x 13 scaled by dpi / 96.
DialogUnits MeasureDialogUnits(const DialogTable& table, int dpi);

// Makes every row's control a visible child of `dialog` at its rectangle in
// pixels, in the table's font when units.fontPixels is set. The controls in
// table order; empty when one could not be made (the ones made are destroyed
// again).
std::vector<WindowId> CreateDialogControls(WindowId dialog, const DialogTable& table, DialogUnits units);

// A dialog whose controls CreateDialogControls made is a keyboard dialog, as
// a Win32 dialog is under the dialog manager. Wherever the keyboard focus is
// inside it:
//   * Tab and Shift+Tab move the focus to the next or previous tab stop in
//     table order (a control that a placeholder holds comes at the
//     placeholder's place), round at the ends. Tab stops are the visible,
//     enabled buttons, edits, combo boxes, trees and lists.
//   * Escape sends the dialog WM_COMMAND IDCANCEL.
//   * Enter presses the default button, the dialog's button IDOK (WM_COMMAND
//     IDOK, BN_CLICKED, while Enter is still held: see plat::IsKeyDown); on a
//     focused button it presses that button; a multi-line edit takes it as a
//     line break.
// The next tab stop of the dialog after `from` (before it when `backwards`);
// from the first (last) when `from` is none of them; kNoWindow without any.
WindowId NextDialogTabStop(WindowId dialog, WindowId from, bool backwards = false);

// The Escape rule for a dialog's own procedure: Escape arriving as
// WM_KEYDOWN at the dialog's own window sends the dialog WM_COMMAND IDCANCEL.
// Call it first from the dialog's procedure; true when the message was handled.
bool HandleDialogKey(WindowId dialog, std::uint32_t message, WParam wParam);

}  // namespace plat
