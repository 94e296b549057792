// The in-memory window backend: records native effects instead of making them.
#include <algorithm>
#include <cstdio>
#include <map>

#include "fake_internal.h"
#include "plat/fake.h"
#include "plat/fake_clipboard.h"
#include "ui_core.h"

namespace plat::fake {
namespace {

// Everything the fake remembers, shared by the backend's overrides and the test functions below.
// The defaults here are also what Reset brings back.
struct FakeState {
    std::map<WindowId, NativeWindow> natives;
    std::vector<Call> calls;
    int dpi = 96;
    Rect workArea{0, 0, 1920, 1040};
    Point screen{1920, 1080};
    std::function<int(const MessageBoxCall&)> responder;
    std::vector<MessageBoxCall> boxes;
    std::function<void()> idleHook;
    bool inputPending = false;
    std::vector<WindowId> openBoxOwners;  // top-level owners of the message boxes open now, innermost last
};

FakeState& Fake() {
    static FakeState state;
    return state;
}

// Gives nullptr for an id that was never created. A destroyed window is still found, because its
// entry is marked and not erased. Map entries do not move, so the pointer stays good while other
// windows are added.
NativeWindow* Mirror(WindowId window) {
    auto& natives = Fake().natives;
    auto it = natives.find(window);
    return it == natives.end() ? nullptr : &it->second;
}

void Record(const char* op, WindowId window) { Fake().calls.push_back(Call{op, window}); }

std::string RectText(const Rect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// Red is the low byte, so 0x332211 is written as #112233. The eight bytes hold the hash sign, six
// digits and the closing zero.
std::string ColourText(ColorRef c) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", static_cast<unsigned>(c & 0xFF),
                  static_cast<unsigned>((c >> 8) & 0xFF), static_cast<unsigned>((c >> 16) & 0xFF));
    return text;
}

// Keeps each painting call as a line of the window's record.
class RecordingWindowPainter final : public WindowPainter {
public:
    void FillRect(const Rect& r, ColorRef color) override { Add("fill " + RectText(r) + " " + ColourText(color)); }
    void FrameRect(const Rect& r, ColorRef color) override { Add("frame " + RectText(r) + " " + ColourText(color)); }
    void RoundRect(const Rect& r, int corner, bool fill, ColorRef fillColor, ColorRef outline) override {
        Add("round " + RectText(r) + " corner " + std::to_string(corner) + " fill " +
            (fill ? ColourText(fillColor) : std::string("none")) + " outline " + ColourText(outline));
    }
    void DrawText(const Rect& r, const std::string& utf8, ColorRef color, bool centred) override {
        Add("text " + RectText(r) + " " + ColourText(color) + (centred ? " centred " : " left ") + utf8);
    }
    // Set by Painter before the painter is handed out. While it is null, painted lines are
    // dropped.
    NativeWindow* target = nullptr;

private:
    void Add(const std::string& line) {
        if (target) target->painted.push_back(line);
    }
};

// The low four bits of the type hold the button set and the higher bits icons and options, so they
// are masked off first: 0x24 becomes 4, MB_YESNO, and gives IDYES.
int FirstButton(std::uint32_t type) {
    const std::uint32_t buttons = type & 0xF;
    return buttons == MB_YESNO || buttons == MB_YESNOCANCEL ? IDYES : IDOK;
}

class FakeBackend final : public detail::Backend {
public:
    void CreateNative(WindowId window, WindowId parent, const CreateParams& params) override {
        fake::NativeWindow n;
        n.parent = parent;
        n.style = params.style;
        n.title = params.title;
        // Only a window without a parent gets a class name, and a name given in the parameters
        // wins over the one derived from the kind.
        if (parent == kNoWindow) n.wmClass = params.className.empty() ? NativeKindClassName(params.kind) : params.className;
        // Assignment replaces the whole entry, so an id used again starts with a clean record and
        // not with the old destroyed mark or painted lines.
        Fake().natives[window] = n;
        Record("create", window);
    }
    // Keeps the entry so that a test can still look at the window through Native after it is gone.
    // The call is logged even when the id has no entry, as in the other overrides that log.
    void DestroyNative(WindowId window, bool) override {
        if (auto* n = Mirror(window)) {
            n->destroyed = true;
            n->visible = false;
        }
        Record("destroy", window);
    }
    void ReparentNative(WindowId window, WindowId parent) override {
        if (auto* n = Mirror(window)) n->parent = parent;
        Record("reparent", window);
    }
    void PlaceNative(WindowId window, const detail::NativeGeometry& g, std::uint32_t style) override {
        if (auto* n = Mirror(window)) {
            n->window = g.window;
            n->client = g.client;
            n->style = style;
        }
        Record("place", window);
    }
    void ShowNative(WindowId window, bool visible) override {
        if (auto* n = Mirror(window)) n->visible = visible;
        Record(visible ? "show" : "hide", window);
    }
    void SetShowState(WindowId window, int command) override {
        if (auto* n = Mirror(window)) n->showState = command;
        Record("showstate", window);
    }
    void SetTitleNative(WindowId window, const std::string& utf8) override {
        if (auto* n = Mirror(window)) n->title = utf8;
        Record("title", window);
    }
    void EnableNative(WindowId window, bool enabled) override {
        if (auto* n = Mirror(window)) n->enabled = enabled;
        Record(enabled ? "enable" : "disable", window);
    }
    void FocusNative(WindowId window) override { Record("focus", window); }
    void RaiseNative(WindowId window) override { Record("raise", window); }
    void OwnerNative(WindowId window, WindowId owner) override {
        if (auto* n = Mirror(window)) n->owner = owner;
        Record("owner", window);
    }
    void ModalNative(WindowId window, bool modal) override {
        if (auto* n = Mirror(window)) n->modal = modal;
        Record(modal ? "modal" : "modeless", window);
    }
    void InputGroupNative(WindowId window, WindowId root) override {
        if (auto* n = Mirror(window)) n->inputGroup = root;
        Record("inputgroup", window);
    }
    // Logs only if a message box is open whose owner's top-level window is front. Otherwise
    // nothing is recorded, so a test can tell the two cases apart.
    void RaiseOwnModal(WindowId front) override {
        const auto& boxes = Fake().openBoxOwners;
        if (std::find(boxes.begin(), boxes.end(), front) != boxes.end()) Record("raise.box", front);
    }
    void CaptureNative(WindowId window) override { Record(window ? "capture" : "release", window); }
    void CursorNative(WindowId window, Cursor cursor) override {
        if (auto* n = Mirror(window)) n->cursor = cursor;
        Record("cursor", window);
    }
    void InvalidateNative(WindowId window) override { Record("invalidate", window); }
    void UpdateNative(WindowId window) override { Record("update", window); }
    void FocusRectsNative(WindowId window, const std::vector<Rect>& rects) override {
        if (auto* n = Mirror(window)) n->focusRects = rects;
        Record("focusrect", window);
    }
    bool RegionNative(WindowId window, Rect rect, int corner) override {
        if (auto* n = Mirror(window)) {
            n->hasRegion = true;
            n->region = rect;
            n->regionCorner = corner;
        }
        Record("region", window);
        return true;
    }
    // Shares eraseCount with ErasePicture, so the count covers both kinds of erase, while the last
    // colour and the last picture are kept separately.
    void EraseBackground(WindowId window, ColorRef color) override {
        if (auto* n = Mirror(window)) {
            ++n->eraseCount;
            n->lastErase = color;
        }
        Record("erase", window);
    }
    void ErasePicture(WindowId window, const std::string& pngPath) override {
        if (auto* n = Mirror(window)) {
            ++n->eraseCount;
            n->lastErasePicture = pngPath;
        }
        Record("erase.picture", window);
    }
    // One painter serves all windows. Asking for another window's painter retargets the one handed
    // out before, so a caller must finish with one window before asking for the next.
    WindowPainter* Painter(WindowId window) override {
        static RecordingWindowPainter painter;
        painter.target = Mirror(window);
        return painter.target ? &painter : nullptr;
    }
    void BeginNativeDrag(WindowId topLevel, LResult hitTest, Point) override {
        if (auto* n = Mirror(topLevel)) n->lastDrag = hitTest;
        Record(hitTest == HTCAPTION ? "drag.move" : "drag.resize", topLevel);
    }

