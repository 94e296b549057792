// The OpenGL view on the in-memory window backend, with a stand-in surface
// that counts frames, the recording device and the manual clock: the message
// table, the redraw rule, typed characters, service replies and the backtest
// window, the composition window, and what happens when the surface cannot
// be made.
#include "win32/ViewTestSupport.h"

#include "clipboard/ClipboardService.h"
#include "controls/EditBase.h"
#include "controls/RichEdit.h"
#include "stringlist/StringList.h"
#include "editor/PythonForm.h"
#include "gameform/GameForm.h"
#include "CountingSurface.h"
#include "gameform/ViewSurface.h"
#include "plat/debug.h"
#include "plat/dialog.h"
#include "plat/fake.h"
#include "plat/fake_clipboard.h"
#include "plat/fake_ime.h"
#include "plat/ime.h"
#include "plat/ui_queue.h"
#include "screens/MainUI.h"
#include "wickcenter/ServiceReplies.h"
#include "wickcenter/WickCenter.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

namespace {

class Parent : public WinForm {
public:
    std::string ClassName() const override { return "ViewParent"; }
};

// The suite carries the class's name; the class itself is ::GameForm here.
class GameForm : public ::testing::Test {
protected:
    void SetUp() override {
        plat::fake::Reset();
        plat::fake::ClearImeCalls();
        plat::SetManualClock(5000);
        UseFixedMetricsFonts();
        parent_ = new Parent();
        ASSERT_TRUE(parent_->Create(plat::kNoWindow, 0));
        int width = 800, height = 600;
        parent_->SetClientSize(width, height);
        // The view draws only while it is on screen.
        plat::ShowWindow(parent_->Handle(), plat::SW_SHOW);
    }
    void TearDown() override {
        if (view_ != nullptr) delete view_;
        for (auto forms = WinForm::Forms(); !forms.empty(); forms = WinForm::Forms()) forms.back().second->Close();
        plat::PumpMessages();
        plat::fake::Reset();
        plat::UseRealClock();
        plat::SetDebugSink(nullptr);
        ::RTContext::MakeFont() = nullptr;
    }
    void MakeView(bool surfaceWorks = true) {
        auto surface = std::make_unique<CountingSurface>(surfaceWorks);
        surface_ = surface.get();
        auto device = std::make_unique<RecordingRenderDevice>();
        device_ = device.get();
        view_ = new ::GameForm(parent_->Handle(), std::move(surface), std::move(device));
        view_->deleteOnClose = false;
        view_->Show(true);
    }
    // A shown screen in the view's root manager, noting into the journal.
    Screen* NewScreen(const std::string& objects) {
        std::ofstream(folder_.Path("s.xml")) << "<?xml version=\"1.0\"?>\n<RZProject><Objects>" << objects
                                             << "</Objects></RZProject>\n";
        auto* screen = new Screen(journal_, "s", "s");
        EXPECT_TRUE(screen->LoadLayout(folder_.Path("s.xml")));
        screen->SetVisible(true);
        return screen;
    }
    plat::LResult Send(std::uint32_t message, plat::WParam w = 0, plat::LParam l = 0) {
        return plat::SendMessage(view_->Handle(), message, w, l);
    }
    std::vector<std::string> Events(int code) {
        std::vector<std::string> found;
        const std::string prefix = "s: event " + std::to_string(code);
        for (const std::string& line : journal_) {
            if (line == prefix) found.push_back(line);
        }
        return found;
    }

    Journal journal_;
    std::vector<std::string> typed_;
    testsupport::TempFolder folder_;
    Parent* parent_ = nullptr;
    ::GameForm* view_ = nullptr;
    CountingSurface* surface_ = nullptr;
    RecordingRenderDevice* device_ = nullptr;
};

TEST_F(GameForm, BuildsTheToolkitOnTheParentsSizeAtTheDisplayScale) {
    plat::fake::SetDpi(144);
    MakeView();
    EXPECT_EQ(GlobalGameForm, view_);
    EXPECT_EQ(::RTContext::Get(), view_->GetContext());
    EXPECT_FLOAT_EQ(view_->GetContext()->GetScaleX(), 1.5f);
    EXPECT_EQ(::RTContext::GetDragThreshold(), 15);
    int width = 0, height = 0;
    device_->GetSize(width, height);
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 600);
    EXPECT_EQ(view_->ClassName(), "GameForm");
}

