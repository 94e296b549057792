// Memo on the fixed-metrics font (size 10: ASCII 5 x 10 px): the bars'
// ranges, placement and visibility, wrapping again for a new width, drawing
// only the visible lines (or handing them to Kind4) and horizontal steps.
#include "Lumo/support/ControlTestSupport.h"
#include "controls/Memo.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

// GCC 12 at -O3 reports the vector's reallocating insert of a string literal
// (the "emplace" case below) as out of bounds; GCC 13 does not.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif

namespace {
namespace suite {

class Memo : public ControlTest {
protected:
    // A memo at (10, 20) of the size over the text, wrapped by its first update.
    ::Memo& Make(int width, int height, const std::string& text) {
        memo_ = std::make_unique<::Memo>();
        Placed(memo_.get(), 10, 20, width, height);
        memo_->Font.Size = kFontSize;
        SplitLines(memo_->Lines, text, false);
        memo_->Update();
        return *memo_;
    }
    std::vector<std::string> DrawnTexts() {
        device_.ClearCalls();
        memo_->Draw();
        std::vector<std::string> drawn;
        for (const auto& call : Named("DrawText")) {
            drawn.push_back(call.text + "@" + std::to_string(call.values[0]) + "," + std::to_string(call.values[1]));
        }
        return drawn;
    }
    std::unique_ptr<::Memo> memo_;
};

std::string NumberedLines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "l" + std::to_string(i) + "\n";
    return text;
}

TEST_F(Memo, VerticalRangeIsTheLinesBeyondTheHeightAndTheWheelIsClamped) {
    Make(100, 300, NumberedLines(25));
    memo_->AutoLineHeight = false;
    memo_->LineHeight = 15;
    memo_->Update();
    EXPECT_EQ(memo_->VScrollBar->Max, 75);
    memo_->OnWheel(200);
    EXPECT_EQ(memo_->VScrollBar->Position, 200);
    memo_->Update();
    EXPECT_EQ(memo_->VScrollBar->Position, 75);
    EXPECT_EQ(memo_->FirstVisibleLine(), 5);
    EXPECT_TRUE(memo_->VScrollBar->Visible);
    EXPECT_EQ(memo_->VScrollBar->Left, 110);  // along the right edge
    EXPECT_EQ(memo_->VScrollBar->Height, 300);
}

TEST_F(Memo, ShortTextHidesTheBarUnlessScrollTypeAsksForIt) {
    const struct {
        int scrollType;
        bool vertical, horizontal;
    } cases[] = {{0, false, false}, {1, true, false}, {2, false, true}, {3, true, true}};
    for (const auto& c : cases) {
        Make(100, 300, "one\ntwo\n");
        memo_->ScrollType = c.scrollType;
        memo_->Update();
        EXPECT_EQ(memo_->VScrollBar->Max, 0);
        EXPECT_EQ(memo_->VScrollBar->Visible, c.vertical) << c.scrollType;
        EXPECT_EQ(memo_->HScrollBar->Visible, c.horizontal) << c.scrollType;
    }
}

TEST_F(Memo, ANewWidthMergesSoftLinesAndWrapsEachParagraphAgain) {
    const std::string first = "aaaa bbbb cccc dddd eeee ffff gggg hhhh\n";  // 39 characters, 195 px
    Make(100, 300, first + "zz");
    EXPECT_EQ(memo_->Lines.items,
              (std::vector<std::string>{"aaaa bbbb cccc ", "dddd eeee ffff ", "gggg hhhh\n", "zz"}));
    memo_->Width = 400;
    memo_->Update();
    EXPECT_EQ(memo_->Lines.items, (std::vector<std::string>{first, "zz"}));
}

TEST_F(Memo, DrawsOnlyTheVisibleLinesOrHandsThemToKind4) {
    Make(100, 25, NumberedLines(10));  // line height 12: lines 0-2 reach into 25 px
    EXPECT_EQ(DrawnTexts(), (std::vector<std::string>{"l0@11,21", "l1@11,33", "l2@11,45"}));
    struct Painter {
        std::vector<int> lines;
        std::vector<RenderRect> rects;
        bool Line(ControlBase*, int index, const RenderRect& rect) {
            lines.push_back(index);
            rects.push_back(rect);
            return true;
        }
    } painter;
    memo_->Handlers.Owner = &painter;
    memo_->Handlers.Kind4.Bind(&Painter::Line);
    memo_->VScrollBar->Position = 30;
    memo_->Update();
    EXPECT_TRUE(DrawnTexts().empty());
    EXPECT_EQ(painter.lines, (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(painter.rects[0].top, 2 * 12 - 30 + 1);
    EXPECT_EQ(painter.rects[0].right - painter.rects[0].left, 100);
}

TEST_F(Memo, HorizontalStepsMoveEveryLineByCharWidth) {
    Make(100, 100, "");
    memo_->Lines.items = {std::string(40, 'w') + "\n", "short"};  // 200 px: 21 steps of 5 px
    memo_->Update();
    EXPECT_EQ(memo_->HScrollBar->Max, 21);
    memo_->HScrollBar->Position = 3;
    memo_->Update();  // the bar turns the position into ScrollX
    EXPECT_EQ(memo_->ScrollX, -15);
    const auto texts = DrawnTexts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1], "short@-4,33");
    memo_->Lines.items = {"ab"};  // a changed list is measured again
    memo_->Update();
    EXPECT_EQ(memo_->HScrollBar->Max, 0);
}

TEST_F(Memo, EachChangeOfTheLinesGivesTheRangeOfAFreshMeasurement) {
    Make(100, 100, "");
    const std::string wide(40, 'w');  // 200 px
    using Lines = std::vector<std::string>;
    const Lines steps[] = {
        {"a\n", "b\n", "c\n"},
        {"a\n", wide, "c\n"},               // a middle line widened
        {"a\n", wide, "x\n", "c\n"},       // one inserted before the tail
        {"a\n", "x\n", "c\n"},             // the wide one removed
        {wide + wide, "a\n", "x\n", "c\n"},  // one put in front
        {wide + wide},                       // the tail removed
        {"a\n", "a\n", "a\n"},             // repeated lines on both ends
        {"a\n", wide, "a\n", "a\n"},
        {},
    };
    for (const Lines& lines : steps) {
        memo_->Lines.items = lines;
        memo_->Update();
        ::Memo fresh;
        Placed(&fresh, 10, 20, 100, 100);
        fresh.Font.Size = kFontSize;
        fresh.Lines.items = lines;
        fresh.WrapWidth = 100;  // the lines as they are, not wrapped again
        fresh.Update();         // the character width the bar steps by
        fresh.Update();
        EXPECT_EQ(memo_->HScrollBar->Max, fresh.HScrollBar->Max) << lines.size();
    }
    EXPECT_EQ(memo_->HScrollBar->Max, 0);
}

// The bar trusts the list to report which lines changed: every way of
// changing them in place must still give a fresh measurement's range.
TEST_F(Memo, ChangesMadeInPlaceGiveTheRangeOfAFreshMeasurement) {
    Make(100, 100, "");
    const std::string wide(40, 'w');  // 200 px
    memo_->Lines.items = {"a\n", "b\n", "c\n", "d\n"};
    memo_->Update();
    const struct {
        const char* change;
        std::function<void(StringItems&)> apply;
    } steps[] = {
        {"operator[]", [&](StringItems& items) { items[1] += wide; }},
        {"at", [&](StringItems& items) { items.at(1).clear(); }},
        {"front", [&](StringItems& items) { items.front() = wide + wide; }},
        {"back", [&](StringItems& items) { items.back().append(wide); }},
        {"begin", [&](StringItems& items) { *items.begin() = "a\n"; }},
        {"end", [&](StringItems& items) { *(items.end() - 1) = "d\n"; }},
        {"rbegin", [&](StringItems& items) { *items.rbegin() += wide; }},
        {"data", [&](StringItems& items) { items.data()[3] = "d\n"; }},
        {"insert", [&](StringItems& items) { items.insert(items.cbegin() + 2, wide); }},
        {"emplace", [&](StringItems& items) { items.emplace(items.cbegin() + 2, "x\n"); }},
        {"erase", [&](StringItems& items) { items.erase(items.cbegin() + 3); }},
        {"push_back", [&](StringItems& items) { items.push_back(wide + wide); }},
        {"pop_back", [&](StringItems& items) { items.pop_back(); }},
        {"emplace_back", [&](StringItems& items) { items.emplace_back(wide); }},
        {"resize", [&](StringItems& items) { items.resize(2); }},
        {"resize with", [&](StringItems& items) { items.resize(4, wide + wide); }},
        {"erase range", [&](StringItems& items) { items.erase(items.cbegin() + 2, items.cend()); }},
        {"range for", [&](StringItems& items) {
             for (std::string& line : items) line = "y\n";
         }},
        {"algorithm", [&](StringItems& items) { std::fill(items.begin(), items.end(), wide); }},
        {"assign", [&](StringItems& items) { items.assign(3, std::string("z\n")); }},
        {"swap", [&](StringItems& items) {
             StringItems other{wide, "q\n"};
             items.swap(other);
         }},
        {"vector", [&](StringItems& items) { items = std::vector<std::string>{"a\n", "b\n"}; }},
        {"copy", [&](StringItems& items) { items = StringItems{wide, wide, "c\n"}; }},
        {"list copy", [&](StringItems&) { memo_->Lines = StringList{{"a\n", wide + wide}, ' '}; }},
        {"clear", [&](StringItems& items) { items.clear(); }},
    };
    for (const auto& step : steps) {
        step.apply(memo_->Lines.items);
        memo_->Update();
        ::Memo fresh;
        Placed(&fresh, 10, 20, 100, 100);
        fresh.Font.Size = kFontSize;
        fresh.Lines.items = memo_->Lines.items.vector();
        fresh.WrapWidth = 100;  // the lines as they are, not wrapped again
        fresh.Update();         // the character width the bar steps by
        fresh.Update();
        EXPECT_EQ(memo_->HScrollBar->Max, fresh.HScrollBar->Max) << step.change;
    }
}

TEST_F(Memo, LinePitchOfZeroDividesNothing) {
    Make(100, 50, NumberedLines(3));
    memo_->AutoLineHeight = false;
    memo_->LineHeight = 0;
    memo_->CharWidth = 0;
    memo_->VScrollBar->Position = 5;
    memo_->HScrollBar->Position = 2;
    memo_->Update();
    EXPECT_EQ(memo_->FirstVisibleLine(), 0);
    EXPECT_EQ(DrawnTexts().size(), 3u);
}

TEST_F(Memo, PropertiesRoundTripWithBothBars) {
    ::Memo original;
    Placed(&original, 0, 0, 100, 100);
    original.Lines.items = {"a\n", "b"};
    original.ScrollType = ::Memo::SCROLL_BOTH;
    original.VScrollBar->ParentAlign = 1;
    original.Update();  // loading ends with an update: line height and bar places follow
    const auto [saved, again] = RoundTrip(original, 9);
    ASSERT_EQ(saved.size(), again.size());
    for (std::size_t i = 0; i < saved.size(); ++i) EXPECT_EQ(saved[i], again[i]);
    EXPECT_TRUE(std::any_of(saved.begin(), saved.end(),
                            [](const std::string& line) { return line.rfind("VScrollBar.ParentAlign=PA_LEFT", 0) == 0; }));
}

}  // namespace suite
}  // namespace
