// Bounds the document puts on values read from a page and on its sums.
#pragma once

#include "html/HtmlDocument.h"

#include <algorithm>
#include <climits>
#include <cstdint>

// Font sizes above the cap would make giant glyph strips; 0 and below keep
// their meaning (an unmeasured, zero-sized run).
inline int CappedFontSize(std::int64_t size) {
    return static_cast<int>(std::clamp<std::int64_t>(size, INT_MIN, HtmlDocument::kMaxFontSize));
}

// Rectangles, field sizes and line heights.
inline int ClampedExtent(int value) { return std::clamp(value, 0, HtmlDocument::kMaxExtent); }

// Positions and sizes are summed in 64 bits and saturated when stored.
inline int SaturateToInt(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

inline int ProductOf(int count, int unit) { return SaturateToInt(static_cast<std::int64_t>(count) * unit); }
