// Dialogs under a real window manager (openbox on Xvfb), driven with real X
// input (xdotool): a modal dialog stays above its owner after a click on the
// owner, a close asked of the owner while the dialog runs brings the dialog
// to the front and never reaches the owner, Tab moves the keyboard focus
// from the login dialog's account field to its password field, and a drag on
// the main window's title strip moves the window with the pointer.
//
// The suite starts openbox itself and runs as its own CTest entry
// (gui_tests_wm); the other GUI tests run without a window manager, the
// title-strip drags among them (TitleStripWithoutManager), where the program
// moves the window itself.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "globals/Resources.h"
#include "gtk_host.h"
#include "gui/GuiTestSupport.h"
#include "gui/WindowManagerSupport.h"
#include "plat/dialog.h"
#include "plat/ui_queue.h"
#include "plat/widgets.h"
#include "mainframe/TitleStrip.h"
#include "plat/window.h"
#include "winform/WinForm.h"

namespace {

namespace gtk = plat::detail::gtk;

Window XidOf(const WinForm& form) { return ::XidOf(form.Handle()); }

class OwnerForm : public WinForm {
public:
    std::string ClassName() const override { return "WmOwner"; }
    plat::LResult WndProc(std::uint32_t m, plat::WParam w, plat::LParam l) override {
        if (m == plat::WM_CLOSE) ++closes;
        if (m == plat::WM_APP && inside) {
            inside();
            return 0;
        }
        return WinForm::WndProc(m, w, l);
    }
    int closes = 0;
    std::function<void()> inside;  // run inside the dialog's modal loop
};

// The owner window shown 800 by 600 at 100,100, kept when closed.
void OpenOwner(OwnerForm& owner) {
    owner.deleteOnClose = false;
    owner.quitWhenLast = false;
    ASSERT_TRUE(owner.Create(plat::kNoWindow, 2));
    owner.SetBounds(100, 100, 800, 600);
    owner.Show(true);
}

class TableDialog : public WinForm {
public:
    std::string ClassName() const override { return "WmDialog"; }
};

class WindowManagerGui : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StartOpenbox(); }
    static void TearDownTestSuite() { StopOpenbox(); }
    void SetUp() override {
        ASSERT_NE(plat::GetNativeDisplay(), nullptr) << "no X display: run under xvfb-run";
        ASSERT_GT(OpenboxPid(), 0) << "openbox did not start (scripts/deps.sh installs it)";
        ASSERT_TRUE(WindowManagerRuns()) << "openbox manages no screen";
        dialog_.deleteOnClose = false;
        dialog_.quitWhenLast = false;
        OpenOwner(owner_);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(PumpUntil([this] { return StackingIndex(XidOf(owner_)) >= 0; }));
        ASSERT_TRUE(CreateDialogFromTable(dialog_, plat::kNoWindow,
                                          std::string(TARNWICK_SOURCE_DIR) + "/win32/res/dialogs/108.dlg"));
    }
    void TearDown() override {
        dialog_.Close();
        owner_.Close();
        plat::PumpMessages();
    }

    // Runs the dialog modally for the owner; `inside` runs in its loop once
    // the window manager shows it, and ends it.
    void RunDialog(const std::function<void()>& inside) {
        RunModalAround(owner_, dialog_.Handle(), [this, inside] {
            ASSERT_TRUE(PumpUntil([this] { return StackingIndex(XidOf(dialog_)) >= 0; })) << "the dialog never showed";
            inside();
        });
    }

    // Another top-level window of the program, beside the owner and not shown.
    static void MakeOtherWindow(TableDialog& other) {
        other.deleteOnClose = false;
        other.quitWhenLast = false;
        ASSERT_TRUE(other.Create(plat::kNoWindow, 2));
        other.SetBounds(1000, 100, 200, 200);
    }

    OwnerForm owner_;
    TableDialog dialog_;
};

