// The GTK backend on a real X server (run under xvfb-run): a window with a
// splitter and an EGL child that clears to a colour, read back from the X
// server; message boxes, timers and close requests through GTK.
#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

#include "gui/GObjectWatch.h"
#include "gtk_host.h"
#include "gui/GuiTestSupport.h"
#include "plat/clock.h"
#include "plat/dialog.h"
#include "plat/ui_queue.h"
#include "plat/window.h"
#include "splitter/SplitterChildWnd.h"
#include "splitter/SplitterWnd.h"
#include "support/LoadRule.h"
#include "winform/WinForm.h"

// X11 last: its macros (None, Status, Bool, ...) would clash with the above.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace {

class FrameForm : public WinForm {
public:
    std::string ClassName() const override { return "GuiFrame"; }
};

// The OpenGL view's shape: its own X window, no background erase.
class GlViewForm : public WinForm {
public:
    std::string ClassName() const override { return "GuiGlView"; }
    plat::LResult WndProc(std::uint32_t m, plat::WParam w, plat::LParam l) override {
        if (m == plat::WM_ERASEBKGND) return 0;
        return WinForm::WndProc(m, w, l);
    }
};

unsigned long PixelAt(Display* dpy, Window window, int x, int y) {
    XImage* image = XGetImage(dpy, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0xFFFFFFFFul;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

struct Egl {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLSurface surface = EGL_NO_SURFACE;
    EGLContext context = EGL_NO_CONTEXT;

    bool SetUp(Display* x11, Window window) {
        display = eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, x11, nullptr);
        if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) return false;
        eglBindAPI(EGL_OPENGL_ES_API);
        const EGLint configAttributes[] = {EGL_RED_SIZE,        8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8,
                                           EGL_DEPTH_SIZE,      0, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                                           EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_NONE};
        EGLConfig config = nullptr;
        EGLint count = 0;
        if (!eglChooseConfig(display, configAttributes, &config, 1, &count) || count < 1) return false;
        surface = eglCreateWindowSurface(display, config, static_cast<EGLNativeWindowType>(window), nullptr);
        const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
        context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
        if (surface == EGL_NO_SURFACE || context == EGL_NO_CONTEXT) return false;
        return eglMakeCurrent(display, surface, surface, context) == EGL_TRUE;
    }
    ~Egl() {
        if (display == EGL_NO_DISPLAY) return;
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (surface != EGL_NO_SURFACE) eglDestroySurface(display, surface);
        if (context != EGL_NO_CONTEXT) eglDestroyContext(display, context);
        eglTerminate(display);
    }
};

class GtkWindows : public ::testing::Test {
protected:
    void SetUp() override {
        dpy = static_cast<Display*>(plat::GetNativeDisplay());
        ASSERT_NE(dpy, nullptr) << "no X display: run under xvfb-run";
    }
    // Every form goes, and with it every GTK object its windows had.
    void TearDown() override {
        for (const auto& [window, form] : WinForm::Forms()) watch.WatchWindow(window);
        for (auto forms = WinForm::Forms(); !forms.empty(); forms = WinForm::Forms()) forms.back().second->Close();
        plat::PumpMessages();  // the WM_QUIT the last form posted
        EXPECT_TRUE(PumpUntil([&] { return watch.Alive() == 0; }, 2000)) << "still alive: " << watch.AliveTypes();
    }
    Display* dpy = nullptr;
    GObjectWatch watch;
};

