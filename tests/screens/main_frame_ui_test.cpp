// The main frame on its real layout (win32/res/mainframeui.xml), made by the
// start-screen hook: binding, the main-frame slot, the content rectangle,
// the commands without an action, and a layout without its top bar.
#include "support/ScreenHarness.h"

#include "controls/ControlBase.h"
#include "screens/CMessageBoxUI.h"
#include "screens/MainFrameUI.h"
#include "screens/StartScreens.h"

#include <gtest/gtest.h>

namespace {

using testsupport::ScreenHarness;
using testsupport::ScreenObject;

// Installs the start-screen hook before each test but leaves harness_.Start to the test body, so
// that a test can first replace or remove the layout the frame is loaded from.
class MainFrameUi : public ::testing::Test {
protected:
    void SetUp() override { InstallStartScreens(); }
    // The hook is reached without a context object, so it outlives harness_; left set, it would
    // carry over into later tests.
    void TearDown() override { RTContext::StartScreens() = nullptr; }
    // Null when the context has no main frame as well as when it holds another type, so tests
    // assert the result before using it.
    MainFrameUI* Frame() { return dynamic_cast<MainFrameUI*>(harness_.Context().GetMainFrame()); }

    ScreenHarness harness_;
};

TEST_F(MainFrameUi, StartScreensMakeAHiddenBoxAndTheShownFrame) {
    harness_.Start();
    MainFrameUI* frame = Frame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(GetMainFrameUI(), frame);
    EXPECT_TRUE(frame->IsVisible());
    EXPECT_TRUE(frame->TestFlag(UI::kKeptInFront));
    for (ControlBase* button : {frame->GetNewButton(), frame->GetRunButton(), frame->GetSubscribeButton(),
                                frame->GetBindButton(), frame->GetTopPanel()}) {
        EXPECT_NE(button, nullptr);
    }
    int boxes = 0;
    // Boxes are picked out by type among all the manager's screens, so a second one, or one given
    // a parent, fails here.
    for (UI* screen : harness_.Manager().Snapshot()) {
        if (dynamic_cast<CMessageBoxUI*>(screen) != nullptr) {
            ++boxes;
            EXPECT_FALSE(screen->IsVisible());
            EXPECT_EQ(screen->GetParent(), nullptr);
        }
    }
    EXPECT_EQ(boxes, 1);
}

TEST_F(MainFrameUi, ContentRectangleLiesBelowTheTopBarWhileShown) {
    harness_.Start();
    MainFrameUI* frame = Frame();
    ASSERT_NE(frame, nullptr);
    const ControlBase* top = frame->GetTopPanel();
    const ControlBase* base = frame->GetBasePanel();
    ScreenRect content;
    frame->GetContentRect(content);
    EXPECT_EQ(content.left, top->Left);
    EXPECT_EQ(content.right, top->Left + top->Width);
    EXPECT_EQ(content.top, top->Top + top->Height);
    EXPECT_EQ(content.bottom, base->Top + base->Height);
    // Hiding the frame itself, not the panel, gives the bar's strip back: the content's top moves
    // up from top->Top + top->Height to top->Top.
    frame->SetVisible(false);
    frame->GetContentRect(content);
    EXPECT_EQ(content.top, top->Top);
}

TEST_F(MainFrameUi, TheCommandsWithoutAnActionChangeNothing) {
    harness_.Start();
    MainFrameUI* frame = Frame();
    ASSERT_NE(frame, nullptr);
    for (const ControlBase* button : {frame->GetRunButton(), frame->GetSubscribeButton(), frame->GetBindButton()}) {
        harness_.Click(button->Left + button->Width / 2, button->Top + button->Height / 2);
        EXPECT_TRUE(frame->IsVisible());
        EXPECT_EQ(frame->GetResult(), UI::kNone);
    }
}

TEST_F(MainFrameUi, NoTopPanel) {
    harness_.WriteLayout("mainframeui.xml", ScreenObject("BasePanel", 2, 0, 0, 1840, 900));
    // The view is smaller than the 1840x900 panel in the layout, so the checks below compare with
    // the panel's rectangle after loading, not with the numbers written above.
    harness_.Start(1000, 500);
    MainFrameUI* frame = Frame();
    ASSERT_NE(frame, nullptr);
    ScreenRect content;
    frame->GetContentRect(content);
    const ControlBase* base = frame->GetBasePanel();
    EXPECT_EQ(content.left, base->Left);
    EXPECT_EQ(content.top, base->Top);
    EXPECT_EQ(content.Width(), base->Width);
    EXPECT_EQ(content.Height(), base->Height);

    // Without any panel the view is the content.
    harness_.WriteLayout("mainframeui.xml", ScreenObject("Other", 2, 0, 0, 10, 10));
    // A second frame, loaded directly; the view is still the 1000x500 given to Start, which can't
    // be mistaken for the 10x10 panel.
    auto* bare = new MainFrameUI();
    ASSERT_TRUE(bare->Load(true));
    bare->GetContentRect(content);
    EXPECT_EQ(content.Width(), 1000);
    EXPECT_EQ(content.Height(), 500);
}

TEST_F(MainFrameUi, AMissingLayoutLeavesNoMainFrame) {
    harness_.RemoveFile("mainframeui.xml");
    harness_.Start();
    EXPECT_EQ(harness_.Context().GetMainFrame(), nullptr);
    // No expectation follows: the tick just has to get through without a main frame.
    harness_.Tick();
}

TEST_F(MainFrameUi, OtherScreensCentreInTheContentRectangle) {
    harness_.Start();
    harness_.WriteLayout("centredscreen.xml", ScreenObject("p", 2, 0, 0, 400, 300));
    struct Centred : CustomUI {
        // In lower case this is the layout's file name written above, so the two change together.
        const char* ClassName() const override { return "CentredScreen"; }
        UI* Create() const override { return new Centred(); }
    };
    auto* screen = new Centred();
    ASSERT_TRUE(screen->Load(true));
    int x = 0;
    int y = 0;
    screen->GetDefaultPosition(x, y);
    ScreenRect content;
    Frame()->GetContentRect(content);
    // Centred across only: in a content 1840 wide starting at 0, x is (1840 - 400) / 2 = 720,
    // while y stays at the content's top.
    EXPECT_EQ(x, content.left + (content.Width() - 400) / 2);
    EXPECT_EQ(y, content.top);
}

}  // namespace
