// The OpenGL ES 2 device drawing into a surfaceless Mesa context, checked
// pixel by pixel against what each drawing must produce.
#include "render_gl/GlTestSupport.h"

#include "render/GLES2RenderDevice.h"
#include "render/GLES2Texture.h"
#include "render/RecordingRenderDevice.h"

#include <memory>

namespace {

using Rgba = SurfacelessGl::Rgba;
// Rgba holds its bytes in the order red, green, blue, alpha, while the device takes colours as one
// number with alpha in the top byte, then blue, green and red. So SetColor(0xFF0000FF) paints
// kRed, and 0x80FF0000 is blue at alpha 128.
constexpr Rgba kBlack{0, 0, 0, 255};
constexpr Rgba kRed{255, 0, 0, 255};

// Each test starts inside an open frame on an initialised device whose target is opaque black.
// Most tests read pixels back without calling EndFrame first.
class Gles2DeviceTest : public GlTest {
protected:
    void SetUp() override {
        // The base class goes first because Init below builds shader programs, which needs a
        // current GL context.
        GlTest::SetUp();
        // There is no window to measure, so this query supplies the size. The clip and the scissor
        // boxes that the tests expect are all worked out from it.
        device_.SetWindowSizeQuery([](void*, int& w, int& h) {
            w = kWidth;
            h = kHeight;
            return true;
        });
        // A fatal failure in SetUp makes googletest skip the test body, so no test draws with a
        // device that failed to initialise.
        ASSERT_TRUE(device_.Init(nullptr));
        // A pixel that no draw has touched therefore reads back as exactly kBlack, alpha included.
        device_.Clear(0xFF000000);
        device_.BeginFrame();
    }

    // Takes rows bottom-up, with four bytes per pixel when alpha is true and three when it is
    // false; the vector must hold w * h of them. The check is an EXPECT because googletest's
    // ASSERT macros return without a value and cannot be used in a function that returns one.
    std::unique_ptr<Texture> Upload(const std::vector<std::uint8_t>& pixels, int w, int h, bool alpha) {
        std::unique_ptr<Texture> texture(device_.CreateTexture());
        EXPECT_TRUE(texture->Upload(pixels.data(), w, h, alpha));
        return texture;
    }

    // A w x h RGB picture (rows bottom-up) whose every pixel differs.
    static std::vector<std::uint8_t> Pattern(int w, int h) {
        std::vector<std::uint8_t> pixels;
        for (int row = 0; row < h; ++row) {
            for (int x = 0; x < w; ++x) {
                // Red tells the column and green the row: for 5 x 3 pixels red runs from 40 to 160
                // and green from 50 to 130. The sums fit a byte up to x = 7 and row = 5; a larger
                // picture would wrap around in the cast.
                pixels.push_back(static_cast<std::uint8_t>(40 + 30 * x));
                pixels.push_back(static_cast<std::uint8_t>(50 + 40 * row));
                pixels.push_back(static_cast<std::uint8_t>(200 - 10 * (x + row)));
            }
        }
        return pixels;
    }

    // The GL texture's whole allocated storage, rows as stored (bottom row first).
    static std::vector<Rgba> ReadTexture(const GLES2Texture& texture, int x, int y, int w, int h) {
        // OpenGL ES 2 has no call that reads a texture back, so the texture becomes the colour
        // attachment of a temporary framebuffer and glReadPixels reads the requested box from
        // there.
        GLuint framebuffer = 0;
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.GetName(), 0);
        std::vector<Rgba> pixels(static_cast<std::size_t>(w) * h);
        // glReadPixels raises an error on an incomplete framebuffer and would leave the vector
        // zeroed, so this check tells a failed attachment from a texture that is really empty.
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer);
        return pixels;
    }

    GLES2RenderDevice device_;
};

TEST_F(Gles2DeviceTest, InitBuildsThePrograms) {
    for (ShaderProgram* program :
         {device_.GetTexturedProgram(), device_.GetMaskedProgram(), device_.GetVertexColorProgram()}) {
        ASSERT_NE(program, nullptr);
        // GL never gives a program the name 0, so 0 means the build failed, and the log printed
        // with the failure says why.
        EXPECT_NE(program->GetProgram(), 0u) << program->GetLog();
    }
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    // Init leaves the textured program in use. DrawTextureMasked has to return to it as well,
    // which the mask test checks.
    EXPECT_EQ(static_cast<GLuint>(current), device_.GetTexturedProgram()->GetProgram());
    EXPECT_NE(device_.GetWhiteTexture(), 0u);
    EXPECT_TRUE(GLES2RenderDevice::NonPowerOfTwoSupported());
    EXPECT_GE(GLES2RenderDevice::MaxTextureSize(), 2048);
    int w = 0;
    int h = 0;
    device_.GetSize(w, h);
    EXPECT_EQ(w, kWidth);
    // A RenderRect holds left, top, right and bottom edges, not a width and height. The clip
    // starts out as the whole window.
    EXPECT_EQ(device_.GetClip(), (RenderRect{0, 0, kWidth, kHeight}));
    EXPECT_EQ(device_.GetTextCacheLimit(), 200);
}