TEST_F(GtkWindows, SplitterAndEglChildDrawIntoTheProgramsWindow) {
    auto* frame = new FrameForm();
    ASSERT_TRUE(frame->Create(plat::kNoWindow, 2));
    frame->SetBounds(0, 0, 642, 482);  // client 640 x 480 inside the thin border
    auto* splitter = new SplitterWnd(0);
    ASSERT_TRUE(splitter->Create(frame->Handle(), {0, 0, 640, 480}, 160, 0, 0));
    auto* view = new GlViewForm();
    ASSERT_TRUE(view->Create(splitter->secondPane->Handle(), 2));
    int paneW = 0, paneH = 0;
    splitter->secondPane->GetClientSize(paneW, paneH);
    view->SetBounds(0, 0, paneW, paneH);
    plat::ShowWindow(view->Handle(), plat::SW_SHOW);
    frame->Show(true);

    const Window xid = static_cast<Window>(plat::GetNativeWindow(view->Handle()));
    ASSERT_NE(xid, 0u);
    XWindowAttributes attributes{};
    ASSERT_TRUE(PumpUntil([&] {
        XGetWindowAttributes(dpy, xid, &attributes);
        return attributes.map_state == IsViewable;
    }));
    // The X window has the size and place our bookkeeping gave it.
    EXPECT_EQ(attributes.width, paneW);
    EXPECT_EQ(attributes.height, paneH);
    int rootX = 0, rootY = 0;
    Window child = 0;
    XTranslateCoordinates(dpy, xid, DefaultRootWindow(dpy), 0, 0, &rootX, &rootY, &child);
    const plat::Rect placed = plat::GetWindowRect(view->Handle());
    EXPECT_EQ(rootX, placed.left);
    EXPECT_EQ(rootY, placed.top);

    Egl egl;
    ASSERT_TRUE(egl.SetUp(dpy, xid)) << "EGL error 0x" << std::hex << eglGetError();
    glViewport(0, 0, paneW, paneH);
    glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    unsigned char rgba[4] = {};
    glReadPixels(paneW / 2, paneH / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    EXPECT_EQ(rgba[0], 255);
    EXPECT_NEAR(rgba[1], 128, 1);
    EXPECT_EQ(rgba[2], 0);
    ASSERT_TRUE(eglSwapBuffers(egl.display, egl.surface));
    XSync(dpy, False);

    // What the X server shows: the view orange, the splitter bar in the
    // splitter's own background colour.
    const unsigned long orange = 0xFF8000, orangeDark = 0xFF7F00;
    const unsigned long shown = PixelAt(dpy, DefaultRootWindow(dpy), placed.left + paneW / 2, placed.top + paneH / 2);
    EXPECT_TRUE(shown == orange || shown == orangeDark) << std::hex << shown;
    const plat::Rect bar = plat::GetWindowRect(splitter->Handle());
    const unsigned long barColour = 0xE5E5EB;  // RGB(229, 229, 235)
    EXPECT_TRUE(PumpUntil([&] {
        return PixelAt(dpy, DefaultRootWindow(dpy), bar.left + splitter->barPosition, bar.top + 10) == barColour;
    })) << std::hex << PixelAt(dpy, DefaultRootWindow(dpy), bar.left + splitter->barPosition, bar.top + 10);
}

class ReplyForm : public WinForm {
public:
    std::string ClassName() const override { return "GuiReply"; }
    plat::LResult WndProc(std::uint32_t m, plat::WParam w, plat::LParam l) override {
        if (m == 0x900) {
            ++replies;
            // Answer the open box the way a user would: through its button.
            GList* tops = gtk_window_list_toplevels();
            for (GList* it = tops; it; it = it->next) {
                if (!GTK_IS_MESSAGE_DIALOG(it->data)) continue;
                if (watch) watch->Watch(it->data);
                gtk_dialog_response(GTK_DIALOG(it->data), GTK_RESPONSE_OK);
            }
            g_list_free(tops);
            return 0;
        }
        if (m == plat::WM_TIMER) ++ticks;
        return WinForm::WndProc(m, w, l);
    }
    int replies = 0;
    int ticks = 0;
    GObjectWatch* watch = nullptr;
};

TEST_F(GtkWindows, MessageBoxKeepsDeliveringPostedReplies) {
    auto* form = new ReplyForm();
    ASSERT_TRUE(form->Create(plat::kNoWindow, 2));
    form->watch = &watch;  // the box is freed too
    form->Show(true);
    const plat::WindowId target = form->Handle();
    std::thread worker([target] {
        plat::SleepMs(150);  // the box is open and its loop asleep by now
        plat::PostMessage(target, 0x900, 0, 0);
    });
    const int answer = plat::MessageBox(target, "要下載更新嗎？", "霽嵐策略", plat::MB_OKCANCEL);
    worker.join();
    EXPECT_EQ(answer, plat::IDOK);
    EXPECT_EQ(form->replies, 1);
    EXPECT_TRUE(plat::IsWindowEnabled(target));
}

TEST_F(GtkWindows, TimersWakeTheLoop) {
    auto* form = new ReplyForm();
    ASSERT_TRUE(form->Create(plat::kNoWindow, 2));
    plat::SetTimer(form->Handle(), 1, 20);
    load_rule::Deadline deadline{std::chrono::seconds(5)};
    plat::RunModalLoopUntil([&] { return form->ticks >= 3 || deadline.Passed(); });
    EXPECT_GE(form->ticks, 3);
}

TEST_F(GtkWindows, TheWindowManagersCloseRequestBecomesWmClose) {
    auto* form = new FrameForm();
    ASSERT_TRUE(form->Create(plat::kNoWindow, 0));
    form->quitWhenLast = false;
    form->SetTitle("close me");
    form->Show(true);
    const plat::WindowId window = form->Handle();
    GList* tops = gtk_window_list_toplevels();
    for (GList* it = tops; it; it = it->next)
        if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(it->data)), "close me") == 0) gtk_window_close(GTK_WINDOW(it->data));
    g_list_free(tops);
    EXPECT_TRUE(PumpUntil([&] { return !plat::IsWindow(window); }));
    EXPECT_EQ(WinForm::FromHandle(window), nullptr);
}

