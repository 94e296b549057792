// The tolerant JSON reader behind JsonNode::ParseJsonText.
//
// The scanner skips white space, commas and every multi-byte character
// between tokens, so a byte-order mark or stray text in other scripts before a
// token is passed over. It never reports where an error is; whatever was built
// before an error stays in the tree. Bare words (numbers, true, false, and any
// other word) are read up to the next comma or closing character. Nesting
// deeper than kMaxJsonDepth stops the parse, which then fails.
//
// A parse runs in two passes: the scanner records the nodes on a JsonTape,
// then the tape builds them, each child list allocated once at its size.
#pragma once

#include "json/JsonNode.h"
#include "json/JsonTape.h"

#include <cstddef>
#include <string_view>

class JsonParser {
public:
    explicit JsonParser(std::string_view text, std::size_t position = 0);

    // Parses one object (or, when the text holds no object, one array whose
    // elements get empty keys) into `node`. `objectEnd` is set just past the
    // object when an object was read.
    bool Parse(JsonNode& node, std::size_t* objectEnd);
    // The same, into `tape` (cleared first): the nodes Parse would append.
    bool Scan(JsonTape& tape, std::size_t* objectEnd);

    // How far the parser has read.
    std::size_t Position() const { return pos_; }

private:
    // A raw string or bare word: its text and whether it holds a backslash.
    struct Token {
        std::string_view text;
        bool escaped = false;
    };

    // A tape entry of `kind` keyed by the raw `key`, and its raw value.
    static JsonTapeEntry TapeEntry(JsonTapeKind kind, const Token& key);
    static void SetValue(JsonTapeEntry& entry, const Token& value);

    // Where the next token starts: past white space, commas (when
    // `skipCommas`) and multi-byte characters. The end of the text when none.
    std::size_t SkipSeparators(std::size_t from, bool skipCommas) const;
    // Consumes `c` at the next token. Otherwise false, the position left at
    // `closing` or at the end when the scan stopped there and unchanged for
    // any other character.
    bool Expect(char c, char closing);
    // Consumes one comma after white space, when there is one.
    void SkipComma();
    // A double-quoted string at the next token, raw (escapes not decoded).
    bool ReadString(char closing, Token& token);
    // The rest of a string whose opening quote was consumed. The end of the
    // text before the closing quote fails.
    bool ReadStringBody(Token& token);
    // The first word of the bytes up to a comma (consumed) or `closing` (not
    // consumed); the end of the text fails, and so does `closing` with nothing
    // before it.
    bool ReadLiteral(char closing, Token& token);

    // What the next value is, consuming its opening character.
    enum class ValueStart { Object, Array, String, Literal, None };
    ValueStart StartValue(char closing);

    // Members of an object whose "{" was consumed, added to the tape as
    // children of `parent`; consumes "}".
    bool ParseObject(std::size_t parent);
    // Elements of an array whose "[" was consumed, added as children of
    // `parent` with empty keys; consumes "]".
    void ParseArray(std::size_t parent);

    // The same once the level is entered; array elements get `key`.
    bool ParseMembers(std::size_t parent);
    void ParseElements(std::size_t parent, const Token& key);

    // Counts one more level of nesting; false (and the parse stopped) past
    // the limit.
    bool Enter();
    void Leave() { --depth_; }

    // Byte length of the multi-byte character at `at`; 1 when the byte
    // starts none.
    std::size_t WideCharLength(std::size_t at) const;

    std::string_view text_;
    std::size_t pos_;
    int depth_ = 0;
    bool stopped_ = false;
    JsonTape* tape_ = nullptr;
};
