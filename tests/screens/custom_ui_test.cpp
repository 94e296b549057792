// The screen base on the run-time context: layout scaling and anchored
// relayout, the backdrop, scroll areas, focus tracking, switching screens
// and the child-screen holder.
#include "support/ScreenHarness.h"

#include "controls/ControlBase.h"
#include "controls/ListBox.h"
#include "controls/Panel.h"
#include "controls/RichEdit.h"
#include "controls/ScrollBar.h"
#include "designer/DesignerObject.h"
#include "project/UIProject.h"
#include "screens/CustomUI.h"
#include "uictrl/UI_ScrollCtrl.h"

#include <gtest/gtest.h>

namespace {

using testsupport::ScreenHarness;
using testsupport::ScreenObject;

// The type numbers ScreenObject writes into a layout. The tests depend on the class each one
// creates: they cast the controls made from 2, 6, 8 and 13 to Panel, ScrollBar, ListBox and
// RichEdit.
constexpr int kPanel = 2;
constexpr int kScrollBar = 6;
constexpr int kListBox = 8;
constexpr int kEdit = 11;
constexpr int kRichEdit = 13;

// A screen whose layout is "testscreen.xml" in the base folder.
class TestScreen : public CustomUI {
public:
    // The layout file name comes from this string, so it has to match, in lower case, the
    // "testscreen.xml" that LoadScreen writes.
    const char* ClassName() const override { return "TestScreen"; }
    UI* Create() const override { return new TestScreen(); }
    // Gives null both for an unknown name and for an object without a control. Many tests
    // dereference the result directly, so the name they pass must be in the layout they loaded.
    ControlBase* Control(const char* name) const {
        DesignerObject* object = GetProject().FindObject(name);
        return object != nullptr ? object->GetControl() : nullptr;
    }
};

// A screen whose layout file does not exist.
class MissingScreen : public CustomUI {
public:
    const char* ClassName() const override { return "MissingScreen"; }
    UI* Create() const override { return new MissingScreen(); }
};

class CustomUi : public ::testing::Test {
protected:
    // Writes the layout first, because Load reads it from the folder. Each call overwrites the
    // same file, so a second screen can get other objects than the first. A failed load is only an
    // EXPECT here: gtest's ASSERT macros need a function that returns void.
    TestScreen* LoadScreen(const std::string& objects, bool show = true) {
        harness_->WriteLayout("testscreen.xml", objects);
        auto* screen = new TestScreen();
        EXPECT_TRUE(screen->Load(show));
        return screen;
    }
    // Held by pointer so that a test can replace the harness by one with another view scale.
    std::unique_ptr<ScreenHarness> harness_ = std::make_unique<ScreenHarness>();
};

// Neither Start nor Load is called: the path follows from the class name and the base folder
// alone, without a layout file being there.
TEST_F(CustomUi, ClassNameGivesTheLowerCaseLayoutFileInTheBaseFolder) {
    TestScreen screen;
    EXPECT_EQ(screen.LayoutFile(), harness_->Folder().Path("testscreen.xml"));
    EXPECT_STREQ(screen.GetClassName(), "TestScreen");
}

// With no object named "BasePanel" the design size stays at 1840 x 900, whatever the size of the
// other panels.
TEST_F(CustomUi, WithoutBasePanelNoBackdropAndTheDesignSizeStays) {
    harness_->Start();
    TestScreen* screen = LoadScreen(ScreenObject("a", kPanel, 100, 50, 200, 100));
    EXPECT_EQ(screen->GetBasePanel(), nullptr);
    EXPECT_EQ(screen->GetDesignSize().width, 1840);
    EXPECT_EQ(screen->GetDesignSize().height, 900);
    EXPECT_TRUE(screen->IsLayoutLoaded());
    harness_->Device().ClearCalls();
    harness_->Tick();
    // The panel "a" may fill its own rectangle, so fills as such are allowed. What must not appear
    // is one over the whole view.
    for (const auto& call : harness_->Device().CallsNamed("FillRect")) {
        EXPECT_NE(call.values, (std::vector<int>{0, 0, 1840, 900}));
    }
}

TEST_F(CustomUi, BasePanelPaintsTheWholeViewInItsColourAndGivesTheDesignSize) {
    // The view differs from the panel's 920 x 450 on purpose: a fill of 1000 x 600 can then only
    // have taken its size from the view.
    harness_->Start(1000, 600);
    TestScreen* screen = LoadScreen(ScreenObject("BasePanel", kPanel, 0, 0, 920, 450,
                                                 "<Color>255 0 0 255</Color><BevelStyle>0</BevelStyle>"));
    ASSERT_NE(screen->GetBasePanel(), nullptr);
    EXPECT_EQ(screen->GetDesignSize().width, 920);
    EXPECT_EQ(screen->GetDesignSize().height, 450);
    // The layout gives the panel alpha 255, but after loading it is 0: the backdrop shows the
    // colour and the panel itself no longer paints it.
    EXPECT_FLOAT_EQ(dynamic_cast<Panel*>(screen->GetBasePanel())->Color.A, 0.0f);
    harness_->Device().ClearCalls();
    harness_->Tick();
    const auto fills = harness_->Device().CallsNamed("FillRect");
    ASSERT_FALSE(fills.empty());
    // The backdrop has to be the last FillRect of the frame. Its colour is packed with alpha in
    // the top byte and red in the lowest, so opaque red reads 0xFF0000FF.
    EXPECT_EQ(fills.back().values, (std::vector<int>{0, 0, 1000, 600}));
    EXPECT_EQ(fills.back().color, 0xFF0000FFu);
}

TEST_F(CustomUi, ScaleOneAndAQuarterRoundsPositionsAwayFromZeroAndSizesUp) {
    // Assigning alone would build the new harness before the old one is destroyed, so the old one
    // has to go first.
    harness_.reset();  // one context at a time
    harness_ = std::make_unique<ScreenHarness>(1.25f);
    harness_->Start();
    TestScreen* screen = LoadScreen(ScreenObject("a", kPanel, 3, 0, 10, 10) + ScreenObject("b", kPanel, -3, 5, 7, 1) +
                                    ScreenObject("zero", kPanel, 0, 0, 4, 4) +
                                    ScreenObject("e", kEdit, 10, 10, 100, 20, "<Font><Size>16</Size></Font>"));
    const ControlBase* a = screen->Control("a");
    const ControlBase* b = screen->Control("b");
    // The placement moves the whole layout: compare with the control at 0.
    const int origin = screen->Control("zero")->Left;
    EXPECT_EQ(a->Left - origin, 4);   // 3.75 -> 4
    EXPECT_EQ(b->Left - origin, -4);  // -3.75 -> -4
    EXPECT_EQ(b->Top - screen->Control("zero")->Top, 6);  // 6.25 -> 6
    // Sizes are scaled, raised by 0.6 and cut to an integer, so a fraction of .4 or more goes up:
    // 13.1 gives 13 and 9.35 gives 9, but 1.85 gives 1.
    EXPECT_EQ(a->Width, 13);        // 12.5 + 0.6
    EXPECT_EQ(b->Width, 9);         // 8.75 + 0.6
    EXPECT_EQ(b->Height, 1);        // 1.25 + 0.6
    const DesignerObject* edit = screen->GetProject().FindObject("e");
    // FindProperty returns an index, negative when the property is missing. It has to be checked
    // before the cast below, which would turn a negative value into a huge index.
    const int font = edit->FindProperty("Font");
    ASSERT_GE(font, 0);
    // The stored property keeps the 16 of the layout and not 16 * 1.25 = 20.
    EXPECT_EQ(edit->Properties[static_cast<std::size_t>(font)].Font.Size, 16);
}

TEST_F(CustomUi, ScaleOneAndAQuarterScalesAScrollBarsParts) {
    harness_.reset();  // one context at a time
    harness_ = std::make_unique<ScreenHarness>(1.25f);
    harness_->Start();
    // 320 * 1.25 gives a width of 400, and an eighth of that is 50. A page size taken before
    // scaling would be 320 / 8 = 40.
    TestScreen* screen = LoadScreen(ScreenObject("bar", kScrollBar, 0, 0, 320, 16));
    auto* bar = dynamic_cast<ScrollBar*>(screen->Control("bar"));
    ASSERT_NE(bar, nullptr);
    ASSERT_FALSE(bar->IsVertical());  // the default: horizontal
    EXPECT_EQ(bar->Width, 400);
    EXPECT_EQ(bar->PageSize, 50);  // the scaled bar's width / 8
}

TEST_F(CustomUi, LaterResizesMoveOrStretchByTheAnchorBits) {
    harness_->Start(1840, 900);
    // The base panel is as large as the view at the start, so the first pass leaves the layout
    // unscaled and unmoved, and later differences come from the resize alone.
    TestScreen* screen = LoadScreen(ScreenObject("BasePanel", kPanel, 0, 0, 1840, 900) +
                                    ScreenObject("stretch", kPanel, 100, 100, 200, 100, "<GroupId>15</GroupId>") +
                                    ScreenObject("corner", kPanel, 1700, 800, 100, 50, "<GroupId>10</GroupId>") +
                                    ScreenObject("fixed", kPanel, 10, 10, 50, 50));
    harness_->Resize(2000, 1000);
    // The view grew by 160 x 100. With all four bits set the panel takes the growth into its size:
    // 200 + 160 and 100 + 100. With 10 it moves instead: 1700 + 160 and 800 + 100. Without a
    // GroupId it stays.
    EXPECT_EQ(screen->Control("stretch")->Width, 360);
    EXPECT_EQ(screen->Control("stretch")->Height, 200);
    EXPECT_EQ(screen->Control("corner")->Left, 1860);
    EXPECT_EQ(screen->Control("corner")->Top, 900);
    EXPECT_EQ(screen->Control("fixed")->Left, 10);
    // Relative to the first pass, not cumulative.
    harness_->Resize(1900, 950);
    // Against the first 1840 x 900 the growth is now 60 x 50, giving 200 + 60 and 1700 + 60.
    // Adding the 60 to the already stretched 360 would give 420.
    EXPECT_EQ(screen->Control("stretch")->Width, 260);
    EXPECT_EQ(screen->Control("corner")->Left, 1760);
}

TEST_F(CustomUi, AResizeKeepsWhatWasTypedIntoARichEdit) {
    harness_->Start(1840, 900);
    TestScreen* screen = LoadScreen(ScreenObject("BasePanel", kPanel, 0, 0, 1840, 900) +
                                    ScreenObject("chat", kRichEdit, 100, 700, 600, 100, "<GroupId>14</GroupId>"));
    auto* chat = dynamic_cast<RichEdit*>(screen->Control("chat"));
    ASSERT_NE(chat, nullptr);
    // The click lies inside the edit and gives it the focus, without which the characters sent to
    // the context below would not reach it.
    harness_->Click(110, 710);
    harness_->Tick();
    for (const char* typed : {"h", "i"}) harness_->Context().OnChar(typed);
    // Enter closes the first line, which keeps its line break in the text, and the next character
    // starts a second one.
    harness_->Context().OnKeyDown(RichLineEditor::KEY_ENTER);
    harness_->Context().OnChar("x");
    harness_->Tick();
    const std::vector<std::string> typed{"hi\n", "x"};
    ASSERT_EQ(chat->Lines.items, typed);
    harness_->Resize(2000, 1000);
    harness_->Tick();
    // 600 + 160: the control really was laid out again, so the checks below are not passing
    // because nothing happened.
    EXPECT_EQ(chat->Width, 760);
    EXPECT_EQ(chat->Lines.items, typed);
    // Line and caret count from 0: the second line, behind its one character "x".
    EXPECT_EQ(chat->CurrentLine, 1);
    EXPECT_EQ(chat->LineEditor->Caret, 1);
    EXPECT_TRUE(chat->LineEditor->Visible);
    // Typing on shows that focus, line and caret still belong together after the resize: the "y"
    // lands behind the "x" and not in a new or an earlier line.
    harness_->Context().OnChar("y");
    EXPECT_EQ(chat->Lines.items, (std::vector<std::string>{"hi\n", "xy"}));
}

TEST_F(CustomUi, ListHintSharesTheWidthBetweenColumns) {
    harness_->Start();
    // The hint holds weights: 1 + 1 + 2 = 4 parts of 400 pixels, so one part is 100.
    TestScreen* screen = LoadScreen(ScreenObject("list", kListBox, 0, 0, 400, 200, "<Hint>1 1 2</Hint>"));
    const auto* list = dynamic_cast<ListBox*>(screen->Control("list"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->ColumnWidths, (std::vector<int>{100, 100, 200}));
}

// Shares a 400 x 320 area with a scroll bar at its right edge. The tests register the pair
// themselves, because the last argument of AddScrollArea, which allows dragging, differs between
// them.
class CustomUiWheel : public CustomUi {
protected:
    void SetUp() override {
        harness_->Start();
        screen_ = LoadScreen(ScreenObject("area", kPanel, 100, 100, 400, 320) +
                             ScreenObject("bar", kScrollBar, 500, 100, 16, 320, "<Max>1000</Max>"));
        bar_ = dynamic_cast<ScrollBar*>(screen_->Control("bar"));
        // A fatal failure in SetUp keeps gtest from running the test body, so the tests can use
        // bar_ without a check.
        ASSERT_NE(bar_, nullptr);
        // Bars load as horizontal. Upright, the page size follows the height of 320 instead of the
        // width of 16.
        bar_->Orientation = ScrollBar::VERTICAL;
        // The middle of the range, so there is room to scroll both ways.
        bar_->Position = 500;
    }
    TestScreen* screen_ = nullptr;
    ScrollBar* bar_ = nullptr;
};

TEST_F(CustomUiWheel, ANotchOverAnAreaThatIsNotTheTargetJumpsAnEighthClamped) {
    screen_->AddScrollArea(screen_->Control("area"), bar_, false);
    EXPECT_TRUE(harness_->Wheel(200, 200, -1.0f));
    // 320 / 8 = 40 is the step of one notch. A negative notch scrolls towards the end: 500 + 40 =
    // 540.
    EXPECT_EQ(bar_->PageSize, 40);
    EXPECT_EQ(bar_->Position, 540);
    harness_->Wheel(200, 200, 20.0f);
    // Twenty notches back would be 540 - 800 = -260, which is clamped to the start of the range.
    EXPECT_EQ(bar_->Position, 0);
    EXPECT_FALSE(harness_->Wheel(700, 700, 1.0f));  // nothing under the pointer
}

TEST_F(CustomUiWheel, ANotchOverTheDragTargetScrollsAnimated) {
    screen_->AddScrollArea(screen_->Control("area"), bar_, true);
    // Press and release without a move are enough to make the bar the target, and it stays the
    // target after the release.
    harness_->Press(200, 200);
    harness_->Release(200, 200);
    ASSERT_EQ(screen_->GetScrollCtrl()->GetTarget(), bar_);
    harness_->Wheel(200, 200, -1.0f);
    EXPECT_EQ(bar_->Position, 500);  // not yet: it glides
    // The position changes only as frames run, so the glide needs time before the end value of 500
    // + 40 can be checked.
    harness_->Run(400);
    EXPECT_EQ(bar_->Position, 540);
}

// A touchpad sends fractions of a notch: they add up to whole notches, so
// four half notches scroll as two notches do, and a mouse notch stays one.
TEST_F(CustomUiWheel, FractionsOfANotchAddUpToWholeNotches) {
    screen_->AddScrollArea(screen_->Control("area"), bar_, false);
    // Each run adds up to two notches down, so each has to end at 500 + 2 * 40 = 580.
    const std::vector<std::vector<float>> runs = {{-1.0f, -1.0f}, {-0.5f, -0.5f, -0.5f, -0.5f}, {-0.3f, -0.7f, -1.0f}};
    for (const auto& run : runs) {
        bar_->Position = 500;
        // An event that does not yet complete a notch still counts as handled, although the
        // position stays.
        for (float notches : run) EXPECT_TRUE(harness_->Wheel(200, 200, notches));
        EXPECT_EQ(bar_->Position, 580) << run.size() << " events";
    }
    // What is left over from one direction does not count in the other.
    bar_->Position = 500;
    harness_->Wheel(200, 200, -0.5f);
    harness_->Wheel(200, 200, 0.5f);
    EXPECT_EQ(bar_->Position, 500);
    // This half notch tells the two behaviours apart. With the leftover dropped at the change of
    // direction, 0.5 + 0.5 makes a whole notch and the bar goes to 460. Had the first two events
    // cancelled out, only 0.5 would be collected and the bar would stay at 500.
    harness_->Wheel(200, 200, 0.5f);
    EXPECT_EQ(bar_->Position, 460);
}

// A locked screen-scroll controller leaves the pointer to the screen's lists.
TEST_F(CustomUiWheel, ALockedScreenScrollTakesNoPointerEvents) {
    // Dragging is allowed here, so the area can take the press that the locked controller leaves
    // alone.
    screen_->AddScrollArea(screen_->Control("area"), bar_, true);
    ScrollBar panel;
    panel.Orientation = ScrollBar::HORIZONTAL;
    screen_->AttachScreenScroll(&panel);
    screen_->LockScreenScroll(true);
    harness_->Press(200, 200);
    EXPECT_FALSE(screen_->GetScreenScrollCtrl()->IsDragging());
    EXPECT_EQ(screen_->GetScrollCtrl()->GetTarget(), bar_);
    harness_->Release(200, 200);
    screen_->LockScreenScroll(false);
    // The same press at the same place now goes to the screen scroll, so the lock alone made the
    // difference above.
    harness_->Press(200, 200);
    EXPECT_TRUE(screen_->GetScreenScrollCtrl()->IsDragging());
    harness_->Release(200, 200);
    // The bar is a local of this test and the screen outlives it, so it must be detached before it
    // goes out of scope.
    screen_->AttachScreenScroll(nullptr);
}

TEST_F(CustomUiWheel, APressOverAnAreaWithDragDisabledStartsNoDrag) {
    screen_->AddScrollArea(screen_->Control("area"), bar_, false);
    harness_->Press(200, 200);
    // With dragging allowed, the same press would make bar_ the target.
    EXPECT_EQ(screen_->GetScrollCtrl()->GetTarget(), nullptr);
    EXPECT_FALSE(screen_->GetScrollCtrl()->IsDragging());
}

TEST_F(CustomUi, FocusIsKeptOnlyForTheScreensOwnControls) {
    harness_->Start();
    // Both screens load the same file, so each has its own control named "edit" and the two differ
    // only by pointer.
    harness_->WriteLayout("testscreen.xml", ScreenObject("edit", kEdit, 10, 10, 100, 20));
    auto* first = new TestScreen();
    ASSERT_TRUE(first->Load(true));
    auto* second = new TestScreen();
    ASSERT_TRUE(second->Load(true));
    ControlBase* firstEdit = first->Control("edit");
    ControlBase* secondEdit = second->Control("edit");
    bool handled = false;
    // The event carries two controls as integers: first the one gaining the focus, then the one
    // losing it, with 0 for none.
    first->OnInput({ui_event::kFocusChanged, reinterpret_cast<std::intptr_t>(firstEdit), 0}, handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(first->GetFocusedControl(), firstEdit);
    // OnInput reports through this flag, so it is cleared to keep the result of the last call out
    // of the next check.
    handled = false;
    first->OnInput({ui_event::kFocusChanged, reinterpret_cast<std::intptr_t>(secondEdit),
                    reinterpret_cast<std::intptr_t>(firstEdit)},
                   handled);
    EXPECT_FALSE(handled);
    EXPECT_EQ(first->GetFocusedControl(), firstEdit);  // dropped only when nothing gains it
    // The flag is still false from the call before, so the true below comes from this event.
    first->OnInput({ui_event::kFocusChanged, 0, reinterpret_cast<std::intptr_t>(firstEdit)}, handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(first->GetFocusedControl(), nullptr);
}

TEST_F(CustomUi, FailedLoadHolderForgetsScreen) {
    harness_->Start();
    TestScreen owner;
    ChildScreenHolder<MissingScreen> holder(&owner);
    // Get makes a screen, fails to load it and returns null. Peek then shows that the holder did
    // not keep the pointer.
    EXPECT_EQ(holder.Get(), nullptr);
    EXPECT_EQ(holder.Peek(), nullptr);
    harness_->Tick();  // the manager deletes the destroyed screen
    EXPECT_EQ(holder.Get(), nullptr);  // a new screen, not the deleted one
    harness_->Tick();
    EXPECT_EQ(harness_->Manager().ClosedCount(), 0);
}

TEST_F(CustomUi, HolderMakesLoadsAndKeepsAChildScreen) {
    harness_->Start();
    harness_->WriteLayout("testscreen.xml", ScreenObject("a", kPanel, 0, 0, 10, 10));
    auto* owner = new TestScreen();
    ASSERT_TRUE(owner->Load(true));
    ChildScreenHolder<TestScreen> holder(owner);
    // The first Get makes and loads the child, hidden and with the owner as its parent. Later
    // calls return the same screen.
    TestScreen* child = holder.Get();
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(holder.Get(), child);
    EXPECT_EQ(child->GetParent(), owner);
    EXPECT_FALSE(child->IsVisible());
}

TEST_F(CustomUi, BackWithoutOwner) {
    harness_->Start();
    TestScreen* screen = LoadScreen(ScreenObject("a", kPanel, 0, 0, 10, 10));
    ASSERT_EQ(screen->GetParent(), nullptr);
    // There is no parent to go back to, so no next screen is set, yet the screen still fades out.
    screen->Back();
    EXPECT_EQ(screen->GetSwitchMode(), CustomUI::kSwitchNone);
    EXPECT_EQ(screen->GetNextScreen(), nullptr);
    harness_->Run(700);
    EXPECT_FALSE(screen->IsVisible());  // faded out and hidden, nothing shown instead
}

TEST_F(CustomUi, SwitchToShowsTheNextScreenAfterTheFadeOut) {
    harness_->Start();
    TestScreen* first = LoadScreen(ScreenObject("a", kPanel, 0, 0, 10, 10));
    // Loaded but not shown, so that its becoming visible later can only come from the switch.
    TestScreen* second = LoadScreen(ScreenObject("a", kPanel, 0, 0, 10, 10), false);
    first->SwitchTo(second);
    EXPECT_EQ(first->GetSwitchMode(), CustomUI::kSwitchNext);
    // One frame does not finish the fade, and until it ends the next screen must stay hidden.
    harness_->Tick();
    EXPECT_FALSE(second->IsVisible());
    harness_->Run(700);
    EXPECT_FALSE(first->IsVisible());
    EXPECT_TRUE(second->IsVisible());
    EXPECT_EQ(first->GetSwitchMode(), CustomUI::kSwitchNone);
}

TEST_F(CustomUi, AspectRectanglesOfASquareArea) {
    const ScreenSize area{1000, 1000};
    ScreenRect fit;
    // Fitting stays inside the area: the width of 1000 limits it, the height is 1000 / 2 = 500,
    // and (1000 - 500) / 2 = 250 centres it.
    FitAspectRect(fit, &area, 2.0f, false);
    EXPECT_EQ(fit.left, 0);
    EXPECT_EQ(fit.top, 250);
    EXPECT_EQ(fit.Width(), 1000);
    EXPECT_EQ(fit.Height(), 500);
    ScreenRect cover;
    // Covering fills the area and may reach beyond it: the height of 1000 needs a width of 2000,
    // so (1000 - 2000) / 2 = -500 hangs over on the left.
    CoverAspectRect(cover, &area, 2.0f);
    EXPECT_EQ(cover.left, -500);
    EXPECT_EQ(cover.Width(), 2000);
    EXPECT_EQ(cover.Height(), 1000);
    const ScreenSize wide{3000, 1000};
    // Here the height is the limit: 1000 * 2 = 2000 wide, with 500 left on either side.
    FitAspectRect(fit, &wide, 2.0f, false);
    EXPECT_EQ(fit.left, 500);
    EXPECT_EQ(fit.Width(), 2000);
}

}  // namespace
