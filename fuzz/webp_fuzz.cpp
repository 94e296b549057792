// Arbitrary bytes through the libwebp glue.
#include "image_fuzz_support.h"

namespace {

// Binds the third argument of ReadWebp to true, leaving a function of path, headerOnly and picture
// to hand to FuzzReader.
bool ReadWebpFlipped(const std::string& path, bool headerOnly, DecodedPicture& picture) {
    return ReadWebp(path, headerOnly, true, picture);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzReader(ReadWebpFlipped, WriteFuzzInput(data, size, ".webp"));
    return 0;
}
