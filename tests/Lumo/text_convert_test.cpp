/*
 * Checks the conversions between UTF-8, 16-bit text and raw UTF-16 bytes, and the byte count of
 * one displayed character. A parameterized table runs the same strings through the terminated and
 * the bounded length functions; the later tests loop over local tables or assert single calls.
 * Surrogate halves coded as three UTF-8 bytes apiece run through most groups, because the
 * conversions treat them differently. The strict functions report bad input by returning false,
 * while ToWide and ToNarrow put U+FFFD in its place. The tests share nothing but the constant
 * strings.
 */
#include "text/TextConvert.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The expected length counts bytes, not code points. The name becomes part of the test name, so it
// has to be unique and made of letters and digits, as GoogleTest requires.
struct LengthCase {
    const char* name;
    std::string text;
    std::size_t length;
};

class Utf8CharLengthTable : public ::testing::TestWithParam<LengthCase> {};

// The pointer form ends at the zero byte and the other at the string's size. No text in the table
// contains a zero byte, so both see the same input and must give one answer.
TEST_P(Utf8CharLengthTable, TerminatedAndBoundedFormsAgree) {
    const LengthCase& c = GetParam();
    EXPECT_EQ(Utf8CharLength(c.text.c_str()), c.length);
    EXPECT_EQ(Utf8CharLength(c.text, 0), c.length);
    EXPECT_EQ(CharLength(c.text.c_str()), c.length);
}

const std::string kMan = "\xF0\x9F\x91\xA8";    // U+1F468
const std::string kWoman = "\xF0\x9F\x91\xA9";  // U+1F469
const std::string kJoiner = "\xE2\x80\x8D";     // U+200D
const std::string kSelector16 = "\xEF\xB8\x8F";  // U+FE0F
const std::string kSkinTone = "\xF0\x9F\x8F\xBD";  // U+1F3FD
// U+1F600 as its two surrogate halves, three bytes apiece: ED A0 BD is D83D and ED B8 80 is DE00.
// Standard UTF-8 would use the four bytes F0 9F 98 80.
const std::string kSurrogates1F600 = "\xED\xA0\xBD\xED\xB8\x80";

// A length covers the first character with what attaches to it. ModifierThenJoinerChain adds 4 + 4
// + 3 + 4 + 3 + 4 = 22 bytes, while OnlyOneModifier stops at 8 of its 12 bytes because a second
// skin tone starts a new character. Literals such as "\xF0\x9F" "A\x80" are split because a hex
// escape would otherwise swallow the A as another digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8CharLengthTable,
    ::testing::Values(
        LengthCase{"AsciiIgnoresFollowingJoiner", "A" + kJoiner, 1},
        LengthCase{"TwoByte", "\xC3\xA9x", 2},
        LengthCase{"ThreeByte", "\xE4\xB8\xAD", 3},
        LengthCase{"JoinedEmoji", kMan + kJoiner + kWoman + "x", 11},
        LengthCase{"HeartWithSelector", "\xE2\x9D\xA4" + kSelector16, 6},
        LengthCase{"SkinToneModifier", kMan + kSkinTone, 8},
        LengthCase{"OnlyOneModifier", kMan + kSkinTone + kSkinTone, 8},
        LengthCase{"ModifierThenJoinerChain", kMan + kSkinTone + kJoiner + kWoman + kJoiner + kMan, 22},
        LengthCase{"SurrogatePairForm", kSurrogates1F600 + "x", 6},
        LengthCase{"JoinerThenAsciiTakesOneMore", kMan + kJoiner + "ab", 8},
        // Malformed text: one byte, so walkers always move on.
        LengthCase{"StrayContinuation", "\x80", 1},
        LengthCase{"LeadF8", "\xF8\x80\x80\x80", 1},
        LengthCase{"ThreeByteCutByTerminator", "\xE4\xB8", 1},
        LengthCase{"FourByteWithAsciiInside", "\xF0\x9F" "A\x80", 1},
        LengthCase{"TwoByteLeadBeforeLead", "\xC3\xC3\xA9", 1},
        // Never past the end: truncated tails are not taken in.
        LengthCase{"SurrogateFormCutAfterSecondLead", "\xED\xA0\xBD\xED", 3},
        LengthCase{"SurrogateFormCutInSecondHalf", "\xED\xA0\xBD\xED\xB8", 3},
        LengthCase{"JoinerAtEnd", kMan + kJoiner, 7},
        LengthCase{"JoinerBeforeMalformedByte", kMan + kJoiner + "\x80", 7},
        LengthCase{"CutSelector", kMan + "\xEF\xB8", 4},
        LengthCase{"CutSkinTone", kMan + "\xF0\x9F\x8F", 4}),
    [](const auto& info) { return std::string(info.param.name); });

