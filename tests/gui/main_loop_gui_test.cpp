// The program's loops on a real X server (run under xvfb-run): keys that
// xdotool types reach the focused window as the characters typed. xdotool
// types a character missing from the keyboard by mapping it onto a spare key
// for that one key press, and X gives a key its symbol from the map as it is
// when the program reads the key, so a loop that reads keys late gets the
// next character's symbol, or none. Keys typed right after a click into
// another field of a dialog go to that field, also when the desktop holds the
// click back while the keys go on.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <clocale>
#include <map>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/WinMain.h"
#include "gui/WindowManagerSupport.h"
#include "gtk_host.h"
#include "KeysAfterClick.h"
#include "gui/GObjectWatch.h"
#include "gui/GuiTestSupport.h"
#include "plat/ui_queue.h"
#include "plat/window.h"
#include "support/LoadRule.h"
#include "plat/dialog.h"
#include "plat/widgets.h"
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
    explicit Typist(const std::string& text, int delayMs = 30)
        : Typist(std::vector<std::string>{"type", "--delay", std::to_string(delayMs), text}) {}
    // xdotool with these arguments (its commands chained).
    explicit Typist(std::vector<std::string> commands) {
        std::vector<std::string> args = {"xdotool"};
        args.insert(args.end(), commands.begin(), commands.end());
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
    // The text typed once into the form through the program's loop; what came.
    const auto typeOnce = [&]() -> std::string {
        form->units.clear();
        // 30 ms a key on a quiet machine. Each key must be read before xdotool
        // maps the next character, and with every core busy the loop is not run
        // for tens of milliseconds at a time (one or two characters came wrong in
        // one run of six): the pace stretches with the load, as deadlines do.
        Typist typist(typed, static_cast<int>(30.0 * load_rule::LoadScale()));
        EXPECT_TRUE(typist.Started());
        if (!typist.Started()) return form->Text();
        // The loop ends once the whole text came, or when it has not come within
        // a while after xdotool ended (every key it typed is on its way then).
        load_rule::Deadline deadline{std::chrono::seconds(20)};
        std::optional<load_rule::Deadline> afterTyping;
        RunMessageLoop([&] {
            const bool whole = form->Text().size() >= typed.size();
            if (typist.Done() && !afterTyping) afterTyping.emplace(std::chrono::seconds(2));
            if (whole || (afterTyping && afterTyping->Passed()) || deadline.Passed()) plat::PostQuitMessage(0);
        });
        EXPECT_TRUE(PumpUntil([&] { return typist.Done(); }));
        return form->Text();
    };
    // A loop that reads keys late loses or swaps characters every time (the
    // old loop's ten-millisecond sleeps did: 「技股試略稱 abc 科技」). A busy
    // machine can still hold the whole process past one key now and then, so
    // the text is typed again, up to three times, and must come whole once.
    std::vector<std::string> attempts;
    while (attempts.size() < 3 && (attempts.empty() || attempts.back() != typed)) attempts.push_back(typeOnce());
    EXPECT_EQ(attempts.back(), typed) << "three tries, none whole; the first came as 「" << attempts.front() << "」";

    for (const auto& [window, each] : WinForm::Forms()) watch.WatchWindow(window);
    form->Close();
    plat::PumpMessages();  // takes the WM_QUIT that closing the last form posts
    EXPECT_TRUE(PumpUntil([&] { return watch.Alive() == 0; }, 2000)) << "still alive: " << watch.AliveTypes();
}

// The window manager's side of a click that focuses a window (openbox and others take it so): a
// passive grab of the left button on the window, synchronous for the pointer. The press comes to
// this connection and the pointer stays frozen until the press is handed on (the window gets it as
// if it were made then) or kept (the window never sees it); the keyboard goes on meanwhile.
class ClickHolder {
public:
    explicit ClickHolder(Window window) : display_(XOpenDisplay(nullptr)) {
        if (!display_) return;
        XGrabButton(display_, Button1, AnyModifier, window, False, ButtonPressMask | ButtonReleaseMask, GrabModeSync,
                    GrabModeAsync, None, None);
        XSync(display_, False);
    }
    ~ClickHolder() {
        if (display_) XCloseDisplay(display_);
    }
    ClickHolder(const ClickHolder&) = delete;
    ClickHolder& operator=(const ClickHolder&) = delete;
    bool Ready() const { return display_ != nullptr; }
    bool Holds() {
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == ButtonPress) holds_ = true;
        }
        return holds_;
    }
    void Release(bool handOn) {
        XAllowEvents(display_, handOn ? ReplayPointer : AsyncPointer, CurrentTime);
        XFlush(display_);
    }

