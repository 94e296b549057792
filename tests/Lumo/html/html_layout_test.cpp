/*
 * Checks how runs of text become lines: where they break, how lines are aligned and stacked, and
 * what page feeds and spacing add. Widths are given as multiples of the fixed character widths, 6
 * and 12, so expected positions can be counted by hand. The fixture's Parse sets the layout width
 * anew each time, because laying out a page can shrink it. Lines pile up over parses and are
 * cleared between cases, while pageHeight and lineSpacing keep their values until set again.
 */
#include "Lumo/html/HtmlTestSupport.h"

#include <climits>
#include <string>
#include <vector>

namespace {

using HtmlLayout = HtmlTest;
using Lines = std::vector<std::string>;

// In the first case ten characters do not fit into nine, so the run breaks behind its last space
// and the space stays on the upper line. A hyphen, an opening bracket or an exclamation mark
// instead moves down and starts the next line.
TEST_F(HtmlLayout, WordsBreakAtTheirBreakPositions) {
    struct Case {
        const char* html;
        int width;
        Lines lines;
    } cases[] = {
        {"Hello worl", 9 * kNarrow, {"Hello ", "worl"}},
        {"a well-known", 10 * kNarrow, {"a well", "-known"}},
        {"ab(note)", 6 * kNarrow, {"ab", "(note)"}},
        {"abc!def", 6 * kNarrow, {"abc", "!def"}},
        // CJK breaks after any character; the last one that fits stays.
        {"\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97\xe9\xab\x94\xe6\xb8\xac\xe8\xa9\xa6", 3 * kWide,
         {"\xe4\xb8\xad\xe6\x96\x87\xe5\xad\x97", "\xe9\xab\x94\xe6\xb8\xac\xe8\xa9\xa6"}},
        // A run without a break position alone on its line is cut.
        {"abcdefghij", 6 * kNarrow, {"abcdef", "ghij"}},
        // After another item the same run moves whole, leaving an empty run.
        {"<b>x</b>abcdefghij", 6 * kNarrow, {"x", "abcdef", "ghij"}},
    };
    for (const Case& c : cases) {
        doc_.ClearLines();
        doc_.ClearOpenTags();
        Parse(c.html, c.width);
        EXPECT_EQ(LineTexts(), c.lines) << c.html;
    }
    // These checks read what the loop's last case left in the document, so that case has to stay
    // last in the table.
    EXPECT_EQ(doc_.lines[0]->items.size(), 2u);
    EXPECT_EQ(doc_.lines[0]->items[1].text, "");
    EXPECT_EQ(doc_.lines[0]->items[1].width, 0);
    EXPECT_EQ(doc_.lines[0]->width, kNarrow);  // only the bold x
}

TEST_F(HtmlLayout, RunsMergePerStyleChange) {
    Parse("ab<b>cd</b>ef<a href=x>gh</a>");
    ASSERT_EQ(doc_.lines.size(), 1u);
    const auto& items = doc_.lines[0]->items;
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[1].text, "cd");
    EXPECT_EQ(items[3].link, "x");
    // Eight characters of 6 pixels are 48. The estimate of 10.5 pixels a byte would have given 84,
    // so this shows that the exact widths replaced it.
    EXPECT_EQ(doc_.lines[0]->width, 8 * kNarrow);  // measured exactly at the end
    EXPECT_EQ(items[3].x, 6 * kNarrow);
}

TEST_F(HtmlLayout, AListMarkerThatDoesNotFitIsDropped) {
    // The line holds two characters, 12 pixels, and a marker of four needs 24. The first is kept
    // even so and the second is left out, while the items' own letters all survive.
    Parse("<ul><li>ab<li>c</ul>", 2 * kNarrow);
    int markers = 0;
    for (HtmlItem* item : doc_.CollectItems()) markers += item->text.rfind("  *", 0) == 0 ? 1 : 0;
    EXPECT_EQ(markers, 1);
    EXPECT_EQ(AllText(), "  * abc");
}

TEST_F(HtmlLayout, DocumentWidthAndAlignment) {
    Parse("abc<br>abcdef<br>a");
    // Without alignment the width shrinks to the widest line, 36 pixels. A centred line keeps the
    // full 800, and abc then starts at (800 - 18) / 2 = 391.
    EXPECT_EQ(doc_.width, 6 * kNarrow);

    doc_.ClearLines();
    Parse("<center>abc</center>");
    EXPECT_EQ(doc_.width, 800);
    EXPECT_EQ(RunWith("abc")->x, (800 - 3 * kNarrow) / 2);

    doc_.ClearLines();
    Parse("<p align=right>ab</p>");
    EXPECT_EQ(RunWith("ab")->x, 800 - 2 * kNarrow);

    // Every line the paragraph's characters start takes its alignment.
    doc_.ClearLines();
    Parse("<p align=right>ab<br>cd<b>e</b></p>f");
    // The whole line is shifted, not each run: cd and the bold e together take 18 pixels, so cd
    // starts at 782.
    EXPECT_EQ(RunWith("cd")->x, 800 - 3 * kNarrow);
    EXPECT_EQ(RunWith("f")->x, 0);
}

