#include "canvas/PackedColor.h"

#include <climits>

namespace {

std::uint32_t ChannelByte(float channel) {
    if (!(channel > 0.0f)) return 0;  // also NaN
    if (channel >= 1.0f) return 255;
    return static_cast<std::uint32_t>(channel * 255.0f);
}

}  // namespace

std::uint32_t PackRgba(const ColorRGBA& color) {
    return ((ChannelByte(color.A) * 256 + ChannelByte(color.B)) * 256 + ChannelByte(color.G)) * 256 +
           ChannelByte(color.R);
}

std::uint32_t PackColor(const ColorRGBA& color) { return PackRgba(color); }

int TruncateToInt(double value) {
    if (value != value) return 0;
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(value);
}
