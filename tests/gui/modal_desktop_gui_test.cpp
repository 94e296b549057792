// The program's windows on the desktop while something covers them or a
// modal window runs, with real X input (xdotool), once without a window
// manager (gui_tests) and once under openbox (gui_tests_wm):
// - what a closed tooltip or dialog uncovered shows again at once, also where
//   GTK draws nothing (a view drawn by hand into its native window, as the
//   OpenGL view is) and over a web page, while the program's loop is busy;
// - a click on a window a modal window disabled (its strip, its close button,
//   its drawn view) brings the modal window to the front and reaches nothing,
//   also when the owner had come over its modal window;
// - keys typed without a pause after Tab go to the field Tab moved to;
// - a modal window holds its owner's window alone: another top-level window
//   (Python回測's place) takes its clicks and keys meanwhile, the keys typed
//   there never reaching the modal window's field, and the other way round;
// - a question about a window the member minimised shows the window again
//   and opens over its middle.
#include <gtest/gtest.h>

#include <X11/Xutil.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <tuple>

#include "gtk_host.h"
#include "gtk_style.h"
#include "gui/GuiTestSupport.h"
#include "editor/PythonForm.h"
#include "globals/Resources.h"
#include "gui/WindowManagerSupport.h"
#include "plat/dialog.h"
#include "plat/ui_queue.h"
#include "plat/widgets.h"
#include "plat/window.h"
#include "support/LoadRule.h"
#include "webview/WebViewForm.h"
#include "winform/WinForm.h"

