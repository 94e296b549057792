// The window layer's bookkeeping and queue, on the in-memory backend.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "plat/clock.h"
#include "plat/dialog.h"
#include "plat/fake.h"
#include "plat/ui_queue.h"
#include "plat/window.h"

namespace {

std::vector<plat::Message> received;

plat::LResult RecordingProc(plat::WindowId w, std::uint32_t m, plat::WParam wp, plat::LParam lp) {
    received.push_back(plat::Message{w, m, wp, lp});
    return plat::DefWindowProc(w, m, wp, lp);
}

class WindowCore : public ::testing::Test {
protected:
    void SetUp() override {
        plat::fake::Reset();
        plat::SetManualClock(1000);
        received.clear();
        plat::WindowClass cls;
        cls.name = "Rec";
        cls.proc = RecordingProc;
        cls.background = plat::Rgb(1, 2, 3);
        ASSERT_TRUE(plat::RegisterWindowClass(cls));
    }
    void TearDown() override {
        plat::fake::Reset();
        plat::UseRealClock();
    }

    static plat::WindowId Make(plat::WindowId parent, std::uint32_t style, plat::Rect r) {
        plat::CreateParams p;
        p.className = "Rec";
        p.parent = parent;
        p.style = style;
        p.x = r.left;
        p.y = r.top;
        p.width = r.Width();
        p.height = r.Height();
        return plat::CreateWindow(p);
    }
    // A top-level window of a class of its own with that procedure.
    static plat::WindowId MakeWithProc(const char* className, plat::WindowProc proc) {
        plat::WindowClass cls;
        cls.name = className;
        cls.proc = proc;
        plat::RegisterWindowClass(cls);
        plat::CreateParams p;
        p.className = className;
        return plat::CreateWindow(p);
    }
    // The main window and Python回測, each with a dialog (the feedback dialog, the save dialog).
    struct TwoWindows {
        plat::WindowId main, backtest, feedback, save;
        // `when`, then which of the two windows take input.
        std::string Enabled(const char* when) const {
            return std::string(when) + (plat::IsWindowEnabled(main) ? " main" : "") +
                   (plat::IsWindowEnabled(backtest) ? " backtest" : "");
        }
    };
    static TwoWindows MakeTwoWindows() {
        return {Make(plat::kNoWindow, plat::WS_POPUP, {0, 0, 400, 300}),
                Make(plat::kNoWindow, plat::WS_POPUP, {400, 0, 800, 300}),
                Make(plat::kNoWindow, plat::WS_POPUP, {50, 50, 150, 150}),
                Make(plat::kNoWindow, plat::WS_POPUP, {450, 50, 550, 150})};
    }
    static std::vector<std::uint32_t> MessagesTo(plat::WindowId w) {
        std::vector<std::uint32_t> out;
        for (const auto& m : received)
            if (m.window == w) out.push_back(m.message);
        return out;
    }
};

TEST_F(WindowCore, FirstClassRegistrationStays) {
    plat::WindowClass again;
    again.name = "Rec";
    again.proc = RecordingProc;
    again.background = plat::Rgb(9, 9, 9);
    EXPECT_FALSE(plat::RegisterWindowClass(again));
    EXPECT_EQ(plat::FindWindowClass("Rec")->background, plat::Rgb(1, 2, 3));
}

TEST_F(WindowCore, CreationSendsCreateSizeMoveAndRejectsBadRequests) {
    const plat::WindowId w = Make(plat::kNoWindow, plat::WS_POPUP, {10, 20, 110, 70});
    ASSERT_NE(w, plat::kNoWindow);
    EXPECT_EQ(MessagesTo(w), (std::vector<std::uint32_t>{plat::WM_CREATE, plat::WM_SIZE, plat::WM_MOVE}));
    EXPECT_EQ(received[0].lParam, 0);
    EXPECT_EQ(received[1].lParam, plat::MakeLParam(100, 50));
    EXPECT_FALSE(plat::IsWindowVisible(w));

    plat::CreateParams unknown;
    unknown.className = "Nope";
    EXPECT_EQ(plat::CreateWindow(unknown), plat::kNoWindow);
    EXPECT_EQ(Make(plat::kNoWindow, plat::WS_CHILD, {0, 0, 1, 1}), plat::kNoWindow);
    EXPECT_EQ(Make(987654, plat::WS_CHILD, {0, 0, 1, 1}), plat::kNoWindow);
}

TEST_F(WindowCore, FrameInsetsFollowTheStyle) {
    struct Case {
        std::uint32_t style;
        plat::Rect expected;  // window rectangle of a 100 x 50 client
    };
    const Case cases[] = {
        {plat::WS_CHILD, {0, 0, 100, 50}},
        {plat::WS_POPUP | plat::WS_BORDER, {-1, -1, 101, 51}},
        {plat::WS_CAPTION | plat::WS_SYSMENU, {-3, -26, 103, 53}},
        {plat::WS_OVERLAPPEDWINDOW, {-8, -31, 108, 58}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plat::AdjustWindowRect({0, 0, 100, 50}, c.style, false, 0), c.expected) << std::hex << c.style;

    const plat::WindowId popup = Make(plat::kNoWindow, plat::WS_POPUP | plat::WS_BORDER, {0, 0, 1602, 902});
    EXPECT_EQ(plat::GetClientRect(popup), (plat::Rect{0, 0, 1600, 900}));
}

TEST_F(WindowCore, ChildCoordinatesNestThroughClientAreas) {
    const plat::WindowId top = Make(plat::kNoWindow, plat::WS_POPUP | plat::WS_BORDER, {100, 50, 600, 450});
    const plat::WindowId child = Make(top, plat::WS_CHILD, {10, 20, 210, 120});
    const plat::WindowId grandchild = Make(child, plat::WS_CHILD, {5, 5, 25, 25});
    EXPECT_EQ(plat::GetWindowRect(child), (plat::Rect{111, 71, 311, 171}));
    EXPECT_EQ(plat::GetWindowRect(grandchild), (plat::Rect{116, 76, 136, 96}));
    EXPECT_EQ(plat::ClientToScreen(grandchild, {1, 2}), (plat::Point{117, 78}));
    EXPECT_EQ(plat::ScreenToClient(child, {111, 71}), (plat::Point{0, 0}));
}

TEST_F(WindowCore, SetWindowPosSendsSizeOnlyForNewClientSizes) {
    const plat::WindowId top = Make(plat::kNoWindow, plat::WS_POPUP, {0, 0, 100, 100});
    const plat::WindowId w = Make(top, plat::WS_CHILD, {0, 0, 50, 50});
    received.clear();
    plat::SetWindowPos(w, 5, 5, 0, 0, plat::SWP_NOSIZE | plat::SWP_NOZORDER);
    EXPECT_EQ(MessagesTo(w), (std::vector<std::uint32_t>{plat::WM_MOVE}));
    received.clear();
    plat::SetWindowPos(w, 0, 0, -2, 30, plat::SWP_NOMOVE);
    EXPECT_EQ(MessagesTo(w), (std::vector<std::uint32_t>{plat::WM_SIZE}));
    EXPECT_EQ(received.back().lParam, plat::MakeLParam(0, 30));
    EXPECT_EQ(plat::fake::Native(w)->window, (plat::Rect{5, 5, 5, 35}));
}

TEST_F(WindowCore, VisibilityIncludesAncestorsAndStyleBit) {
    const plat::WindowId top = Make(plat::kNoWindow, plat::WS_POPUP, {0, 0, 100, 100});
    const plat::WindowId child = Make(top, plat::WS_CHILD | plat::WS_VISIBLE, {0, 0, 10, 10});
    EXPECT_FALSE(plat::IsWindowVisible(child));
    plat::ShowWindow(top, plat::SW_SHOW);
    EXPECT_TRUE(plat::IsWindowVisible(child));
    plat::SetWindowStyle(child, plat::WS_CHILD);
    EXPECT_FALSE(plat::IsWindowVisible(child));
    EXPECT_FALSE(plat::fake::Native(child)->visible);
}

TEST_F(WindowCore, SetParentMovesAWindowBetweenParentsAndTheTopLevel) {
    const plat::WindowId a = Make(plat::kNoWindow, plat::WS_POPUP | plat::WS_VISIBLE, {100, 50, 600, 450});
    const plat::WindowId b = Make(plat::kNoWindow, plat::WS_POPUP | plat::WS_VISIBLE, {0, 0, 300, 300});
    const plat::WindowId child = Make(a, plat::WS_CHILD | plat::WS_VISIBLE, {10, 20, 110, 70});
    const plat::WindowId grandchild = Make(child, plat::WS_CHILD | plat::WS_VISIBLE, {1, 1, 5, 5});

    ASSERT_TRUE(plat::SetParent(child, b));
    EXPECT_EQ(plat::GetParent(child), b);
    EXPECT_EQ(plat::GetChildCount(a), 0);
    EXPECT_EQ(plat::GetChild(b, 0), child);
    EXPECT_EQ(plat::fake::Native(child)->parent, b);
    EXPECT_EQ(plat::GetWindowRect(child), (plat::Rect{10, 20, 110, 70}));  // the same numbers, new parent
    EXPECT_EQ(plat::GetParent(grandchild), child);

    // Out to the top level and back: it joins the top-level list.
    plat::SetWindowStyle(child, plat::WS_POPUP | plat::WS_VISIBLE);
    ASSERT_TRUE(plat::SetParent(child, plat::kNoWindow));
    EXPECT_EQ(plat::GetParent(child), plat::kNoWindow);
    EXPECT_EQ(plat::fake::Native(child)->parent, plat::kNoWindow);
    EXPECT_TRUE(plat::IsWindowVisible(grandchild));
    EXPECT_TRUE(plat::fake::Native(child)->visible);
    EXPECT_TRUE(plat::DestroyWindow(b));
    EXPECT_TRUE(plat::IsWindow(child));
    ASSERT_TRUE(plat::SetParent(child, a));
    EXPECT_TRUE(plat::DestroyWindow(a));
    EXPECT_FALSE(plat::IsWindow(grandchild));
}

TEST_F(WindowCore, SetParentRefusesUnknownWindowsAndCycles) {
    const plat::WindowId top = Make(plat::kNoWindow, plat::WS_POPUP, {0, 0, 100, 100});
    const plat::WindowId child = Make(top, plat::WS_CHILD, {0, 0, 10, 10});
    const plat::WindowId grandchild = Make(child, plat::WS_CHILD, {0, 0, 5, 5});
    EXPECT_FALSE(plat::SetParent(top, top));
    EXPECT_FALSE(plat::SetParent(top, grandchild));
    EXPECT_FALSE(plat::SetParent(child, 9999));
    EXPECT_FALSE(plat::SetParent(9999, top));
    EXPECT_EQ(plat::GetParent(child), top);
    EXPECT_EQ(plat::GetParent(top), plat::kNoWindow);
    EXPECT_EQ(plat::fake::CountCalls("reparent", child), 0);
}

TEST_F(WindowCore, DestroyReachesDescendantsAndIdsAreNeverReused) {
    const plat::WindowId top = Make(plat::kNoWindow, plat::WS_POPUP, {0, 0, 100, 100});
    const plat::WindowId child = Make(top, plat::WS_CHILD, {0, 0, 10, 10});
    plat::SetTimer(child, 1, 100);
    received.clear();
    EXPECT_TRUE(plat::DestroyWindow(top));
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].window, top);
    EXPECT_EQ(received[1].window, child);
    EXPECT_FALSE(plat::IsWindow(child));
    EXPECT_FALSE(plat::DestroyWindow(top));
    EXPECT_FALSE(plat::KillTimer(child, 1));
    const plat::WindowId next = Make(plat::kNoWindow, plat::WS_POPUP, {0, 0, 1, 1});
    EXPECT_NE(next, top);
    EXPECT_NE(next, child);
}