// A form that records the keyboard messages it gets.
class KeyForm : public WinForm {
public:
    std::string ClassName() const override { return "GuiKeys"; }
    plat::LResult WndProc(std::uint32_t m, plat::WParam w, plat::LParam l) override {
        if (m == plat::WM_KEYDOWN || m == plat::WM_CHAR || m == plat::WM_KEYUP) keys.emplace_back(m, w);
        return WinForm::WndProc(m, w, l);
    }
    std::vector<std::pair<std::uint32_t, plat::WParam>> keys;
};

void SendPointer(GdkWindow* window, GdkEventType type, double x, double y, guint state) {
    GdkEvent* e = NewEvent(type, window);
    if (type == GDK_MOTION_NOTIFY) {
        e->motion.x = x;
        e->motion.y = y;
        e->motion.state = state;
    } else {
        e->button.x = x;
        e->button.y = y;
        e->button.button = 1;
        e->button.state = state;
    }
    gtk_main_do_event(e);
    gdk_event_free(e);
}

TEST_F(GtkWindows, NativeInputBecomesWindowMessages) {
    auto* frame = new FrameForm();
    ASSERT_TRUE(frame->Create(plat::kNoWindow, 2));
    frame->SetBounds(0, 0, 642, 482);
    auto* splitter = new SplitterWnd(0);
    ASSERT_TRUE(splitter->Create(frame->Handle(), {0, 0, 640, 480}, 160, 0, 0));
    frame->Show(true);
    const Window xid = static_cast<Window>(plat::GetNativeWindow(splitter->Handle()));
    GdkWindow* gw = gdk_x11_window_lookup_for_display(gdk_display_get_default(), xid);
    ASSERT_NE(gw, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return gdk_window_is_viewable(gw); }));

    // Drag the bar from 161 to 400 and release: a new ratio.
    SendPointer(gw, GDK_BUTTON_PRESS, 161, 10, 0);
    EXPECT_TRUE(splitter->dragging);
    SendPointer(gw, GDK_MOTION_NOTIFY, 400, 10, GDK_BUTTON1_MASK);
    EXPECT_EQ(splitter->barPosition, 400);
    SendPointer(gw, GDK_BUTTON_RELEASE, 400, 10, GDK_BUTTON1_MASK);
    EXPECT_FALSE(splitter->dragging);
    EXPECT_EQ(plat::GetClientRect(splitter->firstPane->Handle()).Width(), 400);

    // Keys go to the focused window as key codes and UTF-16 characters.
    auto* keys = new KeyForm();
    ASSERT_TRUE(keys->Create(frame->Handle(), 2));
    keys->SetBounds(0, 0, 50, 50);
    keys->Show(true);
    PumpUntil([] { return false; }, 50);
    GdkWindow* top = gdk_window_get_toplevel(gw);
    SendKey(top, GDK_KEY_PRESS, GDK_KEY_a);
    SendKey(top, GDK_KEY_PRESS, GDK_KEY_Return);
    SendKey(top, GDK_KEY_RELEASE, GDK_KEY_Return);
    const std::vector<std::pair<std::uint32_t, plat::WParam>> expected = {
        {plat::WM_KEYDOWN, 'A'}, {plat::WM_CHAR, 'a'},     {plat::WM_KEYDOWN, plat::VK_RETURN},
        {plat::WM_CHAR, '\r'},   {plat::WM_KEYUP, plat::VK_RETURN}};
    EXPECT_EQ(keys->keys, expected);

    // With Control or Alt held a letter is a command: its key, no character.
    keys->keys.clear();
    SendKey(top, GDK_KEY_PRESS, GDK_KEY_Control_L);
    SendKey(top, GDK_KEY_PRESS, GDK_KEY_v, GDK_CONTROL_MASK);
    SendKey(top, GDK_KEY_RELEASE, GDK_KEY_v, GDK_CONTROL_MASK);
    SendKey(top, GDK_KEY_RELEASE, GDK_KEY_Control_L, GDK_CONTROL_MASK);
    SendKey(top, GDK_KEY_PRESS, GDK_KEY_x, GDK_MOD1_MASK);
    const std::vector<std::pair<std::uint32_t, plat::WParam>> commands = {
        {plat::WM_KEYDOWN, plat::VK_CONTROL}, {plat::WM_KEYDOWN, 'V'}, {plat::WM_KEYUP, 'V'},
        {plat::WM_KEYUP, plat::VK_CONTROL},   {plat::WM_KEYDOWN, 'X'}};
    EXPECT_EQ(keys->keys, commands);
}

}  // namespace

