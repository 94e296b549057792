// ScrollBar: the track and the placing of its arrows and drag bar, the
// automatic drag-bar length, clicks on the track and the arrows, drags played
// through the desktop manager (threshold, clamping at the track's end, the
// change event and the dragged sound), long ranges, the empty range, the
// three-slice glyph and the properties under prefixes.
#include "Lumo/support/ControlTestSupport.h"
#include "Lumo/support/RangeScreen.h"
#include "controls/ScrollBar.h"

namespace {
namespace suite {

class ScrollBar : public ControlTest {
protected:
    // A horizontal 200 x 15 bar at (10, 20) with range 0-10 and a 16-pixel
    // drag bar: the track runs from x 26 to 194, 152 pixels of it free.
    static ::ScrollBar* Horizontal() {
        auto* bar = Placed(new ::ScrollBar, 10, 20, 200, 15);
        bar->DragBar->Width = 16;
        bar->Update();
        return bar;
    }
    ::ScrollBar* AttachHorizontal() {
        ::ScrollBar* bar = Horizontal();
        desktop_->AttachControl(bar);
        changes_.Bind(*bar);
        return bar;
    }

    RangeScreen changes_;
};

TEST_F(ScrollBar, TrackArrowsAndDragBarPlacement) {
    std::unique_ptr<::ScrollBar> bar(Horizontal());
    EXPECT_EQ(bar->TrackX, 26);
    EXPECT_EQ(bar->TrackY, 20);
    EXPECT_EQ(bar->TrackWidth, 168);
    EXPECT_EQ(bar->TrackHeight, 15);
    EXPECT_EQ(bar->MinusButton->Left, 10);
    EXPECT_EQ(bar->PlusButton->Left, 194);
    EXPECT_EQ(bar->PlusButton->Height, 15);

    struct Case {
        int position;
        int left;
        int clamped;
    };
    const Case cases[] = {{0, 26, 0}, {5, 26 + 76, 5}, {10, 26 + 152, 10}, {-4, 26, 0}, {99, 26 + 152, 10}};
    for (const Case& c : cases) {
        bar->Position = c.position;
        bar->Update();
        EXPECT_EQ(bar->Position, c.clamped) << c.position;
        EXPECT_EQ(bar->DragBar->Left, c.left) << c.position;
        EXPECT_EQ(bar->DragBar->Top, 20);
        EXPECT_EQ(bar->DragBar->Height, 15);
    }

    ::ScrollBar vertical;
    Placed(&vertical, 5, 10, 16, 100);
    vertical.Orientation = ::ScrollBar::VERTICAL;
    vertical.DragBar->Height = 10;
    vertical.Position = 4;
    vertical.Update();
    EXPECT_EQ(vertical.TrackY, 25);
    EXPECT_EQ(vertical.TrackHeight, 70);
    EXPECT_EQ(vertical.MinusButton->Top, 10);
    EXPECT_EQ(vertical.PlusButton->Top, 95);
    EXPECT_EQ(vertical.PlusButton->Width, 16);
    EXPECT_EQ(vertical.DragBar->Top, 25 + 4 * 60 / 10);
    EXPECT_EQ(vertical.DragBar->Left, 5);
    EXPECT_EQ(vertical.DragBar->Width, 16);
}

TEST_F(ScrollBar, AutoDragSizeSharesTheTrackButNotBelowTheNaturalLength) {
    struct Case {
        const char* name;
        int width;
        int min, max;
        int length;
    };
    const Case cases[] = {
        {"TenValuesOn200", 232, 0, 9, 20},
        {"TenValuesOn100", 132, 0, 9, 16},  // the natural width without a glyph
        {"MaxOneBelowMin", 232, 0, -1, 16},  // no values to share the track among
        {"Inverted", 232, 5, 0, 16},
    };
    for (const Case& c : cases) {
        ::ScrollBar bar;
        Placed(&bar, 0, 0, c.width, 15);
        bar.AutoDragSize = true;
        bar.Min = c.min;
        bar.Max = c.max;
        bar.Update();
        EXPECT_EQ(bar.DragBar->Width, c.length) << c.name;
    }
    ::ScrollBar vertical;
    Placed(&vertical, 0, 0, 16, 130);
    vertical.Orientation = ::ScrollBar::VERTICAL;
    vertical.AutoDragSize = true;
    vertical.Max = 99;
    vertical.Update();
    EXPECT_EQ(vertical.DragBar->Height, 15);
}

TEST_F(ScrollBar, TrackClickStepsTowardTheClickWithinTheRange) {
    ::ScrollBar* bar = AttachHorizontal();
    bar->PageSize = 3;
    bar->Position = 4;
    bar->Update();  // the drag bar at 26 + 60 = 86

    struct Step {
        int button;
        int x;
        int position;
        int changes;
    };
    const Step steps[] = {
        {0, 30, 1, 1},    // left of the bar: down by PageSize
        {0, 30, 0, 2},    // never below Min, and the event still comes
        {0, 150, 3, 3},   // right of the bar: up
        {1, 150, 3, 3},   // the right button moves nothing
    };
    for (const Step& s : steps) {
        bar->Update();
        desktop_->OnButtonDown(s.button, s.x, 25);
        desktop_->OnButtonUp(s.button, s.x, 25);
        EXPECT_EQ(bar->Position, s.position) << s.x;
        EXPECT_EQ(changes_.changes, s.changes) << s.x;
    }
    // The bound handler runs for either button, after the change.
    EXPECT_EQ(changes_.events, (std::vector<std::string>{"down 0", "down 0", "down 0", "down 1"}));
}

TEST_F(ScrollBar, ArrowsStepToTheEndsAndStillPressAtThem) {
    ::ScrollBar* bar = AttachHorizontal();
    EventLog arrowLog;
    arrowLog.BindAll(*bar->MinusButton);
    bar->PageSize = 4;
    bar->MinusButton->DownSoundName = "tick";

    desktop_->OnButtonDown(0, 12, 25);  // the minus arrow at Position = Min
    EXPECT_EQ(bar->Position, 0);
    EXPECT_EQ(changes_.changes, 0);
    EXPECT_TRUE(bar->MinusButton->Down);  // the pressed look
    EXPECT_EQ(arrowLog.events, (std::vector<std::string>{"enter", "down 0 2,5"}));
    EXPECT_EQ(sounds(), std::vector<std::string>{"tick"});
    desktop_->OnButtonUp(0, 12, 25);

    for (int expected : {4, 8, 10, 10}) {
        desktop_->OnButtonDown(1, 205, 25);  // the plus arrow takes either button
        desktop_->OnButtonUp(1, 205, 25);
        EXPECT_EQ(bar->Position, expected);
    }
    EXPECT_EQ(changes_.changes, 3);  // the press at Max changed nothing
    desktop_->OnButtonDown(0, 12, 25);
    EXPECT_EQ(bar->Position, 6);
    EXPECT_EQ(changes_.changes, 4);
}

TEST_F(ScrollBar, DragPastTheTrackEndGivesExactlyMax) {
    ::ScrollBar* bar = AttachHorizontal();
    bar->DraggedSoundName = "drag";
    ScrollBarDragBar* drag = bar->DragBar;
    desktop_->OnButtonDown(0, 30, 25);
    ASSERT_TRUE(drag->Pressed);

    desktop_->OnMouseMove(32, 25);  // 2 pixels: no drag yet
    EXPECT_FALSE(drag->Dragging);
    EXPECT_EQ(drag->Left, 26);
    EXPECT_TRUE(sounds().empty());
    EXPECT_EQ(changes_.changes, 0);

    desktop_->OnMouseMove(35, 29);  // 3 pixels: the drag starts and moves the bar by the whole move
    EXPECT_TRUE(drag->Dragging);
    EXPECT_EQ(drag->Left, 29);
    EXPECT_EQ(drag->Top, 20);  // kept on the track
    EXPECT_EQ(bar->Position, 0);
    // The manager calls OnMouseMove twice per move of a dragged control:
    // each call is a drag step with its sound and change event.
    EXPECT_EQ(sounds().size(), 2u);
    EXPECT_EQ(changes_.changes, 2);

    desktop_->OnMouseMove(35 + 73, 29);  // the bar at 26 + 76: the middle
    EXPECT_EQ(drag->Left, 102);
    EXPECT_EQ(bar->Position, 5);

    desktop_->OnMouseMove(400, 60);
    EXPECT_EQ(drag->Left, 26 + 152);
    EXPECT_EQ(bar->Position, 10);
    desktop_->OnMouseMove(500, 25);  // beyond the end it stays at the end
    EXPECT_EQ(drag->Left, 26 + 152);
    EXPECT_EQ(bar->Position, 10);
    EXPECT_EQ(sounds().size(), 8u);
    EXPECT_EQ(changes_.changes, 8);

    desktop_->OnButtonUp(0, 500, 25);
    EXPECT_FALSE(drag->Dragging);
    bar->Update();
    EXPECT_EQ(drag->Left, 26 + 152);
    EXPECT_EQ(bar->Position, 10);
}

TEST_F(ScrollBar, LongRangeMapsWithoutOverflow) {
    // 120,000 rows of 20 pixels under a 1,000-pixel track: range x free track
    // length is beyond 32 bits.
    auto* bar = Placed(new ::ScrollBar, 0, 0, 16, 1030);
    bar->Orientation = ::ScrollBar::VERTICAL;
    bar->DragBar->Height = 15;
    bar->Max = 120000 * 20 - 1000;
    desktop_->AttachControl(bar);
    changes_.Bind(*bar);

    struct Case {
        int position;
        int top;
    };
    const Case cases[] = {{0, 15}, {bar->Max / 2, 15 + 492}, {bar->Max, 15 + 985}};
    for (const Case& c : cases) {
        bar->Position = c.position;
        bar->Update();
        EXPECT_EQ(bar->DragBar->Top, c.top) << c.position;
    }

    bar->Position = 0;
    bar->Update();
    desktop_->OnButtonDown(0, 8, 20);
    desktop_->OnMouseMove(8, 20 + 900);
    EXPECT_EQ(bar->DragBar->Top, 915);
    EXPECT_EQ(bar->Position, 2191979);  // 2,399,000 x 900 / 985
    desktop_->OnMouseMove(8, 3000);
    EXPECT_EQ(bar->DragBar->Top, 1000);
    EXPECT_EQ(bar->Position, bar->Max);
    desktop_->OnButtonUp(0, 8, 3000);
    bar->Update();
    EXPECT_EQ(bar->DragBar->Top, 1000);
}

TEST_F(ScrollBar, EmptyRangeHidesTheDragBarButTheArrowsStillWork) {
    ::ScrollBar* bar = AttachHorizontal();
    bar->Max = 0;
    bar->DragBar->Left = 50;
    bar->Update();
    EXPECT_EQ(bar->DragBar->Left, 50);  // not placed
    EXPECT_EQ(bar->HitTest(55, 25), bar);  // the track, not the drag bar
    bar->Color.A = 0.0f;  // only the children could draw
    bar->MinusButton->Visible = false;
    bar->PlusButton->Visible = false;
    bar->Draw();
    EXPECT_TRUE(device_.Calls().empty());

    bar->MinusButton->Visible = true;
    bar->PlusButton->Visible = true;
    bar->Position = 3;  // a host's value beyond the range
    desktop_->OnButtonDown(0, 12, 25);  // the minus arrow still steps toward Min
    EXPECT_EQ(bar->Position, 2);
    desktop_->OnButtonUp(0, 12, 25);
    desktop_->OnButtonDown(0, 205, 25);  // the plus arrow has no way up
    EXPECT_EQ(bar->Position, 2);
}

TEST_F(ScrollBar, DragBarLongerThanTheTrackMovesWithoutChangingPosition) {
    ::ScrollBar* bar = AttachHorizontal();
    bar->DragBar->Width = 200;
    bar->Position = 3;
    bar->Update();
    const int placed = bar->DragBar->Left;
    desktop_->OnButtonDown(0, 100, 25);
    desktop_->OnMouseMove(110, 25);
    EXPECT_EQ(bar->DragBar->Left, placed + 10);  // moved with the pointer
    EXPECT_EQ(bar->Position, 3);
    desktop_->OnButtonUp(0, 110, 25);
    bar->Update();
    EXPECT_EQ(bar->DragBar->Left, placed);  // put back
}

TEST_F(ScrollBar, GlyphIsDrawnInThreeSlicesWithFixedCaps) {
    ::ScrollBar bar;
    Placed(&bar, 0, 0, 100, 15);
    bar.DragBar->Glyph.Image = MakeImage("drag.bmp", 16, 6);
    bar.DragBar->Width = 40;
    bar.Update();
    ASSERT_EQ(bar.DragBar->NaturalWidth(), 16);
    ASSERT_EQ(bar.DragBar->NaturalHeight(), 6);
    bar.DragBar->Draw();
    // Source 16, cap min(40 / 2, 16 / 4) = 4, middle 32: the caps keep their
    // four source pixels; only the middle stretches.
    const int x = bar.DragBar->Left;
    const auto draws = Named("DrawTexture");
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[0].values, (std::vector<int>{0, 0, 4, 6, x, 0, x + 4, 15}));
    EXPECT_EQ(draws[1].values, (std::vector<int>{12, 0, 16, 6, x + 36, 0, x + 40, 15}));
    EXPECT_EQ(draws[2].values, (std::vector<int>{4, 0, 12, 6, x + 4, 0, x + 36, 15}));
    EXPECT_EQ(draws[0].color, 0xFFFFFFFFu);  // untinted

