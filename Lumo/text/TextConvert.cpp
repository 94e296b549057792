#include "text/TextConvert.h"

#include <cstdint>
#include <limits>

int TextCodePage = kUtf8CodePage;

namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned byte) { return (byte & 0xC0) == 0x80; }
bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Bytes of a text that is either bounded by a size or ends at its zero byte.
// Reading beyond the bound gives 0. For terminated text the rule below only
// reads a byte after checking every byte before it is non-zero, so it never
// passes the terminator.
class ByteReader {
public:
    ByteReader(const char* bytes, std::size_t size) : bytes_(reinterpret_cast<const unsigned char*>(bytes)), size_(size) {}
    unsigned operator[](std::size_t i) const { return i < size_ ? bytes_[i] : 0u; }

private:
    const unsigned char* bytes_;
    std::size_t size_;
};

constexpr std::size_t kTerminated = std::numeric_limits<std::size_t>::max();

bool ContinuationsAt(const ByteReader& b, std::size_t from, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) {
        if (!IsContinuation(b[from + k])) return false;
    }
    return true;
}

// Length of the single character (or 3-byte-coded surrogate pair) at i; 0 when
// no well-formed character starts there, including a zero byte.
std::size_t CharacterLength(const ByteReader& b, std::size_t i) {
    const unsigned lead = b[i];
    if (lead == 0) return 0;
    if (lead < 0x80) return 1;
    if ((lead & 0xF8) == 0xF0) return ContinuationsAt(b, i + 1, 3) ? 4 : 0;
    if ((lead & 0xF0) == 0xE0) {
        if (!ContinuationsAt(b, i + 1, 2)) return 0;
        if (lead == 0xED && b[i + 3] == 0xED && ContinuationsAt(b, i + 4, 2)) return 6;
        return 3;
    }
    if ((lead & 0xE0) == 0xC0) return ContinuationsAt(b, i + 1, 1) ? 2 : 0;
    return 0;
}

// A variation selector (U+FE00..U+FE3F) or a skin-tone modifier
// (U+1F3FB..U+1F3FF) at i: its length, else 0.
std::size_t ModifierLength(const ByteReader& b, std::size_t i) {
    if (b[i] == 0xEF && b[i + 1] == 0xB8 && IsContinuation(b[i + 2])) return 3;
    if (b[i] == 0xF0 && b[i + 1] == 0x9F && b[i + 2] == 0x8F && b[i + 3] >= 0xBB && b[i + 3] <= 0xBF) return 4;
    return 0;
}

bool IsJoinerAt(const ByteReader& b, std::size_t i) { return b[i] == 0xE2 && b[i + 1] == 0x80 && b[i + 2] == 0x8D; }

// The cluster at i: a character, at most one modifier, and every character
// chained on by zero-width joiners (walked in a loop). A joiner followed by
// nothing readable adds only itself; an ASCII character after a joiner ends the
// chain.
std::size_t ClusterLength(const ByteReader& b, std::size_t i) {
    std::size_t length = CharacterLength(b, i);
    if (length <= 1) return 1;  // ASCII, or a byte that starts nothing: one byte
    for (;;) {
        length += ModifierLength(b, i + length);
        if (!IsJoinerAt(b, i + length)) return length;
        length += 3;
        const std::size_t next = CharacterLength(b, i + length);
        length += next;
        if (next <= 1) return length;
    }
}

// Decodes the sequence at byte `pos` of `text` into a code point; returns the
// bytes used, 0 when malformed. Overlong forms pass; 3-byte-coded surrogates
// come out as surrogate values.
std::size_t DecodeSequence(std::string_view text, std::size_t pos, char32_t& code) {
    if (pos >= text.size()) return 0;
    const ByteReader b(text.data() + pos, text.size() - pos);
    const unsigned lead = b[0];
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    if ((lead & 0xF8) == 0xF0) {
        if (!ContinuationsAt(b, 1, 3)) return 0;
        code = (lead & 0x07u) << 18 | (b[1] & 0x3Fu) << 12 | (b[2] & 0x3Fu) << 6 | (b[3] & 0x3Fu);
        return code <= 0x10FFFF ? 4 : 0;
    }
    if ((lead & 0xF0) == 0xE0) {
        if (!ContinuationsAt(b, 1, 2)) return 0;
        code = (lead & 0x0Fu) << 12 | (b[1] & 0x3Fu) << 6 | (b[2] & 0x3Fu);
        return 3;
    }
    if ((lead & 0xE0) == 0xC0) {
        if (!ContinuationsAt(b, 1, 1)) return 0;
        code = (lead & 0x1Fu) << 6 | (b[1] & 0x3Fu);
        return 2;
    }
    return 0;
}

