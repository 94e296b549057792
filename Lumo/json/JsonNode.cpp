/*
 * Finds, adds and compares child nodes by linear search in list order. Keys may repeat, and
 * findIndex carries the position from FindChild to FindNextChild.
 */
#include "json/JsonNode.h"

#include <utility>

// Returns the first child with the key, or appends an empty one, so a lookup can change the node.
JsonNode& JsonNode::Child(std::string_view childKey) {
    for (JsonNode& child : children) {
        if (child.key == childKey) return child;
    }
    JsonNode& added = children.emplace_back();
    added.key = childKey;
    return added;
}

JsonNode* JsonNode::FindChild(std::string_view childKey) {
    findIndex = -1;
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (children[i].key == childKey) {
            findIndex = static_cast<int>(i);
            return &children[i];
        }
    }
    return nullptr;
}

// With keys a, b, a, FindChild("a") stops at 0, the next call here at 2, and the one after returns
// null and ends the walk.
JsonNode* JsonNode::FindNextChild() {
    if (findIndex < 0 || static_cast<std::size_t>(findIndex) >= children.size()) {
        findIndex = -1;
        return nullptr;
    }
    const std::string& walkedKey = children[findIndex].key;
    for (std::size_t i = findIndex + 1; i < children.size(); ++i) {
        if (children[i].key == walkedKey) {
            findIndex = static_cast<int>(i);
            return &children[i];
        }
    }
    findIndex = -1;
    return nullptr;
}

JsonNode& JsonNode::AppendChild(JsonNode child) { return children.emplace_back(std::move(child)); }

// Child order counts; findIndex does not, so an earlier search never makes nodes differ.
bool operator==(const JsonNode& a, const JsonNode& b) {
    return a.key == b.key && a.value == b.value && a.type == b.type && a.children == b.children;
}