TEST_F(Gles2DeviceTest, FailedShadersKeepTheirLogAndLeaveNoProgram) {
    ShaderProgram program;
    EXPECT_FALSE(program.Compile(0, "this is no shader"));
    EXPECT_FALSE(program.GetLog().empty());
    // This source is a valid shader body, so the refusal comes from the first argument, 2, and not
    // from the text.
    EXPECT_FALSE(program.Compile(2, "void main(void) {}"));
    EXPECT_FALSE(program.Link(0)) << "no fragment shader";
    EXPECT_FALSE(program.Use());
    const GLfloat values[4] = {};
    EXPECT_FALSE(program.SetUniformFloats("myVertexColor", values, 4, 1));
    // A GL float uniform has one to four components. Asking for 5 must be refused before anything
    // is read, since the array holds only four values.
    EXPECT_FALSE(device_.GetTexturedProgram()->SetUniformFloats("myVertexColor", values, 5, 1));
    // Component count and program are both usable here, so only the unknown name can cause the
    // refusal.
    EXPECT_FALSE(device_.GetTexturedProgram()->SetUniformFloats("noSuchName", values, 4, 1));
}

TEST_F(Gles2DeviceTest, RectanglesFillTheirPixelsInTheCurrentColour) {
    device_.SetColor(0xFF0000FF);
    // FillRect takes a position and a size, and the far edges are exclusive: x covers 10 to 29 and
    // y covers 10 to 19. The four checks below sit on both sides of those edges.
    device_.FillRect(10, 10, 20, 10);
    EXPECT_TRUE(PixelNear(Pixel(10, 10), kRed, 0));
    EXPECT_TRUE(PixelNear(Pixel(29, 19), kRed, 0));
    EXPECT_TRUE(PixelNear(Pixel(30, 10), kBlack, 0));
    EXPECT_TRUE(PixelNear(Pixel(10, 20), kBlack, 0));
    device_.SetColor(0x80FF0000);  // blue at alpha 128 over black
    device_.FillRect(100, 100, 10, 10);
    // Blue is 255 * 128 / 255 = 128. Alpha is blended by the same factors: 128 * 128 / 255 + 255 *
    // 127 / 255 gives about 64 + 127 = 191, so the target does not stay opaque.
    EXPECT_TRUE(PixelNear(Pixel(105, 105), Rgba{0, 0, 128, 191}));
    // Lines and outlines hit the pixel centres of their end points.
    device_.SetColor(0xFF00FF00);
    device_.DrawLine(200, 50, 220, 50);
    EXPECT_TRUE(PixelNear(Pixel(210, 50), Rgba{0, 255, 0, 255}, 0));
    EXPECT_TRUE(PixelNear(Pixel(210, 51), kBlack, 0));
    // The outline covers only its border: x = 300 is the left side, and x = 305 lies in the hollow
    // middle.
    device_.FrameRect(300, 50, 10, 10);
    EXPECT_TRUE(PixelNear(Pixel(300, 55), Rgba{0, 255, 0, 255}, 0));
    EXPECT_TRUE(PixelNear(Pixel(305, 55), kBlack, 0));
    // The slanted side runs along x + y = 450. The point (405, 15) sums to 420 and is inside,
    // while (435, 45) sums to 480 and is outside, though still within the bounding box.
    const RenderPoint triangle[3] = {{400, 10}, {440, 10}, {400, 50}};
    device_.FillPolygon(triangle, 3);
    EXPECT_TRUE(PixelNear(Pixel(405, 15), Rgba{0, 255, 0, 255}, 0));
    EXPECT_TRUE(PixelNear(Pixel(435, 45), kBlack, 0));
}

// GL's blend function stays set after a draw, so a shape drawn after an additive texture has to
// choose ordinary alpha blending for itself.
TEST_F(Gles2DeviceTest, ATranslucentShapeAfterAnAdditiveDrawIsAlphaBlended) {
    device_.SetColor(0xFF808080);
    device_.FillRect(0, 0, 100, 100);
    auto texture = Upload({255, 0, 0, 128}, 1, 1, true);
    // Mode 2 is additive: the source is scaled by its alpha and added to what is there. Red
    // reaches 128 + 128 and is capped at 255, while green and blue gain nothing and stay at 128.
    texture->SetBlendMode(2);
    device_.SetColor(0xFFFFFFFF);
    const RenderRect left{0, 0, 50, 100};
    ASSERT_TRUE(device_.DrawTexture(texture.get(), nullptr, &left));
    EXPECT_TRUE(PixelNear(Pixel(10, 10), Rgba{255, 128, 128, 255}));  // red x 0.5 added to grey
    device_.SetColor(0x80000000);  // black at alpha 128
    device_.FillRect(50, 0, 50, 100);
    // Black adds no colour, so each channel keeps 128 * 127 / 255, about 64. Alpha comes to 64 +
    // 127 = 191, as for any shape at alpha 128 over an opaque target.
    EXPECT_TRUE(PixelNear(Pixel(60, 10), Rgba{64, 64, 64, 191})) << "additive would leave the grey at 128";
}

