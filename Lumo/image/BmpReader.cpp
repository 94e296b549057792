// Windows and OS/2 bitmaps: uncompressed, 1, 2, 4 or 8 bits through a
// palette, 24 or 32 bits direct.
#include "image/ImageFileReader.h"
#include "image/ImageReaders.h"

#include <algorithm>

namespace {

// The defaults stand in for fields that short headers lack: no compression, a full palette and
// 4-byte entries.
struct BmpHeader {
    std::uint32_t dataOffset = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
    int bitCount = 0;
    std::uint32_t compression = 0;
    std::uint32_t colorsUsed = 0;
    int paletteEntrySize = 4;
};

std::int32_t AsSigned(std::uint32_t value) { return static_cast<std::int32_t>(value); }

// Reads the info header that follows the 14-byte file header. OS/2 1.x
// headers (12 bytes) have 16-bit sizes and 3-byte palette entries; every
// longer header, OS/2 2.x included, starts like the Windows one with 32-bit
// sizes.
const char* ReadInfoHeader(ImageFileReader& reader, BmpHeader& header) {
    std::uint32_t size = 0;
    if (!reader.ReadU32(size)) return "Unsupport BMP info header.";
    std::uint16_t planes = 0;
    std::uint16_t bitCount = 0;
    if (size == 12) {
        std::uint16_t width = 0;
        std::uint16_t height = 0;
        if (!reader.ReadU16(width) || !reader.ReadU16(height) || !reader.ReadU16(planes) || !reader.ReadU16(bitCount))
            return "Unsupport BMP info header.";
        header.width = width;
        // The height is sign-extended, so a negative one marks a top-down picture here too, while
        // the width stays unsigned.
        header.height = static_cast<std::int16_t>(height);
        header.paletteEntrySize = 3;
        header.bitCount = bitCount;
        return nullptr;
    }
    // Checking the size against this list also protects the size - 36 below, which would wrap
    // around for a smaller number.
    static constexpr std::uint32_t kKnownSizes[] = {16, 40, 52, 56, 64, 108, 124};
    if (std::find(std::begin(kKnownSizes), std::end(kKnownSizes), size) == std::end(kKnownSizes))
        return "Unsupport BMP info header.";
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (!reader.ReadU32(width) || !reader.ReadU32(height) || !reader.ReadU16(planes) || !reader.ReadU16(bitCount))
        return "Unsupport BMP info header.";
    header.width = AsSigned(width);
    header.height = AsSigned(height);
    header.bitCount = bitCount;
    // All 16 bytes are read by now, and compression and colorsUsed keep their zero defaults.
    if (size == 16) return nullptr;
    // After these five fields 36 bytes of the header are read: 16 up to the bit count and 20 here.
    // A 40-byte header leaves 4 to skip, which puts the reader at the palette.
    std::uint32_t unused = 0;
    // compression, image size, x and y resolution, colours used, then the rest.
    if (!reader.ReadU32(header.compression) || !reader.ReadU32(unused) || !reader.ReadU32(unused) ||
        !reader.ReadU32(unused) || !reader.ReadU32(header.colorsUsed) || !reader.Skip(size - 36))
        return "Unsupport BMP info header.";
    return nullptr;
}

bool HasPalette(int bitCount) { return bitCount == 1 || bitCount == 2 || bitCount == 4 || bitCount == 8; }

// Writes one row in RGB order from the file's BGR order. The output takes 4 bytes a pixel for 32
// bits and 3 otherwise, which must agree with the channels ReadBmp sets.
void ConvertRow(const std::uint8_t* in, std::uint8_t* out, int width, int bitCount, const std::uint8_t (*palette)[3]) {
    if (bitCount == 24) {
        for (int x = 0; x < width; ++x, in += 3, out += 3) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
        }
    } else if (bitCount == 32) {
        // The fourth byte is padding in most writers' files; the picture is opaque.
        for (int x = 0; x < width; ++x, in += 4, out += 4) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = 255;
        }
    } else {
        // The leftmost pixel sits in the highest bits. With 4 bits and x = 3, perByte is 2 and the
        // mask 15, so the shift is 8 - 4 * 2 = 0 and the index is the low half of in[1].
        const int perByte = 8 / bitCount;
        const int mask = (1 << bitCount) - 1;
        for (int x = 0; x < width; ++x, out += 3) {
            const int shift = 8 - bitCount * (x % perByte + 1);
            const std::uint8_t* color = palette[(in[x / perByte] >> shift) & mask];
            out[0] = color[0];
            out[1] = color[1];
            out[2] = color[2];
        }
    }
}

}  // namespace

