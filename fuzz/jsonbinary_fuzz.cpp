// Feeds arbitrary bytes to the binary node form reader (the bytes after the
// FF FF mark). Lengths and counts come from the input, so this also checks
// that no read or allocation goes past what the input holds.
#include "json/JsonNode.h"
#include "xml/BinaryNodeReader.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    JsonNode node;
    BinaryNodeReader(std::string_view(reinterpret_cast<const char*>(data), size)).ReadNode(node);
    std::string json;
    node.AppendJson(json);
    return 0;
}
