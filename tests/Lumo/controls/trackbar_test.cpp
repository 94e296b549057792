// TrackBar: the tick's place for a value and its pull back onto the bar,
// clicks beside the tick, drags of the tick played through the desktop
// manager, the empty range, a bar without length, long ranges and the
// properties.
#include "Lumo/support/ControlTestSupport.h"
#include "Lumo/support/RangeScreen.h"
#include "controls/TrackBar.h"

namespace {
namespace suite {

class TrackBar : public ControlTest {
protected:
    // A horizontal 200 x 21 bar at (0, 0), range 0-10, its 16 x 15 tick
    // centred across it, attached, with the screen bound to bar and tick.
    ::TrackBar* Attach() {
        auto* bar = Placed(new ::TrackBar, 0, 0, 200, 21);
        bar->Update();
        desktop_->AttachControl(bar);
        screen_.Bind(*bar);
        tickScreen_.Bind(*bar->Tick);
        return bar;
    }

    RangeScreen screen_;
    RangeScreen tickScreen_;
};

TEST_F(TrackBar, TickCentreStandsAtTheValuesPlace) {
    ::TrackBar bar;
    Placed(&bar, 0, 0, 200, 21);
    struct Case {
        int position;
        int left;
    };
    // A value beyond the range is not clamped: the tick is pulled back so its
    // centre stays on the bar.
    const Case cases[] = {{5, 92}, {10, 192}, {0, -8}, {3, 60 - 8}, {15, 192}, {-2, -8}};
    for (const Case& c : cases) {
        bar.Position = c.position;
        bar.Update();
        EXPECT_EQ(bar.Tick->Left, c.left) << c.position;
        EXPECT_EQ(bar.Tick->Top, 3) << c.position;
        EXPECT_EQ(bar.Position, c.position);
    }

    ::TrackBar vertical;
    Placed(&vertical, 10, 20, 31, 100);
    vertical.Orientation = ::TrackBar::VERTICAL;
    vertical.Position = 4;
    vertical.Update();
    EXPECT_EQ(vertical.Tick->Top, 20 + 40 - 7);
    EXPECT_EQ(vertical.Tick->Left, 10 + 7);
}

TEST_F(TrackBar, DragToTheEndGivesMaxAndTheTickIsPulledBack) {
    ::TrackBar* bar = Attach();
    ::TrackBarTick* tick = bar->Tick;
    desktop_->OnMouseMove(5, 10);  // over the tick, not dragging it
    EXPECT_TRUE(tickScreen_.events.empty());

    desktop_->OnButtonDown(0, 5, 10);  // the tick spans -8 to 8
    desktop_->OnMouseMove(105, 10);
    ASSERT_TRUE(tick->Dragging);
    EXPECT_EQ(tick->Left, 92);
    EXPECT_EQ(bar->Position, 5);
    desktop_->OnMouseMove(205, 10);  // the centre at the bar's end
    EXPECT_EQ(bar->Position, 10);
    desktop_->OnMouseMove(305, 10);  // beyond it
    EXPECT_EQ(tick->Left, 292);
    EXPECT_EQ(bar->Position, 10);
    // Two calls of OnMouseMove per move of the dragged tick: each raises the
    // change event and then reaches the tick's handler.
    EXPECT_EQ(screen_.changes, 6);
    EXPECT_EQ(tickScreen_.Moves(), 6);

    tick->Update();  // still dragged: only centred across and kept on the bar
    EXPECT_EQ(tick->Left, 192);
    desktop_->OnButtonUp(0, 305, 10);
    bar->Update();
    EXPECT_EQ(tick->Left, 192);
    EXPECT_EQ(tick->Left + tick->Width / 2, 200);
}

TEST_F(TrackBar, ClickBesideTheTickSteps) {
    ::TrackBar* bar = Attach();
    bar->PageSize = 4;
    bar->Position = 8;
    bar->Update();  // the tick at 152
    desktop_->OnButtonDown(0, 190, 10);
    desktop_->OnButtonUp(0, 190, 10);
    EXPECT_EQ(bar->Position, 10);  // at most Max
    EXPECT_EQ(screen_.changes, 1);
    desktop_->OnButtonDown(1, 10, 10);  // the right button only reaches the handler
    desktop_->OnButtonUp(1, 10, 10);
    EXPECT_EQ(bar->Position, 10);
    EXPECT_EQ(screen_.changes, 1);
    bar->Update();
    desktop_->OnButtonDown(0, 10, 10);
    EXPECT_EQ(bar->Position, 6);
    EXPECT_EQ(screen_.events, (std::vector<std::string>{"down 0", "down 1", "down 0"}));
}

TEST_F(TrackBar, EmptyRangeOrNoLengthMakesADragChangeNothing) {
    struct Case {
        const char* name;
        int width;
        int max;
    };
    const Case cases[] = {{"MaxEqualsMin", 200, 0}, {"NoLength", 0, 10}};
    for (const Case& c : cases) {
        screen_ = RangeScreen{};
        tickScreen_ = RangeScreen{};
        ::TrackBar* bar = Attach();
        bar->Width = c.width;
        bar->Max = c.max;
        bar->Tick->Left = 40;
        bar->Update();
        if (c.width > 0) {
            EXPECT_EQ(bar->Tick->Left, 40) << c.name;  // not moved along the bar
        }
        EXPECT_EQ(bar->Tick->Top, 3) << c.name;  // still centred across it
        const int x = bar->Tick->Left + 4;
        desktop_->OnButtonDown(0, x, 10);
        desktop_->OnMouseMove(x + 30, 10);
        EXPECT_TRUE(bar->Tick->Dragging) << c.name;
        EXPECT_EQ(bar->Position, 0) << c.name;
        EXPECT_EQ(screen_.changes, 0) << c.name;
        EXPECT_EQ(tickScreen_.Moves(), 0) << c.name;
        desktop_->OnButtonUp(0, x + 30, 10);
        delete bar;  // detaches itself
    }
}

TEST_F(TrackBar, LongRangeMapsWithoutOverflow) {
    ::TrackBar* bar = Attach();
    bar->Width = 1000;
    bar->Max = 100000000;
    bar->Position = 50000000;
    bar->Update();
    EXPECT_EQ(bar->Tick->Left, 492);
    desktop_->OnButtonDown(0, 500, 10);
    desktop_->OnMouseMove(250, 10);
    EXPECT_EQ(bar->Position, 25000000);
    desktop_->OnMouseMove(2000, 10);
    EXPECT_EQ(bar->Position, 100000000);
}

TEST_F(TrackBar, PropertiesRoundTripWithTheTickLast) {
    ::TrackBar bar;
    bar.Position = 2;
    bar.Max = 7;
    bar.Min = 1;
    bar.PageSize = 3;
    bar.Orientation = ::TrackBar::VERTICAL;
    bar.Tick->Width = 9;
    const auto [saved, again] = RoundTrip(bar, 7);
    EXPECT_EQ(saved, again);
    std::vector<std::string> own;
    bool tickLast = true;
    bool inTick = false;
    for (const std::string& line : saved) {
        const bool tick = line.rfind("Tick.", 0) == 0;
        if (inTick && !tick) tickLast = false;
        inTick = inTick || tick;
        if (line.rfind("Position", 0) == 0 || line.rfind("Orientation", 0) == 0) own.push_back(line);
    }
    EXPECT_TRUE(tickLast);
    EXPECT_EQ(own, (std::vector<std::string>{"Position=2:0", "Orientation=VERTICAL:5"}));
    EXPECT_NE(std::find(saved.begin(), saved.end(), "Tick.Width=9:0"), saved.end());
}

}  // namespace suite
}  // namespace
