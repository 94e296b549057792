// The modal screens of fixed size (stock group editor, stock selection,
// calendar) in a view smaller than themselves: every control stays inside
// the view, whether the screen was opened there or the view shrank under it,
// and the screen is back at its designed size once the view is big again.
#include "support/ScreenHarness.h"

#include "controls/ControlBase.h"
#include "designer/DesignerObject.h"
#include "project/UIProject.h"
#include "screens/CalendarUI.h"
#include "screens/StockGroupEditUI.h"
#include "screens/StockSelectUI.h"
#include "wickcenter/WickCenter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using testsupport::ScreenHarness;

// designWidth is the client width the dialog has in a view with room for it. The view size is the
// small one it has to fit into. The name becomes part of the test's name, so it must be unique and
// made of letters and digits.
struct DialogCase {
    const char* name;
    std::function<CustomUI*()> make;
    int designWidth;
    int viewWidth;
    int viewHeight;
};

// Lists the controls that reach outside the view, with position and size, so that a failed
// comparison with "" names them. Objects without a control are skipped, and a control may end
// exactly at the view's edge.
std::string OutsideControls(UI& screen, int viewWidth, int viewHeight) {
    std::string outside;
    for (DesignerObject* object : screen.GetProject().Objects) {
        const ControlBase* control = object->GetControl();
        if (control == nullptr) continue;
        const bool inside = control->Left >= 0 && control->Top >= 0 && control->Left + control->Width <= viewWidth &&
                            control->Top + control->Height <= viewHeight;
        if (!inside) {
            outside += object->GetName() + " (" + std::to_string(control->Left) + "," + std::to_string(control->Top) + " " +
                       std::to_string(control->Width) + "x" + std::to_string(control->Height) + ") ";
        }
    }
    return outside;
}

class DialogFit : public ::testing::TestWithParam<DialogCase> {
protected:
    void SetUp() override { harness_.MakeFolderCurrent(); }
    // Needs a started harness. Returns null when the layout does not load, which the tests check
    // before they go on.
    CustomUI* Show() {
        CustomUI* screen = GetParam().make();
        if (!screen->Load(true)) return nullptr;
        harness_.Tick();
        return screen;
    }
    int ClientWidth(const CustomUI& screen) const {
        int width = 0;
        int height = 0;
        screen.GetClientSize(width, height);
        return width;
    }

    ScreenHarness harness_;
    // Declared after harness_, so it is built when the harness exists and destroyed before it.
    WickCenter center_{nullptr};
};

TEST_P(DialogFit, ShrinkingViewKeepsEveryControlInside) {
    const DialogCase& dialog = GetParam();
    harness_.Start();
    CustomUI* screen = Show();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(ClientWidth(*screen), dialog.designWidth);

    harness_.Resize(dialog.viewWidth, dialog.viewHeight);
    // The dialog is also hidden and shown again in the small view, so the check covers the layout
    // it reopens with.
    screen->SetVisible(false);
    screen->SetVisible(true);
    EXPECT_EQ(OutsideControls(*screen, dialog.viewWidth, dialog.viewHeight), "");

    // This time the resize alone has to bring the designed width back, without hiding the dialog.
    harness_.Resize(1840, 900);
    EXPECT_EQ(ClientWidth(*screen), dialog.designWidth);
    EXPECT_EQ(OutsideControls(*screen, 1840, 900), "");
}

TEST_P(DialogFit, OpenedInSmallViewFitsAtOnce) {
    const DialogCase& dialog = GetParam();
    // The view is small from the start, so the dialog has no earlier full-size layout to work
    // from.
    harness_.Start(dialog.viewWidth, dialog.viewHeight);
    CustomUI* screen = Show();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(OutsideControls(*screen, dialog.viewWidth, dialog.viewHeight), "");
}

// Each test makes a fresh screen through its lambda. Three views are narrower than the design
// width, such as 900 against 1000. The calendar's view of 928 is wider than its 560, so there only
// the height can be too small.
INSTANTIATE_TEST_SUITE_P(
    Dialogs, DialogFit,
    ::testing::Values(DialogCase{"StockGroupEditor", [] { return new StockGroupEditUI(); }, 1000, 900, 600},
                      DialogCase{"StockGroupEditorNarrowOnly", [] { return new StockGroupEditUI(); }, 1000, 928, 800},
                      DialogCase{"StockSelection", [] { return new StockSelectUI(); }, 800, 700, 560},
                      DialogCase{"Calendar", [] { return new CalendarUI(); }, 560, 928, 617}),
    [](const ::testing::TestParamInfo<DialogCase>& info) { return std::string(info.param.name); });

}  // namespace
