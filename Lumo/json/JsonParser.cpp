#include "json/JsonParser.h"

#include "text/TextConvert.h"

#include <array>

namespace {

const std::string kArrayType = "array";
const std::string kArrayValueType = "arrayvalue";
const std::string kValueType = "value";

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
    if (Expect('{', ',')) {
        const bool result = ParseObject(node);
        if (objectEnd != nullptr) *objectEnd = pos_;
        return result && !stopped_;
    }
    if (!Expect('[', ',')) return false;
    ParseArray(node);
    return !stopped_;
}

bool JsonParser::Enter() {
    if (depth_ >= kMaxJsonDepth) stopped_ = true;
    if (stopped_) return false;
    ++depth_;
    if (buildLists_.size() <= static_cast<std::size_t>(depth_)) buildLists_.resize(depth_ + 1);
    return true;
}

void JsonParser::MoveChildren(std::vector<JsonNode>& built, JsonNode& parent) {
    if (built.empty()) return;
    std::vector<JsonNode>& children = parent.children;
    children.reserve(children.size() + built.size());
    for (JsonNode& child : built) children.push_back(std::move(child));
    built.clear();
}

std::size_t JsonParser::WideCharLength(std::size_t at) const {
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

std::size_t JsonParser::SkipSeparators(std::size_t at, bool skipCommas) const {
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

bool JsonParser::Expect(char c, char closing) {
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

void JsonParser::SkipComma() {
    if (pos_ < text_.size() && text_[pos_] == ',') {
        ++pos_;
        return;
    }
    const std::size_t at = SkipSeparators(pos_, false);
    if (at < text_.size() && text_[at] == ',') pos_ = at + 1;
}

bool JsonParser::ReadString(char closing, Token& token) { return Expect('"', closing) && ReadStringBody(token); }

bool JsonParser::ReadStringBody(Token& token) {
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

bool JsonParser::ReadLiteral(char closing, Token& token) {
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
JsonParser::ValueStart JsonParser::StartValue(char closing) {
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

namespace {

void AssignText(std::string& target, std::string_view text, bool escaped) {
    if (escaped) {
        target = JsonUnescape(text);
    } else {
        target.assign(text);
    }
}

}  // namespace

bool JsonParser::ParseObject(JsonNode& node) {
    if (!Enter()) return false;
    std::vector<JsonNode>& built = BuildList();
    const bool result = ParseMembers(built);
    MoveChildren(built, node);
    Leave();
    return result;
}

void JsonParser::ParseArray(JsonNode& node) {
    if (!Enter()) return;
    std::vector<JsonNode>& built = BuildList();
    ParseElements(built, std::string());
    MoveChildren(built, node);
    Leave();
}

bool JsonParser::ParseMembers(std::vector<JsonNode>& built) {
    bool result = false;
    Token key;
    Token value;
    if (ReadString('}', key)) {
        for (;;) {
            if (!Expect(':', '}')) break;
            result = true;
            const ValueStart start = StartValue('}');
            if (start == ValueStart::Array) {
                // The elements become children of this object, under the key.
                std::string arrayKey;
                AssignText(arrayKey, key.text, key.escaped);
                if (!Enter()) return false;
                ParseElements(built, arrayKey);
                Leave();
            } else {
                JsonNode& child = built.emplace_back();
                AssignText(child.key, key.text, key.escaped);
                if (start == ValueStart::Object) {
                    // The member stays whatever the nested object gives.
                    ParseObject(child);
                } else if (start == ValueStart::String && ReadStringBody(value)) {
                    AssignText(child.value, value.text, value.escaped);
                } else if (start == ValueStart::Literal && ReadLiteral('}', value)) {
                    if (value.text == "null") {
                        built.pop_back();
                    } else {
                        child.type = kValueType;
                        AssignText(child.value, value.text, value.escaped);
                    }
                } else {
                    built.pop_back();
                    result = false;
                    break;
                }
            }
            if (stopped_) return false;
            SkipComma();
            if (!ReadString('}', key)) break;
        }
    }
    Expect('}', '}');
    return result;
}

void JsonParser::ParseElements(std::vector<JsonNode>& built, const std::string& key) {
    Token value;
    for (;;) {
        const ValueStart start = StartValue(']');
        if (start == ValueStart::None) break;
        JsonNode& element = built.emplace_back();
        element.key = key;
        element.type = kArrayType;
        if (start == ValueStart::Object) {
            ParseObject(element);
        } else if (start == ValueStart::Array) {
            ParseArray(element);
        } else if (start == ValueStart::String && ReadStringBody(value)) {
            AssignText(element.value, value.text, value.escaped);
        } else if (start == ValueStart::Literal && ReadLiteral(']', value)) {
            element.type = kArrayValueType;
            if (value.text != "null") AssignText(element.value, value.text, value.escaped);
        } else {
            built.pop_back();
            break;
        }
        if (stopped_) return;
        SkipComma();
    }
    Expect(']', ']');
}
