// Arbitrary bytes through the libpng glue, bottom-up and top-down.
#include "image_fuzz_support.h"

namespace {

bool ReadPngFlipped(const std::string& path, bool headerOnly, DecodedPicture& picture) {
    return ReadPng(path, headerOnly, true, picture);
}
bool ReadPngAsStored(const std::string& path, bool headerOnly, DecodedPicture& picture) {
    return ReadPng(path, headerOnly, false, picture);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = WriteFuzzInput(data, size, ".png");
    // The parity of the input's length picks the orientation: 7 bytes give size % 2 == 1 and the
    // flipped read, 8 bytes give 0 and the read as stored.
    FuzzReader(size % 2 ? ReadPngFlipped : ReadPngAsStored, path);
    return 0;
}
