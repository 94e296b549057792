#include "ui_core.h"
#include "list_view.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "native_controls.h"
#include "tree_view.h"
#include "plat/clock.h"
#include "plat/debug.h"
#include "plat/widgets.h"

namespace plat {
namespace detail {
namespace {

constexpr int kCaptionHeight = 23;
constexpr std::uint32_t kMinTimerMs = 10;  // USER_TIMER_MINIMUM

// Debug builds and sanitizer builds (GCC's macros, clang's features) check.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TARNWICK_SANITIZED_BUILD 1
#endif
#endif
#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || \
    defined(TARNWICK_SANITIZED_BUILD)
constexpr bool kCheckUiThread = true;
#else
constexpr bool kCheckUiThread = false;
#endif

// The thread that first used the window layer; empty until then.
std::atomic<std::thread::id> uiThread{};

// Aborts when a thread other than the UI thread reaches the window state:
// such a call races with the UI thread and would otherwise fail only rarely.
void CheckUiThread() {
    if constexpr (kCheckUiThread) {
        const std::thread::id self = std::this_thread::get_id();
        std::thread::id owner{};
        if (uiThread.compare_exchange_strong(owner, self) || owner == self) return;
        DebugOutput("plat: window call from a thread other than the UI thread; only PostMessage and "
                    "PostQuitMessage may be called there\n");
        std::abort();
    }
}

struct WindowRecord {
    std::string className;
    WindowProc proc = nullptr;
    WindowId parent = kNoWindow;
    std::vector<WindowId> children;
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
    Rect rect;          // window rectangle, parent client (or screen) coordinates
    Rect restoreRect;   // before maximising
    bool zoomed = false;
    bool iconic = false;
    std::string title;
    Cursor cursor = Cursor::Arrow;
    std::vector<Rect> focusRects;
    NativeKind kind = NativeKind::Plain;
    int controlId = 0;
    std::string picture;  // background picture, "" for the class colour
    WindowId owner = kNoWindow;  // top-level windows: the owner's top-level window
    bool modal = false;          // modal for its owner (a running modal loop's dialog)
    bool keyboardDialog = false; // takes the dialog manager's keys
    bool ownInput = false;       // top-level windows: heads its own input group (KeepInputDuringModalLoops)
    WindowId inputRoot = kNoWindow;  // top-level windows: the input group last given to the backend
};

struct Timer {
    WindowId window;
    std::uintptr_t id;
    std::uint32_t interval;
    std::uint32_t last;
    std::uint64_t firedInPass = 0;  // the pump pass that last delivered it
};

struct ModalFrame {
    WindowId dialog = kNoWindow;
    bool ended = false;
    int result = 0;
    // The modal loop depth its own loop runs at.
    int depth = 0;
    // The top-level windows the loop keeps from input until it ends.
    std::vector<WindowId> held;
};

// How many running modal windows keep a top-level window from input, and
// whether it was disabled already when the first of them began.
struct InputHold {
    int count = 0;
    bool disabledBefore = false;
};

void Drop(const Message& m) {
    if (m.drop) m.drop(m.message, m.wParam, m.lParam);
}

struct Queued {
    Message message;
    std::uint64_t serial;  // posting order
};

// Posted messages: the only state touched by other threads.
struct Queue {
    std::mutex mutex;
    std::condition_variable posted;
    std::deque<Queued> messages;
    std::uint64_t nextSerial = 0;
    std::unordered_set<WindowId> live;

