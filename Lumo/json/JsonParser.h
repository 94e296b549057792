// The tolerant JSON reader behind JsonNode::ParseJsonText.
//
// The scanner skips white space, commas and every multi-byte character
// between tokens, so a byte-order mark or stray text in other scripts before a
// token is passed over. It never reports where an error is; whatever was built
// before an error stays in the tree. Bare words (numbers, true, false, and any
// other word) are read up to the next comma or closing character. Nesting
// deeper than kMaxJsonDepth stops the parse, which then fails.
#pragma once

#include "json/JsonNode.h"

#include <cstddef>
#include <string>
#include <string_view>

class JsonParser {
public:
    explicit JsonParser(std::string_view text, std::size_t position = 0);

    // Parses one object (or, when the text holds no object, one array whose
    // elements get empty keys) into `node`. `objectEnd` is set just past the
    // object when an object was read.
    bool Parse(JsonNode& node, std::size_t* objectEnd);

    // How far the parser has read.
    std::size_t Position() const { return pos_; }

private:
    // Consumes `c` after any white space, commas (unless `c` is the comma)
    // and multi-byte characters. Stops with false at `closing` (unless it is `c`) or at the end; any
    // other character gives false with the position put back.
    bool Expect(char c, char closing);
    // A double-quoted string, raw (escapes not decoded).
    bool ReadString(char closing, std::string_view& raw);
    // The first word of the bytes up to a comma (consumed) or `closing` (not
    // consumed); the end of the text fails, and so does `closing` with nothing
    // before it.
    bool ReadLiteral(char closing, std::string_view& word);

    // Members of an object whose "{" was consumed, into `node`; consumes "}".
    bool ParseMembers(JsonNode& node);
    // Elements of an array whose "[" was consumed, appended to `node` with
    // `key`; consumes "]".
    void ParseElements(JsonNode& node, const std::string& key);

    // Counts one more level of nesting; false (and the parse stopped) past
    // the limit.
    bool Enter();
    void Leave() { --depth_; }

    // Byte length of the multi-byte character at the position; 1 when the
    // byte starts none.
    std::size_t WideCharLength(std::size_t at) const;

    std::string_view text_;
    std::size_t pos_;
    int depth_ = 0;
    bool stopped_ = false;
};
