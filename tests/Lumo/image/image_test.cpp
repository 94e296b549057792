// The image object: format by extension, loading modes, textures on the
// recording device, pixel operations, orientation and rescaling.
#include "Lumo/image/ImageFixtures.h"
#include "image/Image.h"
#include "render/RecordingRenderDevice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace {

using namespace fixtures;

// Gives each test its own working folder and a recording device, so textures can be created,
// counted and read back without graphics hardware.
class ImageTest : public ::testing::Test {
protected:
    void SetUp() override { RenderDevice::SetCurrent(&device_); }
    // Runs before device_ is destroyed, so the current-device pointer never outlives the device.
    void TearDown() override { RenderDevice::SetCurrent(nullptr); }

    std::string Write(const std::string& name, const Bytes& bytes) {
        const std::string path = folder_.Path(name);
        WriteFile(path, bytes);
        return path;
    }
    // Four channels give a 32-bit file, but its fourth bytes are all 0, since MakeBmp does not
    // write the picture's alpha.
    std::string WriteBmp(const std::string& name, const Picture& picture) {
        BmpOptions options;
        options.bitCount = picture.channels * 8;
        return Write(name, MakeBmp(picture.width, picture.height, options, &picture));
    }
    static Bytes TexturePixels(Texture* texture) {
        // The cast is unchecked and holds only for textures made by the recording device.
        return static_cast<MemoryTexture*>(texture)->Pixels();
    }

    TempFolder folder_;
    RecordingRenderDevice device_;
};

TEST(ImageFormatFromExtension, ReadsTheTextFromTheLastDot) {
    struct Case {
        const char* name;
        ImageFormat format;
    };
    // Case does not matter. In the name with the backslash, the text after the last dot is
    // "v2\pic", which matches no format.
    const Case cases[] = {
        {"pic.JPG", ImageFormatJpeg}, {"pic.jpeg", ImageFormatJpeg}, {"a.b.PNG", ImageFormatPng},
        {"x.bmp", ImageFormatBmp},    {"x.Tga", ImageFormatTga},     {"x.gif", ImageFormatGif},
        {"x.webp", ImageFormatWebp},  {"archive.v2\\pic", ImageFormatUnknown}, {"noext", ImageFormatUnknown},
        {"x.png.bak", ImageFormatUnknown}, {"", ImageFormatUnknown},
    };
    for (const Case& c : cases) EXPECT_EQ(ImageFormatFromExtension(c.name), c.format) << c.name;
}

TEST_F(ImageTest, ModesDecideWhatIsKept) {
    // Five RGB pixels take 15 bytes in a 16-byte file row, so the row padding is exercised too.
    const Picture source = Pattern(5, 4, 3);
    const std::string path = WriteBmp("a.bmp", source);
    struct Case {
        ImageLoadMode mode;
        bool texture, pixels;
    };
    for (const Case& c : {Case{InfoOnly, false, false}, Case{TextureOnly, true, false}, Case{TextureAndPixels, true, true}}) {
        SCOPED_TRACE(c.mode);
        Image image;
        ASSERT_TRUE(image.Load(path, ImageFormatBmp, c.mode));
        EXPECT_EQ(image.GetWidth(), 5);
        EXPECT_EQ(image.GetHeight(), 4);
        EXPECT_EQ(image.GetFormat(), ImageFormatBmp);
        EXPECT_FALSE(image.HasAlpha());
        EXPECT_EQ(image.GetBlendMode(), 0);
        // Pixels stay in memory only in the last mode; with TextureOnly they must be gone after
        // the upload.
        EXPECT_EQ(image.GetPixels().empty(), !c.pixels);
        // Load alone does not remember the file, so a header-only image has nothing to make a texture from.
        Texture* texture = image.GetTexture();
        ASSERT_EQ(texture != nullptr, c.texture);
        if (texture) {
            // Texture data is bottom-up, so it is turned before the comparison.
            EXPECT_EQ(Upright(TexturePixels(texture), 5, 4, 3), source.pixels);
        }
    }
}

