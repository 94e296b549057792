// Windows of the desktop program, in Win32's vocabulary but without Win32.
//
// How the program meets the desktop
// ---------------------------------
// The program's window classes (WinForm and everything built on it) were
// written against USER32: window classes with one window procedure, handles,
// messages carrying (message, wParam, lParam), synchronous SendMessage, posted
// messages, timers, capture and focus. This header keeps that shape so those
// classes keep their logic, and so a Windows backend could sit behind it later:
//
//   * A window is a WindowId: a 64-bit number handed out once and never used
//     again, so a stale id (a form closed while a worker still holds its id)
//     simply names no window. Id 0 is "no window".
//   * Message numbers, style bits, show commands, SetWindowPos flags, virtual
//     key codes and COLORREF colours keep Win32's values. The program's private
//     messages (0x800-0x908) travel unchanged.
//   * Each window belongs to a registered class whose procedure receives every
//     message for it. The first registration of a class name wins, as in
//     USER32.
//   * Geometry is our own bookkeeping, not the native toolkit's: a window has
//     a window rectangle (relative to its parent's client area, or the screen
//     for a top-level window) and a client rectangle inside it; non-client
//     insets come from the style (WS_BORDER one pixel, WS_CAPTION a caption
//     band, WS_THICKFRAME a sizing frame). Sizes therefore exist before a
//     window is ever shown, and changing them sends WM_SIZE / WM_MOVE at once,
//     inside SetWindowPos, exactly where USER32 sends them.
//   * Everything here is UI-thread only. The one thing another thread may do
//     is post (plat/ui_queue.h). The UI thread is the first thread that uses
//     the window layer; in debug and sanitizer builds a call from any other
//     thread aborts with a message on standard error, so a worker that
//     touches a window shows at its first call instead of as a rare race.
//   * A window can be made as a native kind (CreateParams::kind): its client
//     area then holds one native control of the toolkit (an edit field, a tree,
//     a code editor, a web view, ...), sized to the client area and shown with
//     the window. The control's own calls are in plat/widgets.h, plat/editor.h
//     and plat/webview.h; it reports to the parent window as Win32 controls do
//     (WM_COMMAND with the control id and a notification code).
//   * Focus names a window, never a native control: while the toolkit's
//     keyboard focus is in the control of a native-kind window (or in any part
//     of it, such as the entry of a combo box or a tree's label editor), that
//     window is the focus. Focus moving between a window's own client area
//     and the control embedded in it is therefore no change: the window gets
//     no WM_KILLFOCUS. Focus moving from one window into another window's
//     control is an ordinary change (WM_KILLFOCUS to the old window, then
//     WM_SETFOCUS to the new one). SetFocus on a native-kind window puts the
//     toolkit's focus into its control (into its client area when the control
//     takes no focus, as a label or a toolbar).
//
// Backends implement this header:
//   * platform/gtk  (library plat_gtk): GTK3 on X11. Every window is a GtkLayout
//     with its own GdkWindow placed at explicit coordinates inside its parent's
//     GtkLayout; a top-level window is a GtkWindow holding the frame. Native
//     input (buttons, motion, wheel, keys, focus, close requests, exposure)
//     becomes the matching WM_ message sent to the window's procedure.
//     A top-level window carries its class name as its X11 WM_CLASS.
//     Dark frames, DWM and COM calls have no counterpart and are not offered.
//   * platform/fake (library plat_fake): no display. The same bookkeeping and
//     queue, plus a record of every native effect (plat/fake.h), so logic tests
//     can drive windows with SendMessage and read back what happened.
// The program links neither: executables pick one (the program and the GUI
// tests plat_gtk, logic tests plat_fake).
//
// Drawing: the backend paints a window by sending WM_ERASEBKGND and then
// WM_PAINT. DefWindowProc's answer to WM_ERASEBKGND fills the class background;
// a procedure that returns non-zero without calling it leaves the background
// untouched. An OpenGL view takes a native window (GetNativeWindow) and draws
// into it with EGL; its procedure swallows WM_ERASEBKGND.
#pragma once

#include <cstdint>
#include <string>

