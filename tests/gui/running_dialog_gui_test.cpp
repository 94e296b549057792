// The running dialog of Python回測 on the X server, once without a window
// manager (gui_tests) and once under openbox (gui_tests_wm): while a run goes
// on it stays over the middle of its window as the screen shows them both,
// through a move, a shrink, a maximise, a restore and a resize the window
// manager makes. Before, it stayed where it was on a shrink (hanging past the
// window's edge), and a maximise moved it only by the window's move.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "editor/PythonForm.h"
#include "globals/ProgramValues.h"
#include "globals/Resources.h"
#include "gtk_host.h"
#include "gui/GuiTestSupport.h"
#include "gui/WindowManagerSupport.h"
#include "plat/window.h"

namespace {

namespace gtk = plat::detail::gtk;
namespace fs = std::filesystem;

// Where a window lies on the screen as the X server has it (its GTK window,
// without the window manager's frame).
plat::Rect ShownPlace(plat::WindowId window) {
    GtkWidget* top = gtk::TopLevelWidget(window);
    GdkWindow* shown = top != nullptr ? gtk_widget_get_window(top) : nullptr;
    if (shown == nullptr) return plat::Rect{};
    int x = 0, y = 0;
    gdk_window_get_origin(shown, &x, &y);
    return plat::Rect{x, y, x + gdk_window_get_width(shown), y + gdk_window_get_height(shown)};
}

class RunningDialogPlace : public ::testing::TestWithParam<bool> {
protected:
    static void TearDownTestSuite() { StopOpenbox(); }

    void SetUp() override {
        UseWindowManager(GetParam());
        if (HasFatalFailure()) return;
        char pattern[] = "/tmp/tvk-running-XXXXXX";
        folder_ = mkdtemp(pattern);
        savedBase_ = BaseFolder;
        savedTemp_ = TempFolder;
        savedResources_ = ResourceRoot;
        BaseFolder = folder_;
        TempFolder = folder_;
        ResourceRoot = std::string(TARNWICK_SOURCE_DIR) + "/win32/res";
        form_ = std::make_unique<PythonForm>(plat::kNoWindow);
        form_->SetBounds(100, 80, 1000, 650);
        form_->Show(true);
        // An interpreter that runs until the test ends: the dialog stays up meanwhile.
        const std::string waiting = folder_ + "/wait.sh";
        std::ofstream(waiting) << "#!/bin/sh\nexec sleep 300\n";
        fs::permissions(waiting, fs::perms::owner_all);
        form_->interpreter = waiting;
        form_->SetCode("print(1)\n");
        ASSERT_TRUE(form_->WriteBacktestScript());
        ASSERT_NE(form_->runningDialog, nullptr);
        dialog_ = form_->runningDialog->Handle();
    }
    void TearDown() override {
        if (form_) form_->StopRun();
        form_.reset();
        plat::PumpMessages();
        BaseFolder = savedBase_;
        TempFolder = savedTemp_;
        ResourceRoot = savedResources_;
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // The dialog's middle lies on its window's middle, on the screen (a pixel
    // apart for the halving), with both shown and held still.
    bool CentredOnScreen() const {
        const plat::Rect window = ShownPlace(form_->Handle());
        const plat::Rect dialog = ShownPlace(dialog_);
        if (window.Width() <= 0 || dialog.Width() <= 0) return false;
        return std::abs((dialog.left + dialog.right) - (window.left + window.right)) <= 2 &&
               std::abs((dialog.top + dialog.bottom) - (window.top + window.bottom)) <= 2;
    }
    std::string Places() const {
        const plat::Rect window = ShownPlace(form_->Handle());
        const plat::Rect dialog = ShownPlace(dialog_);
        const auto text = [](const plat::Rect& r) {
            return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.Width()) + "x" +
                   std::to_string(r.Height());
        };
        return "window " + text(window) + ", dialog " + text(dialog);
    }

    std::unique_ptr<PythonForm> form_;
    plat::WindowId dialog_ = plat::kNoWindow;
    std::string folder_, savedBase_, savedTemp_, savedResources_;
};

TEST_P(RunningDialogPlace, TheDialogStaysOverTheMiddleOfItsWindow) {
    ASSERT_TRUE(PumpUntil([&] { return CentredOnScreen(); }, 20000)) << "as the run began: " << Places();
    const auto sameSize = [](const plat::Rect& a, const plat::Rect& b) {
        return a.Width() == b.Width() && a.Height() == b.Height();
    };
    plat::Rect shrunk{};  // where the shrink left the window: a restore comes back to it
    // Each road waits for the whole change to show: GTK sends a window's new size from its next
    // layout pass, after the move has shown, and a move alone left the dialog's check to pass on
    // the old size, with the program's size still on the way. A resize from outside made then was
    // overtaken by it (the window came back to the program's size).
    const struct {
        const char* what;
        std::function<void()> change;
        std::function<bool(const plat::Rect& before, const plat::Rect& now)> arrived;
    } roads[] = {
        {"moved", [&] { form_->SetPosition(300, 200); },
         [&](const plat::Rect& before, const plat::Rect& now) { return !(now == before) && sameSize(now, before); }},
        {"shrunk", [&] { form_->SetBounds(300, 200, 700, 480); },
         [&](const plat::Rect& before, const plat::Rect& now) {
             return now.Width() < before.Width() && now.Height() < before.Height();
         }},
        {"maximised", [&] { plat::ShowWindow(form_->Handle(), plat::SW_MAXIMIZE); },
         [&](const plat::Rect& before, const plat::Rect& now) {
             return now.Width() > before.Width() && now.Height() > before.Height();
         }},
        {"restored", [&] { plat::ShowWindow(form_->Handle(), plat::SW_RESTORE); },
         [&](const plat::Rect&, const plat::Rect& now) { return sameSize(now, shrunk); }},
        // The window manager's own resize, as the member's drag of the frame makes it.
        {"resized from outside",
         [&] {
             const Window xid = XidOf(form_->Handle());
             XResizeWindow(XDisplay(), xid, 820, 560);
             XSync(XDisplay(), False);
         },
         [&](const plat::Rect&, const plat::Rect& now) { return now.Width() == 820 && now.Height() == 560; }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.what);
        const plat::Rect before = ShownPlace(form_->Handle());
        road.change();
        // The window takes its new place first (the window manager answers in its own time).
        ASSERT_TRUE(PumpUntil([&] { return road.arrived(before, ShownPlace(form_->Handle())); }, 20000)) << Places();
        if (std::string(road.what) == "shrunk") shrunk = ShownPlace(form_->Handle());
        EXPECT_TRUE(PumpUntil([&] { return CentredOnScreen(); }, 20000)) << Places();
    }
}

INSTANTIATE_TEST_SUITE_P(NoWindowManager, RunningDialogPlace, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(WindowManagerGui, RunningDialogPlace, ::testing::Values(true));

}  // namespace
