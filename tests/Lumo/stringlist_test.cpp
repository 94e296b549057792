// String lists: splitting, joining, the character probe and word wrap on the
// fixed-metrics font (narrow characters 5 px, CJK 10 px).
#include "Lumo/support/CanvasTestSupport.h"
#include "stringlist/StringList.h"
#include "stringlist/WordWrap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

StringList ListOf(Lines items) {
    StringList list;
    list.items = std::move(items);
    return list;
}

// Joins without adding line feeds, so it gives the text back only when the entries still carry
// their own.
std::string Joined(const StringList& list) {
    std::string text;
    JoinLines(list, text, false);
    return text;
}

TEST(SplitLines, KeepsOrDropsLineFeedsAndNeverKeepsCarriageReturns) {
    struct Case {
        std::string text;
        Lines kept;
        Lines dropped;
    };
    // A line feed ends an entry and does not start another, so "a\n" is one entry and a lone "\n"
    // is one blank one. Carriage returns vanish wherever they stand, even inside a line, and a
    // text made of nothing else gives no entry.
    const Case cases[] = {
        {"a\r\nb\r\n", {"a\n", "b\n"}, {"a", "b"}},
        {"a\nb", {"a\n", "b"}, {"a", "b"}},
        {"a\n", {"a\n"}, {"a"}},
        {"\n", {"\n"}, {""}},
        {"\n\n", {"\n", "\n"}, {"", ""}},
        {"", {}, {}},
        {"\r", {}, {}},
        {"x\r\ny", {"x\n", "y"}, {"x", "y"}},
        {"a\rb", {"ab"}, {"ab"}},
    };
    for (const Case& c : cases) {
        // Starts with a leftover entry, since SplitLines must replace the list and not append to
        // it.
        StringList list = ListOf({"stale"});
        SplitLines(list, c.text, false);
        EXPECT_EQ(list.items, c.kept) << c.text;
        SplitLines(list, c.text, true);
        EXPECT_EQ(list.items, c.dropped) << c.text;
    }
}

TEST(SplitLines, JoinLinesUndoesTheSplit) {
    std::string out = "stale";
    JoinLines(ListOf({"a\n", "b"}), out, false);
    EXPECT_EQ(out, "a\nb");
    // With true, a line feed goes between entries and none follows the last one.
    JoinLines(ListOf({"a", "b"}), out, true);
    EXPECT_EQ(out, "a\nb");
    JoinLines(ListOf({}), out, true);
    EXPECT_EQ(out, "");

    StringList list;
    SplitLines(list, "one\r\ntwo\n\nthree", false);
    EXPECT_EQ(Joined(list), "one\ntwo\n\nthree");
    // Splitting without line feeds loses the one at the end of the text, so this round trip gives
    // "one\ntwo" back and not the full input.
    SplitLines(list, "one\ntwo\n", true);
    JoinLines(list, out, true);
    EXPECT_EQ(out, "one\ntwo");
}

TEST(SplitLines, CharLengthAtProbesByByteIndex) {
    // The literal is in two pieces because "b" is a hex digit and would otherwise be read as part
    // of the \x80 escape. The character takes bytes 1 to 3, which puts b at index 4 and the end at
    // 5.
    const std::string text = "a\xe4\xb8\x80" "b";  // a, U+4E00, b
    EXPECT_EQ(CharLengthAt(text, 0), 1);
    EXPECT_EQ(CharLengthAt(text, 1), 3);
    EXPECT_EQ(CharLengthAt(text, 4), 1);
    EXPECT_EQ(CharLengthAt(text, 5), 0);
    EXPECT_EQ(CharLengthAt("abc", 3), 0);
    EXPECT_EQ(CharLengthAt("abc", 99), 0);
    EXPECT_EQ(CharLengthAt("abc", -1), 0);
    // The length is given explicitly, as building the string from the bare literal would stop at
    // the zero byte.
    EXPECT_EQ(CharLengthAt(std::string("a\0b", 3), 1), 0);  // the first zero byte ends the text
    EXPECT_EQ(CharLengthAt("\xff" "a", 0), 1);             // a stray byte still moves a walker on
}

