// One line of an HTML document: its items left to right, its size, its
// alignment and whether it takes more items. Lines are sized as they grow,
// first by a cheap estimate from byte counts and exactly on the current render
// device only when the estimate says the line became too wide or when it is
// finished.
#pragma once

#include "html/HtmlItem.h"

#include <string>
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
    // The fast path of TryAdd for a line whose runs are merged and estimated:
    // only the last run changes.
    void AppendEstimated(const HtmlItem& item, bool merge);
    // The exact size of the run at `index`, measured on the current device
    // unless the run is unchanged since its last measurement.
    void MeasureExactly(std::size_t index);

    // The last exact measurement of each run: when a line is full every
    // character re-measures it, and only its last run has changed.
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
    std::vector<ExactSize> exactSizes_;

    // Set by MergeRuns: neighbours differ in style and every sized run holds
    // its estimate under `estimateScale_`, so adding an item can update the
    // line without walking it.
    bool estimated_ = false;
    float estimateScale_ = 0.0f;
};

// Sizes an image item from the texture cache (see TryAdd); nothing for other
// items or an image that already has a width.
void SizeImageItem(HtmlItem& item);
