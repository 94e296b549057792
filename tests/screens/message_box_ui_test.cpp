// The program's message box on its real layout (win32/res/messageboxui.xml):
// how it grows with its text, its button sets, the fade before it reports,
// the cancel event, the wheel and the start-up box that shows event 3's text.
#include "support/ScreenHarness.h"

#include "controls/ControlBase.h"
#include "controls/HTMLViewer.h"
#include "controls/ScrollBar.h"
#include "screens/CMessageBoxUI.h"
#include "screens/CustomUI.h"

#include <gtest/gtest.h>

namespace {

using testsupport::ScreenHarness;
using testsupport::ScreenObject;

// Stands in for the screen that asks. It keeps each reported answer as a pair, so a test can check
// the results, their number and their order with one comparison.
class AskingScreen : public CustomUI {
public:
    const char* ClassName() const override { return "AskingScreen"; }
    UI* Create() const override { return new AskingScreen(); }
    void OnMessageBoxClosed(const MessageBoxRequest& request, int result) override {
        // The request's own number comes first, then the result: {7, 1} is request 7 answered with
        // 1.
        closed.push_back({request.UserValue, result});
    }
    std::vector<std::pair<int, int>> closed;
};

class CMessageBoxUi : public ::testing::Test {
protected:
    // The layout has to be on disk before Load. A failed ASSERT here makes gtest skip the test
    // body, so no test runs on a screen that did not load.
    void SetUp() override {
        harness_.Start();
        harness_.WriteLayout("askingscreen.xml", ScreenObject("a", 2, 0, 0, 100, 100));
        asking_ = new AskingScreen();
        ASSERT_TRUE(asking_->Load(true));
    }
    // The number travels with the request and comes back in closed. The result is null when the
    // screen has no box, so callers that may meet that must check it.
    CMessageBoxUI* Ask(const std::string& text, int type, int number = 7) {
        asking_->ShowMessageBox("caption", text, type, number, true);
        return dynamic_cast<CMessageBoxUI*>(asking_->GetMessageBox());
    }
    static void ClickCentre(ScreenHarness& harness, const ControlBase* control) {
        harness.Click(control->Left + control->Width / 2, control->Top + control->Height / 2);
    }

    ScreenHarness harness_;
    AskingScreen* asking_ = nullptr;
};

TEST_F(CMessageBoxUi, AOneLineOkBoxCentresTheTextInAQuarterOfItsWidth) {
    CMessageBoxUI* box = Ask("Saved.", 0);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->IsVisible());
    EXPECT_EQ(box->GetParent(), asking_);
    const ControlBase* top = box->GetControl("TopPanel");
    const ControlBase* bottom = box->GetControl("BottomPanel");
    const ControlBase* separator = box->GetControl("SeperatorPanel2");
    const ControlBase* ok = box->GetControl("OkButton");
    const HTMLViewer* viewer = box->GetViewer();
    // With a panel 400 wide the band is 100. With a text offset of 10 the top panel then starts
    // 110 above the bottom panel, and a viewer 20 high starts 10 + (100 - 20) / 2 = 50 below the
    // panel's top.
    const int band = top->Width / 4;
    EXPECT_EQ(top->Top, bottom->Top - band - box->GetTextOffset());
    EXPECT_EQ(viewer->Top, top->Top + box->GetTextOffset() + (band - viewer->Height) / 2);
    EXPECT_FALSE(separator->Visible);
    // The hidden separator still serves as the anchor: the lone OK button is centred on its left
    // edge.
    EXPECT_EQ(ok->Left, separator->Left - ok->Width / 2);
    EXPECT_TRUE(ok->Visible);
    EXPECT_FALSE(box->GetControl("CancelButton")->Visible);
    EXPECT_FALSE(box->GetControl("YesButton")->Visible);
}

TEST_F(CMessageBoxUi, ButtonSetsByType) {
    struct Case {
        int type;
        bool ok, cancel, yes, no;
    };
    for (const Case& c : {Case{1, true, true, false, false}, Case{2, false, false, true, true},
                          Case{3, false, false, false, false}}) {
        CMessageBoxUI* box = Ask("type " + std::to_string(c.type), c.type);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->GetControl("OkButton")->Visible, c.ok) << c.type;
        EXPECT_EQ(box->GetControl("CancelButton")->Visible, c.cancel) << c.type;
        EXPECT_EQ(box->GetControl("YesButton")->Visible, c.yes) << c.type;
        EXPECT_EQ(box->GetControl("NoButton")->Visible, c.no) << c.type;
        EXPECT_TRUE(box->GetControl("SeperatorPanel2")->Visible);
        // A request made while a box is open waits its turn, so the box must be hidden before the
        // next type can show.
        box->SetVisible(false);
    }
}

