// The tags that style text and shape the page: font, a, br, b, i, center,
// headings, p, span, body, html, head and title.
#include "html/HtmlTags.h"

#include "html/HtmlDocument.h"
#include "html/HtmlLimits.h"
#include "html/HtmlText.h"

bool HtmlTag::Matches(std::string_view tagText, bool& isClosing) const {
    isClosing = false;
    if (tagText.empty()) return false;
    return Recognises(TagNameOf(tagText, isClosing));
}

// Builds a style straight from values instead of a tag's text; its size replaces the item's size
// rather than adding to it.
HtmlFontTag::HtmlFontTag(HtmlDocument* document, std::string face, int size, int color)
    : HtmlTagBase(document), face_(std::move(face)), color_(color), size_(size), sizeMode_(kSetSize) {}

bool HtmlFontTag::Parse(std::string_view tagText) {
    bool isClosing = false;
    if (!Matches(tagText, isClosing)) return false;
    if (isClosing) return true;
    face_ = GetAttribute(tagText, "face");
    color_ = ParseHtmlColor(GetAttribute(tagText, "color"));
    const std::string size = GetAttribute(tagText, "size");
    // A sign makes the size relative: "+2" is stored as mode kAddSize with 2, "-2" as
    // kSubtractSize with 2. The number is read from after the sign, so size_ holds the amount and
    // the mode its direction.
    if (const std::size_t plus = size.find('+'); plus != std::string::npos) {
        sizeMode_ = kAddSize;
        size_ = ParseInt(std::string_view(size).substr(plus + 1));
    } else if (const std::size_t minus = size.find('-'); minus != std::string::npos) {
        sizeMode_ = kSubtractSize;
        size_ = ParseInt(std::string_view(size).substr(minus + 1));
    } else {
        sizeMode_ = kSetSize;
        size_ = ParseFontSize(size);
    }
    return true;
}

// Tags apply from the bottom of the stack up, so relative sizes build on what the outer tags left:
// a base of 12 with +4 and then -2 inside it gives 14. An empty face, a colour of -1 or a size of
// 0 or less leaves the item's own value. The sums are made in 64 bits so that a huge size from the
// page cannot overflow before the cap.
void HtmlFontTag::Apply(HtmlItem& item) {
    if (!face_.empty()) item.face = face_;
    if (color_ != -1) item.color = static_cast<std::uint32_t>(color_);
    if (size_ <= 0) return;
    switch (sizeMode_) {
    case kSetSize: item.size = CappedFontSize(size_); break;
    case kAddSize: item.size = CappedFontSize(static_cast<std::int64_t>(item.size) + size_); break;
    case kSubtractSize: item.size = CappedFontSize(static_cast<std::int64_t>(item.size) - size_); break;
    }
}

bool HtmlAnchorTag::Parse(std::string_view tagText) {
    bool isClosing = false;
    if (!Matches(tagText, isClosing)) return false;
    // The link is held by the document, not by the tag, so a nested a replaces the outer link for
    // the characters that follow.
    if (!isClosing) document_->currentLink = GetAttribute(tagText, "href");
    return true;
}

void HtmlAnchorTag::Apply(HtmlItem& item) { item.link = document_->currentLink; }

// Even an outer link ends here: the rest of its text is no link.
void HtmlAnchorTag::Closed() { document_->currentLink.clear(); }

bool HtmlBreakTag::Parse(std::string_view tagText) {
    bool isClosing = false;
    if (!Matches(tagText, isClosing)) return false;
    if (!isClosing) {
        // Forced, so that an empty line is closed too: the second of two br tags in a row leaves
        // the line begun by the first as a blank one.
        document_->EndLine(true);
        document_->NewLine(0, false);
    }
    return true;
}

bool HtmlBoldTag::Parse(std::string_view tagText) {
    bool isClosing = false;
    return Matches(tagText, isClosing);
}

bool HtmlItalicTag::Parse(std::string_view tagText) {
    bool isClosing = false;
    return Matches(tagText, isClosing);
}

bool HtmlCenterTag::Parse(std::string_view tagText) {
    bool isClosing = false;
    if (!Matches(tagText, isClosing)) return false;
    // Not forced: an empty last line stays open for the centred text, and no blank line appears
    // above it.
    if (!isClosing) document_->EndLine(false);
    return true;
}

// Alignment belongs to the line and NewLine does not carry it over, so it is set again at each
// character; otherwise a line begun by a br inside the tag would lose it.
void HtmlCenterTag::Apply(HtmlItem&) { document_->SetLineAlign(2); }

bool HtmlHeadingTag::Recognises(std::string_view name) const {
    return name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6';
}

bool HtmlHeadingTag::Parse(std::string_view tagText) {
    bool isClosing = false;
    if (!Matches(tagText, isClosing)) return false;
    if (!isClosing) {
        static constexpr float kFactor[] = {2.0f, 1.5f, 1.17f, 1.0f, 0.83f, 0.67f};
        static constexpr float kLead[] = {0.67f, 0.83f, 1.0f, 1.33f, 1.67f, 2.33f};
        bool unused = false;
        // Matches has accepted the name, so its second character is 1 to 6 and the level 0 to 5,
        // within both tables.
        const int level = TagNameOf(tagText, unused)[1] - '1';
        // Worked from the document's size, not the surrounding text's. At size 12, h1 gives 24
        // with a line height of 16 (24 * 0.67 = 16.08), and h6 gives 8 with a line height of 18.
        const float product = static_cast<float>(CappedFontSize(document_->size)) * kFactor[level];
        size_ = CappedFontSize(static_cast<std::int64_t>(product));
        lineHeight_ = ClampedExtent(static_cast<int>(product * kLead[level]));
    }
    // The closing tag uses the line height stored when a heading opened, so the gap below matches
    // the one above.
    document_->NewLine(lineHeight_, true);
    return true;
}

