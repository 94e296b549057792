// One line of an HTML document: its items left to right, its size, its
// alignment and whether it takes more items. Lines are sized as they grow,
// first by a cheap estimate from byte counts and exactly on the current render
// device only when the estimate says the line became too wide or when it is
// finished.
#pragma once

#include "html/HtmlItem.h"

#include <string>
#include <cstdint>
#include <vector>

class HtmlBlock {
public:
    // A line never holds more items; a further item that would not merge
    // into the last run starts the next line.
    static constexpr std::size_t kMaxItems = 1024;

    HtmlBlock(int availableWidth, int initialHeight);

    // Adds the item when it fits; false leaves the line as it was. An image
    // item is sized first (in place, so a refused image keeps its size for the
    // next line).
    bool TryAdd(HtmlItem& item);
    // Joins neighbouring runs of the same style, then estimates; true when
    // something was joined.
    bool MergeRuns();
    // Sizes the text runs (estimated or exactly measured) and the line. The
    // width is the sum of the item widths; the height never shrinks.
    void Measure(bool estimate);

    std::vector<HtmlItem> items;
    int width = 0;
    int height = 0;
    int maxWidth = 0;
    int align = 0;   // 0 left, 1 right, 2 centre
    int valign = 2;  // 0 top, 1 bottom, 2 middle
    bool closed = false;

private:
    // The exact size of a run, measured on the current device unless the run
    // is unchanged since its last measurement.
    struct ExactSize {
        std::string text;
        std::string face;
        int size = 0;
        int style = 0;
        const void* device = nullptr;
        float scale = 0.0f;
        int width = 0;
        int height = 0;
    };

    // The fast path of TryAdd for a line whose runs are merged and estimated:
    // only the last run changes.
    void AppendEstimated(const HtmlItem& item, bool merge);
    // The line's exact width after the last run changed or was appended.
    std::int64_t ExactWidthAfterAdd(bool merge);
    int ExactWidthOf(std::size_t index);
    const ExactSize& KnownExactSize(std::size_t index);

    // Set by MergeRuns: neighbours differ in style, every sized run holds its
    // estimate under `estimateScale_` and `estimatedWidth_` is their sum.
    bool estimated_ = false;
    float estimateScale_ = 0.0f;
    std::int64_t estimatedWidth_ = 0;
    // While set, `exactWidths_` holds each item's exact width and
    // `exactWidth_` their sum.
    bool exactKnown_ = false;
    std::vector<int> exactWidths_;
    std::int64_t exactWidth_ = 0;
    // The last exact measurement of each run: when a line is full every
    // character re-measures it, and only its last run has changed.
    std::vector<ExactSize> exactSizes_;
};

// Sizes an image item from the texture cache (see TryAdd); nothing for other
// items or an image that already has a width.
void SizeImageItem(HtmlItem& item);
