/*
 * Checks UTF-8 decoding against a table of valid and malformed inputs, and the layout of the
 * time-of-day text.
 */
#include "WideText.h"

#include <gtest/gtest.h>

using brisko::WideFromUtf8;

TEST(WideText, DecodesUtf8AndReplacesEachMalformedSequence) {
    struct Case {
        const char* utf8;
        std::wstring wide;
    };
    // A malformed sequence yields one U+FFFD, not one per byte: ed a0 80 gives a single mark, and
    // the z after e5 8f survives.
    const Case cases[] = {
        {"TWSE 2330", L"TWSE 2330"},
        {"台積電", L"\u53f0\u7a4d\u96fb"},
        {"\xf0\x9f\x93\x88", L"\U0001F4C8"},
        {"a\x80z", L"a\uFFFDz"},              // stray continuation byte
        {"\xc0\xaf", L"\uFFFD"},              // overlong '/'
        {"\xed\xa0\x80", L"\uFFFD"},          // surrogate half
        {"\xf4\x90\x80\x80", L"\uFFFD"},      // above U+10FFFF
        {"\xe5\x8f", L"\uFFFD"},              // cut off at the end
        {"\xe5\x8fz", L"\uFFFDz"},            // cut off before an ASCII byte
        {"\xff", L"\uFFFD"},
        {"", L""},
    };
    for (const Case& c : cases) EXPECT_EQ(WideFromUtf8(c.utf8), c.wide) << c.utf8;
}

TEST(WideText, TimeOfDayHasFixedShape) {
    const std::wstring time = brisko::TimeOfDayText();
    // Two-character fields around the separators plus three after the dot: 2+1+2+1+2+1+3 = 12.
    ASSERT_EQ(time.size(), 12u);
    EXPECT_EQ(time[2], L':');
    EXPECT_EQ(time[5], L':');
    EXPECT_EQ(time[8], L'.');
}
