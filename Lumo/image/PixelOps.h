// Whole-picture operations on packed 8-bit pixel buffers (any channel count).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Exchanges row i with row height - 1 - i.
void ReverseRows(std::uint8_t* pixels, std::size_t rowBytes, int height);
// Mirrors every row left to right.
void MirrorRows(std::uint8_t* pixels, int width, int height, int channels);
// Turns a bottom-up picture a quarter turn; the result is height x width,
// bottom-up as well.
std::vector<std::uint8_t> RotateQuarter(const std::uint8_t* pixels, int width, int height, int channels, bool clockwise);
