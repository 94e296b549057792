#include "json/JsonParser.h"

#include "text/TextConvert.h"

#include <array>

namespace {

constexpr const char* kArrayType = "array";
constexpr const char* kArrayValueType = "arrayvalue";
constexpr const char* kValueType = "value";

// Bytes the scanner passes over between tokens.
constexpr bool IsSkipped(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ','; }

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

void AssignUnescaped(std::string& target, std::string_view raw) {
    if (raw.find('\\') == std::string_view::npos) {
        target.assign(raw);
    } else {
        target = JsonUnescape(raw);
    }
}

}  // namespace

JsonParser::JsonParser(std::string_view text, std::size_t position)
    : text_(text), pos_(position < text.size() ? position : text.size()) {}

bool JsonParser::Parse(JsonNode& node, std::size_t* objectEnd) {
    if (Expect('{', ',')) {
        if (!Enter()) return false;
        const bool result = ParseMembers(node);
        Leave();
        if (objectEnd != nullptr) *objectEnd = pos_;
        return result && !stopped_;
    }
    if (!Expect('[', ',') || !Enter()) return false;
    ParseElements(node, std::string());
    Leave();
    return !stopped_;
}

bool JsonParser::Enter() {
    if (depth_ >= kMaxJsonDepth) stopped_ = true;
    if (stopped_) return false;
    ++depth_;
    return true;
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

bool JsonParser::Expect(char c, char closing) {
    const std::size_t start = pos_;
    while (pos_ < text_.size()) {
        const auto ch = static_cast<unsigned char>(text_[pos_]);
        if (ch < 0x80) {
            // The expected character is taken before separators are skipped,
            // so expecting a comma consumes one.
            if (ch == static_cast<unsigned char>(c)) {
                ++pos_;
                return true;
            }
            if (IsSkipped(ch)) {
                ++pos_;
                continue;
            }
            if (ch != static_cast<unsigned char>(closing)) pos_ = start;
            return false;
        }
        const std::size_t length = WideCharLength(pos_);
        if (length <= 1) {
            pos_ = start;
            return false;
        }
        pos_ += length;
    }
    return false;
}

bool JsonParser::ReadString(char closing, std::string_view& raw) {
    if (!Expect('"', closing)) return false;
    const std::size_t start = pos_;
    const std::size_t size = text_.size();
    std::size_t backslashes = 0;
    while (pos_ < size) {
        std::size_t i = pos_;
        while (i < size && !kStringStops[static_cast<unsigned char>(text_[i])]) ++i;
        if (i != pos_) backslashes = 0;
        if (i >= size) break;
        if (text_[i] == '\\') {
            ++backslashes;
            pos_ = i + 1;
            continue;
        }
        // A quote after an odd number of backslashes belongs to the string.
        pos_ = i + 1;
        if (backslashes % 2 == 0) {
            raw = text_.substr(start, i - start);
            return true;
        }
        backslashes = 0;
    }
    pos_ = size;
    return false;
}

bool JsonParser::ReadLiteral(char closing, std::string_view& word) {
    const std::size_t start = pos_;
    std::size_t end = start;
    while (end < text_.size() && text_[end] != ',' && text_[end] != closing) ++end;
    if (end >= text_.size()) {
        pos_ = text_.size();
        return false;
    }
    if (text_[end] == closing && end == start) return false;
    word = FirstWord(text_.substr(start, end - start));
    pos_ = text_[end] == ',' ? end + 1 : end;
    return true;
}

bool JsonParser::ParseMembers(JsonNode& node) {
    bool result = false;
    std::string_view text;
    if (ReadString('}', text)) {
        for (;;) {
            if (!Expect(':', '}')) break;
            result = true;
            JsonNode& child = node.children.emplace_back();
            AssignUnescaped(child.key, text);
            if (Expect('{', '}')) {
                // The member stays whatever the nested object gives.
                if (!Enter()) return false;
                ParseMembers(child);
                Leave();
            } else if (Expect('[', '}')) {
                // The elements become children of this object, under the key.
                const std::string arrayKey = std::move(child.key);
                node.children.pop_back();
                if (!Enter()) return false;
                ParseElements(node, arrayKey);
                Leave();
            } else if (ReadString('}', text)) {
                AssignUnescaped(child.value, text);
            } else if (ReadLiteral('}', text)) {
                if (text == "null") {
                    node.children.pop_back();
                } else {
                    child.type = kValueType;
                    AssignUnescaped(child.value, text);
                }
            } else {
                node.children.pop_back();
                result = false;
                break;
            }
            if (stopped_) return false;
            Expect(',', '}');
            if (!ReadString('}', text)) break;
        }
    }
    Expect('}', '}');
    return result;
}

void JsonParser::ParseElements(JsonNode& node, const std::string& key) {
    std::string_view text;
    for (;;) {
        JsonNode& element = node.children.emplace_back();
        element.key = key;
        element.type = kArrayType;
        if (Expect('{', ']')) {
            if (!Enter()) return;
            ParseMembers(element);
            Leave();
        } else if (Expect('[', ']')) {
            if (!Enter()) return;
            ParseElements(element, std::string());
            Leave();
        } else if (ReadString(']', text)) {
            AssignUnescaped(element.value, text);
        } else if (ReadLiteral(']', text)) {
            element.type = kArrayValueType;
            if (text != "null") AssignUnescaped(element.value, text);
        } else {
            node.children.pop_back();
            Expect(']', ']');
            return;
        }
        if (stopped_) return;
        Expect(',', ']');
    }
}