// The fixture has the same name as the function under test and hides it inside the tests, which is
// why they call ::WrapLines.
class WrapLines : public CanvasTest {
protected:
    // Wraps the list to the given width and answers the entries.
    Lines Wrapped(Lines items, int width) {
        StringList list = ListOf(std::move(items));
        // The canvas belongs to owner_, and wrapping takes the width from there, so it is set
        // before the call.
        owner_.Width = width;
        ::WrapLines(list, canvas_);
        return list.items;
    }
};

TEST_F(WrapLines, CutsAfterTheLastBreakThatFits) {
    struct Case {
        const char* what;
        Lines items;
        int width;
        Lines wrapped;
    };
    // At 5 px a narrow character, "hello world" is 55 px and is cut after the blank, at 30 of the
    // 40 px allowed. A text of exactly the width is still cut if it has a blank, as "ab cd" at 25
    // shows, but stays whole without one. What is left after a cut moves into the next entry
    // unless it ends in a line feed or there is no next entry. Blanks right after a break may hang
    // over the width.
    const Case cases[] = {
        {"the blank stays at the end of the first line", {"hello world"}, 40, {"hello ", "world"}},
        {"a word wider than the control is cut inside", {"abcdefghij"}, 22, {"abcd", "efgh", "ij"}},
        {"narrower than one character: one per line", {"abc"}, 3, {"a", "b", "c"}},
        {"zero width still keeps a character a line", {"ab"}, 0, {"a", "b"}},
        {"a blank line of exactly the width is cut at its blank", {"ab cd"}, 25, {"ab ", "cd"}},
        {"no break and exactly the width stays whole", {"abcde"}, 25, {"abcde"}},
        {"every ideograph is a break", {"一二三四五"}, 35, {"一二三", "四五"}},
        {"ideographs after Latin text", {"ab一二三"}, 30, {"ab一", "二三"}},
        {"a line feed inside the entry forces a cut after it", {"ab\ncd"}, 100, {"ab\n", "cd"}},
        {"or at the break before it", {"a b\ncd"}, 100, {"a ", "b\n", "cd"}},
        {"blanks after the break stay on the line", {"ab   cd"}, 20, {"ab   ", "cd"}},
        {"the rest goes in front of the next soft line", {"aaa bbb ", "c\n"}, 35, {"aaa ", "bbb c\n"}},
        {"and that line is wrapped in turn", {"aaa bbb ", "ccc\n"}, 25, {"aaa ", "bbb ", "ccc\n"}},
        {"a rest ending a paragraph is a new entry", {"aaa bbb\n", "c\n"}, 35, {"aaa ", "bbb\n", "c\n"}},
        {"a rest of the last entry is a new entry", {"aaa bbb "}, 35, {"aaa ", "bbb "}},
        {"entries that fit stay as they are", {"ab\n", "", "cd"}, 100, {"ab\n", "", "cd"}},
        {"an empty list stays empty", {}, 10, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Wrapped(c.items, c.width), c.wrapped) << c.what;
}

TEST_F(WrapLines, WrapLineCountsTheEntriesItMadeOrRewrapped) {
    // Four characters of 5 px fit into 22.
    owner_.Width = 22;
    StringList list = ListOf({"abcdefghij", "tail"});
    // abcd, efgh, then ij goes in front of the soft line tail and is re-wrapped.
    EXPECT_EQ(WrapLine(list, canvas_, 0), 3);
    EXPECT_EQ(list.items, (Lines{"abcd", "efgh", "ijta", "il"}));
    // Entry 0 is now "abcd", which fits, so nothing is cut and the later entries are not looked
    // at.
    EXPECT_EQ(WrapLine(list, canvas_, 0), 0);
}

TEST_F(WrapLines, JoiningTheWrappedLinesGivesTheTextBack) {
    const std::string text =
        "Tarnwick 策略工作台 wraps\r\nmixed 繁體中文與 Latin text,  with\tblanks and   runs of spaces.\n\n"
        "averyveryverylongwordwithoutanybreakatall 一二三四五六七八九十\nend";
    std::string expected = text;
    // SplitLines drops carriage returns, so they cannot come back when the lines are joined.
    std::erase(expected, '\r');
    // Runs from 0 to 119 px, from widths too small for any character up to ones that hold many
    // words.
    for (int width = 0; width <= 120; width += 7) {
        StringList list;
        SplitLines(list, text, false);
        owner_.Width = width;
        ::WrapLines(list, canvas_);
        EXPECT_EQ(Joined(list), expected) << "width " << width;
        // The last entry is left out of the width check, and so is width 0, where no line can fit.
        for (std::size_t i = 0; i + 1 < list.items.size() && width > 0; ++i) {
            int w = 0;
            int h = 0;
            const std::string& line = list.items[i];
            // Blanks at the end may hang over the width, so they are cut off before measuring. For
            // a line of blanks alone, npos + 1 wraps to 0 and an empty text is measured.
            canvas_.MeasureText(line.substr(0, line.find_last_not_of(" \t\n") + 1), w, h);
            // A single character wider than the control still gets its own line, such as a 10 px
            // ideograph at width 7. That is the one case where a line may be too wide.
            const bool oneCharacter = CharLengthAt(line, 0) == static_cast<int>(line.find_last_not_of(" \t\n") + 1);
            EXPECT_TRUE(w <= width || oneCharacter) << "width " << width << " line '" << line << "'";
        }
    }
}

TEST_F(WrapLines, HundredThousandLines) {
    std::string text;
    for (int i = 0; i < 100000; ++i) text += "\xe7\xad\x96";  // 策
    // All 100000 characters, 300000 bytes, stand in one entry, so a wrap that copied or measured
    // the whole rest at each cut would take quadratic time.
    StringList list = ListOf({text});
    owner_.Width = kWide;
    ::WrapLines(list, canvas_);
    ASSERT_EQ(list.items.size(), 100000u);
    EXPECT_EQ(list.items.front(), "\xe7\xad\x96");
    EXPECT_EQ(list.items.back(), "\xe7\xad\x96");
    EXPECT_EQ(Joined(list), text);
}

TEST_F(WrapLines, WithoutADeviceNothingIsMeasuredOrCut) {
    // The canvas measures through the current device. Without one, MeasureText fails and leaves
    // its outputs alone, and wrapping keeps the entries as they are instead of cutting at every
    // character.
    RenderDevice::SetCurrent(nullptr);
    int width = 7;
    int height = 8;
    EXPECT_FALSE(canvas_.MeasureText("abc", width, height));
    EXPECT_EQ(width, 7);
    EXPECT_EQ(height, 8);
    EXPECT_EQ(Wrapped({"hello world", "一二三"}, 10), (Lines{"hello world", "一二三"}));
}

TEST_F(WrapLines, ControlsWrapToTheirWidthAtTheCall) {
    // A minimal control with a canvas of its own, to wrap by control instead of by canvas. The
    // type needs the leading :: because the member bears the same name.
    struct Control : ControlGeometry {
        ::Canvas Canvas{this};
    } control;
    control.Canvas.Font.Size = kFontSize;
    StringList list = ListOf({"aa bb cc"});
    control.Width = 100;
    // The text is 40 px wide and fits into 100, so there is no cut and the list is still whole for
    // the second wrap.
    EXPECT_EQ(WrapLine(list, control, 0), 0);
    // The width is read again at each call: "aa bb" would need 25 px, so every word now gets its
    // own line.
    control.Width = 20;  // a label narrows its width around the call
    ::WrapLines(list, control);
    EXPECT_EQ(list.items, (Lines{"aa ", "bb ", "cc"}));
}

// Typing into a line, in its middle and at its end, deleting from it, and
// changing the font, the text scale or the device's fonts between wraps: a
// wrap that keeps head widths cuts each time exactly where a wrap measuring
// everything afresh does.
TEST_F(WrapLines, KeptHeadWidthsCutWhereAFreshWrapCuts) {
    // The steps build on each other, since line, canvas and device live through the whole loop.
    // Insertions at size() - 1 go in front of the line feed, so the line remains a finished
    // paragraph and its rest is not moved into "next".
    const struct {
        const char* what;
        std::function<void(std::string&, Canvas&, RenderDevice&)> change;
    } steps[] = {
        {"type at the end", [](std::string& line, Canvas&, RenderDevice&) { line.insert(line.size() - 1, "ab "); }},
        {"type a CJK character", [](std::string& line, Canvas&, RenderDevice&) { line.insert(line.size() - 1, "一"); }},
        {"type in the middle", [](std::string& line, Canvas&, RenderDevice&) { line.insert(3, "xyz "); }},
        {"delete at the start", [](std::string& line, Canvas&, RenderDevice&) { line.erase(0, 2); }},
        {"larger font", [](std::string&, Canvas& canvas, RenderDevice&) { canvas.Font.Size = 14; }},
        {"bold", [](std::string&, Canvas& canvas, RenderDevice&) { canvas.Font.Bold = true; }},
        {"type again", [](std::string& line, Canvas&, RenderDevice&) { line.insert(line.size() - 1, "cd"); }},
        {"text scale", [](std::string&, Canvas&, RenderDevice& device) { device.SetTextScale(0.5f, 0.5f); }},
        {"fonts set up again", [](std::string&, Canvas&, RenderDevice& device) {
             // Undoes the scale of the previous step, so that this step differs from the earlier
             // wraps by the font reset and not by the scale.
             device.SetTextScale(1.0f, 1.0f);
             device.ResetFonts(64, 32, 200);
         }},
        {"type once more", [](std::string& line, Canvas&, RenderDevice&) { line.insert(line.size() - 1, " e"); }},
    };
    // Declared outside the loop on purpose: widths kept from one step are what could be wrong in
    // the next.
    WrapHeadWidths heads;
    std::string line = "one two three\n";
    owner_.Width = 60;
    for (const auto& step : steps) {
        step.change(line, canvas_, device_);
        // The second width wraps the same text again, so head widths kept from the first wrap can
        // be used for a different cut.
        for (int width : {60, 45}) {
            owner_.Width = width;
            // Wrapping changes the list, so both are built anew from the uncut line each time. One
            // is wrapped with the kept widths, the other without.
            StringList kept = ListOf({line, "next\n"});
            StringList fresh = ListOf({line, "next\n"});
            const int keptCuts = WrapLine(kept, canvas_, 0, heads);
            EXPECT_EQ(keptCuts, WrapLine(fresh, canvas_, 0)) << step.what << ", width " << width;
            EXPECT_EQ(kept.items, fresh.items) << step.what << ", width " << width;
        }
    }
    // The edits take the line from 14 to 26 bytes, so this fails if the steps stop reaching it and
    // every wrap sees the same text.
    EXPECT_GT(line.size(), 20u);
}

// What the entries report as untouched must be what they were: after each
// change, the head and the tail it reports are compared with the entries
// before it.
TEST(StringItems, EntriesReportedUntouchedAreTheOnesBefore) {
    // Covers the ways to change the list: writing through references, iterators and data(),
    // inserting and erasing, resizing, and replacing it as a whole. Each one writes a value that
    // differs from what stood there.
    const struct {
        const char* change;
        std::function<void(StringItems&)> apply;
    } changes[] = {
        {"operator[]", [](StringItems& items) { items[2] += "x"; }},
        {"at", [](StringItems& items) { items.at(0) = "x"; }},
        {"front", [](StringItems& items) { items.front().clear(); }},
        {"back", [](StringItems& items) { items.back() = "x"; }},
        {"begin", [](StringItems& items) { items.begin()[3] = "x"; }},
        {"end", [](StringItems& items) { *(items.end() - 2) = "x"; }},
        {"rend", [](StringItems& items) { *(items.rend() - 1) = "x"; }},
        {"data", [](StringItems& items) { items.data()[1] = "x"; }},
        {"insert", [](StringItems& items) { items.insert(items.cbegin() + 2, "x"); }},
        {"insert count", [](StringItems& items) { items.insert(items.cbegin() + 1, 2, "x"); }},
        {"insert range", [](StringItems& items) {
             const Lines more{"x", "y"};
             items.insert(items.cbegin() + 4, more.begin(), more.end());
         }},
        {"emplace", [](StringItems& items) { items.emplace(items.cend(), "x"); }},
        {"erase", [](StringItems& items) { items.erase(items.cbegin() + 1); }},
        {"erase range", [](StringItems& items) { items.erase(items.cbegin() + 1, items.cbegin() + 4); }},
        {"push_back", [](StringItems& items) { items.push_back("x"); }},
        {"emplace_back", [](StringItems& items) { items.emplace_back(3, 'x'); }},
        {"pop_back", [](StringItems& items) { items.pop_back(); }},
        {"resize smaller", [](StringItems& items) { items.resize(2); }},
        {"resize larger", [](StringItems& items) { items.resize(7, "x"); }},
        {"assign", [](StringItems& items) { items.assign(5, "x"); }},
        {"clear", [](StringItems& items) { items.clear(); }},
        {"swap", [](StringItems& items) {
             StringItems other{"x"};
             items.swap(other);
         }},
        {"vector", [](StringItems& items) { items = Lines{"a", "x", "c", "d", "e"}; }},
        {"copy", [](StringItems& items) { items = StringItems{"a", "b", "x", "d", "e"}; }},
    };
    const Lines before{"a", "b", "c", "d", "e"};
    for (const auto& c : changes) {
        StringItems items(before);
        // A new list counts as touched throughout, so this first call makes the five entries the
        // state that the next report is compared with.
        items.TakeUntouched();
        c.apply(items);
        const StringItems::Untouched untouched = items.TakeUntouched();
        // Seen through a const reference, because the non-const accessors of StringItems count as
        // a change even if nothing is written.
        const Lines& after = items;
        ASSERT_LE(untouched.head, std::min(after.size(), before.size())) << c.change;
        // Head and tail must not overlap in either list. Inserting "x" at 2 allows at most a head
        // of 2 and a tail of 3, which together are the 5 old entries.
        ASSERT_LE(untouched.tail, std::min(after.size(), before.size()) - untouched.head) << c.change;
        // A report smaller than the real match passes too. What fails is an entry called untouched
        // that differs from the one before, as a caller would then keep outdated results for it.
        EXPECT_TRUE(std::equal(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(untouched.head), before.begin()))
            << c.change;
        EXPECT_TRUE(std::equal(after.rbegin(), after.rbegin() + static_cast<std::ptrdiff_t>(untouched.tail),
                               before.rbegin()))
            << c.change;
        EXPECT_NE(after, before) << c.change << ": the change changes nothing, so it tests nothing";
    }
}

TEST(StringItems, ReadingTouchesNothingAndANewOrCopiedListCountsAsTouched) {
    StringItems items{"a", "b", "c"};
    const StringItems::Untouched fresh = items.TakeUntouched();
    EXPECT_EQ(fresh.head + fresh.tail, 0u);
    // Indexing, front, back, at and iteration go through the const overloads here, which leave the
    // record alone.
    const StringItems& reading = items;
    std::size_t bytes = 0;
    for (const std::string& line : reading) bytes += line.size();
    bytes += reading[1].size() + reading.front().size() + reading.back().size() + reading.at(2).size();
    // Three bytes from the loop and one from each of the four single reads.
    EXPECT_EQ(bytes, 7u);
    const StringItems::Untouched read = items.TakeUntouched();
    EXPECT_EQ(read.head, 3u);
    // With nothing changed, head and tail each cover the whole list, so their sum of 6 exceeds its
    // size. Code that adds them up has to allow for that.
    EXPECT_EQ(read.tail, 3u);
    // The copy does not take over the record of its source, although its entries are equal.
    StringItems copy = items;
    const StringItems::Untouched copied = copy.TakeUntouched();
    EXPECT_EQ(copied.head + copied.tail, 0u);
    StringList list;
    list.items = {"a"};
    // Clears the record of the first assignment, so the report below can come only from replacing
    // the whole StringList. It counts as touched even though the entry is "a" before and after.
    list.items.TakeUntouched();
    list = StringList{{"a"}, ' '};
    const StringItems::Untouched assigned = list.items.TakeUntouched();
    EXPECT_EQ(assigned.head + assigned.tail, 0u);
}

}  // namespace