namespace {

namespace gtk = plat::detail::gtk;

constexpr unsigned long kViewColour = 0x2080C0;   // the hand-drawn view
constexpr unsigned long kPageColour = 0xC02020;   // the web page
constexpr unsigned long kCoverColour = 0x101010;  // the tooltip and the dialog over them
constexpr int kCloseId = 2;

// The colour of a screen pixel as the X server has it now, read without
// running the program's loop (0xFFFFFFFF when it cannot be read).
unsigned long ScreenPixel(int x, int y) {
    Display* display = XDisplay();
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0xFFFFFFFF;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

// Waits for the screen alone: the program's loop does not run meanwhile.
bool ScreenShowsWithoutTheLoop(const std::function<bool()>& shown) {
    load_rule::Deadline deadline{std::chrono::seconds(10)};
    while (!shown()) {
        if (deadline.Passed()) return false;
        g_usleep(10000);
    }
    return true;
}

// A child drawn by hand into its own native window and never by GTK, as the
// OpenGL view draws; it counts the presses that reach it.
class HandDrawnView : public WinForm {
public:
    std::string ClassName() const override { return "HandDrawnView"; }
    plat::LResult WndProc(std::uint32_t m, plat::WParam w, plat::LParam l) override {
        if (m == plat::WM_ERASEBKGND || m == plat::WM_PAINT) return 0;
        if (m == plat::WM_LBUTTONDOWN) ++presses;
        return WinForm::WndProc(m, w, l);
    }
    void Draw() {
        Display* display = XDisplay();
        const Window target = static_cast<Window>(plat::GetNativeWindow(window));
        GC gc = XCreateGC(display, target, 0, nullptr);
        XSetForeground(display, gc, kViewColour);
        XFillRectangle(display, target, gc, 0, 0, 4000, 4000);
        XFreeGC(display, gc);
        XSync(display, False);
    }
    int presses = 0;
};

class Strip : public WinForm {
public:
    std::string ClassName() const override { return "ModalTestStrip"; }
    plat::LResult WndProc(std::uint32_t m, plat::WParam w, plat::LParam l) override {
        if (m == plat::WM_LBUTTONDOWN) ++presses;
        return WinForm::WndProc(m, w, l);
    }
    int presses = 0;
};

// The main window's shape: a title strip with a close button, a drawn view
// and a web page; `inside` runs inside a modal loop it started.
class OwnerForm : public WinForm {
public:
    std::string ClassName() const override { return "ModalTestOwner"; }
    plat::LResult WndProc(std::uint32_t m, plat::WParam w, plat::LParam l) override {
        if (m == plat::WM_COMMAND && plat::LowWord(w) == kCloseId) ++closeClicks;
        if (m == plat::WM_APP && inside) {
            inside();
            return 0;
        }
        return WinForm::WndProc(m, w, l);
    }
    int closeClicks = 0;
    std::function<void()> inside;
};

class TableDialog : public WinForm {
public:
    std::string ClassName() const override { return "ModalTestDialog"; }
    plat::LResult WndProc(std::uint32_t m, plat::WParam w, plat::LParam l) override {
        if (m == plat::WM_LBUTTONDOWN) ++presses;
        return WinForm::WndProc(m, w, l);
    }
    int presses = 0;
};

// The mapped message box that says `text`, or the mapped file chooser titled `text`, or null.
GtkWidget* ShownNativeDialog(const std::string& text) {
    GtkWidget* found = nullptr;
    GList* tops = gtk_window_list_toplevels();
    for (GList* it = tops; it && !found; it = it->next) {
        GtkWidget* top = GTK_WIDGET(it->data);
        if (!gtk_widget_get_mapped(top)) continue;
        if (GTK_IS_MESSAGE_DIALOG(top)) {
            gchar* said = nullptr;
            g_object_get(top, "text", &said, nullptr);
            if (said && text == said) found = top;
            g_free(said);
        } else if (GTK_IS_FILE_CHOOSER_DIALOG(top)) {
            const gchar* title = gtk_window_get_title(GTK_WINDOW(top));
            if (title && text == title) found = top;
        }
    }
    g_list_free(tops);
    return found;
}

// Counts the presses on a GTK window (a message box).
gboolean CountPress(GtkWidget*, GdkEvent*, gpointer count) {
    ++*static_cast<int*>(count);
    return FALSE;
}

// Another top-level window with a field and a button, owner of nothing: it
// counts its button's clicks and runs `inside` on WM_APP.
constexpr int kOtherButtonId = 7;
class OtherForm : public WinForm {
public:
    std::string ClassName() const override { return "ModalTestOther"; }
    plat::LResult WndProc(std::uint32_t m, plat::WParam w, plat::LParam l) override {
        if (m == plat::WM_COMMAND && plat::LowWord(w) == kOtherButtonId) ++clicks;
        if (m == plat::WM_LBUTTONDOWN) ++presses;
        if (m == plat::WM_APP && inside) {
            inside();
            return 0;
        }
        return WinForm::WndProc(m, w, l);
    }
    int clicks = 0;
    int presses = 0;
    std::function<void()> inside;
};

class Cover : public WinForm {
public:
    std::string ClassName() const override { return "ModalTestCover"; }
    plat::ColorRef BackgroundColor() const override { return plat::Rgb(0x10, 0x10, 0x10); }
};

class DesktopModal : public ::testing::TestWithParam<bool> {
protected:
    static void TearDownTestSuite() { StopOpenbox(); }

    void SetUp() override {
        UseWindowManager(GetParam());
        if (HasFatalFailure()) return;
        for (WinForm* form : std::initializer_list<WinForm*>{&owner_, &strip_, &view_, &web_, &dialog_}) {
            form->deleteOnClose = false;
            form->quitWhenLast = false;
        }
        ASSERT_TRUE(owner_.Create(plat::kNoWindow, 2));
        ASSERT_TRUE(strip_.Create(owner_.Handle(), 2));
        ASSERT_TRUE(view_.Create(owner_.Handle(), 2));
        ASSERT_TRUE(web_.Create(owner_.Handle(), 2));
        ASSERT_NE(plat::GetNativeWindow(view_.Handle()), 0u);
        plat::CreateParams close;
        close.parent = owner_.Handle();
        close.kind = plat::NativeKind::Button;
        close.controlId = kCloseId;
        close.style = plat::WS_CHILD | plat::WS_VISIBLE;
        close.title = "✕";
        close.x = 770, close.y = 3, close.width = 24, close.height = 24;
        close_ = plat::CreateWindow(close);
        ASSERT_NE(close_, plat::kNoWindow);
        strip_.SetBounds(0, 0, 760, 30);
        view_.SetBounds(20, 100, 300, 300);
        web_.SetBounds(420, 100, 300, 300);
        for (WinForm* child : std::initializer_list<WinForm*>{&strip_, &view_, &web_})
            plat::ShowWindow(child->Handle(), plat::SW_SHOW);
        owner_.SetBounds(kLeft, kTop, 800, 600);
        owner_.Show(true);
        web_.Navigate("data:text/html,<body style='background:%23c02020'></body>");
        ASSERT_TRUE(PumpUntil(
            [this] {
                view_.Draw();
                return ScreenPixel(ViewPoint().x, ViewPoint().y) == kViewColour &&
                       ScreenPixel(PagePoint().x, PagePoint().y) == kPageColour;
            },
            30000))
            << "the view and the page never showed";
    }
    void TearDown() override {
        dialog_.Close();
        other_.Close();
        for (WinForm* form : std::initializer_list<WinForm*>{&strip_, &view_, &web_, &owner_}) form->Close();
        plat::PumpMessages();
    }

    // The other window beside the owner, with its field and button, shown.
    void OpenOther() {
        other_.deleteOnClose = other_.quitWhenLast = false;
        ASSERT_TRUE(other_.Create(plat::kNoWindow, 2));
        for (const auto& [kind, id, top] : {std::tuple{plat::NativeKind::Edit, 0, 20},
                                            std::tuple{plat::NativeKind::Button, kOtherButtonId, 80}}) {
            plat::CreateParams control;
            control.parent = other_.Handle();
            control.kind = kind;
            control.controlId = id;
            control.style = plat::WS_CHILD | plat::WS_VISIBLE;
            control.title = kind == plat::NativeKind::Button ? "go" : "";
            control.x = 20, control.y = top, control.width = 200, control.height = 30;
            (kind == plat::NativeKind::Edit ? otherField_ : otherButton_) = plat::CreateWindow(control);
        }
        ASSERT_NE(otherField_, plat::kNoWindow);
        ASSERT_NE(otherButton_, plat::kNoWindow);
        other_.SetBounds(kLeft + 700, kTop, 460, 400);
        other_.Show(true);
        ASSERT_TRUE(PumpUntil([this] { return gtk_widget_get_mapped(gtk::TopLevelWidget(other_.Handle())); }, 20000));
        MoveOther(kLeft + 700, kTop);
    }
    // Moves the other window and waits until it stands there (clicks go to places of its record).
    void MoveOther(int x, int y) { MoveAndWait(other_.Handle(), x, y); }
    static void MoveAndWait(plat::WindowId window, int x, int y) {
        plat::SetWindowPos(window, x, y, 0, 0, plat::SWP_NOSIZE | plat::SWP_NOZORDER);
        ASSERT_TRUE(PumpUntil([&] {
            GdkRectangle frame{};
            gdk_window_get_frame_extents(gtk_widget_get_window(gtk::TopLevelWidget(window)), &frame);
            const plat::Rect record = plat::GetWindowRect(window);
            return frame.x == x && frame.y == y && record.left == x && record.top == y;
        }, 20000)) << "the window did not move, or its record did not follow";
    }
    // Gives a window the keyboard as the member does: a click into it (a window manager activates
    // the window it was made on; without one nothing does, and the desktop is told directly).
    void ClickInto(plat::WindowId target, GtkWidget* top) {
        const plat::Rect r = plat::GetWindowRect(target);
        Click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        if (!GetParam()) {
            XSetInputFocus(XDisplay(), XidOf(top), RevertToParent, CurrentTime);
            XSync(XDisplay(), False);
        }
    }

    static constexpr int kLeft = 100, kTop = 100;
    // Screen points of the view and the page under the covers.
    static plat::Point ViewPoint() { return {kLeft + 250, kTop + 200}; }
    static plat::Point PagePoint() { return {kLeft + 460, kTop + 200}; }
    bool Uncovered() const {
        return ScreenPixel(ViewPoint().x, ViewPoint().y) == kViewColour &&
               ScreenPixel(PagePoint().x, PagePoint().y) == kPageColour;
    }
    bool Covered() const {
        return ScreenPixel(ViewPoint().x, ViewPoint().y) == kCoverColour &&
               ScreenPixel(PagePoint().x, PagePoint().y) == kCoverColour;
    }

    // Opens a question, file chooser or dialog of one window and, inside its loop, one of the other
    // window; answers the first (or else the second) first and checks each window is held until
    // its dialog's loop has returned.
    void AnswerNestedDialogs(bool firstAnsweredFirst);

    // Runs `inside` in the loop of the table dialog run modally for the
    // owner, once the dialog shows, placed away from the points clicked.
    void RunDialog(const std::function<void()>& inside) {
        ASSERT_TRUE(CreateDialogFromTable(dialog_, plat::kNoWindow,
                                          std::string(TARNWICK_SOURCE_DIR) + "/win32/res/dialogs/108.dlg"));
        RunModalAround(owner_, dialog_.Handle(), [this, inside] {
            ASSERT_TRUE(PumpUntil([this] {
                return gtk_widget_get_mapped(gtk::TopLevelWidget(dialog_.Handle())) &&
                       StackedAbove(XidOf(dialog_.Handle()), XidOf(owner_.Handle()));
            }, 20000)) << "the dialog never showed";
            plat::SetWindowPos(dialog_.Handle(), 420, 330, 0, 0, plat::SWP_NOSIZE | plat::SWP_NOZORDER);
            // The tests click at places taken from the program's record of the dialog, so the record
            // has to be there too: a window manager's word on where it first put the dialog can come
            // after the move and hold the record at the old place until the move's own word comes.
            ASSERT_TRUE(PumpUntil([this] {
                int x = 0, y = 0;
                gdk_window_get_origin(gtk_widget_get_window(gtk::TopLevelWidget(dialog_.Handle())), &x, &y);
                const plat::Rect record = plat::GetWindowRect(dialog_.Handle());
                return x == 420 && y == 330 && record.left == 420 && record.top == 330;
            }, 20000)) << "the dialog did not move, or its record did not follow";
            inside();
        });
    }

    OwnerForm owner_;
    Strip strip_;
    HandDrawnView view_;
    WebViewForm web_;
    TableDialog dialog_;
    plat::WindowId close_ = plat::kNoWindow;
    OtherForm other_;
    plat::WindowId otherField_ = plat::kNoWindow;
    plat::WindowId otherButton_ = plat::kNoWindow;
};

// What a tooltip (a GTK popup) and a dialog (one of the program's top-level
// windows) covered is on the screen again as soon as they go, before the
// program's loop runs again and whatever draws there.
TEST_P(DesktopModal, WhatACoverUncoversShowsAgainAtOnce) {
    GtkWidget* tooltip = gtk_window_new(GTK_WINDOW_POPUP);
    gtk::SetWidgetCss(tooltip, "#self { background: #101010; }");
    gtk_window_move(GTK_WINDOW(tooltip), kLeft + 200, kTop + 150);
    gtk_window_resize(GTK_WINDOW(tooltip), 300, 100);
    Cover dialog;
    dialog.deleteOnClose = dialog.quitWhenLast = false;
    ASSERT_TRUE(dialog.Create(plat::kNoWindow, 2));
    dialog.SetBounds(kLeft + 200, kTop + 150, 300, 100);

    const struct {
        const char* name;
        std::function<void(bool)> show;
    } covers[] = {
        {"tooltip", [&](bool shown) { gtk_widget_set_visible(tooltip, shown); }},
        {"dialog", [&](bool shown) { plat::ShowWindow(dialog.Handle(), shown ? plat::SW_SHOW : plat::SW_HIDE); }},
    };
    for (const auto& cover : covers) {
        SCOPED_TRACE(cover.name);
        cover.show(true);
        ASSERT_TRUE(PumpUntil([&] { return Covered(); }, 20000)) << "the cover never showed over both";
        cover.show(false);
        XSync(XDisplay(), False);
        EXPECT_TRUE(ScreenShowsWithoutTheLoop([&] { return Uncovered(); }))
            << "the cover's picture stayed: view " << std::hex << ScreenPixel(ViewPoint().x, ViewPoint().y)
            << ", page " << ScreenPixel(PagePoint().x, PagePoint().y);
        plat::PumpMessages();
    }
    gtk_widget_destroy(tooltip);
    dialog.Close();
}

// Clicks on the disabled owner, at its strip, its close button and its drawn
// view, after the owner came over the modal window: each brings the modal
// window over the owner, and none reaches the owner then or afterwards. The
// modal window is a table dialog, then a message box.
TEST_P(DesktopModal, AClickOnTheDisabledOwnerRaisesTheModalWindowAndReachesNothing) {
    const struct {
        const char* name;
        plat::Point at;  // in the owner's client area
    } targets[] = {{"strip", {200, 15}}, {"close button", {782, 15}}, {"drawn view", {100, 300}}};

    // Puts the owner over the modal window `modal` the way the desktop or the
    // program might (an X raise), then clicks each target. A click on the
    // modal window follows each, and the test goes on once the modal window
    // has it: the click on the owner came before it (a window manager
    // passes clicks on after its own bindings saw them).
    auto clickEachTarget = [&](GtkWidget* modal, const std::function<int()>& modalPresses) {
        Display* display = XDisplay();
        for (const auto& target : targets) {
            SCOPED_TRACE(target.name);
            XRaiseWindow(display, RootChildOf(XidOf(owner_.Handle())));
            XSync(display, False);
            if (!GetParam()) {
                ASSERT_TRUE(PumpUntil([&] { return StackedAbove(XidOf(owner_.Handle()), XidOf(modal)); }));
            }
            const plat::Point at = plat::ClientToScreen(owner_.Handle(), target.at);
            Click(at.x, at.y);
            EXPECT_TRUE(PumpUntil([&] { return StackedAbove(XidOf(modal), XidOf(owner_.Handle())); }, 20000))
                << "the modal window stayed behind the owner";
            const int before = modalPresses();
            int x = 0, y = 0;
            gdk_window_get_origin(gtk_widget_get_window(modal), &x, &y);
            Click(x + 10, y + 10);
            ASSERT_TRUE(PumpUntil([&] { return modalPresses() > before; }, 20000)) << "the modal window took no click";
            EXPECT_TRUE(gtk_window_is_active(GTK_WINDOW(modal))) << "the modal window does not have the keyboard";
        }
    };

    RunDialog([&] { clickEachTarget(gtk::TopLevelWidget(dialog_.Handle()), [&] { return dialog_.presses; }); });

    owner_.inside = [&] {
        GtkWidget* box = nullptr;
        ASSERT_TRUE(PumpUntil([&] { return (box = ShownMessageBox()) != nullptr; }, 20000)) << "the message box never showed";
        gtk_window_move(GTK_WINDOW(box), kLeft + 400, kTop + 300);
        int boxPresses = 0;
        g_signal_connect(box, "button-press-event", G_CALLBACK(CountPress), &boxPresses);
        clickEachTarget(box, [&] { return boxPresses; });
        gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    };
    plat::PostMessage(owner_.Handle(), plat::WM_APP, 0, 0);
    EXPECT_EQ(plat::MessageBox(owner_.Handle(), "busy", "t", plat::MB_OK), plat::IDOK);
    owner_.inside = nullptr;

    plat::PumpMessages();
    EXPECT_EQ(strip_.presses, 0);
    EXPECT_EQ(view_.presses, 0);
    EXPECT_EQ(owner_.closeClicks, 0);
    // Enabled again, the owner takes clicks as before.
    const plat::Point strip = plat::ClientToScreen(owner_.Handle(), targets[0].at);
    Click(strip.x, strip.y);
    EXPECT_TRUE(PumpUntil([&] { return strip_.presses == 1; }));
}

// The account, Tab and the password typed in one burst while the program's
// loop is held (xdotool runs to its end before the loop goes on): every key
// after Tab lands in the password field, none in the account field.
TEST_P(DesktopModal, KeysTypedWithoutAPauseAfterTabGoToThePassword) {
    RunDialog([&] {
        const plat::WindowId account = GetDlgItem(dialog_.Handle(), 1008);
        const plat::WindowId password = GetDlgItem(dialog_.Handle(), 1010);
        GtkWindow* top = GTK_WINDOW(gtk::TopLevelWidget(dialog_.Handle()));
        const plat::Rect field = plat::GetWindowRect(account);
        Click((field.left + field.right) / 2, (field.top + field.bottom) / 2);
        ASSERT_TRUE(PumpUntil([&] { return gtk_window_is_active(top) && plat::GetFocus() == account; }, 20000))
            << "active " << gtk_window_is_active(top) << " focus " << plat::GetFocus() << " account " << account;
        RunTool({"xdotool", "type", "--delay", "0", "member\tsecret42"});
        EXPECT_TRUE(PumpUntil([&] { return plat::GetWindowText(password).size() >= 8; }, 20000));
        EXPECT_EQ(plat::GetWindowText(account), "member");
        EXPECT_EQ(plat::GetWindowText(password), "secret42");
    });
}

// A dialog of the owner is open: the other window, put over it, takes its
// clicks and the keys typed into its field, and the dialog's field gets none
// (before, GTK's grab held every window of the program for the dialog: the
// button was dead and the keys landed in the hidden dialog's field). Keys
// typed with the owner's window active go to its dialog, which is in front.
TEST_P(DesktopModal, ADialogHoldsItsOwnersWindowAloneAndKeysGoWhereTheCaretIs) {
    OpenOther();
    if (HasFatalFailure()) return;
    RunDialog([&] {
        const plat::WindowId account = GetDlgItem(dialog_.Handle(), 1008);
        plat::SetFocus(account);
        GtkWidget* other = gtk::TopLevelWidget(other_.Handle());
        GtkWidget* dialog = gtk::TopLevelWidget(dialog_.Handle());
        MoveOther(400, 300);
        if (HasFatalFailure()) return;
        plat::SetForegroundWindow(other_.Handle());  // over the dialog
        ASSERT_TRUE(PumpUntil([&] { return StackedAbove(XidOf(other), XidOf(dialog)); }, 20000))
            << "the other window did not come over the dialog";
        ClickInto(otherField_, other);
        ASSERT_TRUE(PumpUntil([&] { return gtk_window_is_active(GTK_WINDOW(other)) && plat::GetFocus() == otherField_; },
                              20000))
            << "the other window never had the keyboard with its field";
        RunTool({"xdotool", "type", "--delay", "20", "zzz"});
        EXPECT_TRUE(PumpUntil([&] { return plat::GetWindowText(otherField_) == "zzz"; }, 20000))
            << "the field holds \"" << plat::GetWindowText(otherField_) << "\"";
        EXPECT_EQ(plat::GetWindowText(account), "") << "keys typed into the other window reached the dialog";
        const plat::Rect button = plat::GetWindowRect(otherButton_);
        Click((button.left + button.right) / 2, (button.top + button.bottom) / 2);
        EXPECT_TRUE(PumpUntil([&] { return other_.clicks == 1; }, 20000)) << "the other window's button took no click";
        EXPECT_TRUE(plat::IsWindowEnabled(other_.Handle()));
        EXPECT_FALSE(plat::IsWindowEnabled(owner_.Handle()));

        // Keys typed with the owner's window given the keyboard go to its dialog, which comes to the
        // front over the other window.
        XSetInputFocus(XDisplay(), XidOf(owner_.Handle()), RevertToParent, CurrentTime);
        XSync(XDisplay(), False);
        RunTool({"xdotool", "type", "--delay", "20", "abc"});
        EXPECT_TRUE(PumpUntil([&] { return plat::GetWindowText(account) == "abc"; }, 20000))
            << "the dialog's field holds \"" << plat::GetWindowText(account) << "\"";
        EXPECT_TRUE(PumpUntil([&] { return StackedAbove(XidOf(dialog), XidOf(other)); }, 20000))
            << "the dialog took keys behind the other window";
        EXPECT_EQ(plat::GetWindowText(otherField_), "zzz");
    });
}

// A window made to wait for its question, file chooser or dialog has the keyboard in the field
// that had it before, once the answer has been acted on: a key typed then goes on where the member
// was typing. GTK takes the focus from the widgets of a window it makes insensitive and gave it to
// none, so the key went nowhere (or to whatever control a click found). Where the program's own
// action on the answer moves the focus, the focus stays there.
TEST_P(DesktopModal, TheFieldThatHadTheKeyboardHasItAgainAfterTheAnswer) {
    OpenOther();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(CreateDialogFromTable(dialog_, plat::kNoWindow,
                                      std::string(TARNWICK_SOURCE_DIR) + "/win32/res/dialogs/108.dlg"));
    GtkWidget* other = gtk::TopLevelWidget(other_.Handle());
    gchar* folder = g_dir_make_tmp("tarnwick-chooser-XXXXXX", nullptr);
    ASSERT_NE(folder, nullptr);
    const auto question = [&] { plat::MessageBox(other_.Handle(), "other's question", "t", plat::MB_OKCANCEL); };
    const auto cancel = [](const char* text) {
        GtkWidget* shown = ShownNativeDialog(text);
        if (shown) gtk_dialog_response(GTK_DIALOG(shown), GTK_RESPONSE_CANCEL);
        return shown != nullptr;
    };
    const struct {
        const char* name;
        std::function<void()> ask;     // runs the modal window for the other window
        std::function<bool()> answer;  // answers it once it shows: false while it does not
        bool actionMovesFocus;         // the program puts the focus on the button after the answer
    } roads[] = {
        {"question", question, [&] { return cancel("other's question"); }, false},
        {"file chooser",
         [&] { plat::SaveFileDialog(other_.Handle(), "other's chooser", "text", "*.txt", "a.txt", folder); },
         [&] { return cancel("other's chooser"); }, false},
        {"dialog", [&] { plat::RunModal(dialog_.Handle(), other_.Handle()); },
         [&] {
             return gtk_widget_get_mapped(gtk::TopLevelWidget(dialog_.Handle())) && plat::EndModal(dialog_.Handle(), 2);
         },
         false},
        {"question whose answer moves the focus", question, [&] { return cancel("other's question"); }, true}};
    std::string typed;
    // Off the field's middle, where the other tests click (xdotool's synchronous move to where the
    // pointer already is waits for a motion that never comes).
    const plat::Rect field = plat::GetWindowRect(otherField_);
    Click(field.left + 12, (field.top + field.bottom) / 2);
    if (!GetParam()) {
        XSetInputFocus(XDisplay(), XidOf(other), RevertToParent, CurrentTime);
        XSync(XDisplay(), False);
    }
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        // Each road begins with the keyboard in the field: the last road's answer gave it back.
        ASSERT_TRUE(PumpUntil([&] { return gtk_window_is_active(GTK_WINDOW(other)) && plat::GetFocus() == otherField_; },
                              20000))
            << "the other window never had the keyboard with its field";
        RunTool({"xdotool", "type", "--delay", "20", "a"});
        typed += "a";
        ASSERT_TRUE(PumpUntil([&] { return plat::GetWindowText(otherField_) == typed; }, 20000))
            << "the field holds \"" << plat::GetWindowText(otherField_) << "\"";
        other_.inside = [&] { EXPECT_TRUE(PumpUntil([&] { return road.answer(); }, 20000)) << "it never showed"; };
        plat::PostMessage(other_.Handle(), plat::WM_APP, 0, 0);
        road.ask();
        other_.inside = nullptr;
        if (road.actionMovesFocus) plat::SetFocus(otherButton_);
        const plat::WindowId expected = road.actionMovesFocus ? otherButton_ : otherField_;
        // The desktop gives the keyboard back to the window (without a manager nothing does).
        if (!GetParam()) {
            XSetInputFocus(XDisplay(), XidOf(other), RevertToParent, CurrentTime);
            XSync(XDisplay(), False);
        }
        EXPECT_TRUE(PumpUntil([&] { return gtk_window_is_active(GTK_WINDOW(other)) && plat::GetFocus() == expected; },
                              20000))
            << "the keyboard is not where it was (focus " << plat::GetFocus() << ")";
        if (road.actionMovesFocus) continue;
        RunTool({"xdotool", "type", "--delay", "20", "b"});
        typed += "b";
        EXPECT_TRUE(PumpUntil([&] { return plat::GetWindowText(otherField_) == typed; }, 20000))
            << "a key typed after the answer did not reach the field: it holds \"" << plat::GetWindowText(otherField_)
            << "\"";
    }
    rmdir(folder);
    g_free(folder);
}

// The other way round: while the other window's message box is open, the
// owner (with no dialog of its own) takes its clicks; the other window takes
// none and brings its box forward.
TEST_P(DesktopModal, AMessageBoxOfAnotherWindowLeavesTheOwnerUsable) {
    OpenOther();
    if (HasFatalFailure()) return;
    other_.inside = [&] {
        GtkWidget* box = nullptr;
        ASSERT_TRUE(PumpUntil([&] { return (box = ShownMessageBox()) != nullptr; }, 20000)) << "the message box never showed";
        EXPECT_TRUE(plat::IsWindowEnabled(owner_.Handle()));
        plat::SetForegroundWindow(owner_.Handle());
        const plat::Point strip = plat::ClientToScreen(owner_.Handle(), {200, 15});
        Click(strip.x, strip.y);
        EXPECT_TRUE(PumpUntil([&] { return strip_.presses == 1; }, 20000)) << "the owner took no click";
        // The window its box holds, put over the box and clicked at its corner: the box comes over it.
        XRaiseWindow(XDisplay(), RootChildOf(XidOf(other_.Handle())));
        XSync(XDisplay(), False);
        if (!GetParam()) {
            ASSERT_TRUE(PumpUntil([&] { return StackedAbove(XidOf(other_.Handle()), XidOf(box)); }, 20000));
        }
        const plat::Point corner = plat::ClientToScreen(other_.Handle(), {8, 8});
        Click(corner.x, corner.y);
        EXPECT_TRUE(PumpUntil([&] { return StackedAbove(XidOf(box), XidOf(other_.Handle())); }, 20000))
            << "the box stayed behind its window";
        // A click on the box follows: once it has that, the click on the window came before it.
        int boxPresses = 0;
        g_signal_connect(box, "button-press-event", G_CALLBACK(CountPress), &boxPresses);
        int x = 0, y = 0;
        gdk_window_get_origin(gtk_widget_get_window(box), &x, &y);
        Click(x + 10, y + 10);
        EXPECT_TRUE(PumpUntil([&] { return boxPresses > 0; }, 20000)) << "the box took no click";
        gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    };
    plat::PostMessage(other_.Handle(), plat::WM_APP, 0, 0);
    EXPECT_EQ(plat::MessageBox(other_.Handle(), "busy", "t", plat::MB_OK), plat::IDOK);
    other_.inside = nullptr;
    plat::PumpMessages();
    EXPECT_EQ(other_.presses, 0) << "a click on the window its box holds reached it";
}

// Two windows' modal windows open at once, the second inside the first's loop (Python回測's
// question or file chooser, then 連絡 from the main window, or the other way round), answered
// in either order. The second's window takes input again at its answer (its loop returns at
// once); the first's, answered while the second's loop runs inside its own, takes none until
// that loop has returned and the program can act on the answer: a click on it brings the open
// dialog forward and reaches nothing. Before, it was let go at its answer: it took keys while
// its close handler waited, and closed with them lost.
void DesktopModal::AnswerNestedDialogs(bool firstAnsweredFirst) {
    OpenOther();
    if (HasFatalFailure()) return;
    MoveOther(950, 150);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(CreateDialogFromTable(dialog_, plat::kNoWindow,
                                      std::string(TARNWICK_SOURCE_DIR) + "/win32/res/dialogs/108.dlg"));
    enum Kind { kDialog, kBox, kChooser };
    struct Side {
        std::function<void()>* inside;  // runs inside a loop the window's WM_APP starts
        plat::WindowId window;
        Kind kind;
        const char* text;  // the box's text or the chooser's title
    };
    const Side ownerDialog{&owner_.inside, owner_.Handle(), kDialog, ""};
    const Side ownerBox{&owner_.inside, owner_.Handle(), kBox, "owner's question"};
    const Side otherBox{&other_.inside, other_.Handle(), kBox, "other's question"};
    const Side otherChooser{&other_.inside, other_.Handle(), kChooser, "other's chooser"};
    const struct {
        const char* name;
        Side first, second;  // the second opens inside the first's loop
    } pairs[] = {{"other's question, then the owner's dialog", otherBox, ownerDialog},
                 {"other's file chooser, then the owner's dialog", otherChooser, ownerDialog},
                 {"other's question, then the owner's question", otherBox, ownerBox},
                 {"owner's dialog, then other's question", ownerDialog, otherBox},
                 {"owner's dialog, then other's file chooser", ownerDialog, otherChooser},
                 {"owner's question, then other's question", ownerBox, otherBox}};

    // The chooser opens on an empty folder of its own (GTK keeps what it read of a full one).
    gchar* folder = g_dir_make_tmp("tarnwick-chooser-XXXXXX", nullptr);
    ASSERT_NE(folder, nullptr);
    const auto open = [&](const Side& side) {
        switch (side.kind) {
        case kDialog: plat::RunModal(dialog_.Handle(), side.window); break;
        case kBox: plat::MessageBox(side.window, side.text, "t", plat::MB_OK); break;
        case kChooser: plat::SaveFileDialog(side.window, side.text, "text", "*.txt", "a.txt", folder); break;
        }
    };
    const auto shown = [&](const Side& side) -> bool {
        if (side.kind == kDialog) {
            GtkWidget* top = gtk::TopLevelWidget(dialog_.Handle());
            return top && gtk_widget_get_mapped(top);
        }
        return ShownNativeDialog(side.text) != nullptr;
    };
    // Away from the points clicked: below the strip, left of the other window's corner.
    const auto placeAside = [&](const Side& side) {
        GtkWidget* top = side.kind == kDialog ? gtk::TopLevelWidget(dialog_.Handle()) : ShownNativeDialog(side.text);
        gtk_window_move(GTK_WINDOW(top), 420, 330);
        return PumpUntil([&] {
            GdkRectangle frame{};
            gdk_window_get_frame_extents(gtk_widget_get_window(top), &frame);
            return frame.x == 420 && frame.y == 330;
        }, 20000);
    };
    const auto answer = [&](const Side& side) {
        if (side.kind == kDialog) {
            plat::EndModal(dialog_.Handle(), 1);
            return;
        }
        GtkWidget* dialog = ShownNativeDialog(side.text);
        ASSERT_NE(dialog, nullptr);
        gtk_dialog_response(GTK_DIALOG(dialog), side.kind == kBox ? GTK_RESPONSE_OK : GTK_RESPONSE_CANCEL);
    };
    // A click where the window shows nothing else (the owner's strip, the other window's corner)
    // reaches it. Each click is a few pixels from the last on that window: xdotool's synchronous
    // move to where the pointer already is waits for a motion that never comes.
    int clicks = 0;
    const auto pressesOf = [&](plat::WindowId window) -> int& {
        return window == owner_.Handle() ? strip_.presses : other_.presses;
    };
    const auto clickOn = [&](plat::WindowId window) {
        const int step = 3 * (clicks++ % 8);
        const plat::Point at = plat::ClientToScreen(window, window == owner_.Handle() ? plat::Point{200 + step, 15}
                                                                                      : plat::Point{8 + step, 8});
        Click(at.x, at.y);
    };
    const auto clickReaches = [&](plat::WindowId window) {
        const int before = pressesOf(window);
        clickOn(window);
        return PumpUntil([&] { return pressesOf(window) > before; }, 20000);
    };
    // The second answered, its loop returned: its window takes input, the first's stays held.
    const auto expectInnerLetGo = [&](const Side& answered, const Side& open) {
        EXPECT_FALSE(plat::IsWindowEnabled(open.window)) << "the open dialog's window was let go";
        // A held window's click is dropped: the check would only wait out its deadline.
        if (!plat::IsWindowEnabled(answered.window)) {
            ADD_FAILURE() << "the answered dialog's window stayed held";
            return;
        }
        EXPECT_TRUE(clickReaches(answered.window)) << "a click on the answered dialog's window did not reach it";
    };
    // The first answered under the second: its window stays held, and a click on it, put over the
    // open dialog, brings that dialog forward and reaches nothing.
    const auto expectOuterHeld = [&](const Side& answered, const Side& open) {
        EXPECT_FALSE(plat::IsWindowEnabled(open.window)) << "the open dialog's window was let go";
        EXPECT_FALSE(plat::IsWindowEnabled(answered.window)) << "the answered dialog's window was let go";
        const Window openXid = open.kind == kDialog ? XidOf(dialog_.Handle()) : XidOf(ShownNativeDialog(open.text));
        XRaiseWindow(XDisplay(), RootChildOf(XidOf(answered.window)));
        XSync(XDisplay(), False);
        ASSERT_TRUE(PumpUntil([&] { return StackedAbove(XidOf(answered.window), openXid); }, 20000))
            << "the answered dialog's window did not come over the open dialog";
        const int before = pressesOf(answered.window);
        clickOn(answered.window);
        EXPECT_TRUE(PumpUntil([&] { return StackedAbove(openXid, XidOf(answered.window)); }, 20000))
            << "the open dialog stayed behind the window clicked";
        EXPECT_EQ(pressesOf(answered.window), before) << "the click reached the window whose answer waits";
    };

    for (const auto& pair : pairs) {
        SCOPED_TRACE(pair.name);
        const Side& first = pair.first;
        const Side& second = pair.second;
        bool secondRan = false;
        *first.inside = [&] {
            ASSERT_TRUE(PumpUntil([&] { return shown(first); }, 20000)) << "the first never showed";
            EXPECT_TRUE(placeAside(first)) << "the first did not move aside";
            *second.inside = [&] {
                secondRan = true;
                ASSERT_TRUE(PumpUntil([&] { return shown(second); }, 20000)) << "the second never showed";
                EXPECT_TRUE(placeAside(second)) << "the second did not move aside";
                EXPECT_FALSE(plat::IsWindowEnabled(first.window));
                EXPECT_FALSE(plat::IsWindowEnabled(second.window));
                if (firstAnsweredFirst) {
                    answer(first);
                    expectOuterHeld(first, second);
                }
                answer(second);
            };
            plat::PostMessage(second.window, plat::WM_APP, 0, 0);
            open(second);
            // Back in the first's loop: the second has returned.
            if (!firstAnsweredFirst) {
                expectInnerLetGo(second, first);
                answer(first);
            }
        };
        plat::PostMessage(first.window, plat::WM_APP, 0, 0);
        open(first);
        owner_.inside = other_.inside = nullptr;
        EXPECT_TRUE(secondRan);
        EXPECT_TRUE(plat::IsWindowEnabled(owner_.Handle()));
        EXPECT_TRUE(plat::IsWindowEnabled(other_.Handle()));
        plat::PumpMessages();
    }
    rmdir(folder);
    g_free(folder);
}

TEST_P(DesktopModal, ADialogAnsweredUnderAnotherWindowsDialogHoldsItsWindowUntilItsLoopReturns) {
    AnswerNestedDialogs(true);
}

TEST_P(DesktopModal, ADialogAnsweredInsideAnotherWindowsDialogLetsItsWindowGo) {
    AnswerNestedDialogs(false);
}

// The road a close of the main window takes while another window's question or file chooser is
// open (the main window takes input then): the owner, raised over that window, brings it to the
// front again with the keyboard (plat::RaiseInnermostModal), as a click on a held window would.
TEST_P(DesktopModal, TheInnermostModalWindowComesForwardOverAWindowItDoesNotHold) {
    OpenOther();
    if (HasFatalFailure()) return;
    gchar* folder = g_dir_make_tmp("tarnwick-chooser-XXXXXX", nullptr);
    ASSERT_NE(folder, nullptr);
    const struct {
        const char* text;  // the question's, or the chooser's title
        std::function<void()> open;
    } modals[] = {{"other's question", [&] { plat::MessageBox(other_.Handle(), "other's question", "t", plat::MB_OK); }},
                  {"other's chooser", [&] {
                       plat::SaveFileDialog(other_.Handle(), "other's chooser", "text", "*.txt", "a.txt", folder);
                   }}};
    for (const auto& modal : modals) {
        SCOPED_TRACE(modal.text);
        other_.inside = [&] {
            GtkWidget* shown = nullptr;
            ASSERT_TRUE(PumpUntil([&] { return (shown = ShownNativeDialog(modal.text)) != nullptr; }, 20000))
                << "it never showed";
            // Answered on every way out of this block, a failed check's too: its loop would
            // otherwise keep the case until its time limit.
            const std::unique_ptr<GtkWidget, void (*)(GtkWidget*)> answer(
                shown, [](GtkWidget* dialog) { gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL); });
            EXPECT_TRUE(plat::IsWindowEnabled(owner_.Handle()));
            if (GetParam()) {
                // A window manager raises a new dialog once it has placed it and given it the
                // keyboard, and restacks its windows by its own list: the owner is put over it
                // after that, and through the window manager, or the manager's raise undoes ours.
                ASSERT_TRUE(PumpUntil([&] { return ActiveWindow() == RootChildOf(XidOf(shown)) ||
                                                   ActiveWindow() == XidOf(shown); }, 20000))
                    << "the window manager never gave it the keyboard";
                plat::SetForegroundWindow(owner_.Handle());
            } else {
                XRaiseWindow(XDisplay(), RootChildOf(XidOf(owner_.Handle())));
                XSync(XDisplay(), False);
            }
            ASSERT_TRUE(PumpUntil([&] { return StackedAbove(XidOf(owner_.Handle()), XidOf(shown)); }, 20000))
                << "the owner did not come over it";
            EXPECT_TRUE(plat::RaiseInnermostModal());
            EXPECT_TRUE(PumpUntil([&] { return StackedAbove(XidOf(shown), XidOf(owner_.Handle())); }, 20000))
                << "it stayed behind the owner";
            if (GetParam()) {
                EXPECT_TRUE(PumpUntil([&] { return ActiveWindow() == RootChildOf(XidOf(shown)) ||
                                                   ActiveWindow() == XidOf(shown); }, 20000))
                    << "it does not have the keyboard";
            }
        };
        plat::PostMessage(other_.Handle(), plat::WM_APP, 0, 0);
        modal.open();
        other_.inside = nullptr;
    }
    EXPECT_FALSE(plat::RaiseInnermostModal()) << "with no modal loop running";
    rmdir(folder);
    g_free(folder);
}

