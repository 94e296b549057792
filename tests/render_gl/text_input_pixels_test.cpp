// A focused edit drawn by the OpenGL ES 2 device: the selection band with its
// text in the inverted caret colour, and the 3-pixel caret.
#include "render_gl/GlTestSupport.h"

#include "controls/Edit.h"
#include "desktop/DesktopManager.h"
#include "Lumo/support/FixedMetricsDevice.h"
#include "render/GLES2RenderDevice.h"

namespace {

using Rgba = SurfacelessGl::Rgba;

class TextInputPixels : public GlControlTest {};

TEST_F(TextInputPixels, SelectionBandWithInvertedTextAndTheCaret) {
    DesktopManager desktop;
    auto* edit = new Edit;  // the desktop owns it once attached
    edit->Left = 100;
    edit->Top = 100;
    edit->Width = 100;
    edit->Height = 20;
    edit->AutoSize = false;
    edit->Color = ColorRGBA{0.0f, 0.0f, 0.0f, 1.0f};
    edit->BevelStyle = Panel::BEVEL_NONE;
    edit->Font.Size = 10;
    edit->CaretColor = ColorRGBA{0.0f, 0.0f, 1.0f, 1.0f};
    desktop.AttachControl(edit);
    desktop.SetFocus(edit);
    edit->SetText("abcdef");
    edit->Caret = 6;
    edit->SelStart = 1;
    edit->SelEnd = 3;
    edit->Update();  // caret after 30 px of text; band over "bc" at 105-115 + 1
    device_.SetClip(nullptr);
    edit->Draw();

    // The band: caret colour lightened by 0.3, alpha kept; its glyphs yellow.
    EXPECT_TRUE(PixelNear(Pixel(110, 118), Rgba{77, 77, 255, 255}, 3));
    EXPECT_TRUE(PixelNear(Pixel(107, 105), Rgba{255, 255, 0, 255}, 3));
    // Unselected text stays white; the caret is three blue columns.
    EXPECT_TRUE(PixelNear(Pixel(102, 105), Rgba{255, 255, 255, 255}, 3));
    for (int x = 130; x < 133; ++x) EXPECT_TRUE(PixelNear(Pixel(x, 110), Rgba{0, 0, 255, 255})) << x;
    EXPECT_TRUE(PixelNear(Pixel(133, 110), Rgba{0, 0, 0, 255}));
    EXPECT_TRUE(PixelNear(Pixel(129, 118), Rgba{0, 0, 0, 255}));
}

}  // namespace
