// Small text utilities beside WickCenter: record ids, placeholders in block
// texts and "name:value" texts. (The stock name lookup is in StockNameTable.h.)
#pragma once

#include <map>
#include <string>
#include <string_view>

// The next unique id as decimal digits. One process-wide 64-bit counter,
// seeded on first use with the time in seconds since 1970 and advanced by one
// per call; safe from any thread.
std::string MakeTxid();

// The value part of "name:value": the text split at every ':' into its
// non-empty parts gives its second part, or its first when there is only one.
// The first part goes to `firstPart` when given. Empty text, or only colons,
// gives "" and leaves `firstPart` untouched.
std::string SplitAtColon(std::string_view text, std::string* firstPart = nullptr);

// A copy of `text` in which every "${name}" of a name in `values` is replaced
// by SplitAtColon of that name's text. Names are taken in byte order; text
// inserted for one name is searched for the names after it. Unknown
// placeholders stay.
std::string ReplacePlaceholders(std::string_view text, const std::map<std::string, std::string>& values);
