// A page of the toolkit's HTML subset, turned into lines of laid-out items.
//
// The document is built one character at a time: each character becomes an
// item styled by the base style and every open tag, and is added to the last
// line, where it merges with the run before it. Tags are objects (HtmlTags.h);
// the layout happens while parsing, against `width`. A viewer sets the style
// fields and the width, calls Parse, and then reads `lines` (or
// CollectItems) to draw, hit-test and place form fields; it may also edit the
// items and call HtmlBlock::Measure(false) on a line it changed.
//
// Colours are 24-bit 0x00BBGGRR; -1 is none.
#pragma once

#include "html/HtmlBlock.h"
#include "html/HtmlItem.h"
#include "html/HtmlTag.h"

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class HtmlFontTag;
class HtmlListTag;

class HtmlDocument {
public:
    // Limits that keep hostile pages (chat replies are shown here) cheap.
    static constexpr std::size_t kMaxOpenTags = 256;
    static constexpr std::size_t kMaxParseBytes = 1u << 20;
    static constexpr std::size_t kMaxCollectedText = 64u << 10;  // title, a textarea's value
    static constexpr int kMaxFontSize = 256;
    static constexpr int kMaxExtent = 16384;  // image rectangles, field sizes, line heights
    static constexpr int kTagClasses = 19;

    HtmlDocument();
    // Deletes the prototypes, then the open tags, then the lines.
    ~HtmlDocument();
    HtmlDocument(const HtmlDocument&) = delete;
    HtmlDocument& operator=(const HtmlDocument&) = delete;

    // Parses UTF-8 text into the document, appending to its lines; tags left
    // open by an earlier Parse stay open. maxLines above 0 stops as soon as
    // the document has more lines. Reads at most kMaxParseBytes, and the text
    // ends at a zero byte.
    void Parse(std::string_view text, int maxLines);
    // True when some tag class recognised the tag text (and did its work).
    bool OpenTag(std::string_view tagText);
    // True when an open tag was closed (wherever it stands on the stack).
    bool CloseTag(std::string_view tagText);

    // Removes every open tag, each doing its closing work.
    void ClearOpenTags();
    void ClearLines();
    // False when the index is not a line's.
    bool RemoveBlock(int index);
    // Every item of every line, top to bottom and left to right; valid until
    // the lines change.
    std::vector<HtmlItem*> CollectItems();

    // The line model.
    // Adds a piece at the end, breaking the line when it does not fit.
    void AddItem(HtmlItem& item);
    // Starts a new line (height 0 or less: the height of "W"), or, with
    // `closed`, raises and closes an empty last line.
    void NewLine(int height, bool closed);
    // Measures and closes the last line when it has items or `force` is set.
    void EndLine(bool force);
    void SetLineAlign(int align);
    void SetLineVAlign(int valign);
    // Places every item and sets the document's width and height.
    void LayoutLines();

    // Styles an item with the base style and then every open tag, bottom first.
    void StyleItem(HtmlItem& item);
    // The text's size in the document font (face and size, no style); 0 by 0
    // without a device or font.
    void MeasureDocumentText(std::string_view text, int& width, int& height) const;
    // Appends to a collected text (title, textarea value) up to kMaxCollectedText.
    static void AppendCollected(std::string& target, std::string_view text);

    int width = 800;
    int height = 0;
    int backgroundColor = 0xffffff;
    int linkColor = 0xff0000;
    int activeLinkColor = 0x0000bb;
    int visitedLinkColor = 0x008000;
    std::string title;
    std::string backgroundImage;
    std::string face;
    int size = 12;
    int textColor = 0;
    int pageHeight = 0;
    int lineSpacing = 0;
    bool collecting = false;
    std::vector<std::unique_ptr<HtmlBlock>> lines;
    std::vector<std::unique_ptr<HtmlTag>> openTags;
    std::vector<std::unique_ptr<HtmlTag>> prototypes;
    std::string currentLink;
    HtmlListTag* currentList = nullptr;
    HtmlFontTag* baseStyle = nullptr;
    // When set, an <img> whose source it refuses is dropped before it is
    // sized, so its file is never opened (pages from outside may name any).
    std::function<bool(std::string_view)> acceptImage;

private:
    void ParseText(std::string_view text, int maxLines);
    // Reads the tag that starts after the '<' at `pos`; returns the position
    // after it, or `pos` itself when the '<' is an ordinary character.
    std::size_t ReadTag(std::string_view text, std::size_t pos);
    // One character (or entity) at `pos`; returns the position after it.
    std::size_t ReadCharacter(std::string_view text, std::size_t pos);
    // StyleItem for a character, from the styles kept for the open tags.
    void StyleCharacter(HtmlItem& item);
    void ForgetStyle() { styles_.clear(); }
    // Keeps the lists of open tags that collect text or set state at every
    // character; the stack changed.
    void TrackOpened(HtmlTag* tag);
    void TrackRemoved(HtmlTag* tag, std::size_t index);
    // The prototype index of a tag name, -1 when no class recognises it.
    int ClassOf(std::string_view name) const;
    void RemoveOpenTag(std::size_t index);
    void BreakLine(HtmlBlock& last, HtmlBlock& next, const HtmlItem& item);

    std::unique_ptr<HtmlFontTag> baseStyleOwner_;
    std::array<int, kTagClasses> openCounts_{};
    // styles_[k]: a blank item styled by the base style and the bottom k
    // open tags. Every character between two tags gets the same style, so
    // the open tags apply once each rather than once per character; a new
    // tag applies at the next character, and removing one drops the styles
    // above it.
    std::vector<HtmlItem> styles_;
    // The open tags that collect text, and per effect those that have one,
    // bottom first: at every character the top one of each effect applies
    // again, as the whole stack would.
    std::vector<HtmlTag*> collectors_;
    std::array<std::vector<HtmlTag*>, HtmlTag::kCharacterEffects> effectTags_;
    bool stackChanged_ = true;
    std::size_t styleLineCount_ = 0;
    const HtmlBlock* styleLastLine_ = nullptr;
    bool destroying_ = false;
};
