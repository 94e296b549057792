// The program's font on FreeType and fontconfig, the private font file, and a
// line of Chinese and Latin text drawn by the OpenGL ES 2 device.
#include "Lumo/support/DocumentTestSupport.h"
#include "render_gl/GlTestSupport.h"
#include "Lumo/support/CaretSweep.h"

#include "controls/Edit.h"

#include "font/FontSmoothing.h"
#include "font/ShapeFontWin32Ex.h"
#include "render/GLES2RenderDevice.h"
#include "render/RecordingRenderDevice.h"

#include <fontconfig/fontconfig.h>

#include <filesystem>

namespace {

using Rgba = SurfacelessGl::Rgba;

// Total alpha and the number of partly covered pixels of one rendered strip.
struct Ink {
    long total = 0;
    int partial = 0;
};

// Draws the first strip of the text into a 256 x 64 bitmap with four bytes per pixel and sums the
// alpha bytes. If the text cannot be set or drawn, the result is all zero, so callers check that
// total is above 0 before they trust a partial count of 0.
Ink InkOf(ShapeFontWin32Ex& font, std::string_view text, int style) {
    font.SetBitmapSize(256, 64);
    font.CreateFont("", 12, style);
    int width = 0;
    int height = 0;
    Ink ink;
    if (!font.BeginText(text, width, height) || !font.RenderStrip(0)) return ink;
    const std::uint8_t* bits = font.GetBits();
    for (int i = 0; i < 256 * 64; ++i) {
        ink.total += bits[i * 4 + 3];
        if (bits[i * 4 + 3] != 0 && bits[i * 4 + 3] != 255) ++ink.partial;
    }
    font.EndText();
    return ink;
}

TEST(ProgramFont, SetsTextInATraditionalChineseFaceFoundThroughFontconfig) {
    ShapeFontWin32Ex font;
    font.SetBitmapSize(128, 128);
    // The face name has no influence on the result: a name that belongs to no font still gives a
    // usable one.
    ASSERT_TRUE(font.CreateFont("ignored", 12, 0));
    EXPECT_FALSE(font.CurrentFile().empty());
    int han = 0;
    int latin = 0;
    int height = 0;
    ASSERT_TRUE(font.Measure("中", han, height));
    // Size 12 is in points: at 96 dots per inch, 12 * 96 / 72 = 16 pixels for one em.
    EXPECT_NEAR(han, 16, 2) << "a Han character is one em wide";
    EXPECT_GE(height, 16);
    ASSERT_TRUE(font.Measure("i", latin, height));
    EXPECT_LT(latin, han);
    int both = 0;
    ASSERT_TRUE(font.Measure("中i", both, height));
    // Widths add up exactly, so no kerning or rounding comes between the two characters.
    EXPECT_EQ(both, han + latin);
}

TEST(ProgramFont, FacesAreMadeOncePerSizeAndStyle) {
    ShapeFontWin32Ex font;
    font.SetBitmapSize(128, 128);
    struct Step {
        int size, style;
        std::size_t faces;
    };
    // Size, bold and underline each ask for a face of their own. Shadow and outline do not: 12
    // with shadow reuses the plain face and 12 with outline and bold reuses the bold one, so the
    // count stays at 3 until underline makes it 4.
    for (const Step& s : {Step{12, 0, 1}, Step{12, 0, 1}, Step{12, kFontBold, 2}, Step{10, 0, 3},
                          Step{12, kFontShadow, 3}, Step{12, kFontOutline | kFontBold, 3},
                          Step{12, kFontUnderline, 4}}) {
        ASSERT_TRUE(font.CreateFont("", s.size, s.style));
        EXPECT_EQ(font.CachedFaceCount(), s.faces) << s.size << "/" << s.style;
    }
    // A size of 0 is refused and also deselects the font that was current, so Measure has nothing
    // to work with afterwards.
    EXPECT_FALSE(font.CreateFont("", 0, 0));
    int width = 0;
    int height = 0;
    EXPECT_FALSE(font.Measure("x", width, height)) << "no font after a failed CreateFont";
}

TEST(ProgramFont, StylesChangeTheGlyphs) {
    ShapeFontWin32Ex font;
    const Ink regular = InkOf(font, "中文字型", 0);
    ASSERT_GT(regular.total, 0);
    EXPECT_GT(InkOf(font, "中文字型", kFontBold).total, regular.total);
    EXPECT_GT(InkOf(font, "中文字型", kFontUnderline).total, regular.total);
    // Slanting moves ink without necessarily adding any, so the test asks only that something is
    // drawn.
    EXPECT_NE(InkOf(font, "中文字型", kFontItalic).total, 0);
}

TEST(ProgramFont, FontSmoothingSwitchesBetweenGreyAndOneBitGlyphs) {
    ShapeFontWin32Ex font;
    EXPECT_GT(InkOf(font, "Smooth 平滑", 0).partial, 0);
    // The switch is global, so it is turned on again right after the sharp rendering. The same
    // font object, size and style are used in both passes, so glyphs kept from the smoothed pass
    // must not be served here.
    SetFontSmoothing(false);
    const Ink sharp = InkOf(font, "Smooth 平滑", 0);
    SetFontSmoothing(true);
    EXPECT_GT(sharp.total, 0);
    EXPECT_EQ(sharp.partial, 0);
}

// Works inside the temporary folder, because the device looks for qmf.dat in the current
// directory. The current directory and the smoothing switch belong to the whole process, so
// TearDown puts both back for the tests that follow.
class PrivateFontTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_);
    }
    void TearDown() override {
        // Leaves the temporary folder before the base class finishes with it.
        std::filesystem::current_path(previous_);
        TempFolderTest::TearDown();
        SetFontSmoothing(true);
    }
    static std::vector<std::string> ApplicationFontFiles() {
        std::vector<std::string> files;
        // The null argument means fontconfig's current configuration, and the application set
        // holds only fonts the program added, not those of the system. The result may be null when
        // there are none, which the loop condition covers.
        FcFontSet* set = FcConfigGetFonts(nullptr, FcSetApplication);
        for (int i = 0; set != nullptr && i < set->nfont; ++i) {
            FcChar8* file = nullptr;
            // The returned string belongs to the pattern: it is copied into the vector and must
            // not be freed.
            if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) == FcResultMatch) {
                files.emplace_back(reinterpret_cast<const char*>(file));
            }
        }
        return files;
    }

    std::filesystem::path previous_;
};

