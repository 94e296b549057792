/*
 * Converts colours from packed words and from two text forms into float channels. Both parsers
 * collect four integers first and write the caller's colour once the text has been accepted, so
 * callers can try one form after another on the same variable.
 */
#include "designer/ColorText.h"

#include "designer/ScanText.h"

namespace {

// Two hexadecimal digits at `pos`; -1 when either is not one.
int HexPair(std::string_view text, std::size_t pos) {
    // Does no bounds check, so the caller must make sure that pos + 1 is inside the text.
    int value = 0;
    for (std::size_t i = pos; i < pos + 2; ++i) {
        const int digit = scan_text::HexDigit(text[i]);
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value;
}

// Channel values of 0-255 (or beyond, unclamped) to 0-1.
ColorRGBA FromByteChannels(const int (&channels)[4]) {
    return ColorRGBA{static_cast<float>(channels[0]) / 255.0f, static_cast<float>(channels[1]) / 255.0f,
                     static_cast<float>(channels[2]) / 255.0f, static_cast<float>(channels[3]) / 255.0f};
}

}  // namespace

ColorRGBA UnpackColor(std::uint32_t word) {
    return ColorRGBA{static_cast<float>(word & 0xFF) / 255.0f, static_cast<float>((word >> 8) & 0xFF) / 255.0f,
                     static_cast<float>((word >> 16) & 0xFF) / 255.0f, static_cast<float>(word >> 24) / 255.0f};
}

bool ParseColorText(std::string_view text, ColorRGBA& color) {
    text = scan_text::UpToZero(text);
    // Alpha is preset, so "255 0 0" comes out as opaque red.
    int channels[4] = {0, 0, 0, 255};
    int count = 0;
    std::size_t pos = 0;
    while (count < 4 && scan_text::ReadInt(text, pos, channels[count])) ++count;
    if (count < 3) return false;
    color = FromByteChannels(channels);
    return true;
}

bool ParseHexColorText(std::string_view text, ColorRGBA& color) {
    text = scan_text::UpToZero(text);
    if (text.size() < 7 || text[0] != '#') return false;
    // The pairs follow the '#': "#FF8000" gives 255, 128, 0 and alpha 255. With 8 bytes the last
    // digit is ignored.
    int channels[4] = {HexPair(text, 1), HexPair(text, 3), HexPair(text, 5), 255};
    if (text.size() >= 9) channels[3] = HexPair(text, 7);
    for (int channel : channels) {
        if (channel < 0) return false;
    }
    color = FromByteChannels(channels);
    return true;
}