// A size from outside the program (the window manager, a drag on the frame) reaches the window's
// widgets, not just its record: a grown window shows its client area whole.
TEST_F(GtkWindows, AnOutsideResizeGrowsTheClientArea) {
    auto* form = new FrameForm();
    ASSERT_TRUE(form->Create(plat::kNoWindow, 0));
    form->quitWhenLast = false;
    form->SetBounds(50, 50, 400, 300);
    form->Show(true);
    const plat::WindowId window = form->Handle();
    GtkWidget* client = plat::detail::gtk::ClientContainer(window);
    const auto allocated = [&] {
        GtkAllocation a;
        gtk_widget_get_allocation(client, &a);
        return std::pair<int, int>{a.width, a.height};
    };
    const auto recorded = [&] {
        const plat::Rect rect = plat::GetClientRect(window);
        return std::pair<int, int>{rect.Width(), rect.Height()};
    };
    ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_realized(client) && allocated() == recorded(); }));
    const std::pair<int, int> start = recorded();
    GtkWindow* top = GTK_WINDOW(plat::detail::gtk::TopLevelWidget(window));
    int width = 0, height = 0;
    gtk_window_get_size(top, &width, &height);
    for (const int grow : {120, 300}) {
        gtk_window_resize(top, width + grow, height + grow);
        const std::pair<int, int> expected{start.first + grow, start.second + grow};
        EXPECT_TRUE(PumpUntil([&] { return recorded() == expected && allocated() == expected; }))
            << "grown by " << grow << ": record " << recorded().first << "x" << recorded().second << ", widget "
            << allocated().first << "x" << allocated().second;
    }
    form->Close();
}

namespace {

// Records every WM_SIZE the window gets.
class SizeLogForm : public WinForm {
public:
    std::string ClassName() const override { return "GuiSizeLog"; }
    plat::LResult WndProc(std::uint32_t m, plat::WParam w, plat::LParam l) override {
        if (m == plat::WM_SIZE) sizes.emplace_back(plat::LowWord(static_cast<std::uintptr_t>(l)),
                                                  plat::HighWord(static_cast<std::uintptr_t>(l)));
        return WinForm::WndProc(m, w, l);
    }
    std::vector<std::pair<int, int>> sizes;
};

}  // namespace

