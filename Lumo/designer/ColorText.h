// Colours as text, shared by designer properties and the layout loader.
#pragma once

#include "canvas/PackedColor.h"

#include <cstdint>
#include <string_view>

// A packed word 0xAABBGGRR to channels of 0 to 1.
ColorRGBA UnpackColor(std::uint32_t word);

// Three or four decimal integers separated by white space, each divided by
// 255 without clamping (alpha 255 when only three are given). False, with
// `color` unchanged, for fewer than three numbers.
bool ParseColorText(std::string_view text, ColorRGBA& color);

// "#RRGGBB" or "#RRGGBBAA" in either case (at least 7 bytes; alpha 255 below
// 9 bytes). False, with `color` unchanged, for anything else, including a
// pair that is not two hexadecimal digits.
bool ParseHexColorText(std::string_view text, ColorRGBA& color);
