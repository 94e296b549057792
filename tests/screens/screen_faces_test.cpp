// The faces of the page's buttons and input boxes on the real layouts: every
// picture a layout names is there, at its control's size, so no control falls
// back to the plain bevelled look; captions are centred.
#include "support/ScreenHarness.h"

#include "controls/BitButton.h"
#include "controls/EditBase.h"
#include "designer/DesignerObject.h"
#include "project/UIProject.h"
#include "screens/BlockChatUI.h"
#include "screens/CalendarUI.h"
#include "screens/MainFrameUI.h"
#include "screens/MainUI.h"
#include "screens/StartScreens.h"
#include "screens/StockGroupEditUI.h"
#include "screens/StockSelectUI.h"
#include "screens/StrategyChatUI.h"
#include "wickcenter/WickCenter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testsupport::PictureFits;
using testsupport::ScreenHarness;

// Starts the real screens in a test folder, then walks the objects of seven of them and checks the
// picture on each button and input box. The fixture installs the start-screen hooks before the
// harness starts, and the test reaches the other screens through the main frame it finds there.
// The hooks are static on RTContext and outlive a test, so the teardown clears them.
class ScreenFaces : public ::testing::Test {
protected:
    void SetUp() override {
        harness_.MakeFolderCurrent();
        InstallStartScreens();
        harness_.Start();
    }
    void TearDown() override {
        RTContext::StartScreens() = nullptr;
        RTContext::LayoutMainUI() = nullptr;
    }

    ScreenHarness harness_;
    WickCenter center_{nullptr};
};

TEST_F(ScreenFaces, EveryButtonAndInputBoxHasItsFacesAtItsSize) {
    auto* frame = dynamic_cast<MainFrameUI*>(harness_.Context().GetMainFrame());
    ASSERT_NE(frame, nullptr);
    MainUI* main = frame->GetMainUI();
    ASSERT_NE(main, nullptr);
    const std::vector<UI*> screens = {frame,
                                      main,
                                      main->GetBlockChat(),
                                      main->GetStrategyChat(),
                                      main->GetCalendar(),
                                      main->GetStockSelect(),
                                      main->GetStockGroupEdit()};
    int buttons = 0;
    int boxes = 0;
    for (UI* screen : screens) {
        // A missing screen ends the whole test here, before it is dereferenced; the EXPECT checks
        // below carry on, so one run lists every misfitting control.
        ASSERT_NE(screen, nullptr);
        for (DesignerObject* object : screen->GetProject().Objects) {
            // An object with a null control fails all three casts below and is skipped without
            // being counted.
            ControlBase* control = object->GetControl();
            const std::string where = std::string(screen->GetClassName()) + "." + object->Name;
            if (auto* button = dynamic_cast<BitButton*>(control)) {
                ++buttons;
                EXPECT_TRUE(PictureFits(button, button->Glyph.Image)) << where;
                // Unlike the normal glyph, the enter and down pictures are optional: only one that
                // is set has to fit.
                for (const DesignerBitmap* state : {&button->EnterGlyph, &button->DownGlyph}) {
                    if (state->Image != nullptr) {
                        EXPECT_TRUE(PictureFits(button, state->Image)) << where;
                    }
                }
                EXPECT_EQ(button->Font.HAlign, 2) << where;
                EXPECT_EQ(button->Color.A, 0.0f) << where;  // no plain face under the picture
            } else if (auto* box = dynamic_cast<EditBase*>(control)) {
                ++boxes;
                EXPECT_TRUE(PictureFits(box, box->Glyph.Image)) << where;
            } else if (dynamic_cast<Button*>(control) != nullptr) {
                // Reached only when the BitButton cast has failed, so the order of the branches
                // matters.
                ADD_FAILURE() << where << " is a plain button";
            }
        }
    }
    // The counts keep the loop from passing on empty layouts. Buttons have a lower bound, but one
    // input box more or less than five fails.
    EXPECT_GE(buttons, 30);
    EXPECT_EQ(boxes, 5);
}

}  // namespace
