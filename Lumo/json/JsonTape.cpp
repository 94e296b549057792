#include "json/JsonTape.h"

#include <string>
#include <utility>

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
    if (rootCount_ == 0) return;
    if (node.children.empty()) {
        AppendChildren(node.children, entries_.data(), rootCount_);
        return;
    }
    // The text may be a string of one of the node's own children, which a
    // larger child array would move: the new children are made apart, from
    // the text where it is, and moved in after.
    std::vector<JsonNode> added;
    AppendChildren(added, entries_.data(), rootCount_);
    node.children.reserve(node.children.size() + added.size());
    for (JsonNode& child : added) node.children.push_back(std::move(child));
}