private:
    Display* display_;
    bool holds_ = false;
};

// A character put on a keycode that no key of the keyboard uses, for as long as this lives: xdotool
// finds it mapped and types it with that key, so the character a key brings no longer depends on
// when the program reads the key (xdotool's own spare key holds it only for one press).
class SpareKeyMapping {
public:
    SpareKeyMapping(Display* display, gunichar character)
        : display_(display), keyval_(gdk_unicode_to_keyval(character)) {
        int low = 0, high = 0;
        XDisplayKeycodes(display_, &low, &high);
        int perKey = 0;
        KeySym* map = XGetKeyboardMapping(display_, static_cast<KeyCode>(low), high - low + 1, &perKey);
        if (!map) return;
        // From the top, away from the keys xdotool takes for itself from the bottom.
        for (int code = high; code >= low && keycode_ == 0; --code) {
            const KeySym* syms = map + static_cast<std::ptrdiff_t>(code - low) * perKey;
            if (std::all_of(syms, syms + perKey, [](KeySym sym) { return sym == NoSymbol; }))
                keycode_ = code;
        }
        XFree(map);
        if (keycode_ == 0) return;
        KeySym both[2] = {keyval_, keyval_};
        XChangeKeyboardMapping(display_, keycode_, 2, both, 1);
        XSync(display_, False);
    }
    ~SpareKeyMapping() {
        if (keycode_ == 0) return;
        KeySym none[2] = {NoSymbol, NoSymbol};
        XChangeKeyboardMapping(display_, keycode_, 2, none, 1);
        XSync(display_, False);
    }
    SpareKeyMapping(const SpareKeyMapping&) = delete;
    SpareKeyMapping& operator=(const SpareKeyMapping&) = delete;
    // Whether the program's keyboard map (GDK's) has the character on the key.
    bool Mapped() const {
        GdkKeymapKey* keys = nullptr;
        gint count = 0;
        const bool found = keycode_ != 0 && gdk_keymap_get_entries_for_keyval(
                                                gdk_keymap_get_for_display(gdk_display_get_default()), keyval_, &keys, &count) &&
                           count > 0;
        g_free(keys);
        return found;
    }

private:
    Display* display_;
    guint keyval_;
    int keycode_ = 0;
};

class DialogOwner : public WinForm {
public:
    std::string ClassName() const override { return "GuiDialogOwner"; }
    plat::LResult WndProc(std::uint32_t m, plat::WParam w, plat::LParam l) override {
        if (m == plat::WM_APP && inside) {
            inside();
            return 0;
        }
        return WinForm::WndProc(m, w, l);
    }
    std::function<void()> inside;  // run inside the dialog's modal loop
};

class TableDialog : public WinForm {
public:
    std::string ClassName() const override { return "GuiTableDialog"; }
};

// The owner a test's dialog runs over, shown 600 by 500 at the screen's corner, kept when closed.
void OpenOwner(DialogOwner& owner) {
    owner.deleteOnClose = owner.quitWhenLast = false;
    ASSERT_TRUE(owner.Create(plat::kNoWindow, 2));
    owner.SetBounds(0, 0, 600, 500);
    owner.Show(true);
}

// A dialog made from one of the program's tables, kept when closed.
bool OpenTableDialog(WinForm& dialog, int table) {
    dialog.deleteOnClose = dialog.quitWhenLast = false;
    return CreateDialogFromTable(dialog, plat::kNoWindow,
                                 std::string(TARNWICK_SOURCE_DIR) + "/win32/res/dialogs/" + std::to_string(table) + ".dlg");
}

