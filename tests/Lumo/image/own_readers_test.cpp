// BMP, TGA and GIF through our own decoders, from files the tests write.
#include "Lumo/image/ImageFixtures.h"
#include "image/ImageReaders.h"

#include <gtest/gtest.h>

namespace {

using namespace fixtures;

// Each test builds a file in memory with MakeBmp, MakeTga or MakeGif, stores it through Write and
// decodes it with the matching reader. These readers take a header-only flag but no row-order
// flag: their buffer is bottom-up, so DecodeUpright turns it before it is compared with the
// source. Refusals are checked by the exact text left in picture.error.
class OwnReadersTest : public ::testing::Test {
protected:
    // Returns the path so that the call can stand directly as a reader's argument. Cases in a loop
    // reuse one name, so each file has to be read before the next is written.
    std::string Write(const std::string& name, const Bytes& bytes) {
        const std::string path = folder_.Path(name);
        WriteFile(path, bytes);
        return path;
    }
    // Decodes and returns the picture upright.
    Bytes DecodeUpright(bool (*read)(const std::string&, bool, DecodedPicture&), const std::string& path,
                        DecodedPicture& picture) {
        // EXPECT_TRUE is used because gtest's ASSERT macros need a function that returns void.
        // After a failed read the code therefore still goes on to Upright, with whatever the
        // reader left in the picture.
        EXPECT_TRUE(read(path, false, picture)) << picture.error;
        return Upright(picture.pixels, picture.width, picture.height, picture.channels);
    }

    TempFolder folder_;
};

// ---- BMP ----

TEST_F(OwnReadersTest, BmpDirectColourRowsComeOutUpright) {
    struct Case {
        int width, height, bits;
        bool topDown;
    };
    // The 24-bit widths both need row padding: 3 pixels are 9 bytes stored as 12, and 5 pixels are
    // 15 stored as 16. Rows of 32-bit pixels are always a multiple of four.
    for (const Case& c : {Case{3, 2, 24, false}, Case{5, 4, 24, true}, Case{4, 3, 32, false}, Case{1, 1, 32, true}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " bits " << c.bits << " topDown " << c.topDown);
        const Picture source = Pattern(c.width, c.height, 3);
        BmpOptions options;
        options.bitCount = c.bits;
        options.topDown = c.topDown;
        const std::string path = Write("a.bmp", MakeBmp(c.width, c.height, options, &source));
        DecodedPicture picture;
        const Bytes upright = DecodeUpright(ReadBmp, path, picture);
        ASSERT_EQ(picture.width, c.width);
        ASSERT_EQ(picture.height, c.height);
        ASSERT_EQ(picture.channels, c.bits == 32 ? 4 : 3);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                // The step is the decoded channel count, while the source has three channels, so
                // only the first three bytes of each pixel are compared with it.
                const std::uint8_t* got = &upright[(static_cast<std::size_t>(y) * c.width + x) * picture.channels];
                EXPECT_EQ(Bytes(got, got + 3), Bytes(source.At(x, y), source.At(x, y) + 3)) << x << "," << y;
                // A 32-bit file's fourth byte is padding: the picture is opaque.
                if (c.bits == 32) {
                    EXPECT_EQ(got[3], 255);
                }
            }
        }
    }
}

TEST_F(OwnReadersTest, BmpWidthThreeUsesTwelveByteFileRowsAndNineByteBufferRows) {
    const Picture source = Pattern(3, 2, 3);
    const Bytes file = MakeBmp(3, 2, BmpOptions{}, &source);
    // 14 bytes of file header, 40 of info header and two padded rows of 12 make 78.
    ASSERT_EQ(file.size(), 14u + 40u + 2 * 12u);
    DecodedPicture picture;
    const Bytes upright = DecodeUpright(ReadBmp, Write("w3.bmp", file), picture);
    // Two rows of three RGB pixels are 18 bytes, so the three padding bytes of each file row must
    // not reach the buffer.
    EXPECT_EQ(picture.pixels.size(), 18u);
    EXPECT_EQ(upright, source.pixels);
}

TEST_F(OwnReadersTest, BmpNegativeHeightPutsTheFirstFileRowOnTop) {
    const Picture source = Pattern(2, 2, 3);
    BmpOptions options;
    options.topDown = true;
    DecodedPicture picture;
    ASSERT_TRUE(ReadBmp(Write("td.bmp", MakeBmp(2, 2, options, &source)), false, picture));
    // The height comes back positive; the sign in the file only says which row is stored first.
    EXPECT_EQ(picture.height, 2);
    // Buffer row 1 is the top row of the picture.
    EXPECT_EQ(Bytes(picture.pixels.begin() + 6, picture.pixels.end()), Bytes(source.pixels.begin(), source.pixels.begin() + 6));
}