// SetColor switches GL_BLEND at once, on for a translucent colour and off for an opaque one,
// without waiting for a draw.
TEST_F(Gles2DeviceTest, BlendingFollowsTheColourUntilATextureDraw) {
    device_.SetColor(0x80FFFFFF);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    device_.SetColor(0xFFFFFFFF);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    device_.SetColor(0x80FFFFFF);
    // The picture has no alpha channel, and drawing it switches blending off although the current
    // colour still has alpha 128.
    auto texture = Upload(Pattern(2, 2), 2, 2, false);
    ASSERT_TRUE(device_.DrawTextureAt(texture.get(), 0, 0));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
}

TEST_F(Gles2DeviceTest, TexturesDrawPixelExactAtTheirOwnSizeWithOrWithoutPadding) {
    for (bool nonPowerOfTwo : {true, false}) {
        SCOPED_TRACE(nonPowerOfTwo);
        // The limits are static, so they belong to the class and not to one device. They must be
        // set before Upload, which chooses the size of the storage.
        GLES2RenderDevice::SetTextureLimits(nonPowerOfTwo, 0);
        // Wipes the picture of the first pass, which would otherwise make the second pass succeed
        // even if it drew nothing.
        device_.Clear(0xFF000000);
        const auto picture = Pattern(5, 3);
        auto texture = Upload(picture, 5, 3, false);
        auto* gles = static_cast<GLES2Texture*>(texture.get());
        // Without support for other sizes, each side grows to the next power of two: 5 becomes 8
        // and 3 becomes 4.
        EXPECT_EQ(gles->GetAllocatedWidth(), nonPowerOfTwo ? 5 : 8);
        EXPECT_EQ(gles->GetAllocatedHeight(), nonPowerOfTwo ? 3 : 4);
        device_.SetColor(0xFFFFFFFF);
        ASSERT_TRUE(device_.DrawTextureAt(texture.get(), 20, 30));
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 5; ++x) {
                // Screen rows count from the top and picture rows from the bottom. For y = 0 and x
                // = 1 the pixel is (2 * 5 + 1) * 3 = 33 bytes into the picture.
                const std::uint8_t* p = &picture[((2 - y) * 5 + x) * 3];  // the top row is stored last
                EXPECT_TRUE(PixelNear(Pixel(20 + x, 30 + y), Rgba{p[0], p[1], p[2], 255}, 0)) << x << "," << y;
            }
        }
        // These are the first pixel right of the picture and the first one below it. The quad must
        // cover 5 x 3 pixels even when the storage is 8 x 4.
        EXPECT_TRUE(PixelNear(Pixel(25, 30), kBlack, 0));
        EXPECT_TRUE(PixelNear(Pixel(20, 33), kBlack, 0));
    }
}

TEST_F(Gles2DeviceTest, PaddingPutsThePictureInTheLastRowsAndFirstColumns) {
    GLES2RenderDevice::SetTextureLimits(false, 0);
    std::vector<std::uint8_t> picture;
    // Red is the pixel's index plus one, 1 to 15, so no picture pixel can be mistaken for the
    // zeroed padding and each one shows where it came from.
    for (int i = 0; i < 3 * 5; ++i) picture.insert(picture.end(), {std::uint8_t(i + 1), 2, 3, 255});
    auto texture = Upload(picture, 3, 5, true);
    auto* gles = static_cast<GLES2Texture*>(texture.get());
    ASSERT_EQ(gles->GetAllocatedWidth(), 4);
    ASSERT_EQ(gles->GetAllocatedHeight(), 8);
    // GetWidth gives the picture's own width, not the padded width of 4.
    EXPECT_EQ(gles->GetWidth(), 3);
    const auto stored = ReadTexture(*gles, 0, 0, 4, 8);
    for (int row = 0; row < 8; ++row) {
        for (int x = 0; x < 4; ++x) {
            // The five picture rows occupy storage rows 3 to 7. Row 3 with x = 0 holds red 1, and
            // row 7 with x = 2 holds (7 - 3) * 3 + 2 + 1 = 15. Rows 0 to 2 and column 3 are
            // padding and must be zero in all four channels.
            const Rgba expected = (row >= 3 && x < 3) ? Rgba{std::uint8_t((row - 3) * 3 + x + 1), 2, 3, 255}
                                                      : Rgba{0, 0, 0, 0};
            EXPECT_EQ(stored[row * 4 + x], expected) << x << "," << row;
        }
    }
}

