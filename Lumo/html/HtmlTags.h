// The tag classes of the HTML subset, in the order the document matches them:
// font, a, br, b/strong, i/em, center, h1-h6, p, span, ol/ul, li, img, input,
// textarea, pf, body, html, head, title.
#pragma once

#include "html/HtmlTag.h"

#include <string>

// Holds a face, a size and a colour, either parsed from a tag or passed to the four-argument
// constructor, which lets the document's base style exist without any tag text. That is why it
// declares constructors of its own, where the other classes here inherit those of the base.
class HtmlFontTag : public HtmlTagBase<HtmlFontTag> {
public:
    // ParseFontSize gives 10 for "2" and for "+2" alike, so the number alone cannot tell a
    // relative size from a set one.
    enum SizeMode { kSetSize, kAddSize, kSubtractSize };

    explicit HtmlFontTag(HtmlDocument* document) : HtmlTagBase(document) {}
    // The document's base style: face, size (set) and colour.
    HtmlFontTag(HtmlDocument* document, std::string face, int size, int color);

    bool Parse(std::string_view tagText) override;
    void Apply(HtmlItem& item) override;
    // An exact, case-sensitive comparison, like the other inline overrides here: the name must
    // already be lowered, as TagNameOf does ("FONT" becomes "font").
    bool Recognises(std::string_view name) const override { return name == "font"; }

private:
    std::string face_;
    // -1 means no colour, as ParseHtmlColor returns it. 0 cannot serve for that because it is
    // black.
    int color_ = -1;
    // 0 means no size, matching what ParseFontSize gives for text without a number.
    int size_ = 0;
    SizeMode sizeMode_ = kSetSize;
};

// Has no fields of its own, so whatever Closed needs to end a link has to be kept outside this
// class.
class HtmlAnchorTag : public HtmlTagBase<HtmlAnchorTag> {
public:
    using HtmlTagBase::HtmlTagBase;
    bool Parse(std::string_view tagText) override;
    void Apply(HtmlItem& item) override;
    void Closed() override;
    CharacterEffect Effect() const override { return kLinks; }
    bool Recognises(std::string_view name) const override { return name == "a"; }
};

// Not a container and without Apply or Closed overrides, so Parse is the only step in this class
// where a break can take effect.
class HtmlBreakTag : public HtmlTagBase<HtmlBreakTag> {
public:
    using HtmlTagBase::HtmlTagBase;
    bool Parse(std::string_view tagText) override;
    bool IsContainer() const override { return false; }
    bool Recognises(std::string_view name) const override { return name == "br"; }
};

class HtmlBoldTag : public HtmlTagBase<HtmlBoldTag> {
public:
    using HtmlTagBase::HtmlTagBase;
    bool Parse(std::string_view tagText) override;
    // Only ever sets the flag, so bold and italic applied to the same item add up in either order.
    // An item has to start with the flag off to come out plain.
    void Apply(HtmlItem& item) override { item.bold = true; }
    // Both spellings share one class, and nothing here records which of them was used.
    bool Recognises(std::string_view name) const override { return name == "b" || name == "strong"; }
};

class HtmlItalicTag : public HtmlTagBase<HtmlItalicTag> {
public:
    using HtmlTagBase::HtmlTagBase;
    bool Parse(std::string_view tagText) override;
    void Apply(HtmlItem& item) override { item.italic = true; }
    bool Recognises(std::string_view name) const override { return name == "i" || name == "em"; }
};

class HtmlCenterTag : public HtmlTagBase<HtmlCenterTag> {
public:
    using HtmlTagBase::HtmlTagBase;
    bool Parse(std::string_view tagText) override;
    void Apply(HtmlItem& item) override;
    CharacterEffect Effect() const override { return kAlignsLine; }
    bool Recognises(std::string_view name) const override { return name == "center"; }
};

// The level is in the tag's name, but Apply receives only the item. The two fields carry what
// Parse worked out over to Apply.
class HtmlHeadingTag : public HtmlTagBase<HtmlHeadingTag> {
public:
    using HtmlTagBase::HtmlTagBase;
    bool Parse(std::string_view tagText) override;
    void Apply(HtmlItem& item) override;
    bool Recognises(std::string_view name) const override;

private:
    int size_ = 0;
    int lineHeight_ = 0;
};

// Reports the same effect as the center tag, but keeps an alignment because a paragraph's can
// vary.
class HtmlParagraphTag : public HtmlTagBase<HtmlParagraphTag> {
public:
    using HtmlTagBase::HtmlTagBase;
    bool Parse(std::string_view tagText) override;
    void Apply(HtmlItem& item) override;
    CharacterEffect Effect() const override { return kAlignsLine; }
    bool Recognises(std::string_view name) const override { return name == "p"; }

private:
    int alignment_ = 0;
};

// The fields start at the values the text functions return for something absent: empty strings, 0
// for sizes and -1 for the colour. A style of "font-size: 16px" passes through GetStyleProperty as
// "16px" and through ParseFontSize as 12.
class HtmlSpanTag : public HtmlTagBase<HtmlSpanTag> {
public:
    using HtmlTagBase::HtmlTagBase;
    bool Parse(std::string_view tagText) override;
    void Apply(HtmlItem& item) override;
    bool Recognises(std::string_view name) const override { return name == "span"; }

private:
    std::string face_;
    int size_ = 0;
    int color_ = -1;
    int lineHeight_ = 0;
    std::string fontStyle_;
    std::string textDecoration_;
};