// The text is 4 + 3 + 4 = 11 bytes. A view of 7 ends after the joiner, and one of 9 holds half of
// the second emoji, which is left out, so both give 7. With 2 bytes even the first emoji is cut
// and counts as one malformed byte. A start at the end, or a null pointer, gives 0.
TEST(Utf8CharLength, BoundedFormStopsAtTheViewEnd) {
    const std::string text = kMan + kJoiner + kWoman;
    EXPECT_EQ(Utf8CharLength(std::string_view(text).substr(0, 7), 0), 7u);
    EXPECT_EQ(Utf8CharLength(std::string_view(text).substr(0, 9), 0), 7u);
    EXPECT_EQ(Utf8CharLength(std::string_view(text).substr(0, 2), 0), 1u);
    EXPECT_EQ(Utf8CharLength(text, text.size()), 0u);
    EXPECT_EQ(Utf8CharLength(nullptr), 0u);
}

// The chain is one character of 4 + 100000 * 7 = 700004 bytes. An implementation that called
// itself for every joiner could run out of stack here.
TEST(Utf8CharLength, LongJoinerChainNeedsNoRecursion) {
    std::string chain = kMan;
    for (int i = 0; i < 100000; ++i) chain += kJoiner + kWoman;
    EXPECT_EQ(Utf8CharLength(chain.c_str()), chain.size());
}

// A surrogate pair is not combined, so it yields six bytes, and a lone half is coded like any
// other unit. Zero units are dropped: "a\0b" becomes "ab". The stale text shows that the output is
// replaced, not appended to.
TEST(WideToUtf8, CodesEachUnitSeparately) {
    struct Case {
        std::u16string wide;
        std::string utf8;
    };
    const Case cases[] = {
        {u"\xD83D\xDE00", kSurrogates1F600},
        {u"\x00E9", "\xC3\xA9"},
        {u"\x4E2D", "\xE4\xB8\xAD"},
        {u"A", "A"},
        {std::u16string(u"a\0b", 3), "ab"},
        {u"\xDC00", "\xED\xB0\x80"},
    };
    for (const Case& c : cases) {
        std::string out = "stale";
        WideToUtf8(c.wide, out);
        EXPECT_EQ(out, c.utf8);
    }
}

// The input is measured by its size, so an embedded zero byte is converted and does not end the
// text. A four-byte sequence becomes a surrogate pair, the same two units that the six-byte form
// gives.
TEST(Utf8ToWide, DecodesEveryLengthAndKeepsSurrogateForm) {
    struct Case {
        std::string utf8;
        std::u16string wide;
    };
    const Case cases[] = {
        {"A\xC3\xA9\xE4\xB8\xAD", u"A\x00E9\x4E2D"},
        {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
        {kSurrogates1F600, u"\xD83D\xDE00"},
        {"\xED\xA0\xBD", u"\xD83D"},        // a lone 3-byte-coded surrogate stays as it is
        {"\xC0\x80", std::u16string(1, 0)},  // overlong forms pass
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"", u""},
    };
    for (const Case& c : cases) {
        std::u16string out = u"stale";
        EXPECT_TRUE(Utf8ToWide(c.utf8, out));
        EXPECT_EQ(out, c.wide);
    }
}

// Every case starts with "ab", so the output shows that conversion stopped at the first bad
// sequence and kept what came before. F4 90 80 80 would decode to 0x110000, one past the last code
// point.
TEST(Utf8ToWide, MalformedInputFailsKeepingTheConvertedPrefix) {
    const std::string cases[] = {
        "ab\x80",               // stray continuation
        "ab\xF8\x80\x80\x80",   // lead byte outside UTF-8
        "ab\xE4\xB8",           // cut at the end
        "ab\xE4" "A\xAD",        // continuation missing
        "ab\xF4\x90\x80\x80",   // above U+10FFFF
    };
    for (const std::string& text : cases) {
        std::u16string out;
        EXPECT_FALSE(Utf8ToWide(text, out));
        EXPECT_EQ(out, u"ab");
    }
}

