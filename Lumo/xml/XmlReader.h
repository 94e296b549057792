// Reads the XML subset the toolkit writes into a JsonNode tree: nested
// elements, element text and comments. Each element becomes a node keyed by
// its name; an element without child elements keeps its text (entities
// decoded) as the value; the comments before an element are joined into its
// node's `type`. Declarations and self-closing elements are skipped; a start
// tag with attributes makes an element no end tag matches, so it fails.
// Reading stops at the first element that does not close, leaving what was
// read before it; nesting deeper than kMaxJsonDepth fails the same way.
#pragma once

#include "json/JsonNode.h"

#include <cstddef>
#include <string>
#include <string_view>

class XmlReader {
public:
    explicit XmlReader(std::string_view text) : text_(text) {}

    // Reads one element into `node` (cleared first). On failure the position
    // goes back to where the element began.
    bool ReadElement(JsonNode& node);

private:
    enum class TagKind { None, Start, End };

    // Text outside markup, gathered while a tag is looked for.
    struct TextPieces {
        std::string_view first;
        std::string joined;  // used once a second piece arrives
        int count = 0;
        void Add(std::string_view piece);
        std::string_view Text() const { return count > 1 ? std::string_view(joined) : first; }
    };

    // The next start or end tag. Comments on the way are appended to
    // `commentsTo.type`; declarations and self-closing tags are passed over.
    // With `text`, the text outside markup before the tag is gathered there.
    TagKind ReadTag(JsonNode& commentsTo, std::string_view& name, TextPieces* text);
    // The rest of a comment whose start `tag` was read: false when the text
    // ends before the comment does.
    bool ReadComment(std::string_view tag, JsonNode& commentsTo);

    std::string_view text_;
    std::size_t pos_ = 0;
    int depth_ = 0;
};