    int Dpi(WindowId) override { return Fake().dpi; }
    Rect WorkArea() override { return Fake().workArea; }
    Point ScreenSize() override { return Fake().screen; }
    std::optional<Point> ShownClientOrigin(WindowId) override { return std::nullopt; }
    void* NativeDisplay() override { return nullptr; }
    std::uintptr_t NativeWindow(WindowId) override { return 0; }

    void PumpNative() override {}
    bool NativeEventsPending() override { return Fake().inputPending; }
    void Wake() override {}
    // With a hook set, the wait returns as soon as the hook has run and the timeout is ignored,
    // which lets a test act at the point where the loop goes idle. Without one, it waits through
    // the core.
    void Wait(std::uint32_t timeoutMs) override {
        if (Fake().idleHook) {
            Fake().idleHook();
            return;
        }
        detail::WaitForPost(timeoutMs);
    }

    // Runs a real modal loop, so posted work and the idle hook can act while the box is open. The
    // answer comes from the responder, or from FirstButton when none is set.
    int MessageBox(WindowId owner, const std::string& text, const std::string& caption,
                   std::uint32_t type) override {
        Record("messagebox", owner);
        MessageBoxCall call{owner, text, caption, type, 0};
        // Pushed before the loop and popped after it, so RaiseOwnModal sees the box only while it
        // is open. A box opened from inside the loop pushes and pops its own entry on top, which
        // keeps the innermost last.
        Fake().openBoxOwners.push_back(detail::TopLevelOf(owner));
        int answer = 0;
        const bool answered = RunModalLoopUntil([&] {
            // An answer of 0 means not answered yet: the box stays open and the responder is asked
            // again the next time the condition is tested. Once the answer is nonzero, the
            // responder is not asked again.
            if (answer == 0) answer = Fake().responder ? Fake().responder(call) : FirstButton(type);
            return answer != 0;
        });
        Fake().openBoxOwners.pop_back();
        call.answer = answered ? answer : kModalQuit;
        // Kept only once the box has closed, so a box opened and answered inside another one is
        // listed before the outer one.
        Fake().boxes.push_back(call);
        return call.answer;
    }
};

}  // namespace

