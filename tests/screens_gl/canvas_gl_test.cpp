// The building-block canvas's drawing on the OpenGL ES 2 device of a
// surfaceless Mesa context: the link's colour along its curve, and the
// stretched panel's box with the picture mirrored at its bottom.
#include "render_gl/GlTestSupport.h"

#include "controls/BitPanel.h"
#include "image/Image.h"
#include "screens/CanvasRecords.h"
#include "screens/MainUI.h"
#include "screens/StretchedPanel.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

const SurfacelessGl::Rgba kBlack{0, 0, 0, 255};
const SurfacelessGl::Rgba kLink{121, 124, 210, 255};
const SurfacelessGl::Rgba kRed{255, 0, 0, 255};
const SurfacelessGl::Rgba kBlue{0, 0, 255, 255};
const SurfacelessGl::Rgba kGreen{0, 255, 0, 255};

class CanvasGl : public GlControlTest {};

TEST_F(CanvasGl, LinkColourAlongTheCurve) {
    MainUI screen;
    auto from = RefHolder<BlockCard>::Adopt(new BlockCard(kCardSelect));
    auto to = RefHolder<BlockCard>::Adopt(new BlockCard(kCardEntry));
    from->x = 50.0f;
    from->y = 50.0f;
    from->width = 100;
    from->height = 100;
    to->x = 400.0f;
    to->y = 250.0f;
    to->width = 100;
    to->height = 100;
    BlockCardLink link(from.Get(), to.Get());
    screen.LayoutLink(link);
    ASSERT_EQ(link.points.size(), 51u);
    screen.DrawLink(link);
    device_.EndFrame();
    for (std::size_t k = 2; k + 2 < link.points.size(); k += 4) {
        const int x = static_cast<int>(std::lround(link.points[k].x));
        const int y = static_cast<int>(std::lround(link.points[k].y));
        // The 2-pixel line covers its centre; look at the pixel and its
        // vertical neighbours for the solid colour.
        bool solid = false;
        for (int dy = -1; dy <= 1 && !solid; ++dy) solid = Near(Pixel(x, y + dy), kLink, 8);
        EXPECT_TRUE(solid) << "point " << k << " at " << x << "," << y;
    }
    // Away from the curve nothing is drawn.
    EXPECT_TRUE(PixelNear(Pixel(275, 120), kBlack));
    EXPECT_TRUE(PixelNear(Pixel(275, 280), kBlack));
}

// An 8 x 10 picture: rows 0-4 red, 5-7 blue, the lowest fifth (8-9) green.
Image* MakeBandedPicture() {
    constexpr int kWidth = 8;
    constexpr int kRows = 10;
    std::vector<std::uint8_t> pixels;
    pixels.reserve(kWidth * kRows * 4);
    for (int stored = 0; stored < kRows; ++stored) {
        const int row = kRows - 1 - stored;  // bottom-up
        const SurfacelessGl::Rgba colour = row < 5 ? kRed : row < 8 ? kBlue : kGreen;
        for (int x = 0; x < kWidth; ++x) {
            for (int c = 0; c < 4; ++c) pixels.push_back(colour[c]);
        }
    }
    auto* image = new Image();
    if (!image->SetPixels(std::move(pixels), kWidth, kRows, true)) {
        delete image;
        return nullptr;
    }
    return image;
}

// An 80 x 40 panel at (left, top) without a colour, showing `picture` stretched.
void PlacePicturePanel(BitPanel& panel, Image* picture, int left, int top) {
    panel.Left = left;
    panel.Top = top;
    panel.Width = 80;
    panel.Height = 40;
    panel.Color = ColorRGBA{0.0f, 0.0f, 0.0f, 0.0f};
    panel.Glyph.Image = picture;
    panel.Glyph.Stretch = true;
}

TEST_F(CanvasGl, StretchedPanelMirrorsTheBottom) {
    std::unique_ptr<Image> picture(MakeBandedPicture());
    ASSERT_NE(picture, nullptr);
    BitPanel panel;
    PlacePicturePanel(panel, picture.get(), 100, 50);
    const ColorRGBA white{1.0f, 1.0f, 1.0f, 1.0f};
    const ScreenRect box = DrawStretchedPanel(panel, 20, 10, 200, white, white, 0);
    device_.EndFrame();

    // Top part 60..100, middle 100..221, bottom part 221..261.
    EXPECT_EQ(box.left, 120);
    EXPECT_EQ(box.top, 60);
    EXPECT_EQ(box.right, 200);
    EXPECT_EQ(box.bottom, 261);
    const int x = 160;
    EXPECT_TRUE(PixelNear(Pixel(x, 65), kRed, 8));      // the picture's top
    EXPECT_TRUE(PixelNear(Pixel(x, 86), kBlue, 8));
    EXPECT_TRUE(PixelNear(Pixel(x, 97), kGreen, 8));    // its lowest fifth
    EXPECT_TRUE(PixelNear(Pixel(x, 160), kGreen, 8));   // stretched middle
    EXPECT_TRUE(PixelNear(Pixel(x, 224), kGreen, 8));   // mirrored: lowest fifth on top
    EXPECT_TRUE(PixelNear(Pixel(x, 235), kBlue, 8));
    EXPECT_TRUE(PixelNear(Pixel(x, 256), kRed, 8));     // the picture's top at the very bottom
    EXPECT_TRUE(PixelNear(Pixel(x, 266), kBlack, 8));   // below the box
    EXPECT_TRUE(PixelNear(Pixel(115, 160), kBlack, 8));  // left of it
    // The panel is back in place; its Glyph keeps the mirrored mode.
    EXPECT_EQ(panel.Left, 100);
    EXPECT_EQ(panel.Top, 50);
    EXPECT_EQ(panel.Height, 40);
    EXPECT_EQ(panel.Glyph.Flip, 2);
}

TEST_F(CanvasGl, StretchedPanelBandInTheHeadColour) {
    std::unique_ptr<Image> picture(MakeBandedPicture());
    ASSERT_NE(picture, nullptr);
    BitPanel panel;
    PlacePicturePanel(panel, picture.get(), 0, 0);
    const ColorRGBA white{1.0f, 1.0f, 1.0f, 1.0f};
    const ColorRGBA halfBody{1.0f, 1.0f, 1.0f, 0.5f};
    // Body at half alpha over black: the middle's green is dimmed, except
    // the band just under the top part, drawn in the (opaque) head colour.
    DrawStretchedPanel(panel, 100, 50, 200, halfBody, white, 30);
    device_.EndFrame();
    const SurfacelessGl::Rgba band = Pixel(140, 100);
    const SurfacelessGl::Rgba middle = Pixel(140, 180);
    EXPECT_GT(band[1], 240);
    EXPECT_LT(middle[1], 200);
    EXPECT_GT(middle[1], 60);
}

}  // namespace
