// The clipboard service on the GTK backend's CLIPBOARD selection, with xclip
// as the other program: it reads what we set (we pump meanwhile, GTK answers),
// sets text we read, and holds a picture only. A second X connection plays an
// owner that never answers, and one whose INCR transfer never ends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "clipboard/ClipboardService.h"
#include "gui/GuiTestSupport.h"
#include "plat/clipboard.h"
#include "plat/clock.h"
#include "plat/process.h"
#include "plat/ui_queue.h"
#include "plat/window.h"
#include "support/LoadRule.h"

#include <poll.h>

// X11 last: its macros (None, Status, Bool, ...) would clash with the above.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kXclipTimeoutMs = 20000;

// Every message a window receives while the test is inside a clipboard read.
struct ReadWatch {
    bool reading = false;
    int paints = 0;
    std::vector<std::uint32_t> duringRead;
};
ReadWatch watch;

plat::LResult WatchProc(plat::WindowId window, std::uint32_t message, plat::WParam w, plat::LParam l) {
    if (watch.reading) watch.duringRead.push_back(message);
    if (message == plat::WM_PAINT) ++watch.paints;
    return plat::DefWindowProc(window, message, w, l);
}

std::vector<std::string> XclipArgs(std::vector<std::string> extra) {
    std::vector<std::string> argv = {"xclip", "-selection", "clipboard"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
}

void ReadAvailable(plat::PipeEnd pipe, std::string& into) {
    char buffer[65536];
    for (std::size_t n = plat::PipeBytesAvailable(pipe); n > 0; n = plat::PipeBytesAvailable(pipe)) {
        const long got = plat::ReadPipe(pipe, buffer, std::min(n, sizeof buffer));
        if (got <= 0) return;
        into.append(buffer, static_cast<std::size_t>(got));
    }
}

// `xclip -o`: what another program reads from the clipboard. Our loop is
// pumped meanwhile, since GTK answers the request from it.
bool XclipOutput(std::string& text) {
    plat::PipeEnd readEnd = plat::kNoPipe, writeEnd = plat::kNoPipe;
    if (!plat::CreatePipe(readEnd, writeEnd)) return false;
    plat::Process xclip;
    plat::SpawnRequest request;
    request.argv = XclipArgs({"-o"});
    request.output = writeEnd;
    const bool started = xclip.Spawn(request);
    plat::ClosePipe(writeEnd);
    if (!started) {
        plat::ClosePipe(readEnd);
        return false;
    }
    text.clear();
    const bool ended = PumpUntil(
        [&] {
            ReadAvailable(readEnd, text);
            return xclip.WaitForExit(0);
        },
        kXclipTimeoutMs);
    char buffer[65536];
    for (long got; ended && (got = plat::ReadPipe(readEnd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    plat::ClosePipe(readEnd);
    int code = -1;
    return ended && xclip.ExitCode(code) && code == 0;
}

Window SelectionOwner() {
    auto* dpy = static_cast<Display*>(plat::GetNativeDisplay());
    return XGetSelectionOwner(dpy, XInternAtom(dpy, "CLIPBOARD", False));
}

// A window this program made. GDK also wraps other programs' windows, and X
// hands a gone program's window ids to the next one, so a lookup alone can
// name a stale wrapper.
bool IsOurWindow(Window window) {
    GdkWindow* known = gdk_x11_window_lookup_for_display(gdk_display_get_default(), window);
    return known && gdk_window_get_window_type(known) != GDK_WINDOW_FOREIGN;
}

// Another program (xclip in the foreground) takes the clipboard with these
// bytes of that type, and keeps it until the test ends.
class XclipOwner {
public:
    bool Take(const std::string& bytes, const char* type = "UTF8_STRING") {
        const Window before = SelectionOwner();
        plat::PipeEnd readEnd = plat::kNoPipe, writeEnd = plat::kNoPipe;
        if (!plat::CreatePipe(readEnd, writeEnd)) return false;
        plat::SpawnRequest request;
        request.argv = XclipArgs({"-quiet", "-t", type, "-i"});
        request.input = readEnd;
        const bool started = process_.Spawn(request);
        plat::ClosePipe(readEnd);
        const bool written = started && plat::WritePipe(writeEnd, bytes.data(), bytes.size());
        plat::ClosePipe(writeEnd);
        if (!written) return false;
        // Owned once the selection has a new owner that is not one of ours.
        load_rule::Deadline deadline{std::chrono::milliseconds(kXclipTimeoutMs)};
        while (!deadline.Passed()) {
            const Window owner = SelectionOwner();
            if (owner != 0 && owner != before && !IsOurWindow(owner)) return true;
            plat::SleepMs(5);
        }
        return false;
    }

private:
    plat::Process process_;  // ended with the test
};

// A second X connection that takes the clipboard and never answers a request.
class SilentOwner {
public:
    SilentOwner() {
        dpy_ = XOpenDisplay(gdk_display_get_name(gdk_display_get_default()));
        if (!dpy_) return;
        window_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(dpy_, XInternAtom(dpy_, "CLIPBOARD", False), window_, CurrentTime);
        XSync(dpy_, False);
    }
    ~SilentOwner() {
        if (dpy_) XCloseDisplay(dpy_);
    }
    bool Owns() const { return dpy_ && SelectionOwner() == window_; }

private:
    Display* dpy_ = nullptr;
    Window window_ = 0;
};

// A second X connection, served on a thread of its own, that owns the
// clipboard and answers every request with an INCR transfer it never ends:
// after each piece is taken it writes the next `piece` bytes, `pause` later.
// Its writes to a requestor window that went away only raise X errors on its
// own connection, which it ignores.
class EndlessIncrOwner {
public:
    EndlessIncrOwner(std::size_t piece, std::chrono::milliseconds pause) : piece_(piece, 'x'), pause_(pause) {
        dpy_ = XOpenDisplay(gdk_display_get_name(gdk_display_get_default()));
        if (!dpy_) return;
        window_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), 0, 0, 1, 1, 0, 0, 0);
        clipboard_ = XInternAtom(dpy_, "CLIPBOARD", False);
        incr_ = XInternAtom(dpy_, "INCR", False);
        previousHandler_ = XSetErrorHandler(&EndlessIncrOwner::IgnoreOwnErrors);
        ownDisplay() = dpy_;
        XSetSelectionOwner(dpy_, clipboard_, window_, CurrentTime);
        XSync(dpy_, False);
        serving_ = std::thread([this] { Serve(); });
    }
    ~EndlessIncrOwner() {
        stop_ = true;
        if (serving_.joinable()) serving_.join();
        if (!dpy_) return;
        XCloseDisplay(dpy_);
        ownDisplay() = nullptr;
        XSetErrorHandler(previousHandler_);
    }
    bool Owns() const { return dpy_ && SelectionOwner() == window_; }
    std::size_t Written() const { return written_; }

private:
    static Display*& ownDisplay() {
        static Display* display = nullptr;
        return display;
    }
    static int IgnoreOwnErrors(Display* display, XErrorEvent* error) {
        if (display == ownDisplay()) return 0;
        return previousHandler_ ? previousHandler_(display, error) : 0;
    }

    void Serve() {
        Window requestor = 0;
        Atom property = None;
        Atom type = None;
        while (!stop_) {
            if (XPending(dpy_) == 0) {
                pollfd socket{ConnectionNumber(dpy_), POLLIN, 0};
                poll(&socket, 1, 10);
                continue;
            }
            XEvent event;
            XNextEvent(dpy_, &event);
            if (event.type == SelectionRequest) {
                const XSelectionRequestEvent& request = event.xselectionrequest;
                requestor = request.requestor;
                property = request.property;
                type = request.target;
                XSelectInput(dpy_, requestor, PropertyChangeMask);
                const long size = 1L << 30;  // announced; never reached
                XChangeProperty(dpy_, requestor, property, incr_, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(&size), 1);
                XEvent notify{};
                notify.xselection.type = SelectionNotify;
                notify.xselection.requestor = requestor;
                notify.xselection.selection = request.selection;
                notify.xselection.target = request.target;
                notify.xselection.property = property;
                notify.xselection.time = request.time;
                XSendEvent(dpy_, requestor, False, 0, &notify);
                XFlush(dpy_);
            } else if (event.type == PropertyNotify && event.xproperty.window == requestor &&
                       event.xproperty.atom == property && event.xproperty.state == PropertyDelete) {
                std::this_thread::sleep_for(pause_);
                XChangeProperty(dpy_, requestor, property, type, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(piece_.data()), static_cast<int>(piece_.size()));
                XFlush(dpy_);
                written_ += piece_.size();
            }
        }
    }

    static inline XErrorHandler previousHandler_ = nullptr;
    Display* dpy_ = nullptr;
    Window window_ = 0;
    Atom clipboard_ = None;
    Atom incr_ = None;
    const std::string piece_;
    const std::chrono::milliseconds pause_;
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> written_{0};
    std::thread serving_;
};

// Characters above U+FFFF reach the toolkit from WM_CHAR as two UTF-16 units,
// each converted on its own: two 3-byte-coded surrogates.
const std::string kChartEmojiAsSurrogates = "\xED\xA0\xBD\xED\xB3\x88";
const std::string kChartEmoji = "\xF0\x9F\x93\x88";  // U+1F4C8

// About 1 MiB of mixed text: more than one X request, so it moves in INCR steps.
std::string MegabyteText() {
    std::string text;
    for (int line = 0; text.size() < (1u << 20); ++line)
        text += "第" + std::to_string(line) + "行 2330 台積電 收盤 " + kChartEmoji + " abcdefghijklmnopqrstuvwxyz\n";
    return text;
}

class GtkClipboard : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(plat::GetNativeDisplay(), nullptr) << "no X display: run under xvfb-run";
        service = CreateClipboardService();
        watch = ReadWatch{};
    }
    void TearDown() override {
        if (window != plat::kNoWindow) plat::DestroyWindow(window);
        plat::PumpMessages();
    }

    // A visible window that has painted once, so an invalidation paints again
    // at GTK's next frame.
    void ShowWatchedWindow() {
        plat::WindowClass cls;
        cls.name = "ClipboardWatch";
        cls.proc = WatchProc;
        cls.background = plat::Rgb(255, 255, 255);
        plat::RegisterWindowClass(cls);
        plat::CreateParams params;
        params.className = cls.name;
        params.style = plat::WS_OVERLAPPED | plat::WS_VISIBLE;
        params.x = 10;
        params.y = 10;
        params.width = 200;
        params.height = 120;
        window = plat::CreateWindow(params);
        ASSERT_NE(window, plat::kNoWindow);
        ASSERT_TRUE(PumpUntil([] { return watch.paints > 0; }));
    }

    // Reads through the service with the window watched.
    bool WatchedRead(std::string& text) {
        plat::InvalidateWindow(window);
        watch.reading = true;
        const bool got = service->GetText(text);
        watch.reading = false;
        return got;
    }

    std::unique_ptr<ClipboardService> service;
    plat::WindowId window = plat::kNoWindow;
};

