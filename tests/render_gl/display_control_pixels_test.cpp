// Image controls drawn by the OpenGL ES 2 device into a surfaceless Mesa
// context, the pixels read back: a BitLabel's "42" cut from a strip of ten
// digit cells, and one frame of an Animation cut from its sprite sheet at the
// frame's offset.
#include "render_gl/GlTestSupport.h"

#include "Lumo/image/ImageFixtures.h"
#include "controls/Animation.h"
#include "controls/BitLabel.h"
#include "designer/DesignerObject.h"
#include "texturecache/TextureCache.h"

namespace {

using Rgba = SurfacelessGl::Rgba;

// Cell k of the digit strip is filled with this colour.
Rgba DigitColor(int k) {
    return Rgba{static_cast<std::uint8_t>(20 + k * 25), static_cast<std::uint8_t>(235 - k * 20), 90, 255};
}

class DisplayControlPixels : public GlControlTest {
protected:
    // A w x h RGB picture of blocks: fill(x, y) gives each pixel's colour.
    template <typename Fill>
    static fixtures::Picture Blocks(int width, int height, Fill fill) {
        fixtures::Picture picture{width, height, 3, {}};
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const Rgba color = fill(x, y);
                picture.pixels.insert(picture.pixels.end(), {color[0], color[1], color[2]});
            }
        }
        return picture;
    }

    // Both go before the base's device, which made the cache's textures.
    fixtures::TempFolder folder_;
    TextureCache cache_;
};

TEST_F(DisplayControlPixels, BitLabelDrawsTheDigitCells) {
    // Ten 12 x 16 cells side by side.
    const auto strip = Blocks(120, 16, [](int x, int) { return DigitColor(x / 12); });
    ASSERT_TRUE(fixtures::WritePngPicture(folder_.Path("digits.png"), strip));
    BitLabel label;
    label.Left = 200;
    label.Top = 100;
    label.AutoSize = true;
    label.Caption = "42";
    label.IndexText = "0123456789";
    label.Glyph.Image = cache_.Get("digits.png");
    ASSERT_NE(label.Glyph.Image, nullptr);
    label.Update();
    ASSERT_EQ(label.Width, 24);
    ASSERT_EQ(label.Height, 16);
    label.Draw();
    for (const int y : {101, 108, 114}) {
        for (const int x : {201, 206, 210}) EXPECT_TRUE(PixelNear(Pixel(x, y), DigitColor(4))) << x << "," << y;
        for (const int x : {213, 218, 222}) EXPECT_TRUE(PixelNear(Pixel(x, y), DigitColor(2))) << x << "," << y;
    }
    EXPECT_TRUE(PixelNear(Pixel(226, 108), Rgba{0, 0, 0, 255}));  // nothing past the run
}

TEST_F(DisplayControlPixels, AnimationDrawsOneFrameAtItsOffset) {
    // A 64 x 32 sheet: red left half, a green square with a blue lower half on the right.
    const auto sheet = Blocks(64, 32, [](int x, int y) {
        if (x < 32) return Rgba{255, 0, 0, 255};
        return y < 16 ? Rgba{0, 255, 0, 255} : Rgba{0, 0, 255, 255};
    });
    ASSERT_TRUE(fixtures::WritePngPicture(folder_.Path("sheet.png"), sheet));
    folder_.Write("sheet.json",
                  "{\"frames\":[{\"filename\":\"walk1\",\"frame\":{\"x\":32,\"y\":0,\"w\":32,\"h\":32},"
                  "\"spriteSourceSize\":{\"x\":6,\"y\":4}}],"
                  "\"meta\":{\"image\":\"sheet.png\",\"size\":{\"w\":64,\"h\":32}}}");
    DesignerObject object(nullptr, 18, "walker");
    for (DesignerProperty& property : object.Properties) {
        if (property.Name == "JsonFile") property.Text = "sheet.json";
        if (property.Name == "FrameCount") property.Text = "1";
        if (property.Name == "Left") property.Text = "300";
        if (property.Name == "Top") property.Text = "200";
        property.ParseText();
    }
    object.ApplyProperties();
    auto* animation = dynamic_cast<Animation*>(object.GetControl());
    ASSERT_NE(animation, nullptr);
    ASSERT_EQ(animation->Frames().size(), 1u);
    animation->Draw();
    EXPECT_TRUE(PixelNear(Pixel(306 + 2, 204 + 2), Rgba{0, 255, 0, 255}));    // the frame's top half
    EXPECT_TRUE(PixelNear(Pixel(306 + 29, 204 + 13), Rgba{0, 255, 0, 255}));
    EXPECT_TRUE(PixelNear(Pixel(306 + 16, 204 + 20), Rgba{0, 0, 255, 255}));  // and its lower half
    EXPECT_TRUE(PixelNear(Pixel(303, 202), Rgba{0, 0, 0, 255}));              // the offset stays empty
    EXPECT_TRUE(PixelNear(Pixel(306 + 33, 204 + 8), Rgba{0, 0, 0, 255}));     // no red beyond the frame
}

}  // namespace
