// The canvas on the recording device: packed colours, owner offsets, shapes,
// clipping, bevels, text placement and bitmaps.
#include "Lumo/image/ImageFixtures.h"
#include "Lumo/support/CanvasTestSupport.h"
#include "canvas/PictureDraw.h"
#include "image/Image.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <tuple>

namespace {

// The suite is named after the class it tests; inside this namespace
// `Canvas` is the fixture.
namespace suite {

// Fixture of the canvas tests: a 4 x 2 pattern picture, written as a BMP into a temporary folder,
// is loaded and drawn through canvas_ for an owner at (100, 50) of 40 x 30. Expected device
// coordinates are therefore the pen plus (100, 50). googletest builds a new fixture for each test,
// so a test may change owner, bitmap and canvas freely.
class Canvas : public CanvasTest {
protected:
    void SetUp() override {
        CanvasTest::SetUp();
        // Left, top, width and height all differ, so an exchanged axis or extent shows in the
        // expected numbers.
        owner_ = {100, 50, 40, 30};
        const fixtures::Picture picture = fixtures::Pattern(4, 2, 3);
        fixtures::WriteFile(folder_.Path("p.bmp"), fixtures::MakeBmp(4, 2, fixtures::BmpOptions{}, &picture));
        ASSERT_TRUE(image_.LoadFile(folder_.Path("p.bmp"), InfoOnly));
        ASSERT_NE(image_.GetTexture(), nullptr);
        bitmap_.Image = &image_;
        // The texture was already fetched above, so whatever loading it may log is dropped here
        // and a test sees only its own calls.
        device_.ClearCalls();
    }
    std::vector<RecordingRenderDevice::Call> Named(const char* name) const { return device_.CallsNamed(name); }
    // Draws the fixture's bitmap at the owner's corner; answers the one draw.
    RecordingRenderDevice::Call DrawOnce(bool tint = false) {
        device_.ClearCalls();
        // The blend modes are kept in a list beside the call log; both are emptied so that the
        // caller can check exactly what this one draw left.
        device_.blendModes.clear();
        canvas_.MoveTo(0, 0);
        canvas_.DrawImage(bitmap_, tint);
        const auto draws = Named("DrawTexture");
        EXPECT_EQ(draws.size(), 1u);
        // A function that returns a value cannot use ASSERT, so after a failed count this hands
        // out an empty call instead of indexing an empty vector.
        return draws.empty() ? RecordingRenderDevice::Call{} : draws[0];
    }