TEST_F(Gles2DeviceTest, PicturesAboveTheMaximumSizeAreResampledToIt) {
    GLES2RenderDevice::SetTextureLimits(true, 4096);
    std::vector<std::uint8_t> picture(5000 * 100 * 3);
    for (int row = 0; row < 100; ++row) {
        // The vector starts out zeroed, so columns 0 to 2499 are black and the edge to white lies
        // exactly at column 2500.
        std::fill_n(picture.begin() + (row * 5000 + 2500) * 3, 2500 * 3, 255);  // right half white
    }
    auto texture = Upload(picture, 5000, 100, false);
    auto* gles = static_cast<GLES2Texture*>(texture.get());
    // Each side is limited separately: the width shrinks from 5000 to 4096, while the height of
    // 100 is within the limit and stays, so the proportions change.
    EXPECT_EQ(gles->GetWidth(), 4096);
    EXPECT_EQ(gles->GetHeight(), 100);
    EXPECT_EQ(gles->GetAllocatedWidth(), 4096);
    // Reads columns 2046 to 2049 of row 50, so stored[1] is column 2047. One column covers 5000 /
    // 4096, about 1.22, source columns, and column 2048 starts at exactly 2500. Neither neighbour
    // of the edge mixes black with white, so both can be compared exactly.
    const auto stored = ReadTexture(*gles, 2046, 50, 4, 1);
    EXPECT_EQ(stored[1], (Rgba{0, 0, 0, 255})) << "column 2047 covers source 2498.8-2500";
    EXPECT_EQ(stored[2], (Rgba{255, 255, 255, 255})) << "column 2048 covers source 2500-2501.2";
}

TEST_F(Gles2DeviceTest, ScaledQuadsFilterLinearlyAndLeaveTheTextureNearest) {
    auto texture = Upload({0, 0, 0, 255, 255, 255}, 2, 1, false);
    device_.SetColor(0xFFFFFFFF);
    const RenderRect wide{0, 0, 200, 100};
    ASSERT_TRUE(device_.DrawTexture(texture.get(), nullptr, &wide));
    // Two texels stretched over 200 pixels have their centres at x = 50 and x = 150, so linear
    // filtering gives about half grey at x = 100. Nearest filtering would give 0 or 255, and both
    // fall outside the bounds below.
    const int middle = Pixel(100, 50)[0];
    EXPECT_GT(middle, 20);
    EXPECT_LT(middle, 235);
    GLint filter = 0;
    // The filter is stored in the texture object, so the texture must be bound to query it. A
    // scaled draw may use linear filtering, but it has to leave GL_NEAREST behind.
    glBindTexture(GL_TEXTURE_2D, static_cast<GLES2Texture*>(texture.get())->GetName());
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    EXPECT_EQ(filter, GL_NEAREST);
    const RenderRect source{0, 0, 2, 1};
    // Source and destination are both 2 x 1, so each texel lands on one pixel and keeps its exact
    // value.
    const RenderRect same{300, 0, 302, 1};
    ASSERT_TRUE(device_.DrawTexture(texture.get(), &source, &same));
    EXPECT_TRUE(PixelNear(Pixel(300, 0), kBlack, 0));
    EXPECT_TRUE(PixelNear(Pixel(301, 0), Rgba{255, 255, 255, 255}, 0));
}

TEST_F(Gles2DeviceTest, TheClipBecomesAScissorBoxCountedFromTheBottom) {
    const RenderRect clip{10, 20, 110, 70};
    ASSERT_TRUE(device_.SetClip(&clip));
    GLint box[4] = {};
    glGetIntegerv(GL_SCISSOR_BOX, box);
    // GL counts the box from the bottom and gives it a size: y = 480 - 70 = 410, width 110 - 10 =
    // 100, height 70 - 20 = 50.
    EXPECT_EQ(std::vector<GLint>(box, box + 4), (std::vector<GLint>{10, 410, 100, 50}));
    device_.SetColor(0xFF0000FF);
    // The fill is as large as the window, so only the scissor can keep the pixels just outside the
    // clip black.
    device_.FillRect(0, 0, kWidth, kHeight);
    EXPECT_TRUE(PixelNear(Pixel(10, 20), kRed, 0));
    EXPECT_TRUE(PixelNear(Pixel(109, 69), kRed, 0));
    EXPECT_TRUE(PixelNear(Pixel(9, 20), kBlack, 0));
    EXPECT_TRUE(PixelNear(Pixel(10, 19), kBlack, 0));
    EXPECT_TRUE(PixelNear(Pixel(110, 69), kBlack, 0));
    device_.SetClip(nullptr);
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
}

