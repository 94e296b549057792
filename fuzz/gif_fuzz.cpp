// Arbitrary bytes as a .gif file through our own GIF decoder.
#include "image_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzReader(ReadGif, WriteFuzzInput(data, size, ".gif"));
    return 0;
}
