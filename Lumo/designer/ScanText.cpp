/*
 * Turns property text into numbers and words. The number readers work on local copies and write
 * the caller's output only on success, so a failed read leaves the old value in place. ReadInt
 * also takes a position, which lets a caller read several numbers from one text in turn; the other
 * readers start at the front.
 */
#include "designer/ScanText.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

namespace scan_text {

namespace {

void SkipBlanks(std::string_view text, std::size_t& pos) {
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
}

// Reads an optional sign; answers whether it was a minus.
bool ReadSign(std::string_view text, std::size_t& pos) {
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) return text[pos++] == '-';
    return false;
}

}  // namespace

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// With no zero byte, find gives npos and substr returns the whole text.
std::string_view UpToZero(std::string_view text) { return text.substr(0, text.find('\0')); }

// isspace is undefined for negative values, which bytes above 127 are where char is signed.
bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

bool ReadInt(std::string_view text, std::size_t& pos, int& value) {
    std::size_t at = pos;
    SkipBlanks(text, at);
    const bool negative = ReadSign(text, at);
    const std::size_t digitsStart = at;
    // Accumulated as a negative number so INT_MIN is reachable.
    long long magnitude = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        // Growth stops once the value is past both limits, but digits are still consumed, so `pos`
        // ends after the whole number: "99999999999" gives INT_MAX.
        if (magnitude > -static_cast<long long>(INT_MAX) - 2) magnitude = magnitude * 10 - (text[at] - '0');
        ++at;
    }
    if (at == digitsStart) return false;
    const long long signedValue = negative ? magnitude : -magnitude;
    value = signedValue > INT_MAX ? INT_MAX : signedValue < INT_MIN ? INT_MIN : static_cast<int>(signedValue);
    pos = at;
    return true;
}

bool ReadHex32(std::string_view text, std::uint32_t& value) {
    std::size_t at = 0;
    SkipBlanks(text, at);
    const bool negative = ReadSign(text, at);
    // The prefix is skipped only when a digit follows it, so "0xg" reads as 0 from its leading
    // zero.
    if (at + 2 < text.size() && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X') &&
        HexDigit(text[at + 2]) >= 0) {
        at += 2;
    }
    std::uint64_t magnitude = 0;
    bool any = false;
    for (; at < text.size() && HexDigit(text[at]) >= 0; ++at) {
        any = true;
        magnitude = std::min<std::uint64_t>(magnitude * 16 + HexDigit(text[at]), UINT32_MAX);
    }
    if (!any) return false;
    const auto word = static_cast<std::uint32_t>(magnitude);
    // Unsigned arithmetic wraps, so "-1" gives 0xFFFFFFFF.
    value = negative ? 0u - word : word;
    return true;
}

bool ReadFiniteFloat(std::string_view text, float& value) {
    // strtof needs a terminator, which a string_view need not have.
    const std::string terminated(text);
    char* end = nullptr;
    const float read = std::strtof(terminated.c_str(), &end);
    if (end == terminated.c_str() || !std::isfinite(read)) return false;
    value = read;
    return true;
}

std::string_view FirstWord(std::string_view text) {
    std::size_t start = 0;
    SkipBlanks(text, start);
    std::size_t end = start;
    while (end < text.size() && !IsBlank(text[end])) ++end;
    return text.substr(start, end - start);
}

}  // namespace scan_text
