/*
 * Decodes WebP from a complete copy of the file in memory. ReadWebp loads it with ReadWholeFile,
 * checks the size from the header, and lets libwebp write straight into the picture's own pixel
 * buffer, reversing the rows afterwards if asked.
 */
#include "image/ImageReaders.h"
#include "image/PixelOps.h"

#include "filesystem/FileSystem.h"

#include <webp/decode.h>

#include <cstdio>
#include <new>

namespace {

// No WebP picture within the size limits comes near this.
constexpr long kMaxWebpFileSize = 256L << 20;

}  // namespace

// Leaves data empty when reading or allocating fails, and closes the file on each path after a
// successful open.
bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& data) {
    FileSystem* fs = GetFileSystem();
    FileHandle file = fs->Open(path, "rb");
    if (file == nullptr) {
        std::fprintf(stderr, "cannot open input file '%s'\n", path.c_str());
        return false;
    }
    // Moves to the end so that the position gives the size, then back to the start for the read.
    fs->Seek(file, 0, 2);
    const long size = fs->Tell(file);
    fs->Seek(file, 0, 0);
    if (size < 0) {
        std::fprintf(stderr, "error getting size of '%s'\n", path.c_str());
        fs->Close(file);
        return false;
    }
    // A file over the limit takes the same exit as a failed allocation.
    bool ok = size <= kMaxWebpFileSize;
    if (ok) {
        try {
            // One zero byte after the data, so text readers can use it too.
            data.assign(static_cast<std::size_t>(size) + 1, 0);
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    if (!ok) {
        std::fprintf(stderr, "memory allocation failure when reading file %s\n", path.c_str());
        fs->Close(file);
        data.clear();
        return false;
    }
    // Asks for one element of `size` bytes, so a result of 1 means everything arrived. An empty
    // file skips the read, which could not return 1.
    if (size > 0 && fs->Read(data.data(), static_cast<std::size_t>(size), 1, file) != 1) {
        std::fprintf(stderr, "Could not read %d bytes of data from file %s\n", static_cast<int>(size), path.c_str());
        fs->Close(file);
        data.clear();
        return false;
    }
    fs->Close(file);
    // Drops the extra byte from the count, so data.size() equals the file length, 0 for an empty
    // file.
    data.pop_back();
    return true;
}

bool ReadWebp(const std::string& path, bool headerOnly, bool flip, DecodedPicture& picture) {
    picture = DecodedPicture{};
    WebPDecoderConfig config;
    // Fails if the library's version does not match its headers. It also resets the config, so it
    // must come before any field is set.
    if (!WebPInitDecoderConfig(&config)) return false;
    std::vector<std::uint8_t> data;
    if (!ReadWholeFile(path, data)) return false;
    if (WebPGetFeatures(data.data(), data.size(), &config.input) != VP8_STATUS_OK) return false;
    if (!ImageSizeAllowed(config.input.width, config.input.height)) return false;

    picture.width = config.input.width;
    picture.height = config.input.height;
    picture.channels = config.input.has_alpha ? 4 : 3;
    if (headerOnly) return true;

    if (!AllocatePixels(picture.pixels, picture.width, picture.height, picture.channels)) return false;
    const std::size_t rowBytes = static_cast<std::size_t>(picture.RowBytes());
    config.output.colorspace = picture.channels == 4 ? MODE_RGBA : MODE_RGB;
    // Marks the pixels as the caller's: libwebp decodes into the vector within the given stride
    // and size, and WebPFreeDecBuffer does not free it.
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = picture.pixels.data();
    config.output.u.RGBA.stride = static_cast<int>(rowBytes);
    config.output.u.RGBA.size = picture.pixels.size();
    const VP8StatusCode status = WebPDecode(data.data(), data.size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) {
        picture.pixels.clear();
        return false;
    }
    // The decoder puts the top row first, so the bottom-up layout takes this extra pass.
    if (flip) ReverseRows(picture.pixels.data(), rowBytes, picture.height);
    return true;
}
