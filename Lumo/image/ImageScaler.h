// Area-averaging resampler for packed 8-bit pixels: each destination pixel is
// the mean of the source area it covers, edge pixels weighted by the part
// covered. Used for shrinking and enlarging alike.
#pragma once

#include <cstdint>

void ScaleImage(int sourceWidth, int sourceHeight, int channels, const std::uint8_t* source, int destinationWidth,
                int destinationHeight, std::uint8_t* destination);