TEST_F(GameForm, InputIsFollowedByAFrameAndEraseByNothing) {
    MakeView();
    ControlBase* panel = NewScreen(LayoutObject("p", kPanelKind, 0, 0, 10, 10))->Control("p");
    ASSERT_NE(panel, nullptr);
    const int before = surface_->swaps;
    EXPECT_EQ(Send(plat::WM_ERASEBKGND), 0);
    EXPECT_EQ(surface_->swaps, before);
    Send(plat::WM_MOUSEMOVE, 0, plat::MakeLParam(10, 10));
    EXPECT_EQ(surface_->swaps, before + 1);
    Send(plat::WM_NULL);  // nothing pending: no frame
    EXPECT_EQ(surface_->swaps, before + 1);
    // A queued event is a pending repaint: its frame shows what the event changed.
    view_->GetContext()->PostEvent(17, 0, 0);
    panel->Left += 5;
    Send(plat::WM_NULL);
    EXPECT_EQ(surface_->swaps, before + 2);
    Send(plat::WM_TIMER, 2);
    EXPECT_EQ(surface_->swaps, before + 2);
    panel->Left += 5;
    Send(plat::WM_TIMER, ::GameForm::kRedrawTimer);
    EXPECT_EQ(surface_->swaps, before + 3);
    EXPECT_FALSE(view_->IsRedrawNeeded());
}

// The half-second frame and a frame the toolkit asks for are drawn only when
// they show something new (an idle page's frames cost 5 % of a core in
// software): a step of an animation, a blinking caret. The next frame after
// the window was exposed or off the screen is drawn whatever it shows.
TEST_F(GameForm, TheRedrawTimersFrameIsDrawnOnlyWhenItShowsSomethingNew) {
    MakeView();
    Screen* screen = NewScreen(LayoutObject("p", kPanelKind, 0, 0, 10, 10) + LayoutObject("e", kEditKind, 20, 0, 80, 20));
    ControlBase* panel = screen->Control("p");
    ControlBase* edit = screen->Control("e");
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(edit, nullptr);
    Send(plat::WM_MOUSEMOVE, 0, plat::MakeLParam(300, 300));
    const auto halfSeconds = [&](int count) {
        const int before = surface_->swaps;
        for (int i = 0; i < count; ++i) {
            plat::AdvanceManualClock(::GameForm::kRedrawMs);
            plat::PumpMessages();
        }
        return surface_->swaps - before;
    };
    halfSeconds(1);  // the edit's first update sizes it to its font
    EXPECT_EQ(halfSeconds(4), 0);
    panel->Left += 1;  // moved by time, as an animation moves a control
    EXPECT_EQ(halfSeconds(4), 1);
    view_->GetContext()->PostEvent(17, 0, 0);
    plat::PostMessage(view_->Handle(), plat::WM_NULL, 0, 0);
    EXPECT_EQ(halfSeconds(1), 0) << "a queued event that changed nothing";

    Send(plat::WM_PAINT);
    EXPECT_EQ(halfSeconds(2), 1);
    plat::ShowWindow(parent_->Handle(), plat::SW_HIDE);
    EXPECT_EQ(halfSeconds(1), 0);
    plat::ShowWindow(parent_->Handle(), plat::SW_SHOW);
    EXPECT_EQ(halfSeconds(2), 1);

    // A focused edit's caret blinks every half second: each frame shows it.
    const plat::LParam inEdit = plat::MakeLParam(edit->Left + 5, edit->Top + 5);
    Send(plat::WM_MOUSEMOVE, 0, inEdit);
    Send(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, inEdit);
    Send(plat::WM_LBUTTONUP, 0, inEdit);
    ASSERT_EQ(view_->GetContext()->GetFocusedControl(), edit);
    EXPECT_EQ(halfSeconds(4), 4);
}

