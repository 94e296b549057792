/*
 * Converts bytes to Base64 text and back, with a URL form layered on the plain one. Both
 * directions use tables built from Base64Alphabet at first use and only read afterwards. Whole
 * groups of three bytes or four characters go through the main loops, and a short last group is
 * handled after them. Decoding reports no error: it ends at the first character outside the
 * alphabet and returns the bytes decoded up to there.
 */
#include "encoding/Base64.h"

#include <array>
#include <cstdint>

#include "globals/ProgramValues.h"

namespace {

// Real values are 0 to 63, so the top bit marks a bad character, and one test on four values ORed
// together finds it.
constexpr std::uint8_t kNotInAlphabet = 0xFF;

// Two output characters for every 12-bit value, so encoding takes two look-ups
// per three input bytes.
struct EncodeTable {
    std::array<char, 4096 * 2> pairs{};
    EncodeTable() {
        for (int v = 0; v < 4096; ++v) {
            pairs[2 * v] = Base64Alphabet[v >> 6];
            pairs[2 * v + 1] = Base64Alphabet[v & 63];
        }
    }
};

struct DecodeTable {
    std::array<std::uint8_t, 256> values{};
    DecodeTable() {
        values.fill(kNotInAlphabet);
        for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(Base64Alphabet[i])] = static_cast<std::uint8_t>(i);
    }
};

// A function-local static is built once, at the first call, even when several threads arrive
// together.
const EncodeTable& Encoder() {
    static const EncodeTable table;
    return table;
}

const DecodeTable& Decoder() {
    static const DecodeTable table;
    return table;
}

// Number of leading characters that are in the alphabet, from `from` on.
std::size_t AlphabetRun(std::string_view text, std::size_t from, const DecodeTable& table) {
    std::size_t end = from;
    while (end < text.size() && table.values[static_cast<unsigned char>(text[end])] != kNotInAlphabet) ++end;
    return end;
}

}  // namespace

std::string Base64Encode(const void* bytes, std::size_t length) {
    const auto* in = static_cast<const std::uint8_t*>(bytes);
    const char* pairs = Encoder().pairs.data();
    // Rounds up to whole groups: 4 bytes give 8 characters, and 0 bytes give an empty text without
    // reading the input.
    std::string text((length + 2) / 3 * 4, '\0');
    char* out = text.data();

    std::size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        const std::uint32_t group = std::uint32_t{in[i]} << 16 | std::uint32_t{in[i + 1]} << 8 | in[i + 2];
        // For the bytes of "Man", 0x4D616E splits into 0x4D6 and 0x16E, which give "TW" and "Fu".
        const char* high = pairs + 2 * (group >> 12);
        const char* low = pairs + 2 * (group & 0xFFF);
        out[0] = high[0];
        out[1] = high[1];
        out[2] = low[0];
        out[3] = low[1];
        out += 4;
    }
    const std::size_t rest = length - i;
    if (rest != 0) {
        // The remaining bytes sit at the top of the 24 bits with zeros below: "M" alone gives the
        // values 19 and 16, so "TQ==".
        std::uint32_t group = std::uint32_t{in[i]} << 16;
        if (rest == 2) group |= std::uint32_t{in[i + 1]} << 8;
        out[0] = Base64Alphabet[group >> 18];
        out[1] = Base64Alphabet[(group >> 12) & 63];
        out[2] = rest == 2 ? Base64Alphabet[(group >> 6) & 63] : '=';
        out[3] = '=';
    }
    return text;
}

std::string Base64Decode(std::string_view text) {
    const DecodeTable& table = Decoder();
    const std::uint8_t* values = table.values.data();
    std::string bytes;
    // Room for the whole groups plus the two bytes a short group can add: 7 characters need 3 + 2.
    // The surplus is cut off at the end.
    bytes.resize(text.size() / 4 * 3 + 2);
    char* out = bytes.data();

    std::size_t i = 0;
    for (; i + 4 <= text.size(); i += 4) {
        const std::uint32_t a = values[static_cast<unsigned char>(text[i])];
        const std::uint32_t b = values[static_cast<unsigned char>(text[i + 1])];
        const std::uint32_t c = values[static_cast<unsigned char>(text[i + 2])];
        const std::uint32_t d = values[static_cast<unsigned char>(text[i + 3])];
        if ((a | b | c | d) & 0x80) break;  // this group holds the stop
        const std::uint32_t group = a << 18 | b << 12 | c << 6 | d;
        out[0] = static_cast<char>(group >> 16);
        out[1] = static_cast<char>(group >> 8);
        out[2] = static_cast<char>(group);
        out += 3;
    }

    // The last, short group: whatever is in the alphabet before the stop.
    const std::size_t tail = AlphabetRun(text, i, table) - i;
    // The tail is at most 3, because the loop ended on too few characters or on a group with a
    // stop in it. A single character carries only 6 bits, too few for a byte, and is dropped.
    if (tail >= 2) {
        std::uint32_t group = std::uint32_t{values[static_cast<unsigned char>(text[i])]} << 18 |
                              std::uint32_t{values[static_cast<unsigned char>(text[i + 1])]} << 12;
        // "TWE" gives 0x4D6100, whose upper two bytes are "Ma".
        if (tail == 3) group |= std::uint32_t{values[static_cast<unsigned char>(text[i + 2])]} << 6;
        *out++ = static_cast<char>(group >> 16);
        if (tail == 3) *out++ = static_cast<char>(group >> 8);
    }
    bytes.resize(static_cast<std::size_t>(out - bytes.data()));
    return bytes;
}

std::string Base64UrlEncode(const void* bytes, std::size_t length) {
    std::string text = Base64Encode(bytes, length);
    while (!text.empty() && text.back() == '=') text.pop_back();
    for (char& c : text) {
        if (c == '+') c = '-';
        else if (c == '/') c = '_';
    }
    return text;
}

std::string Base64UrlDecode(std::string_view text) {
    std::string standard;
    // Padding adds at most three characters.
    standard.reserve(text.size() + 3);
    for (char c : text) {
        // Line breaks must go before the length is padded, as they would upset the count and stop
        // the decoder. Plain '+' and '/' pass unchanged, so both forms are accepted.
        if (c == '\r' || c == '\n') continue;
        standard += c == '-' ? '+' : c == '_' ? '/' : c;
    }
    while (standard.size() % 4 != 0) standard += '=';
    return Base64Decode(standard);
}