    fixtures::TempFolder folder_;
    Image image_;
    // Points at image_ without owning it. Being declared after the image, it is destroyed before
    // it.
    DesignerBitmap bitmap_;
};

// Channels are clamped to 0..1, scaled by 255 and truncated, with red in the lowest byte and alpha
// in the highest. 0.5 gives 127.5 and so 0x7F; {1, 0.5, 0, 1} becomes FF, 00, 7F, FF from alpha
// down to red. NaN packs as 0, and the infinities as 0xFF and 0.
TEST_F(Canvas, PackedChannelsAreClampedScaledAndTruncated) {
    struct Case {
        ColorRGBA color;
        std::uint32_t packed;
    };
    const Case cases[] = {
        {{1, 0.5f, 0, 1}, 0xFF007FFFu},
        {{0.5f, 0.5f, 0.5f, 0.5f}, 0x7F7F7F7Fu},
        {{1.7f, -0.2f, 0, 1}, 0xFF0000FFu},
        {{NAN, INFINITY, -INFINITY, NAN}, 0x0000FF00u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PackRgba(c.color), c.packed);
        EXPECT_EQ(PackColor(c.color), c.packed);
    }
    // Values outside the int range stop at its limits and NaN gives 0, since a plain cast of
    // either is undefined in C++. The fraction is cut towards zero, so -2.9 gives -2 and not -3.
    EXPECT_EQ(TruncateToInt(1e20), INT_MAX);
    EXPECT_EQ(TruncateToInt(-1e20), INT_MIN);
    EXPECT_EQ(TruncateToInt(NAN), 0);
    EXPECT_EQ(TruncateToInt(-2.9), -2);
}

// The pen (3, 4) lands on (103, 54) once the owner's corner is added. Filling and framing leave
// the pen where it is, so the line still starts at (103, 54); LineTo then moves it to (107, 59).
// Polygon points count from the owner's corner and not from the pen: (0, 0) is drawn at (100, 50).
TEST_F(Canvas, ShapesDrawAtThePenMovedByTheOwner) {
    canvas_.Color = {1, 0, 0, 1};
    canvas_.MoveTo(3, 4);
    canvas_.FillRect(10, 20);
    canvas_.FrameRect(5, 6);
    canvas_.LineTo(7, 9);
    EXPECT_EQ(canvas_.PenX(), 107);
    EXPECT_EQ(canvas_.PenY(), 59);
    const RenderPoint triangle[3] = {{0, 0}, {10, 0}, {0, 10}};
    canvas_.FillPolygon(triangle, 3);

    ASSERT_EQ(Named("FillRect").size(), 1u);
    EXPECT_EQ(Named("FillRect")[0].values, (std::vector<int>{103, 54, 10, 20}));
    EXPECT_EQ(Named("FillRect")[0].color, 0xFF0000FFu);
    // The frame runs from the pen down the left side first: 54 + 6 = 60, then across to 103 + 5 =
    // 108 and back up.
    EXPECT_EQ(Named("DrawLineLoop")[0].values, (std::vector<int>{103, 54, 103, 60, 108, 60, 108, 54}));
    EXPECT_EQ(Named("DrawLine")[0].values, (std::vector<int>{103, 54, 107, 59}));
    EXPECT_EQ(Named("FillPolygon")[0].values, (std::vector<int>{100, 50, 110, 50, 100, 60}));
}

// Each condition is broken alone while the others hold, so a missing check shows up as a logged
// call. The log is not cleared between the steps, and the single check at the end covers them all.
TEST_F(Canvas, ShapesNeedAlphaOpacityAndADevice) {
    const RenderPoint point[1] = {{0, 0}};
    auto drawAll = [&] {
        canvas_.FillRect(1, 1);
        canvas_.FrameRect(1, 1);
        canvas_.LineTo(1, 1);
        canvas_.FillPolygon(point, 1);
        canvas_.DrawBevel(5, 5, false);
    };
    canvas_.Color.A = 0;
    drawAll();
    // Alpha is put back first, so that the zero opacity alone has to stop the next round.
    canvas_.Color.A = 1;
    canvas_.Opacity = 0;
    drawAll();
    canvas_.Opacity = 1;
    // Colour and opacity are full again here, so only the point list can stop these: a count of
    // zero, a negative count, and a null list with a positive count.
    canvas_.FillPolygon(point, 0);
    canvas_.FillPolygon(point, -3);
    canvas_.FillPolygon(nullptr, 2);
    RenderDevice::SetCurrent(nullptr);
    drawAll();
    // Without a device there is no clip to ask for, and the answer is the all-zero rectangle.
    EXPECT_TRUE(canvas_.GetClipRect() == (RenderRect{0, 0, 0, 0}));
    EXPECT_TRUE(device_.Calls().empty());
}

// Clip rectangles hold left, top, right and bottom. Setting one adds the owner's corner, (0, 0,
// 10, 10) becoming (100, 50, 110, 60), and reading it back takes the corner off again. A null clip
// opens the whole 640 x 480 device area, with no offset.
TEST_F(Canvas, ClipRectanglesAreRelativeToTheOwner) {
    const RenderRect clip{0, 0, 10, 10};
    canvas_.SetClipRect(&clip);
    EXPECT_EQ(device_.GetClip(), (RenderRect{100, 50, 110, 60}));
    EXPECT_EQ(canvas_.GetClipRect(), clip);
    canvas_.SetClipRect(nullptr);
    EXPECT_EQ(device_.GetClip(), (RenderRect{0, 0, 640, 480}));
}

// A bevel is eight lines: outer left and top, inner left and top, then outer right and bottom,
// inner right and bottom. The light edges are the colour plus 0.5, the dark ones the colour minus
// 0.5, so the grey 0.5 gives pure white and black. Outer edges take half the alpha, inner ones
// three quarters of that, 0.375.
TEST_F(Canvas, BevelsDrawLightAndDarkEdgesAndKeepTheColour) {
    const ColorRGBA color{0.5f, 0.5f, 0.5f, 1};
    const std::uint32_t light = PackColor({1, 1, 1, 0.5f});
    const std::uint32_t lightInner = PackColor({1, 1, 1, 0.375f});
    const std::uint32_t dark = PackColor({0, 0, 0, 0.5f});
    const std::uint32_t darkInner = PackColor({0, 0, 0, 0.375f});
    for (bool sunken : {false, true}) {
        device_.ClearCalls();
        canvas_.Color = color;
        // There is no MoveTo between the rounds, yet both expect the same coordinates, so a bevel
        // must not leave a moved pen behind.
        canvas_.DrawBevel(20, 10, sunken);
        const auto lines = Named("DrawLine");
        ASSERT_EQ(lines.size(), 8u);
        EXPECT_EQ(lines[0].values, (std::vector<int>{100, 60, 100, 50}));
        EXPECT_EQ(lines[1].values, (std::vector<int>{100, 50, 120, 50}));
        EXPECT_EQ(lines[2].values, (std::vector<int>{101, 59, 101, 51}));
        EXPECT_EQ(lines[4].values, (std::vector<int>{120, 50, 120, 60}));
        EXPECT_EQ(lines[7].values, (std::vector<int>{119, 59, 101, 59}));
        // Sinking the bevel only exchanges light and dark; the lines and their order stay the
        // same.
        EXPECT_EQ(lines[0].color, sunken ? dark : light);
        EXPECT_EQ(lines[2].color, sunken ? darkInner : lightInner);
        EXPECT_EQ(lines[4].color, sunken ? light : dark);
        EXPECT_EQ(lines[6].color, sunken ? lightInner : darkInner);
        EXPECT_FLOAT_EQ(canvas_.Color.R, 0.5f);
        EXPECT_FLOAT_EQ(canvas_.Color.A, 1.0f);
    }
}

// The four edge colours are packed together; each must come out as packing
// that colour alone would, also for channels outside 0..1, NaN and alphas
// whose inner edges vanish.
TEST_F(Canvas, BevelColoursPackAsEachColourAlone) {
    const float nan = std::nanf("");
    // With alpha 7 the outer edges get 3.5 and the inner ones 2.625, and both clamp to 0xFF.
    // 1e-45f is stored as the smallest positive float, whose half rounds to 0, so no edge is
    // expected for it.
    const ColorRGBA colors[] = {{0.2f, 0.7f, 0.9f, 1},  {1.4f, -0.3f, 0.55f, 0.8f}, {nan, 0.5f, 0.25f, 1},
                                {0.3f, 0.3f, 0.3f, nan}, {0.1f, 0.9f, 0.4f, 1e-45f},  {0.6f, 0.6f, 0.6f, 7}};
    for (const ColorRGBA& c : colors) {
        for (bool sunken : {false, true}) {
            const float shift = sunken ? -0.5f : 0.5f;
            const ColorRGBA light{c.R + shift, c.G + shift, c.B + shift, c.A * 0.5f};
            const ColorRGBA dark{c.R - shift, c.G - shift, c.B - shift, c.A * 0.5f};
            std::vector<std::uint32_t> expected;
            // This is the drawing order, two lines for each entry, so the colours are compared by
            // position as well as by value.
            for (const ColorRGBA& edge : {light, ColorRGBA{light.R, light.G, light.B, light.A * 0.75f}, dark,
                                          ColorRGBA{dark.R, dark.G, dark.B, dark.A * 0.75f}}) {
                // Written as a negated comparison so that a NaN alpha is skipped too; edge.A <= 0
                // would be false for NaN and let it through.
                if (!(edge.A > 0.0f)) continue;
                expected.push_back(PackColor(edge));
                expected.push_back(PackColor(edge));
            }
            device_.ClearCalls();
            canvas_.Color = c;
            canvas_.DrawBevel(20, 10, sunken);
            std::vector<std::uint32_t> drawn;
            for (const auto& line : Named("DrawLine")) drawn.push_back(line.color);
            // Comparing whole vectors also catches a line too many or too few.
            EXPECT_EQ(drawn, expected) << c.R << "," << c.G << "," << c.B << "," << c.A << (sunken ? " sunken" : "");
        }
    }
}

// HAlign 2 moves the text back by half its width (120 - 5) and 1 by all of it (120 - 10); VAlign 3
// and 2 do the same with the height. VAlign 0 depends on HAlign: together with HAlign 2 the text
// is centred vertically as well (75), while with HAlign 0 or 3 it stays at the pen (80).
TEST_F(Canvas, TextIsPlacedByItsAlignments) {
    struct Case {
        int hAlign, vAlign, x, y;
    };
    // "ab" is 10 x 10; the pen is at (120, 80) on the desktop.
    const Case cases[] = {
        {0, 0, 120, 80}, {2, 0, 115, 75}, {1, 2, 110, 70}, {0, 3, 120, 75}, {2, 1, 115, 80}, {3, 0, 120, 80},
    };
    for (const Case& c : cases) {
        device_.ClearCalls();
        canvas_.Font.HAlign = c.hAlign;
        canvas_.Font.VAlign = c.vAlign;
        canvas_.MoveTo(20, 30);
        ASSERT_TRUE(canvas_.DrawText("ab"));
        const auto texts = Named("DrawText");
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].values, (std::vector<int>{c.x, c.y})) << c.hAlign << "/" << c.vAlign;
    }
}

