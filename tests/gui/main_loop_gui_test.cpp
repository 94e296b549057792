// The program's main loop on a real X server (run under xvfb-run): keys that
// xdotool types reach the focused window as the characters typed. xdotool
// types a character missing from the keyboard by mapping it onto a spare key
// for that one key press, and X gives a key its symbol from the map as it is
// when the program reads the key, so a loop that reads keys late gets the
// next character's symbol, or none.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <optional>
#include <string>
#include <vector>

#include "app/WinMain.h"
#include "gtk_host.h"
#include "gui/GObjectWatch.h"
#include "gui/GuiTestSupport.h"
#include "plat/ui_queue.h"
#include "plat/window.h"
#include "support/LoadRule.h"
#include "text/TextConvert.h"
#include "winform/WinForm.h"

// X11 last: its macros (None, Status, Bool, ...) would clash with the above.
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace {

// A top-level form that collects the characters it is sent.
class TypedForm : public WinForm {
public:
    std::string ClassName() const override { return "GuiTypedText"; }
    plat::LResult WndProc(std::uint32_t m, plat::WParam w, plat::LParam l) override {
        if (m == plat::WM_CHAR) units.push_back(static_cast<char16_t>(w));
        return WinForm::WndProc(m, w, l);
    }
    std::string Text() const { return ToNarrow(units); }
    std::u16string units;
};

// xdotool typing `text` into the focused window, running beside the loop,
// `delayMs` milliseconds a key.
class Typist {
public:
    Typist(const std::string& text, int delayMs) {
        std::vector<std::string> args = {"xdotool", "type", "--delay", std::to_string(delayMs), text};
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        GError* error = nullptr;
        started_ = g_spawn_async(nullptr, argv.data(), nullptr,
                                 static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                                 nullptr, &pid_, &error) != FALSE;
        if (error != nullptr) {
            ADD_FAILURE() << "xdotool: " << error->message;
            g_error_free(error);
            return;
        }
        watch_ = g_child_watch_add(pid_, [](GPid pid, gint, gpointer self) {
            static_cast<Typist*>(self)->done_ = true;
            g_spawn_close_pid(pid);
        }, this);
    }
    // A typist still typing when the test ends is stopped and reaped here.
    ~Typist() {
        if (!started_ || done_) return;
        g_source_remove(watch_);
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        g_spawn_close_pid(pid_);
    }
    Typist(const Typist&) = delete;
    Typist& operator=(const Typist&) = delete;
    bool Started() const { return started_; }
    bool Done() const { return done_; }

private:
    GPid pid_ = 0;
    guint watch_ = 0;
    bool started_ = false;
    bool done_ = false;
};

TEST(MainLoopGui, CharactersTypedOnSpareKeysArriveAsTyped) {
    Display* dpy = static_cast<Display*>(plat::GetNativeDisplay());
    ASSERT_NE(dpy, nullptr) << "no X display: run under xvfb-run";
    GObjectWatch watch;
    auto* form = new TypedForm();
    ASSERT_TRUE(form->Create(plat::kNoWindow, 2));
    form->SetBounds(0, 0, 300, 200);
    form->Show(true);
    plat::SetFocus(form->Handle());
    GtkWidget* top = plat::detail::gtk::TopLevelWidget(form->Handle());
    ASSERT_NE(top, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(top); }));
    XSetInputFocus(dpy, gdk_x11_window_get_xid(gtk_widget_get_window(top)), RevertToParent, CurrentTime);
    XSync(dpy, False);
    ASSERT_TRUE(PumpUntil([&] { return gtk_window_has_toplevel_focus(GTK_WINDOW(top)); }));

    // Nine characters none of which is on the keyboard, and letters that are.
    const std::string typed = "科技股測試策略名稱 abc 科技";
    // 30 ms a key on a quiet machine. Each key must be read before xdotool
    // maps the next character, and with every core busy the loop is not run
    // for tens of milliseconds at a time (one or two characters came wrong in
    // one run of six): the pace stretches with the load, as deadlines do.
    Typist typist(typed, static_cast<int>(30.0 * load_rule::LoadScale()));
    ASSERT_TRUE(typist.Started());
    // The loop ends once the whole text came, or when it has not come within
    // a while after xdotool ended (every key it typed is on its way then).
    load_rule::Deadline deadline{std::chrono::seconds(20)};
    std::optional<load_rule::Deadline> afterTyping;
    RunMessageLoop([&] {
        const bool whole = form->Text().size() >= typed.size();
        if (typist.Done() && !afterTyping) afterTyping.emplace(std::chrono::seconds(2));
        if (whole || (afterTyping && afterTyping->Passed()) || deadline.Passed()) plat::PostQuitMessage(0);
    });
    EXPECT_EQ(form->Text(), typed);
    EXPECT_TRUE(PumpUntil([&] { return typist.Done(); }));

    for (const auto& [window, each] : WinForm::Forms()) watch.WatchWindow(window);
    form->Close();
    plat::PumpMessages();  // takes the WM_QUIT that closing the last form posts
    EXPECT_TRUE(PumpUntil([&] { return watch.Alive() == 0; }, 2000)) << "still alive: " << watch.AliveTypes();
}

}  // namespace
