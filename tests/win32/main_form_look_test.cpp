// The main window's look on the recording fake: the strategy toolbar across
// the top of the upper pane with the list below it, one font for both, and
// the page strip's font and marked-button colour.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MainFormFixture.h"
#include "mainframe/MainForm.h"
#include "mainframe/PageForm.h"
#include "plat/fake.h"
#include "plat/widgets.h"
#include "splitter/SplitterChildWnd.h"
#include "splitter/SplitterWnd.h"

namespace {

// Each test logs in through the fixture, then compares what the fake backend recorded with values
// worked out from the live windows. One resizes the form and checks placements, one reads fonts
// and colours, and one triggers a paint and checks the drawing it logged.
class MainFormLookTest : public MainFormFixture {};

plat::Rect PlacedIn(plat::WindowId control) { return plat::fake::Native(control)->window; }

TEST_F(MainFormLookTest, ToolbarSitsAboveTheListAtEverySize) {
    StartLoggedIn();
    const plat::WindowId toolbar = form_->GetToolbar();
    const plat::WindowId list = form_->GetStrategyList();
    for (const auto& [width, height] : {std::pair{1200, 700}, std::pair{640, 300}}) {
        SCOPED_TRACE(width);
        int w = width, h = height;
        form_->SetClientSize(w, h);
        const plat::Rect pane = plat::GetClientRect(form_->GetRightSplitter()->firstPane->Handle());
        // The toolbar gets its ideal height only while the pane can hold it. With an ideal of 40
        // and a pane 30 high, it takes all 30 and the list is left with no height.
        const int toolbarHeight = std::min(pane.Height(), plat::ToolbarIdealSize(toolbar).y);
        // Without this, a toolbar of no height would satisfy the comparisons below.
        ASSERT_GT(toolbarHeight, 0);
        EXPECT_EQ(PlacedIn(toolbar), (plat::Rect{0, 0, pane.Width(), toolbarHeight}));
        // The last two values are the right and bottom edges, not a size, so the list ends at the
        // pane's full height.
        EXPECT_EQ(PlacedIn(list), (plat::Rect{0, toolbarHeight, pane.Width(), pane.Height()}));
    }
}

TEST_F(MainFormLookTest, ListToolbarAndPageStripShareTheirFontAndTheStripMarksInItsColour) {
    StartLoggedIn();
    const int height = static_cast<int>(form_->ScaleForDpi(20));
    const plat::WindowId strip = form_->GetPageForm()->Toolbar();
    for (plat::WindowId control : {form_->GetToolbar(), form_->GetStrategyList(), strip}) {
        const plat::fake::Control* made = plat::fake::ControlOf(control);
        // Stops the test before the null pointer would be read.
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->fontFace, "微軟正黑體");
        EXPECT_EQ(made->fontHeight, height);  // a character cell, as CreateFont's positive height
    }
    EXPECT_TRUE(plat::fake::ControlOf(strip)->hasMarkColor);
    EXPECT_EQ(plat::fake::ControlOf(strip)->markColor, plat::Rgb(41, 43, 97));
    EXPECT_EQ(plat::fake::ControlOf(strip)->textColor, plat::Rgb(147, 148, 174));
    EXPECT_EQ(plat::fake::ControlOf(strip)->background, plat::Rgb(229, 229, 235));
}

}  // namespace

namespace {

TEST_F(MainFormLookTest, PageStripPaintsItsOnePixelFrame) {
    StartLoggedIn();
    const plat::WindowId strip = form_->GetPageForm()->Handle();
    // The paint log accumulates, so its length is noted first: with 3 entries already there, only
    // those from index 3 on are compared.
    const std::size_t before = plat::fake::Native(strip)->painted.size();
    plat::fake::Paint(strip);
    const std::vector<std::string>& painted = plat::fake::Native(strip)->painted;
    const plat::Rect client = plat::GetClientRect(strip);
    // Whole vectors are compared, so a second drawing step in the same paint would fail too.
    EXPECT_EQ(std::vector<std::string>(painted.begin() + static_cast<std::ptrdiff_t>(before), painted.end()),
              (std::vector<std::string>{"frame 0,0," + std::to_string(client.right) + "," +
                                        std::to_string(client.bottom) + " #cccccc"}));
}

}  // namespace