// Opacity multiplies the alpha of both text colours: 1 x 0.5 = 0.5 for the text and 0.5 x 0.5 =
// 0.25 for the shadow. Measuring sets the device's style anew, so the style read after it differs
// from the one the draw used.
TEST_F(Canvas, TextColoursCarryTheOpacityAndStylesReachTheDevice) {
    canvas_.Font.Color = {1, 0, 0, 1};
    canvas_.Font.ShadowColor = {0, 0, 1, 0.5f};
    canvas_.Font.Outline = true;
    canvas_.Font.Italic = true;
    canvas_.Opacity = 0.5f;
    ASSERT_TRUE(canvas_.DrawText("x"));
    EXPECT_EQ(device_.GetTextColor(), PackColor({1, 0, 0, 0.5f}));
    EXPECT_EQ(device_.GetShadowColor(), PackColor({0, 0, 1, 0.25f}));
    EXPECT_EQ(device_.GetFontStyle(), 2 | 8);
    int w = 0;
    int h = 0;
    ASSERT_TRUE(canvas_.MeasureText("x", w, h));
    EXPECT_EQ(device_.GetFontStyle(), 2);  // outline and shadow are not measured
    ASSERT_TRUE(canvas_.GetCharSize(w, h));
    EXPECT_EQ(w, kNarrow);
    EXPECT_EQ(h, kFontSize);

    device_.ClearCalls();
    // Text with nothing visible counts as drawn, so the answer is true without any device call.
    // Only the missing device below makes it false.
    EXPECT_TRUE(canvas_.DrawText(""));
    EXPECT_TRUE(canvas_.DrawText(" "));
    EXPECT_TRUE(device_.Calls().empty());
    RenderDevice::SetCurrent(nullptr);
    EXPECT_FALSE(canvas_.DrawText("x"));
}