TEST_F(PrivateFontTest, QmfDatIsRegisteredWithSmoothingOnWhileTheFontsAreSetUp) {
    ShapeFontWin32Ex probe;
    ASSERT_TRUE(probe.CreateFont("", 12, 0));
    // Any real font will do as the private one, so the file that fontconfig picked for the
    // program's font is copied under the expected name.
    std::filesystem::copy_file(probe.CurrentFile(), folder_ / "qmf.dat");
    // Smoothing starts switched off so that both steps show: ResetFonts turns it on when the
    // private font is registered, and ReleaseFonts brings back the earlier value.
    SetFontSmoothing(false);
    {
        RecordingRenderDevice device;
        ASSERT_TRUE(device.ResetFonts(256, 256, 500));
        EXPECT_TRUE(device.IsPrivateFontRegistered());
        EXPECT_TRUE(GetFontSmoothing());
        const auto files = ApplicationFontFiles();
        ASSERT_FALSE(files.empty());
        EXPECT_EQ(std::filesystem::path(files.front()).filename(), "qmf.dat");
        device.ReleaseFonts();
        EXPECT_FALSE(device.IsPrivateFontRegistered());
        EXPECT_FALSE(GetFontSmoothing()) << "the earlier switch is back";
        EXPECT_TRUE(ApplicationFontFiles().empty());
        // Registers the font a second time and leaves it so; the two checks after the block then
        // show that the destructor unregisters it and restores the switch.
        device.ResetFonts(256, 256, 500);  // the destructor releases it again
    }
    EXPECT_TRUE(ApplicationFontFiles().empty());
    EXPECT_FALSE(GetFontSmoothing());
}