TEST_F(HtmlLayout, TrailingEmptyLineAddsNoHeight) {
    Parse("a");
    const int oneLine = doc_.height;
    EXPECT_GT(oneLine, 0);
    doc_.ClearLines();
    Parse("a<br>");
    EXPECT_EQ(doc_.height, oneLine);
    doc_.ClearLines();
    Parse("a<br><br>b");
    // An empty line between others counts with 12 pixels, whereas the empty line a final br leaves
    // counts nothing.
    EXPECT_EQ(doc_.height, 2 * oneLine + kLineHeight);  // the second br leaves one empty line

    doc_.ClearLines();
    Parse("");  // nothing left: no stale height
    EXPECT_EQ(doc_.height, 0);
}

TEST_F(HtmlLayout, PageFeedStartsTheNextPage) {
    std::string html;
    for (int i = 0; i < 7; ++i) html += "a<br>";
    html += "a<pf>b";
    // Lines are 15 pixels (the estimate raised them); b sits 2 below its line's top.
    doc_.pageHeight = 0;
    Parse(html);
    const int lineHeight = doc_.lines[0]->height;
    // Seven lines from the loop and the one before the page feed make eight, 8 x 15 = 120, which
    // is where b's line starts when there are no pages.
    ASSERT_EQ(8 * lineHeight, 120);
    const int inLine = RunWith("b")->y - 120;

    doc_.ClearLines();
    doc_.pageHeight = 300;
    Parse(html);
    // The feed moves b's line from 120 to the top of the second page, and its offset within the
    // line stays the same.
    EXPECT_EQ(RunWith("b")->y, 300 + inLine);

    // Without a page height there are no pages.
    doc_.ClearLines();
    doc_.pageHeight = -5;
    Parse(html);
    EXPECT_EQ(RunWith("b")->y, 120 + inLine);
}

TEST_F(HtmlLayout, VerticalAlignmentInTheLine) {
    struct Case {
        const char* align;
        int imageY;
        int textY;
    } cases[] = {{"top", 0, 0}, {"bottom", 0, 40 - kLineHeight}, {"center", 0, (40 - kLineHeight) / 2}};
    for (const Case& c : cases) {
        doc_.ClearLines();
        Parse(std::string("<img src=m width=10 height=40 align=") + c.align + ">x");
        const auto images = ItemsOfKind(HI_IMAGE);
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(images[0]->width, 10);  // missing, but its space is kept
        EXPECT_EQ(images[0]->y, c.imageY) << c.align;
        EXPECT_EQ(RunWith("x")->y, c.textY) << c.align;
        EXPECT_EQ(RunWith("x")->x, 10);
    }
}

TEST_F(HtmlLayout, ARefusedItemLeavesTheLineAsItWas) {
    // The text fills the 36 pixels, so the image moves to a second line. Its height of 100 must
    // not stay behind in the first line, or the image would also be placed too low.
    Parse("abcdef<img src=m width=10 height=100>", 6 * kNarrow);
    ASSERT_EQ(doc_.lines.size(), 2u);
    EXPECT_LT(doc_.lines[0]->height, 100);
    EXPECT_EQ(doc_.lines[1]->height, 100);
    EXPECT_EQ(ItemsOfKind(HI_IMAGE)[0]->y, doc_.lines[0]->height);
}

TEST_F(HtmlLayout, ZeroWidthRunsNeverFillALineButItemsAreCapped) {
    // The size falls from 12 to -8 and every run is 0 wide, so width never ends a line. The 1200
    // runs are split by the item limit alone.
    std::string html = "<font size=-20>";
    for (int i = 0; i < 600; ++i) html += "<b>a</b>a";
    Parse(html);
    std::vector<std::size_t> counts;
    for (const auto& line : doc_.lines) {
        if (!line->items.empty()) counts.push_back(line->items.size());
    }
    EXPECT_EQ(counts, (std::vector<std::size_t>{HtmlBlock::kMaxItems, 1200 - HtmlBlock::kMaxItems}));
    EXPECT_EQ(doc_.lines.back()->width, 0);
}

TEST_F(HtmlLayout, LineSpacingAndPositionsSaturate) {
    doc_.lineSpacing = 5;
    Parse("a<br>b");
    const int lineHeight = doc_.lines[0]->height;
    // Spacing is added between lines, not after the last one: two lines have one gap of 5.
    EXPECT_EQ(doc_.height, 2 * lineHeight + 5);

    doc_.ClearLines();
    // Two gaps of this size pass INT_MAX, so the sums have to stop there. A wrapped sum would turn
    // negative and put c above b.
    doc_.lineSpacing = 2000000000;
    Parse("a<br>b<br>c");
    EXPECT_EQ(doc_.height, INT_MAX);
    EXPECT_GE(RunWith("c")->y, RunWith("b")->y);
    EXPECT_GT(RunWith("b")->y, 0);
}

TEST_F(HtmlLayout, ClosedEmptyLinesGiveOneGap) {
    Parse("a<ul><ol><li>x</li></ol></ul>b");
    // a, one blank line (not two) before the list, the item, one blank line after, b
    ASSERT_EQ(doc_.lines.size(), 5u);
    EXPECT_TRUE(doc_.lines[1]->items.empty());
    // The gap has the plain line height of 12, not the 15 of a line that holds text.
    EXPECT_EQ(doc_.lines[1]->height, kLineHeight);
    EXPECT_TRUE(doc_.lines[3]->items.empty());
    EXPECT_EQ(LineTexts()[4], "b");
}

}  // namespace