TEST_F(WindowManagerGui, ADialogStaysAboveItsOwnerAfterAClickOnTheOwner) {
    // Another window of the desktop has the keyboard first, so the click on
    // the owner visibly moves it.
    TableDialog other;
    MakeOtherWindow(other);
    RunDialog([&] {
        EXPECT_GT(StackingIndex(XidOf(dialog_)), StackingIndex(XidOf(owner_)));
        other.Show(true);
        ASSERT_TRUE(PumpUntil([&] { return ActiveWindow() == XidOf(other) && XidOf(other) != None; }));
        // A click on the owner, away from the dialog: the manager raises and
        // focuses what the click asks for.
        Click(120, 650);
        ASSERT_TRUE(PumpUntil([&] { return ActiveWindow() != XidOf(other); })) << "the click changed nothing";
        XSync(XDisplay(), False);
        EXPECT_EQ(ActiveWindow(), XidOf(dialog_)) << "the keyboard went to the disabled owner";
        EXPECT_GT(StackingIndex(XidOf(dialog_)), StackingIndex(XidOf(owner_))) << "the owner came over its dialog";
        EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(gtk::TopLevelWidget(dialog_.Handle()))));
    });
    other.Close();
}

TEST_F(WindowManagerGui, ACloseOfTheOwnerDuringADialogRaisesTheDialogAndNeverReachesTheOwner) {
    // Another window of the program is active when the close comes.
    TableDialog other;
    MakeOtherWindow(other);
    RunDialog([&] {
        // The close request the manager passes on for the owner's close
        // button or Alt+F4 (WM_DELETE_WINDOW), as GDK delivers it.
        other.Show(true);
        ASSERT_EQ(plat::GetActiveWindow(), other.Handle());
        GdkEvent* request = gdk_event_new(GDK_DELETE);
        request->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(gtk::TopLevelWidget(owner_.Handle()))));
        request->any.send_event = TRUE;
        gdk_event_put(request);
        gdk_event_free(request);
        ASSERT_TRUE(PumpUntil([&] { return plat::GetActiveWindow() == dialog_.Handle(); }))
            << "the dialog was not brought to the front";
        EXPECT_EQ(owner_.closes, 0);
        EXPECT_GT(StackingIndex(XidOf(dialog_)), StackingIndex(XidOf(owner_)));
    });
    other.Close();
    plat::PumpMessages();
    EXPECT_EQ(owner_.closes, 0) << "nothing fired after the dialog";
    EXPECT_TRUE(plat::IsWindow(owner_.Handle()));
}

TEST_F(WindowManagerGui, TabMovesTheFocusFromTheAccountToThePassword) {
    const plat::WindowId account = GetDlgItem(dialog_.Handle(), 1008);
    const plat::WindowId password = GetDlgItem(dialog_.Handle(), 1010);
    RunDialog([&] {
        GtkWindow* top = GTK_WINDOW(gtk::TopLevelWidget(dialog_.Handle()));
        ASSERT_TRUE(PumpUntil([&] { return gtk_window_is_active(top); })) << "the dialog never got the keyboard";
        const plat::Rect field = plat::GetWindowRect(account);
        Click((field.left + field.right) / 2, (field.top + field.bottom) / 2);
        ASSERT_TRUE(PumpUntil([&] { return plat::GetFocus() == account; }));
        RunTool({"xdotool", "type", "--delay", "20", "member"});
        RunTool({"xdotool", "key", "Tab"});
        ASSERT_TRUE(PumpUntil([&] { return plat::GetFocus() == password; })) << "Tab left the focus where it was";
        RunTool({"xdotool", "type", "--delay", "20", "secret"});
        ASSERT_TRUE(PumpUntil([&] { return plat::GetWindowText(password) == "secret"; }));
        EXPECT_EQ(plat::GetWindowText(account), "member");
        RunTool({"xdotool", "key", "shift+Tab"});
        EXPECT_TRUE(PumpUntil([&] { return plat::GetFocus() == account; })) << "Shift+Tab goes back";
    });
}