TEST_F(PrivateFontTest, AFileThatIsNoFontLeavesSmoothingAlone) {
    Write("qmf.dat", "not a font");
    SetFontSmoothing(false);
    RecordingRenderDevice device;
    // A file that cannot be registered is not an error: the fonts are still set up, and smoothing
    // keeps the value it had.
    EXPECT_TRUE(device.ResetFonts(256, 256, 500));
    EXPECT_FALSE(device.IsPrivateFontRegistered());
    EXPECT_FALSE(GetFontSmoothing());
}

// A line of Han and Latin text in the program's font, drawn by the device over
// a dark background and compared with the font's own coverage composed over
// the same background.
class TextLineTest : public GlTest {};

TEST_F(TextLineTest, DrawsTheFontsCoverageInTheTextColour) {
    GLES2RenderDevice device;
    device.SetWindowSizeQuery([](void*, int& w, int& h) {
        w = kWidth;
        h = kHeight;
        return true;
    });
    ASSERT_TRUE(device.Init(nullptr));
    device.AddFont(NewShapeFontWin32Ex());  // glyph bitmaps 128 x 128 from Init
    device.Clear(0xFF402010);
    device.BeginFrame();
    const std::string text = "霽嵐策略 Tarnwick 測試";
    ASSERT_TRUE(device.SelectFont("", 12, 0));
    device.SetTextColors(0xFF00E0FF, 0xFF000000);  // yellow-orange
    int width = 0;
    int height = 0;
    ASSERT_TRUE(device.MeasureText(text, width, height));
    // Strips are 128 pixels wide, so a wider line also tests the seam between two of them.
    ASSERT_GT(width, 128) << "the line needs two strips";
    const int x0 = 50;
    const int y0 = 100;
    ASSERT_TRUE(device.DrawText(text, x0, y0));
    ASSERT_EQ(device.GetTextCache().Entries().front()->strips.size(), 2u);

    ShapeFontWin32Ex reference;
    reference.SetBitmapSize(128, 128);
    reference.CreateFont("", 12, 0);
    reference.IsComplexText(text, 0, 0xFFFFFF, 0);
    int refWidth = 0;
    int refHeight = 0;
    ASSERT_TRUE(reference.BeginText(text, refWidth, refHeight));
    ASSERT_EQ(refWidth, width);
    // BeginText reports the height as a negative number, so the sign is turned to get the count of
    // rows.
    const int rows = -refHeight;
    const Rgba background{0x10, 0x20, 0x40, 255};
    const auto frame = gl_->ReadAll();
    int inked = 0;
    int mismatches = 0;
    for (int strip = 0; strip * 128 < width; ++strip) {
        ASSERT_TRUE(reference.RenderStrip(-128 * strip));
        const std::uint8_t* bits = reference.GetBits();
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < 128 && strip * 128 + x < width; ++x) {
                // Bitmap rows run bottom-up, so the top line of the text, y = 0, is row rows - 1.
                // Byte 3 of each pixel is the coverage.
                const int a = bits[((rows - 1 - y) * 128 + x) * 4 + 3];  // the cell fills the bottom rows
                // Coverage blends the text colour 255, 0xE0, 0 over the background. With a = 128
                // red is (255 * 128 + 16 * 127) / 255 = 135, and alpha is 64 + 255 - 128 = 191.
                const Rgba expected{static_cast<std::uint8_t>((255 * a + background[0] * (255 - a)) / 255),
                                    static_cast<std::uint8_t>((0xE0 * a + background[1] * (255 - a)) / 255),
                                    static_cast<std::uint8_t>((0 * a + background[2] * (255 - a)) / 255),
                                    static_cast<std::uint8_t>(a * a / 255 + 255 - a)};  // alpha blends too
                const Rgba actual = frame[(y0 + y) * kWidth + x0 + strip * 128 + x];
                // Counts the pixels more than half covered, so that a blank line matching a blank
                // reference cannot pass.
                if (a > 128) ++inked;
                if (!Near(actual, expected, 3)) ++mismatches;
            }
        }
    }
    reference.EndText();
    EXPECT_GT(inked, 300) << "the line has visible glyphs";
    EXPECT_EQ(mismatches, 0);
    EXPECT_TRUE(PixelNear(frame[(y0 - 1) * kWidth + x0 + 10], background, 0)) << "nothing above the line";
    EXPECT_TRUE(PixelNear(frame[(y0 + 5) * kWidth + x0 + width + 2], background, 0)) << "nothing after it";
}

