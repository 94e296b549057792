// Numbers to text and back, as settings, layouts and service replies store
// every number: formatted and parsed by standard streams in the classic locale.
#pragma once

#include <cstdint>
#include <locale>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

namespace number_text_detail {

template <typename T>
void WriteValue(std::ostringstream& out, T value) {
    if constexpr (std::is_same_v<T, bool>) {
        out << (value ? '1' : '0');
    } else if constexpr (std::is_enum_v<T>) {
        out << static_cast<long long>(value);
    } else {
        out << value;
    }
}

}  // namespace number_text_detail

// Appends the value's text to `text`, after one space when `text` is not empty.
// ints and 64-bit integers in decimal, enumerations as their integer value,
// floats in the stream's default form (6 significant digits: 0.5, 1e+06), bools
// as "1" or "0". Returns `text`.
template <typename T>
std::string& AppendAsText(std::string& text, T value) {
    static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>, "AppendAsText writes numbers only");
    std::ostringstream out;
    out.imbue(std::locale::classic());
    number_text_detail::WriteValue(out, value);
    if (!text.empty()) text += ' ';
    text += out.str();
    return text;
}

// Each reader skips leading white space and extracts one value as a standard
// stream does. Text that is not a number stores 0 (false); an empty or blank
// text leaves `value` unchanged. Returns the unread rest of the text, starting
// with the separator after the number, or "" when the extraction failed or used
// up the text. bools are read only as "0" or "1".
std::string ReadIntFromText(std::string_view text, int& value);
std::string ReadUIntFromText(std::string_view text, unsigned int& value);
std::string ReadFloatFromText(std::string_view text, float& value);
std::string ReadBoolFromText(std::string_view text, bool& value);