// The window's frame on the screen, as the X server has it (the window manager's frame, when
// it put one around the window).
plat::Point ScreenPlace(const WinForm& form) {
    GdkWindow* window = gtk_widget_get_window(gtk::TopLevelWidget(form.Handle()));
    GdkRectangle frame{};
    if (window) gdk_window_get_frame_extents(window, &frame);
    return plat::Point{frame.x, frame.y};
}

// xdotool's --sync waits for the pointer to move: a pointer already there is left alone.
void MovePointer(plat::Point to) {
    Display* display = XDisplay();
    Window root = None, child = None;
    int x = 0, y = 0, windowX = 0, windowY = 0;
    unsigned int mask = 0;
    if (XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &windowX, &windowY, &mask) &&
        x == to.x && y == to.y)
        return;
    RunTool({"xdotool", "mousemove", "--sync", std::to_string(to.x), std::to_string(to.y)});
}

// The program's window whose native window lies under the pointer (none: kNoWindow).
plat::WindowId WindowUnderPointer() {
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    int x = 0, y = 0;
    GdkWindow* under = gdk_device_get_window_at_position(gdk_seat_get_pointer(seat), &x, &y);
    gpointer widget = nullptr;
    if (under) gdk_window_get_user_data(under, &widget);
    return widget ? gtk::OwnerOf(GTK_WIDGET(widget)) : plat::kNoWindow;
}

// A user's drag with the left button from `from` by (dx, dy). Halfway the window follows the
// pointer once the window manager has the move (the pointer is nudged until it does); then on to
// the end, where the window follows again, and released.
void Drag(const WinForm& form, plat::Point from, int dx, int dy) {
    const plat::Point start = ScreenPlace(form);
    const auto follows = [&](plat::Point pointer) {
        return PumpUntil([&] {
            return ScreenPlace(form) == plat::Point{start.x + pointer.x - from.x, start.y + pointer.y - from.y};
        }, 500);
    };
    MovePointer(from);
    RunTool({"xdotool", "mousedown", "1"});
    bool followed = false;
    for (int nudge = 0; nudge < 20 && !followed; ++nudge) {
        const plat::Point half{from.x + dx / 2 + nudge % 2, from.y + dy / 2};
        MovePointer(half);
        followed = follows(half);
    }
    const plat::Point end{from.x + dx, from.y + dy};
    MovePointer(end);
    followed = followed && follows(end);
    RunTool({"xdotool", "mouseup", "1"});
    ASSERT_TRUE(followed) << "the window did not follow the pointer: it is at " << ScreenPlace(form).x << ","
                          << ScreenPlace(form).y << ", the drag started with it at " << start.x << "," << start.y;
}

