/*
 * Converts between the texts of a JsonNode tree and typed fields. Readers look a child up by key
 * and pass its text to a converter; the two number converters first trim and vet it with the same
 * helpers, then leave the parsing to std::from_chars. Writers go the other way and all end in
 * WriteText, which appends a child. No state is kept between calls. When a key is repeated, the
 * single-value readers take the first child and ReadTexts takes all of them.
 */
#include "wickcenter/RecordValues.h"

#include <charconv>
#include <limits>
#include <system_error>

namespace record_values {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A fixed list, so the result does not depend on the locale as std::isspace does.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The text from its first non-blank character, with a leading '+' dropped
// (std::from_chars takes a '-' only). Sets `negative` for a leading '-'.
std::string_view NumberStart(std::string_view text, bool& negative) {
    // For example "  +12" becomes "12", while " -3" becomes "-3" with negative set.
    std::size_t at = 0;
    while (at < text.size() && IsBlank(text[at])) ++at;
    text.remove_prefix(at);
    negative = !text.empty() && text.front() == '-';
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    return text;
}

// True when the text (after its sign) begins like a decimal number, so
// from_chars never takes "inf", "nan" or a sign twice.
bool StartsWithDecimal(std::string_view text) {
    if (!text.empty() && text.front() == '-') text.remove_prefix(1);
    if (text.empty()) return false;
    if (IsDigit(text.front())) return true;
    // ".5" passes, but a lone "." does not.
    return text.size() > 1 && text.front() == '.' && IsDigit(text[1]);
}

// For a number text too far from 1 for a double: true when it is too close
// to 0 (a negative exponent, or no exponent and only zeros before the point).
bool IsTinyNumber(std::string_view number) {
    // With an exponent its sign decides: "1e-400" is tiny, "1e400" is not. Without one, a digit
    // from 1 to 9 before the point means the number is huge.
    const std::size_t exponent = number.find_first_of("eE");
    if (exponent != std::string_view::npos) {
        return exponent + 1 < number.size() && number[exponent + 1] == '-';
    }
    for (char c : number) {
        if (c == '.') break;
        if (c >= '1' && c <= '9') return false;
    }
    return true;
}

}  // namespace

// The result points into the node's children, so it holds only while that list is unchanged.
const JsonNode* FindMember(const JsonNode& node, std::string_view key) {
    for (const JsonNode& child : node.children) {
        if (child.key == key) return &child;
    }
    return nullptr;
}

std::int32_t IntFromText(std::string_view text) {
    bool negative = false;
    text = NumberStart(text, negative);
    if (!StartsWithDecimal(text)) return 0;
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    (void)end;
    // from_chars leaves value untouched here, so the remembered sign picks the limit: "3000000000"
    // gives 2147483647 and "-3000000000" gives -2147483648.
    if (error == std::errc::result_out_of_range) {
        return negative ? std::numeric_limits<std::int32_t>::min() : std::numeric_limits<std::int32_t>::max();
    }
    // "12.7" gives 12, as parsing stops at the point; ".5" has no leading integer digit and gives
    // 0.
    return error == std::errc() ? value : 0;
}

float RealFromText(std::string_view text) {
    bool negative = false;
    text = NumberStart(text, negative);
    if (!StartsWithDecimal(text)) return 0.0f;
    // Read as a double and clamp, so no value outside the float range is ever
    // converted.
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Only the text up to end is judged, so letters after the number cannot be mistaken for
        // its exponent.
        if (IsTinyNumber(std::string_view(text.data(), static_cast<std::size_t>(end - text.data())))) return 0.0f;
        value = negative ? -std::numeric_limits<double>::max() : std::numeric_limits<double>::max();
    } else if (error != std::errc()) {
        return 0.0f;
    }
    // "1e39" fits a double but not a float, whose largest value is about 3.4e38, so it becomes
    // that largest value.
    constexpr double largest = std::numeric_limits<float>::max();
    if (value > largest) return std::numeric_limits<float>::max();
    if (value < -largest) return std::numeric_limits<float>::lowest();
    return static_cast<float>(value);
}

bool FlagFromText(std::string_view text) { return IntFromText(text) != 0; }

std::string RealToText(float value) {
    char buffer[32];
    // Rounding to six digits loses precision: 1234567 is written as "1.23457e+06". The longest
    // such text fits well within 32 characters.
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return error == std::errc() ? std::string(buffer, end) : std::string("0");
}

void ReadText(const JsonNode& node, std::string_view key, std::string& field) {
    if (const JsonNode* member = FindMember(node, key)) field = member->value;
}

void ReadInt(const JsonNode& node, std::string_view key, std::int32_t& field) {
    if (const JsonNode* member = FindMember(node, key)) field = IntFromText(member->value);
}

void ReadReal(const JsonNode& node, std::string_view key, float& field) {
    if (const JsonNode* member = FindMember(node, key)) field = RealFromText(member->value);
}

void ReadFlag(const JsonNode& node, std::string_view key, bool& field) {
    if (const JsonNode* member = FindMember(node, key)) field = FlagFromText(member->value);
}

void ReadTextOrEmpty(const JsonNode& node, std::string_view key, std::string& field) {
    const JsonNode* member = FindMember(node, key);
    if (member != nullptr) {
        field = member->value;
    } else {
        field.clear();
    }
}

void ReadTexts(const JsonNode& node, std::string_view key, std::vector<std::string>& list) {
    // Cleared first, so an absent key gives an empty list and not the old one.
    list.clear();
    for (const JsonNode& child : node.children) {
        if (child.key == key) list.push_back(child.value);
    }
}

void WriteText(JsonNode& node, std::string_view key, std::string_view value) {
    // Appends without looking for an existing child; after writing a key twice, FindMember still
    // returns the first.
    JsonNode& child = node.children.emplace_back();
    child.key = key;
    child.value = value;
}

void WriteInt(JsonNode& node, std::string_view key, std::int32_t value) { WriteText(node, key, std::to_string(value)); }

void WriteReal(JsonNode& node, std::string_view key, float value) { WriteText(node, key, RealToText(value)); }

void WriteFlag(JsonNode& node, std::string_view key, bool value) { WriteText(node, key, value ? "1" : "0"); }

void WriteTexts(JsonNode& node, std::string_view key, const std::vector<std::string>& list) {
    // An empty list writes no child at all, which ReadTexts reads back as an empty list.
    for (const std::string& text : list) WriteText(node, key, text);
}

}  // namespace record_values