TEST_F(WindowCore, PostsFromManyThreadsArriveInPostingOrder) {
    const plat::WindowId w = Make(plat::kNoWindow, plat::WS_POPUP, {0, 0, 1, 1});
    received.clear();
    constexpr int kThreads = 4, kPerThread = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([w, t] {
            for (int i = 0; i < kPerThread; ++i) EXPECT_TRUE(plat::PostMessage(w, plat::WM_APP + t, i, 0));
        });
    for (auto& th : threads) th.join();
    EXPECT_FALSE(plat::PumpMessages());
    ASSERT_EQ(received.size(), static_cast<std::size_t>(kThreads * kPerThread));
    std::vector<plat::WParam> next(kThreads, 0);
    for (const auto& m : received) {
        const int t = static_cast<int>(m.message - plat::WM_APP);
        EXPECT_EQ(m.wParam, next[t]++) << "thread " << t;
    }
}

TEST_F(WindowCore, MessagesToDestroyedWindowsAreDropped) {
    const plat::WindowId w = Make(plat::kNoWindow, plat::WS_POPUP, {0, 0, 1, 1});
    ASSERT_TRUE(plat::PostMessage(w, plat::WM_APP, 1, 0));
    plat::DestroyWindow(w);
    received.clear();
    EXPECT_FALSE(plat::PumpMessages());
    EXPECT_TRUE(received.empty());
    EXPECT_FALSE(plat::PostMessage(w, plat::WM_APP, 2, 0));
    EXPECT_FALSE(plat::PostMessage(plat::kNoWindow, plat::WM_APP, 3, 0));
    EXPECT_EQ(plat::PendingMessageCount(), 0u);
}

