// The backend-neutral half of the window layer: window bookkeeping (tree,
// styles, geometry, focus, capture, cursors), the posted-message queue, timers
// and modal loops. Both window backends compile it in and supply a Backend for
// the native half; see plat/window.h for the shape.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "plat/dialog.h"
#include "plat/ui_queue.h"
#include "plat/window.h"

namespace plat::detail {

struct Insets {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// Frame insets of a style: 8 for a sizing frame, 3 for a dialog frame, 1 for a
// thin border, plus a 23-pixel caption band.
Insets FrameInsets(std::uint32_t style);

// What the native half is told about a window: its place and the offset of
// its client area, in the parent's client coordinates (screen for top-levels).
struct NativeGeometry {
    Rect window;
    Rect client;  // in window coordinates
};

// The native geometry the bookkeeping gives a window now (empty for an unknown window).
NativeGeometry GeometryOf(WindowId window);

class Backend {
public:
    virtual ~Backend() = default;

    // Native windows. `parent` is kNoWindow for a top-level window.
    virtual void CreateNative(WindowId window, WindowId parent, const CreateParams& params) = 0;
    // `root` is true for the window DestroyWindow was called on; its native
    // children go with it.
    virtual void DestroyNative(WindowId window, bool root) = 0;
    // The window moved under another parent (kNoWindow: top-level); placing
    // and showing follow from the core.
    virtual void ReparentNative(WindowId window, WindowId parent) = 0;
    virtual void PlaceNative(WindowId window, const NativeGeometry& geometry, std::uint32_t style) = 0;
    virtual void ShowNative(WindowId window, bool visible) = 0;
    virtual void SetShowState(WindowId window, int command) = 0;  // maximise, minimise, restore
    virtual void SetTitleNative(WindowId window, const std::string& utf8) = 0;
    virtual void EnableNative(WindowId window, bool enabled) = 0;
    virtual void FocusNative(WindowId window) = 0;
    virtual void RaiseNative(WindowId window) = 0;  // top-level brought to the front
    // The top-level window's owner (a top-level window; kNoWindow: none):
    // the desktop keeps the window above it (a transient window).
    virtual void OwnerNative(WindowId window, WindowId owner) = 0;
    // The owned window is modal for its owner while `modal` holds.
    virtual void ModalNative(WindowId window, bool modal) = 0;
    // The top-level window takes its input in the group of the top-level
    // window `root` (itself when it is a root; InputRootOf): a modal window
    // holds the input of its own group only, so a dialog keeps the windows of
    // its owner's tree from input and no other.
    virtual void InputGroupNative(WindowId window, WindowId root) = 0;
    // A close request met a window disabled by a modal loop and the core
    // brought the deepest modal window it knows, `front`, to the front: a
    // modal window the backend shows on its own above `front` (a message box,
    // a file chooser) comes to the front as well; kNoWindow: the ones shown
    // without an owner.
    virtual void RaiseOwnModal(WindowId front) = 0;
    virtual void CaptureNative(WindowId window) = 0;  // kNoWindow: released
    virtual void CursorNative(WindowId window, Cursor cursor) = 0;
    virtual void InvalidateNative(WindowId window) = 0;
    virtual void UpdateNative(WindowId window) = 0;  // paint now when invalid
    virtual void FocusRectsNative(WindowId window, const std::vector<Rect>& rects) = 0;
    virtual bool RegionNative(WindowId window, Rect rect, int cornerDiameter) = 0;
    // DefWindowProc's WM_ERASEBKGND: fill the window with its class background.
    virtual void EraseBackground(WindowId window, ColorRef color) = 0;
    // The same with a picture (PNG file) stretched over the client area.
    virtual void ErasePicture(WindowId window, const std::string& pngPath) = 0;
    // The painter of the window while it is painted, null otherwise.
    virtual WindowPainter* Painter(WindowId window) = 0;
    // A hit-test answer other than HTCLIENT on a left press: the desktop
    // moves (HTCAPTION) or resizes (a border answer) the top-level window.
    virtual void BeginNativeDrag(WindowId topLevel, LResult hitTest, Point screen) = 0;

    // Environment.
    virtual int Dpi(WindowId window) = 0;
    virtual Rect WorkArea() = 0;
    virtual Point ScreenSize() = 0;
    // Where the screen shows a top-level window's client area's top-left
    // corner, when the backend knows it (the window is shown).
    virtual std::optional<Point> ShownClientOrigin(WindowId window) = 0;
    virtual void* NativeDisplay() = 0;
    virtual std::uintptr_t NativeWindow(WindowId window) = 0;

    // The pump. PumpNative handles pending native events without blocking.
    // Wake may be called from any thread and makes a running Wait return.
    virtual void PumpNative() = 0;
    // Whether native events (keys, pointer, window changes) wait to be handled.
    virtual bool NativeEventsPending() = 0;
    virtual void Wake() = 0;
    virtual void Wait(std::uint32_t timeoutMs) = 0;