// A restore after a maximise: the window manager's late configure event of the
// maximised size arrives after the program asked for the restored size, and
// the echo of that request comes last. The window ends at the restored size,
// and so must its record and the last WM_SIZE its content was laid out for.
TEST_F(GtkWindows, TheLastSizeWinsWhenAnOutsideConfigureComesBetweenARequestAndItsEcho) {
    auto* form = new SizeLogForm();
    ASSERT_TRUE(form->Create(plat::kNoWindow, 0));
    form->quitWhenLast = false;
    form->SetBounds(50, 50, 400, 300);
    form->Show(true);
    const plat::WindowId window = form->Handle();
    GtkWidget* top = plat::detail::gtk::TopLevelWidget(window);
    const auto onScreen = [&] {
        GdkWindow* native = gtk_widget_get_window(top);
        return std::pair<int, int>{gdk_window_get_width(native), gdk_window_get_height(native)};
    };
    // The record's client area: the size of the top-level's X window.
    const auto recorded = [&] {
        const plat::Rect rect = plat::GetClientRect(window);
        return std::pair<int, int>{rect.Width(), rect.Height()};
    };
    ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_realized(top) && onScreen() == recorded(); }))
        << "record " << recorded().first << "x" << recorded().second << ", window " << onScreen().first << "x"
        << onScreen().second;
    const std::pair<int, int> restored = recorded();
    const plat::Rect frame = plat::GetWindowRect(window);

    form->SetBounds(50, 50, frame.Width() + 200, frame.Height() + 150);  // "maximised"
    ASSERT_TRUE(PumpUntil([&] { return onScreen() == recorded() && recorded() != restored; }));
    const std::pair<int, int> maximised = recorded();
    form->SetBounds(50, 50, frame.Width(), frame.Height());  // "restored": its echo is pending
    // The maximise's late event, before the restore's echo.
    GdkEvent* late = gdk_event_new(GDK_CONFIGURE);
    late->configure.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(top)));
    late->configure.send_event = TRUE;
    late->configure.x = 50;
    late->configure.y = 50;
    late->configure.width = maximised.first;
    late->configure.height = maximised.second;
    gboolean handled = FALSE;
    g_signal_emit_by_name(top, "configure-event", &late->configure, &handled);
    gdk_event_free(late);
    EXPECT_EQ(recorded(), maximised);

    EXPECT_TRUE(PumpUntil([&] { return recorded() == restored && onScreen() == restored; }))
        << "record " << recorded().first << "x" << recorded().second << ", window " << onScreen().first << "x"
        << onScreen().second;
    ASSERT_FALSE(form->sizes.empty());
    EXPECT_EQ(form->sizes.back(), restored);
    form->Close();
}

namespace {

// A child window that is one flat colour: its class's background (one class per colour).
class BandForm : public WinForm {
public:
    BandForm(std::string className, plat::ColorRef colour) : className_(std::move(className)), colour_(colour) {}
    std::string ClassName() const override { return className_; }
    plat::ColorRef BackgroundColor() const override { return colour_; }

private:
    std::string className_;
    plat::ColorRef colour_;
};

// The main window's shape: a strip along the top, a strip down the left below it and an OpenGL view
// (its own X window) over the rest, all placed again on every WM_SIZE.
class StripsFrame : public WinForm {
public:
    std::string ClassName() const override { return "GuiStrips"; }
    plat::LResult WndProc(std::uint32_t m, plat::WParam w, plat::LParam l) override {
        if (m == plat::WM_SIZE) Layout();
        return WinForm::WndProc(m, w, l);
    }
    void Layout() {
        if (!top || !left || !view) return;
        const plat::Rect client = plat::GetClientRect(window);
        top->SetBounds(0, 0, client.Width(), kTopHeight);
        left->SetBounds(0, kTopHeight, kLeftWidth, client.Height() - kTopHeight);
        view->SetBounds(kLeftWidth, kTopHeight, client.Width() - kLeftWidth, client.Height() - kTopHeight);
    }
    static constexpr int kTopHeight = 30, kLeftWidth = 40;
    BandForm* top = nullptr;
    BandForm* left = nullptr;
    GlViewForm* view = nullptr;
};

}  // namespace