TEST_F(WindowCore, QuitTravelsInOrderAndMessagesBehindItStillArrive) {
    const plat::WindowId w = Make(plat::kNoWindow, plat::WS_POPUP, {0, 0, 1, 1});
    received.clear();
    plat::PostMessage(w, plat::WM_APP, 1, 0);
    plat::PostQuitMessage(7);
    plat::PostMessage(w, plat::WM_APP, 2, 0);
    int code = 0;
    EXPECT_TRUE(plat::PumpMessages(&code));
    EXPECT_EQ(code, 7);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[1].wParam, 2u);
}

TEST_F(WindowCore, TimersFireOnTheClockWithoutPilingUp) {
    const plat::WindowId w = Make(plat::kNoWindow, plat::WS_POPUP, {0, 0, 1, 1});
    plat::SetTimer(w, 1, 500);
    received.clear();
    plat::AdvanceManualClock(499);
    plat::PumpMessages();
    EXPECT_TRUE(received.empty());
    plat::AdvanceManualClock(1);
    plat::PumpMessages();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].message, plat::WM_TIMER);
    EXPECT_EQ(received[0].wParam, 1u);
    plat::AdvanceManualClock(5000);
    plat::PumpMessages();
    EXPECT_EQ(received.size(), 2u);
    EXPECT_TRUE(plat::KillTimer(w, 1));
    plat::AdvanceManualClock(5000);
    plat::PumpMessages();
    EXPECT_EQ(received.size(), 2u);
}

TEST_F(WindowCore, TimerDueTimeSurvivesClockWrap) {
    plat::SetManualClock(0xFFFFFF00u);
    const plat::WindowId w = Make(plat::kNoWindow, plat::WS_POPUP, {0, 0, 1, 1});
    plat::SetTimer(w, 3, 0x200);
    received.clear();
    plat::AdvanceManualClock(0x1FF);  // past the wrap, one short
    plat::PumpMessages();
    EXPECT_TRUE(received.empty());
    plat::AdvanceManualClock(1);
    plat::PumpMessages();
    EXPECT_EQ(received.size(), 1u);
}

TEST_F(WindowCore, WaitMessageWakesWhenAnotherThreadPosts) {
    plat::UseRealClock();
    const plat::WindowId w = Make(plat::kNoWindow, plat::WS_POPUP, {0, 0, 1, 1});
    std::thread poster([w] {
        plat::SleepMs(30);
        plat::PostMessage(w, plat::WM_APP, 0, 0);
    });
    const std::uint32_t start = plat::TimeGetTime();
    while (plat::PendingMessageCount() == 0 && plat::TimeGetTime() - start < 10000) plat::WaitMessage(10000);
    poster.join();
    EXPECT_LT(plat::TimeGetTime() - start, 5000u);
    EXPECT_EQ(plat::PendingMessageCount(), 1u);
}