const NativeWindow* Native(WindowId window) { return Mirror(window); }
const std::vector<Call>& Calls() { return Fake().calls; }
// Empties only the call log. The window records, their painted lines and the list of message boxes
// stay.
void ClearCalls() { Fake().calls.clear(); }

int CountCalls(const std::string& op, WindowId window) {
    int count = 0;
    for (const Call& c : Fake().calls)
        if (c.op == op && c.window == window) ++count;
    return count;
}

void SetDpi(int dpi) { Fake().dpi = dpi; }
void SetWorkArea(Rect area) { Fake().workArea = area; }
void SetScreenSize(Point size) { Fake().screen = size; }

// An empty function brings back the FirstButton answers.
void SetMessageBoxResponder(std::function<int(const MessageBoxCall&)> responder) {
    Fake().responder = std::move(responder);
}
const std::vector<MessageBoxCall>& MessageBoxes() { return Fake().boxes; }
void SetIdleHook(std::function<void()> hook) { Fake().idleHook = std::move(hook); }

void SetInputPending(bool pending) { Fake().inputPending = pending; }

// The client point is turned into screen coordinates for the frame test. On HTCLIENT the message
// goes to the window with the original client point; on a border it never reaches the window and
// the result is 0.
LResult Mouse(WindowId window, std::uint32_t message, Point client, WParam keys) {
    // As native input does, the pointer passes the top-level window's frame first.
    const LResult border =
        detail::NativeFrameInput(detail::TopLevelOf(window), message, keys, ClientToScreen(window, client));
    if (border == HTCLIENT) return detail::DeliverMouse(window, message, keys, client);
    // Only a move sets the border cursor; a press on the border has been dealt with by the frame
    // test above.
    if (message == WM_MOUSEMOVE) SetCursor(window, detail::BorderCursor(border));
    return 0;
}

// Tells the core first, then writes the rectangle into the record, since here the user and not the
// core moved the window. Nothing is logged by this function itself.
void UserMoveResize(WindowId window, Rect windowRect) {
    detail::NativeMovedOrResized(window, windowRect);
    if (NativeWindow* n = Mirror(window)) n->window = windowRect;
}

void UserMinimises(WindowId window, bool minimised) {
    detail::NativeMinimised(window, minimised);
    if (NativeWindow* n = Mirror(window)) n->showState = minimised ? SW_MINIMIZE : SW_RESTORE;
}

void Paint(WindowId window) { detail::PaintWindow(window); }

void SetKeyDown(std::uint32_t virtualKey, bool down) { detail::NoteKey(virtualKey, down); }

void UserClosesWindow(WindowId window) { detail::NativeCloseRequest(window); }

// Plays a whole key stroke. The key state is set before the message goes out and cleared after it,
// with Shift nested inside, so handlers that ask for key state see both keys held.
void UserPressesKey(std::uint32_t virtualKey, bool shift) {
    // Keys go to the active window, to its focused window or control when it
    // has one, as the toolkit's top-level window hands them on.
    const WindowId active = GetActiveWindow();
    // Focus counts only if it lies in the active top-level window; otherwise the active window
    // itself gets the key.
    const WindowId focus = detail::TopLevelOf(GetFocus()) == active ? GetFocus() : active;
    detail::NoteKey(virtualKey, true);
    if (shift) detail::NoteKey(VK_SHIFT, true);
    // The dialog handling has first refusal and must run before IsWindow, because a key that it
    // declines may still go to a window that has to exist.
    if (!detail::DialogKeyDown(focus, virtualKey, shift) && IsWindow(focus)) {
        // A one-line field takes Enter as its activation, which presses the
        // dialog's default button; every other window gets the key.
        const bool field = virtualKey == VK_RETURN &&
                           ((GetNativeKind(focus) == NativeKind::Edit && !(GetWindowStyle(focus) & ES_MULTILINE)) ||
                            GetNativeKind(focus) == NativeKind::ComboBox);
        // Enter in a field is sent on as an ordinary key when DialogEnterInField returns false.
        if (!field || !detail::DialogEnterInField(focus)) SendMessage(focus, WM_KEYDOWN, virtualKey, 1);
    }
    if (shift) detail::NoteKey(VK_SHIFT, false);
    detail::NoteKey(virtualKey, false);
}

// The core is reset before the recorded state, so any native call logged during its reset is wiped
// with the rest. Pointers obtained from Native are dead afterwards.
void Reset() {
    detail::ResetForTests();
    Fake() = FakeState{};
    internal::ResetControls();
    ResetClipboard();
}

void internal::RecordCall(const char* op, WindowId window) { Record(op, window); }

}  // namespace plat::fake

namespace plat::detail {

// The core reaches the fake through this function. The object itself holds no data; what it
// records lives in Fake(), which is why Reset need not touch it.
Backend& GetBackend() {
    static fake::FakeBackend backend;
    return backend;
}

}  // namespace plat::detail
