// Dialogs under a real window manager (openbox on Xvfb), driven with real X
// input (xdotool): a modal dialog stays above its owner after a click on the
// owner, a close asked of the owner while the dialog runs brings the dialog
// to the front and never reaches the owner, Tab moves the keyboard focus
// from the login dialog's account field to its password field, a drag on
// the main window's title strip moves the window with the pointer and one on
// its edges or a corner resizes it.
//
// The suite starts openbox itself and runs as its own CTest entry
// (gui_tests_wm); the other GUI tests run without a window manager, the
// title-strip and edge drags among them (TitleStripWithoutManager,
// EdgesWithoutManager), where the program moves and sizes the window itself.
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
#include "mainframe/FrameHitTest.h"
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

// The window on the screen, as the X server has it: its frame's place (the window manager's
// frame, when it put one around the window) and the window's size.
plat::Rect ScreenRect(const WinForm& form) {
    GdkWindow* window = gtk_widget_get_window(gtk::TopLevelWidget(form.Handle()));
    if (!window) return plat::Rect{};
    GdkRectangle frame{};
    gdk_window_get_frame_extents(window, &frame);
    return plat::Rect{frame.x, frame.y, frame.x + gdk_window_get_width(window),
                      frame.y + gdk_window_get_height(window)};
}
plat::Point ScreenPlace(const WinForm& form) {
    const plat::Rect r = ScreenRect(form);
    return plat::Point{r.left, r.top};
}

