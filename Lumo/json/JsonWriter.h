// The compact JSON writer behind JsonNode::ToJson.
//
// A node's children are written as members of an object, except that a key
// shared by several children, or held by one child whose `type` is neither
// empty nor "value", is written once as an array of those children. Leaves
// are written quoted unless their `type` contains "value" and their text is a
// JSON number, true, false or null; an unquoted leaf with no text is written
// as null. An array element with children is written
// as an object, or as a nested array when all its children are keyless
// elements. No white space is written.
#pragma once

#include "json/JsonNode.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

class JsonWriter {
public:
    explicit JsonWriter(std::string& out) : out_(out) {}

    // The whole document: `root` as one object.
    void WriteDocument(const JsonNode& root);
    // `node` as one member of an enclosing object: "key":value.
    void WriteFragment(const JsonNode& node) { WriteMember(node, 0); }

private:
    // Where the children of one node sit among their siblings with the same key.
    struct KeyRun {
        std::uint32_t first;  // index of the first child with this key
        std::uint32_t next;   // index of the next child with this key, or kNone
        std::uint32_t count;  // children with this key (kept at the first)
        std::uint32_t last;   // index of the last child with this key (kept at the first)
    };
    static constexpr std::uint32_t kNone = UINT32_MAX;

    void WriteMember(const JsonNode& node, int level);
    void WriteElement(const JsonNode& element, int level);
    // The children of `node` as the members of an open object.
    void WriteMembers(const JsonNode& node, int level);
    void WriteMembers(const JsonNode& node, const std::vector<KeyRun>& runs, int level);
    void WriteArray(const JsonNode& node, std::uint32_t first, int level);
    void WriteLeafValue(const JsonNode& node);
    void WriteQuoted(std::string_view text);
    void WriteArrayKey(std::string_view key);

    // Fills the runs of `node`'s children into the scratch list of `level`.
    const std::vector<KeyRun>& FindKeyRuns(const JsonNode& node, int level);
    // True when the children of an array element make it an object: some
    // child has a key, or one keyless child stands alone as a plain member.
    static bool OpensObject(const JsonNode& node, const std::vector<KeyRun>& runs);
    static bool IsPlainMember(const JsonNode& child, const KeyRun& run);

    std::string& out_;
    // One list per nesting level, reused from node to node (a deque, so a
    // level's list stays in place while deeper levels are added).
    std::deque<std::vector<KeyRun>> runsByLevel_;
};
