/*
 * Decodes UTF-8 one code point at a time into wide strings and formats the local time of day. Bad
 * input never fails a call: the decoder puts in a replacement character and carries on.
 */
#include "WideText.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace brisko {

static_assert(sizeof(wchar_t) == 4, "events carry UTF-32 wide strings on this platform");

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Reads one code point starting at text[pos]; advances pos past what it used.
char32_t DecodeOne(std::string_view text, std::size_t& pos) {
    // The lead byte is consumed even when it is invalid, so the caller's loop always advances.
    const unsigned char lead = static_cast<unsigned char>(text[pos++]);
    if (lead < 0x80) return lead;
    int extra;
    char32_t value;
    char32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, value = lead & 0x07, minimum = 0x10000;
    } else {
        return kReplacement;
    }
    for (int i = 0; i < extra; ++i) {
        // The offending byte is left unread and starts the next code point: E4 41 gives U+FFFD,
        // then "A".
        if (pos >= text.size() || !IsContinuation(static_cast<unsigned char>(text[pos]))) return kReplacement;
        value = (value << 6) | (static_cast<unsigned char>(text[pos++]) & 0x3F);
    }
    const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
    // A value below the minimum was written with too many bytes: C0 80 decodes to 0, under 0x80.
    if (value < minimum || surrogate || value > 0x10FFFF) return kReplacement;
    return value;
}

}  // namespace

std::wstring WideFromUtf8(std::string_view utf8) {
    std::wstring wide;
    // Each code point uses at least one byte, so the byte count is enough.
    wide.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) wide.push_back(static_cast<wchar_t>(DecodeOne(utf8, pos)));
    return wide;
}

std::wstring TimeOfDayText() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    wchar_t text[16];
    std::swprintf(text, 16, L"%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(millis));
    return text;
}

}  // namespace brisko