std::string Text(const plat::Rect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " to " + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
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

// Whether no client holds the pointer: a window manager ends a drag (and lets the pointer go) when
// it has read the release, which on a busy machine can come after the next press, which would
// then be the manager's.
bool PointerFree() {
    Display* display = XDisplay();
    if (XGrabPointer(display, DefaultRootWindow(display), False, 0, GrabModeAsync, GrabModeAsync, None, None,
                     CurrentTime) != GrabSuccess)
        return false;
    XUngrabPointer(display, CurrentTime);
    XFlush(display);
    return true;
}

// A user's drag with the left button from `from` by `by`. Halfway the window shows where the drag
// takes it (`expected`, the window on the screen for the pointer's way so far) once the window
// manager or the program has the drag (the pointer is nudged until it does); then on to the end,
// where the window follows again, and released.
void Drag(const WinForm& form, plat::Point from, plat::Point by,
          const std::function<plat::Rect(plat::Point moved)>& expected) {
    const plat::Rect start = ScreenRect(form);
    // Halfway the pointer is nudged after a short wait; at the end the window has its time (a
    // resize's configure events come one by one, late on a busy machine).
    const auto follows = [&](plat::Point pointer, std::uint32_t ms) {
        return PumpUntil([&] { return ScreenRect(form) == expected({pointer.x - from.x, pointer.y - from.y}); }, ms);
    };
    ASSERT_TRUE(PumpUntil(PointerFree)) << "another client holds the pointer";
    MovePointer(from);
    RunTool({"xdotool", "mousedown", "1"});
    bool followed = false;
    for (int nudge = 0; nudge < 20 && !followed; ++nudge) {
        const plat::Point half{from.x + by.x / 2 + nudge % 2, from.y + by.y / 2};
        MovePointer(half);
        followed = follows(half, 500);
    }
    const plat::Point end{from.x + by.x, from.y + by.y};
    MovePointer(end);
    // openbox sizes a window only after the client has drawn the size before (_NET_WM_SYNC_REQUEST);
    // an answer that comes late on a busy machine leaves the last size waiting for the next move,
    // so the pointer goes a pixel aside and back, as a hand on the mouse would.
    bool arrived = followed && follows(end, 5000);
    for (int nudge = 0; followed && !arrived && nudge < 10; ++nudge) {
        MovePointer({end.x + 1, end.y});
        MovePointer(end);
        arrived = follows(end, 1000);
    }
    followed = arrived;
    RunTool({"xdotool", "mouseup", "1"});
    // The release is in the X server once xdotool has ended; a round trip brings it to the program,
    // which ends a drag of its own there, before the test goes on (a place the test gives the
    // window next would otherwise be undone by the drag's last moves).
    gdk_display_sync(gdk_display_get_default());
    PumpUntil([] { return !plat::NativeInputPending(); });
    ASSERT_TRUE(followed) << "the window did not follow the pointer: it is at " << Text(ScreenRect(form))
                          << ", the drag started with it at " << Text(start) << " and should have put it at "
                          << Text(expected(by));
}

// A drag that moves the whole window.
void Drag(const WinForm& form, plat::Point from, int dx, int dy) {
    const plat::Rect start = ScreenRect(form);
    Drag(form, from, {dx, dy}, [start](plat::Point m) {
        return plat::Rect{start.left + m.x, start.top + m.y, start.right + m.x, start.bottom + m.y};
    });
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

// A main window's frame (its hit test and least size) covered all over by children, as the main
// window's title strip, pages and their controls cover it: the title strip across the top and a
// native control (a console) in the rest.
class FramedForm : public WinForm {
public:
    std::string ClassName() const override { return "WmFramed"; }
    plat::LResult WndProc(std::uint32_t m, plat::WParam w, plat::LParam l) override {
        switch (m) {
        case plat::WM_NCHITTEST:
            return FrameHitTest(plat::GetWindowRect(window), {plat::SignedLowWord(l), plat::SignedHighWord(l)});
        case plat::WM_GETMINMAXINFO:
            reinterpret_cast<plat::MinMaxInfo*>(l)->minTrackSize = FrameMinimumSize(dpi);
            return 0;
        case plat::WM_SIZE: {
            const plat::Rect client = plat::GetClientRect(window);
            const int band = plat::GetWindowRect(strip.Handle()).Height();
            strip.SetBounds(0, 0, client.Width(), band);
            plat::SetWindowPos(console, 0, band, client.Width(), client.Height() - band, plat::SWP_NOZORDER);
            return 0;
        }
        default:
            return WinForm::WndProc(m, w, l);
        }
    }
    // Shown 1000 by 700 at 150,100.
    void Open() {
        deleteOnClose = false;
        quitWhenLast = false;
        ASSERT_TRUE(Create(plat::kNoWindow, 2));
        ASSERT_TRUE(strip.CreateIn(window));
        strip.Show(true);
        plat::CreateParams p;
        p.kind = plat::NativeKind::Console;
        p.parent = window;
        p.style = plat::WS_CHILD | plat::WS_VISIBLE;
        console = plat::CreateWindow(p);
        ASSERT_NE(console, plat::kNoWindow);
        SetBounds(150, 100, 1000, 700);
        Show(true);
    }

    TitleStrip strip;
    plat::WindowId console = plat::kNoWindow;
};

// Drags on each edge of the framed window and on a corner, at its own thin border and over its
// children (the title strip, the console): each moves the dragged edges with the pointer while
// the opposite ones stay; a drag past the least size stops there.
void CheckEdgeDrags(FramedForm& form) {
    const plat::Point least = FrameMinimumSize(plat::GetDpiForWindow(form.Handle()));
    // Under a window manager the window is where it asked to be before the manager has framed it,
    // and for a moment at 0,0 while it does: the manager lists the window once it has it in hand.
    if (WindowManagerRuns()) {
        ASSERT_TRUE(PumpUntil([&] { return StackingIndex(XidOf(form)) >= 0; })) << "the manager never took it";
    }
    ASSERT_TRUE(PumpUntil([&] { return ScreenRect(form) == plat::Rect{150, 100, 1150, 800}; }))
        << "the window is at " << Text(ScreenRect(form));
    struct Edges {
        bool left, top, right, bottom;
    };
    const auto dragged = [least](plat::Rect r, Edges e, plat::Point m) {
        if (e.left) r.left = std::min(r.left + m.x, r.right - least.x);
        if (e.right) r.right = std::max(r.right + m.x, r.left + least.x);
        if (e.top) r.top = std::min(r.top + m.y, r.bottom - least.y);
        if (e.bottom) r.bottom = std::max(r.bottom + m.y, r.top + least.y);
        return r;
    };
    const struct {
        const char* what;
        plat::Point (*from)(const plat::Rect&);
        plat::Point by;
        Edges edges;
    } drags[] = {
        {"the right edge at its own border", [](const plat::Rect& r) { return plat::Point{r.right - 1, r.top + 300}; },
         {40, 0}, {false, false, true, false}},
        {"the left edge over the console", [](const plat::Rect& r) { return plat::Point{r.left + 2, r.top + 300}; },
         {-30, 0}, {true, false, false, false}},
        {"the top edge over the title strip", [](const plat::Rect& r) { return plat::Point{r.left + 400, r.top + 1}; },
         {0, -25}, {false, true, false, false}},
        {"the bottom edge at its own border",
         [](const plat::Rect& r) { return plat::Point{r.left + 400, r.bottom - 1}; }, {0, 35},
         {false, false, false, true}},
        {"the bottom-right corner over the console",
         [](const plat::Rect& r) { return plat::Point{r.right - 2, r.bottom - 2}; }, {30, 20},
         {false, false, true, true}},
        {"the bottom-right corner past the least size",
         [](const plat::Rect& r) { return plat::Point{r.right - 1, r.bottom - 1}; }, {-700, -500},
         {false, false, true, true}},
    };
    for (const auto& d : drags) {
        SCOPED_TRACE(d.what);
        const plat::Rect start = ScreenRect(form);
        Drag(form, d.from(start), d.by, [&](plat::Point m) { return dragged(start, d.edges, m); });
        // The window's record follows what the screen shows.
        const plat::Rect expected = dragged(start, d.edges, d.by);
        EXPECT_TRUE(PumpUntil([&] { return plat::GetWindowRect(form.Handle()) == expected; }))
            << "recorded at " << Text(plat::GetWindowRect(form.Handle())) << ", shown at " << Text(ScreenRect(form));
        // The children follow the new size.
        EXPECT_EQ(plat::GetWindowRect(form.strip.Handle()).Width(), expected.Width() - 2);
        EXPECT_EQ(plat::GetWindowRect(form.console).bottom, expected.bottom - 1);
    }
    EXPECT_EQ(ScreenRect(form).Width(), least.x);
    EXPECT_EQ(ScreenRect(form).Height(), least.y);

    // A window the program made smaller than its least size (the main window on a small screen) is
    // not grown by a drag that would shrink it: it stays as it is.
    SCOPED_TRACE("smaller than its least size");
    const plat::Rect small{150, 100, 150 + least.x - 60, 100 + least.y - 40};
    form.SetBounds(small.left, small.top, small.Width(), small.Height());
    ASSERT_TRUE(PumpUntil([&] { return ScreenRect(form) == small; })) << "the window is at " << Text(ScreenRect(form));
    for (const auto& [from, by] : {std::pair{plat::Point{small.left + 1, small.top + 200}, plat::Point{40, 0}},
                                   std::pair{plat::Point{small.right - 1, small.bottom - 1}, plat::Point{-30, -20}}}) {
        Drag(form, from, by, [&](plat::Point) { return small; });
        EXPECT_FALSE(PumpUntil([&] { return ScreenRect(form) != small; }, 300)) << "now at " << Text(ScreenRect(form));
    }
}

TEST_F(WindowManagerGui, EachEdgeAndACornerResizeTheWindowWithThePointer) {
    const std::string savedRoot = ResourceRoot;
    ResourceRoot = std::string(TARNWICK_SOURCE_DIR) + "/win32/res";
    owner_.Show(false);  // no other window's edge for the manager to stop at
    FramedForm form;
    form.Open();
    if (!HasFatalFailure()) CheckEdgeDrags(form);
    form.strip.Close();
    form.Close();
    ResourceRoot = savedRoot;
}

TEST(EdgesWithoutManager, EachEdgeAndACornerResizeTheWindowWithThePointer) {
    ASSERT_NE(plat::GetNativeDisplay(), nullptr) << "no X display: run under xvfb-run";
    ASSERT_FALSE(WindowManagerRuns()) << "a window manager runs on this display";
    const std::string savedRoot = ResourceRoot;
    ResourceRoot = std::string(TARNWICK_SOURCE_DIR) + "/win32/res";
    FramedForm form;
    form.Open();
    if (!HasFatalFailure()) {
        ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_mapped(gtk::TopLevelWidget(form.Handle())); }));
        CheckEdgeDrags(form);
    }
    form.strip.Close();
    form.Close();
    plat::PumpMessages();
    ResourceRoot = savedRoot;
}

