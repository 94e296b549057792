// The nodes a JSON read will make, as a flat list in document order: the
// reader scans the text into a tape first and builds the tree from it after,
// so every child list is allocated once at its final size and no node is
// moved once made.
#pragma once

#include "json/JsonNode.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// The kind of node, which gives its `type` text.
enum class JsonTapeKind : std::uint8_t {
    Member,        // ""
    BareMember,    // "value"
    Element,       // "array"
    BareElement,   // "arrayvalue"
};

// One node: key and value as they stand in the text (escapes not decoded
// when the flag is set), and how many children follow it on the tape (their
// own children after each of them).
struct JsonTapeEntry {
    std::string_view key;
    std::string_view value;
    std::size_t childCount = 0;
    JsonTapeKind kind = JsonTapeKind::Member;
    bool keyEscaped = false;
    bool valueEscaped = false;
};

class JsonTape {
public:
    void Clear() {
        entries_.clear();
        rootCount_ = 0;
    }
    // Clears the tape and gives its storage back when it holds room for more
    // than `entries`.
    void Trim(std::size_t entries) {
        Clear();
        if (entries_.capacity() > entries) entries_ = {};
    }

    // Adds a node after the last one and counts it as a child of `parent`
    // (an index that Add returned, or kRoot). The returned index stays valid
    // as more entries are added.
    static constexpr std::size_t kRoot = static_cast<std::size_t>(-1);
    std::size_t Add(std::size_t parent, const JsonTapeEntry& entry) {
        ++(parent == kRoot ? rootCount_ : entries_[parent].childCount);
        entries_.push_back(entry);
        return entries_.size() - 1;
    }

    // Appends the root's nodes, with their subtrees, to `node`'s children.
    void AppendTo(JsonNode& node) const;

private:
    std::vector<JsonTapeEntry> entries_;
    std::size_t rootCount_ = 0;
};