TEST_F(OwnReadersTest, BmpPalettePicturesOfEveryDepth) {
    Bytes palette;
    // Red and green run in opposite directions, so a wrong index or swapped channels change the
    // colour. Blue wraps around in its byte: entry 100 has 300 - 256 = 44.
    for (int i = 0; i < 256; ++i) palette.insert(palette.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i * 3)});
    struct Case {
        int bits, width;
        std::uint32_t infoSize, colorsUsed, gap;
    };
    const Case cases[] = {
        {1, 10, 40, 0, 0},  // two bytes a file row, exactly ten pixels
        {2, 7, 40, 0, 0},   {4, 9, 40, 0, 0},  {8, 5, 40, 0, 0},
        {8, 6, 12, 0, 0},   // OS/2 1.x header: 16-bit sizes, 3-byte palette entries
        {8, 4, 40, 20, 0},  // a short palette (colours used) directly followed by the pixels
        {4, 3, 124, 0, 16}, // a gap between the palette and the pixels, found by the data offset
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "bits " << c.bits << " header " << c.infoSize << " used " << c.colorsUsed);
        const int height = 3;
        // Zero colours used means the full palette for the depth, such as 1 << 4 = 16 entries.
        // Otherwise the count itself limits the indices, 20 in the short-palette case.
        const int entries = c.colorsUsed ? static_cast<int>(c.colorsUsed) : 1 << c.bits;
        std::vector<int> indices;
        // Neighbouring pixels get different indices, so a wrong bit order within a byte shows up.
        // With four entries the sequence starts 1, 0, 3, 2, and with two it alternates 1, 0.
        for (int i = 0; i < c.width * height; ++i) indices.push_back((i * 7 + 1) % entries);
        BmpOptions options;
        options.bitCount = c.bits;
        options.infoSize = c.infoSize;
        options.colorsUsed = c.colorsUsed;
        options.gap = c.gap;
        DecodedPicture picture;
        // There is no source picture here: the pixels come from the indices, and the palette is
        // what the decoded colours are checked against.
        const Bytes upright = DecodeUpright(ReadBmp, Write("p.bmp", MakeBmp(c.width, height, options, nullptr, indices, palette)), picture);
        ASSERT_EQ(picture.width, c.width);
        ASSERT_EQ(picture.channels, 3);
        for (std::size_t i = 0; i < indices.size(); ++i) {
            const std::uint8_t* expected = &palette[static_cast<std::size_t>(indices[i]) * 3];
            ASSERT_EQ(Bytes(&upright[i * 3], &upright[i * 3] + 3), Bytes(expected, expected + 3)) << "pixel " << i;
        }
    }
}

