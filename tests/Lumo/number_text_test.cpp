/*
 * Checks how values are appended to a text and read back from one. Writing puts one space between
 * values; reading takes one value from the front and returns the text after it, which feeds the
 * next read. A failed read returns an empty rest. Blank text leaves the value alone, text without
 * digits stores 0, and an int that is too large stores the limit.
 */
#include "text/NumberText.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Us is the second name but has the number 2, which shows that the number is written and not the
// position.
enum class Market { Taiwan = 0, Us = 2 };

TEST(AppendAsText, FormatsEachTypeAndSeparatesWithOneSpace) {
    std::string text;
    EXPECT_EQ(AppendAsText(text, 5), "5");
    EXPECT_EQ(AppendAsText(text, -12), "5 -12");

    // Takes start by value, so each case appends to a string of its own.
    auto written = [](std::string start, auto value) { return AppendAsText(start, value); };
    struct Case {
        std::string written;
        std::string expected;
    };
    const Case cases[] = {
        {written("a", 5), "a 5"},
        {written("", 0.1f), "0.1"},
        {written("", 0.5f), "0.5"},
        {written("", 1000000.0f), "1e+06"},
        {written("", 123456.0f), "123456"},
        {written("", 1.0f / 3.0f), "0.333333"},
        {written("", true), "1"},
        {written("", false), "0"},
        {written("", std::int64_t{-9000000000}), "-9000000000"},
        {written("", Market::Us), "2"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.written, c.expected);
}

TEST(ReadFromText, ChainsThroughSeveralValues) {
    int first = 0, second = 0;
    std::string rest = ReadIntFromText("10 20", first);
    EXPECT_EQ(first, 10);
    EXPECT_EQ(rest, " 20");
    rest = ReadIntFromText(rest, second);
    EXPECT_EQ(second, 20);
    EXPECT_EQ(rest, "");
}

TEST(ReadFromText, IntCases) {
    struct Case {
        const char* text;
        int value;
        const char* rest;
    };
    const Case cases[] = {
        {"12abc", 12, "abc"},
        {"x", 0, ""},
        {"", 77, ""},     // nothing extracted: value kept
        {"   ", 77, ""},
        {"  -3,4", -3, ",4"},
        {"99999999999", 2147483647, ""},  // out of range: failed extraction
    };
    for (const Case& c : cases) {
        // No text in the table contains 77, so finding it afterwards proves that nothing was
        // stored.
        int value = 77;
        EXPECT_EQ(ReadIntFromText(c.text, value), c.rest) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST(ReadFromText, BoolAcceptsOnlyZeroAndOne) {
    bool value = false;
    EXPECT_EQ(ReadBoolFromText("1 0", value), " 0");
    EXPECT_TRUE(value);
    EXPECT_EQ(ReadBoolFromText("0", value), "");
    EXPECT_FALSE(value);
    EXPECT_EQ(ReadBoolFromText("2", value), "");
    EXPECT_EQ(ReadBoolFromText("true", value), "");
    EXPECT_FALSE(value);
}

TEST(ReadFromText, FloatAndUnsigned) {
    float f = 0;
    EXPECT_EQ(ReadFloatFromText("0.25 1", f), " 1");
    EXPECT_FLOAT_EQ(f, 0.25f);
    EXPECT_EQ(ReadFloatFromText("1e+06;", f), ";");
    EXPECT_FLOAT_EQ(f, 1e6f);
    f = 4;
    EXPECT_EQ(ReadFloatFromText(" \t", f), "");
    EXPECT_FLOAT_EQ(f, 4);

    unsigned int u = 0;
    EXPECT_EQ(ReadUIntFromText("4294967295 x", u), " x");
    EXPECT_EQ(u, 4294967295u);
    // The old 4294967295 is overwritten here, unlike the blank text above, which kept the 4.
    EXPECT_EQ(ReadUIntFromText("abc", u), "");
    EXPECT_EQ(u, 0u);
}

}  // namespace
