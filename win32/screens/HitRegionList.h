// The hit regions of a canvas frame in drawing order, with a compact copy of
// each rectangle for the hit test. A point test reads every region from the
// last drawn back, so the scan reads the rectangles alone, as corner and size,
// four to a cache line (the regions with their control and object take 32
// bytes each), and tests four at a time.
#pragma once

#include "screens/CanvasRecords.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// How the boxes are tested four at a time: SSE2's compares on x86, a plain
// loop elsewhere. Both are compiled wherever they can run, so the tests
// check each against the plain rectangle test.
enum class HitTestLanes { Portable, Sse2 };

#if defined(__SSE2__)
inline constexpr HitTestLanes kNativeHitTestLanes = HitTestLanes::Sse2;
#else
inline constexpr HitTestLanes kNativeHitTestLanes = HitTestLanes::Portable;
#endif

template <HitTestLanes Lanes>
class BasicHitRegionList {
#if !defined(__SSE2__)
    static_assert(Lanes != HitTestLanes::Sse2, "the SSE2 hit test needs an SSE2 target");
#endif

public:
    const std::vector<HitRegion>& Regions() const { return regions_; }
    bool Empty() const { return regions_.empty(); }

    // A frame overwrites the regions of the frame before from the first
    // (Begin), slot by slot (Add), and drops the slots left over (End). A slot
    // that already holds the object keeps its reference instead of releasing
    // and taking it again.
    void Begin() { drawn_ = 0; }
    void Add(ControlBase* control, int x0, int y0, int x1, int y1, RefCountable* object) {
        if (drawn_ == regions_.size()) regions_.emplace_back();
        HitRegion& region = regions_[drawn_];
        region.x0 = x0;
        region.y0 = y0;
        region.x1 = x1;
        region.y1 = y1;
        region.control = control;
        if (region.object.Get() != object) region.object = RefHolder<RefCountable>(object);
        ++drawn_;
    }
    void End() {
        regions_.resize(drawn_);
        boxesStale_ = true;
    }
    void Clear() {
        regions_.clear();
        quads_.clear();
        drawn_ = 0;
        boxesStale_ = false;
    }

    // The last drawn region holding the point, or null.
    const HitRegion* Find(int x, int y) const {
        // Frames are drawn far more often than points are tested: the boxes
        // are copied out at the first test after a frame.
        if (boxesStale_) CopyBoxes();
        const auto px = static_cast<std::uint32_t>(x);
        const auto py = static_cast<std::uint32_t>(y);
        for (std::size_t q = quads_.size(); q-- > 0;) {
            const unsigned held = quads_[q].Holds(px, py);
            if (held == 0) [[likely]]
                continue;
            // The highest bit is the last drawn of the four.
            return &regions_[4 * q + static_cast<std::size_t>(31 - __builtin_clz(held))];
        }
        return nullptr;
    }

private:
    // Four regions' rectangles, each field in a row of its own so the four
    // are tested together. x0 <= x < x1 exactly when x - x0 < x1 - x0 in
    // unsigned 32-bit arithmetic, for every int x, x0 and x1 with x1 > x0;
    // an empty or inverted side has size 0 and holds no point. So each axis
    // is one compare, on sizes found once when the region is added.
    struct alignas(64) Quad {
        std::uint32_t x0[4];
        std::uint32_t y0[4];
        std::uint32_t width[4];
        std::uint32_t height[4];

        // Bit i set when box i holds the point.
        unsigned Holds(std::uint32_t x, std::uint32_t y) const {
#if defined(__SSE2__)
            if constexpr (Lanes == HitTestLanes::Sse2) {
                // SSE2 compares signed: flipping the top bit of both sides
                // makes the signed order the unsigned one.
                const __m128i flip = _mm_set1_epi32(INT32_MIN);
                const __m128i dx = _mm_sub_epi32(_mm_set1_epi32(static_cast<int>(x)), Row(x0));
                const __m128i dy = _mm_sub_epi32(_mm_set1_epi32(static_cast<int>(y)), Row(y0));
                const __m128i inX = _mm_cmplt_epi32(_mm_xor_si128(dx, flip), _mm_xor_si128(Row(width), flip));
                const __m128i inY = _mm_cmplt_epi32(_mm_xor_si128(dy, flip), _mm_xor_si128(Row(height), flip));
                return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_and_si128(inX, inY))));
            }
#endif
            unsigned held = 0;
            for (unsigned i = 0; i < 4; ++i) {
                held |= static_cast<unsigned>((x - x0[i] < width[i]) & (y - y0[i] < height[i])) << i;
            }
            return held;
        }
#if defined(__SSE2__)
        static __m128i Row(const std::uint32_t (&row)[4]) {
            return _mm_load_si128(reinterpret_cast<const __m128i*>(row));
        }
#endif
    };

    static std::uint32_t Span(int low, int high) {
        return high > low ? static_cast<std::uint32_t>(high) - static_cast<std::uint32_t>(low) : 0u;
    }
    void CopyBoxes() const {
        // The slots after the last region of the last group hold nothing.
        quads_.resize((regions_.size() + 3) / 4);
        for (std::size_t slot = 0; slot < 4 * quads_.size(); ++slot) {
            if (slot < regions_.size()) {
                const HitRegion& region = regions_[slot];
                SetBox(slot, region.x0, region.y0, region.x1, region.y1);
            } else {
                SetBox(slot, 0, 0, 0, 0);
            }
        }
        boxesStale_ = false;
    }
    void SetBox(std::size_t slot, int x0, int y0, int x1, int y1) const {
        Quad& quad = quads_[slot / 4];
        const std::size_t i = slot % 4;
        quad.x0[i] = static_cast<std::uint32_t>(x0);
        quad.y0[i] = static_cast<std::uint32_t>(y0);
        quad.width[i] = Span(x0, x1);
        quad.height[i] = Span(y0, y1);
    }

    std::vector<HitRegion> regions_;
    mutable std::vector<Quad> quads_;
    mutable bool boxesStale_ = false;
    // How many regions the frame being drawn has recorded so far.
    std::size_t drawn_ = 0;
};

// The canvas's list, with the fastest test the target has.
using HitRegionList = BasicHitRegionList<kNativeHitTestLanes>;
