// Colours: float RGBA in memory (channels normally 0 to 1), packed into 32
// bits 0xAABBGGRR (red in the lowest byte) for the render device.
#pragma once

#include <cstdint>

struct ColorRGBA {
    float R = 0.0f;
    float G = 0.0f;
    float B = 0.0f;
    float A = 1.0f;
};

// Each channel clamped to 0..1 (NaN counts as 0), times 255, truncated.
std::uint32_t PackRgba(const ColorRGBA& color);
// The same packing; kept as the name drawing code uses for its colours.
std::uint32_t PackColor(const ColorRGBA& color);

// A float truncated toward zero into an int, saturating at the int range;
// NaN gives 0. Every float-to-pixel and float-to-text step goes through it.
int TruncateToInt(double value);