    // Messages still queued when the program ends free what they carry.
    ~Queue() {
        for (const Queued& q : messages) Drop(q.message);
    }
};

struct UiState {
    std::map<std::string, WindowClass> classes;
    std::unordered_map<WindowId, WindowRecord> windows;
    std::vector<WindowId> topLevels;
    WindowId nextId = 1;
    WindowId focus = kNoWindow;
    WindowId active = kNoWindow;
    WindowId capture = kNoWindow;
    std::vector<Timer> timers;
    std::size_t nextTimer = 0;
    std::uint64_t pumpPass = 0;
    std::vector<std::shared_ptr<ModalFrame>> modal;
    // The window in front of each running modal loop, innermost last: a loop's dialog, or the
    // owner of a native box (which the backend raises over its owner).
    std::vector<WindowId> modalFronts;
    std::unordered_map<WindowId, InputHold> inputHolds;
    std::set<std::uint32_t> keysDown;
    // A left press on a caption (HTCAPTION) waiting to become a move: the move starts once the
    // pointer has gone beyond the drag distance with the button held, so a click or a double
    // click on a caption stays a click (the move itself belongs to the window manager, which
    // would otherwise hold the pointer from the first press on).
    struct CaptionPress {
        WindowId topLevel = kNoWindow;
        Point screen;
    } captionPress;
};

// The backend, once the UI thread has made a window. Other threads wake the UI
// thread through it; before that nothing native can be waiting, and they must
// not be the ones to start the toolkit.
std::atomic<Backend*> wakeTarget{nullptr};

void WakeUiThread() {
    if (Backend* backend = wakeTarget.load(std::memory_order_acquire)) backend->Wake();
}

Queue& TheQueue() {
    static Queue queue;
    return queue;
}

UiState& State() {
    CheckUiThread();
    static UiState state;
    return state;
}

WindowRecord* Find(WindowId window) {
    auto& windows = State().windows;
    auto it = windows.find(window);
    return it == windows.end() ? nullptr : &it->second;
}

Rect ClientRectOf(const WindowRecord& w) {
    const Insets in = FrameInsets(w.style);
    return Rect{0, 0, std::max(0, w.rect.Width() - in.left - in.right),
                std::max(0, w.rect.Height() - in.top - in.bottom)};
}

// Screen position of a window's client origin.
Point ClientOrigin(WindowId window) {
    Point origin;
    for (const WindowRecord* w = Find(window); w; w = Find(w->parent)) {
        const Insets in = FrameInsets(w->style);
        origin.x += w->rect.left + in.left;
        origin.y += w->rect.top + in.top;
    }
    return origin;
}

void Place(WindowId window) {
    if (const WindowRecord* w = Find(window)) GetBackend().PlaceNative(window, GeometryOf(window), w->style);
}

// Applies a new window rectangle and sends WM_MOVE / WM_SIZE for what changed.
void ApplyRect(WindowId window, Rect rect, WParam sizeKind) {
    WindowRecord* w = Find(window);
    if (!w) return;
    const Rect oldClient = ClientRectOf(*w);
    const bool moved = rect.left != w->rect.left || rect.top != w->rect.top;
    w->rect = rect;
    const Rect client = ClientRectOf(*w);
    Place(window);
    if (moved) {
        const Insets in = FrameInsets(w->style);
        SendMessage(window, WM_MOVE, 0, MakeLParam(rect.left + in.left, rect.top + in.top));
    }
    if (client != oldClient || sizeKind != SIZE_RESTORED)
        SendMessage(window, WM_SIZE, sizeKind, MakeLParam(client.right, client.bottom));
}

Rect DefaultPlace(const CreateParams& p) {
    const bool child = p.parent != kNoWindow && (p.style & WS_CHILD);
    Rect r;
    if (child) {
        r = Rect{0, 0, 0, 0};
    } else {
        const Rect work = GetBackend().WorkArea();
        r = Rect{work.left + 40, work.top + 40, work.left + 40 + work.Width() * 3 / 4,
                 work.top + 40 + work.Height() * 3 / 4};
    }
    if (p.x != kDefaultPlace) {
        r.left = p.x;
        r.top = p.y;
    }
    if (p.width != kDefaultPlace) {
        r.right = r.left + std::max(0, p.width);
        r.bottom = r.top + std::max(0, p.height);
    } else {
        const int w = r.Width(), h = r.Height();
        r.right = r.left + w;
        r.bottom = r.top + h;
    }
    return r;
}

void CollectSubtree(WindowId window, std::vector<WindowId>& out) {
    out.push_back(window);
    if (const WindowRecord* w = Find(window)) {
        const std::vector<WindowId> children = w->children;
        for (WindowId child : children) CollectSubtree(child, out);
    }
}

WindowId InputRootOf(WindowId topLevel) {
    const auto& s = State();
    WindowId root = topLevel;
    // Owners form no ring (SetWindowOwner takes no window inside the window itself), but a bound
    // keeps a broken record from hanging the program.
    for (std::size_t step = 0; step <= s.topLevels.size(); ++step) {
        const WindowRecord* w = Find(root);
        if (!w || w->ownInput || w->owner == kNoWindow || !Find(w->owner)) break;
        root = w->owner;
    }
    return root;
}

// Tells the backend the input group of every top-level window whose group changed (an owner
// given or gone, a window made top-level, one keeping its input of its own).
void RegroupInput() {
    UiState& s = State();
    const std::vector<WindowId> tops = s.topLevels;
    for (WindowId top : tops) {
        WindowRecord* w = Find(top);
        if (!w) continue;
        const WindowId root = InputRootOf(top);
        if (w->inputRoot == root) continue;
        w->inputRoot = root;
        GetBackend().InputGroupNative(top, root);
    }
}

void ForgetWindow(WindowId window, bool root) {
    UiState& s = State();
    WindowRecord* w = Find(window);
    if (!w) return;
    if (WindowRecord* parent = Find(w->parent)) std::erase(parent->children, window);
    std::erase(s.topLevels, window);
    s.inputHolds.erase(window);
    bool ownedOthers = false;
    for (auto& [id, other] : s.windows) {
        if (other.owner != window) continue;
        other.owner = kNoWindow;
        ownedOthers = true;
    }
    std::erase_if(s.timers, [window](const Timer& t) { return t.window == window; });
    for (auto& frame : s.modal)
        if (frame->dialog == window) frame->ended = true;
    if (s.focus == window) s.focus = kNoWindow;
    if (s.active == window) s.active = kNoWindow;
    if (s.capture == window) {
        s.capture = kNoWindow;
        GetBackend().CaptureNative(kNoWindow);
    }
    {
        Queue& q = TheQueue();
        std::lock_guard lock(q.mutex);
        q.live.erase(window);
    }
    if (ControlBackend* controls = ControlBackendFor(w->kind)) controls->DestroyControl(window);
    ForgetList(window);
    GetBackend().DestroyNative(window, root);
    s.windows.erase(window);
    if (ownedOthers) RegroupInput();
}

bool IsAncestorVisible(WindowId window) {
    for (const WindowRecord* w = Find(window); w; w = Find(w->parent))
        if (!(w->style & WS_VISIBLE)) return false;
    return Find(window) != nullptr;
}

void SetVisibleBit(WindowId window, bool visible) {
    WindowRecord* w = Find(window);
    if (!w) return;
    const bool was = (w->style & WS_VISIBLE) != 0;
    if (was == visible) return;
    if (visible)
        w->style |= WS_VISIBLE;
    else
        w->style &= ~WS_VISIBLE;
    GetBackend().ShowNative(window, visible);
}

// Moves the window layer's focus and sends WM_KILLFOCUS / WM_SETFOCUS; the
// native focus is the caller's business.
void ChangeFocus(WindowId window) {
    UiState& s = State();
    const WindowId old = s.focus;
    s.focus = window;
    if (old != kNoWindow) SendMessage(old, WM_KILLFOCUS, static_cast<WParam>(window), 0);
    if (window != kNoWindow && s.focus == window) SendMessage(window, WM_SETFOCUS, static_cast<WParam>(old), 0);
}

// The next due timer, round robin so one fast timer cannot starve the others.
// Within pump pass `pass` (0: none) a timer is delivered at most once.
bool TakeDueTimer(Message& out, std::uint64_t pass) {
    UiState& s = State();
    const std::size_t n = s.timers.size();
    if (n == 0) return false;
    const std::uint32_t now = TimeGetTime();
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = (s.nextTimer + k) % n;
        Timer& t = s.timers[i];
        if (pass != 0 && t.firedInPass == pass) continue;
        if (static_cast<std::uint32_t>(now - t.last) >= t.interval) {
            t.last = now;
            t.firedInPass = pass;
            s.nextTimer = (i + 1) % n;
            out = Message{t.window, WM_TIMER, t.id, 0};
            return true;
        }
    }
    return false;
}

constexpr std::uint64_t kWholeQueue = UINT64_MAX;

// Handles pending native events, then takes the oldest posted message whose
// serial is below `before`, or else a due timer. Nothing is taken when `ended`
// holds after the native events: a modal loop whose dialog was answered among
// them returns first, and what is queued waits for the loop around it.
bool TakeNext(Message& out, std::uint64_t before, std::uint64_t pass, const std::function<bool()>& ended = {}) {
    GetBackend().PumpNative();
    if (ended && ended()) return false;
    Queue& q = TheQueue();
    {
        std::lock_guard lock(q.mutex);
        if (!q.messages.empty() && q.messages.front().serial < before) {
            out = q.messages.front().message;
            q.messages.pop_front();
            return true;
        }
    }
    return TakeDueTimer(out, pass);
}

// One pass of a message loop: what is queued now and the timers due, each
// timer once. `handle` answers false to end the pass early; so does `ended`
// (TakeNext).
template <typename Handle>
void PumpPass(Handle handle, const std::function<bool()>& ended = {}) {
    std::uint64_t before = 0;
    {
        Queue& q = TheQueue();
        std::lock_guard lock(q.mutex);
        before = q.nextSerial;
    }
    const std::uint64_t pass = ++State().pumpPass;
    Message m;
    while (TakeNext(m, before, pass, ended))
        if (!handle(m)) return;
}

// Milliseconds until the next timer falls due (UINT32_MAX without timers).
std::uint32_t NextTimerDue() {
    const std::uint32_t now = TimeGetTime();
    std::uint32_t best = UINT32_MAX;
    for (const Timer& t : State().timers) {
        const std::uint32_t elapsed = now - t.last;
        best = std::min(best, elapsed >= t.interval ? 0u : t.interval - elapsed);
    }
    return best;
}

}  // namespace

Insets FrameInsets(std::uint32_t style) {
    Insets in;
    int frame = 0;
    if (style & WS_THICKFRAME)
        frame = 8;
    else if (style & WS_DLGFRAME)
        frame = 3;
    else if (style & WS_BORDER)
        frame = 1;
    in.left = in.right = in.top = in.bottom = frame;
    if ((style & WS_CAPTION) == WS_CAPTION) in.top += kCaptionHeight;
    return in;
}

namespace {

// How far (pixels, either way) the pointer goes with the button held before a caption press
// becomes a move (Win32's default drag rectangle).
constexpr int kDragDistance = 4;

// The window that takes the mouse at `client` of `window`: a window that
// answers HTTRANSPARENT (a label) passes it on to its parent.
WindowId MouseTarget(WindowId window, Point& client) {
    for (;;) {
        const WindowId parent = GetParent(window);
        if (parent == kNoWindow) return window;
        const Point screen = ClientToScreen(window, client);
        if (SendMessage(window, WM_NCHITTEST, 0, MakeLParam(screen.x, screen.y)) != HTTRANSPARENT ||
            !Find(parent))
            return window;
        window = parent;
        client = ScreenToClient(window, screen);
    }
}

bool IsBorderAnswer(LResult hit) { return hit >= HTLEFT && hit <= HTBOTTOMRIGHT; }

// Whether the member may move or resize the top-level window now: not while a modal loop
// disabled it, nor while it is maximised or minimised.
bool Draggable(WindowId topLevel) {
    const WindowRecord* w = Find(topLevel);
    return w && w->parent == kNoWindow && !(w->style & WS_DISABLED) && !w->zoomed && !w->iconic;
}

// While a caption press waits: a move beyond the drag distance with the left button held hands
// the move to the desktop from the pressed point, so the grabbed point stays under the pointer;
// the release ends the wait. A move that says the button is up does not end it: GTK follows the
// end of a grab with a made-up move that carries the button state of before the press. True
// when the message belonged to the press.
bool FollowCaptionPress(std::uint32_t message, WParam keys, Point screen) {
    UiState::CaptionPress& press = State().captionPress;
    if (message == WM_LBUTTONUP || !Find(press.topLevel)) {
        press = UiState::CaptionPress{};
        return message == WM_LBUTTONUP;
    }
    if (message != WM_MOUSEMOVE) return false;
    const bool held = (keys & MK_LBUTTON) != 0;
    const bool beyond =
        std::abs(screen.x - press.screen.x) > kDragDistance || std::abs(screen.y - press.screen.y) > kDragDistance;
    if (held && beyond) {
        const UiState::CaptionPress started = std::exchange(press, UiState::CaptionPress{});
        if (Draggable(started.topLevel)) GetBackend().BeginNativeDrag(started.topLevel, HTCAPTION, started.screen);
    }
    return true;
}

}  // namespace

LResult FrameBorderAt(WindowId topLevel, Point screen) {
    if (!Draggable(topLevel)) return HTCLIENT;
    const LResult hit = SendMessage(topLevel, WM_NCHITTEST, 0, MakeLParam(screen.x, screen.y));
    return IsBorderAnswer(hit) ? hit : HTCLIENT;
}

Cursor BorderCursor(LResult hit) {
    switch (hit) {
    case HTLEFT: case HTRIGHT: return Cursor::SizeWE;
    case HTTOP: case HTBOTTOM: return Cursor::SizeNS;
    case HTTOPLEFT: case HTBOTTOMRIGHT: return Cursor::SizeNWSE;
    case HTTOPRIGHT: case HTBOTTOMLEFT: return Cursor::SizeNESW;
    default: return Cursor::Arrow;
    }
}

LResult NativeFrameInput(WindowId topLevel, std::uint32_t message, WParam keys, Point screen) {
    const bool press = message == WM_LBUTTONDOWN;
    const bool hover = message == WM_MOUSEMOVE && (keys & (MK_LBUTTON | MK_RBUTTON)) == 0;
    if ((!press && !hover) || State().capture != kNoWindow) return HTCLIENT;
    const LResult border = FrameBorderAt(topLevel, screen);
    if (border != HTCLIENT && press) GetBackend().BeginNativeDrag(topLevel, border, screen);
    return border;
}

Point MinTrackSize(WindowId topLevel) {
    MinMaxInfo info;
    if (Find(topLevel)) SendMessage(topLevel, WM_GETMINMAXINFO, 0, reinterpret_cast<LParam>(&info));
    return Point{std::max(1, info.minTrackSize.x), std::max(1, info.minTrackSize.y)};
}

Rect DraggedRect(Rect start, LResult hit, Point moved, Point least) {
    if (hit == HTCAPTION)
        return Rect{start.left + moved.x, start.top + moved.y, start.right + moved.x, start.bottom + moved.y};
    // A window the program made smaller than its least size is not grown by a drag either.
    least = Point{std::min(least.x, start.Width()), std::min(least.y, start.Height())};
    Rect r = start;
    if (hit == HTLEFT || hit == HTTOPLEFT || hit == HTBOTTOMLEFT)
        r.left = std::min(start.left + moved.x, start.right - least.x);
    if (hit == HTRIGHT || hit == HTTOPRIGHT || hit == HTBOTTOMRIGHT)
        r.right = std::max(start.right + moved.x, start.left + least.x);
    if (hit == HTTOP || hit == HTTOPLEFT || hit == HTTOPRIGHT)
        r.top = std::min(start.top + moved.y, start.bottom - least.y);
    if (hit == HTBOTTOM || hit == HTBOTTOMLEFT || hit == HTBOTTOMRIGHT)
        r.bottom = std::max(start.bottom + moved.y, start.top + least.y);
    return r;
}

LResult DeliverMouse(WindowId window, std::uint32_t message, WParam keys, Point client) {
    UiState& s = State();
    WindowId target = window;
    if (s.capture != kNoWindow && s.capture != window && Find(s.capture)) {
        const Point screen = ClientToScreen(window, client);
        target = s.capture;
        client = ScreenToClient(target, screen);
    } else if (s.capture == kNoWindow) {
        target = MouseTarget(window, client);
    }
    WindowRecord* w = Find(target);
    if (!w) return 0;
    if (s.captionPress.topLevel != kNoWindow && FollowCaptionPress(message, keys, ClientToScreen(target, client)))
        return 0;
    const WindowId top = TopLevelOf(target);
    if (message == WM_LBUTTONDOWN && s.capture == kNoWindow) {
        const Point screen = ClientToScreen(target, client);
        const LResult hit = SendMessage(target, WM_NCHITTEST, 0, MakeLParam(screen.x, screen.y));
        if (hit == HTCAPTION) {
            s.captionPress = UiState::CaptionPress{top, screen};
            return 0;
        }
        if (IsBorderAnswer(hit)) {
            if (Draggable(top)) GetBackend().BeginNativeDrag(top, hit, screen);
            return 0;
        }
        if (!(w = Find(target))) return 0;
    }
    if (message == WM_MOUSEMOVE) {
        const WindowClass* cls = FindWindowClass(w->className);
        SetCursor(target, cls ? cls->cursor : Cursor::Arrow);
    }
    return SendMessage(target, message, keys, MakeLParam(client.x, client.y));
}

NativeGeometry GeometryOf(WindowId window) {
    const WindowRecord* w = Find(window);
    if (!w) return NativeGeometry{};
    const Insets in = FrameInsets(w->style);
    const Rect client = ClientRectOf(*w);
    return NativeGeometry{w->rect, Rect{in.left, in.top, in.left + client.right, in.top + client.bottom}};
}

void NativeMovedOrResized(WindowId window, Rect windowRect) {
    WindowRecord* w = Find(window);
    if (!w || w->rect == windowRect) return;
    const bool moved = windowRect.left != w->rect.left || windowRect.top != w->rect.top;
    const Rect oldClient = ClientRectOf(*w);
    w->rect = windowRect;
    const Rect client = ClientRectOf(*w);
    if (moved) {
        const Insets in = FrameInsets(w->style);
        SendMessage(window, WM_MOVE, 0, MakeLParam(windowRect.left + in.left, windowRect.top + in.top));
    }
    if (client != oldClient) {
        const WParam kind = w->zoomed ? SIZE_MAXIMIZED : SIZE_RESTORED;
        SendMessage(window, WM_SIZE, kind, MakeLParam(client.right, client.bottom));
    }
}

void NativeMinimised(WindowId window, bool minimised) {
    if (WindowRecord* w = Find(window); w && w->parent == kNoWindow) w->iconic = minimised;
}

}  // namespace detail