TEST_F(ImageTest, LoadFileResolvesRelativePathsAndKeepsTheName) {
    std::filesystem::create_directories(folder_.Path("Img"));
    WriteBmp("Img/Logo.BMP", Pattern(3, 3, 4));
    Image image;
    ASSERT_TRUE(image.LoadFile("Img/Logo.BMP", InfoOnly));
    EXPECT_EQ(image.GetName(), "Logo.BMP");
    // The stored path must be absolute with links resolved, even though a relative one was given.
    EXPECT_EQ(std::filesystem::path(image.GetPath()), std::filesystem::canonical(folder_.Path("Img/Logo.BMP")));
    EXPECT_TRUE(image.HasAlpha());
    EXPECT_EQ(image.GetBlendMode(), 1);
    // Loading by a relative path must leave the working folder as it was.
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(folder_.Path("")));
    EXPECT_EQ(device_.TexturesCreated(), 0);  // a header needs no texture
}

TEST_F(ImageTest, AFolderThatDoesNotExistDoesNotFallBackToTheWorkingFolder) {
    // A file of the same name sits in the working folder, so a loader that fell back to the bare
    // name would wrongly succeed below.
    WriteBmp("logo.bmp", Pattern(2, 2, 3));
    Image image;
    EXPECT_FALSE(image.LoadFile("nowhere/logo.bmp", InfoOnly));
    EXPECT_TRUE(image.LoadFile("logo.bmp", InfoOnly));
}

TEST_F(ImageTest, UnknownExtensionFailsAfterClearingThePicture) {
    const std::string path = WriteBmp("a.bmp", Pattern(2, 2, 3));
    // The content is a valid BMP, so the failure can come only from the extension.
    std::filesystem::copy_file(path, folder_.Path("a.xyz"));
    Image image;
    ASSERT_TRUE(image.LoadFile(path, TextureAndPixels));
    EXPECT_FALSE(image.LoadFile(folder_.Path("a.xyz"), TextureAndPixels));
    EXPECT_TRUE(image.GetPixels().empty());
    // The new name is kept although the load failed, while the pixels of the earlier picture are
    // gone.
    EXPECT_EQ(image.GetName(), "a.xyz");
}