TEST_F(CMessageBoxUi, ClickingOkFadesOutThenReportsOne) {
    CMessageBoxUI* box = Ask("Done", 0);
    harness_.Run(200);  // faded in
    ClickCentre(harness_, box->GetControl("OkButton"));
    EXPECT_TRUE(box->IsVisible());
    // The click only starts the fade. The answer must not reach the asking screen while the box is
    // still on view.
    EXPECT_TRUE(asking_->closed.empty());
    harness_.Run(100);
    EXPECT_TRUE(box->IsVisible());
    harness_.Run(200);
    EXPECT_FALSE(box->IsVisible());
    EXPECT_EQ(asking_->closed, (std::vector<std::pair<int, int>>{{7, 1}}));
}

// A type 2 box has no Cancel button, so event 1 has to give the No answer, 4.
TEST_F(CMessageBoxUi, CancelEventOnAYesNoBoxAnswersNo) {
    CMessageBoxUI* box = Ask("Discard?", 2, 9);
    EXPECT_TRUE(harness_.Context().SendEvent(1, 0, 0));
    harness_.Run(400);
    EXPECT_FALSE(box->IsVisible());
    EXPECT_EQ(asking_->closed, (std::vector<std::pair<int, int>>{{9, 4}}));
}

TEST_F(CMessageBoxUi, ASecondEqualRequestIsDroppedAndTheNextWaits) {
    CMessageBoxUI* box = Ask("one", 0, 1);
    // Same text, type and number as the open request. Were it queued, closed would hold {1, 1}
    // twice.
    Ask("one", 0, 1);
    Ask("two", 0, 2);
    ClickCentre(harness_, box->GetControl("OkButton"));
    harness_.Run(400);
    // The same box object takes the waiting request after the first fade, so the pointer from the
    // first Ask stays in use.
    EXPECT_TRUE(box->IsVisible());
    EXPECT_EQ(box->Text, "two");
    ClickCentre(harness_, box->GetControl("OkButton"));
    harness_.Run(400);
    EXPECT_FALSE(box->IsVisible());
    EXPECT_EQ(asking_->closed, (std::vector<std::pair<int, int>>{{1, 1}, {2, 1}}));
}

TEST_F(CMessageBoxUi, ATallTextIsCappedAndScrollsWithTheWheel) {
    std::string text;
    for (int line = 0; line < 80; ++line) text += "line " + std::to_string(line) + "<br>";
    CMessageBoxUI* box = Ask(text, 0);
    const HTMLViewer* viewer = box->GetViewer();
    // The height left between the two panels is the most the viewer may take; 80 lines are meant
    // to exceed it.
    const int room = box->GetControl("BasePanel")->Height - box->GetControl("TopPanel")->Height -
                     box->GetControl("BottomPanel")->Height;
    EXPECT_EQ(viewer->Height, room);
    ScrollBar* bar = viewer->VScrollBar;
    // With Max at 0 the position check below would pass without any scrolling.
    ASSERT_GT(bar->Max, 0);
    EXPECT_TRUE(harness_.Wheel(viewer->Left + 10, viewer->Top + 10, -1.0f));
    // One wheel step moves an eighth of the viewer's height, stopping at Max: a height of 400
    // gives 50, or 30 if Max is 30.
    EXPECT_EQ(bar->Position, std::min(bar->Max, viewer->Height / 8));
    EXPECT_TRUE(harness_.Wheel(5, 5, -1.0f));  // handled away from the viewer too
}

TEST_F(CMessageBoxUi, WithoutItsLayoutNoBoxIsMade) {
    // The asking screen is already loaded, so only the box's own layout is missing when Ask needs
    // it.
    harness_.RemoveFile("messageboxui.xml");
    EXPECT_EQ(Ask("lost", 0), nullptr);
    harness_.Tick();
}

TEST_F(CMessageBoxUi, TheStartBoxShowsEventThreesText) {
    auto* box = new CMessageBoxUI();
    ASSERT_TRUE(box->LoadLayout(CMessageBoxUI::GetLayoutFile()));
    EXPECT_FALSE(box->IsVisible());
    const std::string text = "Service unavailable";
    // The event carries the text as a bare address, so the string must outlive the call.
    EXPECT_TRUE(harness_.Context().SendEvent(3, reinterpret_cast<std::intptr_t>(text.c_str()), 0));
    EXPECT_TRUE(box->IsVisible());
    EXPECT_EQ(box->Text, text);
    EXPECT_EQ(box->Buttons, 0);
    EXPECT_TRUE(box->Caption.empty());
}

}  // namespace