// UV holds the part's corner and size as fractions of the picture: 0.5 x 4 = 2 up to (0.5 + 0.5) x
// 4 = 4 across. Unstretched, the part keeps its own 2 x 2 pixels; stretched, it fills the owner,
// 100 + 40 by 50 + 30.
TEST_F(Canvas, RectanglesComeFromTheUVPartAndTheStretch) {
    bitmap_.UV = {0.5f, 0, 0.5f, 1};
    EXPECT_EQ(DrawOnce().values, (std::vector<int>{2, 0, 4, 2, 100, 50, 102, 52}));
    bitmap_.Stretch = true;
    EXPECT_EQ(DrawOnce().values, (std::vector<int>{2, 0, 4, 2, 100, 50, 140, 80}));
    device_.ClearCalls();
    // Stretch is still on here, and the size passed in wins over it: 100 + 7 by 50 + 8.
    canvas_.DrawImageSized(7, 8, bitmap_, false);
    EXPECT_EQ(Named("DrawTexture")[0].values, (std::vector<int>{2, 0, 4, 2, 100, 50, 107, 58}));

    bitmap_.Stretch = false;
    // Out-of-range products stop at the int limits and NaN becomes 0. The destination height comes
    // from the UV height itself, 1 x 2 = 2, so the bottom is 52 although the NaN corner makes the
    // source height 0.
    bitmap_.UV = {1e30f, NAN, 1e30f, 1};
    EXPECT_EQ(DrawOnce().values, (std::vector<int>{INT_MAX, 0, INT_MAX, 0, 100, 50, INT_MAX, 52}));
    bitmap_.UV = {-1e30f, 0, 0, 1};
    EXPECT_EQ(DrawOnce().values, (std::vector<int>{INT_MIN, 0, INT_MIN, 2, 100, 50, 100, 52}));
}