// A modal loop that a posted message ends; a worker's post arrives meanwhile.
TEST_F(WindowCore, ModalLoopPumpsTheQueueAndDisablesTheOwner) {
    const plat::WindowId owner = Make(plat::kNoWindow, plat::WS_POPUP, {0, 0, 100, 100});
    const plat::WindowId dialog = Make(plat::kNoWindow, plat::WS_POPUP, {0, 0, 50, 50});
    bool ownerDisabledInside = false;
    std::thread worker([owner] { plat::PostMessage(owner, plat::WM_APP + 5, 0, 0); });
    worker.join();
    plat::fake::SetIdleHook([&] {
        ownerDisabledInside = !plat::IsWindowEnabled(owner);
        if (!received.empty() && received.back().message == plat::WM_APP + 5) plat::EndModal(dialog, 42);
    });
    received.clear();
    EXPECT_EQ(plat::RunModal(dialog, owner), 42);
    EXPECT_TRUE(ownerDisabledInside);
    EXPECT_TRUE(plat::IsWindowEnabled(owner));
    EXPECT_FALSE(plat::IsInModalLoop(dialog));
    EXPECT_FALSE(plat::IsWindowVisible(dialog));
}

// The dialog of a modal loop is owned by its owner's top-level window (kept
// above it by the desktop) and modal only while the loop runs.
TEST_F(WindowCore, ModalDialogIsOwnedByTheOwnersTopLevelAndModalWhileItRuns) {
    const plat::WindowId top = Make(plat::kNoWindow, plat::WS_POPUP, {0, 0, 100, 100});
    const plat::WindowId child = Make(top, plat::WS_CHILD, {0, 0, 50, 50});
    const plat::WindowId dialog = Make(plat::kNoWindow, plat::WS_POPUP, {0, 0, 50, 50});
    plat::WindowId ownerInside = plat::kNoWindow;
    bool modalInside = false;
    plat::fake::SetIdleHook([&] {
        ownerInside = plat::fake::Native(dialog)->owner;
        modalInside = plat::fake::Native(dialog)->modal;
        plat::EndModal(dialog, 1);
    });
    EXPECT_EQ(plat::RunModal(dialog, child), 1);
    EXPECT_EQ(ownerInside, top);
    EXPECT_TRUE(modalInside);
    EXPECT_FALSE(plat::fake::Native(dialog)->modal);
    EXPECT_EQ(plat::GetWindowOwner(dialog), top);

    // Only top-level windows have owners, and never themselves.
    EXPECT_FALSE(plat::SetWindowOwner(child, top));
    EXPECT_FALSE(plat::SetWindowOwner(top, child));
    EXPECT_TRUE(plat::SetWindowOwner(dialog, plat::kNoWindow));
    EXPECT_EQ(plat::fake::Native(dialog)->owner, plat::kNoWindow);
    plat::DestroyWindow(top);
    EXPECT_FALSE(plat::SetWindowOwner(dialog, child)) << "a destroyed owner";
}

// A close asked of a window that a modal loop disabled brings the loop's
// window to the front and is dropped: nothing reaches the window, then or
// after the loop. An enabled window gets WM_CLOSE.
TEST_F(WindowCore, ACloseRequestMeetingADisabledOwnerRaisesItsDialogAndIsDropped) {
    const plat::WindowId top = Make(plat::kNoWindow, plat::WS_POPUP, {0, 0, 100, 100});
    const plat::WindowId dialog = Make(plat::kNoWindow, plat::WS_POPUP, {0, 0, 50, 50});
    int raisedDialog = 0, raisedBox = 0;
    plat::fake::SetMessageBoxResponder([&](const plat::fake::MessageBoxCall&) {
        // The dialog's own message box in front of it.
        plat::fake::ClearCalls();
        plat::fake::UserClosesWindow(top);
        raisedDialog = plat::fake::CountCalls("raise", dialog);
        raisedBox = plat::fake::CountCalls("raise.box", dialog);
        return plat::IDOK;
    });
    int raisedWhileOpen = 0;
    plat::fake::SetIdleHook([&] {
        plat::fake::ClearCalls();
        plat::fake::UserClosesWindow(top);
        raisedWhileOpen = plat::fake::CountCalls("raise", dialog);
        plat::MessageBox(dialog, "busy", "t", plat::MB_OK);
        plat::EndModal(dialog, 1);
    });
    received.clear();
    EXPECT_EQ(plat::RunModal(dialog, top), 1);
    plat::fake::SetIdleHook(nullptr);
    EXPECT_EQ(raisedWhileOpen, 1);
    EXPECT_EQ(raisedDialog, 1);
    EXPECT_EQ(raisedBox, 1);
    plat::PumpMessages();
    const auto got = MessagesTo(top);
    EXPECT_EQ(std::count(got.begin(), got.end(), plat::WM_CLOSE), 0) << "the close is not kept for later";
    ASSERT_TRUE(plat::IsWindow(top));

    plat::fake::UserClosesWindow(top);  // enabled again: closed (DefWindowProc destroys it)
    EXPECT_FALSE(plat::IsWindow(top));
}

