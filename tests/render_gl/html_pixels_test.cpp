// An HTMLViewer drawn by the OpenGL ES 2 device: the fill behind the link
// under the pointer with the link's text over it, and a page's picture, whole
// and cropped to its right half.
#include "render_gl/GlTestSupport.h"

#include "Lumo/image/ImageFixtures.h"
#include "controls/HTMLViewer.h"
#include "texturecache/TextureCache.h"

namespace {

using Rgba = SurfacelessGl::Rgba;

class HtmlPixels : public GlControlTest {
protected:
    // White, no frame, at (100, 100): the content starts at (104, 104).
    void Show(const std::string& html) {
        viewer_.Left = 100;
        viewer_.Top = 100;
        viewer_.Width = 300;
        viewer_.Height = 100;
        viewer_.BevelStyle = Panel::BEVEL_NONE;
        viewer_.LinkUnderline = false;
        viewer_.Document.items = {html};
        viewer_.RebuildDocument(false, 0);
        device_.SetClip(nullptr);
    }
    const HtmlItem* ItemOfKind(std::uint32_t kind, int index) const {
        for (const HtmlItem* item : viewer_.Items) {
            if (item->kind == kind && index-- == 0) return item;
        }
        return nullptr;
    }

    // Both go before the base's device, which made the cache's textures.
    fixtures::TempFolder folder_;
    TextureCache cache_;
    HTMLViewer viewer_;
};

TEST_F(HtmlPixels, HotLinkIsFilledUnderItsText) {
    Show("<a href=\"x\">a b</a> c");
    viewer_.HotSpotColor = ColorRGBA{1.0f, 1.0f, 0.0f, 1.0f};
    viewer_.LinkColor = ColorRGBA{0.0f, 0.0f, 1.0f, 1.0f};
    const HtmlItem* link = ItemOfKind(HI_TEXT, 0);
    ASSERT_NE(link, nullptr);
    ASSERT_EQ(link->text, "a b");
    const int left = 104 + link->x;
    const int top = 104 + link->y;
    viewer_.OnMouseMove(link->x + 8, link->y + 8);  // control coordinates, margin included
    ASSERT_TRUE(link->hot);
    viewer_.Draw();

    // "a" is a box in the link colour; the space and each glyph's last column
    // show the fill; the plain "c" after it is black on white.
    EXPECT_TRUE(PixelNear(Pixel(left + 2, top + 6), Rgba{0, 0, 255, 255}));
    EXPECT_TRUE(PixelNear(Pixel(left + 8, top + 6), Rgba{255, 255, 0, 255}));
    EXPECT_TRUE(PixelNear(Pixel(left + 5, top + 6), Rgba{255, 255, 0, 255}));
    EXPECT_TRUE(PixelNear(Pixel(left + 14, top + 6), Rgba{0, 0, 255, 255}));
    EXPECT_TRUE(PixelNear(Pixel(left + 20, top + 6), Rgba{255, 255, 255, 255}));  // the plain run's space
    EXPECT_TRUE(PixelNear(Pixel(left + 26, top + 6), Rgba{0, 0, 0, 255}));
    EXPECT_TRUE(PixelNear(Pixel(left + 8, top + 14), Rgba{255, 255, 255, 255}));  // below the run

    // Away from the link: no fill, the link in ALinkColor.
    viewer_.OnMouseMove(250, 80);
    viewer_.Draw();
    EXPECT_TRUE(PixelNear(Pixel(left + 8, top + 6), Rgba{255, 255, 255, 255}));
    EXPECT_TRUE(PixelNear(Pixel(left + 2, top + 6), Rgba{127, 0, 127, 255}));
}

TEST_F(HtmlPixels, PictureWholeAndCroppedToItsRightHalf) {
    // 16 x 8: red left half, blue right half.
    fixtures::Picture picture{16, 8, 3, {}};
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 16; ++x) {
            const bool red = x < 8;
            picture.pixels.insert(picture.pixels.end(), {std::uint8_t(red ? 255 : 0), 0, std::uint8_t(red ? 0 : 255)});
        }
    }
    ASSERT_TRUE(fixtures::WritePngPicture(folder_.Path("pic.png"), picture));
    Show("<img src=pic.png> <img src=pic.png left=8 width=8 height=8>");
    const HtmlItem* whole = ItemOfKind(HI_IMAGE, 0);
    const HtmlItem* cropped = ItemOfKind(HI_IMAGE, 1);
    ASSERT_TRUE(whole != nullptr && cropped != nullptr);
    ASSERT_NE(whole->image, nullptr);
    ASSERT_EQ(cropped->width, 8);
    viewer_.Draw();

    const int wholeLeft = 104 + whole->x;
    const int wholeTop = 104 + whole->y;
    EXPECT_TRUE(PixelNear(Pixel(wholeLeft + 3, wholeTop + 4), Rgba{255, 0, 0, 255}));
    EXPECT_TRUE(PixelNear(Pixel(wholeLeft + 12, wholeTop + 4), Rgba{0, 0, 255, 255}));
    const int croppedLeft = 104 + cropped->x;
    const int croppedTop = 104 + cropped->y;
    for (int x : {1, 4, 6}) {
        EXPECT_TRUE(PixelNear(Pixel(croppedLeft + x, croppedTop + 4), Rgba{0, 0, 255, 255})) << x;
    }
    EXPECT_TRUE(PixelNear(Pixel(croppedLeft + 10, croppedTop + 4), Rgba{255, 255, 255, 255}));
}

}  // namespace