WindowPainter* GetWindowPainter(WindowId window) {
    return detail::Find(window) ? detail::GetBackend().Painter(window) : nullptr;
}

namespace detail {

void PaintWindow(WindowId window) {
    if (!Find(window)) return;
    SendMessage(window, WM_ERASEBKGND, 0, 0);
    if (Find(window)) SendMessage(window, WM_PAINT, 0, 0);
}

ColorRef ClassBackground(WindowId window) {
    const WindowRecord* w = Find(window);
    if (!w) return kNoBackground;
    const WindowClass* cls = FindWindowClass(w->className);
    return cls ? cls->background : kNoBackground;
}

WindowId TopLevelOf(WindowId window) {
    WindowId top = kNoWindow;
    while (const WindowRecord* w = Find(window)) {
        top = window;
        window = w->parent;
    }
    return top;
}

WindowId WindowFromPoint(Point screen) {
    auto inside = [](WindowId id, Point p) {
        const Rect r = GetWindowRect(id);
        return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
    };
    WindowId found = kNoWindow;
    const auto& tops = State().topLevels;
    for (auto it = tops.rbegin(); it != tops.rend() && !found; ++it)
        if (IsWindowVisible(*it) && inside(*it, screen)) found = *it;
    for (bool deeper = found != kNoWindow; deeper;) {
        deeper = false;
        const auto& children = Find(found)->children;
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            if (IsWindowVisible(*it) && inside(*it, screen)) {
                found = *it;
                deeper = true;
                break;
            }
        }
    }
    return found;
}

