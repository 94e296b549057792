/*
 * Compares text runs by style, which decides whether they may merge, and packs font flags into
 * bits: a bold link gives 1 + 4 = 5.
 */
#include "html/HtmlItem.h"

bool HtmlItem::SameStyle(const HtmlItem& other) const {
    return kind == HI_TEXT && other.kind == HI_TEXT && size == other.size && color == other.color &&
           bold == other.bold && italic == other.italic && underline == other.underline &&
           pageFeed == other.pageFeed && link == other.link && face == other.face;
}

int HtmlItem::StyleBits() const {
    int bits = 0;
    if (bold) bits |= 1;
    if (italic) bits |= 2;
    if (underline || !link.empty()) bits |= 4;
    return bits;
}
