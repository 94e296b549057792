#include "json/JsonTape.h"

#include <string>

namespace {

std::string_view TypeText(JsonTapeKind kind) {
    switch (kind) {
        case JsonTapeKind::Member: return {};
        case JsonTapeKind::BareMember: return "value";
        case JsonTapeKind::Element: return "array";
        case JsonTapeKind::BareElement: return "arrayvalue";
    }
    return {};
}

void AssignText(std::string& target, std::string_view text, bool escaped) {
    if (escaped) {
        target = JsonUnescape(text);
    } else {
        target.assign(text);
    }
}

// Makes `count` children in place from the entries at `next` (each followed
// by its own subtree) and returns the entry after the last of them.
const JsonTapeEntry* AppendChildren(std::vector<JsonNode>& children, const JsonTapeEntry* next, std::size_t count) {
    children.reserve(children.size() + count);
    for (; count != 0; --count) {
        const JsonTapeEntry& entry = *next++;
        JsonNode& node = children.emplace_back();
        AssignText(node.key, entry.key, entry.keyEscaped);
        AssignText(node.value, entry.value, entry.valueEscaped);
        node.type = TypeText(entry.kind);
        if (entry.childCount != 0) next = AppendChildren(node.children, next, entry.childCount);
    }
    return next;
}

}  // namespace

void JsonTape::AppendTo(JsonNode& node) const {
    if (rootCount_ != 0) AppendChildren(node.children, entries_.data(), rootCount_);
}