// Python回測's own resources (its editor's language and toolbar pictures) for one scope.
class ScopedResourceRoot {
public:
    ScopedResourceRoot() : saved_(ResourceRoot) { ResourceRoot = std::string(TARNWICK_SOURCE_DIR) + "/win32/res"; }
    ScopedResourceRoot(const ScopedResourceRoot&) = delete;
    ScopedResourceRoot& operator=(const ScopedResourceRoot&) = delete;
    ~ScopedResourceRoot() { ResourceRoot = saved_; }

private:
    std::string saved_;
};

// The member minimises Python回測 on the desktop (under a window manager), and
// the program then asks a question about it, as on its close or a run's stop
// (PythonForm::AskOverWindow): the window is shown again, and the box opens
// over its middle. Before, the program took the window for shown, and the box
// opened away from it (at the screen's corner) with the window still
// minimised. Without a window manager nothing minimises (the window never
// leaves, so whether it came back is not asked there); the box opens over the
// window all the same.
TEST_P(DesktopModal, AQuestionAboutAWindowTheMemberMinimisedOpensOverItShownAgain) {
    OpenOther();  // a window beside it, whose loop hook looks at the question while it is up
    if (HasFatalFailure()) return;
    const ScopedResourceRoot resources;
    PythonForm backtest(plat::kNoWindow);  // with the desktop's title bar and frame
    ASSERT_NE(backtest.Handle(), plat::kNoWindow);
    int width = 600, height = 400;
    backtest.SetClientSize(width, height);
    backtest.Show(true);
    GtkWidget* window = gtk::TopLevelWidget(backtest.Handle());
    ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(window); }, 20000)) << "Python回測 never showed";
    MoveAndWait(backtest.Handle(), 500, 300);
    if (HasFatalFailure()) return;
    const auto minimised = [&] {
        return (gdk_window_get_state(gtk_widget_get_window(window)) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    };
    if (GetParam()) {
        XIconifyWindow(XDisplay(), XidOf(window), DefaultScreen(XDisplay()));  // the title bar's minimise
        XSync(XDisplay(), False);
        ASSERT_TRUE(PumpUntil([&] { return minimised() && plat::IsIconic(backtest.Handle()); }, 20000))
            << "minimised " << minimised() << ", and so to the program " << plat::IsIconic(backtest.Handle());
    }
    plat::Rect boxAt{}, windowAt{};
    bool minimisedWhenAsked = true;
    other_.inside = [&] {
        GtkWidget* box = nullptr;
        ASSERT_TRUE(PumpUntil([&] { return (box = ShownMessageBox()) != nullptr; }, 20000)) << "the message box never showed";
        // Where the desktop put it, once it and the window have held still for half a second (on a
        // busy machine the window manager's placing can come later than one 50 ms look), and the
        // window shown again meanwhile.
        GdkRectangle frame{}, last{-1, -1, 0, 0}, windowFrame{}, windowLast{-1, -1, 0, 0};
        int stillLooks = 0;
        const bool settled = PumpUntil([&] {
            gdk_window_get_frame_extents(gtk_widget_get_window(box), &frame);
            gdk_window_get_frame_extents(gtk_widget_get_window(window), &windowFrame);
            const bool still = gdk_rectangle_equal(&frame, &last) && gdk_rectangle_equal(&windowFrame, &windowLast);
            last = frame;
            windowLast = windowFrame;
            stillLooks = still && !minimised() ? stillLooks + 1 : 0;
            g_usleep(50000);
            return stillLooks >= 10;
        }, 20000);
        EXPECT_TRUE(settled) << "the box or the window never held still (shown again: " << !minimised() << ")";
        boxAt = plat::Rect{frame.x, frame.y, frame.x + frame.width, frame.y + frame.height};
        windowAt = plat::Rect{windowFrame.x, windowFrame.y, windowFrame.x + windowFrame.width,
                              windowFrame.y + windowFrame.height};
        minimisedWhenAsked = minimised();
        gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
    };
    // The question's road as the program takes it: the window does the showing, not the test.
    plat::PostMessage(other_.Handle(), plat::WM_APP, 0, 0);
    EXPECT_EQ(backtest.AskOverWindow("question", plat::MB_OK), plat::IDOK);
    other_.inside = nullptr;
    if (GetParam()) {
        EXPECT_FALSE(minimisedWhenAsked) << "the window stayed minimised under its question";
    }
    // Over the middle of the window as the screen shows it. The program's record of a window with
    // the desktop's frame and the frame drawn differ by borders and title bars, so the box's middle
    // may lie a little off; left to the window manager it opened in the screen's far corner.
    const int nearX = windowAt.Width() / 6, nearY = windowAt.Height() / 6;
    EXPECT_NEAR((boxAt.left + boxAt.right) / 2, (windowAt.left + windowAt.right) / 2, nearX)
        << "the box at " << boxAt.left << "," << boxAt.top << ", the window at " << windowAt.left << "," << windowAt.top;
    EXPECT_NEAR((boxAt.top + boxAt.bottom) / 2, (windowAt.top + windowAt.bottom) / 2, nearY)
        << "the box at " << boxAt.left << "," << boxAt.top << ", the window at " << windowAt.left << "," << windowAt.top;
}

INSTANTIATE_TEST_SUITE_P(NoWindowManager, DesktopModal, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(WindowManagerGui, DesktopModal, ::testing::Values(true));

}  // namespace