TEST_F(OwnReadersTest, BmpRefusesWhatItCannotDecode) {
    const Picture source = Pattern(4, 4, 3);
    // Builds the default 4 x 4 file with one option changed, so that each refusal can be traced to
    // a single cause.
    auto with = [&](auto change) {
        BmpOptions options;
        change(options);
        return MakeBmp(4, 4, options, &source);
    };
    Bytes notBm = MakeBmp(4, 4, BmpOptions{}, &source);
    notBm[0] = 'X';
    Bytes oddHeader = MakeBmp(4, 4, BmpOptions{}, &source);
    // The info header's size is stored little-endian from byte 14, and this turns 40 into 44.
    oddHeader[14] = 44;
    Bytes zeroWidth = MakeBmp(4, 4, BmpOptions{}, &source);
    // Bytes 18 to 21 hold the width as a signed little-endian 32-bit number. All zero means width
    // 0, and the 0xFF fill further down means -1.
    std::fill(zeroWidth.begin() + 18, zeroWidth.begin() + 22, 0);
    Bytes huge = MakeBmp(4, 4, BmpOptions{}, &source);
    // Byte 20 is the third byte of the width and counts 65536, which is added to the original 4.
    huge[20] = 0x01;  // width 65540
    Bytes negativeWidth = MakeBmp(4, 4, BmpOptions{}, &source);
    std::fill(negativeWidth.begin() + 18, negativeWidth.begin() + 22, 0xFF);
    Bytes shortPalette = with([](BmpOptions& o) { o.bitCount = 8; });
    // The file ends 100 bytes after the two headers, which is room for 25 of the 256 four-byte
    // entries an 8-bit palette needs.
    shortPalette.resize(14 + 40 + 100);
    struct Case {
        const char* name;
        Bytes file;
        const char* error;
    };
    const Case cases[] = {
        {"not BM", notBm, "Not a BMP format."},
        {"header size 44", oddHeader, "Unsupport BMP info header."},
        {"run-length", with([](BmpOptions& o) { o.compression = 1; }), "Compressed file format is not supported yet."},
        {"bit fields", with([](BmpOptions& o) { o.compression = 3; o.bitCount = 32; }), "Compressed file format is not supported yet."},
        {"16 bits", with([](BmpOptions& o) { o.bitCount = 16; }), "Only support 32 or 24-bit bitmap."},
        {"3 bits", with([](BmpOptions& o) { o.bitCount = 3; }), "Only support 32 or 24-bit bitmap."},
        {"0 bits", with([](BmpOptions& o) { o.bitCount = 0; }), "Only support 32 or 24-bit bitmap."},
        {"zero width", zeroWidth, "Unsupported BMP size."},
        {"negative width", negativeWidth, "Unsupported BMP size."},
        {"beyond the size limit", huge, "Unsupported BMP size."},
        {"palette cut short", shortPalette, "Not a BMP format."},
        {"header cut short", Bytes{'B', 'M', 0, 0}, "Not a BMP format."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedPicture picture;
        // The header-only read must refuse the file too, with the same message. So these checks,
        // the palette's length included, have to be made before the reader returns for a header
        // request.
        EXPECT_FALSE(ReadBmp(Write("bad.bmp", c.file), true, picture));
        EXPECT_EQ(picture.error, c.error);
        EXPECT_FALSE(ReadBmp(Write("bad.bmp", c.file), false, picture));
        EXPECT_TRUE(picture.pixels.empty());
    }
    DecodedPicture picture;
    EXPECT_FALSE(ReadBmp(folder_.Path("missing.bmp"), true, picture));
    EXPECT_EQ(picture.error, "File not found.");
}

TEST_F(OwnReadersTest, BmpCutInsideThePixelsKeepsTheRowsThatArrivedAndZeroesTheRest) {
    const Picture source = Pattern(4, 4, 3);
    Bytes file = MakeBmp(4, 4, BmpOptions{}, &source);
    // Rows are 12 bytes and stored bottom first. Of 48 pixel bytes 31 remain: two whole rows and 7
    // bytes of the third.
    file.resize(file.size() - 12 - 5);  // the top row gone, the one below it half there
    DecodedPicture picture;
    const Bytes upright = DecodeUpright(ReadBmp, Write("cut.bmp", file), picture);
    ASSERT_EQ(upright.size(), 48u);
    // Both upper rows are zero, so the 7 bytes that did arrive for the second row are dropped
    // rather than shown as a partial row.
    EXPECT_EQ(Bytes(upright.begin(), upright.begin() + 24), Bytes(24, 0));
    EXPECT_EQ(Bytes(upright.begin() + 24, upright.end()), Bytes(source.pixels.begin() + 24, source.pixels.end()));
}

TEST_F(OwnReadersTest, BmpHeaderOnlyGivesSizeAndChannelsWithoutPixels) {
    const Picture source = Pattern(6, 5, 3);
    BmpOptions options;
    options.bitCount = 32;
    options.topDown = true;
    DecodedPicture picture;
    // The header read has to give the same positive height and the same four channels that a full
    // decode would, although no pixel is looked at.
    ASSERT_TRUE(ReadBmp(Write("h.bmp", MakeBmp(6, 5, options, &source)), true, picture));
    EXPECT_EQ(picture.width, 6);
    EXPECT_EQ(picture.height, 5);
    EXPECT_EQ(picture.channels, 4);
    EXPECT_TRUE(picture.pixels.empty());
}

// ---- TGA ----

TEST_F(OwnReadersTest, TgaRawAndRunLengthInEveryRowOrder) {
    for (int channels : {3, 4}) {
        for (bool runLength : {false, true}) {
            // Bit 0x20 says that the top row is stored first, and bit 0x10 that each row runs from
            // right to left. The four values cover every combination.
            for (int descriptor : {0x00, 0x20, 0x10, 0x30}) {
                SCOPED_TRACE(testing::Message() << channels << " channels, rle " << runLength << ", descriptor " << descriptor);
                Picture source = Pattern(7, 5, channels);
                // Some runs for the repeat packets.
                for (int x = 1; x < 5; ++x) std::copy(source.At(0, 2), source.At(1, 2), source.pixels.begin() + (2 * 7 + x) * channels);
                TgaOptions options;
                options.runLength = runLength;
                // The low four bits of the descriptor give the number of alpha bits, 8 for a
                // four-channel picture.
                options.descriptor = descriptor | (channels == 4 ? 8 : 0);
                // The ID text lies between the header and the pixels. If the reader did not skip
                // its two bytes, every colour would be shifted.
                options.imageId = {'i', 'd'};
                DecodedPicture picture;
                const Bytes upright = DecodeUpright(ReadTga, Write("a.tga", MakeTga(source, options)), picture);
                EXPECT_EQ(picture.channels, channels);
                EXPECT_EQ(upright, source.pixels);
            }
        }
    }
}

TEST_F(OwnReadersTest, TgaSkipsAColourMapThatATrueColourFileCarries) {
    const Picture source = Pattern(3, 3, 3);
    TgaOptions options;
    // The map's entries come before the pixels and the picture does not use them, so the reader
    // has to step over all five to find the first pixel.
    options.colorMapLength = 5;
    DecodedPicture picture;
    EXPECT_EQ(DecodeUpright(ReadTga, Write("m.tga", MakeTga(source, options)), picture), source.pixels);
}

TEST_F(OwnReadersTest, TgaRefusesWhatItCannotDecode) {
    const Picture source = Pattern(2, 2, 3);
    // The picture is a parameter so that the zero-width case can pass an empty one, while the
    // other cases use the common source.
    auto with = [&](auto change, Picture picture) {
        TgaOptions options;
        change(options);
        return MakeTga(picture, options);
    };
    struct Case {
        const char* name;
        Bytes file;
        const char* error;
    };
    const Case cases[] = {
        {"colour-mapped", with([](TgaOptions& o) { o.imageType = 1; }, source), "TGA: unsupported compression method."},
        {"gray run-length", with([](TgaOptions& o) { o.imageType = 11; }, source), "TGA: unsupported compression method."},
        {"16 bits", with([](TgaOptions& o) { o.depth = 16; }, source), "only support 24-bit RGB or 32-bit RGBA TGA file."},
        {"zero width", with([](TgaOptions&) {}, Picture{0, 2, 3, {}}), "TGA: invalid image size."},
        {"header cut short", Bytes(10, 0), "TGA: invalid header."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedPicture picture;
        EXPECT_FALSE(ReadTga(Write("bad.tga", c.file), false, picture));
        EXPECT_EQ(picture.error, c.error);
    }
    DecodedPicture picture;
    EXPECT_FALSE(ReadTga(folder_.Path("missing.tga"), true, picture));
    // The texts are compared literally, and this one differs from the BMP reader's in its capital
    // letter, so a shared message would break one of the two tests.
    EXPECT_EQ(picture.error, "file not found.");
}

TEST_F(OwnReadersTest, TgaCutShortOrWithOverlongPacketsStaysInsideThePicture) {
    const Picture source = Pattern(4, 3, 3);
    Bytes raw = MakeTga(source, TgaOptions{});
    raw.resize(raw.size() - 12);  // the top row (stored last) is missing
    DecodedPicture picture;
    Bytes upright = DecodeUpright(ReadTga, Write("cut.tga", raw), picture);
    // A missing row is black in the picture, and the rows that arrived keep their places below it.
    EXPECT_EQ(Bytes(upright.begin(), upright.begin() + 12), Bytes(12, 0));
    EXPECT_EQ(Bytes(upright.begin() + 12, upright.end()), Bytes(source.pixels.begin() + 12, source.pixels.end()));

    // One repeat packet of 128 pixels for a picture of 12.
    Bytes overlong = MakeTga(source, TgaOptions{});
    // Keeps only the 18-byte header; the pixel data is replaced by the packet added below.
    overlong.resize(18);
    overlong[2] = 10;
    // The high bit of 0xFF marks a repeat packet, and the low seven bits give 127 + 1 = 128
    // pixels. The colour follows as blue, green, red.
    overlong.insert(overlong.end(), {0xFF, 1, 2, 3});
    upright = DecodeUpright(ReadTga, Write("long.tga", overlong), picture);
    // All 12 pixels take the colour, now in RGB order, and the other 116 of the packet have to be
    // ignored instead of written past the buffer.
    for (std::size_t i = 0; i < upright.size(); i += 3) EXPECT_EQ(Bytes(&upright[i], &upright[i] + 3), (Bytes{3, 2, 1}));
}

// ---- GIF ----

Bytes GifPalette() {
    Bytes palette;
    // Red equals the index, so every entry has its own colour and a wrong index cannot pass
    // unnoticed. Green wraps around in its byte: entry 52 has 260 - 256 = 4.
    for (int i = 0; i < 256; ++i) palette.insert(palette.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 5), static_cast<std::uint8_t>(255 - i)});
    return palette;
}