bool ReadBmp(const std::string& path, bool headerOnly, DecodedPicture& picture) {
    // Starts from a blank picture, so nothing of an earlier one survives a failure.
    picture = DecodedPicture{};
    ScopedImageFile file(path);
    if (!file) return FailDecoding(picture, "File not found.");
    ImageFileReader reader(file.Get());

    std::uint8_t fileHeader[14];
    if (!reader.Read(fileHeader, sizeof(fileHeader)) || fileHeader[0] != 'B' || fileHeader[1] != 'M')
        return FailDecoding(picture, "Not a BMP format.");
    BmpHeader header;
    // Put together byte by byte, least significant first, so the result does not depend on the
    // machine's byte order.
    header.dataOffset = static_cast<std::uint32_t>(fileHeader[10]) | (static_cast<std::uint32_t>(fileHeader[11]) << 8) |
                        (static_cast<std::uint32_t>(fileHeader[12]) << 16) |
                        (static_cast<std::uint32_t>(fileHeader[13]) << 24);
    if (const char* error = ReadInfoHeader(reader, header)) return FailDecoding(picture, error);
    if (header.compression != 0) return FailDecoding(picture, "Compressed file format is not supported yet.");
    // This must come before any conversion: ConvertRow divides by the bit count for everything but
    // 24 and 32, so a count of 0 may not reach it.
    if (!HasPalette(header.bitCount) && header.bitCount != 24 && header.bitCount != 32)
        return FailDecoding(picture, "Only support 32 or 24-bit bitmap.");

    const bool topDown = header.height < 0;
    // The height is 64 bits wide, so even the lowest 32-bit value can be negated.
    const std::int64_t height = topDown ? -header.height : header.height;
    // Has to pass before the sizes are narrowed to int below.
    if (!ImageSizeAllowed(header.width, height)) return FailDecoding(picture, "Unsupported BMP size.");

    // Zero-filled, so a pixel whose index lies beyond the entries read comes out black. 256 rows
    // cover the largest 8-bit index.
    std::uint8_t palette[256][3] = {};
    if (HasPalette(header.bitCount)) {
        std::uint32_t count = 1u << header.bitCount;
        // A smaller count shortens the palette; a larger one is ignored, so a 4-bit file reads at
        // most 16 entries.
        if (header.colorsUsed > 0 && header.colorsUsed < count) count = header.colorsUsed;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint8_t entry[4];
            if (!reader.Read(entry, header.paletteEntrySize)) return FailDecoding(picture, "Not a BMP format.");
            palette[i][0] = entry[2];
            palette[i][1] = entry[1];
            palette[i][2] = entry[0];
        }
    }

    picture.width = static_cast<int>(header.width);
    picture.height = static_cast<int>(height);
    picture.channels = header.bitCount == 32 ? 4 : 3;
    // The palette has been read by now, so a file cut off inside it fails even when only the
    // header is wanted.
    if (headerOnly) return true;

    // The pixel rows start at the file header's data offset; files that leave
    // it zero (or point back into the headers) have them right after.
    if (header.dataOffset > reader.Position()) reader.Skip(header.dataOffset - reader.Position());

    if (!AllocatePixels(picture.pixels, picture.width, picture.height, picture.channels))
        return FailDecoding(picture, "Unsupported BMP size.");
    // Rows in the file are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 is
    // 4, so a row takes 16 bytes.
    const std::size_t fileRowBytes = ((static_cast<std::size_t>(header.bitCount) * picture.width + 31) / 32) * 4;
    std::vector<std::uint8_t> row(fileRowBytes);
    const std::size_t outRowBytes = static_cast<std::size_t>(picture.RowBytes());
    // A file that ends early leaves the remaining rows zero.
    for (int k = 0; k < picture.height; ++k) {
        if (!reader.Read(row.data(), fileRowBytes)) break;
        // Row 0 of the result is the bottom line of the picture, as in an ordinary bitmap. A
        // top-down file of 3 rows puts its first row at index 2.
        const int target = topDown ? picture.height - 1 - k : k;
        ConvertRow(row.data(), picture.pixels.data() + outRowBytes * target, picture.width, header.bitCount, palette);
    }
    return true;
}
