/*
 * Checks ScaleImage against averages computed independently. Ramp supplies varied pixels, and
 * ReferenceValue works out one destination channel straight from the overlapping areas, slowly but
 * simply. The tests compare exact bytes for halving and for uneven, enlarging and one-pixel-wide
 * sizes, then cover uniform pictures and empty destinations. Results are expected to be truncated,
 * not rounded.
 */
#include "image/ImageScaler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Ramp(int width, int height, int channels) {
    Bytes pixels;
    // Neighbouring bytes differ by 37 modulo 256, so a mixed-up pixel or channel changes the
    // averages.
    for (int i = 0; i < width * height * channels; ++i) pixels.push_back(static_cast<std::uint8_t>(i * 37 % 256));
    return pixels;
}

// The area average written out directly: every source pixel weighted by the
// part of it inside the destination pixel's area.
int ReferenceValue(const Bytes& source, int sw, int sh, int channels, int dw, int dh, int i, int j, int c) {
    const double rx = static_cast<double>(sw) / dw;
    const double ry = static_cast<double>(sh) / dh;
    double sum = 0;
    for (int y = 0; y < sh; ++y) {
        // Length of the overlap between the destination row's span and source row y, or 0 if they
        // do not meet. Scaling 8 to 3, the first span is 0 to 2.667, so source row 2 counts for
        // 0.667.
        const double wy = std::max(0.0, std::min((j + 1) * ry, y + 1.0) - std::max(j * ry, static_cast<double>(y)));
        for (int x = 0; x < sw; ++x) {
            const double wx = std::max(0.0, std::min((i + 1) * rx, x + 1.0) - std::max(i * rx, static_cast<double>(x)));
            sum += wx * wy * source[(static_cast<std::size_t>(y) * sw + x) * channels + c];
        }
    }
    // Truncates like the scaler; the small addition keeps a sum such as 254.9999999 from dropping
    // to 254.
    return static_cast<int>(sum / (rx * ry) + 1e-6);
}

TEST(ScaleImage, HalvingTakesTheTruncatedMeanOfEachBlock) {
    const Bytes source = Ramp(8, 8, 4);
    Bytes out(4 * 4 * 4);
    ScaleImage(8, 8, 4, source.data(), 4, 4, out.data());
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            for (int c = 0; c < 4; ++c) {
                auto at = [&](int sx, int sy) { return source[(static_cast<std::size_t>(sy) * 8 + sx) * 4 + c]; };
                const int sum = at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1);
                EXPECT_EQ(out[(static_cast<std::size_t>(y) * 4 + x) * 4 + c], sum / 4);
            }
        }
    }
}

TEST(ScaleImage, OtherSizesAverageTheCoveredArea) {
    struct Case {
        int sw, sh, channels, dw, dh;
    };
    for (const Case& c : {Case{8, 8, 4, 3, 3}, Case{10, 7, 3, 4, 5}, Case{5, 3, 3, 7, 9}, Case{1, 6, 3, 1, 4}, Case{9, 1, 4, 2, 1}}) {
        SCOPED_TRACE(testing::Message() << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh);
        const Bytes source = Ramp(c.sw, c.sh, c.channels);
        // One extra byte serves as a guard behind the destination.
        Bytes out(static_cast<std::size_t>(c.dw) * c.dh * c.channels + 1, 0xAB);
        ScaleImage(c.sw, c.sh, c.channels, source.data(), c.dw, c.dh, out.data());
        for (int j = 0; j < c.dh; ++j) {
            for (int i = 0; i < c.dw; ++i) {
                for (int ch = 0; ch < c.channels; ++ch) {
                    EXPECT_EQ(out[(static_cast<std::size_t>(j) * c.dw + i) * c.channels + ch],
                              ReferenceValue(source, c.sw, c.sh, c.channels, c.dw, c.dh, i, j, ch));
                }
            }
        }
        EXPECT_EQ(out.back(), 0xAB);  // nothing written past the destination
    }
}

TEST(ScaleImage, AUniformPictureStaysUniformAtAwkwardRatios) {
    // 255 shows any loss at once: weights adding up to slightly less than one would truncate to
    // 254.
    const Bytes source(13 * 7 * 3, 255);
    Bytes out(5 * 3 * 3);
    ScaleImage(13, 7, 3, source.data(), 5, 3, out.data());
    EXPECT_EQ(out, Bytes(out.size(), 255));
}

TEST(ScaleImage, AnEmptyDestinationWritesNothing) {
    const Bytes source = Ramp(4, 4, 3);
    Bytes out(8, 0x11);
    ScaleImage(4, 4, 3, source.data(), 0, 5, out.data());
    ScaleImage(4, 4, 3, source.data(), 5, 0, out.data());
    EXPECT_EQ(out, Bytes(8, 0x11));
}

}  // namespace