// Untinted bitmaps are drawn white with the opacity as alpha; only a tinted draw takes the canvas
// colour, here even with its alpha of 0. The blend mode is 0 for a plain draw, 1 for a tinted one
// and 2 with Brightness.
TEST_F(Canvas, ColourOpacityAndBlendModeFollowTheBitmap) {
    canvas_.Color = {0.5f, 0.5f, 0.5f, 0};  // a colour without alpha does not stop a bitmap
    auto call = DrawOnce();
    EXPECT_EQ(call.color, 0xFFFFFFFFu);
    EXPECT_EQ(device_.blendModes, (std::vector<int>{0}));

    call = DrawOnce(true);
    EXPECT_EQ(call.color, PackRgba({0.5f, 0.5f, 0.5f, 0}));
    EXPECT_EQ(device_.blendModes, (std::vector<int>{1}));

    canvas_.Opacity = 0.5f;
    bitmap_.Brightness = true;
    call = DrawOnce();
    EXPECT_EQ(call.color, PackRgba({1, 1, 1, 0.5f}));
    EXPECT_EQ(device_.blendModes, (std::vector<int>{2}));
    EXPECT_EQ(image_.GetTexture()->GetBlendMode(), 0);  // restored after the draw
}

TEST_F(Canvas, FlipsAndRotationsAreUndoneAfterTheDraw) {
    struct Case {
        int flip;
        float rotation;
        float scaleX, scaleY;
    };
    const Case cases[] = {{1, 0, -1, 1}, {2, 0, 1, -1}, {3, 0, 1, 1}, {0, 90, 1, 1}, {0, -0.0f, 1, 1}};
    // A known scale to start from, so that the value found after each draw can be recognised as
    // restored.
    device_.SetScale(1, 1);
    for (const Case& c : cases) {
        bitmap_.Flip = c.flip;
        bitmap_.Rotation = c.rotation;
        const auto call = DrawOnce();
        EXPECT_FLOAT_EQ(call.scaleX, c.scaleX) << c.flip;
        EXPECT_FLOAT_EQ(call.scaleY, c.scaleY) << c.flip;
        EXPECT_FLOAT_EQ(call.rotation, c.rotation) << c.flip;
        float sx = 0;
        float sy = 0;
        // The outputs start with values other than the expected ones, so a getter that wrote
        // nothing could not pass.
        float degrees = -1;
        float cx = -1;
        float cy = -1;
        device_.GetScale(sx, sy);
        device_.GetRotation(degrees, cx, cy);
        EXPECT_FLOAT_EQ(sx, 1);
        EXPECT_FLOAT_EQ(sy, 1);
        EXPECT_FLOAT_EQ(degrees, 0);
    }
}