// On a surface that keeps its back buffer, a frame in which only the focused
// box's caret blinked redraws the caret's own rectangle alone (drawn whole in
// software, each blink cost 6 % of a core); any other change, or a surface
// that loses its back buffer, draws the whole frame.
TEST_F(GameForm, ABlinkingCaretRedrawsItselfAlone) {
    MakeView();
    surface_->keepsBackBuffer = true;
    Screen* screen = NewScreen(LayoutObject("p", kPanelKind, 0, 0, 10, 10) + LayoutObject("e", kEditKind, 20, 0, 80, 20));
    ControlBase* panel = screen->Control("p");
    ControlBase* edit = screen->Control("e");
    const plat::LParam inEdit = plat::MakeLParam(edit->Left + 5, edit->Top + 5);
    Send(plat::WM_MOUSEMOVE, 0, inEdit);
    Send(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, inEdit);
    Send(plat::WM_LBUTTONUP, 0, inEdit);
    Send(plat::WM_MOUSEMOVE, 0, plat::MakeLParam(300, 300));
    ASSERT_EQ(view_->GetContext()->GetFocusedControl(), edit);
    const auto halfSecond = [&] {
        device_->ClearCalls();
        const int before = surface_->swaps;
        plat::AdvanceManualClock(::GameForm::kRedrawMs);
        plat::PumpMessages();
        return surface_->swaps - before;
    };
    halfSecond();
    // The caret (3 pixels wide, the box's height) with a margin of 2.
    const int caretX = edit->Left + dynamic_cast<EditBase*>(edit)->CaretScreenX;
    const std::vector<int> caret{caretX - 2, edit->Top - 2, caretX + 5, edit->Top + edit->Height + 2};
    for (int blink = 0; blink < 4; ++blink) {
        ASSERT_EQ(halfSecond(), 1) << blink;
        const auto damage = device_->CallsNamed("Damage");
        ASSERT_EQ(damage.size(), 2u) << blink;
        EXPECT_EQ(damage[0].values, caret) << blink;
        EXPECT_TRUE(damage[1].values.empty()) << "the next frame is whole again";
    }
    panel->Left += 1;
    EXPECT_EQ(halfSecond(), 1);
    EXPECT_TRUE(device_->CallsNamed("Damage").empty()) << "a change beside the caret";

    surface_->keepsBackBuffer = false;
    halfSecond();
    for (int blink = 0; blink < 3; ++blink) {
        ASSERT_EQ(halfSecond(), 1) << blink;
        EXPECT_TRUE(device_->CallsNamed("Damage").empty()) << "a back buffer that is not kept";
    }
}

// While more of the user's input waits, a message's frame waits for it: a
// burst of keys is drawn once, after its last message, and a steady stream
// still gets a frame every so many messages.
TEST_F(GameForm, InputWaitingBehindAMessageIsDrawnInOneFrameAfterIt) {
    MakeView();
    ControlBase* panel = NewScreen(LayoutObject("p", kPanelKind, 0, 0, 10, 10))->Control("p");
    ASSERT_NE(panel, nullptr);
    const int before = surface_->swaps;
    plat::fake::SetInputPending(true);
    for (char c : std::string("hello")) {
        Send(plat::WM_KEYDOWN, static_cast<plat::WParam>(std::toupper(c)));
        Send(plat::WM_CHAR, static_cast<plat::WParam>(c));
    }
    EXPECT_EQ(surface_->swaps, before);
    EXPECT_TRUE(view_->IsRedrawNeeded());
    plat::fake::SetInputPending(false);
    Send(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, plat::MakeLParam(5, 5));
    EXPECT_EQ(surface_->swaps, before + 1);
    EXPECT_FALSE(view_->IsRedrawNeeded());

    plat::fake::SetInputPending(true);
    for (int i = 0; i <= ::GameForm::kMaxDeferredFrames; ++i) Send(plat::WM_MOUSEMOVE, 0, plat::MakeLParam(i, 5));
    EXPECT_EQ(surface_->swaps, before + 2);
    // The redraw timer's frame waits for a held frame that is due sooner, and
    // for input that is already there: that is read first.
    Send(plat::WM_CHAR, 'x');
    Send(plat::WM_TIMER, ::GameForm::kRedrawTimer);
    EXPECT_EQ(surface_->swaps, before + 2);
    Send(plat::WM_TIMER, ::GameForm::kFrameDueTimer);
    EXPECT_EQ(surface_->swaps, before + 3);
    // The frames below show what the event and the time changed.
    view_->GetContext()->PostEvent(17, 0, 0);
    panel->Left += 5;
    Send(plat::WM_TIMER, ::GameForm::kRedrawTimer);
    EXPECT_EQ(surface_->swaps, before + 3);
    EXPECT_TRUE(view_->IsRedrawNeeded());
    Send(plat::WM_TIMER, ::GameForm::kFrameDueTimer);
    EXPECT_EQ(surface_->swaps, before + 4);
    plat::fake::SetInputPending(false);
    panel->Left += 5;
    Send(plat::WM_TIMER, ::GameForm::kRedrawTimer);
    EXPECT_EQ(surface_->swaps, before + 5);
}

