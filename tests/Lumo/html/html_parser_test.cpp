/*
 * Checks the text helpers by direct calls first: tag names, attributes, style properties, colours
 * and numbers. Whole pages then go through the fixture's document to show how tags open, close and
 * nest, and how broken markup is read. Open tags and lines both outlive a Parse, so the tables
 * clear both between cases where a page leaves tags open. The last tests feed oversized input and
 * hold the document to its limits on bytes, lines, open tags and collected text.
 */
#include "Lumo/html/HtmlTestSupport.h"
#include "html/HtmlTags.h"
#include "html/HtmlText.h"

#include <climits>
#include <string>

namespace {

using HtmlParser = HtmlTest;

// Blanks and line ends before the name are skipped, but behind it only a space ends the name: a
// slash or a tab there makes the tag a different one. Letter case does not matter.
TEST(HtmlParserText, MatchTagName) {
    struct Case {
        const char* tag;
        const char* name;
        bool matches;
        bool closing;
    } cases[] = {
        {"br", "br", true, false},      {"BR", "br", true, false},   {"br /", "br", true, false},
        {"br/", "br", false, false},    {"/b", "b", true, true},     {" \r\nb x", "b", true, false},
        {"p\talign=center", "p", false, false}, {"", "b", false, false}, {"/ b", "b", true, true},
    };
    for (const Case& c : cases) {
        // The flag starts as the opposite of the expected value, so a match that fails to set it
        // is noticed. Without a match its value is left unchecked.
        bool closing = !c.closing;
        EXPECT_EQ(MatchTagName(c.tag, c.name, closing), c.matches) << c.tag;
        if (c.matches) {
            EXPECT_EQ(closing, c.closing) << c.tag;
        }
    }
}

TEST(HtmlParserText, GetAttributeAndStyleProperty) {
    EXPECT_EQ(GetAttribute("a HREF=Page.html", "href"), "Page.html");
    // The name must match as a whole word; the search passes over xhref and goes on to the real
    // href.
    EXPECT_EQ(GetAttribute("a xhref=no href=yes", "href"), "yes");
    EXPECT_EQ(GetAttribute("a xhref=no", "href"), "");
    EXPECT_EQ(GetAttribute("font face=\"Noto Sans\" size=3", "face"), "Noto Sans");
    // Only double quotes hold a value together. A single quote is an ordinary character, so the
    // value ends at the space.
    EXPECT_EQ(GetAttribute("font face='a b'", "face"), "'a");
    EXPECT_EQ(GetAttribute("img src=a.png/", "src"), "a.png/");
    // An unclosed quote lets the value run to the end of the tag. A space before the equals sign,
    // as in the next check, makes the attribute count as absent.
    EXPECT_EQ(GetAttribute("img src=\"a.png", "src"), "a.png");
    EXPECT_EQ(GetAttribute("img src =a.png", "src"), "");
    EXPECT_EQ(GetAttribute("p ALIGN=CENTER", "align"), "CENTER");

    // The word color inside background-color is not the property color. Values run up to the
    // semicolon and lose leading spaces but not trailing ones.
    EXPECT_EQ(GetStyleProperty("background-color: red; color: blue", "color"), "blue");
    EXPECT_EQ(GetStyleProperty("background-color: red", "color"), "");
    EXPECT_EQ(GetStyleProperty("Font-Size:  16px ;x:y", "font-size"), "16px ");
    EXPECT_EQ(GetStyleProperty("color:red", "color"), "red");
}

TEST(HtmlParserText, ColoursSizesAndNumbers) {
    // The digits are read as one hexadecimal number whose outer bytes are then swapped, so #f00 is
    // 0x000f00, a dark green, and not a short form of red. The result -1 means no colour, and
    // names are matched with their case.
    struct ColorCase {
        const char* text;
        int value;
    } colors[] = {
        {"#00FF00", 0x00ff00}, {"#ff0000", 0x0000ff},     {"#0000ff", 0xff0000},  {"red", 0x0000ff},
        {"Red", -1},           {"#1", -1},                {"#f00", 0x000f00},     {"purple", 0x800040},
        {"#80000000", -1},     {"#123456789", -1},        {"#zz", -1},            {"#-ff", -1},
        {"#0x00ff", 0xff0000}, {"", -1},
    };
    for (const ColorCase& c : colors) EXPECT_EQ(ParseHtmlColor(c.text), c.value) << c.text;

    // A bare 1 to 6 is an HTML size looked up in steps, so 3 gives 12, while 7 is taken as it is.
    // Pixels become points at three quarters: 16px gives 12. For 2147483647px the product with 3
    // needs more than 32 bits.
    struct SizeCase {
        const char* text;
        int size;
    } sizes[] = {
        {"16px", 12}, {"3", 12}, {"3pt", 3}, {"7", 7}, {"1", 8}, {"6", 24}, {"", 0}, {"x", 0},
        {" -4", -4},  {"99999999999", 0},  {"2147483647px", 1610612735},
    };
    for (const SizeCase& c : sizes) EXPECT_EQ(ParseFontSize(c.text), c.size) << c.text;

    EXPECT_EQ(ParseInt(" +42x"), 42);
    // The smallest int is written as a difference because 2147483648 on its own does not fit into
    // an int.
    EXPECT_EQ(ParseInt("-2147483648"), -2147483647 - 1);
    EXPECT_EQ(ParseInt("2147483648"), 0);  // out of range: no value
    EXPECT_EQ(ParseInt("abc"), 0);
}

TEST_F(HtmlParser, EntitiesLineEndsAndSpaces) {
    // An unknown entity disappears, and so does a lone ampersand, whose following space remains.
    // An entity is also accepted at the end of the text without its semicolon, but &ampx is read
    // as one unknown name and shows nothing. Line ends and tabs are dropped; repeated spaces are
    // kept.
    struct Case {
        const char* html;
        const char* shown;
    } cases[] = {
        {"a&amp;b&lt;c&gt;", "a&b<c>"}, {"a & b", "a  b"},       {"&copy;x", "x"},
        {"&nbsp;", " "},               {"&#65;x", "x"},          {"&quot;q&quot", "\"q\""},
        {"&ampx", ""},                 {"x\ny\tz\r", "xyz"},      {"a  b", "a  b"},
    };
    for (const Case& c : cases) {
        doc_.ClearLines();
        Parse(c.html);
        EXPECT_EQ(AllText(), c.shown) << c.html;
    }
}

TEST_F(HtmlParser, FontColourAndSize) {
    Parse("<font color=#00FF00>g</font><font color=Red>r</font><font color=#1>s</font>");
    EXPECT_EQ(RunWith("g")->color, 0x00ff00u);
    EXPECT_EQ(RunWith("r")->color, 0u);  // the base style's black
    EXPECT_EQ(RunWith("s")->color, 0u);

    // A signed size is added to the current one, 12 + 2 = 14, and the result is capped at 256.
    // Downwards there is no floor at 0: the two huge decreases together would pass INT_MIN and
    // stop there.
    struct Case {
        const char* html;
        int size;
    } cases[] = {
        {"<font size=+2>x", 14},       {"<font size=3>x", 12},          {"<font size=7>x", 7},
        {"<font size=-2>x", 10},       {"<font size=999>x", 256},       {"<font size=+2147483647>x", 256},
        {"<font size=-2147483647><font size=-2147483647>x", INT_MIN},
        {"<span style=\"font-size:16px\">x", 12}, {"<span style=\"font-size:3\">x", 12},
        {"<span style=\"font-size:3pt\">x", 3},
    };
    for (const Case& c : cases) {
        doc_.ClearLines();
        doc_.ClearOpenTags();
        Parse(c.html);
        ASSERT_NE(RunWith("x"), nullptr) << c.html;
        EXPECT_EQ(RunWith("x")->size, c.size) << c.html;
    }
}

TEST_F(HtmlParser, ParagraphAlignmentAttributesAreCaseSensitiveValues) {
    Parse("<p ALIGN=CENTER>a</p><p align=center>b</p><p style=\"text-align: right\" align=center>c</p>");
    std::vector<int> aligns;
    for (const auto& line : doc_.lines) {
        if (!line->items.empty()) aligns.push_back(line->align);
    }
    // The attribute's name is found in any case, but its value is compared exactly, so CENTER
    // leaves 0. 2 is centred and 1 is right: the style wins over the attribute in the third
    // paragraph.
    EXPECT_EQ(aligns, (std::vector<int>{0, 2, 1}));

    doc_.ClearLines();
    Parse("x<p\talign=center>y");  // a tab is part of the name: no p
    EXPECT_EQ(LineTexts(), (std::vector<std::string>{"xy"}));
}

TEST_F(HtmlParser, ScannerForgivesBrokenTags) {
    // A tag that never ends is dropped, while a < directly before another < or a > is shown as
    // text. Comments have no rule of their own and end at the first >. Inside double quotes < and
    // > belong to the value.
    struct Case {
        const char* html;
        const char* shown;
    } cases[] = {
        {"a<b", "a"},
        {"a<<b>c", "a<c"},
        {"<>x", "<>x"},
        {"<!-- x > y -->z", " y -->z"},
        {"<unknown attr=1>t</unknown></b>", "t"},
        {"<a href=\"x>y\">l</a>", "l"},
        {"<font face=\"<b>\">q", "q"},
    };
    for (const Case& c : cases) {
        doc_.ClearLines();
        doc_.ClearOpenTags();
        Parse(c.html);
        EXPECT_EQ(AllText(), c.shown) << c.html;
    }
    doc_.ClearLines();
    doc_.ClearOpenTags();
    Parse("<a href=\"x>y\">l");
    EXPECT_EQ(RunWith("l")->link, "x>y");
}

TEST_F(HtmlParser, MisnestedTagsCloseWhereFound) {
    Parse("<b><i>x</b>y</i>z");
    const HtmlItem* x = RunWith("x");
    const HtmlItem* y = RunWith("y");
    EXPECT_TRUE(x->bold && x->italic);
    // The closing b removes the b tag from beneath the still open i, so y loses only its bold.
    EXPECT_TRUE(!y->bold && y->italic);
    EXPECT_FALSE(RunWith("z")->italic);
    EXPECT_TRUE(doc_.openTags.empty());
    // b and strong are one class: either closes the other.
    Parse("<strong>s</b>t");
    EXPECT_FALSE(RunWith("t")->bold);
}

TEST_F(HtmlParser, MaxLinesStopsAfterTheLineThatPassesIt) {
    std::string html;
    for (int i = 0; i < 20; ++i) html += "L" + std::to_string(i) + "<br>";
    // The character L of L7 starts the eighth line, which passes the limit of seven; parsing stops
    // there, before the 7 is read.
    Parse(html, 800, 7);
    ASSERT_EQ(doc_.lines.size(), 8u);
    EXPECT_EQ(LineTexts().back(), "L");  // the character that started it is there
}

TEST_F(HtmlParser, ParseReadsOneMebibyteAndStopsAtAZeroByte) {
    // The padding makes a the last byte that is read. Had the b tag behind it been read too, it
    // would still be open at the end.
    std::string html(HtmlDocument::kMaxParseBytes - 1, ' ');
    html += "a<b>zzz";
    Parse(html, 1 << 30);
    EXPECT_EQ(AllText().back(), 'a');
    EXPECT_TRUE(doc_.openTags.empty());

    doc_.ClearLines();
    // The length is passed explicitly, since a string built from the literal alone would already
    // end at the zero byte.
    Parse(std::string("ab\0<b>cd", 8));
    EXPECT_EQ(AllText(), "ab");
    EXPECT_TRUE(doc_.openTags.empty());
}

TEST_F(HtmlParser, AppendedParseContinuesInsideOpenTags) {
    Parse("<b>a");
    Parse("b");
    EXPECT_TRUE(RunWith("b")->bold);
    doc_.ClearOpenTags();
    Parse("c");
    EXPECT_FALSE(RunWith("c")->bold);
}

// Hostile inputs: each must finish with bounded state.
TEST_F(HtmlParser, HostileInputsStayBounded) {
    auto repeat = [](const std::string& piece, int times) {
        std::string text;
        for (int i = 0; i < times; ++i) text += piece;
        return text;
    };
    struct Case {
        const char* name;
        std::string html;
    } cases[] = {
        {"unclosed bold", repeat("<b>", 100000) + "x"},
        {"unclosed list items", "<ul>" + repeat("<li>i", 1000)},
        {"unmatched closers", repeat("<i>", 300) + repeat("</b></p></zz>", 20000) + "x"},
        {"title flood", repeat("<title>", 300) + repeat("t", 20000)},
        {"textarea flood", "<textarea>" + repeat("v", 100000) + "</textarea>"},
        {"zero-width alternation", "<font size=-20>" + repeat("<b>a</b>a", 3000)},
        {"huge numbers", "<img src=a width=99999999999 height=-5 left=2147483648><input size=2147483647>"
                         "<textarea cols=99999 rows=99999></textarea><span style=\"line-height:99999999\">s"},
        {"numeric entity flood", repeat("&#9999999999999999999;", 5000)},
        {"unterminated tag", "<font face=\"" + repeat("x", 200000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HtmlDocument& doc = doc_;
        doc.ClearLines();
        doc.ClearOpenTags();
        // The title is emptied by hand so that the limit below measures this case's text alone.
        doc.title.clear();
        Parse(c.html);
        EXPECT_LE(doc.openTags.size(), HtmlDocument::kMaxOpenTags);
        EXPECT_LE(doc.title.size(), HtmlDocument::kMaxCollectedText);
        for (const auto& line : doc.lines) {
            EXPECT_LE(line->items.size(), HtmlBlock::kMaxItems);
            for (const HtmlItem& item : line->items) {
                // Only an upper bound is checked, because the negative font size in one case is
                // valid and merely gives zero-width runs.
                EXPECT_LE(item.size, HtmlDocument::kMaxFontSize);
                // A field of 2147483647 characters at 6 pixels each overflows an int unless it is
                // capped, and a negative width would be the sign of that. The upper bound, 2 to
                // the power of 28, still fits.
                EXPECT_GE(item.width, 0);
                EXPECT_LE(item.width, 16384 * 16384);
            }
        }
        EXPECT_GE(doc.height, 0);
    }
}

TEST_F(HtmlParser, OpenTagLimitIgnoresContainersOnlyAndKeepsClosersCheap) {
    std::string html;
    for (int i = 0; i < 300; ++i) html += "<i>";
    html += "a<br>b<b>c";
    Parse(html);
    EXPECT_EQ(doc_.openTags.size(), HtmlDocument::kMaxOpenTags);
    EXPECT_EQ(LineTexts().size(), 2u);  // br still breaks past the limit
    EXPECT_FALSE(RunWith("c")->bold);   // the 301st container was ignored whole
    EXPECT_TRUE(RunWith("c")->italic);
    // The ignored b was never put on the list of open tags, so its closer finds nothing. A
    // matching closer removes one tag, not all the open i tags.
    EXPECT_FALSE(doc_.CloseTag("/b"));
    EXPECT_TRUE(doc_.CloseTag("/i"));
    EXPECT_EQ(doc_.openTags.size(), HtmlDocument::kMaxOpenTags - 1);
}

TEST_F(HtmlParser, CollectedTextsKeepAtMost64KiB) {
    std::string html = "<title>";
    // Each character takes three bytes, 210000 in all. 64 KiB is not a multiple of 3, so a cut at
    // exactly that many bytes would split a character; the title therefore ends a little below the
    // limit.
    for (int i = 0; i < 70000; ++i) html += "\xe4\xb8\xad";  // 中
    html += "</title><textarea name=t>" + std::string(70000, 'v') + "</textarea>";
    Parse(html);
    EXPECT_LE(doc_.title.size(), HtmlDocument::kMaxCollectedText);
    EXPECT_EQ(doc_.title.size() % 3, 0u);  // whole characters only
    const auto areas = ItemsOfKind(HI_TEXT_AREA);
    ASSERT_EQ(areas.size(), 1u);
    // One-byte characters reach the limit exactly. The two extra bytes are the name and its equals
    // sign, which do not count towards it.
    EXPECT_EQ(areas[0]->text.size(), 2 + HtmlDocument::kMaxCollectedText);
}

}  // namespace