// A mirrored picture turns about its centre; edges near the int limits do
// not overflow the sum that finds it.
TEST_F(Canvas, MirroredPicturesNearTheIntLimitsDraw) {
    bitmap_.Flip = 3;
    // As floats, INT_MAX - 1 is already 2^31, so adding the width stops at INT_MAX. INT_MIN + 2
    // rounds back to INT_MIN, because floats of that size lie 128 apart.
    owner_ = {INT_MAX - 1, INT_MIN, 40, 30};
    // The unstretched far edges come from float sums, which round to the limits.
    EXPECT_EQ(DrawOnce().values, (std::vector<int>{0, 0, 4, 2, INT_MAX - 1, INT_MIN, INT_MAX, INT_MIN}));
    owner_ = {INT_MIN, INT_MAX - 1, 40, 30};
    EXPECT_EQ(DrawOnce().values, (std::vector<int>{0, 0, 4, 2, INT_MIN, INT_MAX - 1, INT_MIN, INT_MAX}));
}

TEST_F(Canvas, NothingIsDrawnWithoutAnImageOrATexture) {
    DesignerBitmap empty;
    canvas_.DrawImage(empty, false);
    canvas_.DrawTexture(5, 5, nullptr);
    EXPECT_TRUE(Named("DrawTexture").empty());
    canvas_.MoveTo(0, 0);
    // The same call with an image does draw, the whole 4 x 2 source scaled to 6 x 7, so the empty
    // log above is due to the missing image.
    canvas_.DrawTexture(6, 7, &image_);
    ASSERT_EQ(Named("DrawTexture").size(), 1u);
    EXPECT_EQ(Named("DrawTexture")[0].values, (std::vector<int>{0, 0, 4, 2, 100, 50, 106, 57}));
}

