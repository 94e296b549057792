// Arbitrary bytes as a .bmp file through our own BMP decoder.
#include "image_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzReader(ReadBmp, WriteFuzzInput(data, size, ".bmp"));
    return 0;
}
