/*
 * Resamples packed 8-bit pictures by averaging the source area under each destination pixel. An
 * exact halving on both axes takes an integer shortcut. Other sizes use coverage spans computed
 * once per axis: a source row is first reduced to weighted sums per destination column, then these
 * sums are added up with the row weights and divided by the covered area.
 */
#include "image/ImageScaler.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace {

// The source pixels that one destination pixel covers along one axis, with
// the covered part of each.
struct Span {
    // Index of the first source pixel touched; weights[n] belongs to source pixel first + n.
    int first = 0;
    std::vector<double> weights;
};

// Cuts the source axis into destinationSize equal stretches and records how much of each source
// pixel falls into each. For 3 pixels to 2 the ratio is 1.5: the first span starts at 0 with
// weights 1 and 0.5, the second at 1 with 0.5 and 1. When enlarging 2 to 4, a span usually has one
// weight, 0.5.
std::vector<Span> CoverageSpans(int sourceSize, int destinationSize) {
    const double ratio = static_cast<double>(sourceSize) / destinationSize;
    std::vector<Span> spans(static_cast<std::size_t>(destinationSize));
    for (int i = 0; i < destinationSize; ++i) {
        const double start = i * ratio;
        const double end = (i + 1) * ratio;
        Span& span = spans[static_cast<std::size_t>(i)];
        span.first = static_cast<int>(start);
        for (int k = span.first; k < end; ++k) {
            span.weights.push_back(std::min(end, k + 1.0) - std::max(start, static_cast<double>(k)));
        }
    }
    return spans;
}

// Needs a source exactly twice as wide and high as the output. Each value is the sum of a 2 x 2
// block shifted right by two, so fractions are dropped: 10, 11, 11, 11 give 43 >> 2 = 10.
void HalveImage(int sourceWidth, int channels, const std::uint8_t* source, int width, int height, std::uint8_t* out) {
    const std::size_t sourceRow = static_cast<std::size_t>(sourceWidth) * channels;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* top = source + sourceRow * (2 * y);
        const std::uint8_t* bottom = top + sourceRow;
        for (int x = 0; x < width; ++x, top += 2 * channels, bottom += 2 * channels) {
            for (int c = 0; c < channels; ++c) {
                *out++ = static_cast<std::uint8_t>((top[c] + top[c + channels] + bottom[c] + bottom[c + channels]) >> 2);
            }
        }
    }
}

// One source row resampled horizontally: weighted channel sums per destination column.
void ResampleRow(const std::uint8_t* row, int sourceWidth, int channels, const std::vector<Span>& columns, double* out) {
    const int last = sourceWidth - 1;
    for (const Span& span : columns) {
        for (int c = 0; c < channels; ++c) out[c] = 0.0;
        int x = span.first;
        for (double weight : span.weights) {
            // Should rounding carry a span's end just past the source size, the extra tiny weight
            // falls on the last pixel instead of reading beyond the row.
            const std::uint8_t* pixel = row + static_cast<std::size_t>(std::min(x++, last)) * channels;
            for (int c = 0; c < channels; ++c) out[c] += weight * pixel[c];
        }
        out += channels;
    }
}

}  // namespace

void ScaleImage(int sourceWidth, int sourceHeight, int channels, const std::uint8_t* source, int destinationWidth,
                int destinationHeight, std::uint8_t* destination) {
    // Also keeps the divisions below away from zero; the destination stays untouched.
    if (destinationWidth <= 0 || destinationHeight <= 0 || sourceWidth <= 0 || sourceHeight <= 0) return;
    if (sourceWidth == 2 * destinationWidth && sourceHeight == 2 * destinationHeight) {
        HalveImage(sourceWidth, channels, source, destinationWidth, destinationHeight, destination);
        return;
    }
    const std::vector<Span> columns = CoverageSpans(sourceWidth, destinationWidth);
    const std::vector<Span> rows = CoverageSpans(sourceHeight, destinationHeight);
    // The weights of a span add up to the ratio of its axis, so this product is the total weight
    // of one destination pixel: 3 x 3 to 2 x 2 gives 2.25.
    const double area = (static_cast<double>(sourceWidth) / destinationWidth) *
                        (static_cast<double>(sourceHeight) / destinationHeight);
    const std::size_t sourceRowBytes = static_cast<std::size_t>(sourceWidth) * channels;
    const std::size_t outValues = static_cast<std::size_t>(destinationWidth) * channels;
    std::vector<double> resampled(outValues);
    std::vector<double> sums(outValues);
    int resampledRow = -1;
    for (const Span& span : rows) {
        std::fill(sums.begin(), sums.end(), 0.0);
        int y = span.first;
        for (double weight : span.weights) {
            const int sourceY = std::min(y++, sourceHeight - 1);
            // Neighbouring spans can share a source row, and enlarging uses one row many times, so
            // the last horizontal result is kept. The start value -1 matches no row.
            if (sourceY != resampledRow) {
                ResampleRow(source + sourceRowBytes * sourceY, sourceWidth, channels, columns, resampled.data());
                resampledRow = sourceY;
            }
            for (std::size_t i = 0; i < outValues; ++i) sums[i] += weight * resampled[i];
        }
        // The small bias keeps a mean that is exactly an integer from landing
        // just below it through rounding of the weights.
        for (std::size_t i = 0; i < outValues; ++i) {
            *destination++ = static_cast<std::uint8_t>(std::min(255.0, sums[i] / area + 1e-6));
        }
    }
}
