// Picture: the timing clamps, the grid cells it plays, FPS 0, catching up
// after a pause, and the end event after Repeat cycles.
#include "Lumo/controls/ImageControlSupport.h"
#include "controls/Picture.h"

namespace {
namespace suite {

// Each test loads a Picture from designer properties, moves the manual clock forward, draws, and
// then reads either the control's timer or the rectangles it sent to the recording device. Time
// passes only through the clock, so the frame reached is exact. Playback begins at the first draw,
// which is why the tests draw once at zero elapsed milliseconds before counting intervals.
class Picture : public ClockedControlTest {
protected:
    // A Picture over a 40 x 20 image (10 x 10 cells for a 4 x 2 grid).
    ::Picture* Make(::DesignerObject& object, std::initializer_list<std::pair<const char*, std::string>> values) {
        ::Picture* picture = Load<::Picture>(object, values);
        picture->Bitmap.Image = MakeImage("grid.bmp", 40, 20);
        return picture;
    }
    // Draws after `ms` more milliseconds and answers the current frame.
    int DrawAfter(::Picture& picture, std::uint32_t ms) {
        // The clock has to move before the draw, because the draw is what turns elapsed time into
        // frames. Passing 0 gives the starting draw.
        plat::AdvanceManualClock(ms);
        picture.Draw();
        return picture.Timer.Current;
    }
};

// The frame count is cut to the cells that can be reached from the start: with 10 cells, start 0
// and step 3 only 0, 3, 6 and 9 exist, so 5 frames become 4. Columns, rows and step are raised to
// at least 1, start and count to at least 0.
TEST_F(Picture, TimingIsClampedToTheGrid) {
    struct Case {
        const char* name;
        int columns, rows, start, step, count;
        int wantColumns, wantRows, wantStart, wantStep, wantCount;
    };
    const Case cases[] = {
        {"ten cells, step 3", 10, 1, 0, 3, 5, 10, 1, 0, 3, 4},
        {"fits", 4, 2, 3, 2, 3, 4, 2, 3, 2, 3},
        {"empty grid", 0, -2, 0, 1, 1, 1, 1, 0, 1, 1},
        {"negatives", 4, 1, -3, 0, -1, 4, 1, 0, 1, 0},
        {"start past the grid", 2, 2, 9, 1, 2, 2, 2, 4, 1, 1},
    };
    for (const Case& c : cases) {
        ::DesignerObject object(nullptr, 12, "p");
        ::Picture* picture = Load<::Picture>(object, {{"Columns", std::to_string(c.columns)},
                                                      {"Rows", std::to_string(c.rows)},
                                                      {"StartPosition", std::to_string(c.start)},
                                                      {"Step", std::to_string(c.step)},
                                                      {"FrameCount", std::to_string(c.count)}});
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(picture->Columns, c.wantColumns) << c.name;
        EXPECT_EQ(picture->Rows, c.wantRows) << c.name;
        EXPECT_EQ(picture->StartPosition, c.wantStart) << c.name;
        EXPECT_EQ(picture->Step, c.wantStep) << c.name;
        EXPECT_EQ(picture->FrameCount, c.wantCount) << c.name;
    }
}

TEST_F(Picture, PlaysCellsThreeFiveSevenAndWraps) {
    ::DesignerObject object(nullptr, 12, "p");
    ::Picture* picture = Make(object, {{"Columns", "4"}, {"Rows", "2"}, {"StartPosition", "3"}, {"Step", "2"},
                                       {"FrameCount", "3"}, {"FPS", "10"}});
    std::vector<int> frames;
    // At 10 FPS a frame lasts 100 ms, so each draw after the first moves on by exactly one frame
    // of two cells.
    for (int i = 0; i < 5; ++i) frames.push_back(DrawAfter(*picture, i == 0 ? 0 : 100));
    EXPECT_EQ(frames, (std::vector<int>{3, 5, 7, 3, 5}));
    // Cell 3 is column 3 of row 0, cell 5 column 1 of row 1, cell 7 column 3 of row 1.
    const std::vector<Rect> sources = Sources();
    ASSERT_EQ(sources.size(), 5u);
    EXPECT_EQ(sources[0], (Rect{30, 0, 40, 10}));
    EXPECT_EQ(sources[1], (Rect{10, 10, 20, 20}));
    EXPECT_EQ(sources[2], (Rect{30, 10, 40, 20}));
    EXPECT_EQ(Destinations()[1], (Rect{0, 0, 10, 10}));  // at the cell's own pixel size
}

// Without a FrameCount the 4 x 2 grid is ignored: the timer never starts and the source is the
// full 40 x 20 image.
TEST_F(Picture, NoFramesShowsTheWholeBitmap) {
    ::DesignerObject object(nullptr, 12, "p");
    ::Picture* picture = Make(object, {{"Columns", "4"}, {"Rows", "2"}});
    picture->Draw();
    EXPECT_FALSE(picture->Started);
    ASSERT_EQ(Sources().size(), 1u);
    EXPECT_EQ(Sources()[0], (Rect{0, 0, 40, 20}));
}

TEST_F(Picture, FpsOfZeroOrLessStaysOnTheFirstFrame) {
    for (const char* fps : {"0", "-5"}) {
        ::DesignerObject object(nullptr, 12, "p");
        ::Picture* picture = Make(object, {{"Columns", "4"}, {"FrameCount", "4"}, {"StartPosition", "1"}, {"FPS", fps}});
        picture->Draw();
        EXPECT_EQ(DrawAfter(*picture, 60000), 1) << fps;
        EXPECT_EQ(picture->Timer.Interval, 0.0f) << fps;  // never due, never divided by zero
    }
}

// Whole intervals advance the frame and the rest carries over. After 250 ms, 50 ms are left; 1000
// ms more make 1050, so ten frames, (2 + 10) % 4 = 0, and 50 ms left again; 60 ms then make 110,
// one more frame.
TEST_F(Picture, CatchesUpAfterAPause) {
    ::DesignerObject object(nullptr, 12, "p");
    ::Picture* picture = Make(object, {{"Columns", "4"}, {"FrameCount", "4"}, {"FPS", "10"}});
    picture->Draw();
    EXPECT_EQ(DrawAfter(*picture, 250), 2);   // two frames due, 50 ms kept
    EXPECT_EQ(DrawAfter(*picture, 1000), 0);  // ten more: 2 -> 3 -> 0 ... wrapping
    EXPECT_EQ(DrawAfter(*picture, 60), 1);    // the kept remainder counts
}

TEST_F(Picture, EndEventOnceAfterRepeatCycles) {
    struct Case {
        int frames;
        int repeat;
        int endDraw;  // the draw (100 ms apart) that raises the event
    };
    // The expected draws follow (frames + 1) * repeat: (2 + 1) * 2 = 6, (1 + 1) * 3 = 6 and (3 +
    // 1) * 1 = 4.
    for (const Case& c : {Case{2, 2, 6}, Case{1, 3, 6}, Case{3, 1, 4}}) {
        ::DesignerObject object(nullptr, 12, "p");
        ::Picture* picture = Make(object, {{"Columns", "4"}, {"FrameCount", std::to_string(c.frames)},
                                           {"Repeat", std::to_string(c.repeat)}, {"FPS", "10"}});
        KindEventLog log;
        EventHandlers handlers = picture->Handlers;
        handlers.Owner = &log;
        handlers.Kind3.Bind(&KindEventLog::End);
        picture->Handlers = handlers;
        int endedAt = -1;
        // Twenty draws run well past the latest expected event at draw 6, so a second raise would
        // show up in the count.
        for (int draw = 0; draw < 20; ++draw) {
            DrawAfter(*picture, draw == 0 ? 0 : 100);
            if (log.ended == 1 && endedAt < 0) endedAt = draw;
        }
        EXPECT_EQ(endedAt, c.endDraw) << c.frames << "x" << c.repeat;
        EXPECT_EQ(log.ended, 1) << "raised once, not at every later draw";
        EXPECT_EQ(picture->Timer.Current, c.frames - 1) << "the last frame stays";
        EXPECT_EQ(picture->FinishedCycles, c.repeat);
    }
}

// Six cells with start 1 and step 2 allow cells 1, 3 and 5, so FrameCount 3 is already within the
// clamps and loading has no reason to alter it.
TEST_F(Picture, PropertiesRoundTrip) {
    ::Picture picture;
    picture.Columns = 3;
    picture.Rows = 2;
    picture.FPS = 12.5f;
    picture.StartPosition = 1;
    picture.Step = 2;
    picture.FrameCount = 3;
    picture.Repeat = 4;
    const auto [saved, again] = RoundTrip(picture, 12);
    EXPECT_EQ(saved, again);
}

}  // namespace suite
}  // namespace
