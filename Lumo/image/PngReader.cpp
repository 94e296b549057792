// PNG through libpng. libpng reports errors by longjmp, so the functions that
// arm the jump hold only plain data; the buffer is owned by the caller, whose
// frame the jump never crosses.
#include "image/ImageReaders.h"

#include "filesystem/FileSystem.h"

#include <png.h>

#include <csetjmp>

namespace {

// Lives in ReadPng's frame, so the handles stay valid for cleanup after a jump. The null defaults
// tell the cleanup what was never created.
struct PngState {
    FileHandle file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int channels = 0;
    // Number of times the rows must be read: 1 for a plain picture, 7 for an interlaced one.
    int passes = 1;
};

// libpng wants exactly `length` bytes, so a short read counts as an error; png_error does not
// return.
void ReadThroughFileSystem(png_structp png, png_bytep data, size_t length) {
    auto file = static_cast<FileHandle>(png_get_io_ptr(png));
    if (GetFileSystem()->Read(data, 1, length, file) != length) png_error(png, "Read Error");
}

// The toolkit prints nothing for PNG files: errors just take the jump back.
[[noreturn]] void ReturnOnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
// With a null handler libpng would print its warnings itself.
void IgnoreWarning(png_structp, png_const_charp) {}

// Reads the header, requests the conversions to 8-bit RGB or RGBA and stores the resulting layout
// for ReadPngRows. The conversions have to be set between png_read_info and png_read_update_info.
bool ReadPngHeader(PngState* state) {
    if (setjmp(png_jmpbuf(state->png))) return false;
    png_structp png = state->png;
    png_infop info = state->info;
    png_set_read_fn(png, state->file, ReadThroughFileSystem);
    png_set_sig_bytes(png, 0);
    png_set_user_limits(png, kMaxImageSide, kMaxImageSide);
    png_read_info(png, info);

    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colorType = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, nullptr, nullptr, nullptr);
    if (!ImageSizeAllowed(width, height)) png_error(png, "Image too large");

    // Palette and gray become RGB (tRNS as alpha), everything 8 bits a channel.
    if (colorType == PNG_COLOR_TYPE_PALETTE || colorType == PNG_COLOR_TYPE_GRAY) png_set_expand(png);
    // Stripping keeps the high byte of each sample: 0x12FF becomes 0x12.
    if (bitDepth == 16) {
        png_set_strip_16(png);
    } else if (bitDepth < 8) {
        png_set_packing(png);
    }
    // Palette pictures are absent here because png_set_expand already turns them into RGB.
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    // libpng needs interlace handling switched on before it plans the rows.
    state->passes = png_set_interlace_handling(png);
    // Recomputes channels, depth and row size after the conversions; the getters below would
    // otherwise describe the file's own format.
    png_read_update_info(png, info);

    state->channels = png_get_channels(png, info);
    // ReadPng allocates and ReadPngRows steps by width x channels, so a longer row from libpng
    // would run over its neighbour.
    if (png_get_bit_depth(png, info) != 8 || (state->channels != 3 && state->channels != 4) ||
        png_get_rowbytes(png, info) != static_cast<size_t>(width) * state->channels)
        png_error(png, "Unexpected pixel layout");
    state->width = width;
    state->height = height;
    return true;
}

bool ReadPngRows(PngState* state, std::uint8_t* pixels, bool flip) {
    // The target armed in ReadPngHeader is gone since that function returned, so it is set again
    // here.
    if (setjmp(png_jmpbuf(state->png))) return false;
    const size_t rowBytes = static_cast<size_t>(state->width) * state->channels;
    // Each interlace pass adds pixels to rows partly filled by earlier ones, so row i must map to
    // the same buffer row in every pass and the buffer must not be cleared in between.
    for (int pass = 0; pass < state->passes; ++pass) {
        for (png_uint_32 i = 0; i < state->height; ++i) {
            png_bytep row = pixels + rowBytes * (flip ? state->height - 1 - i : i);
            png_read_rows(state->png, &row, nullptr, 1);
        }
    }
    // Reads on to the end of the file's chunks; an error there fails the whole picture.
    png_read_end(state->png, nullptr);
    return true;
}

}  // namespace

bool ReadPng(const std::string& path, bool headerOnly, bool flip, DecodedPicture& picture) {
    picture = DecodedPicture{};
    PngState state;
    state.file = GetFileSystem()->Open(path, "rb");
    if (state.file == nullptr) return false;
    state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, ReturnOnError, IgnoreWarning);
    if (state.png) state.info = png_create_info_struct(state.png);

    bool ok = state.info != nullptr && ReadPngHeader(&state);
    if (ok) {
        picture.width = static_cast<int>(state.width);
        picture.height = static_cast<int>(state.height);
        picture.channels = state.channels;
        if (!headerOnly) {
            ok = AllocatePixels(picture.pixels, picture.width, picture.height, picture.channels) &&
                 ReadPngRows(&state, picture.pixels.data(), flip);
        }
    }
    // Reached on success and failure alike, even when one of the structs could not be created.
    png_destroy_read_struct(&state.png, state.info ? &state.info : nullptr, nullptr);
    GetFileSystem()->Close(state.file);
    if (!ok) picture.pixels.clear();
    return ok;
}