void NoteKey(std::uint32_t virtualKey, bool down) {
    if (down)
        State().keysDown.insert(virtualKey);
    else
        State().keysDown.erase(virtualKey);
}

void ForgetKeys() { State().keysDown.clear(); }

void WaitForPost(std::uint32_t timeoutMs) {
    Queue& q = TheQueue();
    std::unique_lock lock(q.mutex);
    if (!q.messages.empty()) return;
    q.posted.wait_for(lock, std::chrono::milliseconds(timeoutMs));
}

void ResetForTests() {
    UiState& s = State();
    std::vector<WindowId> tops = s.topLevels;
    for (WindowId id : tops) DestroyWindow(id);
    s = UiState{};
    std::deque<Queued> dropped;
    {
        Queue& q = TheQueue();
        std::lock_guard lock(q.mutex);
        dropped.swap(q.messages);
        q.live.clear();
    }
    for (const Queued& m : dropped) Drop(m.message);
    uiThread.store(std::thread::id{});
}

ControlBackend* ControlBackendFor(NativeKind kind) {
    switch (kind) {
    case NativeKind::Plain: return nullptr;
    case NativeKind::Editor: return GetEditorBackend();
    case NativeKind::WebView:
    case NativeKind::LocalWebView: return GetWebViewBackend();
    case NativeKind::Tree: return TreeControls();
    default: return GetWidgetsBackend();
    }
}

// The deepest visible modal window in front of `window`: its dialog, a
// dialog that dialog runs, ... (`window` itself when none).
WindowId OwnedFrontModal(WindowId window) {
    WindowId front = window;
    for (bool deeper = true; deeper;) {
        deeper = false;
        for (WindowId top : State().topLevels) {
            const WindowRecord* r = Find(top);
            if (r && r->owner == front && r->modal && IsAncestorVisible(top)) {
                front = top;
                deeper = true;
                break;
            }
        }
    }
    return front;
}

// The modal window in front of a disabled `window`: the one it owns, or else the innermost
// running loop's. A loop can block windows that do not own its dialog (Python回測's save dialog
// disables the main window too), and a click on one of those must bring that dialog forward.
WindowId FrontModal(WindowId window) {
    const WindowId owned = OwnedFrontModal(window);
    if (owned != window) return owned;
    for (auto it = State().modalFronts.rbegin(); it != State().modalFronts.rend(); ++it)
        if (Find(*it) && IsAncestorVisible(*it)) return OwnedFrontModal(*it);
    return window;
}

// A window a modal loop disabled was reached by the user or raised: the modal
// window in front of it comes to the front over it, with the keyboard. True
// when that was another window (false: only the window's own message box, if
// one is open, was raised).
bool RaiseFrontModal(WindowId window) {
    const WindowId front = FrontModal(window);
    if (front != window) {
        SetForegroundWindow(front);
        // A front window that is disabled itself (its message box is open)
        // had the box raised over it by SetForegroundWindow.
        if (!IsWindowEnabled(front)) return true;
    }
    GetBackend().RaiseOwnModal(front);
    return front != window;
}

void NativeCloseRequest(WindowId window) {
    WindowRecord* w = Find(window);
    if (!w) return;
    if (!(w->style & WS_DISABLED)) {
        SendMessage(window, WM_CLOSE, 0, 0);
        return;
    }
    RaiseFrontModal(window);
}

bool NativePressOnDisabled(WindowId window) {
    const WindowId top = TopLevelOf(window);
    if (top == kNoWindow || IsWindowEnabled(top)) return false;
    RaiseFrontModal(top);
    return true;
}

void MarkKeyboardDialog(WindowId dialog) {
    if (WindowRecord* w = Find(dialog)) w->keyboardDialog = true;
}

bool IsKeyboardDialog(WindowId window) {
    const WindowRecord* w = Find(window);
    return w && w->keyboardDialog;
}

void NativeFocusMoved(WindowId topLevel, WindowId owner) {
    UiState& s = State();
    if (owner == s.focus) return;
    // A top-level window that is not the one holding the focus cannot take it away.
    if (owner == kNoWindow && TopLevelOf(s.focus) != topLevel) return;
    if (owner != kNoWindow && !Find(owner)) return;
    ChangeFocus(owner);
}

}  // namespace detail

using detail::Find;
using detail::GetBackend;
using detail::State;
using detail::TheQueue;

// ---- Classes ----

bool RegisterWindowClass(const WindowClass& cls) {
    if (cls.name.empty() || !cls.proc) return false;
    return State().classes.emplace(cls.name, cls).second;
}

const WindowClass* FindWindowClass(const std::string& name) {
    auto& classes = State().classes;
    auto it = classes.find(name);
    return it == classes.end() ? nullptr : &it->second;
}

// ---- Creation and destruction ----

