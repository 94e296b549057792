// PNG, JPEG and WebP through the library glue, from files the tests write.
#include "Lumo/image/ImageFixtures.h"
#include "image/ImageReaders.h"

#include <gtest/gtest.h>

namespace {

using namespace fixtures;

// Each test writes its files into folder_ and decodes them again with ReadPng, ReadJpeg or
// ReadWebp. The first flag of a reader asks for the header alone. The second chooses the row
// order: true gives the bottom-up buffer that Upright turns back for comparison, false gives the
// rows as the file stores them.
class LibraryReadersTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) { return folder_.Path(name); }
    TempFolder folder_;
};

// The pixels are all zero, so a case tests only how a colour type and bit depth map to a channel
// count, and whether transparency reaches the alpha byte.
TEST_F(LibraryReadersTest, PngColourTypesBecomeEightBitRgbOrRgba) {
    struct Case {
        const char* name;
        int colorType, bitDepth;
        PngOptions extra;
        int channels;
    };
    PngOptions paletteAlpha;
    // Twelve bytes make four RGB entries. The two alpha values cover entries 0 and 1, so index 0,
    // the one the zero rows use, is fully transparent.
    paletteAlpha.palette = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    paletteAlpha.paletteAlpha = {0, 128};
    PngOptions palette;
    palette.palette = paletteAlpha.palette;
    PngOptions grayAlpha;
    // Gray 0 is the value the zero rows hold, so every pixel of that case matches the transparent
    // gray.
    grayAlpha.transparentGray = 0;
    PngOptions rgbTransparent;
    rgbTransparent.transparentRgb = true;
    const Case cases[] = {
        {"gray 16", PNG_COLOR_TYPE_GRAY, 16, {}, 3},
        {"gray 1", PNG_COLOR_TYPE_GRAY, 1, {}, 3},
        {"gray 4 with tRNS", PNG_COLOR_TYPE_GRAY, 4, grayAlpha, 4},
        {"gray+alpha 8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, {}, 4},
        {"palette 4", PNG_COLOR_TYPE_PALETTE, 4, palette, 3},
        {"palette 8 with tRNS", PNG_COLOR_TYPE_PALETTE, 8, paletteAlpha, 4},
        {"rgb 16", PNG_COLOR_TYPE_RGB, 16, {}, 3},
        {"rgb with tRNS keeps 3 channels", PNG_COLOR_TYPE_RGB, 8, rgbTransparent, 3},
        {"rgba 16", PNG_COLOR_TYPE_RGBA, 16, {}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int width = 5;
        const int height = 3;
        const int samples = c.colorType == PNG_COLOR_TYPE_RGB ? 3 : c.colorType == PNG_COLOR_TYPE_RGBA ? 4 : c.colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : 1;
        // Rows are packed and rounded up to whole bytes: 1-bit gray takes (5 + 7) / 8 = 1 byte,
        // 4-bit palette (20 + 7) / 8 = 3, and 16-bit RGB (240 + 7) / 8 = 30.
        const std::size_t rowBytes = (static_cast<std::size_t>(width) * samples * c.bitDepth + 7) / 8;
        Bytes rows(rowBytes * height, 0);  // all zero: index 0, black, transparent where tRNS says so
        PngOptions options = c.extra;
        options.colorType = c.colorType;
        options.bitDepth = c.bitDepth;
        ASSERT_TRUE(WritePng(Path("a.png"), width, height, rows, options));
        DecodedPicture picture;
        ASSERT_TRUE(ReadPng(Path("a.png"), false, true, picture));
        EXPECT_EQ(picture.width, width);
        EXPECT_EQ(picture.height, height);
        EXPECT_EQ(picture.channels, c.channels);
        // Decoded rows carry no padding: 5 x 3 pixels give 45 bytes with three channels and 60
        // with four. The assertion must stop the case here, because the checks below index into
        // the buffer.
        ASSERT_EQ(picture.pixels.size(), static_cast<std::size_t>(width) * height * c.channels);
        if (c.colorType == PNG_COLOR_TYPE_PALETTE) {
            EXPECT_EQ(Bytes(picture.pixels.begin(), picture.pixels.begin() + 3), (Bytes{10, 20, 30}));
        }
        if (c.channels == 4 && c.colorType != PNG_COLOR_TYPE_GRAY_ALPHA) {
            EXPECT_EQ(picture.pixels[3], 0);
        }
    }
}

// Neither 13 nor 11 is a multiple of 8, so the interlacing passes end in partial blocks.
TEST_F(LibraryReadersTest, PngInterlacedMatchesItsPlainTwinAndFlipsByRequest) {
    const Picture source = Pattern(13, 11, 4);
    ASSERT_TRUE(WritePngPicture(Path("plain.png"), source));
    ASSERT_TRUE(WritePngPicture(Path("interlaced.png"), source, true));
    DecodedPicture plain;
    DecodedPicture interlaced;
    DecodedPicture asStored;
    ASSERT_TRUE(ReadPng(Path("plain.png"), false, true, plain));
    ASSERT_TRUE(ReadPng(Path("interlaced.png"), false, true, interlaced));
    ASSERT_TRUE(ReadPng(Path("interlaced.png"), false, false, asStored));
    // The plain file is tied to the source first, then the interlaced one to the plain one. The
    // last read asks for stored order and so is compared without Upright.
    EXPECT_EQ(Upright(plain.pixels, 13, 11, 4), source.pixels);
    EXPECT_EQ(interlaced.pixels, plain.pixels);
    EXPECT_EQ(asStored.pixels, source.pixels);
}

TEST_F(LibraryReadersTest, PngFailuresAnswerFalse) {
    const Picture source = Pattern(20, 20, 3);
    ASSERT_TRUE(WritePngPicture(Path("good.png"), source));
    Bytes file = ReadFile(Path("good.png"));
    WriteFile(Path("cut.png"), Bytes(file.begin(), file.begin() + static_cast<long>(file.size() / 2)));
    Bytes corrupt = file;
    corrupt[40] ^= 0xFF;  // inside IDAT: CRC mismatch
    WriteFile(Path("crc.png"), corrupt);
    Bytes huge = file;
    // The width is big-endian in bytes 16 to 19, so setting the top byte turns 20 into 0x01000014,
    // which is 16777236.
    huge[16] = 0x01;  // width 16 M, refused before anything is allocated
    WriteFile(Path("huge.png"), huge);
    WriteFile(Path("empty.png"), {});
    for (const char* name : {"cut.png", "crc.png", "huge.png", "empty.png", "missing.png"}) {
        SCOPED_TRACE(name);
        DecodedPicture picture;
        EXPECT_FALSE(ReadPng(Path(name), false, true, picture));
        // A failed read must not hand back a partly filled buffer, even when some rows were
        // present, as in the cut file.
        EXPECT_TRUE(picture.pixels.empty());
    }
    // The signature takes 8 bytes and the IHDR chunk 25, so a header read needs only the first 33
    // bytes and succeeds on the file that fails above.
    DecodedPicture header;
    EXPECT_TRUE(ReadPng(Path("cut.png"), true, true, header));  // the header is all there
    EXPECT_EQ(header.width, 20);
}

// Four solid quadrants survive JPEG compression well enough to tell apart.
Picture Quadrants(int width, int height) {
    Picture picture{width, height, 3, {}};
    const std::uint8_t colours[4][3] = {{250, 0, 0}, {0, 250, 0}, {0, 0, 250}, {250, 250, 0}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The row half counts 2 and the column half 1. In a 40 x 30 picture, (35, 25) gives 1
            // * 2 + 1 = 3, yellow, and (5, 5) gives 0, red.
            const int q = (y >= height / 2) * 2 + (x >= width / 2);
            picture.pixels.insert(picture.pixels.end(), colours[q], colours[q] + 3);
        }
    }
    return picture;
}

// Which quadrant colour (0 red, 1 green, 2 blue, 3 yellow) a pixel is closest to.
int QuadrantAt(const Bytes& upright, int width, int x, int y) {
    // Expects three channels, rows without padding and the top row first, so a bottom-up buffer
    // has to go through Upright before it gets here.
    const std::uint8_t* p = &upright[(static_cast<std::size_t>(y) * width + x) * 3];
    // 128 lies about halfway between the 0 and 250 used by Quadrants, which leaves room for
    // compression error on either side.
    const bool red = p[0] > 128;
    const bool green = p[1] > 128;
    const bool blue = p[2] > 128;
    // Yellow has to be tested before red and green, since it sets both. A pixel with no bright
    // channel ends as -1, which matches no quadrant.
    if (red && green) return 3;
    if (red) return 0;
    if (green) return 1;
    return blue ? 2 : -1;
}

TEST_F(LibraryReadersTest, JpegDecodesAndReportsItsExifOrientation) {
    const Picture source = Quadrants(40, 30);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        for (bool bigEndian : {false, true}) {
            SCOPED_TRACE(testing::Message() << "orientation " << orientation << " big-endian " << bigEndian);
            ASSERT_TRUE(WriteJpeg(Path("o.jpg"), source, 95, ExifOrientation(orientation, bigEndian)));
            DecodedPicture picture;
            ASSERT_TRUE(ReadJpeg(Path("o.jpg"), false, true, picture));
            EXPECT_EQ(picture.orientation, orientation);
            EXPECT_EQ(picture.width, 40);  // delivered as stored; the image object turns it
            // Red at the top left and yellow at the bottom right for every tag value show that the
            // pixels were not turned. Applying orientation 3, a half turn, would swap the two.
            const Bytes upright = Upright(picture.pixels, 40, 30, 3);
            EXPECT_EQ(QuadrantAt(upright, 40, 5, 5), 0);
            EXPECT_EQ(QuadrantAt(upright, 40, 35, 25), 3);
        }
    }
}

