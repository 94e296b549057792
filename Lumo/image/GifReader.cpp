// GIF: the first image of the file, through its global or local colour table,
// without transparency.
#include "image/ImageFileReader.h"
#include "image/ImageReaders.h"

#include <cstring>
#include <memory>

namespace {

constexpr int kMaxCodes = 4096;
constexpr int kMaxCodeWidth = 12;

// Codes packed least-significant bit first into length-prefixed data
// sub-blocks. Each decoder has its own.
class GifCodeReader {
public:
    explicit GifCodeReader(ImageFileReader& file) : file_(file) {}

    // The next code of `width` bits, or -1 when the data ends.
    int Next(int width) {
        while (bitCount_ < width) {
            const int byte = NextByte();
            if (byte < 0) return -1;
            bits_ |= static_cast<std::uint32_t>(byte) << bitCount_;
            bitCount_ += 8;
        }
        const int code = static_cast<int>(bits_ & ((1u << width) - 1));
        bits_ >>= width;
        bitCount_ -= width;
        return code;
    }

private:
    int NextByte() {
        if (position_ == length_) {
            if (ended_) return -1;
            const int length = file_.GetByte();
            if (length <= 0) {
                ended_ = true;
                return -1;
            }
            length_ = static_cast<int>(file_.ReadSome(block_, static_cast<std::size_t>(length)));
            position_ = 0;
            if (length_ < length) ended_ = true;
            if (length_ == 0) return -1;
        }
        return block_[position_++];
    }

    ImageFileReader& file_;
    std::uint8_t block_[255];
    int length_ = 0;
    int position_ = 0;
    bool ended_ = false;
    std::uint32_t bits_ = 0;
    int bitCount_ = 0;
};

class GifLzwDecoder {
public:
    // Decodes into `size` palette indices; a stream that ends early leaves the
    // rest zero. False for a malformed stream.
    bool Decode(ImageFileReader& file, std::uint8_t* out, std::size_t size) {
        const int minimumSize = file.GetByte();
        // Eight bits cover the largest colour table; anything else is not a GIF.
        if (minimumSize < 2 || minimumSize > 8) return false;
        const int clear = 1 << minimumSize;
        const int end = clear + 1;
        for (int code = 0; code < clear; ++code) {
            prefix_[code] = -1;
            suffix_[code] = static_cast<std::uint8_t>(code);
            first_[code] = static_cast<std::uint8_t>(code);
            length_[code] = 1;
        }
        GifCodeReader codes(file);
        int width = minimumSize + 1;
        int nextFree = clear + 2;
        int previous = -1;
        std::size_t written = 0;
        while (written < size) {
            const int code = codes.Next(width);
            if (code < 0 || code == end) break;
            if (code == clear) {
                width = minimumSize + 1;
                nextFree = clear + 2;
                previous = -1;
                continue;
            }
            if (previous < 0) {
                if (code >= clear) return false;
                out[written++] = static_cast<std::uint8_t>(code);
                previous = code;
                continue;
            }
            if (code > nextFree) return false;
            std::uint8_t firstIndex;
            if (code < nextFree) {
                written += Expand(code, out + written, size - written);
                firstIndex = first_[code];
            } else {
                // The code being defined right now: the previous string plus its own first index.
                written += Expand(previous, out + written, size - written);
                firstIndex = first_[previous];
                if (written < size) out[written++] = firstIndex;
            }
            if (nextFree < kMaxCodes) {
                prefix_[nextFree] = static_cast<std::int16_t>(previous);
                suffix_[nextFree] = firstIndex;
                first_[nextFree] = first_[previous];
                length_[nextFree] = static_cast<std::uint16_t>(length_[previous] + 1);
                ++nextFree;
                if (nextFree == (1 << width) && width < kMaxCodeWidth) ++width;
            }
            previous = code;
        }
        return true;
    }

private:
    // Writes the string of `code` (at most `room` indices of it) and returns
    // how many were written.
    std::size_t Expand(int code, std::uint8_t* out, std::size_t room) {
        const std::size_t length = length_[code];
        // Walk from the string's end back to its start; indices past the room are dropped.
        std::size_t position = length;
        for (int c = code; c >= 0; c = prefix_[c]) {
            --position;
            if (position < room) out[position] = suffix_[c];
        }
        return length < room ? length : room;
    }