// The edit's caret from x on the proportional font: the same boundary as
// measuring the drawn text before every boundary.
TEST(ProgramFont, EditCaretFromXAgreesWithMeasuringEveryPrefix) {
    RecordingRenderDevice device;
    device.SetSize(640, 480);
    device.SetViewport(nullptr);
    device.AddFont(NewShapeFontWin32Ex());
    device.ResetFonts(64, 32, 200);
    // The edit measures its text through the current device. The pointer is cleared at the end,
    // before the local device it refers to is destroyed.
    RenderDevice::SetCurrent(&device);
    Edit edit;
    edit.Width = 200;
    edit.Height = 20;
    edit.Font.Size = 12;
    ExpectCaretAgreesWithPrefixes(edit);
    RenderDevice::SetCurrent(nullptr);
}

// A long line rendered strip by strip gives, in every strip, the pixels of
// rendering it whole into one bitmap wide enough for all of it: for each
// style (italic and bold glyphs reach past their advance, underline spans
// the line), ASCII and CJK, a line starting with a glyph that reaches left.
TEST(ProgramFont, StripsOfALongLineHoldThePixelsOfTheWholeLine) {
    std::string mixed;
    // Every fifth piece is the Han character 中 in UTF-8; of the others, those at multiples of 7
    // are a space and the rest "fWj". That gives 12 Han characters and 7 spaces among 41 Latin
    // groups.
    for (int i = 0; i < 60; ++i) mixed += (i % 5 == 0) ? "\xE4\xB8\xAD" : (i % 7 == 0 ? " " : "fWj");
    const std::string texts[] = {std::string(300, 'f') + "jW", "jfff AVAV " + mixed, mixed + "  "};
    constexpr int kStrip = 64;
    constexpr int kRows = 40;
    for (const std::string& text : texts) {
        for (int style : std::initializer_list<int>{0, kFontItalic, kFontBold, kFontItalic | kFontBold | kFontUnderline, kFontOutline,
                          kFontShadow | kFontItalic}) {
            ShapeFontWin32Ex whole;
            ShapeFontWin32Ex strips;
            int width = 0;
            int height = 0;
            strips.SetBitmapSize(kStrip, kRows);
            ASSERT_TRUE(strips.CreateFont("", 12, style));
            strips.IsComplexText(text, style, 0x123456, 0x654321);
            ASSERT_TRUE(strips.BeginText(text, width, height));
            ASSERT_GT(width, 4 * kStrip);
            whole.SetBitmapSize(width + kStrip, kRows);
            ASSERT_TRUE(whole.CreateFont("", 12, style));
            whole.IsComplexText(text, style, 0x123456, 0x654321);
            ASSERT_TRUE(whole.BeginText(text, width, height));
            ASSERT_TRUE(whole.RenderStrip(0));
            const auto* all = reinterpret_cast<const std::uint32_t*>(whole.GetBits());
            // BeginText has just written width again. The row length fits the bitmap only because
            // both fonts measure the same line alike.
            const int wholeWidth = width + kStrip;
            int differing = 0;
            for (int strip = 0; strip * kStrip < width; ++strip) {
                // A negative offset moves the line to the left: strip 2 is drawn at -128, so its
                // column 5 is column 133 of the whole line.
                ASSERT_TRUE(strips.RenderStrip(-kStrip * strip));
                const auto* part = reinterpret_cast<const std::uint32_t*>(strips.GetBits());
                for (int row = 0; row < kRows; ++row) {
                    for (int x = 0; x < kStrip; ++x) {
                        // Comparing 32-bit words checks all four channels of a pixel at once.
                        if (part[row * kStrip + x] != all[row * wholeWidth + strip * kStrip + x]) ++differing;
                    }
                }
            }
            strips.EndText();
            whole.EndText();
            EXPECT_EQ(differing, 0) << "style " << style << " text " << text.substr(0, 12);
        }
    }
}

}  // namespace