    // A glyph part without source pixels along the bar draws as no glyph.
    bar.DragBar->Glyph.UV.Width = 0.0f;
    device_.ClearCalls();
    bar.DragBar->Draw();
    EXPECT_TRUE(Named("DrawTexture").empty());
    EXPECT_EQ(Named("FillRect").size(), 1u);
    EXPECT_EQ(Named("DrawLine").size(), 8u);  // the raised bevel
}

TEST_F(ScrollBar, VerticalGlyphSlicesRunDownTheBar) {
    ::ScrollBar bar;
    Placed(&bar, 0, 0, 12, 100);
    bar.Orientation = ::ScrollBar::VERTICAL;
    bar.DragBar->Glyph.Image = MakeImage("drag.bmp", 6, 16);
    bar.DragBar->Height = 6;  // shorter than two caps: each cap is half the bar
    bar.Update();
    bar.DragBar->Draw();
    const int y = bar.DragBar->Top;
    const auto draws = Named("DrawTexture");
    ASSERT_EQ(draws.size(), 3u);
    EXPECT_EQ(draws[0].values, (std::vector<int>{0, 0, 6, 3, 0, y, 12, y + 3}));
    EXPECT_EQ(draws[1].values, (std::vector<int>{0, 13, 6, 16, 0, y + 3, 12, y + 6}));
    EXPECT_EQ(draws[2].values, (std::vector<int>{0, 3, 6, 13, 0, y + 3, 12, y + 3}));
}

TEST_F(ScrollBar, PropertiesNestUnderTheirPrefixes) {
    ::ScrollBar bar;
    bar.Position = 3;
    bar.Max = 40;
    bar.PageSize = 5;
    bar.AutoDragSize = true;
    bar.DraggedSoundName = "drag";
    bar.Orientation = ::ScrollBar::VERTICAL;
    bar.MinusButton->Glyph.Stretch = true;
    bar.DragBar->Width = 22;
    const auto [saved, again] = RoundTrip(bar, 6);
    EXPECT_EQ(saved, again);

    PropertyList list;
    bar.SaveProperties(list, "VScrollBar.");
    std::vector<std::string> names;
    for (const DesignerProperty& p : list) names.push_back(p.Name);
    auto at = [&](const std::string& name) {
        return std::find(names.begin(), names.end(), name) - names.begin();
    };
    EXPECT_LT(at("VScrollBar.Glyph"), at("VScrollBar.Position"));
    EXPECT_LT(at("VScrollBar.Position"), at("VScrollBar.Orientation"));
    EXPECT_LT(at("VScrollBar.Orientation"), at("VScrollBar.MinusButton.Glyph"));
    EXPECT_LT(at("VScrollBar.MinusButton.Glyph"), at("VScrollBar.PlusButton.Glyph"));
    EXPECT_LT(at("VScrollBar.PlusButton.Glyph"), at("VScrollBar.DragBar.Width"));
    EXPECT_LT(at("VScrollBar.DragBar.Glyph"), static_cast<long>(names.size()));
    EXPECT_EQ(list[static_cast<std::size_t>(at("VScrollBar.DraggedSoundName"))].Type, kPropertySound);
    EXPECT_EQ(list[static_cast<std::size_t>(at("VScrollBar.Orientation"))].Text, "VERTICAL");
}

}  // namespace suite
}  // namespace