// A frame with damage changes no pixel outside it: neither its clear nor its
// draws, with a clip or without (the clip is held to the damage).
TEST_F(Gles2DeviceTest, AFrameWithDamageChangesOnlyTheDamagedBox) {
    device_.Clear(0xFF0000FF);  // red everywhere: the frame shown before
    const RenderRect damage{100, 50, 140, 80};
    // The damage is set before Clear, because the clear too has to be held to the box; otherwise
    // the red frame would be wiped everywhere.
    device_.SetDamage(&damage);
    device_.Clear(0xFF000000);
    device_.BeginFrame();
    device_.SetColor(0xFFFFFFFF);
    device_.FillRect(0, 0, kWidth, kHeight);
    // This clip reaches far beyond the damage. What is left of the two together is x from 120 to
    // 139 and y from 50 to 79, the only part that may turn green.
    const RenderRect clip{120, 0, kWidth, kHeight};
    device_.SetClip(&clip);
    device_.SetColor(0xFF00FF00);
    device_.FillRect(0, 0, kWidth, kHeight);
    device_.SetClip(nullptr);
    device_.EndFrame();
    device_.SetDamage(nullptr);
    EXPECT_TRUE(PixelNear(Pixel(100, 50), Rgba{255, 255, 255, 255}, 0));
    EXPECT_TRUE(PixelNear(Pixel(119, 79), Rgba{255, 255, 255, 255}, 0));
    EXPECT_TRUE(PixelNear(Pixel(120, 50), Rgba{0, 255, 0, 255}, 0));
    EXPECT_TRUE(PixelNear(Pixel(139, 79), Rgba{0, 255, 0, 255}, 0));
    // The first four points each lie one pixel outside a different side of the damage. The last
    // one, (600, 400), is inside the clip but outside the damage, so it would turn green if the
    // clip replaced the damage.
    for (const auto& [x, y] : {std::pair{99, 50}, std::pair{100, 49}, std::pair{140, 60}, std::pair{120, 80},
                              std::pair{0, 0}, std::pair{600, 400}}) {
        EXPECT_TRUE(PixelNear(Pixel(x, y), kRed, 0)) << x << "," << y;
    }
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
}

TEST_F(Gles2DeviceTest, RotationTurnsShapesAndQuadsAboutTheCentre) {
    device_.SetColor(0xFF0000FF);
    device_.SetRotation(90, 200, 200);
    // The bar covers x 190 to 210 and y 198 to 202; a quarter turn about (200, 200) swaps the two
    // ranges. So (206, 200), inside the lying bar, must stay black, and (199, 186) is past the end
    // of the standing one.
    device_.FillRect(190, 198, 20, 4);  // a lying bar becomes a standing one
    EXPECT_TRUE(PixelNear(Pixel(199, 192), kRed, 0));
    EXPECT_TRUE(PixelNear(Pixel(200, 208), kRed, 0));
    EXPECT_TRUE(PixelNear(Pixel(206, 200), kBlack, 0));
    EXPECT_TRUE(PixelNear(Pixel(199, 186), kBlack, 0));

    // Half a turn about the quad's centre shows the picture upside down.
    const std::vector<std::uint8_t> quadrants = {0, 0, 255, 0, 255, 0,     // bottom row: blue, green
                                                 255, 0, 0, 255, 255, 255};  // top row: red, white
    auto texture = Upload(quadrants, 2, 2, false);
    device_.SetColor(0xFFFFFFFF);
    device_.SetRotation(180, 320, 320);
    const RenderRect quad{300, 300, 340, 340};
    ASSERT_TRUE(device_.DrawTexture(texture.get(), nullptr, &quad));
    // The checked pixels lie 5 in from the corners, outside the texel centres at 310 and 330,
    // where linear filtering mixes in little of the neighbouring colours. The tolerance of 8
    // allows for the rest.
    EXPECT_TRUE(PixelNear(Pixel(305, 305), Rgba{0, 255, 0, 255}, 8)) << "top-left shows the bottom-right";
    EXPECT_TRUE(PixelNear(Pixel(335, 335), Rgba{255, 0, 0, 255}, 8));
    device_.SetRotation(0, 0, 0);
}