// Orientation 0 stands for unknown here. A malformed or absent marker must not make the read
// itself fail.
TEST_F(LibraryReadersTest, JpegOrientationThatIsNotOneShortCountsAsUnknown) {
    const Picture source = Quadrants(16, 16);
    struct Case {
        const char* name;
        Bytes app1;
        int expected;
    };
    Bytes tooShort = ExifOrientation(6);
    tooShort.resize(30);
    Bytes outOfRange = ExifOrientation(9);
    const Case cases[] = {
        {"type LONG", ExifOrientation(6, false, 4), 0},
        {"value 9", outOfRange, 0},
        {"marker shorter than 32 bytes", tooShort, 0},
        {"no marker", {}, 0},
        {"not Exif", Bytes{'X', 'M', 'P', 0, 0, 0, 'I', 'I', '*', 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteJpeg(Path("x.jpg"), source, 90, c.app1));
        DecodedPicture picture;
        // A header read is enough, because the orientation is reported without decoding pixels.
        ASSERT_TRUE(ReadJpeg(Path("x.jpg"), true, true, picture));
        EXPECT_EQ(picture.orientation, c.expected);
    }
}

TEST_F(LibraryReadersTest, JpegCutInTheMiddleStillLoadsButAnEmptyOneFails) {
    // Noise on the quadrants, so the coded data outweighs the headers.
    Picture source = Quadrants(64, 64);
    for (std::size_t i = 0; i < source.pixels.size(); ++i) {
        // Bright samples become 200 to 249 and dark ones 0 to 49, so QuadrantAt still tells the
        // colours apart. At i = 10 a bright sample becomes 200 + 70 % 50 = 220.
        source.pixels[i] = static_cast<std::uint8_t>(source.pixels[i] > 128 ? 200 + i * 7 % 50 : i * 13 % 50);
    }
    ASSERT_TRUE(WriteJpeg(Path("full.jpg"), source));
    const Bytes file = ReadFile(Path("full.jpg"));
    WriteFile(Path("cut.jpg"), Bytes(file.begin(), file.begin() + static_cast<long>(file.size() * 2 / 3)));
    WriteFile(Path("empty.jpg"), {});
    WriteFile(Path("garbage.jpg"), Bytes(100, 0x42));
    DecodedPicture picture;
    ASSERT_TRUE(ReadJpeg(Path("cut.jpg"), false, true, picture));
    // The buffer keeps its full size although a third of the file is missing.
    ASSERT_EQ(picture.pixels.size(), 64u * 64u * 3u);
    EXPECT_EQ(QuadrantAt(Upright(picture.pixels, 64, 64, 3), 64, 5, 5), 0);  // the top arrived
    EXPECT_FALSE(ReadJpeg(Path("empty.jpg"), true, true, picture));
    EXPECT_FALSE(ReadJpeg(Path("garbage.jpg"), true, true, picture));
    EXPECT_FALSE(ReadJpeg(Path("missing.jpg"), true, true, picture));
}

TEST_F(LibraryReadersTest, WebpLosslessComesBackExactly) {
    for (int channels : {3, 4}) {
        SCOPED_TRACE(channels);
        const Picture source = Pattern(9, 7, channels);
        ASSERT_TRUE(WriteWebp(Path("a.webp"), source));
        DecodedPicture header;
        ASSERT_TRUE(ReadWebp(Path("a.webp"), true, true, header));
        EXPECT_EQ(header.channels, channels);
        EXPECT_TRUE(header.pixels.empty());
        DecodedPicture picture;
        ASSERT_TRUE(ReadWebp(Path("a.webp"), false, true, picture));
        EXPECT_EQ(Upright(picture.pixels, 9, 7, channels), source.pixels);
        // The picture from the previous read is reused on purpose: the second read has to replace
        // the old pixels, not add to them.
        ASSERT_TRUE(ReadWebp(Path("a.webp"), false, false, picture));
        EXPECT_EQ(picture.pixels, source.pixels);
    }
    // This is the four-channel file left by the last pass of the loop.
    const Bytes file = ReadFile(Path("a.webp"));
    // Unlike a cut JPEG, a WebP that lacks even its last 10 bytes is refused.
    WriteFile(Path("cut.webp"), Bytes(file.begin(), file.begin() + static_cast<long>(file.size() - 10)));
    WriteFile(Path("junk.webp"), Bytes(64, 7));
    DecodedPicture picture;
    EXPECT_FALSE(ReadWebp(Path("cut.webp"), false, true, picture));
    EXPECT_FALSE(ReadWebp(Path("junk.webp"), true, true, picture));
    EXPECT_FALSE(ReadWebp(Path("missing.webp"), true, true, picture));
}

}  // namespace