TEST_F(ImageTest, AFailedLoadKeepsTheEarlierTextureAndReportsTheError) {
    const std::string good = WriteBmp("good.bmp", Pattern(2, 2, 3));
    // The second signature byte is wrong, so the header is refused.
    const std::string bad = Write("bad.bmp", Bytes{'B', 'X', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    Image image;
    ASSERT_TRUE(image.Load(good, ImageFormatBmp, TextureOnly));
    Texture* texture = image.GetTexture();
    EXPECT_FALSE(image.Load(bad, ImageFormatBmp, TextureOnly));
    EXPECT_EQ(image.GetLastError(), "Not a BMP format.");
    // Texture and size still belong to the earlier picture, unlike the unknown extension case,
    // where the pixels are cleared.
    EXPECT_EQ(image.GetTexture(), texture);
    EXPECT_EQ(image.GetWidth(), 2);
}

TEST_F(ImageTest, PngAndJpegStandInForEachOther) {
    const Picture source = Pattern(6, 4, 3);
    // Each file carries the other format's extension; the load must succeed and report the format
    // actually found.
    ASSERT_TRUE(WritePngPicture(folder_.Path("really_png.jpg"), source));
    ASSERT_TRUE(WriteJpeg(folder_.Path("really_jpeg.png"), source));
    Image png;
    ASSERT_TRUE(png.LoadFile(folder_.Path("really_png.jpg"), TextureAndPixels));
    EXPECT_EQ(png.GetFormat(), ImageFormatPng);
    EXPECT_EQ(Upright(png.GetPixels(), 6, 4, 3), source.pixels);
    Image jpeg;
    ASSERT_TRUE(jpeg.LoadFile(folder_.Path("really_jpeg.png"), InfoOnly));
    EXPECT_EQ(jpeg.GetFormat(), ImageFormatJpeg);
    // Only the size is checked, as JPEG would not give the exact pixels back.
    EXPECT_EQ(jpeg.GetWidth(), 6);
}

TEST_F(ImageTest, OtherFormatsLoadThroughTheImage) {
    const Picture rgba = Pattern(4, 3, 4);
    TgaOptions tga;
    tga.runLength = true;
    Write("a.tga", MakeTga(rgba, tga));
    ASSERT_TRUE(WriteWebp(folder_.Path("a.webp"), rgba));
    // All 12 pixels use palette entry 1, the colour 9, 8, 7, so checking the first pixel is enough
    // below.
    std::vector<int> indices(12, 1);
    Write("a.gif", MakeGif(4, 3, indices, Bytes{0, 0, 0, 9, 8, 7}));
    struct Case {
        const char* name;
        ImageFormat format;
        bool alpha;
    };
    for (const Case& c : {Case{"a.tga", ImageFormatTga, true}, Case{"a.webp", ImageFormatWebp, true}, Case{"a.gif", ImageFormatGif, false}}) {
        SCOPED_TRACE(c.name);
        Image image;
        ASSERT_TRUE(image.LoadFile(folder_.Path(c.name), TextureAndPixels));
        EXPECT_EQ(image.GetFormat(), c.format);
        EXPECT_EQ(image.HasAlpha(), c.alpha);
        EXPECT_EQ(image.GetBlendMode(), c.alpha ? 1 : 0);
        ASSERT_NE(image.GetTexture(), nullptr);
        EXPECT_EQ(image.GetTexture()->GetBlendMode(), c.alpha ? 1 : 0);
        if (c.alpha) {
            // TGA and WebP are lossless here, so alpha is compared exactly along with the colours.
            EXPECT_EQ(Upright(image.GetPixels(), 4, 3, 4), rgba.pixels);
        } else {
            EXPECT_EQ(Bytes(image.GetPixels().begin(), image.GetPixels().begin() + 3), (Bytes{9, 8, 7}));
        }
    }
}

// The picture as seen, one letter a pixel, from a bottom-up one-channel-per-pixel
// encoding: every pixel's red byte holds its letter.
std::string Seen(const Image& image) {
    // The pixel size follows from the alpha flag, so the same helper serves RGB and RGBA images.
    const int channels = image.HasAlpha() ? 4 : 3;
    const Bytes upright = Upright(image.GetPixels(), image.GetWidth(), image.GetHeight(), channels);
    std::string rows;
    for (int y = 0; y < image.GetHeight(); ++y) {
        if (y) rows += '/';
        // Takes the first byte of each pixel, which is red.
        for (int x = 0; x < image.GetWidth(); ++x) rows += static_cast<char>(upright[(static_cast<std::size_t>(y) * image.GetWidth() + x) * channels]);
    }
    return rows;
}

Picture Letters(int width, int height) {
    Picture picture{width, height, 3, {}};
    // Letters run along the rows from the top, so 3 x 2 gives ABC over DEF.
    for (int i = 0; i < width * height; ++i) picture.pixels.insert(picture.pixels.end(), {static_cast<std::uint8_t>('A' + i), 0, 0});
    return picture;
}

TEST_F(ImageTest, FlipAndRotateTurnThePictureAsSeen) {
    const std::string path = WriteBmp("l.bmp", Letters(3, 2));  // ABC/DEF
    struct Case {
        const char* operation;
        int mode;
        const char* seen;
    };
    // Flip 1 mirrors left to right, 2 top to bottom and 3 both. Rotate 1 is a quarter turn
    // clockwise, 3 the opposite one and 2 a half turn. Flip 7 and rotate 0 succeed and change
    // nothing.
    const Case cases[] = {
        {"flip", 1, "CBA/FED"}, {"flip", 2, "DEF/ABC"}, {"flip", 3, "FED/CBA"}, {"flip", 7, "ABC/DEF"},
        {"rotate", 1, "DA/EB/FC"}, {"rotate", 3, "CF/BE/AD"}, {"rotate", 2, "FED/CBA"}, {"rotate", 0, "ABC/DEF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.operation << " " << c.mode);
        // A fresh image for each case, so that the turns do not add up.
        Image image;
        ASSERT_TRUE(image.Load(path, ImageFormatBmp, TextureAndPixels));
        ASSERT_TRUE(std::string(c.operation) == "flip" ? image.Flip(c.mode) : image.Rotate(c.mode));
        EXPECT_EQ(Seen(image), c.seen);
    }
    Image twoByOne;
    ASSERT_TRUE(twoByOne.Load(WriteBmp("ab.bmp", Letters(2, 1)), ImageFormatBmp, TextureAndPixels));
    ASSERT_TRUE(twoByOne.Rotate(1));
    EXPECT_EQ(Seen(twoByOne), "A/B");
    // Without pixels both operations report failure.
    Image empty;
    EXPECT_FALSE(empty.Flip(1));
    EXPECT_FALSE(empty.Rotate(1));
}

TEST_F(ImageTest, JpegOrientationsTurnThePictureUpright) {
    // Quadrant colours: red top-left, green top-right, blue bottom-left, yellow bottom-right,
    // stored so that applying orientation N shows them in that place.
    const std::uint8_t colours[4][3] = {{250, 0, 0}, {0, 250, 0}, {0, 0, 250}, {250, 250, 0}};
    // What the stored picture holds at its corners (TL, TR, BL, BR) for each orientation.
    const int stored[9][4] = {{0, 1, 2, 3}, {0, 1, 2, 3}, {1, 0, 3, 2}, {3, 2, 1, 0}, {2, 3, 0, 1},
                              {0, 2, 1, 3}, {1, 3, 0, 2}, {3, 1, 2, 0}, {2, 0, 3, 1}};
    // Entry 0 of the table is not used. Orientation 6 stores green, yellow, red, blue; a quarter
    // turn clockwise brings the red bottom-left corner to the top left.
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        // Orientations 5 to 8 swap the sides, so the stored picture is upright in format to be
        // shown as 48 x 32.
        const int width = orientation >= 5 ? 32 : 48;  // stored size; shown 48 x 32
        const int height = orientation >= 5 ? 48 : 32;
        Picture picture{width, height, 3, {}};
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // The two comparisons give 0 or 1, making corner 0 to 3 in the order TL, TR, BL,
                // BR. In a 32 x 48 picture, (20, 5) falls in corner 1.
                const int corner = (y >= height / 2) * 2 + (x >= width / 2);
                const std::uint8_t* c = colours[stored[orientation][corner]];
                picture.pixels.insert(picture.pixels.end(), c, c + 3);
            }
        }
        const std::string path = folder_.Path("o.jpg");
        ASSERT_TRUE(WriteJpeg(path, picture, 95, ExifOrientation(orientation)));
        Image header;
        // Reading the header alone must already report the size after turning.
        ASSERT_TRUE(header.Load(path, ImageFormatJpeg, InfoOnly));
        EXPECT_EQ(header.GetWidth(), 48);
        EXPECT_EQ(header.GetHeight(), 32);
        Image image;
        ASSERT_TRUE(image.Load(path, ImageFormatJpeg, TextureAndPixels));
        ASSERT_EQ(image.GetWidth(), 48);
        ASSERT_EQ(image.GetHeight(), 32);
        const Bytes upright = Upright(image.GetPixels(), 48, 32, 3);
        // The points lie well inside each quadrant, away from the borders where JPEG blends
        // neighbouring colours.
        const int points[4][2] = {{4, 4}, {44, 4}, {4, 28}, {44, 28}};
        for (int corner = 0; corner < 4; ++corner) {
            const std::uint8_t* p = &upright[(static_cast<std::size_t>(points[corner][1]) * 48 + points[corner][0]) * 3];
            // JPEG is lossy, so a small difference is allowed; it is far smaller than the distance
            // between the colours.
            for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(p[ch], colours[corner][ch], 12) << "corner " << corner;
        }
    }
}