    std::int16_t prefix_[kMaxCodes];
    std::uint8_t suffix_[kMaxCodes];
    std::uint8_t first_[kMaxCodes];
    std::uint16_t length_[kMaxCodes];
};

bool ReadColorTable(ImageFileReader& reader, int flags, std::uint8_t (*palette)[3]) {
    const int entries = 2 << (flags & 7);
    return reader.Read(palette, static_cast<std::size_t>(entries) * 3);
}

// Skips data sub-blocks up to their terminator (or the end of the file).
void SkipSubBlocks(ImageFileReader& reader) {
    for (;;) {
        const int length = reader.GetByte();
        if (length <= 0 || !reader.Skip(static_cast<std::uint64_t>(length))) return;
    }
}

// The picture row that decoded row `r` holds: interlaced images come in four
// passes (every 8th row from 0, every 8th from 4, every 4th from 2, every 2nd from 1).
void InterlacedRows(int height, std::vector<int>& rows) {
    rows.clear();
    static constexpr int kStart[] = {0, 4, 2, 1};
    static constexpr int kStep[] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        for (int row = kStart[pass]; row < height; row += kStep[pass]) rows.push_back(row);
    }
}

bool DecodeImage(ImageFileReader& reader, DecodedPicture& picture, std::uint8_t (*palette)[3]) {
    std::uint8_t flags = 0;
    if (!reader.ReadU8(flags)) return FailDecoding(picture, "GIF: LZW decode failed.");
    if ((flags & 0x80) && !ReadColorTable(reader, flags, palette)) return FailDecoding(picture, "GIF: LZW decode failed.");
    const bool interlaced = (flags & 0x40) != 0;

    std::vector<std::uint8_t> indices;
    if (!AllocatePixels(indices, picture.width, picture.height, 1) || !AllocatePixels(picture.pixels, picture.width, picture.height, 3))
        return FailDecoding(picture, "GIF: invalid image size.");
    auto decoder = std::make_unique<GifLzwDecoder>();
    if (!decoder->Decode(reader, indices.data(), indices.size())) return FailDecoding(picture, "GIF: LZW decode failed.");

    std::vector<int> rows;
    if (interlaced) InterlacedRows(picture.height, rows);
    const std::size_t width = static_cast<std::size_t>(picture.width);
    for (int r = 0; r < picture.height; ++r) {
        const int pictureRow = interlaced ? rows[static_cast<std::size_t>(r)] : r;
        const std::uint8_t* in = indices.data() + width * r;
        std::uint8_t* out = picture.pixels.data() + width * 3 * (picture.height - 1 - pictureRow);
        for (std::size_t x = 0; x < width; ++x, out += 3) std::memcpy(out, palette[in[x]], 3);
    }
    return true;
}

}  // namespace

bool ReadGif(const std::string& path, bool headerOnly, DecodedPicture& picture) {
    picture = DecodedPicture{};
    ScopedImageFile file(path);
    if (!file) return false;
    ImageFileReader reader(file.Get());

    std::uint8_t header[13];
    if (!reader.Read(header, sizeof(header)) ||
        (std::memcmp(header, "GIF89a", 6) != 0 && std::memcmp(header, "GIF87a", 6) != 0))
        return FailDecoding(picture, "GIF: invalid header.");
    std::uint8_t palette[256][3] = {};
    const int screenFlags = header[10];
    if ((screenFlags & 0x80) && !ReadColorTable(reader, screenFlags, palette)) return FailDecoding(picture, "GIF: invalid header.");

    for (int introducer = reader.GetByte(); introducer >= 0 && introducer != ';'; introducer = reader.GetByte()) {
        if (introducer == '!') {
            reader.GetByte();  // label
            SkipSubBlocks(reader);
        } else if (introducer == ',') {
            std::uint8_t descriptor[8];
            if (!reader.Read(descriptor, sizeof(descriptor))) break;
            picture.width = descriptor[4] | (descriptor[5] << 8);
            picture.height = descriptor[6] | (descriptor[7] << 8);
            picture.channels = 3;
            if (!ImageSizeAllowed(picture.width, picture.height)) return FailDecoding(picture, "GIF: invalid image size.");
            if (headerOnly) return true;
            return DecodeImage(reader, picture, palette);
        }
    }
    return FailDecoding(picture, "GIF: no image.");
}
