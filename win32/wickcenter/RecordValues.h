// The value conventions of WickCenter's records: how one field is found in,
// read from and written to a JsonNode.
//
// Numbers are read from the start of a node's text (white space first is
// skipped, the rest after the number ignored); a text that does not start
// with a number gives 0 or false. Numbers too large for their field are
// clamped to its range. Everything is written as plain text (no bare-value
// mark), so the JSON writer quotes it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/JsonNode.h"

namespace record_values {

// The first child keyed `key`, or null.
const JsonNode* FindMember(const JsonNode& node, std::string_view key);

std::int32_t IntFromText(std::string_view text);
float RealFromText(std::string_view text);
// False for a number 0 or a text without a number; true for any other number.
bool FlagFromText(std::string_view text);
// Six significant digits, no trailing zeros: 0.1 gives "0.1", 5 gives "5".
std::string RealToText(float value);

// Readers leave the field as it is when `key` is absent.
void ReadText(const JsonNode& node, std::string_view key, std::string& field);
void ReadInt(const JsonNode& node, std::string_view key, std::int32_t& field);
void ReadReal(const JsonNode& node, std::string_view key, float& field);
void ReadFlag(const JsonNode& node, std::string_view key, bool& field);
// The field becomes empty when `key` is absent.
void ReadTextOrEmpty(const JsonNode& node, std::string_view key, std::string& field);
// Empties the list, then appends the text of every child keyed `key`.
void ReadTexts(const JsonNode& node, std::string_view key, std::vector<std::string>& list);

// Writers append one child keyed `key`.
void WriteText(JsonNode& node, std::string_view key, std::string_view value);
void WriteInt(JsonNode& node, std::string_view key, std::int32_t value);
void WriteReal(JsonNode& node, std::string_view key, float value);
void WriteFlag(JsonNode& node, std::string_view key, bool value);
// One unmarked child per text (a JSON array only with two or more).
void WriteTexts(JsonNode& node, std::string_view key, const std::vector<std::string>& list);

}  // namespace record_values
