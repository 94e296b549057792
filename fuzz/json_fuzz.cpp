// Feeds arbitrary bytes to the JSON reader and checks the writer on what it
// built: whatever the tree, the written text must be strict JSON, and so must
// the text written after reading that text back. The stream reader must build
// the same tree as the string reader, and the escape coder must round-trip.
#include "json/JsonNode.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

namespace {

// A strict JSON checker (RFC 8259 grammar; string contents are not checked
// for UTF-8 since the tree carries bytes as they came).
class StrictJson {
public:
    explicit StrictJson(std::string_view text) : text_(text) {}

    bool IsDocument() {
        SkipSpace();
        if (!Value(0)) return false;
        SkipSpace();
        return pos_ == text_.size();
    }

private:
    bool Value(int depth) {
        if (depth > 4096 || pos_ >= text_.size()) return false;
        switch (text_[pos_]) {
            case '{': return Object(depth);
            case '[': return Array(depth);
            case '"': return String();
            case 't': return Word("true");
            case 'f': return Word("false");
            case 'n': return Word("null");
            default: return Number();
        }
    }
    bool Object(int depth) {
        ++pos_;
        SkipSpace();
        if (Take('}')) return true;
        for (;;) {
            SkipSpace();
            if (!String()) return false;
            SkipSpace();
            if (!Take(':')) return false;
            SkipSpace();
            if (!Value(depth + 1)) return false;
            SkipSpace();
            if (Take('}')) return true;
            if (!Take(',')) return false;
        }
    }
    bool Array(int depth) {
        ++pos_;
        SkipSpace();
        if (Take(']')) return true;
        for (;;) {
            SkipSpace();
            if (!Value(depth + 1)) return false;
            SkipSpace();
            if (Take(']')) return true;
            if (!Take(',')) return false;
        }
    }
    bool String() {
        if (!Take('"')) return false;
        while (pos_ < text_.size()) {
            const auto c = static_cast<unsigned char>(text_[pos_++]);
            if (c == '"') return true;
            if (c < 0x20) return false;
            if (c != '\\') continue;
            if (pos_ >= text_.size()) return false;
            const char e = text_[pos_++];
            if (e == 'u') {
                for (int i = 0; i < 4; ++i) {
                    if (pos_ >= text_.size() || !std::isxdigit(static_cast<unsigned char>(text_[pos_++]))) return false;
                }
            } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
                return false;
            }
        }
        return false;
    }
    bool Number() {
        Take('-');
        if (!Digits()) return false;
        if (Take('.') && !Digits()) return false;
        if (Take('e') || Take('E')) {
            if (!Take('+')) Take('-');
            if (!Digits()) return false;
        }
        return true;
    }
    bool Digits() {
        const std::size_t start = pos_;
        while (pos_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
        return pos_ > start;
    }
    bool Word(std::string_view word) {
        if (text_.substr(pos_, word.size()) != word) return false;
        pos_ += word.size();
        return true;
    }
    bool Take(char c) {
        if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
            return true;
        }
        return false;
    }
    void SkipSpace() {
        while (pos_ < text_.size() && std::string_view(" \t\r\n").find(text_[pos_]) != std::string_view::npos) ++pos_;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

std::string Rewrite(const std::string& text) {
    JsonNode node;
    node.ParseJsonText(text);
    std::string out;
    node.AppendJson(out);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    JsonNode node;
    std::size_t position = 0;
    node.ParseJsonText(text, &position);
    if (position > text.size()) std::abort();

    std::istringstream in(text);
    JsonNode fromStream;
    fromStream.ParseJson(in);
    JsonNode fromText;
    fromText.ParseJsonText(text);
    if (!(fromStream == fromText)) std::abort();

    std::string written;
    node.AppendJson(written);
    if (!StrictJson(written).IsDocument()) std::abort();
    if (!StrictJson(Rewrite(written)).IsDocument()) std::abort();

    // A \u0000 escape decodes to nothing, so only texts without zero bytes
    // come back whole.
    if (text.find('\0') == std::string::npos && JsonUnescape(JsonEscape(text)) != text) std::abort();
    return 0;
}
