// The tags that add pieces of their own: img, input, textarea and pf.
#include "html/HtmlDocument.h"
#include "html/HtmlLimits.h"
#include "html/HtmlTags.h"
#include "html/HtmlText.h"

namespace {

// These are the codes LayoutLines tests: 0 puts an item at the line's top, 1 at its bottom, and
// other values centre it. -1 means no recognised name, so the caller falls back on an earlier
// choice.
int ValignNamed(const std::string& value) {
    if (value == "center") return 2;
    if (value == "top") return 0;
    if (value == "bottom") return 1;
    return -1;
}

}  // namespace

// The prototype does the parsing, so keptAlign_ outlives one tag: after an image with align "top",
// a later one with an unknown align value sets its line to top again. An image without align
// leaves the line as it is.
bool HtmlImageTag::Parse(std::string_view tagText) {
    bool isClosing = false;
    if (!Matches(tagText, isClosing)) return false;
    if (isClosing) return true;
    const std::string align = GetAttribute(tagText, "align");
    if (!align.empty()) {
        if (const int valign = ValignNamed(align); valign >= 0) keptAlign_ = valign;
        // Before any recognised value the line keeps its own alignment.
        if (keptAlign_ >= 0) document_->SetLineVAlign(keptAlign_);
    }
    HtmlItem item;
    item.kind = HI_IMAGE;
    item.text = GetAttribute(tagText, "src");
    // A refused image still counts as a recognised tag, and the line alignment set above stays.
    if (document_->acceptImage && !document_->acceptImage(item.text)) return true;
    item.link = document_->currentLink;
    const int color = ParseHtmlColor(GetAttribute(tagText, "color"));
    item.color = color == -1 ? 0xffffffu : static_cast<std::uint32_t>(color);
    const int left = ClampedExtent(ParseInt(GetAttribute(tagText, "left")));
    const int top = ClampedExtent(ParseInt(GetAttribute(tagText, "top")));
    const int width = ClampedExtent(ParseInt(GetAttribute(tagText, "width")));
    const int height = ClampedExtent(ParseInt(GetAttribute(tagText, "height")));
    // An image has no font, so face carries the source rectangle: 8, 0, 16 and 16 become "8 0 16
    // 16". With all four at zero it stays empty.
    if (left != 0 || top != 0 || width != 0 || height != 0) {
        item.face = std::to_string(left) + " " + std::to_string(top) + " " + std::to_string(width) + " " +
                    std::to_string(height);
    }
    document_->AddItem(item);
    return true;
}

bool HtmlInputTag::Parse(std::string_view tagText) {
    bool isClosing = false;
    if (!Matches(tagText, isClosing)) return false;
    if (isClosing) return true;
    const std::string type = LowerAscii(GetAttribute(tagText, "type"));
    HtmlItem item;
    item.text = GetAttribute(tagText, "name") + "=" + GetAttribute(tagText, "value");
    if (type == "submit") {
        item.kind = HI_SUBMIT;
        document_->MeasureDocumentText(item.text, item.width, item.height);
        item.height += 8;
    } else if (type == "checkbox") {
        item.kind = HI_CHECK_BOX;
        item.width = 24;
        item.height = 20;
    } else if (type == "hidden") {
        // Width and height stay 0, so the field takes no room in the line.
        item.kind = HI_HIDDEN;
    } else {
        // Every other type, a missing one included, becomes a text field. With a "W" of 9 by 12,
        // size 10 gives 90 by 20, and a size below 1 counts as 20 letters.
        item.kind = HI_TEXT_FIELD;
        int letters = ClampedExtent(ParseInt(GetAttribute(tagText, "size")));
        if (letters < 1) letters = 20;
        int letterWidth = 0;
        int letterHeight = 0;
        document_->MeasureDocumentText("W", letterWidth, letterHeight);
        item.width = ProductOf(letters, letterWidth);
        item.height = letterHeight + 8;
    }
    document_->AddItem(item);
    return true;
}

bool HtmlTextAreaTag::Parse(std::string_view tagText) {
    bool isClosing = false;
    if (!Matches(tagText, isClosing)) return false;
    if (isClosing) return true;
    name_ = GetAttribute(tagText, "name");
    cols_ = ClampedExtent(ParseInt(GetAttribute(tagText, "cols")));
    rows_ = ClampedExtent(ParseInt(GetAttribute(tagText, "rows")));
    value_.clear();
    return true;
}

// The characters become the field's value; size 0 keeps their own runs unmeasured, so they take no
// room beside it.
void HtmlTextAreaTag::Apply(HtmlItem& item) {
    CollectText(item.text);
    item.size = 0;
}

void HtmlTextAreaTag::CollectText(std::string_view text) { HtmlDocument::AppendCollected(value_, text); }

// The field is added only now, because its value is complete only when the tag is removed. With
// cols and rows missing and a "W" of 9 by 12, it measures 180 by 60.
void HtmlTextAreaTag::Closed() {
    int letterWidth = 0;
    int letterHeight = 0;
    document_->MeasureDocumentText("W", letterWidth, letterHeight);
    HtmlItem item;
    item.kind = HI_TEXT_AREA;
    item.text = name_ + "=" + value_;
    item.width = ProductOf(cols_ < 1 ? 20 : cols_, letterWidth);
    item.height = ProductOf(rows_ < 1 ? 5 : rows_, letterHeight);
    document_->AddItem(item);
}

bool HtmlPageFeedTag::Parse(std::string_view tagText) {
    bool isClosing = false;
    if (!Matches(tagText, isClosing)) return false;
    if (isClosing) return true;
    HtmlItem marker;
    marker.kind = HI_HIDDEN;
    marker.color = 0;
    // LayoutLines stretches the marker's line to the end of the page: with a page height of 1000
    // and the line's top at 300, the line becomes 700 high.
    marker.pageFeed = true;
    document_->AddItem(marker);
    // What follows must stand on another line, or it would share the stretched one and stay on the
    // old page.
    document_->NewLine(0, false);
    return true;
}
