// The backend-neutral half of the window layer: window bookkeeping (tree,
// styles, geometry, focus, capture, cursors), the posted-message queue, timers
// and modal loops. Both window backends compile it in and supply a Backend for
// the native half; see plat/window.h for the shape.
#pragma once

#include <cstdint>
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
    virtual void* NativeDisplay() = 0;
    virtual std::uintptr_t NativeWindow(WindowId window) = 0;

    // The pump. PumpNative handles pending native events without blocking.
    // Wake may be called from any thread and makes a running Wait return.
    virtual void PumpNative() = 0;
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
// The native side resized a top-level window (user or window manager): update
// the bookkeeping and send WM_MOVE / WM_SIZE.
void NativeMovedOrResized(WindowId window, Rect windowRect);
// Paints a window: WM_ERASEBKGND, then WM_PAINT.
void PaintWindow(WindowId window);
// The current background colour of a window's class (kNoBackground if none).
ColorRef ClassBackground(WindowId window);
// The window under a screen point (deepest visible child), or kNoWindow.
WindowId WindowFromPoint(Point screen);
// Top-level ancestor of a window (itself for a top-level window).
WindowId TopLevelOf(WindowId window);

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
