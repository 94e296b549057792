// The screens' drawing operations through the recording device: the line
// batch (thin, thick and feathered, zero-length segments), rounded
// rectangles, vertex operations and the alpha channel copy.
#include "support/ScreenHarness.h"

#include "image/Image.h"
#include "screens/CustomUI.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using testsupport::ScreenHarness;

// Never loaded by these tests: its drawing operations are called directly, without a layout.
class Canvas : public CustomUI {
public:
    const char* ClassName() const override { return "Canvas"; }
    UI* Create() const override { return new Canvas(); }
};

constexpr ColorRGBA kRed{1.0f, 0.0f, 0.0f, 1.0f};
// With alpha 0 the part drawn in this colour is left out altogether, as the rounded rectangle test
// expects.
constexpr ColorRGBA kNone{0.0f, 0.0f, 0.0f, 0.0f};

class DrawingOps : public ::testing::Test {
protected:
    // The scale is a parameter so that a derived fixture can choose another one. Clearing the
    // calls keeps what setting up the harness recorded out of the tests' counts.
    explicit DrawingOps(float scale = 1.0f) : harness_(std::make_unique<ScreenHarness>(scale)) {
        harness_->Device().ClearCalls();
    }
    RecordingRenderDevice& Device() { return harness_->Device(); }
    // The vertex calls as {mode, count}.
    std::vector<std::vector<int>> VertexCalls() {
        std::vector<std::vector<int>> found;
        for (const auto& call : Device().CallsNamed("DrawColoredVertices")) found.push_back(call.values);
        return found;
    }
    std::unique_ptr<ScreenHarness> harness_;
    Canvas canvas_;
};

TEST_F(DrawingOps, AOnePixelLineIsAThinLineWithoutFeather) {
    canvas_.SetDrawColor(kRed);
    canvas_.DrawLine(0, 0, 10, 0, 1.0f);
    EXPECT_EQ(canvas_.GetLineMode(), CustomUI::kThinLines);
    EXPECT_EQ(VertexCalls(), (std::vector<std::vector<int>>{{render_mode::kLines, 2}}));
    ASSERT_EQ(Device().CallsNamed("SetLineWidth").size(), 1u);
    // The device records integers, and a line width in hundredths: 1.0 becomes 100.
    EXPECT_EQ(Device().CallsNamed("SetLineWidth")[0].values[0], 100);
    EXPECT_EQ(Device().LastColoredVertices()[1].color, 0xFF0000FFu);
}

TEST_F(DrawingOps, AThickLineHasASolidQuadAndTwoFeatherBands) {
    canvas_.SetDrawColor(kRed);
    canvas_.DrawLine(0, 10, 10, 10, 4.0f);
    EXPECT_EQ(canvas_.GetLineMode(), CustomUI::kThickLines);
    // The solid quad is two triangles, 6 vertices. The feather has a band on either side of the
    // line, two more quads with 12 vertices, and is drawn last, so it is what LastColoredVertices
    // returns below.
    EXPECT_EQ(VertexCalls(), (std::vector<std::vector<int>>{{render_mode::kTriangles, 6}, {render_mode::kTriangles, 12}}));
    // The feather's outer edge: half of (width + 1), alpha 0.
    float outer = 0.0f;
    for (const ColoredVertex& v : Device().LastColoredVertices()) {
        if ((v.color >> 24) == 0) outer = std::max(outer, std::fabs(v.y - 10.0f));
        // Vertices that are not transparent are the feather's inner edge, which has to meet the
        // solid quad at half the width: 4 / 2 = 2.
        if ((v.color >> 24) != 0) {
            EXPECT_FLOAT_EQ(std::fabs(v.y - 10.0f), 2.0f);
        }
    }
    EXPECT_FLOAT_EQ(outer, 2.5f);
}

TEST_F(DrawingOps, APolylineSkipsZeroLengthSegments) {
    canvas_.SetDrawColor(kRed);
    // Five points, two of them repeats, leave (0,0), (10,0) and (10,10): a strip of 3 vertices.
    canvas_.DrawPolyline({0, 0, 0, 0, 10, 0, 10, 0, 10, 10}, 1.0f);
    EXPECT_EQ(VertexCalls(), (std::vector<std::vector<int>>{{render_mode::kLineStrip, 3}}));
    Device().ClearCalls();
    canvas_.DrawPolyline({0, 0, 0, 0, 10, 0, 10, 0, 10, 10}, 3.0f);
    // The two remaining segments cost 6 solid and 12 feather vertices each. A repeated point that
    // was not skipped would add to both counts.
    EXPECT_EQ(VertexCalls(), (std::vector<std::vector<int>>{{render_mode::kTriangles, 12}, {render_mode::kTriangles, 24}}));
    Device().ClearCalls();
    canvas_.DrawPolyline({5, 5}, 3.0f);  // fewer than two points
    EXPECT_TRUE(VertexCalls().empty());
}