// The window manager maximises the main window, or the user drags its frame: the strips along the
// top and down the left follow the new client area and are painted there, next to an OpenGL view
// that follows as well; no band of the grown window stays unpainted.
TEST_F(GtkWindows, AnOutsideResizeRepaintsTheFramesStrips) {
    constexpr unsigned long kTopColour = 0x292B61, kLeftColour = 0xC86432;
    auto* frame = new StripsFrame();
    ASSERT_TRUE(frame->Create(plat::kNoWindow, 2));
    frame->quitWhenLast = false;
    frame->SetBounds(0, 0, 402, 302);
    frame->top = new BandForm("GuiTopBand", plat::Rgb(0x29, 0x2B, 0x61));
    frame->left = new BandForm("GuiLeftBand", plat::Rgb(0xC8, 0x64, 0x32));
    frame->view = new GlViewForm();
    for (WinForm* child : {static_cast<WinForm*>(frame->top), static_cast<WinForm*>(frame->left),
                           static_cast<WinForm*>(frame->view)}) {
        ASSERT_TRUE(child->Create(frame->Handle(), 2));
        plat::ShowWindow(child->Handle(), plat::SW_SHOW);
    }
    frame->Layout();
    frame->Show(true);
    ASSERT_NE(plat::GetNativeWindow(frame->view->Handle()), 0u);  // its own X window, as the OpenGL view has
    const Window top = GDK_WINDOW_XID(gtk_widget_get_window(plat::detail::gtk::TopLevelWidget(frame->Handle())));
    const auto shown = [&](int x, int y) { return PixelAt(dpy, top, x, y); };
    // Both strips painted at their far ends: the top one's right end, the left one's bottom.
    const auto stripsReach = [&](int width, int height) {
        return shown(width - 3, 5) == kTopColour && shown(5, height - 3) == kLeftColour;
    };
    ASSERT_TRUE(PumpUntil([&] { return stripsReach(402, 302); }));
    // The size the program gave is no least size for the window manager: the member may make the
    // window smaller than that.
    const auto leastSize = [&] {
        XSizeHints hints{};
        long supplied = 0;
        if (!XGetWMNormalHints(dpy, top, &hints, &supplied) || !(hints.flags & PMinSize)) return std::pair{0, 0};
        return std::pair{hints.min_width, hints.min_height};
    };
    EXPECT_LE(leastSize().first, 1);
    EXPECT_LE(leastSize().second, 1);

    // Grown, shrunk below the size the program gave, then back to that size.
    for (const auto& [width, height] :
         {std::pair{902, 702}, std::pair{1202, 902}, std::pair{302, 202}, std::pair{402, 302}}) {
        XResizeWindow(dpy, top, width, height);  // from outside, as a window manager does it
        XFlush(dpy);
        const plat::Rect expected{0, 0, width - 2, height - 2};  // inside the thin border
        EXPECT_TRUE(PumpUntil([&] { return plat::GetClientRect(frame->Handle()) == expected && stripsReach(width, height); }))
            << width << "x" << height << ": client " << plat::GetClientRect(frame->Handle()).Width() << "x"
            << plat::GetClientRect(frame->Handle()).Height() << ", top strip's end " << std::hex
            << shown(width - 3, 5) << ", left strip's end " << shown(5, height - 3);
        // The frame's children cover the new client area.
        EXPECT_EQ(plat::GetWindowRect(frame->top->Handle()).Width(), expected.Width());
        EXPECT_EQ(plat::GetClientRect(frame->left->Handle()).Height(), expected.Height() - StripsFrame::kTopHeight);
        const plat::Rect view = plat::GetClientRect(frame->view->Handle());
        EXPECT_EQ(view.Width(), expected.Width() - StripsFrame::kLeftWidth);
        EXPECT_EQ(view.Height(), expected.Height() - StripsFrame::kTopHeight);
        // The window keeps the size it was given from outside, and asks for no least size of it.
        XWindowAttributes attributes{};
        PumpUntil([] { return false; }, 100);
        XGetWindowAttributes(dpy, top, &attributes);
        EXPECT_EQ(std::pair(attributes.width, attributes.height), std::pair(width, height));
        EXPECT_LE(leastSize().first, 1);
        EXPECT_LE(leastSize().second, 1);
    }
    frame->Close();
}