// Raising a window a modal loop disabled (the program shows or activates it
// while the loop runs) brings the modal window back over it, with the
// keyboard: nothing keeps an owned window above its owner without a window
// manager.
TEST_F(WindowCore, RaisingADisabledOwnerRaisesItsModalWindowOverIt) {
    const plat::WindowId top = Make(plat::kNoWindow, plat::WS_POPUP, {0, 0, 100, 100});
    const plat::WindowId dialog = Make(plat::kNoWindow, plat::WS_POPUP, {0, 0, 50, 50});
    std::vector<std::string> raises;
    plat::WindowId active = plat::kNoWindow;
    plat::fake::SetIdleHook([&] {
        plat::fake::ClearCalls();
        plat::SetForegroundWindow(top);
        for (const auto& call : plat::fake::Calls())
            if (call.op == "raise") raises.push_back(call.window == top ? "owner" : call.window == dialog ? "dialog" : "?");
        active = plat::GetActiveWindow();
        plat::EndModal(dialog, 1);
    });
    EXPECT_EQ(plat::RunModal(dialog, top), 1);
    plat::fake::SetIdleHook(nullptr);
    EXPECT_EQ(raises, (std::vector<std::string>{"owner", "dialog"}));
    EXPECT_EQ(active, dialog);
    EXPECT_TRUE(plat::IsWindowEnabled(top));
}

// A modal window holds the input of its owner's tree alone: each top-level
// window without an owner heads an input group with the windows it owns
// (through owned windows too), a window that keeps its input during modal
// loops heads its own even while owned, and a window whose owner goes, or
// that is made top-level, heads its own again. The backend is told each
// change.
TEST_F(WindowCore, EachOwnerTreeIsAnInputGroupOfItsOwn) {
    const plat::WindowId main = Make(plat::kNoWindow, plat::WS_POPUP, {0, 0, 400, 300});
    const plat::WindowId backtest = Make(plat::kNoWindow, plat::WS_POPUP, {400, 0, 800, 300});
    const plat::WindowId dialog = Make(plat::kNoWindow, plat::WS_POPUP, {50, 50, 150, 150});
    const plat::WindowId box = Make(plat::kNoWindow, plat::WS_POPUP, {60, 60, 100, 100});
    const plat::WindowId running = Make(plat::kNoWindow, plat::WS_POPUP, {70, 70, 120, 120});
    const plat::WindowId pane = Make(main, plat::WS_CHILD, {0, 0, 100, 100});
    const auto group = [](plat::WindowId w) { return plat::fake::Native(w)->inputGroup; };
    EXPECT_EQ(group(main), main);
    EXPECT_EQ(group(backtest), backtest);

    ASSERT_TRUE(plat::SetWindowOwner(dialog, pane));  // the pane's top-level window owns it
    ASSERT_TRUE(plat::SetWindowOwner(box, dialog));
    ASSERT_TRUE(plat::SetWindowOwner(running, pane));
    ASSERT_TRUE(plat::KeepInputDuringModalLoops(running));
    EXPECT_EQ(group(dialog), main);
    EXPECT_EQ(group(box), main) << "a window owned through another is in the tree's group";
    EXPECT_EQ(group(running), running);
    EXPECT_EQ(group(backtest), backtest);

    plat::fake::ClearCalls();
    ASSERT_TRUE(plat::SetWindowOwner(dialog, backtest));
    EXPECT_EQ(group(dialog), backtest);
    EXPECT_EQ(group(box), backtest) << "the windows it owns go along";
    EXPECT_EQ(plat::fake::CountCalls("inputgroup", running), 0) << "an unchanged group is not told again";

    plat::DestroyWindow(backtest);
    EXPECT_EQ(group(dialog), dialog) << "its owner gone, it heads a group of its own";
    EXPECT_EQ(group(box), dialog);

    // Made a child and then top-level again (the editor docked and floating), it heads its own
    // group again, told anew for its new native window.
    ASSERT_TRUE(plat::SetParent(dialog, main));
    plat::fake::ClearCalls();
    ASSERT_TRUE(plat::SetParent(dialog, plat::kNoWindow));
    EXPECT_EQ(plat::fake::CountCalls("inputgroup", dialog), 1);
    EXPECT_EQ(group(dialog), dialog);
}

// A window held by the modal loops of two windows (its own dialog, and a
// dialog of another window that keeps it from input too) is enabled again
// only when the last lets it go: as that one's loop returns, or at its end
// when its loop is the innermost. A window disabled before stays so.
TEST_F(WindowCore, AWindowHeldByTwoModalLoopsIsEnabledWhenTheLastEnds) {
    const TwoWindows windows = MakeTwoWindows();
    const auto [main, backtest, feedback, save] = windows;
    std::vector<std::string> seen;
    const auto look = [&](const char* when) {
        seen.push_back(windows.Enabled(when) + (plat::IsWindowVisible(feedback) ? " feedback-shown" : ""));
    };
    int pass = 0;
    plat::fake::SetIdleHook([&] {
        ++pass;
        if (pass == 1) {
            look("feedback open:");
            // Python回測's save dialog opens inside the feedback dialog's loop, holding both windows.
            const int result = plat::RunModal(save, backtest, main);
            look("save ended:");
            EXPECT_EQ(result, 2);
        } else if (pass == 2) {
            look("both open:");
            plat::EndModal(feedback, 1);  // the member closes the feedback dialog first
            look("feedback ended:");
        } else if (pass == 3) {
            plat::EndModal(save, 2);
        }
    });
    EXPECT_EQ(plat::RunModal(feedback, main), 1);
    plat::fake::SetIdleHook(nullptr);
    look("after:");
    EXPECT_EQ(seen, (std::vector<std::string>{"feedback open: backtest feedback-shown", "both open: feedback-shown",
                                              "feedback ended:", "save ended: backtest", "after: main backtest"}));

    // Disabled before the loop, the window stays disabled after it.
    plat::EnableWindow(main, false);
    plat::fake::SetIdleHook([&] { plat::EndModal(feedback, 1); });
    EXPECT_EQ(plat::RunModal(feedback, main), 1);
    plat::fake::SetIdleHook(nullptr);
    EXPECT_FALSE(plat::IsWindowEnabled(main));
}