// Keys are drawn once they pause: a burst of typing is one frame, due a
// short pause after its last key and never the redraw timer's half second
// later, also while events other than input stay pending all along.
TEST_F(GameForm, TheLastKeyOfABurstIsDrawnAfterAShortPauseNotByTheRedrawTimer) {
    MakeView();
    for (const bool otherEventsPending : {false, true}) {
        SCOPED_TRACE(otherEventsPending);
        plat::fake::SetInputPending(otherEventsPending);
        const int before = surface_->swaps;
        for (char c : std::string("2330")) {
            Send(plat::WM_KEYDOWN, static_cast<plat::WParam>(c));
            Send(plat::WM_CHAR, static_cast<plat::WParam>(c));
            Send(plat::WM_KEYUP, static_cast<plat::WParam>(c));
            plat::AdvanceManualClock(::GameForm::kTypingPauseMs / 2);
            plat::PumpMessages();
        }
        EXPECT_EQ(surface_->swaps, before);
        EXPECT_TRUE(view_->IsRedrawNeeded());
        plat::AdvanceManualClock(::GameForm::kTypingPauseMs);
        plat::PumpMessages();
        EXPECT_EQ(surface_->swaps, before + 1);
        EXPECT_FALSE(view_->IsRedrawNeeded());
        // Due once: nothing more until the next change.
        plat::AdvanceManualClock(::GameForm::kTypingPauseMs);
        plat::PumpMessages();
        EXPECT_EQ(surface_->swaps, before + 1);
    }
    plat::fake::SetInputPending(false);
}

// A held key repeats every 30 ms or so, each repeat a key down and its
// character: every key put the typing pause off again and the redraw timer
// waited for the held frame, so the change showed once in 32 messages (every
// half second). While keys keep coming each one shows within kLongestHoldMs,
// with input waiting behind it or not, and frames are still held between
// them.
TEST_F(GameForm, AHeldKeysRepeatsShowWithinAHundredMilliseconds) {
    MakeView();
    constexpr std::uint32_t kStepMs = 10;
    constexpr std::uint32_t kRepeatMs = 30;
    constexpr std::uint32_t kHeldMs = 1500;
    for (const bool inputPending : {false, true}) {
        SCOPED_TRACE(inputPending);
        plat::fake::SetInputPending(inputPending);
        std::vector<std::uint32_t> keys;
        std::vector<std::uint32_t> frames;
        int swaps = surface_->swaps;
        for (std::uint32_t at = 0; at < kHeldMs; at += kStepMs) {
            if (at % kRepeatMs == 0) {
                keys.push_back(at);
                Send(plat::WM_KEYDOWN, 'A');
                Send(plat::WM_CHAR, 'a');
            }
            plat::AdvanceManualClock(kStepMs);
            plat::PumpMessages();
            if (surface_->swaps != swaps) frames.push_back(at + kStepMs);
            swaps = surface_->swaps;
        }
        for (const std::uint32_t key : keys) {
            const auto shown = std::lower_bound(frames.begin(), frames.end(), key);
            if (shown == frames.end()) {
                // The last repeats: within the hold at the end of the run.
                EXPECT_GT(key + ::GameForm::kLongestHoldMs, kHeldMs);
                continue;
            }
            EXPECT_LE(*shown - key, ::GameForm::kLongestHoldMs) << "the key at " << key;
        }
        EXPECT_LT(frames.size(), keys.size() / 2);
        // The key up ends the repeat; its frame comes after the typing pause.
        Send(plat::WM_KEYUP, 'A');
        plat::AdvanceManualClock(::GameForm::kTypingPauseMs);
        plat::PumpMessages();
        EXPECT_FALSE(view_->IsRedrawNeeded());
    }
    plat::fake::SetInputPending(false);
}

