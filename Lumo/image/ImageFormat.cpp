/*
 * Holds the size limits, pixel allocation, extension lookup and failure reporting that the picture
 * readers share.
 */
#include "image/ImageFormat.h"

#include <new>

bool ImageSizeAllowed(std::int64_t width, std::int64_t height) {
    // The sides are checked first, so the product stays within 2^28. 8192 x 8192 just passes,
    // while 16384 x 4097 is refused.
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
           width * height <= kMaxImagePixels;
}

bool AllocatePixels(std::vector<std::uint8_t>& pixels, int width, int height, int channels) {
    // Emptied first so that resize zeroes the whole buffer, not just the added part; a GIF that
    // ends early relies on those zeros.
    pixels.clear();
    if (!ImageSizeAllowed(width, height) || channels < 1 || channels > 4) return false;
    try {
        pixels.resize(static_cast<std::size_t>(width) * height * channels);
    } catch (const std::bad_alloc&) {
        pixels.clear();
        pixels.shrink_to_fit();
        return false;
    }
    return true;
}

ImageFormat ImageFormatFromExtension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return ImageFormatUnknown;
    // A dot in a folder name counts too: "a.b/c" gives ".b/c", which is unknown.
    std::string extension = name.substr(dot);
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    struct Known {
        const char* extension;
        ImageFormat format;
    };
    static constexpr Known kKnown[] = {
        {".bmp", ImageFormatBmp}, {".tga", ImageFormatTga},  {".gif", ImageFormatGif},   {".png", ImageFormatPng},
        {".jpg", ImageFormatJpeg}, {".jpeg", ImageFormatJpeg}, {".webp", ImageFormatWebp},
    };
    for (const Known& known : kKnown) {
        if (extension == known.extension) return known.format;
    }
    return ImageFormatUnknown;
}

// Returns false so that a reader can fail in one return statement.
bool FailDecoding(DecodedPicture& picture, const char* message) {
    picture.error = message;
    picture.pixels.clear();
    return false;
}
