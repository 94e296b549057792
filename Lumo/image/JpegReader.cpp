// JPEG through libjpeg (API 6b/8 calls only). The library's error_exit longjmps
// back, so the functions that arm the jump hold only plain data; the pixel
// buffer belongs to the caller, whose frame the jump never crosses.
#include "image/ImageReaders.h"
#include "image/JpegSupport.h"

#include <csetjmp>
#include <cstring>

namespace {

// pub has to stay the first member: libjpeg only knows a pointer to it, and PrintAndReturn casts
// that pointer back to the whole struct.
struct JpegErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// libjpeg does not expect error_exit to come back, so after printing the message this jumps to
// whichever setjmp was armed last.
[[noreturn]] void PrintAndReturn(j_common_ptr cinfo) {
    (*cinfo->err->output_message)(cinfo);
    std::longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->jump, 1);
}

// Lives in ReadJpeg's frame, so the decompressor and the file can still be released after a jump
// out of one of the functions below.
struct JpegState {
    jpeg_decompress_struct cinfo;
    JpegErrorManager error;
    FileHandle file;
    int orientation;
};

std::size_t ReadThroughFileSystem(void* buffer, std::size_t size, std::size_t count, FileHandle file) {
    return GetFileSystem()->Read(buffer, size, count, file);
}

// Arms the jump before creating the decompressor, so that a failure there returns false as well.
// On success the decompressor is ready for ReadJpegRows.
bool ReadJpegHeader(JpegState* state) {
    if (setjmp(state->error.jump)) return false;
    j_decompress_ptr cinfo = &state->cinfo;
    jpeg_create_decompress(cinfo);
    jpeg_callback_src(cinfo, state->file, ReadThroughFileSystem);
    // Has to precede jpeg_read_header; otherwise the APP1 marker is skipped and
    // ReadExifOrientation finds nothing.
    jpeg_save_markers(cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(cinfo, TRUE);
    state->orientation = ReadExifOrientation(cinfo);
    // jpeg_read_header fills in a default output colour space, so the override comes after it.
    // Grayscale files then give three channels too.
    cinfo->out_color_space = JCS_RGB;
    return ImageSizeAllowed(cinfo->image_width, cinfo->image_height);
}

bool ReadJpegRows(JpegState* state, std::uint8_t* pixels, bool flip) {
    // Armed anew, because the jump target set in ReadJpegHeader died when that function returned.
    if (setjmp(state->error.jump)) return false;
    j_decompress_ptr cinfo = &state->cinfo;
    jpeg_start_decompress(cinfo);
    // The caller sized the buffer as image width x height x 3; any other output shape would not
    // fit the row arithmetic below.
    if (cinfo->output_components != 3 || cinfo->output_width != cinfo->image_width ||
        cinfo->output_height != cinfo->image_height)
        return false;
    const std::size_t rowBytes = static_cast<std::size_t>(cinfo->output_width) * 3;
    const JDIMENSION height = cinfo->output_height;
    while (cinfo->output_scanline < height) {
        const JDIMENSION s = cinfo->output_scanline;
        // With flip and a height of 4, scanline 0 goes to buffer row 3 and scanline 3 to row 0.
        JSAMPROW row = pixels + rowBytes * (flip ? height - 1 - s : s);
        if (jpeg_read_scanlines(cinfo, &row, 1) != 1) return false;
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

}  // namespace

bool ReadJpeg(const std::string& path, bool headerOnly, bool flip, DecodedPicture& picture) {
    picture = DecodedPicture{};
    JpegState state;
    // The zeroes let jpeg_destroy_decompress run even if creation failed early, since it then
    // finds no memory manager to release.
    std::memset(&state, 0, sizeof(state));
    state.file = GetFileSystem()->Open(path, "rb");
    if (state.file == nullptr) return false;
    state.cinfo.err = jpeg_std_error(&state.error.pub);
    state.error.pub.error_exit = PrintAndReturn;

    bool ok = ReadJpegHeader(&state);
    if (ok) {
        picture.width = static_cast<int>(state.cinfo.image_width);
        picture.height = static_cast<int>(state.cinfo.image_height);
        picture.channels = 3;
        picture.orientation = state.orientation;
        if (!headerOnly) {
            ok = AllocatePixels(picture.pixels, picture.width, picture.height, 3) &&
                 ReadJpegRows(&state, picture.pixels.data(), flip);
        }
    }
    jpeg_destroy_decompress(&state.cinfo);
    GetFileSystem()->Close(state.file);
    if (!ok) picture.pixels.clear();
    return ok;
}
