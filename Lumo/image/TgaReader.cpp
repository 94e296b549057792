// Truevision TGA: true-colour images of 24 or 32 bits, raw or run-length
// encoded.
#include "image/ImageFileReader.h"
#include "image/ImageReaders.h"
#include "image/PixelOps.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// Reads run-length packets until `size` bytes of pixels are filled; a packet
// that would pass the last pixel is cut there, a file that ends early leaves
// the rest zero.
void ReadRunLengthPixels(ImageFileReader& reader, std::uint8_t* out, std::size_t size, int bytesPerPixel) {
    std::size_t done = 0;
    while (done < size) {
        const int packet = reader.GetByte();
        if (packet < 0) return;
        // The low seven bits hold the pixel count minus one: packet 0x82 repeats one pixel 3
        // times, 9 bytes at 24 bits. With only 6 bytes left to fill, it is cut to 6.
        const std::size_t bytes = std::min(static_cast<std::size_t>((packet & 127) + 1) * bytesPerPixel, size - done);
        // The high bit marks a run, which stores its pixel once; without it, that many separate
        // pixels follow.
        if (packet & 128) {
            std::uint8_t pixel[4];
            if (!reader.Read(pixel, static_cast<std::size_t>(bytesPerPixel))) return;
            for (std::size_t i = 0; i < bytes; i += bytesPerPixel) std::memcpy(out + done + i, pixel, bytesPerPixel);
            done += bytes;
        } else {
            // Unlike the run's pixel, which must be complete, a raw packet keeps whatever part of
            // it could be read.
            const std::size_t got = reader.ReadSome(out + done, bytes);
            done += got;
            if (got < bytes) return;
        }
    }
}

// Turns the pixels, read in file order, into upright bottom-up RGB(A).
void ArrangePixels(DecodedPicture& picture, bool topRowFirst, bool rightToLeft) {
    // Works in three steps on the same buffer: channel order, then left-right, then row order. The
    // rows need no reversal when the file starts with the bottom one, as that is already the
    // layout wanted.
    const int channels = picture.channels;
    const std::size_t rowBytes = static_cast<std::size_t>(picture.RowBytes());
    std::uint8_t* pixels = picture.pixels.data();
    for (int y = 0; y < picture.height; ++y) {
        std::uint8_t* row = pixels + rowBytes * y;
        // The file stores blue, green, red; swapping the first and third byte gives RGB, so 10,
        // 20, 30 becomes 30, 20, 10. A fourth byte, alpha, stays in place.
        for (std::size_t x = 0; x < rowBytes; x += channels) std::swap(row[x], row[x + 2]);
    }
    if (rightToLeft) MirrorRows(pixels, picture.width, picture.height, channels);
    if (topRowFirst) ReverseRows(pixels, rowBytes, picture.height);
}

}  // namespace

// Checks the 18-byte header, skips to the pixels, reads them in file order and leaves the
// rearranging to ArrangePixels. With headerOnly it stops once size and channels are known.
bool ReadTga(const std::string& path, bool headerOnly, DecodedPicture& picture) {
    picture = DecodedPicture{};
    ScopedImageFile file(path);
    if (!file) return FailDecoding(picture, "file not found.");
    ImageFileReader reader(file.Get());

    std::uint8_t header[18];
    if (!reader.Read(header, sizeof(header))) return FailDecoding(picture, "TGA: invalid header.");
    const int idLength = header[0];
    const int colorMapType = header[1];
    const int imageType = header[2];
    const int colorMapLength = header[5] | (header[6] << 8);
    const int colorMapEntryBits = header[7];
    // Two-byte fields have the low byte first: 0x80, 0x02 gives 0x280 = 640.
    const int width = header[12] | (header[13] << 8);
    const int height = header[14] | (header[15] << 8);
    const int depth = header[16];
    const int descriptor = header[17];

    // Type 2 is raw true colour, type 10 its run-length form.
    if (imageType != 2 && imageType != 10) return FailDecoding(picture, "TGA: unsupported compression method.");
    // A true-colour file may still carry a colour map; the pixels come after it.
    const std::uint64_t colorMapBytes =
        colorMapType == 1 ? (static_cast<std::uint64_t>(colorMapLength) * colorMapEntryBits + 7) / 8 : 0;
    // The identification text and the colour map lie between header and pixels. A map of 256
    // entries at 24 bits takes (6144 + 7) / 8 = 768 bytes.
    if (!reader.Skip(static_cast<std::uint64_t>(idLength) + colorMapBytes)) return FailDecoding(picture, "TGA: invalid header.");
    if (depth != 24 && depth != 32) return FailDecoding(picture, "only support 24-bit RGB or 32-bit RGBA TGA file.");
    if (!ImageSizeAllowed(width, height)) return FailDecoding(picture, "TGA: invalid image size.");

    picture.width = width;
    picture.height = height;
    picture.channels = depth / 8;
    if (headerOnly) return true;

    if (!AllocatePixels(picture.pixels, width, height, picture.channels)) return FailDecoding(picture, "TGA: invalid image size.");
    if (imageType == 2) {
        // The count read is not checked: like the run-length branch, a raw file that ends early
        // still yields a picture.
        reader.ReadSome(picture.pixels.data(), picture.pixels.size());
    } else {
        ReadRunLengthPixels(reader, picture.pixels.data(), picture.pixels.size(), picture.channels);
    }
    ArrangePixels(picture, (descriptor & 0x20) != 0, (descriptor & 0x10) != 0);
    return true;
}