// Carries the running state of one list, which its items need after Parse is done. Marker is const
// and leaves the counter alone, so moving to the next number takes a separate call of Advance.
class HtmlListTag : public HtmlTagBase<HtmlListTag> {
public:
    enum MarkerStyle {
        kDecimal = 0,
        kNone = 1,
        kDisc = 2,
        kCircle = 3,
        kSquare = 4,
        kUpperRoman = 5,
        kLowerRoman = 6,
        kUpperAlpha = 7,
        kLowerAlpha = 8,
    };

    using HtmlTagBase::HtmlTagBase;
    bool Parse(std::string_view tagText) override;
    void Apply(HtmlItem& item) override;
    void Opened() override;
    void Closed() override;
    CharacterEffect Effect() const override { return kSelectsList; }
    bool Recognises(std::string_view name) const override { return name == "ol" || name == "ul"; }

    // The marker of the current counter ("3.", "* ", "iv.", ...).
    std::string Marker() const;
    // Counts one more item (ordered lists only).
    void Advance();

    // Recognises accepts both list names without telling them apart, so the difference has to be
    // kept here.
    bool ordered = false;
    // Holds a MarkerStyle as a plain int. The default is kDecimal even though ordered starts out
    // false, so read the two together.
    int markerStyle = kDecimal;
    int counter = 1;
};

// Keeps no number of its own; the counter belongs to HtmlListTag.
class HtmlListItemTag : public HtmlTagBase<HtmlListItemTag> {
public:
    using HtmlTagBase::HtmlTagBase;
    bool Parse(std::string_view tagText) override;
    bool Recognises(std::string_view name) const override { return name == "li"; }
};

class HtmlImageTag : public HtmlTagBase<HtmlImageTag> {
public:
    using HtmlTagBase::HtmlTagBase;
    bool Parse(std::string_view tagText) override;
    bool IsContainer() const override { return false; }
    bool Recognises(std::string_view name) const override { return name == "img"; }

private:
    // The vertical alignment of the last image with a recognised align; -1
    // until one was seen.
    int keptAlign_ = -1;
};

class HtmlInputTag : public HtmlTagBase<HtmlInputTag> {
public:
    using HtmlTagBase::HtmlTagBase;
    bool Parse(std::string_view tagText) override;
    bool IsContainer() const override { return false; }
    bool Recognises(std::string_view name) const override { return name == "input"; }
};

// The content arrives through CollectText after Parse has returned, so the name and dimensions are
// kept in fields until Closed, when the whole value is known.
class HtmlTextAreaTag : public HtmlTagBase<HtmlTextAreaTag> {
public:
    using HtmlTagBase::HtmlTagBase;
    bool Parse(std::string_view tagText) override;
    void Apply(HtmlItem& item) override;
    void Closed() override;
    bool CollectsText() const override { return true; }
    void CollectText(std::string_view text) override;
    bool Recognises(std::string_view name) const override { return name == "textarea"; }

private:
    std::string name_;
    int cols_ = 0;
    int rows_ = 0;
    std::string value_;
};

class HtmlPageFeedTag : public HtmlTagBase<HtmlPageFeedTag> {
public:
    using HtmlTagBase::HtmlTagBase;
    bool Parse(std::string_view tagText) override;
    bool IsContainer() const override { return false; }
    bool Recognises(std::string_view name) const override { return name == "pf"; }
};

// Each colour has its own -1, so a page can set one of them and leave the others unset.
class HtmlBodyTag : public HtmlTagBase<HtmlBodyTag> {
public:
    using HtmlTagBase::HtmlTagBase;
    bool Parse(std::string_view tagText) override;
    void Apply(HtmlItem& item) override;
    CharacterEffect Effect() const override { return kSetsCollecting; }
    bool Recognises(std::string_view name) const override { return name == "body"; }

private:
    int backgroundColor_ = -1;
    int linkColor_ = -1;
    int activeLinkColor_ = -1;
    int visitedLinkColor_ = -1;
    std::string backgroundImage_;
    int textColor_ = -1;
};

class HtmlRootTag : public HtmlTagBase<HtmlRootTag> {
public:
    using HtmlTagBase::HtmlTagBase;
    bool Parse(std::string_view tagText) override;
    bool Recognises(std::string_view name) const override { return name == "html"; }
};

class HtmlHeadTag : public HtmlTagBase<HtmlHeadTag> {
public:
    using HtmlTagBase::HtmlTagBase;
    bool Parse(std::string_view tagText) override;
    void Apply(HtmlItem& item) override;
    CharacterEffect Effect() const override { return kSetsCollecting; }
    bool Recognises(std::string_view name) const override { return name == "head"; }
};

// Collects text as the text area does, but has no buffer or Closed override, so CollectText must
// pass each piece on itself.
class HtmlTitleTag : public HtmlTagBase<HtmlTitleTag> {
public:
    using HtmlTagBase::HtmlTagBase;
    bool Parse(std::string_view tagText) override;
    void Apply(HtmlItem& item) override;
    bool CollectsText() const override { return true; }
    void CollectText(std::string_view text) override;
    bool Recognises(std::string_view name) const override { return name == "title"; }
};