WindowId CreateWindow(const CreateParams& params) {
    auto& s = State();
    const WindowClass* cls = FindWindowClass(params.className);
    const bool builtInClass = params.className.empty() && params.kind != NativeKind::Plain;
    if (!cls && !builtInClass) return kNoWindow;
    detail::ControlBackend* controls = detail::ControlBackendFor(params.kind);
    if (params.kind != NativeKind::Plain && !controls) return kNoWindow;
    if (params.parent != kNoWindow && !Find(params.parent)) return kNoWindow;
    if ((params.style & WS_CHILD) && params.parent == kNoWindow) return kNoWindow;

    detail::wakeTarget.store(&GetBackend(), std::memory_order_release);
    const WindowId id = s.nextId++;
    detail::ForgetList(id);
    detail::WindowRecord w;
    w.className = builtInClass ? NativeKindClassName(params.kind) : params.className;
    w.proc = builtInClass ? DefWindowProc : cls->proc;
    w.kind = params.kind;
    w.controlId = params.controlId;
    w.parent = params.parent;
    w.style = params.style & ~WS_VISIBLE;
    w.exStyle = params.exStyle;
    w.rect = detail::DefaultPlace(params);
    w.restoreRect = w.rect;
    w.title = params.title;
    w.cursor = cls ? cls->cursor : Cursor::Arrow;
    s.windows.emplace(id, std::move(w));
    if (params.parent != kNoWindow)
        Find(params.parent)->children.push_back(id);
    else
        s.topLevels.push_back(id);
    {
        detail::Queue& q = TheQueue();
        std::lock_guard lock(q.mutex);
        q.live.insert(id);
    }
    GetBackend().CreateNative(id, params.parent, params);
    if (params.parent == kNoWindow) detail::RegroupInput();
    detail::Place(id);
    if (controls && !controls->CreateControl(id, params)) {
        detail::ForgetWindow(id, true);
        return kNoWindow;
    }

    if (SendMessage(id, WM_CREATE, 0, 0) == -1) {
        DestroyWindow(id);
        return kNoWindow;
    }
    if (detail::WindowRecord* created = Find(id)) {
        const Rect client = detail::ClientRectOf(*created);
        const detail::Insets in = detail::FrameInsets(created->style);
        SendMessage(id, WM_SIZE, SIZE_RESTORED, MakeLParam(client.right, client.bottom));
        SendMessage(id, WM_MOVE, 0, MakeLParam(created->rect.left + in.left, created->rect.top + in.top));
    }
    if (params.style & WS_VISIBLE) detail::SetVisibleBit(id, true);
    return Find(id) ? id : kNoWindow;
}

bool DestroyWindow(WindowId window) {
    if (!Find(window)) return false;
    std::vector<WindowId> subtree;
    detail::CollectSubtree(window, subtree);
    for (WindowId id : subtree)
        if (Find(id)) SendMessage(id, WM_DESTROY, 0, 0);
    for (auto it = subtree.rbegin(); it != subtree.rend(); ++it) detail::ForgetWindow(*it, *it == window);
    return true;
}

bool IsWindow(WindowId window) { return Find(window) != nullptr; }

// ---- Messages ----

LResult SendMessage(WindowId window, std::uint32_t message, WParam wParam, LParam lParam) {
    const detail::WindowRecord* w = Find(window);
    if (!w || !w->proc) return 0;
    return w->proc(window, message, wParam, lParam);
}

LResult DefWindowProc(WindowId window, std::uint32_t message, WParam wParam, LParam) {
    switch (message) {
    case WM_CLOSE:
        DestroyWindow(window);
        return 0;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_MINIMIZE) ShowWindow(window, SW_MINIMIZE);
        if ((wParam & 0xFFF0) == SC_MAXIMIZE) ShowWindow(window, SW_MAXIMIZE);
        if ((wParam & 0xFFF0) == SC_RESTORE) {
            if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
            SetForegroundWindow(window);
        }
        return 0;
    case WM_NCHITTEST: {
        const detail::WindowRecord* w = Find(window);
        return w && w->kind == NativeKind::Static ? HTTRANSPARENT : HTCLIENT;
    }
    case WM_ERASEBKGND: {
        if (const detail::WindowRecord* w = Find(window); w && !w->picture.empty()) {
            GetBackend().ErasePicture(window, w->picture);
            return 1;
        }
        const ColorRef color = detail::ClassBackground(window);
        if (color == kNoBackground) return 0;
        GetBackend().EraseBackground(window, color);
        return 1;
    }
    default:
        return 0;
    }
}

// ---- Tree ----

WindowId GetParent(WindowId window) {
    const detail::WindowRecord* w = Find(window);
    return w ? w->parent : kNoWindow;
}

bool SetParent(WindowId window, WindowId parent) {
    detail::WindowRecord* w = Find(window);
    if (!w || (parent != kNoWindow && !Find(parent))) return false;
    for (WindowId up = parent; up != kNoWindow; up = GetParent(up))
        if (up == window) return false;
    if (w->parent == parent) return true;
    auto& s = State();
    if (detail::WindowRecord* old = Find(w->parent))
        std::erase(old->children, window);
    else
        std::erase(s.topLevels, window);
    w->parent = parent;
    // Made top-level, the window gets a native window of its own, whose input group is to be given.
    w->inputRoot = kNoWindow;
    if (parent != kNoWindow)
        Find(parent)->children.push_back(window);
    else
        s.topLevels.push_back(window);
    GetBackend().ReparentNative(window, parent);
    detail::RegroupInput();
    detail::Place(window);
    GetBackend().ShowNative(window, (w->style & WS_VISIBLE) != 0);
    return true;
}

int GetChildCount(WindowId window) {
    const detail::WindowRecord* w = Find(window);
    return w ? static_cast<int>(w->children.size()) : 0;
}

WindowId GetChild(WindowId window, int index) {
    const detail::WindowRecord* w = Find(window);
    if (!w || index < 0 || index >= static_cast<int>(w->children.size())) return kNoWindow;
    return w->children[static_cast<std::size_t>(index)];
}

std::string GetClassName(WindowId window) {
    const detail::WindowRecord* w = Find(window);
    return w ? w->className : std::string();
}

NativeKind GetNativeKind(WindowId window) {
    const detail::WindowRecord* w = Find(window);
    return w ? w->kind : NativeKind::Plain;
}

int GetControlId(WindowId window) {
    const detail::WindowRecord* w = Find(window);
    return w ? w->controlId : 0;
}

WindowId FindWindow(const std::string& className, const std::string& title) {
    for (WindowId id : State().topLevels) {
        const detail::WindowRecord* w = Find(id);
        if (w->className == className && (title.empty() || w->title == title)) return id;
    }
    return kNoWindow;
}

// ---- Style and state ----

std::uint32_t GetWindowStyle(WindowId window) {
    const detail::WindowRecord* w = Find(window);
    return w ? w->style : 0;
}

std::uint32_t GetWindowExStyle(WindowId window) {
    const detail::WindowRecord* w = Find(window);
    return w ? w->exStyle : 0;
}

void SetWindowStyle(WindowId window, std::uint32_t style) {
    detail::WindowRecord* w = Find(window);
    if (!w) return;
    const bool visible = (style & WS_VISIBLE) != 0;
    w->style = (style & ~WS_VISIBLE) | (w->style & WS_VISIBLE);
    detail::Place(window);
    detail::SetVisibleBit(window, visible);
}

