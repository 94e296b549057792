// Controls drawn by the OpenGL ES 2 device into a surfaceless Mesa context:
// the raised and sunken bevels of a button, a check mark, a pressed button's
// caption one pixel lower and further right, and a list with its header,
// selection and a scrolled frozen column.
#include "render_gl/GlTestSupport.h"

#include "controls/Button.h"
#include "controls/CheckBox.h"
#include "controls/ListBox.h"
#include "Lumo/support/FixedMetricsDevice.h"
#include "render/GLES2RenderDevice.h"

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

namespace {

// A list drawn by the OpenGL ES 2 device: a grey header over the columns, a
// selected row in the highlight colour, a frozen first column that keeps its
// place while the second scrolls 30 pixels under it, and the black grid.
class ListBoxPixels : public ControlPixels {};

TEST_F(ListBoxPixels, HeaderSelectionAndScrolledFrozenColumn) {
    ListBox list;
    list.Left = 100;
    list.Top = 100;
    list.Width = 150;
    list.Height = 100;
    list.Font.Size = 10;
    list.HeaderFont = list.Font;
    list.Color = ColorRGBA{1.0f, 1.0f, 1.0f, 1.0f};
    list.BevelStyle = Panel::BEVEL_NONE;
    list.HeaderColor = ColorRGBA{0.5f, 0.5f, 0.5f, 1.0f};
    list.HighlightColor = ColorRGBA{0.0f, 0.0f, 1.0f, 1.0f};
    list.ShowHeader = true;
    list.FreezeColumns = 1;
    list.AutoScroll = false;
    list.Headers.items = {"", "", ""};
    list.ColumnWidths = {50, 80, 80};
    list.Items.items.assign(3 * 10, "");
    list.RowIndex = 1;
    list.HScrollBar->Position = 30;
    list.Update();  // rows of 18: the header band 100-118, row 1 at 136-154
    ASSERT_EQ(list.ScrollX, 30);
    device_.SetClip(nullptr);
    const RenderRect frame{0, 0, list.Width + 1, list.Height + 1};  // as the desktop manager clips a frame
    list.Canvas.SetClipRect(&frame);
    list.Draw();

    EXPECT_TRUE(PixelNear(Pixel(120, 108), Rgba{127, 127, 127, 255}));  // the header
    EXPECT_TRUE(PixelNear(Pixel(120, 145), Rgba{0, 0, 255, 255}));      // the selected row
    EXPECT_TRUE(PixelNear(Pixel(120, 125), Rgba{255, 255, 255, 255}));  // row 0
    EXPECT_TRUE(PixelNear(Pixel(100, 125), Rgba{0, 0, 0, 255}));        // the frozen column's left line
    // Column 1 starts at 50 - 30 = 20 but is clipped at the frozen width: its
    // left line does not cross the frozen column, the frozen column's right
    // line at x 150 stays.
    EXPECT_TRUE(PixelNear(Pixel(120, 130), Rgba{255, 255, 255, 255}));
    EXPECT_TRUE(PixelNear(Pixel(150, 125), Rgba{0, 0, 0, 255}));
    // Column 2 starts at 130 - 30 = 100: its left line at x 200.
    EXPECT_TRUE(PixelNear(Pixel(200, 125), Rgba{0, 0, 0, 255}));
    EXPECT_TRUE(PixelNear(Pixel(190, 125), Rgba{255, 255, 255, 255}));
    // Nothing beyond the list's right edge.
    EXPECT_TRUE(PixelNear(Pixel(255, 125), Rgba{0, 0, 0, 255}));
    EXPECT_TRUE(PixelNear(Pixel(255, 108), Rgba{0, 0, 0, 255}));
}

}  // namespace