TEST_F(Gles2DeviceTest, AMaskGivesTheTextureItsAlpha) {
    std::vector<std::uint8_t> color(40 * 20 * 4);
    std::vector<std::uint8_t> mask(40 * 20 * 4);
    for (int i = 0; i < 40 * 20; ++i) {
        color[i * 4] = 255;
        color[i * 4 + 3] = 255;
        // The mask's colour bytes stay 0 and the picture itself is fully opaque. Red in the result
        // must therefore come from the picture, and the transparency from the mask alone.
        mask[i * 4 + 3] = (i % 40) < 20 ? 0 : 255;  // left half transparent
    }
    auto texture = Upload(color, 40, 20, true);
    auto maskTexture = Upload(mask, 40, 20, true);
    device_.SetColor(0xFFFFFFFF);
    const RenderRect destination{100, 200, 140, 220};
    ASSERT_TRUE(device_.DrawTextureMasked(texture.get(), nullptr, maskTexture.get(), nullptr, 0, &destination));
    // Destination and mask are both 40 wide, so x = 105 falls on mask column 5 with alpha 0, and x
    // = 135 on column 35 with alpha 255.
    EXPECT_TRUE(PixelNear(Pixel(105, 210), kBlack, 0));
    EXPECT_TRUE(PixelNear(Pixel(135, 210), kRed, 0));
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    // The masked program is used only for the draw itself; the textured one must be current again
    // for the draws that follow.
    EXPECT_EQ(static_cast<GLuint>(current), device_.GetTexturedProgram()->GetProgram());
    // Without a mask it is a plain textured draw.
    const RenderRect plain{200, 200, 240, 220};
    EXPECT_TRUE(device_.DrawTextureMasked(texture.get(), nullptr, nullptr, nullptr, 0, &plain));
    // This is again column 5 of the picture, which the mask hid in the first draw.
    EXPECT_TRUE(PixelNear(Pixel(205, 210), kRed, 0));
}

TEST_F(Gles2DeviceTest, VertexArraysDrawUntransformed) {
    // The corners come in strip order: top left, bottom left, top right, bottom right. One
    // position is two floats, hence the stride of 8 bytes.
    const float positions[8] = {400, 10, 400, 30, 420, 10, 420, 30};
    const std::uint8_t colors[16] = {0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
    // Turned by 45 degrees about the origin, the square would be far from (410, 20), so the check
    // below fails if the rotation is applied.
    device_.SetRotation(45, 0, 0);  // not applied to vertex arrays
    // For GL itself a stride of 0 means tightly packed, but the device refuses it, here for the
    // colours and below for the texture coordinates.
    EXPECT_FALSE(device_.DrawColoredVertices(positions, 8, colors, 0, 4, GL_TRIANGLE_STRIP));
    ASSERT_TRUE(device_.DrawColoredVertices(positions, 8, colors, 4, 4, GL_TRIANGLE_STRIP));
    EXPECT_TRUE(PixelNear(Pixel(410, 20), Rgba{0, 255, 0, 255}, 0));

    const float moved[8] = {500, 10, 500, 30, 520, 10, 520, 30};
    const float uv[8] = {0, 0, 0, 1, 1, 0, 1, 1};
    device_.SetColor(0xFF0000FF);
    EXPECT_FALSE(device_.DrawTexturedVertices(nullptr, moved, 8, uv, 0, 4, GL_TRIANGLE_STRIP));
    // With no texture given, the vertices are filled with the current colour.
    ASSERT_TRUE(device_.DrawTexturedVertices(nullptr, moved, 8, uv, 8, 4, GL_TRIANGLE_STRIP));
    EXPECT_TRUE(PixelNear(Pixel(510, 20), kRed, 0));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    device_.SetRotation(0, 0, 0);
}

TEST_F(Gles2DeviceTest, CallsWithoutTexturesPointsOrInitDoNothing) {
    EXPECT_FALSE(device_.DrawTexture(nullptr, nullptr, nullptr));
    EXPECT_FALSE(device_.DrawTextureAt(nullptr, 0, 0));
    EXPECT_FALSE(device_.DrawTextureMasked(nullptr, nullptr, nullptr, nullptr, 0, nullptr));
    RecordingRenderDevice other;
    // This texture is valid but made by another kind of device, so it has no GL texture name to
    // bind. DrawTexture must notice that and return false.
    std::unique_ptr<Texture> foreign(other.CreateTexture());
    const std::uint8_t pixel[4] = {1, 2, 3, 4};
    foreign->Upload(pixel, 1, 1, true);
    EXPECT_FALSE(device_.DrawTexture(foreign.get(), nullptr, nullptr)) << "a texture of another device";
    std::unique_ptr<Texture> texture(device_.CreateTexture());
    // Neither missing pixels nor a zero width creates storage, so the draw that follows meets a
    // texture object with nothing behind it.
    EXPECT_FALSE(texture->Upload(nullptr, 4, 4, true));
    EXPECT_FALSE(texture->Upload(pixel, 0, 1, true));
    EXPECT_FALSE(device_.DrawTexture(texture.get(), nullptr, nullptr)) << "no GL texture";
    device_.DrawLineLoop(nullptr, 3);
    device_.FillPolygon(nullptr, 3);
    EXPECT_FALSE(device_.DrawColoredVertices(nullptr, 8, pixel, 4, 1, GL_POINTS));

    // A device never initialised, and one released, draw nothing and do not fail.
    for (bool released : {false, true}) {
        GLES2RenderDevice idle;
        if (released) {
            idle.Init(nullptr);
            idle.Release();
        }
        idle.SetSize(64, 64);
        idle.SetViewport(nullptr);
        idle.BeginFrame();
        idle.SetColor(0x80FFFFFF);
        idle.FillRect(0, 0, 10, 10);
        EXPECT_FALSE(idle.DrawTextureMasked(texture.get(), nullptr, texture.get(), nullptr, 0, nullptr));
        const float points[2] = {0, 0};
        // Points, strides and count are all usable here, so the refusal comes from the state of
        // the device.
        EXPECT_FALSE(idle.DrawColoredVertices(points, 8, pixel, 4, 1, GL_POINTS));
        EXPECT_FALSE(idle.DrawText("text", 0, 0));
        idle.EndFrame();
    }
    // A texture may outlive its device while the GL context lives.
    auto survivor = std::make_unique<GLES2RenderDevice>();
    std::unique_ptr<Texture> orphan(survivor->CreateTexture());
    orphan->Upload(pixel, 1, 1, true);
    survivor.reset();
    // Releasing happens after the device is destroyed, so the texture must not reach back to the
    // device that made it. The width of 0 shows that the picture is gone.
    orphan->Release();
    EXPECT_EQ(orphan->GetWidth(), 0);
}

}  // namespace