bool ShowWindow(WindowId window, int command) {
    detail::WindowRecord* w = Find(window);
    if (!w) return false;
    const bool was = (w->style & WS_VISIBLE) != 0;
    const bool visible = command != SW_HIDE;
    if (was != visible) SendMessage(window, WM_SHOWWINDOW, visible ? 1 : 0, 0);
    detail::SetVisibleBit(window, visible);
    if (!(w = Find(window))) return was;

    if ((command == SW_MAXIMIZE) && !w->zoomed) {
        w->restoreRect = w->rect;
        w->zoomed = true;
        w->iconic = false;
        GetBackend().SetShowState(window, command);
        const Rect area = w->parent == kNoWindow ? GetBackend().WorkArea() : GetClientRect(w->parent);
        detail::ApplyRect(window, area, SIZE_MAXIMIZED);
    } else if (command == SW_MINIMIZE || command == SW_SHOWMINIMIZED) {
        w->iconic = true;
        GetBackend().SetShowState(window, command);
    } else if ((command == SW_RESTORE || command == SW_SHOWNORMAL) && (w->zoomed || w->iconic)) {
        const bool wasZoomed = w->zoomed;
        w->zoomed = false;
        w->iconic = false;
        GetBackend().SetShowState(window, SW_RESTORE);
        if (wasZoomed) detail::ApplyRect(window, w->restoreRect, SIZE_RESTORED);
    }
    return was;
}

bool IsWindowVisible(WindowId window) { return detail::IsAncestorVisible(window); }

bool IsZoomed(WindowId window) {
    const detail::WindowRecord* w = Find(window);
    return w && w->zoomed;
}

bool IsIconic(WindowId window) {
    const detail::WindowRecord* w = Find(window);
    return w && w->iconic;
}

bool EnableWindow(WindowId window, bool enable) {
    detail::WindowRecord* w = Find(window);
    if (!w) return false;
    const bool wasDisabled = (w->style & WS_DISABLED) != 0;
    if (wasDisabled == !enable) return wasDisabled;
    if (enable)
        w->style &= ~WS_DISABLED;
    else
        w->style |= WS_DISABLED;
    GetBackend().EnableNative(window, enable);
    SendMessage(window, WM_ENABLE, enable ? 1 : 0, 0);
    return wasDisabled;
}

bool IsWindowEnabled(WindowId window) {
    const detail::WindowRecord* w = Find(window);
    return w && !(w->style & WS_DISABLED);
}

void UpdateWindow(WindowId window) {
    if (Find(window)) GetBackend().UpdateNative(window);
}

void InvalidateWindow(WindowId window) {
    if (Find(window)) GetBackend().InvalidateNative(window);
}

bool SetWindowText(WindowId window, const std::string& utf8) {
    detail::WindowRecord* w = Find(window);
    if (!w) return false;
    w->title = utf8;
    GetBackend().SetTitleNative(window, utf8);
    if (KindHasText(w->kind)) detail::GetWidgetsBackend()->SetText(window, utf8);
    return true;
}

std::string GetWindowText(WindowId window) {
    const detail::WindowRecord* w = Find(window);
    if (!w) return std::string();
    if (KindHasText(w->kind)) return detail::GetWidgetsBackend()->GetText(window);
    return w->title;
}

// ---- Owned windows ----

bool SetWindowOwner(WindowId window, WindowId owner) {
    detail::WindowRecord* w = Find(window);
    if (!w || w->parent != kNoWindow) return false;
    const WindowId top = owner != kNoWindow ? detail::TopLevelOf(owner) : kNoWindow;
    if (owner != kNoWindow && (top == kNoWindow || top == window)) return false;
    if (w->owner == top) return true;
    w->owner = top;
    GetBackend().OwnerNative(window, top);
    detail::RegroupInput();
    return true;
}

WindowId GetWindowOwner(WindowId window) {
    const detail::WindowRecord* w = Find(window);
    return w ? w->owner : kNoWindow;
}

bool KeepInputDuringModalLoops(WindowId window) {
    detail::WindowRecord* w = Find(window);
    if (!w || w->parent != kNoWindow) return false;
    w->ownInput = true;
    detail::RegroupInput();
    return true;
}

// ---- Geometry ----

bool SetWindowPos(WindowId window, int x, int y, int width, int height, std::uint32_t flags) {
    detail::WindowRecord* w = Find(window);
    if (!w) return false;
    Rect r = w->rect;
    if (!(flags & SWP_NOMOVE)) {
        const int wdt = r.Width(), hgt = r.Height();
        r = Rect{x, y, x + wdt, y + hgt};
    }
    if (!(flags & SWP_NOSIZE)) {
        r.right = r.left + std::max(0, width);
        r.bottom = r.top + std::max(0, height);
    }
    if (w->zoomed && !(flags & SWP_NOSIZE)) w->zoomed = false;
    detail::ApplyRect(window, r, SIZE_RESTORED);
    if (flags & SWP_SHOWWINDOW) detail::SetVisibleBit(window, true);
    if (flags & SWP_HIDEWINDOW) detail::SetVisibleBit(window, false);
    return true;
}

Rect GetWindowRect(WindowId window) {
    const detail::WindowRecord* w = Find(window);
    if (!w) return Rect{};
    const Point origin = w->parent == kNoWindow ? Point{} : detail::ClientOrigin(w->parent);
    return Rect{origin.x + w->rect.left, origin.y + w->rect.top, origin.x + w->rect.right,
                origin.y + w->rect.bottom};
}

Rect GetClientRect(WindowId window) {
    const detail::WindowRecord* w = Find(window);
    return w ? detail::ClientRectOf(*w) : Rect{};
}

Rect AdjustWindowRect(Rect client, std::uint32_t style, bool hasMenu, std::uint32_t) {
    const detail::Insets in = detail::FrameInsets(style);
    return Rect{client.left - in.left, client.top - in.top - (hasMenu ? 20 : 0), client.right + in.right,
                client.bottom + in.bottom};
}

Point ClientToScreen(WindowId window, Point p) {
    const Point origin = detail::ClientOrigin(window);
    return Point{p.x + origin.x, p.y + origin.y};
}

Rect GetShownClientRect(WindowId window) {
    detail::CheckUiThread();
    if (!Find(window)) return Rect{};
    // A child lies where the records put it inside its top-level window's client area.
    WindowId top = window;
    while (GetParent(top) != kNoWindow) top = GetParent(top);
    const Point recorded = ClientToScreen(window, Point{0, 0});
    const Point topRecorded = ClientToScreen(top, Point{0, 0});
    const Point topShown = GetBackend().ShownClientOrigin(top).value_or(topRecorded);
    const Point origin{topShown.x + recorded.x - topRecorded.x, topShown.y + recorded.y - topRecorded.y};
    const Rect client = GetClientRect(window);
    return Rect{origin.x, origin.y, origin.x + client.Width(), origin.y + client.Height()};
}

Point ScreenToClient(WindowId window, Point p) {
    const Point origin = detail::ClientOrigin(window);
    return Point{p.x - origin.x, p.y - origin.y};
}

Rect GetWorkArea() {
    detail::CheckUiThread();
    return GetBackend().WorkArea();
}

Point GetScreenSize() {
    detail::CheckUiThread();
    return GetBackend().ScreenSize();
}

int GetDpiForWindow(WindowId window) { return Find(window) ? GetBackend().Dpi(window) : 0; }