TEST_F(GtkClipboard, AnotherProgramReadsWhatWeSet) {
    struct Case {
        const char* name;
        std::string set;
        std::string read;
    };
    const std::string megabyte = MegabyteText();
    const Case cases[] = {
        {"text", "台積電 2330\t收盤 ¥5,000\n", "台積電 2330\t收盤 ¥5,000\n"},
        {"empty text", "", ""},
        {"character above U+FFFF", "K" + kChartEmojiAsSurrogates + "線", "K" + kChartEmoji + "線"},
        {"malformed bytes", "a\xFF\xC3z", "a\xEF\xBF\xBD\xEF\xBF\xBDz"},
        {"1 MiB", megabyte, megabyte},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(service->SetText(c.set)) << c.name;
        std::string read = "not read";
        ASSERT_TRUE(XclipOutput(read)) << c.name;
        EXPECT_EQ(read.size(), c.read.size()) << c.name;
        EXPECT_TRUE(read == c.read) << c.name;
    }
}

TEST_F(GtkClipboard, OurOwnTextIsAnsweredFromMemory) {
    ASSERT_TRUE(service->SetText("K" + kChartEmojiAsSurrogates));
    ShowWatchedWindow();
    std::string read;
    ASSERT_TRUE(WatchedRead(read));
    EXPECT_EQ(read, "K" + kChartEmoji);
    EXPECT_TRUE(watch.duringRead.empty());
}