// Dialogs of two windows, the second opened inside the first's loop (the main window's feedback
// dialog, then Python回測's save dialog), answered in both orders. A window whose dialog was
// answered while the other dialog's loop runs inside its own stays held until its loop returns,
// where the program acts on the answer: a close of it meanwhile is dropped and brings the open
// dialog forward (it used to be let go at the answer, and the close went through while the
// answer waited). A dialog whose loop is the innermost lets its window go at its answer.
TEST_F(WindowCore, AWindowStaysHeldFromItsDialogsAnswerUntilItsLoopReturns) {
    for (const bool outerFirst : {true, false}) {
        SCOPED_TRACE(outerFirst ? "the feedback dialog answered first" : "the save dialog answered first");
        const TwoWindows windows = MakeTwoWindows();
        const auto [main, backtest, feedback, save] = windows;
        std::vector<std::string> seen;
        const auto look = [&](const char* when) { seen.push_back(windows.Enabled(when)); };
        int pass = 0;
        plat::fake::SetIdleHook([&] {
            ++pass;
            if (pass == 1) {
                EXPECT_EQ(plat::RunModal(save, backtest), 2);
                look("save returned:");
            } else if (pass == 2 && outerFirst) {
                plat::EndModal(feedback, 1);
                look("feedback answered:");
                plat::fake::UserClosesWindow(main);
                EXPECT_EQ(plat::GetActiveWindow(), save) << "the open dialog did not come forward";
                plat::EndModal(save, 2);
            } else if (pass == 2) {
                plat::EndModal(save, 2);
                look("save answered:");
            } else if (pass == 3 && !outerFirst) {
                plat::EndModal(feedback, 1);
            }
        });
        EXPECT_EQ(plat::RunModal(feedback, main), 1);
        plat::fake::SetIdleHook(nullptr);
        look("feedback returned:");
        ASSERT_TRUE(plat::IsWindow(main)) << "the close went through";
        const std::vector<std::string> expected =
            outerFirst ? std::vector<std::string>{"feedback answered:", "save returned: backtest",
                                                  "feedback returned: main backtest"}
                       : std::vector<std::string>{"save answered: backtest", "save returned: backtest",
                                                  "feedback returned: main backtest"};
        EXPECT_EQ(seen, expected);
        for (plat::WindowId w : {main, backtest, feedback, save}) plat::DestroyWindow(w);
    }
}

TEST_F(WindowCore, QuitInsideModalLoopEndsItAndReachesTheOuterLoop) {
    const plat::WindowId owner = Make(plat::kNoWindow, plat::WS_POPUP, {0, 0, 100, 100});
    const plat::WindowId dialog = Make(plat::kNoWindow, plat::WS_POPUP, {0, 0, 50, 50});
    plat::PostQuitMessage(3);
    EXPECT_EQ(plat::RunModal(dialog, owner), plat::kModalQuit);
    EXPECT_TRUE(plat::IsWindowEnabled(owner));
    int code = 0;
    EXPECT_TRUE(plat::PumpMessages(&code));
    EXPECT_EQ(code, 3);
}

TEST_F(WindowCore, DestroyingTheDialogEndsItsModalLoop) {
    const plat::WindowId dialog = Make(plat::kNoWindow, plat::WS_POPUP, {0, 0, 50, 50});
    plat::PostMessage(dialog, plat::WM_CLOSE, 0, 0);  // DefWindowProc destroys it
    EXPECT_EQ(plat::RunModal(dialog, plat::kNoWindow), 0);
    EXPECT_FALSE(plat::IsWindow(dialog));
}

TEST_F(WindowCore, MessageBoxStaysOpenWhilePostedRepliesArrive) {
    const plat::WindowId owner = Make(plat::kNoWindow, plat::WS_POPUP, {0, 0, 100, 100});
    std::thread([owner] { plat::PostMessage(owner, 0x900, 0, 0); }).join();
    received.clear();
    int asked = 0;
    plat::fake::SetMessageBoxResponder([&](const plat::fake::MessageBoxCall& box) {
        ++asked;
        EXPECT_FALSE(plat::IsWindowEnabled(box.owner));
        const auto got = MessagesTo(owner);
        return std::find(got.begin(), got.end(), 0x900u) == got.end() ? 0 : plat::IDNO;
    });
    EXPECT_EQ(plat::MessageBox(owner, "要下載更新嗎？", "霽嵐策略", plat::MB_YESNO), plat::IDNO);
    EXPECT_GE(asked, 2);  // open before the reply arrived, answered after
    ASSERT_EQ(plat::fake::MessageBoxes().size(), 1u);
    EXPECT_EQ(plat::fake::MessageBoxes()[0].caption, "霽嵐策略");
    EXPECT_TRUE(plat::IsWindowEnabled(owner));
}