plat::Point Centre(const plat::Rect& r) { return plat::Point{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// The main window's title strip on `owner` (800 by 600 at 100,100), the strip and its caption
// text alike: the window follows the pointer drag after drag (never by its earlier moves as
// well), a double click maximises it and a second one brings it back where it was.
void CheckTitleStripDragsAndRestores(WinForm& owner) {
    const std::string savedRoot = ResourceRoot;
    ResourceRoot = std::string(TARNWICK_SOURCE_DIR) + "/win32/res";
    TitleStrip strip;
    ASSERT_TRUE(strip.CreateIn(owner.Handle()));
    strip.SetBounds(0, 0, 800, plat::GetWindowRect(strip.Handle()).Height());
    strip.SetCaption("Tarnwick");
    strip.Show(true);
    const plat::WindowId caption = GetDlgItem(strip.Handle(), TitleStrip::kCaption);
    ASSERT_NE(caption, plat::kNoWindow);
    ASSERT_TRUE(PumpUntil([&] { return ScreenPlace(owner) == plat::Point{100, 100}; }));

    const auto spot = [&](bool onCaption) {
        if (onCaption) return Centre(plat::GetWindowRect(caption));
        // Between the caption and the window buttons.
        const plat::Rect text = plat::GetWindowRect(caption), buttons = plat::GetWindowRect(strip.Toolbar());
        return plat::Point{(text.right + buttons.left) / 2, Centre(plat::GetWindowRect(strip.Handle())).y};
    };
    // The strip is on the screen: the pointer over it is over the strip.
    MovePointer(spot(false));
    ASSERT_TRUE(PumpUntil([&] { return WindowUnderPointer() == strip.Handle(); }));
    const struct {
        const char* what;
        bool onCaption;
        int dx, dy;
    } drags[] = {{"20 px right", false, 20, 0}, {"20 px right again", false, 20, 0},
                 {"back and down by the caption text", true, -30, 40}, {"up by the strip", false, 0, -25}};
    plat::Point expected{100, 100};
    for (const auto& d : drags) {
        SCOPED_TRACE(d.what);
        Drag(owner, spot(d.onCaption), d.dx, d.dy);
        expected = plat::Point{expected.x + d.dx, expected.y + d.dy};
        EXPECT_TRUE(PumpUntil([&] {
            const plat::Rect record = plat::GetWindowRect(owner.Handle());
            return ScreenPlace(owner) == expected && record.left == expected.x && record.top == expected.y;
        })) << "the window is at " << ScreenPlace(owner).x << "," << ScreenPlace(owner).y << ", not at "
            << expected.x << "," << expected.y;
    }

    for (const bool onCaption : {true, false}) {
        SCOPED_TRACE(onCaption ? "double click on the caption text" : "double click on the strip");
        MovePointer(spot(onCaption));
        RunTool({"xdotool", "click", "--repeat", "2", "--delay", "60", "1"});
        EXPECT_TRUE(PumpUntil([&] { return plat::IsZoomed(owner.Handle()) && ScreenPlace(owner).y <= 0; }))
            << "not maximised";
        // A little aside, so these clicks make no triple click with the last ones.
        const plat::Point aside = spot(onCaption);
        MovePointer({aside.x + 20, aside.y});
        RunTool({"xdotool", "click", "--repeat", "2", "--delay", "60", "1"});
        // The screen and the window's record come back to the place and size before the maximise
        // (the maximise's own configure events may still come in between).
        const auto restored = [&] {
            const plat::Rect record = plat::GetWindowRect(owner.Handle());
            return !plat::IsZoomed(owner.Handle()) && ScreenPlace(owner) == expected &&
                   plat::Point{record.left, record.top} == expected && record.Width() == 800;
        };
        const bool back = PumpUntil(restored);
        const plat::Rect record = plat::GetWindowRect(owner.Handle());
        EXPECT_TRUE(back) << "restored to " << ScreenPlace(owner).x << "," << ScreenPlace(owner).y
                                         << ", recorded at " << record.left << "," << record.top << " and "
                                         << record.Width() << " wide";
    }
    strip.Close();
    ResourceRoot = savedRoot;
}

TEST_F(WindowManagerGui, TheTitleStripMovesTheWindowWithThePointerAndRestoreGoesBackThere) {
    CheckTitleStripDragsAndRestores(owner_);
}

TEST(TitleStripWithoutManager, TheTitleStripMovesTheWindowWithThePointerAndRestoreGoesBackThere) {
    ASSERT_NE(plat::GetNativeDisplay(), nullptr) << "no X display: run under xvfb-run";
    ASSERT_FALSE(WindowManagerRuns()) << "a window manager runs on this display";
    OwnerForm owner;
    OpenOwner(owner);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(gtk::TopLevelWidget(owner.Handle())); }));
    CheckTitleStripDragsAndRestores(owner);
    owner.Close();
    plat::PumpMessages();
}

}  // namespace