// A part drawn with its source and extent worked out beforehand issues the
// same device calls as the general draw of that part, whether the worked-out
// values apply (sizes as given, whole-pixel extent, pen in exact range) or
// the draw falls back.
TEST_F(Canvas, PartDrawsMatchTheGeneralDrawOfThePart) {
    // A float holds every whole number up to 2^24, so a pen and an extent that each stay within
    // 2^23 add up without rounding.
    constexpr int kEdge = 1 << 23;
    struct Case {
        const char* name;
        UVRect part;
        int sheetWidth, sheetHeight;  // the size the part's source was worked out for
        int left, top;
        int pictureWidth = 4;  // the picture's reported size; its texture stays 4 x 2
        int pictureHeight = 2;
    };
    const Case cases[] = {
        {"usual", {0.5f, 0, 0.5f, 1}, 4, 2, 100, 50},
        {"whole picture", {0, 0, 1, 1}, 4, 2, -7, 3},
        {"sheet of another size", {0.5f, 0, 0.5f, 1}, 8, 4, 100, 50},
        {"picture rescaled, texture not", {0.5f, 0, 0.5f, 1}, 4, 2, 100, 50, 8, 4},
        {"extent not whole", {0, 0, 1.0f / 3, 0.3f}, 4, 2, 100, 50},
        {"extent not whole, pen below 0", {0, 0, 1.0f / 3, 0.3f}, 4, 2, -7, -5},
        {"extent past the exact range", {0, 0, 3e6f, 1}, 4, 2, 100, 50},
        {"pen at the range's upper edge", {0.5f, 0, 0.5f, 1}, 4, 2, kEdge - 1, kEdge - 1},
        {"pen just past it", {0.5f, 0, 0.5f, 1}, 4, 2, kEdge, 0},
        {"pen at the lower edge", {0.5f, 0, 0.5f, 1}, 4, 2, -kEdge, -kEdge},
        {"pen just below it", {0.5f, 0, 0.5f, 1}, 4, 2, 0, -kEdge - 1},
        {"pen far out", {0.25f, 0, 0.5f, 1}, 4, 2, INT_MAX - 1, INT_MIN},
    };
    // A change to the bitmap or canvas made before both draws. The parameters are ::Canvas because
    // the plain name means the fixture here; the lambdas capture nothing and so convert to
    // function pointers.
    struct Look {
        const char* name;
        void (*apply)(DesignerBitmap&, ::Canvas&);
        bool tint;
    };
    const Look looks[] = {
        {"plain", [](DesignerBitmap&, ::Canvas&) {}, false},
        {"tinted", [](DesignerBitmap&, ::Canvas& c) { c.Color = {0.5f, 1, 1, 0.5f}; }, true},
        {"stretched", [](DesignerBitmap& b, ::Canvas&) { b.Stretch = true; }, false},
        {"coloured", [](DesignerBitmap& b, ::Canvas&) { b.Color = {1, 0.25f, 1, 1}; }, false},
        {"half opacity", [](DesignerBitmap&, ::Canvas& c) { c.Opacity = 0.5f; }, false},
        {"brightened", [](DesignerBitmap& b, ::Canvas&) { b.Brightness = true; }, false},
        {"flipped", [](DesignerBitmap& b, ::Canvas&) { b.Flip = 1; }, false},
    };
    const auto fields = [](const RecordingRenderDevice::Call& call) {
        return std::tuple(call.values, call.color, call.scaleX, call.scaleY, call.rotation);
    };
    for (const Case& c : cases) {
        for (const Look& look : looks) {
            // Everything a look may have changed goes back to its start, since the looks run one
            // after another on the same objects.
            bitmap_ = DesignerBitmap{};
            bitmap_.Image = &image_;
            canvas_.Color = {1, 1, 1, 1};
            canvas_.Opacity = 1;
            look.apply(bitmap_, canvas_);
            // Done in every round, as an earlier case may have left the picture reporting 8 x 4.
            ASSERT_TRUE(image_.Rescale(c.pictureWidth, c.pictureHeight, false));
            owner_.Left = c.left;
            owner_.Top = c.top;
            const PartSource source = ::Canvas::SourceOf(c.part, c.sheetWidth, c.sheetHeight);

            device_.ClearCalls();
            device_.blendModes.clear();
            canvas_.MoveTo(0, 0);
            // The bitmap's own UV still has its default here, so the part must come from the
            // arguments.
            canvas_.DrawImagePart(bitmap_, c.part, source, look.tint);
            const auto parts = Named("DrawTexture");
            // Copied, because DrawOnce below empties the device's list.
            const std::vector<int> partBlends = device_.blendModes;

            bitmap_.UV = c.part;
            const auto general = DrawOnce(look.tint);
            ASSERT_EQ(parts.size(), 1u) << c.name << ", " << look.name;
            EXPECT_EQ(fields(parts[0]), fields(general)) << c.name << ", " << look.name;
            EXPECT_EQ(partBlends, device_.blendModes) << c.name << ", " << look.name;
        }
    }
    // The worked-out extent is kept only where it is exact.
    EXPECT_EQ(::Canvas::SourceOf({0.5f, 0, 0.5f, 1}, 4, 2).PictureWidth, 4);
    // -1 marks an extent that has to be worked out at the draw: a third of 4 pixels is not whole,
    // and 3e6 x 4 = 12,000,000 lies beyond 2^23 = 8,388,608.
    EXPECT_EQ(::Canvas::SourceOf({0, 0, 1.0f / 3, 1}, 4, 2).PictureWidth, -1);
    EXPECT_EQ(::Canvas::SourceOf({0, 0, 3e6f, 1}, 4, 2).PictureWidth, -1);
}

}  // namespace suite
}  // namespace
