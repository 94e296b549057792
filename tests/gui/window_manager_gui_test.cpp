// Dialogs under a real window manager (openbox on Xvfb), driven with real X
// input (xdotool): a modal dialog stays above its owner after a click on the
// owner, a close asked of the owner while the dialog runs brings the dialog
// to the front and never reaches the owner, and Tab moves the keyboard focus
// from the login dialog's account field to its password field.
//
// The suite starts openbox itself and runs as its own CTest entry
// (gui_tests_wm); the other GUI tests run without a window manager.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "gtk_host.h"
#include "gui/GuiTestSupport.h"
#include "gui/WindowManagerSupport.h"
#include "plat/dialog.h"
#include "plat/ui_queue.h"
#include "plat/widgets.h"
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
        owner_.deleteOnClose = dialog_.deleteOnClose = false;
        owner_.quitWhenLast = dialog_.quitWhenLast = false;
        ASSERT_TRUE(owner_.Create(plat::kNoWindow, 2));
        owner_.SetBounds(100, 100, 800, 600);
        owner_.Show(true);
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

}  // namespace