plat::Point Centre(plat::WindowId window) {
    const plat::Rect r = plat::GetWindowRect(window);
    return plat::Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// In the save dialog (its name, then its description): a name is typed, then a click into the
// description and text typed at once, while the desktop holds the click back until the typing is
// done. Handed on, the click moves the focus before the keys typed after it arrive, and the text
// lands in the description; kept by the desktop, the keys wait a moment and land in the name, none
// lost.
TEST(MainLoopGui, KeysTypedWhileTheDesktopHoldsAClickFollowTheClick) {
    Display* dpy = static_cast<Display*>(plat::GetNativeDisplay());
    ASSERT_NE(dpy, nullptr) << "no X display: run under xvfb-run";
    // One character off the keyboard among the letters, mapped on a spare key for the whole test:
    // each key keeps its character however late the program reads it, so the road is taken once
    // and a key the program drops or misplaces fails it.
    const std::string name = "Trend A", typed = "MA 線 20";
    const SpareKeyMapping spare(dpy, 0x7DDA);  // 線
    ASSERT_TRUE(PumpUntil([&] { return spare.Mapped(); }, 20000)) << "no spare key took 線";
    const struct {
        const char* what;
        bool handOn;
        std::string name, description;
    } cases[] = {{"the click handed on", true, name, typed}, {"the click kept", false, name + typed, ""}};
    const std::string pace = std::to_string(static_cast<int>(30 * load_rule::LoadScale()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DialogOwner owner;
        OpenOwner(owner);
        if (HasFatalFailure()) return;
        TableDialog dialog;
        ASSERT_TRUE(OpenTableDialog(dialog, 1002));
        dialog.SetPosition(100, 50);
        const plat::WindowId nameField = GetDlgItem(dialog.Handle(), 1005);
        const plat::WindowId descriptionField = GetDlgItem(dialog.Handle(), 1013);
        RunModalAround(owner, dialog.Handle(), [&] {
            GtkWidget* top = plat::detail::gtk::TopLevelWidget(dialog.Handle());
            ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(top); }));
            XSetInputFocus(dpy, gdk_x11_window_get_xid(gtk_widget_get_window(top)), RevertToParent, CurrentTime);
            const plat::Point at = Centre(nameField);
            Click(at.x, at.y);
            ASSERT_TRUE(PumpUntil([&] { return plat::GetFocus() == nameField; }));
            Typist naming(name);
            ASSERT_TRUE(PumpUntil([&] { return naming.Done() && plat::GetWindowText(nameField) == name; }))
                << "the name field holds \"" << plat::GetWindowText(nameField) << "\"";

            ClickHolder desktop(XidOf(top));
            ASSERT_TRUE(desktop.Ready());
            const plat::Point into = Centre(descriptionField);
            Typist describing({"mousemove", "--sync", std::to_string(into.x), std::to_string(into.y), "click", "1",
                               "type", "--delay", pace, typed});
            ASSERT_TRUE(PumpUntil([&] { return desktop.Holds() && describing.Done(); }, 20000));
            desktop.Release(c.handOn);
            EXPECT_TRUE(PumpUntil([&] {
                return plat::GetWindowText(nameField) == c.name && plat::GetWindowText(descriptionField) == c.description;
            })) << "name \"" << plat::GetWindowText(nameField) << "\", description \""
                << plat::GetWindowText(descriptionField) << "\"";
        });
        dialog.Close();
        owner.Close();
        plat::PumpMessages();
    }
}

// GTK would read keys through the X input method in a Chinese locale. Without an input-method
// server that is Xlib's local method, which takes a key's character from the keyboard map as it is
// when the key is handled: a key held behind a click, or read late, lost its character (xdotool's
// spare key was mapped to nothing by then). Without a server or a choice of the member's, the
// program's windows and fields read keys through GTK's own method.
TEST(MainLoopGui, WithoutAnInputMethodServerKeysGoThroughGtksOwnMethod) {
    ASSERT_NE(plat::GetNativeDisplay(), nullptr) << "no X display: run under xvfb-run";
    if (g_getenv("GTK_IM_MODULE") || g_getenv("XMODIFIERS")) GTEST_SKIP() << "the environment chooses the method";
    // The method is chosen when a text field first takes a key, by the locale then.
    const std::string processLocale = setlocale(LC_CTYPE, nullptr);
    ASSERT_NE(setlocale(LC_CTYPE, "zh_TW.UTF-8"), nullptr) << "zh_TW.UTF-8 is not installed (scripts/deps.sh)";
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_realize(window);
    GtkIMContext* context = gtk_im_multicontext_new();
    gtk_im_context_set_client_window(context, gtk_widget_get_window(window));
    gtk_im_context_focus_in(context);
    EXPECT_STREQ(gtk_im_multicontext_get_context_id(GTK_IM_MULTICONTEXT(context)), "gtk-im-context-simple");
    gtk_im_context_set_client_window(context, nullptr);
    g_object_unref(context);
    gtk_widget_destroy(window);
    setlocale(LC_CTYPE, processLocale.c_str());
}

