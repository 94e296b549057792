// The screens' drawing operations on the OpenGL ES 2 device of a surfaceless
// Mesa context: rounded rectangles, the thick line's solid centre against its
// feathered edge, and the message box's dimming backdrop.
#include "render_gl/GlTestSupport.h"

#include "controls/Panel.h"
#include "globals/ProgramValues.h"
#include "uictrl/UI_FadeCtrl.h"
#include "ui/UIManager.h"
#include "screens/CMessageBoxUI.h"
#include "screens/CustomUI.h"

namespace {

constexpr ColorRGBA kRed{1.0f, 0.0f, 0.0f, 1.0f};
constexpr ColorRGBA kNone{0.0f, 0.0f, 0.0f, 0.0f};
const SurfacelessGl::Rgba kBlack{0, 0, 0, 255};
const SurfacelessGl::Rgba kRedPixel{255, 0, 0, 255};

class LineScreen : public CustomUI {
public:
    const char* ClassName() const override { return "LineScreen"; }
    UI* Create() const override { return new LineScreen(); }
};

class ScreenDrawingGl : public GlControlTest {};

TEST_F(ScreenDrawingGl, RoundRectFillLeavesTheCornersOut) {
    DrawRoundRect(ScreenRect{100, 100, 300, 200}, kNone, kRed, 20.0f, 1.0f);
    device_.EndFrame();
    EXPECT_TRUE(PixelNear(Pixel(200, 150), kRedPixel));
    EXPECT_TRUE(PixelNear(Pixel(101, 150), kRedPixel));
    EXPECT_TRUE(PixelNear(Pixel(200, 101), kRedPixel));
    EXPECT_TRUE(PixelNear(Pixel(101, 101), kBlack));  // outside the rounded corner
    EXPECT_TRUE(PixelNear(Pixel(298, 198), kBlack));
}

TEST_F(ScreenDrawingGl, RoundRectOutlineLeavesTheInsideEmpty) {
    DrawRoundRect(ScreenRect{100, 100, 300, 200}, kRed, kNone, 20.0f, 1.0f);
    device_.EndFrame();
    EXPECT_TRUE(PixelNear(Pixel(200, 150), kBlack));
    int reddest = 0;
    for (int x = 98; x <= 102; ++x) reddest = std::max(reddest, static_cast<int>(Pixel(x, 150)[0]));
    EXPECT_GT(reddest, 200);  // the left edge
}

TEST_F(ScreenDrawingGl, ThickLineHasASolidCentreAndAFadingEdge) {
    LineScreen screen;
    screen.SetDrawColor(kRed);
    screen.DrawLine(10.0f, 50.25f, 300.0f, 50.25f, 4.0f);  // solid 48.25-52.25, feather to 52.75
    device_.EndFrame();
    EXPECT_TRUE(PixelNear(Pixel(150, 50), kRedPixel));
    EXPECT_TRUE(PixelNear(Pixel(150, 49), kRedPixel));
    const int edge = Pixel(150, 52)[0];  // centre at 52.5: half-way through the feather
    EXPECT_GT(edge, 40);
    EXPECT_LT(edge, 220);
    EXPECT_TRUE(PixelNear(Pixel(150, 54), kBlack));
}

TEST_F(ScreenDrawingGl, MessageBoxBackdropDimsTheWholeSurfaceOnce) {
    const std::string savedBase = BaseFolder;
    BaseFolder = std::string(TARNWICK_SOURCE_DIR) + "/win32/res";
    {
        UIManager manager;
        UIManager::SetCurrent(&manager);
        manager.Resize(kWidth, kHeight);
        auto* box = new CMessageBoxUI();
        ASSERT_TRUE(box->LoadLayout(CMessageBoxUI::GetLayoutFile()));
        box->Text = "dim";
        box->SetVisible(true);
        box->GetFadeCtrl()->Finish();
        const RenderRect view{0, 0, kWidth, kHeight - 40};
        device_.SetViewport(&view);  // a bottom reserve, as the view keeps one; the backdrop ignores it
        for (int frame = 0; frame < 2; ++frame) {  // the second frame draws the panel at its new size
            device_.Clear(0xFFFFFFFFu);
            device_.BeginFrame();
            manager.Draw();
            device_.EndFrame();
        }
        EXPECT_EQ(device_.GetViewport().bottom, kHeight - 40);  // restored
        // The layout's backdrop is black at alpha 96: white becomes 255 - 96,
        // once, inside the viewport and below it.
        for (const auto& pixel : {Pixel(5, 5), Pixel(630, 470)}) {
            for (int channel = 0; channel < 3; ++channel) EXPECT_NEAR(pixel[channel], 255 - 96, 3);
        }
    }
    BaseFolder = savedBase;
}

}  // namespace