TEST_F(GtkClipboard, WeReadWhatAnotherProgramSets) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"text", "收盤價 612.0\r\n漲跌 +3.5"},
        {"character above U+FFFF", "K" + kChartEmoji + "線"},
        {"1 MiB", MegabyteText()},
    };
    for (const Case& c : cases) {
        // Ours first: the read must notice another owner took over even
        // before our loop has heard of it.
        ASSERT_TRUE(service->SetText("ours")) << c.name;
        XclipOwner xclip;
        ASSERT_TRUE(xclip.Take(c.bytes)) << c.name;
        std::string read;
        ASSERT_TRUE(service->GetText(read)) << c.name;
        EXPECT_EQ(read.size(), c.bytes.size()) << c.name;
        EXPECT_TRUE(read == c.bytes) << c.name;
    }
}

TEST_F(GtkClipboard, PictureOnlyAnswersFalse) {
    XclipOwner xclip;
    ASSERT_TRUE(xclip.Take(std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "image/png"));
    std::string read = "unchanged";
    EXPECT_FALSE(service->GetText(read));
    EXPECT_EQ(read, "unchanged");
}

TEST_F(GtkClipboard, NoWindowMessageDuringAForeignRead) {
    ShowWatchedWindow();
    XclipOwner xclip;
    ASSERT_TRUE(xclip.Take("從另一個程式"));
    std::string read;
    ASSERT_TRUE(WatchedRead(read));
    EXPECT_EQ(read, "從另一個程式");
    EXPECT_TRUE(watch.duringRead.empty()) << "first message: " << watch.duringRead.front();
    // The invalidation was real: the paint comes once the loop runs again.
    const int paints = watch.paints;
    EXPECT_TRUE(PumpUntil([&] { return watch.paints > paints; }));
}

