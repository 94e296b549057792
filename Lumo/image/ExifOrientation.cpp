/*
 * Reads the orientation from a JPEG's Exif data. It takes the last Exif marker in libjpeg's list,
 * finds the TIFF header to learn the byte order, and walks the first directory; whatever is absent
 * or malformed gives 0. The list holds APP1 markers only if the caller had libjpeg save them
 * before reading the header.
 */
#include "image/JpegSupport.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr int kApp1 = JPEG_APP0 + 1;
constexpr unsigned kOrientationTag = 0x0112;
constexpr unsigned kTypeShort = 3;

class TiffData {
public:
    TiffData(const JOCTET* data, std::size_t size, bool bigEndian) : data_(data), size_(size), bigEndian_(bigEndian) {}

    // Subtracting instead of adding keeps a huge offset or count from wrapping past the check. U16
    // and U32 do not check for themselves.
    bool Has(std::size_t offset, std::size_t count) const { return offset <= size_ && count <= size_ - offset; }
    unsigned U16(std::size_t offset) const {
        return bigEndian_ ? (data_[offset] << 8) | data_[offset + 1] : data_[offset] | (data_[offset + 1] << 8);
    }
    std::uint32_t U32(std::size_t offset) const {
        const std::uint32_t high = U16(offset);
        const std::uint32_t low = U16(offset + 2);
        return bigEndian_ ? (high << 16) | low : (low << 16) | high;
    }

private:
    const JOCTET* data_;
    std::size_t size_;
    bool bigEndian_;
};

jpeg_saved_marker_ptr LastExifMarker(j_decompress_ptr cinfo) {
    jpeg_saved_marker_ptr found = nullptr;
    for (jpeg_saved_marker_ptr marker = cinfo->marker_list; marker; marker = marker->next) {
        if (marker->marker == kApp1 && marker->data_length >= 6 && std::memcmp(marker->data, "Exif\0\0", 6) == 0)
            found = marker;
    }
    return found;
}

}  // namespace

int ReadExifOrientation(j_decompress_ptr cinfo) {
    const jpeg_saved_marker_ptr marker = LastExifMarker(cinfo);
    if (marker == nullptr || marker->data_length < 32) return 0;
    const JOCTET* data = marker->data;
    const std::size_t size = marker->data_length;

    std::size_t tiff = 0;
    bool bigEndian = false;
    // The marker starts with "Exif", so a header is never at 0 and 0 can mean not found. The last
    // start is 12, which keeps the offset read below within the 32 bytes required above.
    for (std::size_t i = 0; i + 4 <= 16 && tiff == 0; ++i) {
        if (std::memcmp(data + i, "II*\0", 4) == 0) {
            tiff = i;
        } else if (std::memcmp(data + i, "MM\0*", 4) == 0) {
            tiff = i;
            bigEndian = true;
        }
    }
    if (tiff == 0) return 0;

    const TiffData exif(data, size, bigEndian);
    // Added in 64 bits, so a large offset cannot wrap back into the data.
    const std::uint64_t directory = tiff + static_cast<std::uint64_t>(exif.U32(tiff + 4));
    if (directory > size || !exif.Has(directory, 2)) return 0;
    const unsigned count = exif.U16(directory);
    if (!exif.Has(directory + 2, static_cast<std::size_t>(count) * 12)) return 0;
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t entry = directory + 2 + static_cast<std::size_t>(i) * 12;
        if (exif.U16(entry) != kOrientationTag) continue;
        if (exif.U16(entry + 2) != kTypeShort || exif.U32(entry + 4) != 1) return 0;
        // A single short sits in the first two bytes of the entry's value field, in either byte
        // order.
        const unsigned value = exif.U16(entry + 8);
        return value < 9 ? static_cast<int>(value) : 0;
    }
    return 0;
}
