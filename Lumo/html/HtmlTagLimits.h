// Bounds the tag classes put on values read from a page.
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

inline int ProductOf(int count, int unit) {
    return static_cast<int>(std::clamp<std::int64_t>(static_cast<std::int64_t>(count) * unit, INT_MIN, INT_MAX));
}
