// Pieces of the JPEG glue that work on libjpeg's decompressor directly.
#pragma once

#include "filesystem/FileSystem.h"

#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

// Shaped like fread: buffer, element size, count, file -> elements read.
using JpegReadFunction = std::size_t (*)(void* buffer, std::size_t size, std::size_t count, FileHandle file);

// Makes the decompressor read from `file` through `read` (fread when null), in
// 4096-byte steps. A file that ends early gets a made-up end-of-image marker
// (with a warning); an empty one is a fatal error.
void jpeg_callback_src(j_decompress_ptr cinfo, FileHandle file, JpegReadFunction read);

// The EXIF orientation (1-8) of the last "Exif" APP1 marker that was saved
// with jpeg_save_markers, or 0.
int ReadExifOrientation(j_decompress_ptr cinfo);