TEST_F(GtkClipboard, SilentOwnerGivesFalseWithinTheBound) {
    ShowWatchedWindow();
    SilentOwner owner;
    ASSERT_TRUE(owner.Owns());
    std::string read = "unchanged";
    const auto start = Clock::now();
    EXPECT_FALSE(WatchedRead(read));
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    EXPECT_LT(waited.count(), 10000);  // a loose bound, not a timing goal
    EXPECT_GE(waited.count(), plat::kClipboardReadTimeoutMs);  // the answer came from the wait
    EXPECT_EQ(read, "unchanged");
    EXPECT_TRUE(watch.duringRead.empty());
}

TEST_F(GtkClipboard, AnotherGtkOwnerInTheProgramIsReadInProcess) {
    ShowWatchedWindow();
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "程式碼編輯器", -1);
    std::string read;
    ASSERT_TRUE(WatchedRead(read));
    EXPECT_EQ(read, "程式碼編輯器");
    EXPECT_TRUE(watch.duringRead.empty());
}

// An owner that never ends its INCR transfer: the read stops at the size
// bound when the pieces come fast, at the whole-read bound when they come
// slowly (each within the step bound), and reports false either way.
TEST_F(GtkClipboard, AnIncrTransferThatNeverEndsStopsAtTheSizeOrTimeBound) {
    struct Case {
        const char* name;
        std::size_t piece;
        std::chrono::milliseconds pause;
        std::size_t maxBytes;
        std::uint32_t totalMs;
    };
    const Case cases[] = {
        {"size", 64 * 1024, std::chrono::milliseconds(0), 1 << 20, 60000},
        {"time", 16, std::chrono::milliseconds(50), std::size_t{64} << 20, 1500},
    };
    for (const Case& c : cases) {
        plat::SetClipboardReadLimits(c.maxBytes, c.totalMs);
        EndlessIncrOwner owner(c.piece, c.pause);
        ASSERT_TRUE(owner.Owns()) << c.name;
        std::string read = "unchanged";
        const auto start = Clock::now();
        EXPECT_FALSE(service->GetText(read)) << c.name;
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        EXPECT_EQ(read, "unchanged") << c.name;
        EXPECT_LT(waited.count(), 30000) << c.name;  // a loose bound, not a timing goal
        if (c.totalMs < 60000) {
            EXPECT_GE(waited.count(), c.totalMs) << c.name;  // it ended at the time bound
        } else {
            EXPECT_GT(owner.Written(), c.maxBytes / 2) << c.name;  // it ended near the size bound
        }
    }
    plat::SetClipboardReadLimits(0, 0);
}

}  // namespace
