// One laid-out piece of an HTML document's line: a text run, an image or a
// form field. Items are held by value in their line; the scanner makes one
// item per character and the line merges neighbours of the same style into
// runs.
//
// Colours are 24-bit 0x00BBGGRR (red in the lowest byte).
#pragma once

#include <cstdint>
#include <string>

class Image;

enum HtmlItemKind : std::uint32_t {
    HI_TEXT = 0,
    HI_IMAGE = 1,
    HI_SUBMIT = 2,
    HI_TEXT_FIELD = 3,
    HI_TEXT_AREA = 4,
    HI_HIDDEN = 5,  // a hidden form field, or the marker of a page feed
    HI_CHECK_BOX = 6,
};

struct HtmlItem {
    std::uint32_t kind = HI_TEXT;
    // The run's characters; an image's file name; a form item's
    // name "=" value.
    std::string text;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::uint32_t color = 0xff000000u;
    // The href of the enclosing link; empty when none.
    std::string link;
    // A text run's font face; an image's source rectangle as
    // "left top width height" in texture pixels.
    std::string face;
    // Points; 0 or below leaves a run unmeasured and zero-sized.
    int size = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool pageFeed = false;
    // The pointer is over the item (the viewer sets it).
    bool hot = false;
    // Not owned: the texture cache owns it.
    Image* image = nullptr;
    float u = 0.0f;
    float v = 0.0f;
    float uScale = 1.0f;
    float vScale = 1.0f;

    // Both are text runs drawn the same way (hot does not count).
    bool SameStyle(const HtmlItem& other) const;
    // The font style bits of a run: 1 bold, 2 italic, 4 underlined or a link.
    int StyleBits() const;
};
