/*
 * Checks that a split replaces the list's earlier items and records its separator, which a later
 * join puts between the items. Empty pieces are dropped, so joining gives a tidied text rather
 * than the input.
 */
#include <gtest/gtest.h>

#include "strings/StringLists.h"

TEST(StringLists, SplitDropsEmptyPieces) {
    StringList list;
    list.items = {"old"};
    SplitString(list, "2330;;2317;", ';');
    EXPECT_EQ(list.separator, ';');
    EXPECT_EQ(list.items, (std::vector<std::string>{"2330", "2317"}));
    EXPECT_EQ(JoinStrings(list), "2330;2317");

    SplitString(list, "", ' ');
    EXPECT_TRUE(list.items.empty());
    SplitString(list, ";;;", ';');
    EXPECT_TRUE(list.items.empty());
    SplitString(list, " a  b ", ' ');
    EXPECT_EQ(list.items, (std::vector<std::string>{"a", "b"}));
}

TEST(StringLists, JoinUsesTheListSeparator) {
    StringList list;
    list.items = {"a", "b"};
    list.separator = ' ';
    EXPECT_EQ(JoinStrings(list), "a b");
    list.items = {"one"};
    EXPECT_EQ(JoinStrings(list), "one");
    list.items.clear();
    EXPECT_EQ(JoinStrings(list), "");
}

TEST(StringLists, SplitToIntsReadsEachPiece) {
    IntList list;
    SplitToInts(list, "1.10.3", '.');
    EXPECT_EQ(list.items, (std::vector<std::int32_t>{1, 10, 3}));
    // x reads as 0 and keeps its place, 7b gives its leading 7, and the empty piece is dropped:
    // five pieces, four numbers.
    SplitToInts(list, "2.x.7b..-4", '.');
    EXPECT_EQ(list.separator, '.');
    EXPECT_EQ(list.items, (std::vector<std::int32_t>{2, 0, 7, -4}));
}
