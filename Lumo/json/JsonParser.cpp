#include "json/JsonParser.h"

#include "text/TextConvert.h"

#include <array>

namespace {

// Bytes the scanner passes over between tokens (the comma aside).
constexpr bool IsSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Separators of the words in a bare literal.
constexpr bool IsBlank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Bytes that end a run of plain string content: the quote, the backslash.
constexpr std::array<bool, 256> MakeStringStops() {
    std::array<bool, 256> stops{};
    stops['"'] = true;
    stops['\\'] = true;
    return stops;
}
constexpr std::array<bool, 256> kStringStops = MakeStringStops();

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

std::string_view FirstWord(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size() && IsBlank(static_cast<unsigned char>(text[begin]))) ++begin;
    std::size_t end = begin;
    while (end < text.size() && !IsBlank(static_cast<unsigned char>(text[end]))) ++end;
    return text.substr(begin, end - begin);
}

}  // namespace

JsonParser::JsonParser(std::string_view text, std::size_t position)
    : text_(text), pos_(position < text.size() ? position : text.size()) {}

bool JsonParser::Parse(JsonNode& node, std::size_t* objectEnd) {
    // One tape a thread, kept between parses: a new one would allocate (and
    // the system fault in) its storage afresh for every large text. Beyond
    // about a million nodes (texts of tens of megabytes) it is not kept.
    constexpr std::size_t kKeptTapeEntries = std::size_t{1} << 20;
    thread_local JsonTape tape;
    const bool result = Scan(tape, objectEnd);
    tape.AppendTo(node);
    tape.Trim(kKeptTapeEntries);
    return result;
}

bool JsonParser::Scan(JsonTape& tape, std::size_t* objectEnd) {
    tape.Clear();
    tape_ = &tape;
    if (Expect('{', ',')) {
        const bool result = ParseObject(JsonTape::kRoot);
        if (objectEnd != nullptr) *objectEnd = pos_;
        return result && !stopped_;
    }
    if (!Expect('[', ',')) return false;
    ParseArray(JsonTape::kRoot);
    return !stopped_;
}

inline JsonTapeEntry JsonParser::TapeEntry(JsonTapeKind kind, const Token& key) {
    JsonTapeEntry entry;
    entry.kind = kind;
    entry.key = key.text;
    entry.keyEscaped = key.escaped;
    return entry;
}

inline void JsonParser::SetValue(JsonTapeEntry& entry, const Token& value) {
    entry.value = value.text;
    entry.valueEscaped = value.escaped;
}

// The scanner's helpers are inline: the library is built position-independent,
// where the compiler would otherwise keep each of them a call of its own.
inline bool JsonParser::Enter() {
    if (depth_ >= kMaxJsonDepth) stopped_ = true;
    if (stopped_) return false;
    ++depth_;
    return true;
}

inline std::size_t JsonParser::WideCharLength(std::size_t at) const {
    const auto* b = reinterpret_cast<const unsigned char*>(text_.data()) + at;
    const std::size_t left = text_.size() - at;
    // Fast path for the common three-byte character (CJK text) that is not
    // followed by a byte that could extend it (a modifier, a joiner or the
    // second half of a surrogate pair).
    if ((b[0] & 0xF0) == 0xE0 && left >= 3 && IsContinuation(b[1]) && IsContinuation(b[2])) {
        if (left == 3) return 3;
        const unsigned char next = b[3];
        if (next < 0x80 || (next != 0xE2 && next != 0xED && next != 0xEF && next != 0xF0)) return 3;
    }
    std::size_t length = CharLength(text_, at);
    // A cluster may end in an ASCII character chained on by a joiner; that
    // character is a token of its own here, never part of the skipped text.
    if (length > 1 && static_cast<unsigned char>(text_[at + length - 1]) < 0x80) --length;
    return length;
}

inline std::size_t JsonParser::SkipSeparators(std::size_t at, bool skipCommas) const {
    while (at < text_.size()) {
        const auto ch = static_cast<unsigned char>(text_[at]);
        if (ch < 0x80) {
            if (IsSpace(ch) || (skipCommas && ch == ',')) {
                ++at;
                continue;
            }
            return at;
        }
        const std::size_t length = WideCharLength(at);
        if (length <= 1) return at;  // a byte that starts no character: a token of its own
        at += length;
    }
    return at;
}

inline bool JsonParser::Expect(char c, char closing) {
    // Compact text has no separators before most tokens (a comma, though,
    // is one itself).
    if (c != ',' && pos_ < text_.size() && text_[pos_] == c) {
        ++pos_;
        return true;
    }
    const std::size_t at = SkipSeparators(pos_, true);
    if (at >= text_.size()) {
        pos_ = text_.size();
        return false;
    }
    if (text_[at] == c) {
        pos_ = at + 1;
        return true;
    }
    if (text_[at] == closing) pos_ = at;
    return false;
}