// A dialog whose loop also blocks a window that does not own it (Python回測's save dialog blocks the
// main window as well): whatever the member does to that window, the dialog comes back over it,
// and a close asked of it goes nowhere.
TEST_F(WindowManagerGui, ADialogComesBackOverEveryWindowItsLoopBlocks) {
    OwnerForm blocked;
    OpenOwner(blocked);
    blocked.SetBounds(950, 300, 250, 250);
    ASSERT_TRUE(PumpUntil([&] { return StackingIndex(XidOf(blocked)) >= 0; }));
    dialog_.SetPosition(150, 150);
    plat::EnableWindow(blocked.Handle(), false);
    // Above it, and the keyboard not left with it (GTK's grab hands the dialog the keys the
    // window with the desktop's focus gets).
    const auto dialogInFront = [&] {
        return StackingIndex(XidOf(dialog_)) > StackingIndex(XidOf(blocked)) && ActiveWindow() != XidOf(blocked);
    };
    const struct {
        const char* what;
        std::function<void()> act;
    } roads[] = {
        {"a click on its body", [&] { const plat::Point at = Centre(ScreenRect(blocked)); Click(at.x, at.y); }},
        // openbox raises and focuses the window and keeps the press.
        {"a click on its title bar",
         [&] { const plat::Rect r = ScreenRect(blocked); Click((r.left + r.right) / 2, r.top + 6); }},
        // The request its close button or Alt+F4 makes, once it lies over the dialog.
        {"a close request",
         [&] {
             gdk_window_raise(gtk_widget_get_window(gtk::TopLevelWidget(blocked.Handle())));
             ASSERT_TRUE(PumpUntil([&] { return StackingIndex(XidOf(blocked)) > StackingIndex(XidOf(dialog_)); }));
             GdkEvent* request = gdk_event_new(GDK_DELETE);
             request->any.window =
                 GDK_WINDOW(g_object_ref(gtk_widget_get_window(gtk::TopLevelWidget(blocked.Handle()))));
             request->any.send_event = TRUE;
             gdk_event_put(request);
             gdk_event_free(request);
         }},
    };
    RunDialog([&] {
        ASSERT_TRUE(PumpUntil(dialogInFront)) << "the dialog did not open in front";
        for (const auto& road : roads) {
            SCOPED_TRACE(road.what);
            road.act();
            EXPECT_TRUE(PumpUntil(dialogInFront))
                << "stacked at " << StackingIndex(XidOf(dialog_)) << ", the blocked window at "
                << StackingIndex(XidOf(blocked)) << "; active: "
                << (ActiveWindow() == XidOf(dialog_)   ? "the dialog"
                    : ActiveWindow() == XidOf(blocked) ? "the blocked window"
                    : ActiveWindow() == XidOf(owner_)  ? "the owner"
                                                       : "another window");
        }
    });
    EXPECT_EQ(blocked.closes, 0);
    plat::EnableWindow(blocked.Handle(), true);
    blocked.Close();
}

}  // namespace
