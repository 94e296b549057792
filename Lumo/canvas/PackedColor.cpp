/*
 * Packs float colours into 32-bit words, clamping each channel first, and narrows doubles to int
 * with saturation.
 */
#include "canvas/PackedColor.h"

#include <climits>

namespace {

// Clamped without branches (NaN gives 0): colours are packed for every
// drawn picture and text.
std::uint32_t ChannelByte(float channel) {
    const float low = channel > 0.0f ? channel : 0.0f;
    const float clamped = low < 1.0f ? low : 1.0f;
    // Truncated, not rounded: 0.5 gives 127.
    return static_cast<std::uint32_t>(clamped * 255.0f);
}

}  // namespace

std::uint32_t PackRgba(const ColorRGBA& color) {
    // Alpha ends in the top byte: opaque red gives 0xFF0000FF.
    return ((ChannelByte(color.A) * 256 + ChannelByte(color.B)) * 256 + ChannelByte(color.G)) * 256 +
           ChannelByte(color.R);
}

std::uint32_t PackColor(const ColorRGBA& color) { return PackRgba(color); }

int TruncateToInt(double value) {
    // NaN would fail both range tests below and reach the cast, which is undefined for it.
    if (value != value) return 0;
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(value);
}