TEST_F(GameForm, TheRedrawTimerRunsEveryHalfSecond) {
    MakeView();
    const int before = surface_->swaps;
    plat::AdvanceManualClock(::GameForm::kRedrawMs);
    plat::PumpMessages();
    EXPECT_EQ(surface_->swaps, before + 1);
}

TEST_F(GameForm, OffTheScreenTheViewMovesItsScreensOnWithoutDrawing) {
    MakeView();
    NewScreen(LayoutObject("p", kPanelKind, 0, 0, 10, 10));
    Send(plat::WM_TIMER, ::GameForm::kRedrawTimer);  // the screen's first update
    plat::ShowWindow(parent_->Handle(), plat::SW_HIDE);
    const int swaps = surface_->swaps;
    const std::size_t drawCalls = device_->Calls().size();
    journal_.clear();

    plat::AdvanceManualClock(::GameForm::kRedrawMs);
    plat::PumpMessages();
    plat::PostMessage(view_->Handle(), MSG_BLOCK_LIST, 0, 0);
    plat::PumpMessages();
    EXPECT_EQ(surface_->swaps, swaps);
    EXPECT_EQ(device_->Calls().size(), drawCalls);
    // The timer's update and the reply still reach the screen, with the time gone by.
    EXPECT_EQ(journal_, (Journal{"s: update 0.500000", "s: event " + std::to_string(ui_event::kServiceReply),
                                 "s: update 0.000000"}));

    // Shown again, the next message draws at once.
    plat::ShowWindow(parent_->Handle(), plat::SW_SHOW);
    Send(plat::WM_NULL);
    EXPECT_EQ(surface_->swaps, swaps + 1);
}

TEST_F(GameForm, ControlCharactersAndEscapeFollowTheirRules) {
    MakeView();
    NewScreen(LayoutObject("p", kPanelKind, 0, 0, 10, 10));
    Send(plat::WM_KEYDOWN, plat::VK_BACK);
    Send(plat::WM_CHAR, 0x08);
    Send(plat::WM_KEYUP, plat::VK_BACK);
    EXPECT_EQ(Events(10).size(), 1u);
    EXPECT_EQ(Events(11).size(), 1u);
    EXPECT_TRUE(Events(12).empty());
    journal_.clear();
    Send(plat::WM_KEYDOWN, plat::VK_ESCAPE);
    Send(plat::WM_KEYUP, plat::VK_ESCAPE);
    EXPECT_TRUE(Events(10).empty());
    EXPECT_EQ(Events(11).size(), 1u);
}

TEST_F(GameForm, ASurrogatePairArrivesAsOneCharacter) {
    MakeView();
    Screen* screen = NewScreen(LayoutObject("p", kPanelKind, 0, 0, 10, 10));
    std::vector<std::string> texts;
    screen->onEvent = [&](const UIEvent& event) {
        if (event.code == ui_event::kChar) texts.emplace_back(reinterpret_cast<const char*>(event.value1));
    };
    for (char16_t unit : {u'中', char16_t(0xD83D), char16_t(0xDE00), char16_t(0xDE00), char16_t(0xD83D), u'a'}) {
        Send(plat::WM_CHAR, unit);
    }
    // The lone second half and the high half without its partner give nothing.
    EXPECT_EQ(texts, (std::vector<std::string>{"中", "😀", "a"}));
}

TEST_F(GameForm, ARightDoubleClickIsTheOnlyRightPressTheToolkitSees) {
    MakeView();
    Send(plat::WM_RBUTTONDOWN, 0, plat::MakeLParam(70, 80));
    Send(plat::WM_RBUTTONUP, 0, plat::MakeLParam(70, 80));
    int x = 0, y = 0;
    view_->GetContext()->GetManager()->GetLastPointer(x, y);
    EXPECT_EQ(x, 0);
    Send(plat::WM_RBUTTONDBLCLK, 0, plat::MakeLParam(33, 44));
    view_->GetContext()->GetManager()->GetLastPointer(x, y);
    EXPECT_EQ(x, 33);
    EXPECT_EQ(y, 44);
}

