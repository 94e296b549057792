// Controls drawn by the OpenGL ES 2 device into a surfaceless Mesa context:
// the raised and sunken bevels of a button, a check mark, and a pressed
// button's caption one pixel lower and further right.
#include "render_gl/GlTestSupport.h"

#include "controls/Button.h"
#include "controls/CheckBox.h"

namespace {

using Rgba = SurfacelessGl::Rgba;

int Brightness(const Rgba& pixel) { return pixel[0] + pixel[1] + pixel[2]; }

class ControlPixels : public GlControlTest {
protected:
    // A 40 x 20 grey button at (100, 100).
    static void Place(Button& button) {
        button.Left = 100;
        button.Top = 100;
        button.Width = 40;
        button.Height = 20;
        button.Color = ColorRGBA{0.5f, 0.5f, 0.5f, 1.0f};
        button.Font.Size = 10;
    }

    // The first row and column of the caption's white pixels inside the button.
    static std::pair<int, int> CaptionCorner() {
        int top = -1;
        int left = -1;
        for (int y = 100; y < 120 && top < 0; ++y) {
            for (int x = 100; x < 140; ++x) {
                if (Brightness(Pixel(x, y)) > 700) {
                    top = y;
                    break;
                }
            }
        }
        for (int x = 100; x < 140 && left < 0; ++x) {
            for (int y = 100; y < 120; ++y) {
                if (Brightness(Pixel(x, y)) > 700) {
                    left = x;
                    break;
                }
            }
        }
        return {left, top};
    }
};

TEST_F(ControlPixels, RaisedAndSunkenBevels) {
    for (const bool down : {false, true}) {
        device_.Clear(0xFF000000);
        Button button;
        Place(button);
        button.Down = down;
        button.Draw();
        const int face = Brightness(Pixel(120, 110));
        const int topEdge = Brightness(Pixel(120, 101));
        const int bottomEdge = Brightness(Pixel(120, 119));
        if (down) {
            EXPECT_LT(topEdge, face) << "sunken: dark top-left";
            EXPECT_GT(bottomEdge, face) << "sunken: light bottom-right";
        } else {
            EXPECT_GT(topEdge, face) << "raised: light top-left";
            EXPECT_LT(bottomEdge, face) << "raised: dark bottom-right";
        }
    }
}

TEST_F(ControlPixels, CheckMark) {
    CheckBox box;
    box.Left = 200;
    box.Top = 200;
    box.Width = 20;
    box.Height = 16;
    box.BevelStyle = Panel::BEVEL_NONE;
    box.Color = ColorRGBA{0.5f, 0.5f, 0.5f, 1.0f};
    box.Checked = true;
    box.Draw();
    // Inside the long stroke from the top-right corner down to (6, 11)-(6, 16).
    EXPECT_TRUE(PixelNear(Pixel(212, 208), Rgba{255, 0, 0, 255}));
    // The box's upper left stays grey.
    EXPECT_TRUE(PixelNear(Pixel(202, 202), Rgba{127, 127, 127, 255}));
}

TEST_F(ControlPixels, DownCaptionIsOnePixelLowerAndFurtherRight) {
    Button button;
    Place(button);
    button.Color = ColorRGBA{0.1f, 0.1f, 0.1f, 1.0f};
    button.Caption = "II";
    button.Draw();
    const auto up = CaptionCorner();
    ASSERT_GE(up.first, 0);
    ASSERT_GE(up.second, 0);

    device_.Clear(0xFF000000);
    button.Down = true;
    button.Draw();
    const auto down = CaptionCorner();
    EXPECT_EQ(down.first, up.first + 1);
    EXPECT_EQ(down.second, up.second + 1);
}

}  // namespace
