// Picture formats, load modes and the limits every decoder enforces.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum ImageFormat {
    ImageFormatUnknown = 0,
    ImageFormatBmp = 1,
    ImageFormatTga = 2,
    ImageFormatGif = 3,
    ImageFormatPng = 4,
    ImageFormatJpeg = 5,
    ImageFormatWebp = 6,
};

enum ImageLoadMode {
    TextureOnly = 0,       // decode, make the texture, drop the pixels
    InfoOnly = 1,          // size and format only
    TextureAndPixels = 2,  // decode, make the texture, keep the pixels
};

// Pictures come from disk and from service replies, so their headers are not
// trusted: a side beyond this, or a picture with more pixels than the total,
// is refused before anything is allocated.
constexpr int kMaxImageSide = 16384;
constexpr std::int64_t kMaxImagePixels = std::int64_t{1} << 26;

// True when width x height is a picture the decoders accept.
bool ImageSizeAllowed(std::int64_t width, std::int64_t height);

// Resizes `pixels` to width x height x channels zero bytes. False (and an
// empty buffer) when the size is not allowed or the memory is not there.
bool AllocatePixels(std::vector<std::uint8_t>& pixels, int width, int height, int channels);

// The format named by the text from the last "." of the name, lower-cased:
// .bmp .tga .gif .png .jpg/.jpeg .webp; anything else is unknown.
ImageFormat ImageFormatFromExtension(const std::string& name);

// What a reader produces: a bottom-up RGB (3 channels) or RGBA (4 channels)
// buffer with packed rows, or only the size and channels for a header read.
struct DecodedPicture {
    int width = 0;
    int height = 0;
    int channels = 3;
    std::vector<std::uint8_t> pixels;
    // The failure message of the BMP, GIF and TGA readers.
    std::string error;
    // JPEG only: the EXIF orientation, 0 when unknown, else 1-8.
    int orientation = 0;

    int RowBytes() const { return width * channels; }
};

// Stores the failure message, drops any pixels and answers false.
bool FailDecoding(DecodedPicture& picture, const char* message);