TEST_F(GameForm, ServiceRepliesReachTheScreensAtTheNextFrame) {
    MakeView();
    Screen* screen = NewScreen(LayoutObject("p", kPanelKind, 0, 0, 10, 10));
    std::vector<std::pair<std::intptr_t, std::intptr_t>> replies;
    screen->onEvent = [&](const UIEvent& event) {
        if (event.code == ui_event::kServiceReply) replies.emplace_back(event.value1, event.value2);
    };
    plat::PostMessage(view_->Handle(), MSG_BLOCK_LIST, static_cast<plat::WParam>(-1), 0);
    plat::PostMessage(view_->Handle(), 0x909, 0, 0);  // outside the range
    plat::PumpMessages();
    EXPECT_EQ(replies, (std::vector<std::pair<std::intptr_t, std::intptr_t>>{{MSG_BLOCK_LIST, -1}}));
}

TEST_F(GameForm, BacktestCodeRepliesReuseOneWindowAndShowItAgain) {
    WickCenter center(nullptr);
    MakeView();
    center.backtestCode.Set("print(1)\n");
    center.backtestName.Set("均線多頭");
    Send(MSG_BACKTEST_CODE, 0);
    PythonForm* window = view_->GetBacktestWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetText(), "Python回測");
    EXPECT_EQ(window->StrategyName(), "均線多頭") << "the code's NAME line may hold the name asked for";
    EXPECT_TRUE(window->IsVisible());
    std::string code;
    window->GetCode(code);
    EXPECT_EQ(code, "print(1)\n");
    EXPECT_TRUE(window->IsDirty());
    window->Show(false);  // the user closed it
    center.backtestCode.Set("print(2)\n");
    Send(MSG_BACKTEST_CODE, static_cast<plat::WParam>(-1));  // a failure still shows it
    EXPECT_EQ(view_->GetBacktestWindow(), window);
    EXPECT_TRUE(window->IsVisible());
    window->GetCode(code);
    EXPECT_EQ(code, "print(2)\n");
}

TEST_F(GameForm, SaveAndNameDialogsGoThroughTheirHooks) {
    WickCenter center(nullptr);
    MakeView();
    int asked = 0;
    ::GameForm::SaveBacktestCodeDialog() = [&](::GameForm&) {
        ++asked;
        return true;
    };
    EXPECT_EQ(Send(plat::WM_COMMAND, ::GameForm::kSaveCommand), 0);  // no code: nothing shown
    EXPECT_EQ(asked, 0);
    center.backtestCode.Set("x = 1\n");
    view_->folderChooser = parent_;
    EXPECT_FALSE(view_->SaveBacktestCode());
    view_->folderChooser = nullptr;
    EXPECT_EQ(Send(plat::WM_COMMAND, ::GameForm::kSaveCommand), 1);
    EXPECT_EQ(asked, 1);
    ::GameForm::SaveBacktestCodeDialog() = nullptr;
    EXPECT_FALSE(view_->SaveBacktestCode());
    std::string name, description;
    EXPECT_FALSE(view_->AskStrategyName(name, description));
}

TEST_F(GameForm, TheCompositionWindowFollowsTheFocusedEditOrTheMethodCloses) {
    MakeView();
    Screen* screen = NewScreen(LayoutObject("e", kEditKind, 40, 60, 200, 24));
    Send(plat::WM_IME_STARTCOMPOSITION);
    ASSERT_EQ(plat::fake::ImeCalls().size(), 1u);
    EXPECT_EQ(plat::fake::ImeCalls()[0].kind, plat::fake::ImeCall::Open);
    EXPECT_FALSE(plat::fake::ImeCalls()[0].open);

    auto* edit = dynamic_cast<EditBase*>(screen->Control("e"));
    view_->GetContext()->GetManager()->GetDesktop()->SetFocus(edit);
    EXPECT_EQ(plat::GetFocus(), view_->Handle());  // keys now come to the view
    Send(plat::WM_CHAR, 'a');
    Send(plat::WM_CHAR, 'b');
    plat::fake::ClearImeCalls();
    Send(plat::WM_IME_COMPOSITION);
    const auto& calls = plat::fake::ImeCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].font.face, "微軟正黑體");
    EXPECT_EQ(calls[0].font.height, -16);  // size 12 at scale 1
    EXPECT_EQ(calls[1].kind, plat::fake::ImeCall::Window);
    EXPECT_GT(edit->CaretScreenX, 0);
    EXPECT_EQ(calls[1].point.x, 40 + edit->CaretScreenX);
    EXPECT_EQ(calls[1].point.y, 60);
}

