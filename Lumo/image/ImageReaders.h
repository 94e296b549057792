// The picture decoders. Each reads a file through the file system and fills a
// DecodedPicture; with headerOnly only the size and channels. Every decoder
// delivers the bottom-up layout (first row in memory = bottom row of the
// picture); the library-backed ones do so when `flip` is set and top-down
// otherwise.
#pragma once

#include "image/ImageFormat.h"

#include <cstdint>
#include <string>
#include <vector>

// Our own decoders. On failure picture.error holds the message.
bool ReadBmp(const std::string& path, bool headerOnly, DecodedPicture& picture);
bool ReadGif(const std::string& path, bool headerOnly, DecodedPicture& picture);
bool ReadTga(const std::string& path, bool headerOnly, DecodedPicture& picture);

// libpng, libjpeg and libwebp. JPEG also reports the EXIF orientation; the
// picture is delivered as stored, and the caller applies the orientation.
bool ReadPng(const std::string& path, bool headerOnly, bool flip, DecodedPicture& picture);
bool ReadJpeg(const std::string& path, bool headerOnly, bool flip, DecodedPicture& picture);
bool ReadWebp(const std::string& path, bool headerOnly, bool flip, DecodedPicture& picture);

// The whole file in memory, for decoders that want one buffer. Failures are
// reported on the standard error stream.
bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& data);