// Sets the size outright, so a font tag around the heading does not change it, while one inside
// still does.
void HtmlHeadingTag::Apply(HtmlItem& item) {
    item.size = size_;
    item.bold = true;
}

namespace {

// The codes are those of LayoutLines: 1 right, 2 centred, 0 left.
int AlignmentNamed(const std::string& value, int otherwise) {
    if (value == "center") return 2;
    if (value == "right") return 1;
    return otherwise;
}

}  // namespace

bool HtmlParagraphTag::Parse(std::string_view tagText) {
    bool isClosing = false;
    if (!Matches(tagText, isClosing)) return false;
    if (isClosing) {
        document_->NewLine(0, false);
        return true;
    }
    alignment_ = AlignmentNamed(GetAttribute(tagText, "align"), 0);
    const std::string style = GetAttribute(tagText, "style");
    // The style wins over the align attribute, which remains the fallback when text-align is
    // missing or not recognised.
    if (!style.empty()) alignment_ = AlignmentNamed(GetStyleProperty(style, "text-align"), alignment_);
    // A closing p has already begun an empty line, which the next p takes over; without this test
    // each pair of paragraphs would have an extra blank line between them.
    if (!document_->lines.empty() && !document_->lines.back()->items.empty()) document_->NewLine(0, false);
    document_->SetLineAlign(alignment_);
    return true;
}

void HtmlParagraphTag::Apply(HtmlItem&) { document_->SetLineAlign(alignment_); }

bool HtmlSpanTag::Parse(std::string_view tagText) {
    bool isClosing = false;
    if (!Matches(tagText, isClosing)) return false;
    if (isClosing) return true;
    const std::string style = GetAttribute(tagText, "style");
    face_ = GetStyleProperty(style, "font-family");
    size_ = ParseFontSize(GetStyleProperty(style, "font-size"));
    color_ = ParseHtmlColor(GetStyleProperty(style, "color"));
    lineHeight_ = ClampedExtent(ParseFontSize(GetStyleProperty(style, "line-height")));
    fontStyle_ = GetStyleProperty(style, "font-style");
    textDecoration_ = GetStyleProperty(style, "text-decoration");
    return true;
}

void HtmlSpanTag::Apply(HtmlItem& item) {
    if (!face_.empty()) item.face = face_;
    if (size_ > 0) item.size = CappedFontSize(size_);
    if (color_ != -1) item.color = static_cast<std::uint32_t>(color_);
    // Only ever raises the height: a span of 20 inside one of 30 leaves the item at 30.
    if (lineHeight_ > 0 && lineHeight_ > item.height) item.height = lineHeight_;
    // A span can switch italic and underline on but not off, so "normal" inside an i tag stays
    // italic.
    if (fontStyle_ == "italic") item.italic = true;
    if (textDecoration_ == "underline") item.underline = true;
}

bool HtmlBodyTag::Parse(std::string_view tagText) {
    bool isClosing = false;
    if (!Matches(tagText, isClosing)) return false;
    if (isClosing) return true;
    backgroundColor_ = ParseHtmlColor(GetAttribute(tagText, "bgcolor"));
    linkColor_ = ParseHtmlColor(GetAttribute(tagText, "link"));
    activeLinkColor_ = ParseHtmlColor(GetAttribute(tagText, "alink"));
    visitedLinkColor_ = ParseHtmlColor(GetAttribute(tagText, "vlink"));
    backgroundImage_ = GetAttribute(tagText, "background");
    // Only a plain picture file beside the page may become the background.
    if (!IsLocalImageName(backgroundImage_)) backgroundImage_.clear();
    textColor_ = ParseHtmlColor(GetAttribute(tagText, "text"));
    return true;
}

// The attributes reach the document here rather than in Parse. Those that were missing, -1 or
// empty, leave the document's own values, including any the viewer set before parsing.
void HtmlBodyTag::Apply(HtmlItem&) {
    HtmlDocument& document = *document_;
    if (backgroundColor_ != -1) document.backgroundColor = backgroundColor_;
    if (linkColor_ != -1) document.linkColor = linkColor_;
    if (activeLinkColor_ != -1) document.activeLinkColor = activeLinkColor_;
    if (visitedLinkColor_ != -1) document.visitedLinkColor = visitedLinkColor_;
    if (!backgroundImage_.empty()) document.backgroundImage = backgroundImage_;
    if (textColor_ != -1) document.textColor = textColor_;
    // Undoes what a head before it switched off, so that the page's characters are added to the
    // lines again.
    document.collecting = true;
}

bool HtmlRootTag::Parse(std::string_view tagText) {
    bool isClosing = false;
    return Matches(tagText, isClosing);
}

bool HtmlHeadTag::Parse(std::string_view tagText) {
    bool isClosing = false;
    return Matches(tagText, isClosing);
}

// Characters inside the head are not added to the lines; a title there still collects its own
// text.
void HtmlHeadTag::Apply(HtmlItem&) { document_->collecting = false; }

bool HtmlTitleTag::Parse(std::string_view tagText) {
    bool isClosing = false;
    return Matches(tagText, isClosing);
}

// The text goes straight to the document, so closing the tag has nothing to deliver, and a second
// title is appended to the first. Size 0 keeps the characters from taking room on the page.
void HtmlTitleTag::Apply(HtmlItem& item) {
    CollectText(item.text);
    item.size = 0;
}

void HtmlTitleTag::CollectText(std::string_view text) { HtmlDocument::AppendCollected(document_->title, text); }