inline void JsonParser::SkipComma() {
    if (pos_ < text_.size() && text_[pos_] == ',') {
        ++pos_;
        return;
    }
    const std::size_t at = SkipSeparators(pos_, false);
    if (at < text_.size() && text_[at] == ',') pos_ = at + 1;
}

inline bool JsonParser::ReadString(char closing, Token& token) { return Expect('"', closing) && ReadStringBody(token); }

inline bool JsonParser::ReadStringBody(Token& token) {
    const std::size_t start = pos_;
    const std::size_t size = text_.size();
    token.escaped = false;
    std::size_t backslashes = 0;
    while (pos_ < size) {
        std::size_t i = pos_;
        while (i < size && !kStringStops[static_cast<unsigned char>(text_[i])]) ++i;
        if (i != pos_) backslashes = 0;
        if (i >= size) break;
        pos_ = i + 1;
        if (text_[i] == '\\') {
            ++backslashes;
            token.escaped = true;
            continue;
        }
        // A quote after an odd number of backslashes belongs to the string.
        if (backslashes % 2 == 0) {
            token.text = text_.substr(start, i - start);
            return true;
        }
        backslashes = 0;
    }
    pos_ = size;
    return false;
}

inline bool JsonParser::ReadLiteral(char closing, Token& token) {
    const std::size_t start = pos_;
    std::size_t end = start;
    while (end < text_.size() && text_[end] != ',' && text_[end] != closing) ++end;
    if (end >= text_.size()) {
        pos_ = text_.size();
        return false;
    }
    if (text_[end] == closing && end == start) return false;
    token.text = FirstWord(text_.substr(start, end - start));
    token.escaped = token.text.find('\\') != std::string_view::npos;
    pos_ = text_[end] == ',' ? end + 1 : end;
    return true;
}

// The value readers are tried in order (object, array, string, bare word);
// each skips the same separators first, so one look at the next token tells
// which of them would succeed.
inline JsonParser::ValueStart JsonParser::StartValue(char closing) {
    const std::size_t at = SkipSeparators(pos_, true);
    if (at >= text_.size()) {
        pos_ = text_.size();
        return ValueStart::None;
    }
    switch (text_[at]) {
        case '{': pos_ = at + 1; return ValueStart::Object;
        case '[': pos_ = at + 1; return ValueStart::Array;
        case '"': pos_ = at + 1; return ValueStart::String;
        default: break;
    }
    if (text_[at] == closing) {
        pos_ = at;  // a bare word needs something before the closing character
        return ValueStart::None;
    }
    return ValueStart::Literal;  // read from the unskipped position
}

inline bool JsonParser::ParseObject(std::size_t parent) {
    if (!Enter()) return false;
    const bool result = ParseMembers(parent);
    Leave();
    return result;
}

inline void JsonParser::ParseArray(std::size_t parent) {
    if (!Enter()) return;
    ParseElements(parent, Token());
    Leave();
}

inline bool JsonParser::ParseMembers(std::size_t parent) {
    bool result = false;
    Token key;
    Token value;
    if (ReadString('}', key)) {
        for (;;) {
            if (!Expect(':', '}')) break;
            result = true;
            const ValueStart start = StartValue('}');
            JsonTapeEntry child = TapeEntry(JsonTapeKind::Member, key);
            if (start == ValueStart::Array) {
                // The elements become children of this object, under the key.
                if (!Enter()) return false;
                ParseElements(parent, key);
                Leave();
            } else if (start == ValueStart::Object) {
                // The member stays whatever the nested object gives.
                ParseObject(tape_->Add(parent, child));
            } else if (start == ValueStart::String && ReadStringBody(value)) {
                SetValue(child, value);
                tape_->Add(parent, child);
            } else if (start == ValueStart::Literal && ReadLiteral('}', value)) {
                // A member whose value is null is left out.
                if (value.text != "null") {
                    child.kind = JsonTapeKind::BareMember;
                    SetValue(child, value);
                    tape_->Add(parent, child);
                }
            } else {
                result = false;
                break;
            }
            if (stopped_) return false;
            SkipComma();
            if (!ReadString('}', key)) break;
        }
    }
    Expect('}', '}');
    return result;
}

inline void JsonParser::ParseElements(std::size_t parent, const Token& key) {
    Token value;
    for (;;) {
        const ValueStart start = StartValue(']');
        if (start == ValueStart::None) break;
        JsonTapeEntry element = TapeEntry(JsonTapeKind::Element, key);
        if (start == ValueStart::Object) {
            ParseObject(tape_->Add(parent, element));
        } else if (start == ValueStart::Array) {
            ParseArray(tape_->Add(parent, element));
        } else if (start == ValueStart::String && ReadStringBody(value)) {
            SetValue(element, value);
            tape_->Add(parent, element);
        } else if (start == ValueStart::Literal && ReadLiteral(']', value)) {
            // null gives an element with an empty value.
            element.kind = JsonTapeKind::BareElement;
            if (value.text != "null") SetValue(element, value);
            tape_->Add(parent, element);
        } else {
            break;
        }
        if (stopped_) return;
        SkipComma();
    }
    Expect(']', ']');
}
