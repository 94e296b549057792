// Picture files written by the tests themselves: our own writers for BMP, TGA
// and GIF (with a real LZW coder), and libpng, libjpeg and libwebp for the
// others. Pictures are given upright (first row = top) as RGB or RGBA.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>

#include "support/TempFolder.h"

namespace fixtures {

using Bytes = std::vector<std::uint8_t>;

// Rows are packed with no padding, so pixels holds width * height * channels bytes, with channels
// 3 for RGB or 4 for RGBA. The writers below read through At() or the raw data and rely on that
// size.
struct Picture {
    int width = 0;
    int height = 0;
    int channels = 3;
    Bytes pixels;  // upright: the first row is the top row

    // No bounds check: x and y must lie inside the picture. With width 5 and 3 channels, At(2, 1)
    // points at byte (1 * 5 + 2) * 3 = 21, the red byte of that pixel.
    const std::uint8_t* At(int x, int y) const {
        return pixels.data() + (static_cast<std::size_t>(y) * width + x) * channels;
    }
};

// A picture whose every pixel differs from its neighbours.
inline Picture Pattern(int width, int height, int channels) {
    Picture picture{width, height, channels, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The casts keep the low 8 bits, so larger pictures wrap round instead of saturating.
            // Pixel (1, 0) comes out as 43, 14, 52.
            picture.pixels.push_back(static_cast<std::uint8_t>(x * 40 + y * 7 + 3));
            picture.pixels.push_back(static_cast<std::uint8_t>(y * 50 + x * 3 + 11));
            picture.pixels.push_back(static_cast<std::uint8_t>((x + 1) * (y + 2) * 13));
            // Alpha also varies with position, from 255 at (0, 0) to 246 at (1, 0), so a decoder
            // that fills in a constant alpha is noticed.
            if (channels == 4) picture.pixels.push_back(static_cast<std::uint8_t>(255 - x * 9 - y));
        }
    }
    return picture;
}

// The decoders' bottom-up buffer turned upright, for comparisons.
inline Bytes Upright(const Bytes& bottomUp, int width, int height, int channels) {
    // Same size as the input and zero-filled, so an empty input gives an empty result without any
    // copying.
    Bytes out(bottomUp.size());
    const std::size_t row = static_cast<std::size_t>(width) * channels;
    for (int y = 0; y < height && row * (y + 1) <= bottomUp.size(); ++y) {
        // With height 4, output row 0 is copied from input row 3, and row 3 from row 0.
        std::memcpy(out.data() + row * y, bottomUp.data() + row * (height - 1 - y), row);
    }
    return out;
}