namespace plat {

using WindowId = std::uint64_t;
using WParam = std::uintptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;
using ColorRef = std::uint32_t;  // 0x00BBGGRR, as Win32's COLORREF

constexpr WindowId kNoWindow = 0;

// The window procedure of a class: (window, message, wParam, lParam).
using WindowProc = LResult (*)(WindowId, std::uint32_t, WParam, LParam);

// ---- Message numbers (Win32's values) ----
constexpr std::uint32_t WM_NULL = 0x0000;
constexpr std::uint32_t WM_CREATE = 0x0001;
constexpr std::uint32_t WM_DESTROY = 0x0002;
constexpr std::uint32_t WM_MOVE = 0x0003;
constexpr std::uint32_t WM_SIZE = 0x0005;
constexpr std::uint32_t WM_ACTIVATE = 0x0006;
constexpr std::uint32_t WM_SETFOCUS = 0x0007;
constexpr std::uint32_t WM_KILLFOCUS = 0x0008;
constexpr std::uint32_t WM_ENABLE = 0x000A;
constexpr std::uint32_t WM_SETTEXT = 0x000C;
constexpr std::uint32_t WM_PAINT = 0x000F;
constexpr std::uint32_t WM_CLOSE = 0x0010;
constexpr std::uint32_t WM_QUIT = 0x0012;
constexpr std::uint32_t WM_ERASEBKGND = 0x0014;
constexpr std::uint32_t WM_SHOWWINDOW = 0x0018;
constexpr std::uint32_t WM_SETCURSOR = 0x0020;
constexpr std::uint32_t WM_GETMINMAXINFO = 0x0024;
constexpr std::uint32_t WM_DRAWITEM = 0x002B;
constexpr std::uint32_t WM_MEASUREITEM = 0x002C;
constexpr std::uint32_t WM_NOTIFY = 0x004E;
constexpr std::uint32_t WM_NCHITTEST = 0x0084;
constexpr std::uint32_t WM_KEYDOWN = 0x0100;
constexpr std::uint32_t WM_KEYUP = 0x0101;
constexpr std::uint32_t WM_CHAR = 0x0102;
constexpr std::uint32_t WM_INITDIALOG = 0x0110;
constexpr std::uint32_t WM_SYSCOMMAND = 0x0112;
constexpr std::uint32_t WM_COMMAND = 0x0111;
constexpr std::uint32_t WM_TIMER = 0x0113;
constexpr std::uint32_t WM_CTLCOLOREDIT = 0x0133;
constexpr std::uint32_t WM_CTLCOLORBTN = 0x0135;
constexpr std::uint32_t WM_CTLCOLORDLG = 0x0136;
constexpr std::uint32_t WM_CTLCOLORSTATIC = 0x0138;
constexpr std::uint32_t WM_MOUSEMOVE = 0x0200;
constexpr std::uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr std::uint32_t WM_LBUTTONUP = 0x0202;
constexpr std::uint32_t WM_LBUTTONDBLCLK = 0x0203;
constexpr std::uint32_t WM_RBUTTONDOWN = 0x0204;
constexpr std::uint32_t WM_RBUTTONUP = 0x0205;
constexpr std::uint32_t WM_RBUTTONDBLCLK = 0x0206;
constexpr std::uint32_t WM_MOUSEWHEEL = 0x020A;
constexpr std::uint32_t WM_USER = 0x0400;
constexpr std::uint32_t WM_APP = 0x8000;

// Mouse-message key flags in wParam.
constexpr WParam MK_LBUTTON = 0x0001;
constexpr WParam MK_RBUTTON = 0x0002;
constexpr WParam MK_SHIFT = 0x0004;
constexpr WParam MK_CONTROL = 0x0008;

// WM_SIZE wParam.
constexpr WParam SIZE_RESTORED = 0;
constexpr WParam SIZE_MINIMIZED = 1;
constexpr WParam SIZE_MAXIMIZED = 2;

// WM_SYSCOMMAND wParam. DefWindowProc answers SC_RESTORE by restoring a
// minimised window and bringing it to the front (a hidden one stays hidden).
constexpr WParam SC_MINIMIZE = 0xF020;
constexpr WParam SC_MAXIMIZE = 0xF030;
constexpr WParam SC_RESTORE = 0xF120;

// WM_NCHITTEST answers (Win32's values). The message carries the cursor in
// screen coordinates (signed words of lParam). DefWindowProc answers
// HTTRANSPARENT for a Static control (a label or picture takes no mouse
// input: its parent gets it, as if the label were not there) and HTCLIENT for
// the rest. Before a left button press reaches a window, the window under the
// cursor is asked: HTCAPTION makes the press a move of its top-level window by
// the desktop once the pointer goes more than 4 pixels with the button held
// (the press, those moves and the release are not delivered; a double click
// still arrives as WM_LBUTTONDBLCLK); a border answer starts a resize from
// that edge or corner at once, and the press is then not delivered. A
// maximised or minimised window is neither moved nor resized so.
//
// A top-level window's own border answers lie over its children, as a sizing
// frame would: its procedure is asked first for every press and pointer move
// inside it (its thin border included), and where it answers an edge or a
// corner the press resizes it and the pointer shows the resize arrows,
// whichever child lies there. The resize is the window manager's where one runs that sizes windows for
// their clients; without one the layer follows the pointer itself, keeping
// the opposite edge in place. Neither makes the window smaller than its least
// size (WM_GETMINMAXINFO), nor grows one the program made smaller than that.
constexpr LResult HTTRANSPARENT = -1, HTCLIENT = 1, HTCAPTION = 2, HTLEFT = 10, HTRIGHT = 11, HTTOP = 12, HTTOPLEFT = 13,
                  HTTOPRIGHT = 14, HTBOTTOM = 15, HTBOTTOMLEFT = 16, HTBOTTOMRIGHT = 17;

// WM_ACTIVATE low word.
constexpr WParam WA_INACTIVE = 0;
constexpr WParam WA_ACTIVE = 1;
constexpr WParam WA_CLICKACTIVE = 2;

// Virtual-key codes the program uses.
constexpr std::uint32_t VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10,
                        VK_CONTROL = 0x11, VK_MENU = 0x12, VK_ESCAPE = 0x1B, VK_SPACE = 0x20,
                        VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24,
                        VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28,
                        VK_INSERT = 0x2D, VK_DELETE = 0x2E, VK_F1 = 0x70;

// ---- Style bits (Win32's values) ----
constexpr std::uint32_t WS_OVERLAPPED = 0x00000000;
constexpr std::uint32_t WS_POPUP = 0x80000000;
constexpr std::uint32_t WS_CHILD = 0x40000000;
constexpr std::uint32_t WS_MINIMIZE = 0x20000000;
constexpr std::uint32_t WS_VISIBLE = 0x10000000;
constexpr std::uint32_t WS_DISABLED = 0x08000000;
constexpr std::uint32_t WS_CLIPSIBLINGS = 0x04000000;
constexpr std::uint32_t WS_CLIPCHILDREN = 0x02000000;
constexpr std::uint32_t WS_MAXIMIZE = 0x01000000;
constexpr std::uint32_t WS_BORDER = 0x00800000;
constexpr std::uint32_t WS_DLGFRAME = 0x00400000;
constexpr std::uint32_t WS_CAPTION = 0x00C00000;  // WS_BORDER | WS_DLGFRAME
constexpr std::uint32_t WS_SYSMENU = 0x00080000;
constexpr std::uint32_t WS_THICKFRAME = 0x00040000;
constexpr std::uint32_t WS_MINIMIZEBOX = 0x00020000;
constexpr std::uint32_t WS_MAXIMIZEBOX = 0x00010000;
constexpr std::uint32_t WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr std::uint32_t WS_EX_APPWINDOW = 0x00040000;

// Class style bits (kept for the record; the backends deliver double clicks
// to every class).
constexpr std::uint32_t CS_VREDRAW = 0x0001, CS_HREDRAW = 0x0002, CS_DBLCLKS = 0x0008,
                        CS_OWNDC = 0x0020;

// ---- ShowWindow commands ----
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_MAXIMIZE = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_RESTORE = 9;

// ---- SetWindowPos flags ----
constexpr std::uint32_t SWP_NOSIZE = 0x0001;
constexpr std::uint32_t SWP_NOMOVE = 0x0002;
constexpr std::uint32_t SWP_NOZORDER = 0x0004;
constexpr std::uint32_t SWP_NOACTIVATE = 0x0010;
constexpr std::uint32_t SWP_SHOWWINDOW = 0x0040;
constexpr std::uint32_t SWP_HIDEWINDOW = 0x0080;

// Stand-in for CW_USEDEFAULT: let the layer choose position and size.
constexpr int kDefaultPlace = static_cast<int>(0x80000000u);

// Packing helpers of Win32's message parameters.
constexpr LParam MakeLParam(int low, int high) {
    return static_cast<LParam>(static_cast<std::uint32_t>(
        (static_cast<std::uint32_t>(high & 0xFFFF) << 16) | static_cast<std::uint32_t>(low & 0xFFFF)));
}
constexpr int LowWord(std::uintptr_t v) { return static_cast<int>(v & 0xFFFF); }
constexpr int HighWord(std::uintptr_t v) { return static_cast<int>((v >> 16) & 0xFFFF); }
// The signed 16-bit coordinates of a mouse message (GET_X_LPARAM / GET_Y_LPARAM).
constexpr int SignedLowWord(LParam v) { return static_cast<std::int16_t>(v & 0xFFFF); }
constexpr int SignedHighWord(LParam v) { return static_cast<std::int16_t>((v >> 16) & 0xFFFF); }

constexpr ColorRef Rgb(int r, int g, int b) {
    return static_cast<ColorRef>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
// A class background of kNoBackground is never erased.
constexpr ColorRef kNoBackground = 0xFFFFFFFFu;

struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool operator==(const Rect&) const = default;
};

// SizeNWSE and SizeNESW: the diagonal resize arrows (top-left to bottom-right, top-right to
// bottom-left).
enum class Cursor { Arrow, IBeam, Wait, Hand, SizeWE, SizeNS, SizeAll, SizeNWSE, SizeNESW };

// WM_GETMINMAXINFO's lParam points to one (MINMAXINFO's fields this layer honours): a top-level
// window is asked before the member resizes it, and may raise the least size it comes with (1 by
// 1) so the member cannot make it smaller. The program's own SetWindowPos is not limited by it.
struct MinMaxInfo {
    Point minTrackSize{1, 1};
};

struct WindowClass {
    std::string name;
    WindowProc proc = nullptr;
    std::uint32_t style = 0;  // CS_ bits
    ColorRef background = kNoBackground;
    Cursor cursor = Cursor::Arrow;
    int icon = 0;  // resource number of the class icon, 0 for none
};

// What fills a window's client area. Plain: the window paints itself through
// its procedure. The others hold one native control; the window's class may be
// left empty, and the window then answers every message with DefWindowProc and
// reports the Win32 class name of its kind ("Edit", "SysTreeView32", ...).
enum class NativeKind : std::uint8_t {
    Plain,
    Button,    // push button
    Static,    // one line of text
    Edit,      // one-line text field
    ComboBox,  // drop-down list with an edit field
    Tree,      // tree view
    List,      // list view in report mode
    Toolbar,   // row of buttons
    TabStrip,  // row of tabs without pages
    Editor,    // code editor (plat/editor.h)
    WebView,   // web page (plat/webview.h)
    LocalWebView,  // web page of a local file, apart from WebView's pages (plat/webview.h)
    Console,   // read-only multi-line text, appended at its end (plat/widgets.h)
};

// The Win32 class name of a kind (empty for Plain).
const char* NativeKindClassName(NativeKind kind);

struct CreateParams {
    std::string className;
    NativeKind kind = NativeKind::Plain;
    int controlId = 0;  // reported in the control's notifications (GetDlgCtrlID)
    WindowId parent = kNoWindow;
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
    int x = kDefaultPlace, y = kDefaultPlace;
    int width = kDefaultPlace, height = kDefaultPlace;
    std::string title;
};

// ---- Classes ----
// Registers a class. False when a class of that name is registered already;
// the first registration then stays.
bool RegisterWindowClass(const WindowClass& cls);
// The registered class of that name, or null.
const WindowClass* FindWindowClass(const std::string& name);

// ---- Creation and destruction ----
// Creates a hidden or visible window (WS_VISIBLE) and sends it WM_CREATE
// (lParam 0), WM_SIZE and WM_MOVE. kNoWindow when the class is unknown or the
// parent does not exist, or when the backend cannot make the native kind
// (plat::EditorAvailable, plat::WebViewAvailable). A WS_CHILD window needs a
// parent.
WindowId CreateWindow(const CreateParams& params);
// Sends WM_DESTROY to the window and then to each descendant, and removes them
// all; their ids are never used again. Posted messages still queued for them
// are dropped at dispatch. False for an unknown window.
bool DestroyWindow(WindowId window);
bool IsWindow(WindowId window);

// ---- Messages ----
// Calls the window's class procedure at once. 0 for an unknown window.
LResult SendMessage(WindowId window, std::uint32_t message, WParam wParam, LParam lParam);
// The default handling of a message: WM_CLOSE destroys the window,
// WM_ERASEBKGND fills the class background and answers 1, WM_SYSCOMMAND
// minimises, maximises or restores (SC_RESTORE also brings the window to the
// front), everything else 0.
LResult DefWindowProc(WindowId window, std::uint32_t message, WParam wParam, LParam lParam);

// ---- Tree ----
WindowId GetParent(WindowId window);
// Moves a window under another parent (kNoWindow: it becomes a top-level
// window), keeping its rectangle's numbers, style and visibility; the caller
// changes the style to match (WS_CHILD or a frame). False for an unknown window
// or parent, or a parent that is the window itself or one of its descendants.
bool SetParent(WindowId window, WindowId parent);
// Children in creation order (bottom of the z-order first).
int GetChildCount(WindowId window);
WindowId GetChild(WindowId window, int index);
std::string GetClassName(WindowId window);
NativeKind GetNativeKind(WindowId window);
int GetControlId(WindowId window);
// The first top-level window of that class and title (title empty: any).
WindowId FindWindow(const std::string& className, const std::string& title);

// ---- Style and state ----
std::uint32_t GetWindowStyle(WindowId window);
std::uint32_t GetWindowExStyle(WindowId window);
// Replaces the style bits (SetWindowLong GWL_STYLE). WS_VISIBLE shows or hides
// the window without messages, as in USER32; frame insets follow the new style.
void SetWindowStyle(WindowId window, std::uint32_t style);
bool ShowWindow(WindowId window, int command);  // previous visibility
bool IsWindowVisible(WindowId window);           // it and every ancestor visible
bool IsZoomed(WindowId window);
bool IsIconic(WindowId window);
bool EnableWindow(WindowId window, bool enable);  // previous disabled state
bool IsWindowEnabled(WindowId window);
void UpdateWindow(WindowId window);
void InvalidateWindow(WindowId window);
// The title of a window; for a Button, Static, Edit or ComboBox window the
// text its control shows (what the user typed included).
bool SetWindowText(WindowId window, const std::string& utf8);
std::string GetWindowText(WindowId window);

// ---- Owned windows ----
// The owner of a top-level window (Win32's owner window, GWLP_HWNDPARENT):
// the desktop keeps the window above its owner. The owner recorded is the
// top-level window of `owner` (kNoWindow: none). A modal loop (plat/dialog.h)
// makes its dialog owned by its owner and modal for as long as it runs.
// False for an unknown window, a child window or an owner inside the window
// itself.
bool SetWindowOwner(WindowId window, WindowId owner);
WindowId GetWindowOwner(WindowId window);
// A modal window holds the input of its owner's tree alone: each top-level
// window without an owner heads an input group with the windows it owns, and
// a window of another group (another top-level window and its dialogs) takes
// the user's clicks and keys meanwhile, as a Win32 window that the loop's
// dialog does not disable. This window heads a group of its own even while it
// is owned: it takes its clicks while a modal window of its owner runs (a
// modeless dialog with a button that must work under any dialog). False for
// an unknown window or a child window.
bool KeepInputDuringModalLoops(WindowId window);

// ---- Geometry ----
// Moves and sizes (x, y relative to the parent's client area). Negative sizes
// count as 0. Sends WM_MOVE when the position changed and WM_SIZE when the
// client size changed.
bool SetWindowPos(WindowId window, int x, int y, int width, int height, std::uint32_t flags);
Rect GetWindowRect(WindowId window);  // screen coordinates
Rect GetClientRect(WindowId window);  // (0, 0, client width, client height)
// Grows a client rectangle to the window rectangle of that style.
Rect AdjustWindowRect(Rect client, std::uint32_t style, bool hasMenu, std::uint32_t exStyle);
Point ClientToScreen(WindowId window, Point p);
Point ScreenToClient(WindowId window, Point p);
// The client area in screen coordinates where the screen shows it: under a
// window manager a top-level window's content lies inside the manager's
// frame, not where the window's own (drawn or emulated) frame would put it.
// ClientToScreen's rectangle before the window is shown.
Rect GetShownClientRect(WindowId window);
Rect GetWorkArea();   // the primary monitor's work area
Point GetScreenSize();  // the primary monitor's size (x = width, y = height)
// The window's DPI (96 = 100 %); 0 when the backend cannot tell.
int GetDpiForWindow(WindowId window);

// ---- Input state ----
void SetFocus(WindowId window);
WindowId GetFocus();
bool SetForegroundWindow(WindowId window);
WindowId GetActiveWindow();
// While set, mouse messages go to this window, also from outside it.
WindowId SetCapture(WindowId window);  // previous capture
bool ReleaseCapture();
WindowId GetCapture();
// Whether the key is held down now (GetKeyState's high bit), as the key
// presses and releases of the program's windows and controls reported it.
bool IsKeyDown(std::uint32_t virtualKey);
// The cursor shown over the window. Before each WM_MOUSEMOVE the window's class
// cursor is put back, so a procedure that wants another one sets it again while
// handling the move (the effect of USER32's WM_SETCURSOR).
void SetCursor(WindowId window, Cursor cursor);
Cursor GetCursor(WindowId window);

// ---- Timers ----
// WM_TIMER (wParam = id) is delivered to the window every `ms` milliseconds of
// plat::TimeGetTime, when no posted message is waiting; late timers do not pile
// up. Setting an existing id restarts it. Destroying the window kills them.
bool SetTimer(WindowId window, std::uintptr_t id, std::uint32_t ms);
bool KillTimer(WindowId window, std::uintptr_t id);

// ---- Painting helpers ----
// Toggles a dotted tracking rectangle over the window's client area, drawn
// above its children: drawing the same rectangle twice removes it (the XOR of
// DrawFocusRect).
void DrawFocusRect(WindowId window, Rect rect);
// Limits the visible part of the window to `rect` (window coordinates) with
// rounded corners of that diameter (0 = square). False when the backend cannot.
bool SetWindowRegion(WindowId window, Rect rect, int cornerDiameter);
// The window's background becomes a picture (a PNG file) stretched over its
// client area in place of its class colour; "" goes back to the colour. A
// file that cannot be read leaves the background unpainted. False for an
// unknown window.
bool SetBackgroundPicture(WindowId window, const std::string& pngPath);

// ---- Painting the window's own surface ----
// What a procedure paints its client area with while it handles WM_PAINT
// (BeginPaint's device context): client coordinates, one-pixel lines along
// the inside of the rectangles given.
class WindowPainter {
public:
    virtual ~WindowPainter() = default;
    virtual void FillRect(const Rect& rect, ColorRef color) = 0;
    virtual void FrameRect(const Rect& rect, ColorRef color) = 0;
    // Corners rounded to a circle of `corner` pixels across; filled with
    // `fillColor` when `fill`, outlined in `outline`.
    virtual void RoundRect(const Rect& rect, int corner, bool fill, ColorRef fillColor, ColorRef outline) = 0;
    // One line of text in the toolkit's font, without background; centred
    // both ways when `centred`, else from the rectangle's top-left.
    virtual void DrawText(const Rect& rect, const std::string& utf8, ColorRef color, bool centred) = 0;
};
// The painter of the window while the backend paints it (inside its
// WM_ERASEBKGND and WM_PAINT); null at other times. The recording fake
// answers for every window and keeps what was painted (plat/fake.h).
WindowPainter* GetWindowPainter(WindowId window);

// ---- Native handles (GTK backend) ----
// X11 Display* of the connection, null without one.
void* GetNativeDisplay();
// The X11 window id of the window, made a native window if it was not yet; 0
// without one. An EGL window surface is created on it.
std::uintptr_t GetNativeWindow(WindowId window);

}  // namespace plat