// ---- Input state ----

void SetFocus(WindowId window) {
    auto& s = State();
    if (window != kNoWindow && !Find(window)) return;
    if (s.focus == window) return;
    const WindowId old = s.focus;
    s.focus = window;  // the native focus change below reports back as no change
    if (window != kNoWindow) GetBackend().FocusNative(window);
    s.focus = old;
    detail::ChangeFocus(window);
}

WindowId GetFocus() { return State().focus; }

bool SetForegroundWindow(WindowId window) {
    auto& s = State();
    const WindowId top = detail::TopLevelOf(window);
    if (top == kNoWindow) return false;
    std::erase(s.topLevels, top);
    s.topLevels.push_back(top);
    GetBackend().RaiseNative(top);
    // A window a modal loop disabled never comes over its modal window: that
    // window comes to the front again, above it (the desktop may not keep an
    // owned window above its owner, and without a window manager nothing does).
    if (!IsWindowEnabled(top) && detail::RaiseFrontModal(top)) return true;
    const WindowId old = s.active;
    if (old == top) return true;
    s.active = top;
    if (old != kNoWindow) SendMessage(old, WM_ACTIVATE, WA_INACTIVE, static_cast<LParam>(top));
    SendMessage(top, WM_ACTIVATE, WA_ACTIVE, static_cast<LParam>(old));
    return true;
}

WindowId GetActiveWindow() { return State().active; }

WindowId SetCapture(WindowId window) {
    auto& s = State();
    const WindowId old = s.capture;
    if (!Find(window)) return old;
    s.capture = window;
    GetBackend().CaptureNative(window);
    return old;
}

bool ReleaseCapture() {
    auto& s = State();
    if (s.capture == kNoWindow) return true;
    s.capture = kNoWindow;
    GetBackend().CaptureNative(kNoWindow);
    return true;
}

WindowId GetCapture() { return State().capture; }

bool IsKeyDown(std::uint32_t virtualKey) { return State().keysDown.count(virtualKey) != 0; }

void SetCursor(WindowId window, Cursor cursor) {
    detail::WindowRecord* w = Find(window);
    if (!w || w->cursor == cursor) return;
    w->cursor = cursor;
    GetBackend().CursorNative(window, cursor);
}

Cursor GetCursor(WindowId window) {
    const detail::WindowRecord* w = Find(window);
    return w ? w->cursor : Cursor::Arrow;
}

// ---- Timers ----

bool SetTimer(WindowId window, std::uintptr_t id, std::uint32_t ms) {
    if (!Find(window)) return false;
    auto& timers = State().timers;
    const std::uint32_t interval = std::max(ms, detail::kMinTimerMs);
    const std::uint32_t now = TimeGetTime();
    for (detail::Timer& t : timers) {
        if (t.window == window && t.id == id) {
            t.interval = interval;
            t.last = now;
            return true;
        }
    }
    timers.push_back(detail::Timer{window, id, interval, now});
    GetBackend().Wake();
    return true;
}

bool KillTimer(WindowId window, std::uintptr_t id) {
    auto& timers = State().timers;
    return std::erase_if(timers, [&](const detail::Timer& t) { return t.window == window && t.id == id; }) > 0;
}

// ---- Painting helpers ----

void DrawFocusRect(WindowId window, Rect rect) {
    detail::WindowRecord* w = Find(window);
    if (!w) return;
    auto it = std::find(w->focusRects.begin(), w->focusRects.end(), rect);
    if (it != w->focusRects.end())
        w->focusRects.erase(it);
    else
        w->focusRects.push_back(rect);
    GetBackend().FocusRectsNative(window, w->focusRects);
}

bool SetWindowRegion(WindowId window, Rect rect, int cornerDiameter) {
    if (!Find(window)) return false;
    return GetBackend().RegionNative(window, rect, std::max(0, cornerDiameter));
}

bool SetBackgroundPicture(WindowId window, const std::string& pngPath) {
    detail::WindowRecord* w = Find(window);
    if (!w) return false;
    w->picture = pngPath;
    GetBackend().InvalidateNative(window);
    return true;
}

void* GetNativeDisplay() {
    detail::CheckUiThread();
    return GetBackend().NativeDisplay();
}

std::uintptr_t GetNativeWindow(WindowId window) {
    return Find(window) ? GetBackend().NativeWindow(window) : 0;
}

// ---- Queue ----

bool PostMessage(WindowId window, std::uint32_t message, WParam wParam, LParam lParam, DropPayload drop) {
    const Message m{window, message, wParam, lParam, drop};
    detail::Queue& q = TheQueue();
    bool queued = false;
    {
        std::lock_guard lock(q.mutex);
        if (window != kNoWindow && q.live.count(window)) {
            q.messages.push_back(detail::Queued{m, q.nextSerial++});
            queued = true;
        }
    }
    if (!queued) {
        detail::Drop(m);
        return false;
    }
    q.posted.notify_all();
    detail::WakeUiThread();
    return true;
}

void PostQuitMessage(int exitCode) {
    detail::Queue& q = TheQueue();
    {
        std::lock_guard lock(q.mutex);
        q.messages.push_back(
            detail::Queued{Message{kNoWindow, WM_QUIT, static_cast<WParam>(exitCode), 0}, q.nextSerial++});
    }
    q.posted.notify_all();
    detail::WakeUiThread();
}

bool PeekMessage(Message& out) {
    detail::CheckUiThread();
    return detail::TakeNext(out, detail::kWholeQueue, 0);
}

LResult DispatchMessage(const Message& message) {
    if (message.message == WM_QUIT) return 0;
    // A window destroyed after the post: the message is dropped here.
    if (message.window == kNoWindow || !Find(message.window)) {
        detail::Drop(message);
        return 0;
    }
    return SendMessage(message.window, message.message, message.wParam, message.lParam);
}

bool PumpMessages(int* exitCode) {
    detail::CheckUiThread();
    bool quit = false;
    detail::PumpPass([&](const Message& m) {
        if (m.message == WM_QUIT) {
            quit = true;
            if (exitCode) *exitCode = static_cast<int>(m.wParam);
        } else {
            DispatchMessage(m);
        }
        return true;
    });
    return quit;
}

bool WaitMessage(std::uint32_t timeoutMs) {
    if (PendingMessageCount() > 0) return true;
    const std::uint32_t due = detail::NextTimerDue();
    if (due == 0) return true;
    GetBackend().Wait(std::min(timeoutMs, due));
    return true;
}

bool NativeInputPending() { return GetBackend().NativeEventsPending(); }

std::size_t PendingMessageCount() {
    detail::Queue& q = TheQueue();
    std::lock_guard lock(q.mutex);
    return q.messages.size();
}

// ---- Modal loops ----