inline void WriteFile(const std::string& path, const Bytes& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file can be read back as soon as the function returns. An existing file is replaced.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty vector, since the iterator is at its end from
    // the start.
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Little-endian, as BMP, TGA and GIF store their numbers. Bits above the low 16 are dropped, so a
// size of 65536 would be written as 0.
inline void Put16(Bytes& out, unsigned value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}
// The low half goes first, which makes the whole value little-endian: 54 becomes the bytes 36 00
// 00 00 in hexadecimal.
inline void Put32(Bytes& out, std::uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// ---- BMP ----

struct BmpOptions {
    int bitCount = 24;          // 1, 2, 4, 8, 24 or 32 (or anything, for bad files)
    // Stored as a negative height in the longer header. The 12-byte header has no such form and
    // gets the height as it is.
    bool topDown = false;
    // Sizes above 40 are padded with zeros after the usual fields.
    std::uint32_t infoSize = 40;  // 12 writes the OS/2 1.x header
    // Only the header field changes; the pixels are written uncompressed whatever the value.
    std::uint32_t compression = 0;
    std::uint32_t colorsUsed = 0;  // palette entries written (0: all)
    std::uint32_t gap = 0;         // bytes between the palette and the pixels
    std::uint8_t alphaByte = 0;    // the fourth byte of 32-bit pixels
};

// Palette pictures take `indices` (upright, one per pixel) and `palette` (RGB).
inline Bytes MakeBmp(int width, int height, const BmpOptions& options, const Picture* picture,
                     const std::vector<int>& indices = {}, const Bytes& palette = {}) {
    const int bits = options.bitCount;
    const bool paletted = bits == 1 || bits == 2 || bits == 4 || bits == 8;
    // BMP rows are padded to a multiple of four bytes. Width 5 at 24 bits gives (120 + 31) / 32 =
    // 4 words, so 16 bytes for 15 bytes of pixels.
    const std::size_t rowBytes = ((static_cast<std::size_t>(bits) * width + 31) / 32) * 4;
    Bytes info;
    // The short header has 16-bit sizes and ends after the bit count, so compression and
    // colorsUsed have no field in it.
    if (options.infoSize == 12) {
        Put32(info, 12);
        Put16(info, static_cast<unsigned>(width));
        Put16(info, static_cast<unsigned>(height));
        Put16(info, 1);
        Put16(info, static_cast<unsigned>(bits));
    } else {
        Put32(info, options.infoSize);
        Put32(info, static_cast<std::uint32_t>(width));
        // A top-down file is marked by a negative height in two's complement: 4 rows are written
        // as 0xFFFFFFFC.
        Put32(info, static_cast<std::uint32_t>(options.topDown ? -height : height));
        Put16(info, 1);
        Put16(info, static_cast<unsigned>(bits));
        Put32(info, options.compression);
        Put32(info, static_cast<std::uint32_t>(rowBytes * height));
        Put32(info, 2835);
        Put32(info, 2835);
        Put32(info, options.colorsUsed);
        Put32(info, 0);
        // The fields above add up to 40 bytes; this makes the header exactly as long as the size
        // it declares, by zero padding or by cutting it short.
        info.resize(options.infoSize, 0);
    }
    Bytes paletteBytes;
    if (paletted) {
        // Zero means the full table for the depth, for example 16 entries at 4 bits.
        const std::size_t entries = options.colorsUsed ? options.colorsUsed : (std::size_t{1} << bits);
        for (std::size_t i = 0; i < entries; ++i) {
            // Entries past the end of the given palette are written black, so a test may pass just
            // the colours it uses. Six palette bytes cover entries 0 and 1.
            const std::uint8_t* rgb = palette.size() >= (i + 1) * 3 ? &palette[i * 3] : nullptr;
            paletteBytes.push_back(rgb ? rgb[2] : 0);
            paletteBytes.push_back(rgb ? rgb[1] : 0);
            paletteBytes.push_back(rgb ? rgb[0] : 0);
            // Entries are blue, green, red, plus a reserved byte that the 12-byte header's palette
            // does not have. The pixel offset below depends on this size.
            if (options.infoSize != 12) paletteBytes.push_back(0);
        }
    }
    Bytes pixels;
    for (int k = 0; k < height; ++k) {
        // For a bottom-up file of height 4, file row 0 takes upright row 3.
        const int y = options.topDown ? k : height - 1 - k;  // upright row stored as file row k
        // Starts as zeros, which fills the padding and leaves the whole row zero for bit counts
        // without a pixel writer or when no picture is given.
        Bytes row(rowBytes, 0);
        for (int x = 0; x < width; ++x) {
            if (paletted) {
                const std::size_t at = static_cast<std::size_t>(y) * width + x;
                const int index = at < indices.size() ? indices[at] : 0;
                const int perByte = 8 / bits;
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 0 shifts by 4 and x
                // = 1 by 0; at 1 bit, x = 3 shifts by 4.
                const int shift = 8 - bits * (x % perByte + 1);
                // Several pixels share a byte, hence the OR. The index is not masked, so it must
                // be below 1 << bits or it would spill into the pixel on its left.
                row[static_cast<std::size_t>(x / perByte)] |= static_cast<std::uint8_t>(index << shift);
            } else if (picture && (bits == 24 || bits == 32)) {
                const std::uint8_t* p = picture->At(x, y);
                const std::size_t at = static_cast<std::size_t>(x) * (bits / 8);
                row[at] = p[2];
                row[at + 1] = p[1];
                row[at + 2] = p[0];
                // The picture's own alpha is not written: a four-channel picture gets this one
                // byte in every pixel, 0 by default.
                if (bits == 32) row[at + 3] = options.alphaByte;
            }
        }
        pixels.insert(pixels.end(), row.begin(), row.end());
    }
    // The 14 bytes are the file header. A 24-bit picture with the 40-byte header starts at 54, an
    // 8-bit one with a full palette at 14 + 40 + 1024 = 1078.
    const std::uint32_t offset = static_cast<std::uint32_t>(14 + info.size() + paletteBytes.size() + options.gap);
    Bytes file = {'B', 'M'};
    Put32(file, static_cast<std::uint32_t>(offset + pixels.size()));
    Put32(file, 0);
    Put32(file, offset);
    file.insert(file.end(), info.begin(), info.end());
    file.insert(file.end(), paletteBytes.begin(), paletteBytes.end());
    // Non-zero filler, so a decoder that reads on after the palette instead of following the
    // offset gets visibly wrong pixels.
    file.insert(file.end(), options.gap, 0xEE);
    file.insert(file.end(), pixels.begin(), pixels.end());
    return file;
}

// ---- TGA ----

struct TgaOptions {
    bool runLength = false;
    int descriptor = 0;  // 0x20: first row is the top; 0x10: rows run right to left
    // An override changes the header byte alone; the pixel data still follows runLength, which
    // lets a test write a header that disagrees with its data.
    int imageType = -1;  // -1: 2 or 10 by runLength
    // Like imageType, this changes what the header claims and not the bytes per pixel actually
    // written.
    int depth = -1;      // -1: from the picture
    // Its length is stored in a single byte, so it must not exceed 255.
    Bytes imageId;
    int colorMapLength = 0;  // a colour map (24-bit entries) the true-colour picture carries anyway
};

inline Bytes MakeTga(const Picture& picture, const TgaOptions& options) {
    // This is bytes per pixel, 3 or 4; the header's depth is eight times as much.
    const int bpp = picture.channels;
    Bytes file;
    file.push_back(static_cast<std::uint8_t>(options.imageId.size()));
    file.push_back(options.colorMapLength ? 1 : 0);
    file.push_back(static_cast<std::uint8_t>(options.imageType >= 0 ? options.imageType : options.runLength ? 10 : 2));
    Put16(file, 0);
    Put16(file, static_cast<unsigned>(options.colorMapLength));
    file.push_back(options.colorMapLength ? 24 : 0);
    Put16(file, 0);
    Put16(file, 0);
    Put16(file, static_cast<unsigned>(picture.width));
    Put16(file, static_cast<unsigned>(picture.height));
    file.push_back(static_cast<std::uint8_t>(options.depth >= 0 ? options.depth : bpp * 8));
    file.push_back(static_cast<std::uint8_t>(options.descriptor));
    file.insert(file.end(), options.imageId.begin(), options.imageId.end());
    // The map has no bearing on the colours of a true-colour picture, but a decoder has to skip
    // its three bytes per entry to find the pixels.
    file.insert(file.end(), static_cast<std::size_t>(options.colorMapLength) * 3, 0x55);

    // Pixels in file order.
    std::vector<Bytes> pixels;
    for (int k = 0; k < picture.height; ++k) {
        // Without 0x20 the bottom row comes first. For a 3 x 2 picture the first pixel in the file
        // is then (0, 1), or (2, 1) when 0x10 is set too.
        const int y = (options.descriptor & 0x20) ? k : picture.height - 1 - k;
        for (int i = 0; i < picture.width; ++i) {
            const int x = (options.descriptor & 0x10) ? picture.width - 1 - i : i;
            const std::uint8_t* p = picture.At(x, y);
            // TGA stores blue, green, red and then alpha, so the RGB order is turned round here.
            Bytes bgr = {p[2], p[1], p[0]};
            if (bpp == 4) bgr.push_back(p[3]);
            pixels.push_back(bgr);
        }
    }
    if (!options.runLength) {
        for (const Bytes& p : pixels) file.insert(file.end(), p.begin(), p.end());
        return file;
    }
    // Runs of equal pixels as repeat packets, everything else as literal packets.
    std::size_t i = 0;
    // The pixels form one flat list, so a packet may run on across the end of a row. Each turn
    // consumes at least one pixel, and an empty picture writes no packet.
    while (i < pixels.size()) {
        std::size_t run = 1;
        while (i + run < pixels.size() && run < 128 && pixels[i + run] == pixels[i]) ++run;
        if (run > 1) {
            // The top bit marks a repeat packet and the low seven bits hold the length minus one,
            // hence the limit of 128. Five equal pixels give 0x84 followed by one pixel.
            file.push_back(static_cast<std::uint8_t>(0x80 | (run - 1)));
            file.insert(file.end(), pixels[i].begin(), pixels[i].end());
            i += run;
            continue;
        }
        // Pixel i is known to differ from its successor or to be the last one. The literal grows
        // until the next two pixels are equal, leaving those for a repeat packet: A B C C becomes
        // 0x01 A B, then 0x81 C.
        std::size_t literal = 1;
        while (i + literal < pixels.size() && literal < 128 &&
               !(i + literal + 1 < pixels.size() && pixels[i + literal] == pixels[i + literal + 1]))
            ++literal;
        file.push_back(static_cast<std::uint8_t>(literal - 1));
        for (std::size_t k = 0; k < literal; ++k) file.insert(file.end(), pixels[i + k].begin(), pixels[i + k].end());
        i += literal;
    }
    return file;
}

// ---- GIF ----

// Packs codes of a given width least-significant bit first, as GIF does.
class CodePacker {
public:
    // Fewer than 8 bits are pending between calls, so a 12-bit code always fits in the 32-bit
    // buffer. The code must fit in its width, or its extra bits would mix with the next one. Codes
    // 4, 1, 5 at width 3 build 0x14C: byte 0x4C goes out and one bit stays pending.
    void Put(int code, int width) {
        bits_ |= static_cast<std::uint32_t>(code) << count_;
        count_ += width;
        while (count_ >= 8) {
            out_.push_back(static_cast<std::uint8_t>(bits_));
            bits_ >>= 8;
            count_ -= 8;
        }
    }
    // Call it once, after the last code: the remaining bits go out as a final byte padded with
    // zeros, and the collected bytes are moved out of the packer.
    Bytes Finish() {
        if (count_ > 0) out_.push_back(static_cast<std::uint8_t>(bits_));
        count_ = 0;
        bits_ = 0;
        return std::move(out_);
    }

private:
    Bytes out_;
    // Pending bits, the earliest in the lowest position; count_ says how many are valid.
    std::uint32_t bits_ = 0;
    int count_ = 0;
};

inline Bytes PackCodes(const std::vector<int>& codes, int width) {
    // The width never grows here, unlike in LzwEncode, so a test can choose each code itself,
    // clear and end codes included, and pass the bytes as GifOptions::lzwOverride.
    CodePacker packer;
    for (int code : codes) packer.Put(code, width);
    return packer.Finish();
}

// A GIF LZW coder. With `clearWhenFull` false it keeps coding with the full
// table (no clear code at 4096), as some writers do.
inline Bytes LzwEncode(const std::vector<int>& indices, int minimumSize, bool clearWhenFull = true) {
    // With a minimum size of 8 the clear code is 256, the end code 257, the first free code 258
    // and the first width 9. Every index must be below the clear code, because an index is also
    // its own code.
    const int clear = 1 << minimumSize;
    const int end = clear + 1;
    CodePacker packer;
    int width = minimumSize + 1;
    // Captures width by reference, so each code is written with the width in force at that moment.
    auto emit = [&](int code) { packer.Put(code, width); };
    // Maps a known string's code plus the next index to the code of the longer string. Single
    // indices need no entries.
    std::map<std::pair<int, int>, int> table;
    int nextFree = clear + 2;
    emit(clear);
    // -1 means nothing is pending, so empty input produces just the clear and end codes.
    int prefix = -1;
    for (int index : indices) {
        if (prefix < 0) {
            prefix = index;
            continue;
        }
        auto found = table.find({prefix, index});
        if (found != table.end()) {
            // The longer string is already known, so nothing is written yet and matching goes on
            // from its code.
            prefix = found->second;
            continue;
        }
        emit(prefix);
        if (nextFree < 4096) {
            // With a minimum size of 8, the width goes from 9 to 10 once code 512 has been
            // assigned, not already at 511.
            table[{prefix, index}] = nextFree++;
            // The decoder adds its entry one code later, so it widens one code later too.
            if (nextFree - 1 == (1 << width) && width < 12) ++width;
        } else if (clearWhenFull) {
            // The clear code must go out at the old width, before the reset, because the decoder
            // still reads at that width. The current index is not lost: it becomes the first
            // prefix under the new table.
            emit(clear);
            table.clear();
            nextFree = clear + 2;
            width = minimumSize + 1;
        }
        prefix = index;
    }
    // The last string is still pending here. If nextFree is 512 at width 9, the decoder fills
    // entry 511 on reading this code and expects the end code in 10 bits.
    if (prefix >= 0) {
        emit(prefix);
        // The decoder adds an entry for this code as well and may widen before the end code.
        if (nextFree == (1 << width) && width < 12) ++width;
    }
    emit(end);
    return packer.Finish();
}

inline void AppendSubBlocks(Bytes& file, const Bytes& data) {
    // Each block starts with a length byte, so it holds at most 255 bytes: 600 bytes become blocks
    // of 255, 255 and 90. The closing zero is written even for empty data.
    for (std::size_t i = 0; i < data.size(); i += 255) {
        const std::size_t length = std::min<std::size_t>(255, data.size() - i);
        file.push_back(static_cast<std::uint8_t>(length));
        file.insert(file.end(), data.begin() + static_cast<long>(i), data.begin() + static_cast<long>(i + length));
    }
    file.push_back(0);
}

struct GifOptions {
    // Exactly six characters are copied, so the string must have at least that many.
    const char* version = "GIF89a";
    bool extension = true;      // a graphic control extension before the image
    bool interlaced = false;
    bool localTable = false;    // the palette as a local table (no global table)
    // Written to the file and used by the coder. Indices must be below 1 << minimumSize, while the
    // colour table keeps its 256 entries whatever the value.
    int minimumSize = 8;
    bool clearWhenFull = true;
    // When this is not empty the indices no longer affect the file; empty means they are coded.
    Bytes lzwOverride;          // raw LZW data instead of the coded indices
};

// `indices` are upright (first row = top); interlaced files store them in pass order.
inline Bytes MakeGif(int width, int height, const std::vector<int>& indices, const Bytes& palette,
                     const GifOptions& options = {}) {
    Bytes file(options.version, options.version + 6);
    Put16(file, static_cast<unsigned>(width));
    Put16(file, static_cast<unsigned>(height));
    Bytes table = palette;
    // Missing colours become black and extra ones are cut, so the table always has the 256 entries
    // that the flag bytes announce.
    table.resize(256 * 3, 0);
    // The top bit of 0xF7 announces a global table and the low three bits, 7, give its size as 2
    // to the power 7 + 1. With a local table both are left out.
    file.push_back(options.localTable ? 0x00 : 0xF7);
    file.push_back(0);
    file.push_back(0);
    if (!options.localTable) file.insert(file.end(), table.begin(), table.end());
    if (options.extension) {
        // A four-byte block of zeros and its terminator. The flags are zero, so no transparent
        // colour is declared.
        const Bytes extension = {'!', 0xF9, 4, 0, 0, 0, 0, 0};
        file.insert(file.end(), extension.begin(), extension.end());
    }
    file.push_back(',');
    Put16(file, 0);
    Put16(file, 0);
    Put16(file, static_cast<unsigned>(width));
    Put16(file, static_cast<unsigned>(height));
    // 0x40 marks interlacing; 0x87 announces a local table of 256 entries, which must follow
    // directly after this descriptor.
    file.push_back(static_cast<std::uint8_t>((options.interlaced ? 0x40 : 0) | (options.localTable ? 0x87 : 0)));
    if (options.localTable) file.insert(file.end(), table.begin(), table.end());
    std::vector<int> stored;
    if (options.interlaced) {
        // The four passes of GIF interlacing. With height 10 the rows are stored as 0 8, then 4,
        // then 2 6, then 1 3 5 7 9. The indices must cover the full picture, because whole rows
        // are copied.
        const int start[] = {0, 4, 2, 1};
        const int step[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass) {
            for (int y = start[pass]; y < height; y += step[pass]) {
                stored.insert(stored.end(), indices.begin() + y * width, indices.begin() + (y + 1) * width);
            }
        }
    } else {
        stored = indices;
    }
    file.push_back(static_cast<std::uint8_t>(options.minimumSize));
    AppendSubBlocks(file, options.lzwOverride.empty() ? LzwEncode(stored, options.minimumSize, options.clearWhenFull)
                                                      : options.lzwOverride);
    file.push_back(';');
    return file;
}

// ---- PNG (libpng) ----

struct PngOptions {
    int colorType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    bool interlaced = false;
    Bytes palette;                  // RGB entries for palette pictures
    Bytes paletteAlpha;             // tRNS for palette pictures
    int transparentGray = -1;       // tRNS for gray pictures
    bool transparentRgb = false;    // tRNS (0, 0, 0) for RGB pictures
};

// `rows` holds the raw PNG rows of the colour type and depth (upright).
inline bool WritePng(const std::string& path, int width, int height, const Bytes& rows, const PngOptions& options) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back to this point, which then releases its structures,
    // closes the file and returns false.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), options.bitDepth,
                 options.colorType, options.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    // Only complete RGB triples become entries; one or two left-over bytes are ignored.
    for (std::size_t i = 0; i + 2 < options.palette.size(); i += 3)
        palette.push_back({options.palette[i], options.palette[i + 1], options.palette[i + 2]});
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    png_color_16 transparent{};
    // At most one kind of transparency is written: palette alpha comes before a gray value, and
    // that before the RGB key.
    if (!options.paletteAlpha.empty()) {
        png_set_tRNS(png, info, options.paletteAlpha.data(), static_cast<int>(options.paletteAlpha.size()), nullptr);
    } else if (options.transparentGray >= 0) {
        transparent.gray = static_cast<png_uint_16>(options.transparentGray);
        png_set_tRNS(png, info, nullptr, 0, &transparent);
    } else if (options.transparentRgb) {
        // The structure is still zeroed, so the transparent colour is black.
        png_set_tRNS(png, info, nullptr, 0, &transparent);
    }
    // Header, palette and transparency go out here, so they must be set before this call.
    png_write_info(png, info);
    // The row size is taken from the data, which works for depths below 8 bits as well. Height
    // must not be zero, and every row must have the same number of bytes.
    const std::size_t rowBytes = rows.size() / static_cast<std::size_t>(height);
    std::vector<png_bytep> pointers;
    for (int y = 0; y < height; ++y) pointers.push_back(const_cast<png_bytep>(rows.data() + rowBytes * y));
    // This call also performs the Adam7 passes, so interlaced files need no different row order.
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return true;
}

inline bool WritePngPicture(const std::string& path, const Picture& picture, bool interlaced = false) {
    PngOptions options;
    options.colorType = picture.channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB;
    options.interlaced = interlaced;
    return WritePng(path, picture.width, picture.height, picture.pixels, options);
}

// ---- JPEG (libjpeg) ----

// An "Exif" APP1 payload with one IFD entry for the orientation.
inline Bytes ExifOrientation(int orientation, bool bigEndian = false, int type = 3) {
    // The offsets in the data below count from the byte order mark, not from these six bytes.
    Bytes data = {'E', 'x', 'i', 'f', 0, 0};
    auto put16 = [&](unsigned v) {
        if (bigEndian) {
            data.push_back(static_cast<std::uint8_t>(v >> 8));
            data.push_back(static_cast<std::uint8_t>(v));
        } else {
            data.push_back(static_cast<std::uint8_t>(v));
            data.push_back(static_cast<std::uint8_t>(v >> 8));
        }
    };
    auto put32 = [&](std::uint32_t v) {
        if (bigEndian) {
            put16(v >> 16);
            put16(v & 0xFFFF);
        } else {
            put16(v & 0xFFFF);
            put16(v >> 16);
        }
    };
    if (bigEndian) {
        data.insert(data.end(), {'M', 'M', 0, '*'});
    } else {
        data.insert(data.end(), {'I', 'I', '*', 0});
    }
    // The byte order mark, the magic number and this field take 8 bytes, so the directory follows
    // at once.
    put32(8);        // first IFD right after the TIFF header
    put16(2);        // two entries: something else, then the orientation
    put16(0x010F);   // Make
    // A text entry of four zero bytes, small enough to sit in the value field. A reader has to
    // step over it to reach the orientation.
    put16(2);
    put32(4);
    put32(0);
    put16(0x0112);
    put16(static_cast<unsigned>(type));
    put32(1);
    // A 16-bit value fills the first half of the four-byte field in either byte order. Orientation
    // 6 is 06 00 00 00 in little-endian and 00 06 00 00 in big-endian; other types write all 32
    // bits.
    if (type == 3) {
        put16(static_cast<unsigned>(orientation));
        put16(0);
    } else {
        put32(static_cast<std::uint32_t>(orientation));
    }
    put32(0);  // no next IFD
    return data;
}

inline bool WriteJpeg(const std::string& path, const Picture& picture, int quality = 95, const Bytes& app1 = {}) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    // The standard error manager ends the process on a fatal error, so a false result means that
    // the file could not be opened.
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = static_cast<JDIMENSION>(picture.width);
    cinfo.image_height = static_cast<JDIMENSION>(picture.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, so it must be set first; the quality then
    // adjusts the tables made here.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // Extra markers have to come after the start of compression and before the first row.
    if (!app1.empty()) jpeg_write_marker(&cinfo, JPEG_APP0 + 1, app1.data(), static_cast<unsigned>(app1.size()));
    Bytes row;
    for (int y = 0; y < picture.height; ++y) {
        row.assign(picture.At(0, y), picture.At(0, y) + static_cast<std::size_t>(picture.width) * picture.channels);
        if (picture.channels == 4) {
            // Drops alpha inside the row buffer. Pixel 1 moves from bytes 4-6 to 3-5, an overlap
            // that calls for memmove; going left to right never overwrites a pixel not yet moved.
            for (int x = 0; x < picture.width; ++x) std::memmove(&row[x * 3], &row[x * 4], 3);
        }
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&cinfo, &pointer, 1);
    }
    // Writes out what is still buffered, so it must come before the structure is destroyed and the
    // file closed.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(file);
    return true;
}

// ---- WebP (libwebp, lossless so pixels compare exactly) ----

inline bool WriteWebp(const std::string& path, const Picture& picture) {
    // The encoder allocates this buffer; it is copied to the file and then released with WebPFree.
    std::uint8_t* output = nullptr;
    const int stride = picture.width * picture.channels;
    const std::size_t size =
        picture.channels == 4
            ? WebPEncodeLosslessRGBA(picture.pixels.data(), picture.width, picture.height, stride, &output)
            : WebPEncodeLosslessRGB(picture.pixels.data(), picture.width, picture.height, stride, &output);
    // The encoder returns 0 on failure, and then no file is written.
    if (size == 0) return false;
    WriteFile(path, Bytes(output, output + size));
    WebPFree(output);
    return true;
}

// A fresh temporary folder that becomes the working folder for a test.
class TempFolder : public testsupport::TempFolder {
public:
    TempFolder() : testsupport::TempFolder(kMakeCurrent) {}
};

}  // namespace fixtures
