/*
 * One template serves all four readers; the type of `value` picks the stream extraction.
 */
#include "text/NumberText.h"

namespace {

template <typename T>
std::string ReadFromText(std::string_view text, T& value) {
    std::istringstream in{std::string(text)};
    in.imbue(std::locale::classic());
    in >> value;
    // "12" stores 12 but reaches the end, where tellg would give -1; "12 7" stops at 2 and returns
    // " 7".
    if (in.fail() || in.eof()) return {};
    const auto rest = static_cast<std::size_t>(in.tellg());
    return std::string(text.substr(rest));
}

}  // namespace

std::string ReadIntFromText(std::string_view text, int& value) { return ReadFromText(text, value); }
std::string ReadUIntFromText(std::string_view text, unsigned int& value) { return ReadFromText(text, value); }
std::string ReadFloatFromText(std::string_view text, float& value) { return ReadFromText(text, value); }
std::string ReadBoolFromText(std::string_view text, bool& value) { return ReadFromText(text, value); }
