/*
 * Reorders packed pixels without looking at their values. Reversing rows and mirroring work in
 * place by swapping from both ends towards the middle; the quarter turn changes the row length and
 * so fills a new buffer.
 */
#include "image/PixelOps.h"

#include <algorithm>

void ReverseRows(std::uint8_t* pixels, std::size_t rowBytes, int height) {
    // The middle row of an odd height stays put, and heights of 0 or 1 swap nothing.
    for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        std::swap_ranges(pixels + rowBytes * top, pixels + rowBytes * (top + 1), pixels + rowBytes * bottom);
    }
}

void MirrorRows(std::uint8_t* pixels, int width, int height, int channels) {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * channels;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = pixels + rowBytes * y;
        // Swaps whole pixels, so the channel order within each is kept.
        for (int left = 0, right = width - 1; left < right; ++left, --right) {
            std::swap_ranges(row + left * channels, row + (left + 1) * channels, row + right * channels);
        }
    }
}

std::vector<std::uint8_t> RotateQuarter(const std::uint8_t* pixels, int width, int height, int channels, bool clockwise) {
    // Work in upright coordinates (row 0 at the top): buffer row of upright row r is height - 1 - r.
    // Clockwise, new (x, y) shows old (y, height - 1 - x); counter-clockwise old (width - 1 - y, x).
    const int newWidth = height;
    // For a 3 x 2 picture turned clockwise, new upright (0, 0) shows old (0, 1): the first pixel
    // of the source buffer lands at the start of row 2, the last row of the 2 x 3 result.
    const int newHeight = width;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(newWidth) * newHeight * channels);
    for (int y = 0; y < newHeight; ++y) {
        std::uint8_t* target = out.data() + static_cast<std::size_t>(newHeight - 1 - y) * newWidth * channels;
        for (int x = 0; x < newWidth; ++x, target += channels) {
            const int oldX = clockwise ? y : width - 1 - y;
            const int oldY = clockwise ? height - 1 - x : x;
            const std::uint8_t* source =
                pixels + (static_cast<std::size_t>(height - 1 - oldY) * width + oldX) * channels;
            std::copy(source, source + channels, target);
        }
    }
    return out;
}
