// Texts split at a separator character into a list, and joined back: stock
// lists separated by ' ', favourites by ';', dotted version numbers.
#pragma once

#include "stringlist/StringList.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// StringList (the toolkit's list, stringlist/StringList.h) carries the texts
// with the separator they were split at and are joined with.

// The same shape as StringList for signed 32-bit integers.
struct IntList {
    std::vector<std::int32_t> items;
    char separator = ' ';
};

// Sets the separator, empties the list and appends every non-empty piece of
// the text between separators, in order.
void SplitString(StringList& list, std::string_view text, char separator);

// The items in order with the list's separator between them.
std::string JoinStrings(const StringList& list);

// SplitString into integers: each piece read as a decimal integer from its
// start; a piece without a number gives 0.
void SplitToInts(IntList& list, std::string_view text, char separator);