TEST_F(ImageTest, ConvertFormatAddsOrDropsAlpha) {
    Image image;
    // There are no pixels to convert yet, so the call reports failure.
    EXPECT_FALSE(image.ConvertFormat(true));
    ASSERT_TRUE(image.Load(WriteBmp("c.bmp", Letters(2, 1)), ImageFormatBmp, TextureAndPixels));
    ASSERT_TRUE(image.ConvertFormat(true));
    // Added alpha is fully opaque. The picture has a single row, so bottom-up and upright order
    // are the same here.
    EXPECT_EQ(image.GetPixels(), (Bytes{'A', 0, 0, 255, 'B', 0, 0, 255}));
    ASSERT_TRUE(image.ConvertFormat(false));
    EXPECT_EQ(image.GetPixels(), (Bytes{'A', 0, 0, 'B', 0, 0}));
}

TEST_F(ImageTest, RescaleWithoutResamplingChangesOnlyTheReportedSize) {
    Image image;
    ASSERT_TRUE(image.Load(WriteBmp("r.bmp", Pattern(8, 8, 3)), ImageFormatBmp, TextureAndPixels));
    Texture* texture = image.GetTexture();
    ASSERT_TRUE(image.Rescale(16, 12, false));
    EXPECT_EQ(image.GetWidth(), 16);
    EXPECT_EQ(image.GetHeight(), 12);
    EXPECT_TRUE(image.GetPixels().empty());
    // The texture object is the same one and keeps its real width of 8; only the size the image
    // reports has changed, and the pixels are dropped.
    EXPECT_EQ(image.GetTexture(), texture);
    EXPECT_EQ(texture->GetWidth(), 8);
}

