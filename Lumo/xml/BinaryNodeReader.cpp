/*
 * Decodes the tree in one forward pass over a byte view, with pos_ as the single cursor. ReadNode
 * recurses depth first, and a failure at one level returns false through the levels above it
 * without rewinding.
 */
#include "xml/BinaryNodeReader.h"

#include "text/TextConvert.h"

namespace {

// The smallest node: three empty strings and a child count.
constexpr std::size_t kSmallestNode = 4 * 4;

}  // namespace

bool BinaryNodeReader::ReadNode(JsonNode& node) {
    node.children.clear();
    return ReadNode(node, 1);
}

bool BinaryNodeReader::ReadNode(JsonNode& node, int depth) {
    if (depth > kMaxJsonDepth) return false;
    std::uint32_t count = 0;
    if (!ReadString(node.key) || !ReadString(node.value) || !ReadString(node.type) || !ReadWord(count)) {
        return false;
    }
    // A child takes at least 16 bytes, so with 40 bytes left a count of 3 is refused before
    // reserve acts on it.
    if (count > (bytes_.size() - pos_) / kSmallestNode) return false;
    node.children.reserve(node.children.size() + count);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!ReadNode(node.children.emplace_back(), depth + 1)) return false;
    }
    return true;
}

bool BinaryNodeReader::ReadWord(std::uint32_t& word) {
    // pos_ stays within the view, so this subtraction cannot wrap, whereas adding to pos_ would
    // need its own overflow check.
    if (bytes_.size() - pos_ < 4) return false;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes_.data()) + pos_;
    word = static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
           static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
    pos_ += 4;
    return true;
}

bool BinaryNodeReader::ReadString(std::string& text) {
    std::uint32_t word = 0;
    if (!ReadWord(word)) return false;
    const std::size_t length = word & 0xFFFFFF;
    if (length > bytes_.size() - pos_) return false;
    std::string_view stored = bytes_.substr(pos_, length);
    pos_ += length;
    // pos_ is already past the full stored length, so bytes after the zero are skipped.
    stored = stored.substr(0, stored.find('\0'));
    text.clear();
    if ((word >> 24) != 0xFF) {
        text.assign(stored);
        return true;
    }
    std::u16string wide;
    if (Utf8ToWide(stored, wide)) text = ToNarrow(wide);
    return true;
}
