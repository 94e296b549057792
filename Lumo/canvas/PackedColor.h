// Colours: float RGBA in memory (channels normally 0 to 1), packed into 32
// bits 0xAABBGGRR (red in the lowest byte) for the render device.
#pragma once

#include <climits>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

struct ColorRGBA {
    float R = 0.0f;
    float G = 0.0f;
    float B = 0.0f;
    float A = 1.0f;
};

#if defined(__SSE2__)
// One colour held as R, G, B, A lanes, packed as PackRgba packs it.
inline std::uint32_t PackRgbaLanes(__m128 channels) {
    const __m128 clamped = _mm_min_ps(_mm_max_ps(channels, _mm_setzero_ps()), _mm_set1_ps(1.0f));
    const __m128i bytes = _mm_cvttps_epi32(_mm_mul_ps(clamped, _mm_set1_ps(255.0f)));
    const __m128i words = _mm_packs_epi32(bytes, bytes);
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
}
#endif

// Each channel clamped to 0..1 (NaN counts as 0), times 255, truncated.
// Inline and without branches: colours are packed for every drawn picture
// and text. With SSE2 the four channels go together; the max against 0
// gives 0 for NaN, as the scalar form does.
inline std::uint32_t PackRgba(const ColorRGBA& color) {
#if defined(__SSE2__)
    return PackRgbaLanes(_mm_set_ps(color.A, color.B, color.G, color.R));
#else
    const auto channelByte = [](float channel) {
        const float low = channel > 0.0f ? channel : 0.0f;
        return static_cast<std::uint32_t>((low < 1.0f ? low : 1.0f) * 255.0f);
    };
    return ((channelByte(color.A) * 256 + channelByte(color.B)) * 256 + channelByte(color.G)) * 256 +
           channelByte(color.R);
#endif
}

#if defined(__SSE2__)
// Four colours held as R, G, B, A lanes packed as PackRgba packs each.
inline void PackRgbaLanes4(__m128 first, __m128 second, __m128 third, __m128 fourth, std::uint32_t (&packed)[4]) {
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 scale = _mm_set1_ps(255.0f);
    const auto bytes = [&](__m128 channels) {
        return _mm_cvttps_epi32(_mm_mul_ps(_mm_min_ps(_mm_max_ps(channels, zero), one), scale));
    };
    const __m128i words12 = _mm_packs_epi32(bytes(first), bytes(second));
    const __m128i words34 = _mm_packs_epi32(bytes(third), bytes(fourth));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(packed), _mm_packus_epi16(words12, words34));
}
#endif

// The same packing; kept as the name drawing code uses for its colours.
inline std::uint32_t PackColor(const ColorRGBA& color) { return PackRgba(color); }

// A float truncated toward zero into an int, saturating at the int range;
// NaN gives 0. Every float-to-pixel and float-to-text step goes through it.
inline int TruncateToInt(double value) {
    if (value != value) return 0;
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(value);
}
