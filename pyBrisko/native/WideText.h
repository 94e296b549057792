// Text helpers of the gateway library: UTF-8 input to the wide strings that
// events carry (wchar_t holds whole code points on Linux), and the time texts
// of fills, trades and order books.
#pragma once

#include <string>
#include <string_view>

namespace brisko {

// Decodes UTF-8; every malformed sequence (stray or missing continuation byte,
// overlong form, surrogate, value above U+10FFFF) becomes one U+FFFD.
std::wstring WideFromUtf8(std::string_view utf8);

// The text an exported function received: a null pointer counts as empty.
inline std::string TextArg(const char* text) { return text ? std::string(text) : std::string(); }

// Local time of day as "HH:MM:SS.mmm".
std::wstring TimeOfDayText();

}  // namespace brisko