// Keys held behind a click go on in their order with the key that ends their wait behind them,
// also when handling one of them runs a loop of its own (a message box) where more keys are
// typed: those come after every key typed before them.
TEST(MainLoopGui, KeysHandedOnBeforeALoopOneOfThemOpensComeFirst) {
    ASSERT_NE(plat::GetNativeDisplay(), nullptr) << "no X display: run under xvfb-run";
    GdkDisplay* display = gdk_display_get_default();
    GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
    const auto key = [&](guint keyval, guint state) {
        GdkEvent* e = gdk_event_new(GDK_KEY_PRESS);
        e->key.window = GDK_WINDOW(g_object_ref(root));
        e->key.keyval = keyval;
        e->key.state = state;
        return e;
    };
    std::string order;
    GdkEvent* typedInTheLoop = key(GDK_KEY_c, 0);
    std::function<void(GdkEvent*)> dispatch;
    plat::detail::gtk::KeysAfterClick keys([&](GdkEvent* e) { dispatch(e); });
    // What the program does with each event: held keys wait, the rest are handled.
    const auto arrive = [&](GdkEvent* e) {
        if (!keys.Hold(e)) dispatch(e);
    };
    dispatch = [&](GdkEvent* e) {
        order += static_cast<char>(e->key.keyval);
        if (e->key.keyval == GDK_KEY_a) arrive(typedInTheLoop);  // "a" opens a loop, where "c" is typed
    };
    GdkEvent* overtaking = key(GDK_KEY_a, GDK_BUTTON1_MASK);  // typed with a click on its way
    GdkEvent* afterRelease = key(GDK_KEY_b, 0);               // the button shows up: the wait ends
    arrive(overtaking);
    EXPECT_EQ(order, "") << "a key that overtook its click went on at once";
    arrive(afterRelease);
    EXPECT_EQ(order, "abc");
    for (GdkEvent* e : {overtaking, afterRelease, typedInTheLoop}) gdk_event_free(e);
}

// A held key that answers a message box stops the handing on, as an answer ends the native
// pump's batch: the keys behind it go on only once the box's loop has returned and the program
// has acted on the answer, still in their order. Handed on in the same round, they reached the
// owner still held for the answered box and were dropped.
TEST(MainLoopGui, KeysBehindOneThatAnswersABoxWaitUntilItsLoopHasReturned) {
    ASSERT_NE(plat::GetNativeDisplay(), nullptr) << "no X display: run under xvfb-run";
    GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(gdk_display_get_default()));
    std::string order;
    bool boxReturned = false;
    std::string keysBeforeTheBoxReturned;
    plat::detail::gtk::KeysAfterClick keys([&](GdkEvent* e) {
        order += static_cast<char>(e->key.keyval);
        if (!boxReturned) keysBeforeTheBoxReturned += static_cast<char>(e->key.keyval);
        if (e->key.keyval == GDK_KEY_b) gtk_dialog_response(GTK_DIALOG(ShownMessageBox()), GTK_RESPONSE_OK);
    });
    std::vector<GdkEvent*> events;
    // Typed while the box shows: three with a click on its way ("b" answers the box), then one
    // that shows the button up and ends their wait.
    std::function<void()> typeKeys = [&] {
        constexpr guint kButton = GDK_BUTTON1_MASK;
        for (const auto& [keyval, state] : {std::pair<guint, guint>{GDK_KEY_a, kButton}, {GDK_KEY_b, kButton},
                                            {GDK_KEY_c, kButton}, {GDK_KEY_d, 0u}}) {
            GdkEvent* e = gdk_event_new(GDK_KEY_PRESS);
            e->key.window = GDK_WINDOW(g_object_ref(root));
            e->key.keyval = keyval;
            e->key.state = state;
            events.push_back(e);
            EXPECT_TRUE(keys.Hold(e)) << "a key behind a click's keys went on by itself";
        }
    };
    g_idle_add(+[](gpointer data) -> gboolean {
        if (!ShownMessageBox()) return G_SOURCE_CONTINUE;
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
    }, &typeKeys);
    EXPECT_EQ(plat::MessageBox(plat::kNoWindow, "busy", "t", plat::MB_OK), plat::IDOK);
    boxReturned = true;
    EXPECT_EQ(keysBeforeTheBoxReturned, "ab") << "keys behind the answer went on before its loop returned";
    EXPECT_TRUE(PumpUntil([&] { return order == "abcd"; })) << "handed on: " << order;
    for (GdkEvent* e : events) gdk_event_free(e);
}