// Indices with repetition, so the coder uses long table strings.
std::vector<int> GifIndices(int width, int height, int colours) {
    std::vector<int> indices;
    // The index rises every three pixels, with one more added at multiples of 7, so the sequence
    // starts 1, 0, 0, 1, 1, 1, 2, 3. The remainder keeps each index inside the colour table.
    for (int i = 0; i < width * height; ++i) indices.push_back((i / 3 + (i % 7 == 0)) % colours);
    return indices;
}

void ExpectGifPixels(const Bytes& upright, const std::vector<int>& indices, const Bytes& palette) {
    // The size has to match before the loop, which indexes the decoded pixels by the number of
    // expected ones. A failed assertion leaves only this helper, and the calling test carries on.
    ASSERT_EQ(upright.size(), indices.size() * 3);
    for (std::size_t i = 0; i < indices.size(); ++i) {
        const std::uint8_t* expected = &palette[static_cast<std::size_t>(indices[i]) * 3];
        ASSERT_EQ(Bytes(&upright[i * 3], &upright[i * 3] + 3), Bytes(expected, expected + 3)) << "pixel " << i;
    }
}

TEST_F(OwnReadersTest, GifVariantsDecodeToTheirPaletteColours) {
    const Bytes palette = GifPalette();
    struct Case {
        const char* name;
        GifOptions options;
        int width, height, colours;
    };
    GifOptions plain;
    GifOptions noExtension89a;
    // The image follows the colour table directly, so the reader may not count on an extension
    // block just because the version is 89a.
    noExtension89a.extension = false;
    GifOptions gif87a;
    gif87a.version = "GIF87a";
    gif87a.extension = false;
    GifOptions interlaced;
    // Interlaced rows arrive in four passes. The case uses 19 rows, which is no multiple of 8, so
    // the passes have uneven lengths: 3, 2, 5 and 9 rows.
    interlaced.interlaced = true;
    GifOptions local;
    local.localTable = true;
    GifOptions smallCodes;
    // Two-bit data has only the indices 0 to 3, which is why its case limits the colours to 4.
    // Codes then start at 3 bits.
    smallCodes.minimumSize = 2;
    GifOptions fullTable;  // a big picture whose table fills up and is used without a clear code
    // GIF codes end at 12 bits, so a table of 4096 entries cannot grow. The decoder has to stop
    // adding strings yet keep reading 12-bit codes against the table it has.
    fullTable.clearWhenFull = false;
    const Case cases[] = {
        {"plain", plain, 13, 9, 256},
        {"89a without an extension block", noExtension89a, 6, 4, 256},
        {"87a", gif87a, 5, 5, 256},
        {"interlaced", interlaced, 7, 19, 256},
        {"local colour table", local, 8, 3, 256},
        {"2-bit codes", smallCodes, 9, 9, 4},
        {"full table, no clear", fullTable, 300, 200, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int> indices = GifIndices(c.width, c.height, c.colours);
        const std::string path = Write("a.gif", MakeGif(c.width, c.height, indices, palette, c.options));
        DecodedPicture header;
        // The header is read from the same file first, so the size must be known without decoding
        // any pixels.
        ASSERT_TRUE(ReadGif(path, true, header)) << header.error;
        EXPECT_EQ(header.width, c.width);
        EXPECT_EQ(header.height, c.height);
        DecodedPicture picture;
        ExpectGifPixels(DecodeUpright(ReadGif, path, picture), indices, palette);
    }
}

TEST_F(OwnReadersTest, GifRefusesBrokenFiles) {
    const Bytes palette = GifPalette();
    const std::vector<int> indices = GifIndices(4, 4, 256);
    auto gif = [&](GifOptions options) { return MakeGif(4, 4, indices, palette, options); };
    GifOptions aboveNextFree;  // 258 is the next free code after the first literal
    // 256 is the clear code and 257 the end code. Code 258 itself would still be valid at this
    // point, as the previous string extended by its own first index; 259 is the first that cannot
    // be.
    aboveNextFree.lzwOverride = PackCodes({256, 1, 259}, 9);
    GifOptions firstCodeFromTable;  // no string before it to extend
    firstCodeFromTable.lzwOverride = PackCodes({256, 258}, 9);
    GifOptions codeSizeOne;
    // Sizes 1 and 9 lie just outside the accepted range: the 2-bit and 8-bit pictures in the test
    // above have to decode.
    codeSizeOne.minimumSize = 1;
    GifOptions codeSizeNine;
    codeSizeNine.minimumSize = 9;
    Bytes noImage = gif(GifOptions{});
    // 13 bytes of signature and screen descriptor, 768 of colour table (256 x 3) and 8 of graphic
    // control extension remain. The trailer added next ends the file properly, so only the image
    // is absent.
    noImage.resize(13 + 768 + 8);
    noImage.push_back(';');
    Bytes badHeader = gif(GifOptions{});
    // Swaps the two digits, so the signature reads GIF98a.
    badHeader[4] = '8';
    badHeader[3] = '9';
    struct Case {
        const char* name;
        Bytes file;
        const char* error;
    };
    const Case cases[] = {
        {"code above the next free code", gif(aboveNextFree), "GIF: LZW decode failed."},
        {"table code without a string before it", gif(firstCodeFromTable), "GIF: LZW decode failed."},
        {"code size 1", gif(codeSizeOne), "GIF: LZW decode failed."},
        {"code size 9", gif(codeSizeNine), "GIF: LZW decode failed."},
        {"no image at all", noImage, "GIF: no image."},
        {"not a GIF", badHeader, "GIF: invalid header."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecodedPicture picture;
        EXPECT_FALSE(ReadGif(Write("bad.gif", c.file), false, picture));
        EXPECT_EQ(picture.error, c.error);
        // An invalid code discards the whole picture, even pixels decoded before it. Data that
        // merely ends early is treated differently, as the next test shows.
        EXPECT_TRUE(picture.pixels.empty());
    }
    DecodedPicture picture;
    EXPECT_FALSE(ReadGif(folder_.Path("missing.gif"), true, picture));
}

TEST_F(OwnReadersTest, GifDataThatEndsEarlyLeavesTheRestAtIndexZero) {
    const Bytes palette = GifPalette();
    std::vector<int> indices(64);
    // The indices run from 1 to 64 and never hit 0, so a pixel filled in by the decoder cannot be
    // mistaken for a decoded one.
    for (int i = 0; i < 64; ++i) indices[static_cast<std::size_t>(i)] = 1 + i % 200;
    GifOptions options;
    // The first ten indices as literals, each followed by a clear code so the
    // codes stay 9 bits wide, then the end code.
    std::vector<int> codes = {256};
    // With a clear code after every literal the table never gains an entry, so the width has no
    // reason to grow and PackCodes can write all the codes with 9 bits.
    for (int i = 0; i < 10; ++i) codes.insert(codes.end(), {indices[static_cast<std::size_t>(i)], 256});
    codes.push_back(257);
    options.lzwOverride = PackCodes(codes, 9);
    DecodedPicture picture;
    const Bytes upright = DecodeUpright(ReadGif, Write("short.gif", MakeGif(8, 8, indices, palette, options)), picture);
    // The 54 pixels without data keep index 0 and still go through the palette. They come out as
    // its entry 0, which is (0, 0, 255), and not as black.
    std::vector<int> expected(64, 0);
    std::copy(indices.begin(), indices.begin() + 10, expected.begin());
    ExpectGifPixels(upright, expected, palette);
}

TEST_F(OwnReadersTest, GifDecodersDoNotShareState) {
    // Two pictures decoded in turn, the first left unfinished by its data: the
    // second must not start from the first one's leftover bits.
    const Bytes palette = GifPalette();
    const std::vector<int> indices = GifIndices(10, 10, 256);
    Bytes first = MakeGif(10, 10, indices, palette);
    first.resize(first.size() - 20);
    DecodedPicture picture;
    // The result is left unchecked, since this read is only there to stop in the middle of the
    // data. What counts is that the next decode starts with an empty bit buffer and a fresh table.
    ReadGif(Write("first.gif", first), false, picture);
    ExpectGifPixels(DecodeUpright(ReadGif, Write("second.gif", MakeGif(10, 10, indices, palette)), picture), indices, palette);
}

}  // namespace