class DrawingOpsScaled : public DrawingOps {
protected:
    DrawingOpsScaled() : DrawingOps(1.25f) {}
};

TEST_F(DrawingOpsScaled, TheWidthIsMultipliedByTheViewScale) {
    canvas_.SetDrawColor(kRed);
    canvas_.DrawLine(0, 0, 10, 0, 1.0f);  // 1.25 pixels: thick
    EXPECT_EQ(canvas_.GetLineMode(), CustomUI::kThickLines);
    float outer = 0.0f;
    for (const ColoredVertex& v : Device().LastColoredVertices()) outer = std::max(outer, std::fabs(v.y));
    // The feather is scaled like the line: width 1 and feather 1 both become 1.25, and half of
    // their sum is 1.25.
    EXPECT_FLOAT_EQ(outer, (1.25f + 1.25f) / 2.0f);
}

// A polyline drawn through a kept mesh makes exactly the calls and vertices
// of the plain polyline, whichever input changed since the mesh was built:
// the points (a moved view or a new layout), the width, the colour or the
// view scale (thick at 1.25, thin at 1.0).
TEST_F(DrawingOpsScaled, AKeptPolylineMeshDrawsWhatAFreshPolylineDraws) {
    struct Step {
        const char* what;
        std::vector<float> points;
        float width;
        ColorRGBA colour;
        float scale;
    };
    const std::vector<float> curve{0, 0, 10, 5, 20, 5, 30, 0};
    const std::vector<float> moved{3, 2, 13, 7, 23, 7, 33, 2};
    const ColorRGBA blue{0.0f, 0.0f, 1.0f, 0.5f};
    const Step steps[] = {
        {"first draw", curve, 2.0f, kRed, 1.25f},
        {"same again", curve, 2.0f, kRed, 1.25f},
        {"moved points", moved, 2.0f, kRed, 1.25f},
        {"one more point", {3, 2, 13, 7, 23, 7, 33, 2, 40, 9}, 2.0f, kRed, 1.25f},
        {"wider", moved, 3.0f, kRed, 1.25f},
        {"other colour", moved, 3.0f, blue, 1.25f},
        {"other view scale", moved, 3.0f, blue, 2.0f},
        {"thin at scale 1", moved, 1.0f, blue, 1.0f},
        {"thick again", moved, 3.0f, blue, 1.0f},
    };
    // Draws one step, plainly when mesh is null, and returns the recorded calls as text with the
    // last vertices. Scale and colour are set on each call, so both ways start from the same
    // state.
    const auto draw = [this](const Step& step, PolylineMesh* mesh) {
        harness_->Context().SetScale(step.scale, step.scale);
        canvas_.SetDrawColor(step.colour);
        Device().ClearCalls();
        if (mesh != nullptr) {
            canvas_.DrawPolyline(step.points, step.width, *mesh);
        } else {
            canvas_.DrawPolyline(step.points, step.width);
        }
        std::vector<std::string> calls;
        for (const auto& call : Device().Calls()) {
            std::string line = call.name;
            for (int value : call.values) line += " " + std::to_string(value);
            calls.push_back(line);
        }
        return std::make_pair(calls, Device().LastColoredVertices());
    };
    // One mesh lives through all the steps. If it missed a changed input, it would draw the
    // geometry or colour of the step before.
    PolylineMesh mesh;
    for (const Step& step : steps) {
        const auto fresh = draw(step, nullptr);
        const auto kept = draw(step, &mesh);
        EXPECT_EQ(kept.first, fresh.first) << step.what;
        // Has to be an ASSERT, as the loop below indexes both lists by the length of the first.
        ASSERT_EQ(kept.second.size(), fresh.second.size()) << step.what;
        for (std::size_t i = 0; i < kept.second.size(); ++i) {
            EXPECT_EQ(kept.second[i].x, fresh.second[i].x) << step.what << " vertex " << i;
            EXPECT_EQ(kept.second[i].y, fresh.second[i].y) << step.what << " vertex " << i;
            EXPECT_EQ(kept.second[i].color, fresh.second[i].color) << step.what << " vertex " << i;
        }
        // The limit is width times scale above 1: 1.0 at scale 1 is still thin, 3.0 at scale 1 is
        // thick.
        EXPECT_EQ(canvas_.GetLineMode(), step.width * step.scale > 1.0f ? CustomUI::kThickPolyline
                                                                          : CustomUI::kThinPolyline)
            << step.what;
    }
}

