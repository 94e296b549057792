/*
 * Attribute and style lookups search a copy of the text with its names lowered, then cut the value
 * out of the original at the position found, so names match in any case while values keep theirs.
 * Numbers go through a decimal and a hexadecimal scanner that tell failure from zero; the colour,
 * size and integer parsers turn that failure into their own defaults. No function keeps state
 * between calls. The picture name check is the only one that asks the file system.
 */
#include "html/HtmlText.h"

#include "filesystem/FileSystem.h"

#include <cstdint>
#include <filesystem>
#include <system_error>

namespace {

// The three sets differ in ways that matter: a tab does not end a tag name, it does separate
// attributes, and numbers may also follow vertical tabs and form feeds.
bool IsLineSpace(char c) { return c == ' ' || c == '\n' || c == '\r'; }
bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsLowerLetter(char c) { return c >= 'a' && c <= 'z'; }
char Lowered(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// White space, then an optional sign; true when the sign was '-'.
bool SkipSpaceAndSign(std::string_view text, std::size_t& pos) {
    while (pos < text.size() && IsCSpace(text[pos])) ++pos;
    // Either sign is consumed: "+5" moves past the plus and returns false.
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) return text[pos++] == '-';
    return false;
}

// A search copy of the text in which names are lowered: from the start and
// after every separator, until one of the `stops` characters.
std::string LoweredNames(std::string_view text, std::string_view stops) {
    // The copy must keep the text's length, because positions found in it are used on the
    // original. HREF="A.htm" ALT=x becomes href="A.htm" alt=x.
    std::string copy(text);
    bool lowering = true;
    for (char& c : copy) {
        if (IsSeparator(c)) {
            lowering = true;
        } else if (stops.find(c) != std::string_view::npos) {
            lowering = false;
        } else if (lowering) {
            c = Lowered(c);
        }
    }
    return copy;
}

// The first occurrence of `key` in `copy` whose preceding byte is not one of
// those `continuesName` accepts; npos when none.
template <typename Predicate>
std::size_t FindWholeName(const std::string& copy, const std::string& key, Predicate continuesName) {
    // A match at position 0 has no preceding byte and is accepted at once; the loop tests this
    // before it reads copy[at - 1].
    std::size_t at = copy.find(key);
    while (at != std::string::npos && at > 0 && continuesName(copy[at - 1])) at = copy.find(key, at + 1);
    return at;
}

// Swaps the outer colour bytes and leaves green and the top byte: 0xff8000 becomes 0x0080ff.
std::uint32_t SwapRedAndBlue(std::uint32_t value) {
    return (value & 0xff00ff00u) | ((value & 0xffu) << 16) | ((value >> 16) & 0xffu);
}

struct NamedColor {
    const char* name;
    std::uint32_t rgb;
};

constexpr NamedColor kColorNames[] = {
    {"black", 0x000000}, {"white", 0xffffff}, {"red", 0xff0000},    {"green", 0x00ff00},
    {"blue", 0x0000ff},  {"yellow", 0xffff00}, {"pink", 0xff00ff},  {"gray", 0x808080},
    {"purple", 0x400080}, {"cyan", 0x00ffff},  {"orange", 0xff8000},
};

}  // namespace

std::string LowerAscii(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) c = Lowered(c);
    return lowered;
}

std::string TagNameOf(std::string_view tagText, bool& isClosing) {
    isClosing = false;
    std::size_t pos = 0;
    if (!tagText.empty() && tagText[0] == '/') {
        isClosing = true;
        pos = 1;
    }
    while (pos < tagText.size() && IsLineSpace(tagText[pos])) ++pos;
    std::string name;
    while (pos < tagText.size() && !IsLineSpace(tagText[pos])) name += Lowered(tagText[pos++]);
    return name;
}

bool MatchTagName(std::string_view tagText, std::string_view name, bool& isClosing) {
    isClosing = false;
    if (tagText.empty()) return false;
    // Whole names are compared, so "b" does not match "body" or "br".
    return TagNameOf(tagText, isClosing) == name;
}

std::string GetAttribute(std::string_view tagText, std::string_view name) {
    const std::string copy = LoweredNames(tagText, "=");
    const std::string key = std::string(name) + "=";
    // The letter check keeps "src" from being found inside "lowsrc=". The key includes the equals
    // sign, so the name must touch it.
    const std::size_t at = FindWholeName(copy, key, IsLowerLetter);
    if (at == std::string::npos) return {};
    return ReadAttributeValue(tagText, at + key.size());
}