namespace {
int modalLoopDepth = 0;

// Counts the modal loops running on the UI thread for their lifetime.
struct ModalLoopScope {
    ModalLoopScope() { ++modalLoopDepth; }
    ~ModalLoopScope() { --modalLoopDepth; }
    ModalLoopScope(const ModalLoopScope&) = delete;
    ModalLoopScope& operator=(const ModalLoopScope&) = delete;
};

// A modal window disables its owner's whole top-level window, as on Win32,
// so no strip, caption button or sibling pane of the owner takes input
// while it runs. Modal windows of other windows may hold the same window (the
// owner's dialog and a dialog of another window that also keeps it from
// input): it is disabled from the first hold and enabled again at the last
// release, unless it was disabled before the first. The window held, or none.
WindowId HoldTopLevel(WindowId window) {
    const WindowId top = window != kNoWindow ? detail::TopLevelOf(window) : kNoWindow;
    if (top == kNoWindow) return kNoWindow;
    detail::InputHold& hold = State().inputHolds[top];
    if (hold.count++ == 0) {
        hold.disabledBefore = !IsWindowEnabled(top);
        EnableWindow(top, false);
    }
    return top;
}

void ReleaseTopLevel(WindowId top) {
    auto& holds = State().inputHolds;
    const auto it = holds.find(top);
    if (it == holds.end() || --it->second.count > 0) return;
    const bool enable = !it->second.disabledBefore;
    holds.erase(it);
    if (enable && Find(top)) EnableWindow(top, true);
}

// A loop's holds end once, when the program can act on its answer: as its loop returns, or at
// once when it is ended while its own loop is the innermost one (as Win32's EndDialog enables
// the owner at once), since that loop returns before anything queued behind the answer is
// handled (NoteDialogAnswered). Ended while a loop that began inside it (a dialog of another
// window) still runs, it cannot return before that one has: its windows stay held until then,
// or keys and clicks given meanwhile would reach a window whose answer is not acted on yet
// (its close handler still waiting) and be lost when it is. A click on such a window brings the
// innermost modal window forward (FrontModal).
void ReleaseHolds(detail::ModalFrame& frame) {
    const std::vector<WindowId> held = std::exchange(frame.held, {});
    for (WindowId top : held) ReleaseTopLevel(top);
}

// Names the window in front of a running modal loop for its lifetime.
// kNoWindow stands for a native modal window without an owner (the update offer, a start-up
// error): it holds no window, but a close under it still has it to bring forward.
class ModalFront {
public:
    explicit ModalFront(WindowId front) : front_(front) { State().modalFronts.push_back(front_); }
    ~ModalFront() {
        auto& fronts = State().modalFronts;
        if (auto it = std::find(fronts.rbegin(), fronts.rend(), front_); it != fronts.rend())
            fronts.erase(std::next(it).base());
    }
    ModalFront(const ModalFront&) = delete;
    ModalFront& operator=(const ModalFront&) = delete;

private:
    WindowId front_;
};

void SetModal(WindowId dialog, bool modal) {
    detail::WindowRecord* w = Find(dialog);
    if (!w || w->modal == modal) return;
    w->modal = modal;
    GetBackend().ModalNative(dialog, modal);
}
}  // namespace

int ModalLoopDepth() { return modalLoopDepth; }

bool RunModalLoopUntil(const std::function<bool()>& done) {
    detail::CheckUiThread();
    ModalLoopScope scope;
    for (;;) {
        if (done()) return true;
        bool quit = false;
        detail::PumpPass([&](const Message& m) {
            if (m.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(m.wParam));
                quit = true;
                return false;
            }
            DispatchMessage(m);
            return !done();
        }, done);
        if (quit) return false;
        if (done()) return true;
        WaitMessage(100);
    }
}

int RunModal(WindowId dialog, WindowId owner) { return RunModal(dialog, owner, kNoWindow); }

int RunModal(WindowId dialog, WindowId owner, WindowId alsoHeld) {
    if (!Find(dialog)) return 0;
    auto frame = std::make_shared<detail::ModalFrame>();
    frame->dialog = dialog;
    State().modal.push_back(frame);
    // Owned by its owner's top-level window and modal for it while the loop
    // runs: the desktop keeps it above that window.
    const bool modal = GetParent(dialog) == kNoWindow && owner != kNoWindow && SetWindowOwner(dialog, owner) &&
                       GetWindowOwner(dialog) != kNoWindow;
    if (modal) SetModal(dialog, true);
    for (WindowId held : {owner, alsoHeld})
        if (held != kNoWindow && Find(held) && detail::TopLevelOf(held) != dialog) frame->held.push_back(HoldTopLevel(held));
    frame->depth = modalLoopDepth + 1;
    ShowWindow(dialog, SW_SHOW);
    SetForegroundWindow(dialog);

    const bool finished = [&] {
        ModalFront front(dialog);
        return RunModalLoopUntil([&] { return frame->ended; });
    }();

    std::erase(State().modal, frame);
    if (modal) SetModal(dialog, false);
    ReleaseHolds(*frame);
    if (Find(dialog)) ShowWindow(dialog, SW_HIDE);
    if (!finished) return kModalQuit;
    return frame->result;
}

bool EndModal(WindowId dialog, int result) {
    auto& modal = State().modal;
    for (auto it = modal.rbegin(); it != modal.rend(); ++it) {
        if ((*it)->dialog == dialog && !(*it)->ended) {
            const std::shared_ptr<detail::ModalFrame> frame = *it;
            frame->ended = true;
            frame->result = result;
            detail::NoteDialogAnswered();
            // Gone from the screen at once; its windows are let go now only when nothing keeps
            // its loop from returning (ReleaseHolds).
            if (IsWindowVisible(dialog)) ShowWindow(dialog, SW_HIDE);
            if (modalLoopDepth == frame->depth) ReleaseHolds(*frame);
            GetBackend().Wake();
            return true;
        }
    }
    return false;
}

bool IsInModalLoop(WindowId dialog) {
    for (const auto& frame : State().modal)
        if (frame->dialog == dialog && !frame->ended) return true;
    return false;
}

namespace detail {
namespace {
std::uint64_t dialogAnswers = 0;  // UI thread only
}  // namespace

void NoteDialogAnswered() { ++dialogAnswers; }
std::uint64_t DialogAnswers() { return dialogAnswers; }

// The window is held until `run` returns, also when the box was answered earlier while a loop
// that began inside its own (a dialog of another window) kept that loop from returning: the
// program acts on the answer only when `run` has returned (ReleaseHolds).
void RunOwnedNativeModal(WindowId owner, const std::function<void(WindowId owner)>& run) {
    CheckUiThread();
    if (owner != kNoWindow && !Find(owner)) owner = kNoWindow;
    const WindowId held = HoldTopLevel(owner);
    ModalLoopScope scope;  // the backend's window may run its own loop
    ModalFront front(owner != kNoWindow ? TopLevelOf(owner) : kNoWindow);
    run(owner);
    if (held != kNoWindow) ReleaseTopLevel(held);
}
}  // namespace detail

bool RaiseInnermostModal() {
    const auto& fronts = State().modalFronts;
    for (auto it = fronts.rbegin(); it != fronts.rend(); ++it) {
        if (*it == kNoWindow) {
            GetBackend().RaiseOwnModal(kNoWindow);  // the innermost is a box without an owner
            return true;
        }
        if (Find(*it) && detail::IsAncestorVisible(*it)) return SetForegroundWindow(detail::OwnedFrontModal(*it));
    }
    return false;
}

int MessageBox(WindowId owner, const std::string& text, const std::string& caption, std::uint32_t type) {
    int result = IDCANCEL;
    detail::RunOwnedNativeModal(owner, [&](WindowId shownOwner) {
        result = GetBackend().MessageBox(shownOwner, text, caption, type);
    });
    return result;
}

}  // namespace plat