namespace {

// One frame of a rectangle, a picture, coloured vertices and a masked
// picture, as a digest and (drawn for real) as pixels.
struct DigestFrame {
    std::uint32_t colour = 0xFF0000FF;
    int left = 10;
    RenderRect clip{0, 0, 640, 480};  // the GL context's size
    float vertexX = 200.0f;
};

class Gles2DryFrameTest : public Gles2DeviceTest {
protected:
    // DigestFrame writes the window size as plain numbers; this stops the build if they no longer
    // match the context.
    static_assert(kWidth == 640 && kHeight == 480);
    // Dry and real frames both go through this one sequence, so two digests can differ only
    // through the frame's fields, the two textures or what the device itself does. The digest is
    // read after EndFrame, when the frame is complete.
    std::uint64_t Draw(const DigestFrame& frame, Texture* picture, Texture* mask) {
        device_.Clear(0xFF000000);
        device_.BeginFrame();
        device_.SetClip(&frame.clip);
        device_.SetColor(frame.colour);
        device_.FillRect(frame.left, 10, 20, 20);
        device_.SetColor(0xFFFFFFFF);
        device_.DrawTextureAt(picture, 100, 100);
        const ColoredVertex triangle[3] = {{frame.vertexX, 10, 0xFF00FF00}, {frame.vertexX + 30, 10, 0xFF00FF00},
                                           {frame.vertexX, 40, 0xFF00FF00}};
        device_.DrawColoredVertices(triangle, 3, render_mode::kTriangles);
        const RenderRect place{300, 100, 304, 104};
        device_.DrawTextureMasked(picture, nullptr, mask, nullptr, 0.0f, &place);
        device_.SetClip(nullptr);
        device_.EndFrame();
        return device_.GetFrameDigest();
    }
    // The digest is taken while the device is still dry; EndDryFrame then puts back the drawing
    // state that Draw has changed.
    std::uint64_t DrawDry(const DigestFrame& frame, Texture* picture, Texture* mask) {
        EXPECT_TRUE(device_.BeginDryFrame());
        const std::uint64_t digest = Draw(frame, picture, mask);
        device_.EndDryFrame();
        return digest;
    }
};

}  // namespace