TEST_F(ImageTest, RescaleWithResamplingDecodesScalesAndUploads) {
    Image image;
    // Loaded with the header only, so Rescale has no pixels at first and must decode them itself.
    ASSERT_TRUE(image.LoadFile(WriteBmp("s.bmp", Pattern(8, 8, 3)), InfoOnly));
    EXPECT_FALSE(image.Rescale(8, 8, true));  // already that size
    ASSERT_TRUE(image.Rescale(4, 4, true));   // decodes the file first
    EXPECT_EQ(image.GetWidth(), 4);
    // 4 * 4 pixels of 3 bytes.
    ASSERT_EQ(image.GetPixels().size(), 48u);
    ASSERT_NE(image.GetTexture(), nullptr);
    EXPECT_EQ(image.GetTexture()->GetWidth(), 4);
    EXPECT_EQ(TexturePixels(image.GetTexture()), image.GetPixels());
    // A zero side is refused.
    EXPECT_FALSE(image.Rescale(0, 4, true));
}

TEST_F(ImageTest, AFailedUploadStillLeavesTheNewTexture) {
    // Must be set before the load, as the texture is made and filled during it.
    device_.SetFailUploads(true);
    Image image;
    ASSERT_TRUE(image.Load(WriteBmp("f.bmp", Pattern(2, 2, 3)), ImageFormatBmp, TextureOnly));
    ASSERT_NE(image.GetTexture(), nullptr);
    // The load counts as a success although the texture received no picture, which shows in its
    // width of 0.
    EXPECT_EQ(image.GetTexture()->GetWidth(), 0);
}