// A dialog that counts the clicks its buttons report.
class ClickCountingDialog : public WinForm {
public:
    std::string ClassName() const override { return "GuiClickCounting"; }
    plat::LResult WndProc(std::uint32_t m, plat::WParam w, plat::LParam l) override {
        if (m == plat::WM_COMMAND && plat::HighWord(w) == plat::BN_CLICKED) ++clicks[plat::LowWord(w)];
        return WinForm::WndProc(m, w, l);
    }
    std::map<int, int> clicks;
};

// The login dialog's 記住帳號 box with the keyboard on it: Space ticks it, as Enter does, once a
// key, and the box shows that it has the keyboard.
TEST(MainLoopGui, SpaceAndEnterPressTheFocusedButton) {
    Display* dpy = static_cast<Display*>(plat::GetNativeDisplay());
    ASSERT_NE(dpy, nullptr) << "no X display: run under xvfb-run";
    DialogOwner owner;
    OpenOwner(owner);
    if (HasFatalFailure()) return;
    ClickCountingDialog dialog;
    ASSERT_TRUE(OpenTableDialog(dialog, 108));
    constexpr int kRememberAccount = 1009;
    const plat::WindowId box = GetDlgItem(dialog.Handle(), kRememberAccount);
    RunModalAround(owner, dialog.Handle(), [&] {
        GtkWidget* top = plat::detail::gtk::TopLevelWidget(dialog.Handle());
        ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(top); }));
        XSetInputFocus(dpy, gdk_x11_window_get_xid(gtk_widget_get_window(top)), RevertToParent, CurrentTime);
        ASSERT_TRUE(PumpUntil([&] { return gtk_window_has_toplevel_focus(GTK_WINDOW(top)); }));
        // The box as the screen shows it.
        const auto picture = [&] {
            const plat::Rect r = plat::GetWindowRect(box), d = plat::GetWindowRect(dialog.Handle());
            GdkPixbuf* shot = gdk_pixbuf_get_from_window(gtk_widget_get_window(top), r.left - d.left, r.top - d.top,
                                                         r.Width(), r.Height());
            std::vector<guint8> pixels;
            if (shot) {
                const guint8* bytes = gdk_pixbuf_read_pixels(shot);
                pixels.assign(bytes, bytes + gdk_pixbuf_get_byte_length(shot));
                g_object_unref(shot);
            }
            return pixels;
        };
        const std::vector<guint8> unfocused = picture();
        ASSERT_FALSE(unfocused.empty());
        plat::SetFocus(box);
        ASSERT_TRUE(PumpUntil([&] { return plat::GetFocus() == box; }));
        EXPECT_TRUE(PumpUntil([&] { return picture() != unfocused; })) << "nothing shows where the keyboard is";
        int expected = 0;
        for (const char* key : {"space", "Return", "space"}) {
            SCOPED_TRACE(key);
            ++expected;
            Typist typing(std::vector<std::string>{"key", key});
            EXPECT_TRUE(PumpUntil([&] { return typing.Done() && dialog.clicks[kRememberAccount] >= expected; }))
                << "clicks: " << dialog.clicks[kRememberAccount];
        }
        EXPECT_TRUE(PumpUntil([&] { return plat::GetFocus() == box && !plat::NativeInputPending(); }));
        EXPECT_EQ(dialog.clicks[kRememberAccount], 3) << "a key pressed the box more than once";
        EXPECT_EQ(dialog.clicks.size(), 1u) << "another button was pressed";
    });
    dialog.Close();
    owner.Close();
    plat::PumpMessages();
}

}  // namespace