    // A modal message box; runs RunModalLoopUntil while it is open.
    virtual int MessageBox(WindowId owner, const std::string& text, const std::string& caption,
                           std::uint32_t type) = 0;
};

// Provided by the backend library linked into the executable.
Backend& GetBackend();

// Input helpers for backends and the fake's test controls.
// Delivers a mouse message at a point in `window`'s client coordinates; while
// a window has the capture the message goes there instead, with the point
// translated. Before WM_MOUSEMOVE the class cursor is put back.
LResult DeliverMouse(WindowId window, std::uint32_t message, WParam keys, Point client);
// The top-level window's resize border at a screen point: its WM_NCHITTEST
// answer there when that is an edge or a corner and the window may be resized
// (enabled, neither maximised nor minimised); HTCLIENT otherwise.
LResult FrameBorderAt(WindowId topLevel, Point screen);
// The resize arrows of a border answer; Arrow for any other answer.
Cursor BorderCursor(LResult hit);
// Pointer input anywhere inside a top-level window (over one of its windows,
// a native control in one, or its own thin border) comes here before it goes
// anywhere else. Over the window's resize border (FrameBorderAt) the frame
// takes a left press, which starts the resize, and a move without a button
// held, over which the backend shows BorderCursor of the answer; the answer
// is returned and the input goes no further. HTCLIENT: it goes on as usual
// (always while a window has the capture).
LResult NativeFrameInput(WindowId topLevel, std::uint32_t message, WParam keys, Point screen);
// The least size the member may give the window (WM_GETMINMAXINFO), at least
// 1 by 1.
Point MinTrackSize(WindowId topLevel);
// Where a drag of a window's caption (HTCAPTION, a move) or of an edge or
// corner (a resize) puts the window that was at `start` once the pointer has
// gone `moved` from where the button went down: a resize moves the dragged
// edges only and stops at `least` (or at the size the window had, when that
// was smaller), the opposite edges staying in place.
Rect DraggedRect(Rect start, LResult hit, Point moved, Point least);
// The native side resized a top-level window (user or window manager): update
// the bookkeeping and send WM_MOVE / WM_SIZE.
void NativeMovedOrResized(WindowId window, Rect windowRect);
// The desktop minimised a top-level window (its title bar's button, a pager)
// or showed it again: the record follows, so IsIconic answers as the screen
// shows it and a restore the program asks for reaches the window.
void NativeMinimised(WindowId window, bool minimised);
// Paints a window: WM_ERASEBKGND, then WM_PAINT.
void PaintWindow(WindowId window);
// The current background colour of a window's class (kNoBackground if none).
ColorRef ClassBackground(WindowId window);
// The window under a screen point (deepest visible child), or kNoWindow.
WindowId WindowFromPoint(Point screen);
// Top-level ancestor of a window (itself for a top-level window).
WindowId TopLevelOf(WindowId window);
// The root of a top-level window's input group: the window at the top of its
// chain of owners, or the first window on the way that keeps its input during
// other windows' modal loops (KeepInputDuringModalLoops). Each top-level
// window without an owner heads a group of its own with the windows it owns.
WindowId InputRootOf(WindowId topLevel);

// The desktop asks to close a top-level window (its close button, Alt+F4, a
// pager): an enabled window receives WM_CLOSE. A window disabled by a modal
// loop takes no close, as on Win32: the modal window in front of it (its
// dialog, the dialog's message box) is brought to the front instead and the
// request is dropped, so nothing fires later.
void NativeCloseRequest(WindowId window);
// A press (a button of the pointer) reached a window (or a child of a
// top-level window) that a modal loop disabled: the modal window in front of
// it comes to the front and the press is to be dropped (true). False for an
// enabled window, whose press goes on as usual.
bool NativePressOnDisabled(WindowId window);
// Brings the modal window in front of a disabled `window` to the front (or,
// with none, its own message box); true when another window came in front.
bool RaiseFrontModal(WindowId window);

// Runs a modal window that the backend shows on its own (a message box, a
// file chooser) for `owner` (kNoWindow when it names no live window): the
// owner's top-level window is disabled while `run` shows it, also after an answer until `run`
// returns, and the window counts as a modal loop (plat::ModalLoopDepth).
void RunOwnedNativeModal(WindowId owner, const std::function<void(WindowId owner)>& run);
// A dialog was answered (EndModal, a native dialog's response): the input
// queued behind the answer waits for its dialog's loop to return. The native
// pump ends its batch of events at a new answer (DialogAnswers counts them),
// and the loop sees its end before it handles anything more; the input then
// reaches its windows from the loop around, once the program has acted on the
// answer and released the held owner. Dispatched in the same batch, a press
// went to the owner still held for the answered dialog and was dropped.
void NoteDialogAnswered();
std::uint64_t DialogAnswers();

// Dialogs made from tables take the dialog manager's keys (plat/dialog.h).
void MarkKeyboardDialog(WindowId dialog);
bool IsKeyboardDialog(WindowId window);
// The dialog manager's keys for a key pressed while `focus` (a window or the
// control of a native-kind window) has the keyboard focus: Tab and Shift+Tab
// move the focus between the tab stops of the keyboard dialog around it,
// Escape cancels it, Enter presses its default button (on a focused button:
// that button) except in a multi-line edit, which takes the line break. True
// when the key was used; false outside keyboard dialogs.
bool DialogKeyDown(WindowId focus, std::uint32_t virtualKey, bool shift);
// Enter in a one-line edit or a combo box's edit field (after the input
// method left it alone): the default button of the control's keyboard dialog.
// True when the dialog has one.
bool DialogEnterInField(WindowId control);

// A key went down or up in one of the program's windows or controls.
void NoteKey(std::uint32_t virtualKey, bool down);
// The keyboard went to another program: no key counts as held any more.
void ForgetKeys();

// Blocks the calling thread on the queue's condition variable until something
// is posted or the timeout passes (used by the fake backend's Wait).
void WaitForPost(std::uint32_t timeoutMs);

// Clears every window, class, timer and queued message (tests).
void ResetForTests();

}  // namespace plat::detail