TEST_F(WindowCore, CaptureRedirectsMouseAndMovesRestoreTheClassCursor) {
    const plat::WindowId top = Make(plat::kNoWindow, plat::WS_POPUP, {0, 0, 300, 300});
    const plat::WindowId a = Make(top, plat::WS_CHILD, {0, 0, 100, 100});
    const plat::WindowId b = Make(top, plat::WS_CHILD, {100, 0, 200, 100});
    plat::SetCursor(a, plat::Cursor::SizeWE);
    plat::SetCapture(a);
    received.clear();
    plat::fake::Mouse(b, plat::WM_MOUSEMOVE, {5, 6}, plat::MK_LBUTTON);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].window, a);
    EXPECT_EQ(received[0].lParam, plat::MakeLParam(105, 6));
    EXPECT_EQ(plat::GetCursor(a), plat::Cursor::Arrow);
    plat::ReleaseCapture();
    plat::fake::Mouse(b, plat::WM_LBUTTONUP, {5, 6});
    EXPECT_EQ(received.back().window, b);
}

TEST_F(WindowCore, FocusRectanglesToggle) {
    const plat::WindowId w = Make(plat::kNoWindow, plat::WS_POPUP, {0, 0, 100, 100});
    plat::DrawFocusRect(w, {1, 0, 5, 100});
    plat::DrawFocusRect(w, {9, 0, 13, 100});
    plat::DrawFocusRect(w, {1, 0, 5, 100});
    EXPECT_EQ(plat::fake::Native(w)->focusRects, (std::vector<plat::Rect>{{9, 0, 13, 100}}));
}

TEST_F(WindowCore, FocusAndActivationSendTheirMessages) {
    const plat::WindowId one = Make(plat::kNoWindow, plat::WS_POPUP, {0, 0, 10, 10});
    const plat::WindowId two = Make(plat::kNoWindow, plat::WS_POPUP, {0, 0, 10, 10});
    plat::SetFocus(one);
    received.clear();
    plat::SetFocus(two);
    EXPECT_EQ(MessagesTo(one), (std::vector<std::uint32_t>{plat::WM_KILLFOCUS}));
    EXPECT_EQ(MessagesTo(two), (std::vector<std::uint32_t>{plat::WM_SETFOCUS}));
    plat::SetForegroundWindow(one);
    plat::SetForegroundWindow(two);
    EXPECT_EQ(plat::GetActiveWindow(), two);
    EXPECT_EQ(received.back().message, plat::WM_ACTIVATE);
    EXPECT_EQ(received.back().wParam, plat::WA_ACTIVE);
}

TEST_F(WindowCore, MaximiseAndRestoreKeepTheRestoreRectangle) {
    plat::fake::SetWorkArea({0, 0, 1600, 860});
    const plat::WindowId w = Make(plat::kNoWindow, plat::WS_POPUP, {50, 60, 450, 360});
    plat::ShowWindow(w, plat::SW_MAXIMIZE);
    EXPECT_TRUE(plat::IsZoomed(w));
    EXPECT_EQ(plat::GetWindowRect(w), (plat::Rect{0, 0, 1600, 860}));
    plat::ShowWindow(w, plat::SW_SHOWNORMAL);
    EXPECT_FALSE(plat::IsZoomed(w));
    EXPECT_EQ(plat::GetWindowRect(w), (plat::Rect{50, 60, 450, 360}));
}

TEST_F(WindowCore, PaintErasesWithTheClassBackgroundUnlessTheProcedureDeclines) {
    const plat::WindowId w = Make(plat::kNoWindow, plat::WS_POPUP, {0, 0, 10, 10});
    plat::fake::Paint(w);
    EXPECT_EQ(plat::fake::Native(w)->eraseCount, 1);
    EXPECT_EQ(plat::fake::Native(w)->lastErase, plat::Rgb(1, 2, 3));
}

// ---- The UI thread, fair pumping and message payloads ----

#if !defined(NDEBUG) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
TEST_F(WindowCore, WindowCallsFromAnotherThreadAbort) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const plat::WindowId w = Make(plat::kNoWindow, plat::WS_POPUP, {0, 0, 10, 10});
    EXPECT_DEATH(std::thread([w] { plat::ShowWindow(w, plat::SW_SHOW); }).join(), "other than the UI thread");
    EXPECT_DEATH(std::thread([] { plat::PumpMessages(); }).join(), "other than the UI thread");
    EXPECT_DEATH(std::thread([] { plat::GetWorkArea(); }).join(), "other than the UI thread");
    EXPECT_DEATH(std::thread([] { plat::MessageBox(plat::kNoWindow, "x", "y", plat::MB_OK); }).join(),
                 "other than the UI thread");
    // Posting is the one thing a worker may do.
    std::thread([w] { EXPECT_TRUE(plat::PostMessage(w, plat::WM_APP, 0, 0)); }).join();
    EXPECT_EQ(plat::PendingMessageCount(), 1u);
}
#endif

// A window that posts itself the next message while handling one: the
// fastest poster there is.
plat::LResult ChainProc(plat::WindowId w, std::uint32_t m, plat::WParam wp, plat::LParam lp) {
    received.push_back(plat::Message{w, m, wp, lp});
    if (m == plat::WM_APP && wp < 100000) plat::PostMessage(w, plat::WM_APP, wp + 1, 0);
    return 0;
}