// What a box holds: an edit's text, or a rich edit's lines joined.
std::string TextOf(ControlBase* box) {
    if (auto* rich = dynamic_cast<RichEdit*>(box)) {
        std::string text;
        JoinLines(rich->Lines, text, false);
        return text;
    }
    return dynamic_cast<EditBase*>(box)->Text;
}

class GameFormKeys : public GameForm {
protected:
    void SetUp() override {
        GameForm::SetUp();
        plat::fake::ResetClipboard();
        clipboard_ = CreateClipboardService();
        MakeView();
        screen_ = NewScreen(LayoutObject("e", kEditKind, 10, 10, 300, 24) +
                            LayoutObject("r", kRichEditKind, 10, 60, 300, 48) +
                            LayoutObject("b", kButtonKind, 10, 200, 80, 30));
    }
    void TearDown() override {
        clipboard_.reset();
        plat::fake::ResetClipboard();
        GameForm::TearDown();
    }
    void ClickAt(int x, int y) {
        Send(plat::WM_MOUSEMOVE, 0, plat::MakeLParam(x, y));
        Send(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, plat::MakeLParam(x, y));
        Send(plat::WM_LBUTTONUP, 0, plat::MakeLParam(x, y));
    }
    void Focus(ControlBase* box) { ClickAt(box->Left + box->Width - 4, box->Top + 4); }
    // A typed key as the system reports it: key down, its character, key up.
    void Type(const std::string& text) {
        for (char c : text) {
            const auto key = static_cast<plat::WParam>(std::toupper(static_cast<unsigned char>(c)));
            Send(plat::WM_KEYDOWN, key);
            Send(plat::WM_CHAR, static_cast<unsigned char>(c));
            Send(plat::WM_KEYUP, key);
        }
    }
    // A committed text of the input method: its UTF-16 units, no keys.
    void Commit(const std::u16string& text) {
        for (char16_t unit : text) Send(plat::WM_CHAR, unit);
    }
    // The modifier held while the letter is pressed. The platform decides
    // that such a key is a command and sends no character for it.
    void Chord(std::uint32_t modifier, char letter) {
        plat::fake::SetKeyDown(modifier, true);
        Send(plat::WM_KEYDOWN, modifier);
        Send(plat::WM_KEYDOWN, static_cast<plat::WParam>(letter));
        Send(plat::WM_KEYUP, static_cast<plat::WParam>(letter));
        Send(plat::WM_KEYUP, modifier);
        plat::fake::SetKeyDown(modifier, false);
    }

    static constexpr int kRichEditKind = 13;
    std::unique_ptr<::ClipboardService> clipboard_;
    Screen* screen_ = nullptr;
};

// Ctrl+A, C, X and V through the view's key road select, copy, cut and
// paste in a single- and a multi-line box, and Alt with a letter does
// nothing. The keys come as the platform sends them: a key down and up with
// no character. That the platform sends no character for a letter with
// Control or Alt held, so that none goes in, is checked where GTK's keys
// become the window's (GtkWindows.NativeInputBecomesWindowMessages in
// tests/gui/gtk_window_test.cpp).
TEST_F(GameFormKeys, ControlOrAltWithALetterIsACommandInEveryBox) {
    for (const char* name : {"e", "r"}) {
        SCOPED_TRACE(name);
        ControlBase* box = screen_->Control(name);
        ASSERT_NE(box, nullptr);
        Focus(box);
        ASSERT_NE(view_->GetContext()->GetFocusedControl(), nullptr);
        Type("abc");
        Chord(plat::VK_CONTROL, 'A');
        Chord(plat::VK_CONTROL, 'C');
        EXPECT_EQ(plat::fake::ClipboardText(), "abc");
        EXPECT_EQ(TextOf(box), "abc");
        Chord(plat::VK_CONTROL, 'X');
        EXPECT_EQ(TextOf(box), "");
        plat::fake::SetForeignClipboardText("半導體");
        Chord(plat::VK_CONTROL, 'V');
        EXPECT_EQ(TextOf(box), "半導體");
        Chord(plat::VK_MENU, 'V');
        EXPECT_EQ(TextOf(box), "半導體");
        // A character the platform sends while a modifier is held (an input
        // method's commit) is typed: the view does not judge keys again.
        plat::fake::SetKeyDown(plat::VK_CONTROL, true);
        Send(plat::WM_CHAR, u'科');
        plat::fake::SetKeyDown(plat::VK_CONTROL, false);
        EXPECT_EQ(TextOf(box), "半導體科");
    }
}