void AppendUnits(std::u16string& out, char32_t code) {
    if (code < 0x10000) {
        out += static_cast<char16_t>(code);
        return;
    }
    code -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (code >> 10));
    out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
}

void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | code >> 18);
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

template <typename Char>
std::basic_string_view<Char> UpToZero(std::basic_string_view<Char> text) {
    const auto zero = text.find(Char{0});
    return zero == text.npos ? text : text.substr(0, zero);
}

}  // namespace

std::u16string ToWide(std::string_view narrow) {
    narrow = UpToZero(narrow);
    std::u16string wide;
    wide.reserve(narrow.size());
    std::size_t pos = 0;
    while (pos < narrow.size()) {
        char32_t code = 0;
        const std::size_t used = DecodeSequence(narrow, pos, code);
        if (used == 0) {
            wide += kReplacement;
            ++pos;
            continue;
        }
        AppendUnits(wide, code);
        pos += used;
    }
    return wide;
}

std::string ToNarrow(std::u16string_view wide) {
    wide = UpToZero(wide);
    std::string narrow;
    narrow.reserve(wide.size() * 3);
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const char32_t unit = wide[i];
        if (IsHighSurrogate(unit) && i + 1 < wide.size() && IsLowSurrogate(wide[i + 1])) {
            AppendUtf8(narrow, 0x10000 + ((unit - 0xD800) << 10) + (wide[i + 1] - 0xDC00u));
            ++i;
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            AppendUtf8(narrow, kReplacement);
        } else {
            AppendUtf8(narrow, unit);
        }
    }
    return narrow;
}

bool Utf8ToWide(std::string_view utf8, std::u16string& out) {
    out.clear();
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t code = 0;
        const std::size_t used = DecodeSequence(utf8, pos, code);
        if (used == 0) return false;
        AppendUnits(out, code);
        pos += used;
    }
    return true;
}

bool Utf16ToWide(const void* bytes, std::size_t byteLength, std::u16string& out) {
    out.clear();
    const auto* data = static_cast<const unsigned char*>(bytes);
    const std::size_t count = byteLength / 2;
    auto unitAt = [data](std::size_t i) { return static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8); };
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const char16_t unit = unitAt(i);
        if (IsLowSurrogate(unit)) return false;
        out += unit;
        if (IsHighSurrogate(unit) && i + 1 < count && IsLowSurrogate(unitAt(i + 1))) out += unitAt(++i);
    }
    return true;
}

void WideToUtf8(std::u16string_view wide, std::string& out) {
    out.clear();
    out.reserve(wide.size() * 3);
    for (const char16_t unit : wide) {
        if (unit != 0) AppendUtf8(out, unit);
    }
}

std::size_t Utf8BomLength(const void* bytes, std::size_t size) {
    const auto* b = static_cast<const unsigned char*>(bytes);
    return size >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF ? 3 : 0;
}

std::size_t Utf16BomLength(const void* bytes, std::size_t size) {
    const auto* b = static_cast<const unsigned char*>(bytes);
    return size >= 2 && b[0] == 0xFF && b[1] == 0xFE ? 2 : 0;
}

std::size_t Utf8CharLength(const char* p) {
    if (p == nullptr) return 0;
    return ClusterLength(ByteReader(p, kTerminated), 0);
}

std::size_t Utf8CharLength(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return 0;
    return ClusterLength(ByteReader(text.data() + pos, text.size() - pos), 0);
}

std::size_t CharLength(const char* p) { return Utf8CharLength(p); }

std::size_t CharLength(std::string_view text, std::size_t pos) { return Utf8CharLength(text, pos); }
