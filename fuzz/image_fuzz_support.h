// Shared by the picture fuzz targets: the decoders read files, so each input
// is written to a file of its own first, and every decoded picture is checked
// against its header.
#pragma once

#include "image/ImageReaders.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

// Decoding huge (but allowed) pictures only measures memory; the fuzzers
// look at the logic.
constexpr std::int64_t kFuzzMaxPixels = std::int64_t{1} << 22;

inline std::string WriteFuzzInput(const std::uint8_t* data, std::size_t size, const char* extension) {
    const char* folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    const std::string path = std::string(folder) + "/lumo-fuzz-" + std::to_string(getpid()) + extension;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
    std::fclose(file);
    return path;
}

inline void CheckPicture(const DecodedPicture& picture, bool withPixels) {
    if (!ImageSizeAllowed(picture.width, picture.height)) std::abort();
    if (picture.channels != 3 && picture.channels != 4) std::abort();
    const std::size_t expected = withPixels ? static_cast<std::size_t>(picture.width) * picture.height * picture.channels : 0;
    if (picture.pixels.size() != expected) std::abort();
}

using PictureReader = bool (*)(const std::string& path, bool headerOnly, DecodedPicture& picture);

// The header pass, then (for pictures of a sensible size) the full decode,
// which must agree with it.
inline void FuzzReader(PictureReader read, const std::string& path) {
    DecodedPicture header;
    if (!read(path, true, header)) return;
    CheckPicture(header, false);
    if (std::int64_t{header.width} * header.height > kFuzzMaxPixels) return;
    DecodedPicture full;
    if (!read(path, false, full)) return;
    CheckPicture(full, true);
    if (full.width != header.width || full.height != header.height || full.channels != header.channels) std::abort();
}