// A burst of keys and input-method commits, then a click on the button at
// once: the click's handler reads every character, in order.
TEST_F(GameFormKeys, ABurstOfKeysAndCommitsIsWholeWhenAClickFollowsAtOnce) {
    struct Reader {
        ControlBase* box = nullptr;
        std::vector<std::string> read;
        void Clicked(ControlBase*) { read.push_back(TextOf(box)); }
    } reader;
    ControlBase* button = screen_->Control("b");
    ASSERT_NE(button, nullptr);
    button->Handlers.Owner = &reader;
    button->Handlers.Click.Bind(&Reader::Clicked);
    for (const char* name : {"e", "r"}) {
        SCOPED_TRACE(name);
        reader.box = screen_->Control(name);
        reader.read.clear();
        Focus(reader.box);
        Type("hello");
        Commit(u"科技股");
        Type("o");
        ClickAt(button->Left + 5, button->Top + 5);
        EXPECT_EQ(reader.read, (std::vector<std::string>{"hello科技股o"}));
    }
}

TEST_F(GameForm, WithoutASurfaceNothingIsDrawnAndOneLineSaysWhy) {
    std::vector<std::string> lines;
    plat::SetDebugSink([&](std::string_view text) { lines.emplace_back(text); });
    MakeView(false);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("eglInitialize failed"), std::string::npos);
    device_->ClearCalls();
    Send(plat::WM_MOUSEMOVE, 0, plat::MakeLParam(10, 10));
    Send(plat::WM_TIMER, ::GameForm::kRedrawTimer);
    view_->DrawFrame();
    EXPECT_EQ(surface_->swaps, 0);
    EXPECT_TRUE(device_->CallsNamed("Clear").empty());
}

TEST_F(GameForm, ResizingResizesTheDeviceAndDrawsAFrame) {
    MakeView();
    const int before = surface_->swaps;
    plat::SetWindowPos(view_->Handle(), 0, 0, 640, 360, plat::SWP_NOZORDER);
    int width = 0, height = 0;
    device_->GetSize(width, height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 360);
    EXPECT_EQ(surface_->swaps, before + 1);
}

TEST_F(GameForm, ClosingReleasesTheToolkitAndTheSurface) {
    MakeView();
    WickCenter center(nullptr);
    Send(MSG_BACKTEST_CODE, 0);
    view_->Close();
    EXPECT_EQ(view_->GetContext(), nullptr);
    EXPECT_EQ(view_->GetBacktestWindow(), nullptr);
    EXPECT_FALSE(surface_->IsSetUp());
    EXPECT_EQ(::RTContext::Get(), nullptr);
    EXPECT_EQ(RenderDevice::GetCurrent(), nullptr);
    delete view_;
    view_ = nullptr;
    EXPECT_EQ(GlobalGameForm, nullptr);
}

// The building-block screen's discard prompt is a window message box owned
// by the view.
TEST_F(GameForm, TheDiscardPromptIsOwnedByTheView) {
    MakeView();
    MainUI screen;
    EXPECT_TRUE(screen.ConfirmDiscard());  // nothing edited: nothing asked
    EXPECT_TRUE(plat::fake::MessageBoxes().empty());
    auto edited = RefHolder<WickCenter::StrategyBlockAssembly>::Adopt(new WickCenter::StrategyBlockAssembly());
    screen.SetAssembly(edited.Get());
    plat::fake::SetMessageBoxResponder([](const plat::fake::MessageBoxCall&) { return plat::IDNO; });
    EXPECT_FALSE(screen.ConfirmDiscard());
    ASSERT_EQ(plat::fake::MessageBoxes().size(), 1u);
    EXPECT_EQ(plat::fake::MessageBoxes().back().owner, view_->Handle());
    EXPECT_EQ(plat::fake::MessageBoxes().back().caption, "警告");
    plat::fake::SetMessageBoxResponder(nullptr);
}

}  // namespace