// A dry frame's digest is the one the same frame has drawn for real, and
// anything drawn differently (colour, place, clip, vertices, a texture
// filled again with the same pixels) changes it.
TEST_F(Gles2DryFrameTest, ADryFramesDigestIsTheRealFramesAndFollowsEveryChange) {
    auto picture = Upload(Pattern(4, 4), 4, 4, false);
    auto mask = Upload(std::vector<std::uint8_t>(4 * 4 * 4, 255), 4, 4, true);
    const DigestFrame frame;
    const std::uint64_t real = Draw(frame, picture.get(), mask.get());
    EXPECT_EQ(DrawDry(frame, picture.get(), mask.get()), real);
    // Drawing for real once more shows that the dry frame in between left nothing behind that
    // alters the digest.
    EXPECT_EQ(Draw(frame, picture.get(), mask.get()), real);

    struct Change {
        const char* what;
        DigestFrame frame;
    };
    DigestFrame colour, place, clip, vertices;
    // Each change is small: alpha 254 in place of 255, one pixel to the right, one row less of
    // clip, and half a pixel for the vertices. The last shows that positions are not rounded to
    // whole pixels before they count.
    colour.colour = 0xFE0000FF;
    place.left = 11;
    clip.clip = {0, 0, kWidth, kHeight - 1};
    vertices.vertexX = 200.5f;
    for (const Change& change : {Change{"colour", colour}, Change{"place", place}, Change{"clip", clip},
                                 Change{"vertices", vertices}}) {
        EXPECT_NE(DrawDry(change.frame, picture.get(), mask.get()), real) << change.what;
    }
    // The bytes are the same as before, so the digest must follow the act of uploading and not
    // just the picture's content or its texture object.
    ASSERT_TRUE(picture->Upload(Pattern(4, 4).data(), 4, 4, false));
    EXPECT_NE(DrawDry(frame, picture.get(), mask.get()), real) << "the picture filled again";
    // The refilled picture has already changed the digest, so the mask is compared with a new
    // reference. Against the old one the check would pass even if the mask's upload went
    // unnoticed.
    const std::uint64_t refilled = Draw(frame, picture.get(), mask.get());
    ASSERT_TRUE(mask->Upload(std::vector<std::uint8_t>(4 * 4 * 4, 255).data(), 4, 4, true));
    EXPECT_NE(DrawDry(frame, picture.get(), mask.get()), refilled) << "the mask filled again";
}

// A dry frame reaches no pixel and no GL state, and leaves the device's
// drawing state as it was, so the next real drawing is the same as without it.
TEST_F(Gles2DryFrameTest, ADryFrameDrawsNothingAndLeavesTheStateAsItWas) {
    auto picture = Upload(Pattern(4, 4), 4, 4, false);
    auto mask = Upload(std::vector<std::uint8_t>(4 * 4 * 4, 255), 4, 4, true);
    device_.SetColor(0xFF00FF00);
    device_.SetLineWidth(3.0f);
    const RenderRect kept{0, 0, 400, 300};
    device_.SetClip(&kept);
    // A small green square drawn for real; if the dry frame's Clear reached the target, it would
    // be gone.
    device_.FillRect(0, 0, 5, 5);

    DigestFrame other;
    other.colour = 0xFFFF0000;
    // The point (15, 15) lies inside both this clip and the frame's rectangle, so the rectangle
    // would show there in blue if it were drawn.
    other.clip = {5, 5, 100, 100};
    DrawDry(other, picture.get(), mask.get());
    EXPECT_TRUE(PixelNear(Pixel(15, 15), kBlack, 0)) << "the dry frame's rectangle";
    EXPECT_TRUE(PixelNear(Pixel(2, 2), Rgba{0, 255, 0, 255}, 0)) << "a dry Clear";
    EXPECT_EQ(device_.GetColor(), 0xFF00FF00u);
    EXPECT_EQ(device_.GetClip(), kept);
    EXPECT_FLOAT_EQ(device_.GetLineWidth(), 3.0f);
    GLint box[4] = {};
    glGetIntegerv(GL_SCISSOR_BOX, box);
    // The kept clip counted from the bottom: 480 - 300 = 180. The box is read from GL itself,
    // since the device's own record could be right while the GL state is not.
    EXPECT_EQ(std::vector<GLint>(box, box + 4), (std::vector<GLint>{0, 180, 400, 300}));
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));

    // Drawn on without setting anything again: the kept colour and clip.
    device_.FillRect(390, 290, 20, 20);
    EXPECT_TRUE(PixelNear(Pixel(395, 295), Rgba{0, 255, 0, 255}, 0));
    EXPECT_TRUE(PixelNear(Pixel(405, 295), kBlack, 0));
    device_.SetClip(nullptr);
}

// A device without a digest draws no dry frame.
TEST(RenderDeviceDryFrames, ADeviceWithoutADigestRefusesADryFrame) {
    // Differs from its base only in saying that it keeps no digest. The base accepts a dry frame
    // below, so this answer alone causes the refusal.
    struct Plain : RecordingRenderDevice {
        bool KeepsFrameDigest() const override { return false; }
    } plain;
    EXPECT_FALSE(plain.BeginDryFrame());
    EXPECT_FALSE(plain.IsDryFrame());
    RecordingRenderDevice recording;
    EXPECT_TRUE(recording.BeginDryFrame());
    // Dry frames do not nest: a second begin is refused and the first stays in force.
    EXPECT_FALSE(recording.BeginDryFrame()) << "already dry";
    recording.FillRect(0, 0, 1, 1);
    EXPECT_TRUE(recording.Calls().empty());
    recording.EndDryFrame();
    recording.FillRect(0, 0, 1, 1);
    // Just one call is listed, so the rectangle of the dry frame was dropped and not held back
    // until the frame ended.
    EXPECT_EQ(recording.Calls().size(), 1u);
}
