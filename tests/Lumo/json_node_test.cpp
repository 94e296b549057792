/*
 * Checks the tree node that JSON text is held in: searching children by key, appending, copying
 * and moving. A node carries one search position, findIndex, which FindChild sets and
 * FindNextChild moves on, so a node serves one search at a time. Child is lookup and insert in
 * one: it returns the first match or appends an empty node with that key.
 */
#include "json/JsonNode.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace {

JsonNode Keyed(const char* key, const char* value = "") {
    JsonNode node;
    node.key = key;
    node.value = value;
    return node;
}

TEST(JsonNode, NewNodeHasNothingToFind) {
    JsonNode node;
    EXPECT_EQ(node.findIndex, -1);
    EXPECT_EQ(node.FindNextChild(), nullptr);
    EXPECT_EQ(node.FindChild("a"), nullptr);
}

TEST(JsonNode, FindWalksTheChildrenOfOneKey) {
    JsonNode node;
    node.AppendChild(Keyed("a", "1"));
    node.AppendChild(Keyed("b", "2"));
    node.AppendChild(Keyed("a", "3"));

    JsonNode* found = node.FindChild("a");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->value, "1");
    found = node.FindNextChild();
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->value, "3");
    // findIndex holds the position of the last hit, not of the next candidate: the second "a" is
    // child 2.
    EXPECT_EQ(node.findIndex, 2);
    EXPECT_EQ(node.FindNextChild(), nullptr);
    EXPECT_EQ(node.findIndex, -1);
    EXPECT_EQ(node.FindNextChild(), nullptr);

    // A new find restarts the walk; a missing key ends it.
    ASSERT_NE(node.FindChild(std::string("b")), nullptr);
    EXPECT_EQ(node.findIndex, 1);
    EXPECT_EQ(node.FindChild("z"), nullptr);
    EXPECT_EQ(node.findIndex, -1);
}

TEST(JsonNode, ChildReturnsTheFirstMatchOrAppendsOne) {
    JsonNode node;
    node.AppendChild(Keyed("a", "1"));
    node.AppendChild(Keyed("a", "2"));

    EXPECT_EQ(node.Child("a").value, "1");
    EXPECT_EQ(node.children.size(), 2u);

    JsonNode& added = node.Child("new");
    EXPECT_EQ(node.children.size(), 3u);
    // The reference points into the parent's child array, so it is read before the next append,
    // which may move that array.
    EXPECT_EQ(&added, &node.children.back());
    EXPECT_EQ(added.key, "new");
    EXPECT_TRUE(added.value.empty());
    EXPECT_TRUE(added.type.empty());
    EXPECT_EQ(node.Child("A").key, "A");  // keys are case-sensitive
    EXPECT_EQ(node.children.size(), 4u);
}

TEST(JsonNode, CopyIsDeepAndIndependent) {
    JsonNode source;
    source.Child("outer").Child("inner").value = "x";
    JsonNode copy = source;
    copy.Child("outer").Child("inner").value = "changed";
    copy.Child("outer").Child("added");

    EXPECT_EQ(source.Child("outer").Child("inner").value, "x");
    EXPECT_EQ(source.children[0].children.size(), 1u);
    // The two trees differ only below "outer", so equality has to compare whole subtrees.
    EXPECT_FALSE(copy == source);
}

TEST(JsonNode, MovingKeepsSubtreesInPlace) {
    // On growth a std::vector moves copyable elements only if the move cannot throw and copies
    // them otherwise, so losing noexcept would silently turn growth into deep copies.
    static_assert(std::is_nothrow_move_constructible_v<JsonNode>);
    static_assert(std::is_nothrow_move_assignable_v<JsonNode>);

    // Growing a child list moves the children: their own child arrays stay
    // where they are rather than being copied.
    JsonNode parent;
    parent.Child("first").Child("deep").value = "kept";
    const JsonNode* deepBefore = parent.children[0].children.data();
    for (int i = 0; i < 100; ++i) parent.AppendChild(Keyed("more"));
    EXPECT_EQ(parent.children[0].children.data(), deepBefore);
    EXPECT_EQ(parent.children[0].children[0].value, "kept");
}

}  // namespace
