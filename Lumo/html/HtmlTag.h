// The base of the HTML tag classes. The document keeps one prototype per
// class; opening a tag asks the prototypes which one recognises the tag text,
// lets it read its attributes and do its opening work, and pushes a clone of
// it on the open-tag stack. The clone styles every character inside it and
// does its closing work when it is removed.
#pragma once

#include "html/HtmlItem.h"

#include <memory>
#include <string_view>

class HtmlDocument;

class HtmlTag {
public:
    explicit HtmlTag(HtmlDocument* document) : document_(document) {}
    virtual ~HtmlTag() = default;

    // Recognises the tag text (between '<' and '>'), reads the attributes of
    // an opening tag and does the tag's work on opening or closing; false when
    // the text is not this tag.
    virtual bool Parse(std::string_view tagText) = 0;
    // A copy with the attributes read by the last Parse.
    virtual std::unique_ptr<HtmlTag> Clone() const = 0;
    // Styles one character item.
    virtual void Apply(HtmlItem&) {}
    // Whether the tag is pushed on the open-tag stack.
    virtual bool IsContainer() const { return true; }

    // Whether `name` (lowered) is one of this class's tag names.
    virtual bool Recognises(std::string_view name) const = 0;
    // The open copy was pushed on the stack / is being removed from it (the
    // closing work that follows the tag's own closing text, or a clear).
    virtual void Opened() {}
    virtual void Closed() {}
    // What Apply does besides styling the item, for tags whose Apply sets
    // state of the document at every character.
    enum CharacterEffect {
        kNoEffect = 0,
        kAlignsLine = 1,      // p, center: the last line's alignment
        kSelectsList = 2,     // ol, ul: the current list
        kSetsCollecting = 3,  // body, head: whether characters are added
        kLinks = 4,           // a: the item's link is the current link
    };
    static constexpr int kCharacterEffects = 5;
    virtual CharacterEffect Effect() const { return kNoEffect; }
    // Tags that collect the characters inside them (title, textarea): Apply
    // does the same, but the document calls this alone for characters whose
    // style it already knows.
    virtual bool CollectsText() const { return false; }
    virtual void CollectText(std::string_view) {}

    // The position of the tag's class in the document's prototype list.
    int FactoryIndex() const { return factoryIndex_; }
    HtmlDocument* Document() const { return document_; }

protected:
    HtmlTag(const HtmlTag&) = default;
    HtmlTag& operator=(const HtmlTag&) = delete;

    // Whether the tag text names this class; isClosing as MatchTagName gives it.
    bool Matches(std::string_view tagText, bool& isClosing) const;

    HtmlDocument* document_;

private:
    friend class HtmlDocument;
    int factoryIndex_ = -1;
};

// Implements Clone for a tag class by copying it.
template <typename Derived>
class HtmlTagBase : public HtmlTag {
public:
    using HtmlTag::HtmlTag;
    std::unique_ptr<HtmlTag> Clone() const override {
        return std::make_unique<Derived>(static_cast<const Derived&>(*this));
    }
};