// The bytes are little-endian: 00 DC is the unit DC00. A low half without a high half before it
// fails the call, whereas a high half without its partner passes through unchanged.
TEST(Utf16ToWide, SurrogateRules) {
    auto convert = [](std::initializer_list<unsigned char> bytes, std::u16string& out) {
        const std::basic_string<unsigned char> data(bytes);
        return Utf16ToWide(data.data(), data.size(), out);
    };
    std::u16string out;
    EXPECT_FALSE(convert({0x00, 0xDC}, out));
    EXPECT_TRUE(convert({0x00, 0xD8, 0x41, 0x00}, out));
    EXPECT_EQ(out, u"\xD800" u"A");
    EXPECT_TRUE(convert({0x3D, 0xD8, 0x00, 0xDE, 0x41, 0x00}, out));
    EXPECT_EQ(out, u"\xD83D\xDE00" u"A");
    EXPECT_TRUE(convert({0x41, 0x00, 0x00, 0xD8}, out));  // high half as the last unit
    EXPECT_EQ(out, u"A\xD800");
    // Three bytes hold one whole unit, 0041, and the spare 42 does not make the call fail.
    EXPECT_TRUE(convert({0x41, 0x00, 0x42}, out));  // odd byte ignored
    EXPECT_EQ(out, u"A");
    EXPECT_FALSE(convert({0x41, 0x00, 0x00, 0xDC, 0x42, 0x00}, out));
    EXPECT_EQ(out, u"A");
}

// Unlike Utf8ToWide, this stops at a zero byte and has no failure result. Replacement goes byte by
// byte: the cut sequence E4 B8 gives two U+FFFD, not one.
TEST(ToWide, StopsAtZeroByteAndReplacesMalformedBytes) {
    EXPECT_EQ(ToWide(std::string("ab\0cd", 5)), u"ab");
    EXPECT_EQ(ToWide(""), u"");
    EXPECT_EQ(ToWide("\xE4\xB8\xAD\xF0\x9F\x98\x80"), u"\x4E2D\xD83D\xDE00");
    EXPECT_EQ(ToWide(kSurrogates1F600), u"\xD83D\xDE00");
    EXPECT_EQ(ToWide("a\x80" "b\xE4\xB8"), u"a\xFFFD" u"b\xFFFD\xFFFD");
}

// EF BF BD is U+FFFD in UTF-8. Halves in the wrong order, DE00 before D83D, do not form a pair, so
// both are replaced.
TEST(ToNarrow, CombinesPairsAndReplacesLoneSurrogates) {
    EXPECT_EQ(ToNarrow(u"\xD83D\xDE00"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(ToNarrow(u"\x00E9\x4E2D"), "\xC3\xA9\xE4\xB8\xAD");
    EXPECT_EQ(ToNarrow(std::u16string(u"ab\0cd", 5)), "ab");
    EXPECT_EQ(ToNarrow(u"\xD800" u"A"), "\xEF\xBF\xBD" "A");
    EXPECT_EQ(ToNarrow(u"A\xDC00"), "A\xEF\xBF\xBD");
    EXPECT_EQ(ToNarrow(u"\xDE00\xD83D"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

// The two directions do not mirror each other: ToNarrow joins a pair into four bytes, and
// WideToUtf8 writes its halves as six. A round trip through both therefore keeps the character but
// may change its bytes.
TEST(TextRoundTrip, SixByteFormComesBackAsFourBytes) {
    std::u16string wide;
    ASSERT_TRUE(Utf8ToWide(kSurrogates1F600, wide));
    EXPECT_EQ(ToNarrow(wide), "\xF0\x9F\x98\x80");
    std::string narrow;
    WideToUtf8(ToWide("\xF0\x9F\x98\x80"), narrow);
    EXPECT_EQ(narrow, kSurrogates1F600);
}

// The second argument is the number of bytes available. With 2 of the 3 UTF-8 mark bytes, or 1 of
// the 2 UTF-16 ones, the result is 0, the same as for no mark.
TEST(ByteOrderMarks, RecogniseOnlyCompleteMarks) {
    const unsigned char utf8[] = {0xEF, 0xBB, 0xBF, 0x41};
    const unsigned char utf16[] = {0xFF, 0xFE, 0x41, 0x00};
    EXPECT_EQ(Utf8BomLength(utf8, 4), 3u);
    EXPECT_EQ(Utf8BomLength(utf8, 2), 0u);
    EXPECT_EQ(Utf8BomLength(utf16, 4), 0u);
    EXPECT_EQ(Utf16BomLength(utf16, 4), 2u);
    EXPECT_EQ(Utf16BomLength(utf16, 1), 0u);
    EXPECT_EQ(Utf16BomLength(utf8, 4), 0u);
}

}  // namespace
