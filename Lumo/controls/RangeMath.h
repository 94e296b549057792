// Integer arithmetic of the range controls (scroll bars, track bars, lists):
// positions map onto pixels and back as value x length / range, where a long
// list's range times a track's length does not fit 32 bits. The product is
// formed in 128 bits, so no int32 inputs overflow it, and results are clamped.
//
// Layout numbers (positions, sizes, paddings) saturate at the int limits when
// they are read, so sums of them are formed in 64 bits and clamped back:
// SatSum and SatSub.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>

namespace range_math {

inline int ClampToInt(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, INT_MIN, INT_MAX));
}

// The sum of a few int (or 64-bit) terms, clamped to int32.
template <typename... Terms>
inline int SatSum(Terms... terms) {
    return ClampToInt((std::int64_t{0} + ... + static_cast<std::int64_t>(terms)));
}

// Two ints, the commonest case (a position plus an offset): the sum is
// checked for overflow instead of being widened and clamped both ways.
inline int SatSum(int a, int b) {
    int sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) return b < 0 ? INT_MIN : INT_MAX;
    return sum;
}

// a - b, clamped to int32.
inline int SatSub(std::int64_t a, std::int64_t b) { return ClampToInt(a - b); }

inline int Clamp(std::int64_t value, int low, int high) {
    if (value < low) return low;
    if (value > high) return high;
    return static_cast<int>(value);
}

// value x numerator / denominator, the product formed before the division and
// the quotient truncated toward zero, as a 64-bit value clamped to int32;
// 0 for a zero denominator (callers leave that case out beforehand).
inline int MulDiv(std::int64_t value, std::int64_t numerator, std::int64_t denominator) {
    if (denominator == 0) return 0;
    const __int128 quotient = static_cast<__int128>(value) * numerator / denominator;
    if (quotient < INT_MIN) return INT_MIN;
    if (quotient > INT_MAX) return INT_MAX;
    return static_cast<int>(quotient);
}

}  // namespace range_math
