/*
 * Feeds libjpeg from a file handle through a custom source manager. jpeg_callback_src installs the
 * callbacks; the library then calls them to mark the start, refill the buffer when it runs dry and
 * skip over unwanted data. The manager and its buffer come from the decompressor's permanent pool,
 * so they go away with the decompressor, while the file remains the caller's to close.
 */
#include "image/JpegSupport.h"

#include <jerror.h>

namespace {

constexpr std::size_t kInputBufferSize = 4096;

// pub comes first so that cinfo->src can be cast back to this struct.
struct JpegCallbackSource {
    jpeg_source_mgr pub;
    FileHandle file;
    JpegReadFunction read;
    JOCTET* buffer;
    // True until the first refill succeeds; tells an empty file from one that ends early.
    boolean startOfFile;
};

void InitSource(j_decompress_ptr cinfo) {
    reinterpret_cast<JpegCallbackSource*>(cinfo->src)->startOfFile = TRUE;
}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
    auto* source = reinterpret_cast<JpegCallbackSource*>(cinfo->src);
    std::size_t count = source->read ? source->read(source->buffer, 1, kInputBufferSize, source->file)
                                     : std::fread(source->buffer, 1, kInputBufferSize, source->file);
    if (count == 0) {
        if (source->startOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        // The marker lets the decoder finish with the data it has. Further refills at the end of
        // the file produce it again.
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        count = 2;
    }
    source->pub.next_input_byte = source->buffer;
    source->pub.bytes_in_buffer = count;
    source->startOfFile = FALSE;
    return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    jpeg_source_mgr* source = cinfo->src;
    // With 100 bytes buffered and 5000 to skip, two full refills follow: 4900 remain, then 804,
    // which are skipped inside the buffer. Past the end of the file each refill still brings two
    // bytes, so the loop ends.
    while (count > static_cast<long>(source->bytes_in_buffer)) {
        count -= static_cast<long>(source->bytes_in_buffer);
        FillInputBuffer(cinfo);
    }
    source->next_input_byte += count;
    source->bytes_in_buffer -= static_cast<std::size_t>(count);
}

void TermSource(j_decompress_ptr) {}

}  // namespace

void jpeg_callback_src(j_decompress_ptr cinfo, FileHandle file, JpegReadFunction read) {
    // A second call on the same decompressor reuses the allocation and only resets the fields.
    if (cinfo->src == nullptr) {
        auto* source = static_cast<JpegCallbackSource*>(
            (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(JpegCallbackSource)));
        source->buffer = static_cast<JOCTET*>(
            (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, kInputBufferSize));
        cinfo->src = &source->pub;
    }
    auto* source = reinterpret_cast<JpegCallbackSource*>(cinfo->src);
    source->pub.init_source = InitSource;
    source->pub.fill_input_buffer = FillInputBuffer;
    source->pub.skip_input_data = SkipInputData;
    source->pub.resync_to_restart = jpeg_resync_to_restart;
    source->pub.term_source = TermSource;
    // An empty buffer makes the first read go through FillInputBuffer.
    source->pub.bytes_in_buffer = 0;
    source->pub.next_input_byte = nullptr;
    source->file = file;
    source->read = read;
}
