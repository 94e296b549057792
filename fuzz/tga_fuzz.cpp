// Arbitrary bytes as a .tga file through our own TGA decoder.
#include "image_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzReader(ReadTga, WriteFuzzInput(data, size, ".tga"));
    return 0;
}
