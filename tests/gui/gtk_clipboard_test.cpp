// The clipboard service on the GTK backend's CLIPBOARD selection, with xclip
// as the other program: it reads what we set (we pump meanwhile, GTK answers),
// sets text we read, and holds a picture only. A second X connection plays an
// owner that never answers.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "clipboard/ClipboardService.h"
#include "gui/GuiTestSupport.h"
#include "plat/clipboard.h"
#include "plat/clock.h"
#include "plat/process.h"
#include "plat/ui_queue.h"
#include "plat/window.h"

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
        const auto deadline = Clock::now() + std::chrono::milliseconds(kXclipTimeoutMs);
        while (Clock::now() < deadline) {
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

}  // namespace