TEST_F(ImageTest, WithoutADeviceHeadersLoadAndTexturesAreNull) {
    // Undoes what SetUp did, so this test runs with no current device.
    RenderDevice::SetCurrent(nullptr);
    const std::string path = WriteBmp("n.bmp", Pattern(3, 2, 3));
    Image image;
    EXPECT_TRUE(image.LoadFile(path, InfoOnly));
    EXPECT_EQ(image.GetWidth(), 3);
    EXPECT_EQ(image.GetTexture(), nullptr);
    EXPECT_FALSE(image.LoadTexture());
    // Decoding to memory does not depend on the device; only the texture is missing.
    EXPECT_TRUE(image.Load(path, ImageFormatBmp, TextureAndPixels));
    // Resampling needs to create a texture, so it fails even though the pixels are there.
    EXPECT_FALSE(image.Rescale(2, 1, true));
}

TEST_F(ImageTest, ReleaseTextureKeepsTheSizeAndDecodesAgainOnDemand) {
    Image image;
    ASSERT_TRUE(image.LoadFile(WriteBmp("t.bmp", Pattern(3, 3, 3)), InfoOnly));
    // LoadFile remembers the path, unlike Load, so the texture can be made on first request.
    ASSERT_NE(image.GetTexture(), nullptr);
    EXPECT_TRUE(image.GetPixels().empty());  // dropped once uploaded
    image.ReleaseTexture();
    EXPECT_EQ(image.GetWidth(), 3);
    // Counting creations shows that the next request really makes a new texture instead of
    // returning the released one.
    const int before = device_.TexturesCreated();
    ASSERT_NE(image.GetTexture(), nullptr);
    EXPECT_EQ(device_.TexturesCreated(), before + 1);
}

TEST_F(ImageTest, APictureThatFailsToDecodeIsNotDecodedAgainUntilTheFileChanges) {
    const std::string path = folder_.Path("late.png");
    ASSERT_TRUE(WritePngPicture(path, Pattern(8, 8, 3)));
    const Bytes good = ReadFile(path);
    Bytes broken = good;
    // The offset is 8 bytes of signature, 25 of the IHDR chunk, 8 for the IDAT length and type,
    // then 2 into the data: byte 43. Inverting all bits guarantees a change and keeps the file
    // size.
    broken[8 + 25 + 8 + 2] ^= 0xFF;  // inside the first IDAT's data: its CRC fails
    WriteFile(path, broken);
    Image image;
    ASSERT_TRUE(image.LoadFile(path, InfoOnly));  // the header reads
    EXPECT_EQ(image.GetTexture(), nullptr);
    const int tries = device_.TexturesCreated();  // every decode makes a texture object first
    // Repeated requests, as a drawing loop would make, must not start another decode.
    for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(image.GetTexture(), nullptr);
    EXPECT_EQ(device_.TexturesCreated(), tries);

    // The same size and time: still taken for the file that failed.
    const auto failedTime = std::filesystem::last_write_time(path);
    // The good data has the same length, so once the time is put back only the content differs,
    // and the image is expected not to notice.
    WriteFile(path, good);
    std::filesystem::last_write_time(path, failedTime);
    EXPECT_EQ(image.GetTexture(), nullptr);
    // Changed: decoded again.
    std::filesystem::last_write_time(path, failedTime + std::chrono::seconds(2));
    EXPECT_NE(image.GetTexture(), nullptr);
}

TEST_F(ImageTest, SetBlendModeReachesTheTexture) {
    Image image;
    ASSERT_TRUE(image.LoadFile(WriteBmp("b.bmp", Pattern(2, 2, 3)), TextureOnly));
    // The texture already exists, so the new mode has to be passed on to it and not just stored in
    // the image.
    image.SetBlendMode(2);
    EXPECT_EQ(image.GetTexture()->GetBlendMode(), 2);
    // After clearing, the image reports alpha but blend mode 0, a pairing that the loaded pictures
    // above do not show.
    image.Clear();
    EXPECT_EQ(image.GetWidth(), 0);
    EXPECT_TRUE(image.HasAlpha());
    EXPECT_EQ(image.GetBlendMode(), 0);
}

}  // namespace
