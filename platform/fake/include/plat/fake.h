// Controls and records of the in-memory window backend (library plat_fake).
//
// The fake backend runs the same window bookkeeping, queue, timers and modal
// loops as the GTK backend, without a display. What the GTK backend would do to
// native windows is recorded here instead: a mirror of each native window
// (place, visibility, title, cursor, tracking rectangles, region, erases) and
// an ordered log of the native calls. Tests play the user through the input
// functions below, which go the same way as native input does.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "plat/webview.h"
#include "plat/widgets.h"
#include "plat/window.h"

namespace plat::fake {

struct NativeWindow {
    WindowId parent = kNoWindow;
    Rect window;  // parent client (screen) coordinates
    Rect client;  // inside the window
    std::uint32_t style = 0;
    bool visible = false;
    bool enabled = true;
    bool destroyed = false;
    std::string title;
    Cursor cursor = Cursor::Arrow;
    std::vector<Rect> focusRects;
    bool hasRegion = false;
    Rect region;
    int regionCorner = 0;
    int eraseCount = 0;
    ColorRef lastErase = 0;
    int showState = SW_SHOWNORMAL;  // last maximise / minimise / restore command
    std::string wmClass;            // top-level windows: their class name
    std::string lastErasePicture;   // the picture of the last erase with one
    LResult lastDrag = 0;           // hit-test answer of the last desktop move or resize
    WindowId owner = kNoWindow;     // top-level windows: the window the desktop keeps them above
    bool modal = false;             // modal for that owner
    // Top-level windows: the root of the input group a modal window's hold
    // reaches (detail::InputRootOf), as the backend was last told.
    WindowId inputGroup = kNoWindow;
    // What the window painted with its WindowPainter, one line per call:
    // "fill L,T,R,B #rrggbb", "frame L,T,R,B #rrggbb",
    // "round L,T,R,B corner C fill #rrggbb|none outline #rrggbb", "text L,T,R,B #rrggbb centred|left TEXT".
    std::vector<std::string> painted;
};

struct Call {
    std::string op;  // "create", "destroy", "place", "show", "hide", "title", "focus", "raise", "capture", ...
    WindowId window = kNoWindow;
};

// The mirror of a native window; null for one never created.
const NativeWindow* Native(WindowId window);
const std::vector<Call>& Calls();
void ClearCalls();
// How many native calls of that kind went to the window.
int CountCalls(const std::string& op, WindowId window);

// Environment answers (defaults: 96 DPI, screen 1920 x 1080, work area
// 0, 0, 1920, 1040).
void SetDpi(int dpi);
void SetWorkArea(Rect area);
void SetScreenSize(Point size);

// Message boxes: every box is recorded; while one is open the responder is
// asked for its answer whenever the modal loop has nothing to do, and the box
// stays open (pumping the queue) while it answers 0. Without a responder the
// first button answers at once.
struct MessageBoxCall {
    WindowId owner = kNoWindow;
    std::string text;
    std::string caption;
    std::uint32_t type = 0;
    int answer = 0;
};
void SetMessageBoxResponder(std::function<int(const MessageBoxCall&)> responder);
const std::vector<MessageBoxCall>& MessageBoxes();

// Called whenever the UI thread would block waiting for messages (instead of
// blocking), so a test can act inside a modal loop. Empty: block as usual.
void SetIdleHook(std::function<void()> hook);

// More of the user's input waits behind the message being handled
// (plat::NativeInputPending).
void SetInputPending(bool pending);

// The user holds a key down or lets it go (plat::IsKeyDown).
void SetKeyDown(std::uint32_t virtualKey, bool down);
// The user presses and releases a key (with Shift held when `shift`) in the
// active window: at its window with the keyboard focus (plat::GetFocus) when
// that lies inside it, else at the active window itself, as the toolkit
// delivers it: a keyboard dialog's keys first (Tab, Escape, Enter), Enter in
// a one-line field as the field's activation, else WM_KEYDOWN to the window.
void UserPressesKey(std::uint32_t virtualKey, bool shift = false);
// The desktop asks to close the top-level window (its close button, Alt+F4):
// WM_CLOSE when it is enabled; a window disabled by a modal loop brings that
// loop's window to the front instead ("raise", "raise.box" calls).
void UserClosesWindow(WindowId window);

// User input, in the window's client coordinates. Mouse input passes the
// top-level window's frame first (its resize border takes presses and moves),
// honours the capture and puts the class cursor back before a move, as native
// input does.
LResult Mouse(WindowId window, std::uint32_t message, Point client, WParam keys = 0);
// The user or the window manager moved or resized a top-level window.
void UserMoveResize(WindowId window, Rect windowRect);
// The desktop minimises a top-level window (its title bar's button) or shows
// it again.
void UserMinimises(WindowId window, bool minimised);
// The window is exposed and repainted: WM_ERASEBKGND, then WM_PAINT.
void Paint(WindowId window);

// ---- Native controls (plat/widgets.h, plat/editor.h, plat/webview.h) ----
// The record of a native-kind window's control. Native calls are logged in
// Calls() as "control.create", "control.destroy", "control.text",
// "editor.text", "editor.readonly" and "webview.navigate".
struct Control {
    NativeKind kind = NativeKind::Plain;
    int controlId = 0;
    std::string text;  // shown text, the editor's document or the console's text
    bool readOnly = false;
    std::string uri;
    bool destroyed = false;
    ColorRef textColor = 0, background = 0;
    ColorRef selectedTabColor = 0, unselectedTabColor = 0;
    struct Button {
        ToolbarButton button;
        bool enabled = true;
        std::string text;
    };
    std::vector<Button> buttons;
    std::vector<std::string> tabs;
    int selectedTab = -1;
    int appends = 0;  // ConsoleAppend calls
    // Editor: undo history (texts before each user change), highlighting,
    // view and gutter, and what the mouse rules did.
    std::vector<std::string> undo;
    std::string language, scheme;
    int firstVisibleLine = 0;
    int linesOnScreen = 30;
    int visibleWidth = 868;  // pixels of text across (SetEditorVisibleWidth)
    int gutterWidth = 0;
    int horizontalSteps = 0;  // sideways scrolling, positive to the right
    int verticalWheels = 0;   // wheel turns the control scrolled itself
    int caretMoves = 0;       // right clicks that reached the control
    std::vector<std::string> printedPdfs;
    bool downloadsAllowed = false;  // web view
    WebNavigationPolicy navigationPolicy;  // web view
    // Edit: cue banner, typing limit (0: the default 32767) and password style.
    std::string cueBanner;
    int limit = 0;
    bool password = false;
    bool ownerDraw = false;
    bool vertical = false;  // Toolbar: one button per row
    bool hasMarkColor = false;  // Toolbar: ToolbarSetMarkColor
    ColorRef markColor = 0;
    // SetControlFont: the face and pixel height (empty and 0: the toolkit's).
    std::string fontFace;
    int fontHeight = 0;
};
// MeasureText on the fake: `height` high, half of it wide per ASCII
// character and all of it per other character.
// Null for a window that never had a control.
const Control* ControlOf(WindowId window);

// A backend without the editor or the web view (both present by default).
void SetEditorAvailable(bool available);
void SetWebViewAvailable(bool available);

// The user replaces the text of an Edit, ComboBox or (writable) Editor, which
// notifies the parent; false when the control takes no typing.
bool UserTypes(WindowId control, const std::string& text);
// The user presses an enabled Button; false otherwise.
bool UserClicks(WindowId button);
// The user presses the toolbar's button of `command`; false when it has none
// or it is disabled.
bool UserClicksToolbar(WindowId toolbar, int command);
// The user picks a tab (TCN_SELCHANGE when it was not selected).
bool UserSelectsTab(WindowId tabs, int index);
// Editor input under the control's rules: one typed character (false when it
// was not inserted), a right click in the text or in the gutter (true when
// it reached the control), a wheel turn (delta as WM_MOUSEWHEEL).
bool UserTypesCharacter(WindowId editor, char32_t ch);
bool UserRightClicks(WindowId editor, bool inGutter);
void UserTurnsWheel(WindowId editor, bool horizontal, int delta, bool shift, bool rightButtonHeld);
// The editor's view: lines it has room for (default 30).
void SetEditorLinesOnScreen(WindowId editor, int lines);
// The editor's view: pixels of text it shows across (default 868). The fake
// lays each line out from x = kEditorLeftMargin, kEditorNarrowWidth pixels a
// character, kEditorWideWidth a wide East Asian one (plat::IsWideCharacter),
// and a tab on to the next multiple of kEditorTabColumns narrow characters.
// Its ink (EditorInkWidth) is the widths of the characters that draw some:
// blanks and marks (plat::IsNonSpacingMark) add nothing.
void SetEditorVisibleWidth(WindowId editor, int pixels);
inline constexpr int kEditorLeftMargin = 6;
inline constexpr int kEditorNarrowWidth = 7;
inline constexpr int kEditorWideWidth = 14;
inline constexpr int kEditorTabColumns = 8;

// The save-file dialog: every call is recorded and the responder answers the
// path ("" cancels; without a responder every dialog is cancelled).
struct SaveDialogCall {
    WindowId owner = kNoWindow;
    std::string filterName;
    std::string pattern;
    std::string proposedName;
    std::string title;
    bool ownerDisabled = false;  // the owner's top-level window was disabled while it was open
    std::string folder;          // where it was asked to open ("" for the toolkit's choice)
};
void SetSaveDialogResponder(std::function<std::string(const SaveDialogCall&)> responder);
const std::vector<SaveDialogCall>& SaveDialogs();
// The cue banner an Edit shows now: its banner while it is empty and does not
// have the keyboard focus, else "" (the toolkit's placeholder rule).
std::string CueBannerShown(WindowId edit);

// Owner drawing: the button's parent gets WM_DRAWITEM (as when the toolkit
// draws it) with a painter that records each call as one line, e.g.
// "roundrect 0,0,100,30 corner 10x10 fill 0xca5e5a outline 0xca5e5a",
// "text 0,0,100,30 會員登入 color 0xffffff", "image 0,7,16,23 icons/157.png",
// "filltext 0,0,80,20 at 8,2 開啟 color 0x612b29 on 0xffffff". Empty when
// the parent drew nothing.
std::vector<std::string> PaintOwnerButton(WindowId button);

// Popup menus: every ShowPopupMenu is recorded with what WM_MEASUREITEM gave
// for each item.
struct PopupMenuCall {
    WindowId owner = kNoWindow;
    std::vector<PopupMenuItem> items;
    Point screen;
    ColorRef background = 0;
    std::vector<Point> itemSizes;  // width, height
};
const std::vector<PopupMenuCall>& PopupMenus();
// The last menu's item drawn at `index` (selected: under the cursor); the
// painter's lines as PaintOwnerButton gives them.
std::vector<std::string> PaintMenuItem(int index, bool selected);
// The user picks the last menu's item: its command is posted to the owner.
bool UserPicksMenuItem(int index);

// The user puts the keyboard focus into the window's client area or into its
// control (a click, Tab), as the toolkit reports it.
void UserFocuses(WindowId window);
// The program's top-level window loses the keyboard focus to another program.
void ProgramLosesFocus(WindowId topLevel);

// List views: the user clicks a row (false when the parent kept the old
// selection), edits a row's label (nullptr text: the edit is cancelled; false
// when editing was refused or the parent restored the label), right-clicks
// the list (row -1: empty space) or types letters while it has the focus
// (false when no row was selected by them); the parent's answers. Each acts on
// the row's item, wherever the parent's answers moved it.
bool UserSelectsRow(WindowId list, int row);
bool UserEditsLabel(WindowId list, int row, const char* text);
// The row whose label editor is open (-1: none), the text it opened with, and
// the user closing it with a text (Enter) or without (Escape): what
// UserEditsLabel's second half does; false when none is open or the parent
// restored the label.
int ListLabelEditing(WindowId list);
std::string ListLabelEditText(WindowId list);
bool UserEndsListEdit(WindowId list, bool withText, const std::string& text = std::string());
LResult UserRightClicksList(WindowId list, int row, Point screen);
bool UserTypesInList(WindowId list, const std::string& utf8);

// ---- Tree view ----
// Rows are the tree's visible items top to bottom, each TreeGetItemHeight
// high from y = 0 and as wide as the client area (no scrolling). Native calls
// are logged as "tree.insert", "tree.delete", "tree.select", "tree.edit" and
// "tree.redraw". Mouse moves, leaves and releases go through Mouse() to the
// tree window's procedure.
// The user presses a row (0: empty space): asked first (TVN_SELCHANGING),
// selected when allowed; false when refused.
bool UserSelectsTreeItem(WindowId tree, TreeItem item);
// The item whose label editor is open, 0 for none.
TreeItem TreeLabelEditing(WindowId tree);
// The text the open label editor started with.
std::string TreeLabelEditText(WindowId tree);
// The user closes the open label editor with a text (Enter) or without one
// (Escape); false when none is open.
bool UserEndsTreeEdit(WindowId tree, bool withText, const std::string& text = std::string());
// A right click at that place (NM_RCLICK to the parent); its answer.
LResult UserRightClicksTree(WindowId tree, Point client);
// One paint of the tree: each visible row with the image it shows (selected
// or expanded image where that applies) and the colours custom drawing gave.
struct TreeRowPaint {
    TreeItem item = 0;
    std::string text;
    int image = -1;
    ColorRef text_color = 0;
    ColorRef background = 0;
};
std::vector<TreeRowPaint> PaintTree(WindowId tree);

// Destroys every window, forgets classes, timers, queued messages, records and
// settings. Call between tests.
void Reset();

}  // namespace plat::fake