TEST_F(WindowCore, PumpTakesOnlyWhatWasQueuedAndStillRunsDueTimers) {
    const plat::WindowId w = MakeWithProc("Chain", ChainProc);
    plat::SetTimer(w, 9, 50);
    plat::PostMessage(w, plat::WM_APP, 0, 0);
    plat::AdvanceManualClock(50);
    received.clear();
    EXPECT_FALSE(plat::PumpMessages());
    auto count = [](std::uint32_t message) {
        return std::count_if(received.begin(), received.end(), [&](const auto& m) { return m.message == message; });
    };
    EXPECT_EQ(count(plat::WM_APP), 1);
    EXPECT_EQ(count(plat::WM_TIMER), 1);
    EXPECT_EQ(plat::PendingMessageCount(), 1u);  // the next link waits for the next pass
    received.clear();
    EXPECT_FALSE(plat::PumpMessages());
    EXPECT_EQ(count(plat::WM_APP), 1);
    EXPECT_EQ(received.back().wParam, 1u);
}

// A timer whose handling takes longer than its interval comes once per pass
// (without that rule this pump would never return).
plat::LResult SlowTimerProc(plat::WindowId w, std::uint32_t m, plat::WParam wp, plat::LParam lp) {
    received.push_back(plat::Message{w, m, wp, lp});
    if (m == plat::WM_TIMER && received.size() < 1000) plat::AdvanceManualClock(20);
    return 0;
}

TEST_F(WindowCore, SlowTimerFiresOncePerPump) {
    const plat::WindowId w = MakeWithProc("SlowTimer", SlowTimerProc);
    plat::SetTimer(w, 1, 10);
    plat::AdvanceManualClock(10);
    received.clear();
    plat::PumpMessages();
    EXPECT_EQ(received.size(), 1u);
    plat::PumpMessages();
    EXPECT_EQ(received.size(), 2u);
}

struct Reply {
    static inline int alive = 0;
    Reply() { ++alive; }
    ~Reply() { --alive; }
    int value = 7;
};

plat::LResult OwningProc(plat::WindowId w, std::uint32_t m, plat::WParam wp, plat::LParam lp) {
    if (m == 0x900) {
        std::unique_ptr<Reply> reply(reinterpret_cast<Reply*>(lp));
        received.push_back(plat::Message{w, m, static_cast<plat::WParam>(reply->value), 0});
        return 0;
    }
    return plat::DefWindowProc(w, m, wp, lp);
}

TEST_F(WindowCore, PayloadsOfDroppedMessagesAreFreed) {
    const plat::WindowId kept = MakeWithProc("Owning", OwningProc);
    const plat::WindowId gone = MakeWithProc("Owning", OwningProc);

    // Window gone before the post: freed at once, on the posting thread.
    const plat::WindowId closed = MakeWithProc("Owning", OwningProc);
    plat::DestroyWindow(closed);
    std::thread([closed] {
        EXPECT_FALSE(plat::PostOwned(closed, 0x900, 0, std::make_unique<Reply>()));
        EXPECT_EQ(Reply::alive, 0);
    }).join();
    EXPECT_FALSE(plat::PostOwned(plat::kNoWindow, 0x900, 0, std::make_unique<Reply>()));
    EXPECT_EQ(Reply::alive, 0);

    // Window gone while the message waits: freed when the queue reaches it;
    // a delivered message belongs to the procedure.
    std::thread([kept, gone] {
        EXPECT_TRUE(plat::PostOwned(gone, 0x900, 0, std::make_unique<Reply>()));
        EXPECT_TRUE(plat::PostOwned(kept, 0x900, 0, std::make_unique<Reply>()));
    }).join();
    EXPECT_EQ(Reply::alive, 2);
    plat::DestroyWindow(gone);
    received.clear();
    plat::PumpMessages();
    EXPECT_EQ(Reply::alive, 0);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].window, kept);
    EXPECT_EQ(received[0].wParam, 7u);

    // Still queued when the queue is cleared.
    plat::PostOwned(kept, 0x900, 0, std::make_unique<Reply>());
    plat::fake::Reset();
    EXPECT_EQ(Reply::alive, 0);
}

}  // namespace

// A second start's request arrives as a posted SC_RESTORE from the listener
// thread: a minimised window comes back and to the front; a hidden one stays
// hidden (the main window is hidden while the login runs).
TEST_F(WindowCore, PostedRestoreCommandRestoresAndRaisesTheWindow) {
    const plat::WindowId w = Make(plat::kNoWindow, plat::WS_OVERLAPPEDWINDOW | plat::WS_VISIBLE, {0, 0, 300, 200});
    const plat::WindowId hidden = Make(plat::kNoWindow, plat::WS_OVERLAPPEDWINDOW, {0, 0, 300, 200});
    plat::ShowWindow(w, plat::SW_MINIMIZE);
    ASSERT_TRUE(plat::IsIconic(w));
    plat::fake::ClearCalls();
    std::thread([&] {
        plat::PostMessage(w, plat::WM_SYSCOMMAND, plat::SC_RESTORE, 0);
        plat::PostMessage(hidden, plat::WM_SYSCOMMAND, plat::SC_RESTORE, 0);
    }).join();
    plat::PumpMessages();
    EXPECT_FALSE(plat::IsIconic(w));
    EXPECT_TRUE(plat::IsWindowVisible(w));
    EXPECT_EQ(plat::fake::CountCalls("raise", w), 1);
    EXPECT_FALSE(plat::IsWindowVisible(hidden));
}
