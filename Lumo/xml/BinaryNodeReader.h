// The read-only binary form of a JsonNode tree (files starting FF FF). After
// those two bytes each node is: key, value and type as binary strings, a
// 4-byte little-endian child count, then the children. A binary string is a
// 4-byte little-endian word w and (w & 0xFFFFFF) bytes, taken up to the first
// zero byte; when the top byte of w is FF the bytes are UTF-8 and are checked
// (a malformed string reads as empty). Every count and length is checked
// against the bytes left before anything is allocated.
#pragma once

#include "json/JsonNode.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class BinaryNodeReader {
public:
    // `bytes`: the file's content after the FF FF mark.
    explicit BinaryNodeReader(std::string_view bytes) : bytes_(bytes) {}

    // Reads the root node into `node` (its children replaced). False when the
    // data ends early, a count cannot be right, or nesting is too deep; what
    // was read before stays.
    bool ReadNode(JsonNode& node);

private:
    bool ReadNode(JsonNode& node, int depth);
    bool ReadWord(std::uint32_t& word);
    bool ReadString(std::string& text);

    std::string_view bytes_;
    std::size_t pos_ = 0;
};
