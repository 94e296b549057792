// A focused edit drawn by the OpenGL ES 2 device: the selection band with its
// text in the inverted caret colour, and the 3-pixel caret; the same on a
// rich edit whose selection runs over two lines.
#include "render_gl/GlTestSupport.h"

#include "controls/Edit.h"
#include "controls/RichEdit.h"
#include "desktop/DesktopManager.h"
#include "Lumo/support/FixedMetricsDevice.h"
#include "render/GLES2RenderDevice.h"

namespace {

using Rgba = SurfacelessGl::Rgba;

class TextInputPixels : public GlControlTest {};

// The control at (100, 100), 100 px wide, on black without a bevel, in the
// 10-point font with a blue caret; the desktop owns it once attached.
template <typename Kind>
Kind* Styled(Kind* control, int height) {
    control->Left = 100;
    control->Top = 100;
    control->Width = 100;
    control->Height = height;
    control->Color = ColorRGBA{0.0f, 0.0f, 0.0f, 1.0f};
    control->BevelStyle = Panel::BEVEL_NONE;
    control->Font.Size = 10;
    control->CaretColor = ColorRGBA{0.0f, 0.0f, 1.0f, 1.0f};
    return control;
}

TEST_F(TextInputPixels, SelectionBandWithInvertedTextAndTheCaret) {
    DesktopManager desktop;
    auto* edit = Styled(new Edit, 20);
    edit->AutoSize = false;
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

TEST_F(TextInputPixels, RichEditSelectionAcrossLinesAndTheCaret) {
    DesktopManager desktop;
    auto* rich = Styled(new RichEdit, 60);
    rich->Lines.items = {"abcdef\n", "ghij\n"};
    desktop.AttachControl(rich);
    rich->Update();  // lines 12 px apart
    rich->SetFocus();
    rich->LineEditor->SetCurrentLine(0, 2);
    rich->LineEditor->OnKeyDown(EditBase::KEY_SHIFT);
    rich->LineEditor->OnKeyDown(EditBase::KEY_DOWN);  // from after "ab" to after "gh"
    rich->LineEditor->OnKeyUp(EditBase::KEY_SHIFT);
    rich->Update();
    device_.SetClip(nullptr);
    rich->Draw();

    const Rgba band{77, 77, 255, 255};
    const Rgba inverted{255, 255, 0, 255};
    const Rgba white{255, 255, 255, 255};
    // Line 0 (painted band): "ab" stays white, "cdef" inverted on the band,
    // which stops where the text does.
    EXPECT_TRUE(PixelNear(Pixel(102, 105), white, 3));
    EXPECT_TRUE(PixelNear(Pixel(112, 105), inverted, 3));
    EXPECT_TRUE(PixelNear(Pixel(115, 105), band, 3));
    EXPECT_TRUE(PixelNear(Pixel(130, 111), band, 3));
    EXPECT_TRUE(PixelNear(Pixel(132, 111), Rgba{0, 0, 0, 255}, 3));
    // Line 1 (the line editor): "gh" inverted on the band, the caret after it
    // over the white "i".
    EXPECT_TRUE(PixelNear(Pixel(102, 117), inverted, 3));
    EXPECT_TRUE(PixelNear(Pixel(105, 123), band, 3));
    for (int x = 111; x < 113; ++x) EXPECT_TRUE(PixelNear(Pixel(x, 118), Rgba{0, 0, 255, 255})) << x;
    EXPECT_TRUE(PixelNear(Pixel(113, 118), white, 3));
}

}  // namespace