TEST_F(DrawingOps, RoundRectClampsTheRadiusAndDrawsOnlyVisibleParts) {
    struct Case {
        ColorRGBA outline;
        ColorRGBA fill;
        std::size_t fills;
        std::size_t loops;
    };
    // Both parts, outline alone, fill alone. The fill-only case comes last because the polygon
    // read after the loop is the one it recorded.
    for (const Case& c : {Case{kRed, kRed, 1, 1}, Case{kRed, kNone, 0, 1}, Case{kNone, kRed, 1, 0}}) {
        Device().ClearCalls();
        DrawRoundRect(ScreenRect{10, 20, 110, 60}, c.outline, c.fill, 500.0f, 2.0f);
        EXPECT_EQ(Device().CallsNamed("FillPolygon").size(), c.fills);
        EXPECT_EQ(Device().CallsNamed("DrawLineLoop").size(), c.loops);
    }
    const auto polygon = Device().CallsNamed("FillPolygon")[0].values;
    // The polygon is recorded as x and y in turn, so 76 points make 152 values.
    ASSERT_EQ(polygon.size(), 76u * 2);
    // Radius clamped to half the height (20): the points stay in the box and
    // the left edge is reached only at the height's middle.
    for (std::size_t i = 0; i < polygon.size(); i += 2) {
        EXPECT_GE(polygon[i], 10);
        EXPECT_LE(polygon[i], 110);
        EXPECT_GE(polygon[i + 1], 20);
        EXPECT_LE(polygon[i + 1], 60);
    }
    // The lower right corner's centre is at (110 - 20, 60 - 20) = (90, 40), and angle 0 lies one
    // radius to its right, at (110, 40).
    EXPECT_EQ(polygon[0], 110);  // angle 0 at the right-bottom corner's centre height
    EXPECT_EQ(polygon[1], 40);
}

TEST_F(DrawingOps, VertexOperations) {
    Device().SetColor(0xFF00FF00u);
    canvas_.FillRectVertices(1, 2, 3, 4);
    // Three dashes of two vertices each. The last one ends exactly at the line's end, x = 30.
    canvas_.DrawDashedLine(0, 0, 30, 0, 3);
    // An empty list draws nothing, so the calls below hold just the rectangle and the dashes.
    canvas_.DrawVertices(nullptr, 0, render_mode::kTriangles);
    EXPECT_EQ(VertexCalls(), (std::vector<std::vector<int>>{{render_mode::kTriangleStrip, 4}, {render_mode::kLines, 6}}));
    EXPECT_FLOAT_EQ(Device().LastColoredVertices().back().x, 30.0f);
}

TEST_F(DrawingOps, CoverViewRectCoversTheDesignRectangleOfTheView) {
    harness_->Start(2000, 900);
    // A shape of 2 : 1. It has to grow until it is at least as large as the design rectangle in
    // both directions, and keep its shape while doing so.
    ScreenRect rect{0, 0, 100, 50};
    canvas_.CoverViewRect(rect);
    ScreenRect cover;
    CoverAspectRect(cover, nullptr, kDesignAspect);
    EXPECT_GE(rect.Width(), cover.Width());
    EXPECT_GE(rect.Height(), cover.Height());
    EXPECT_EQ(rect.Width(), 2 * rect.Height());
}

class ChannelImage : public Image {};

// An RGB source of 2 x 1 pixels.
void FillRgb(Image& image) { ASSERT_TRUE(image.SetPixels({10, 20, 30, 40, 50, 60}, 2, 1, false)); }

TEST_F(DrawingOps, CopyChannelToAlpha) {
    ChannelImage source;
    FillRgb(source);
    ChannelImage target;
    // Channel 1 is the second byte of each source pixel, 20 and 50. The empty target takes the
    // source's size with four bytes a pixel, so the alpha bytes are at 3 and 7.
    ASSERT_TRUE(canvas_.CopyChannelToAlpha(&target, &source, 1));
    EXPECT_EQ(target.GetWidth(), 2);
    ASSERT_EQ(target.GetPixels().size(), 8u);
    EXPECT_EQ(target.GetPixels()[3], 20);
    EXPECT_EQ(target.GetPixels()[7], 50);
    // Without a target, or with a source that has no pixels, the copy reports failure.
    EXPECT_FALSE(canvas_.CopyChannelToAlpha(nullptr, &source, 0));
    ChannelImage empty;
    EXPECT_FALSE(canvas_.CopyChannelToAlpha(&target, &empty, 0));
}

TEST_F(DrawingOps, CopyChannelOutOfRange) {
    ChannelImage source;
    FillRgb(source);
    ChannelImage target;
    EXPECT_FALSE(canvas_.CopyChannelToAlpha(&target, &source, 3));  // RGB has bytes 0-2
    EXPECT_FALSE(canvas_.CopyChannelToAlpha(&target, &source, -1));
    // The channel is checked before the target is touched: a refused copy leaves it without
    // pixels.
    EXPECT_TRUE(target.GetPixels().empty());
}

}  // namespace