std::string ReadAttributeValue(std::string_view tagText, std::size_t position) {
    if (position >= tagText.size()) return {};
    if (tagText[position] == '"') {
        const std::size_t start = position + 1;
        const std::size_t end = tagText.find('"', start);
        // Without a closing quote the value runs to the end of the text.
        return std::string(tagText.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    }
    const std::size_t end = tagText.find(' ', position);
    return std::string(tagText.substr(position, end == std::string_view::npos ? std::string_view::npos : end - position));
}

std::string GetStyleProperty(std::string_view styleText, std::string_view name) {
    const std::string copy = LoweredNames(styleText, ":;");
    const std::string key = std::string(name) + ":";
    // Hyphens count as part of a name here, so "color" in "background-color: red; color: blue"
    // gives "blue".
    const std::size_t at =
        FindWholeName(copy, key, [](char c) { return c == '-' || c == '_' || IsLowerLetter(c); });
    if (at == std::string::npos) return {};
    std::size_t start = at + key.size();
    while (start < styleText.size() && styleText[start] == ' ') ++start;
    const std::size_t end = styleText.find(';', start);
    return std::string(styleText.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

std::optional<int> ScanDecimal(std::string_view text, std::size_t& pos) {
    const bool negative = SkipSpaceAndSign(text, pos);
    // The negative limit is one larger, so that -2147483648 can still be read.
    const std::int64_t limit = negative ? -static_cast<std::int64_t>(INT32_MIN) : INT32_MAX;
    std::int64_t value = 0;
    bool digits = false;
    bool overflow = false;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
        digits = true;
        // Adding stops at the first overflow, which keeps the 64-bit value in range however many
        // digits follow.
        if (!overflow) {
            value = value * 10 + (text[pos] - '0');
            overflow = value > limit;
        }
        ++pos;
    }
    if (!digits || overflow) return std::nullopt;
    return static_cast<int>(negative ? -value : value);
}

std::optional<unsigned> ScanHex(std::string_view text) {
    std::size_t pos = 0;
    const bool negative = SkipSpaceAndSign(text, pos);
    // The prefix counts only with a hex digit behind it; "0x" alone reads as 0 and stops at the x.
    const bool prefixed = pos + 2 < text.size() && text[pos] == '0' && (text[pos + 1] == 'x' || text[pos + 1] == 'X');
    if (prefixed && HexDigit(text[pos + 2]) >= 0) pos += 2;
    std::uint64_t value = 0;
    bool digits = false;
    for (; pos < text.size() && HexDigit(text[pos]) >= 0; ++pos) {
        digits = true;
        value = value * 16 + static_cast<unsigned>(HexDigit(text[pos]));
        if (value > 0xffffffffu) return std::nullopt;
    }
    if (!digits) return std::nullopt;
    const auto result = static_cast<std::uint32_t>(value);
    // Wraps as unsigned, so "-1" gives 0xffffffff.
    return negative ? 0u - result : result;
}

int ParseHtmlColor(std::string_view text) {
    if (text.size() > 2 && text[0] == '#') {
        const std::optional<unsigned> value = ScanHex(text.substr(1));
        // A value with the top bit set would come out negative and be confused with the -1 for
        // failure.
        if (!value || static_cast<std::int32_t>(*value) < 0) return -1;
        return static_cast<int>(SwapRedAndBlue(*value));
    }
    for (const NamedColor& color : kColorNames) {
        // The match is exact, so callers must lower the name first; "Red" is not found.
        if (text == color.name) return static_cast<int>(SwapRedAndBlue(color.rgb));
    }
    return -1;
}

int ParseFontSize(std::string_view text) {
    std::size_t pos = 0;
    const std::optional<int> number = ScanDecimal(text, pos);
    if (!number) return 0;
    if (text.find("pt") != std::string_view::npos) return *number;
    // Multiplies in 64 bits to avoid overflow, and the division truncates: 15px is 180 / 16 = 11.
    if (text.find("px") != std::string_view::npos) return static_cast<int>(static_cast<std::int64_t>(*number) * 12 / 16);
    static constexpr int kHtmlSizes[] = {8, 10, 12, 16, 20, 24};
    if (*number >= 1 && *number <= 6) return kHtmlSizes[*number - 1];
    return *number;
}

int ParseInt(std::string_view text) {
    std::size_t pos = 0;
    return ScanDecimal(text, pos).value_or(0);
}

bool IsLocalImageName(std::string_view name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
    // The explicit length 2 keeps the NUL in the search set. The colon rules out schemes and drive
    // letters.
    if (name.find_first_of(std::string_view(":\0", 2)) != std::string_view::npos) return false;
    std::string path;
    std::size_t start = 0;
    // Rebuilds the name with forward slashes while checking each part: "img\a.bmp" becomes
    // "img/a.bmp". Only a part that is exactly ".." is refused, so "a..b" passes.
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view part = name.substr(start, end - start);
        if (part == "..") return false;
        path.append(part);
        if (end < name.size()) path += '/';
        start = end + 1;
    }
    std::error_code error;
    // The error_code overload does not throw; a failed lookup counts as no file.
    return std::filesystem::is_regular_file(GetCurrentDirectoryWithSlash() + path, error);
}
