// RichEdit on the fixed-metrics font (size 10: ASCII 5 px, CJK 10 px, lines
// 12 px apart): scripts of keys, characters, clicks and clipboard commands
// checked step by step on Lines, CurrentLine, the line editor's caret and
// selection and the anchor; the clipboard through the in-memory backend.
//
// At 60 px a line holds two four-letter words: "aaaa bbbb " measures 50 px,
// and a blank is a break once the text up to it reaches the width.
#include "Lumo/controls/ImageControlSupport.h"
#include "clipboard/ClipboardService.h"
#include "controls/ChangeEvent.h"
#include "controls/RichEdit.h"
#include "plat/fake_clipboard.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {
namespace suite {

using Lines = std::vector<std::string>;
using K = ::EditBase::Keys;
constexpr int kEnter = ::RichLineEditor::KEY_ENTER;

const std::string kCjk = "\xE4\xB8\xAD";           // 中, three bytes
const std::string kAboveBmp = "\xF0\x9F\x98\x80";  // U+1F600, four bytes

// The rich edit's change (Kind1) and KeyDown events.
struct RichEvents {
    int changes = 0;
    std::vector<int> keys;
    void Changed(ControlBase*) { ++changes; }
    void KeyDown(ControlBase*, int key) { keys.push_back(key); }
};

// Where the editing stands: current line, caret, selection and anchor.
struct Where {
    int line, caret, selStart, selEnd, anchorLine, anchorOffset;
    bool operator==(const Where&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Where& w) {
    return out << "line " << w.line << " caret " << w.caret << " sel " << w.selStart << ".." << w.selEnd << " anchor "
               << w.anchorLine << ":" << w.anchorOffset;
}

class RichEdit : public ClockedControlTest {
protected:
    void SetUp() override {
        ClockedControlTest::SetUp();
        plat::fake::ResetClipboard();
        clipboard_ = CreateClipboardService();
    }
    void TearDown() override {
        clipboard_.reset();
        plat::fake::ResetClipboard();
        ClockedControlTest::TearDown();
    }

    // A focused rich edit at (10, 20), 60 px wide, holding the text wrapped,
    // the line editor on `line` with the caret at `caret`.
    ::RichEdit& Make(const std::string& text, int line = 0, int caret = 0, int height = 120) {
        rich_ = Placed(new ::RichEdit, 10, 20, 60, height);
        rich_->Font.Size = kFontSize;
        SplitLines(rich_->Lines, text, false);
        if (text.empty()) rich_->Lines.items = {""};
        rich_->Handlers.Owner = &events_;
        BindChangeHandler(rich_->Handlers, &RichEvents::Changed);
        rich_->Handlers.KeyDown.Bind(&RichEvents::KeyDown);
        desktop_->AttachControl(rich_);
        rich_->Update();
        rich_->WrapAll();
        rich_->SetFocus();
        editor().SetCurrentLine(line, caret);
        rich_->Update();
        events_ = RichEvents{};
        return *rich_;
    }
    ::RichLineEditor& editor() { return *rich_->LineEditor; }

    // One frame after each step, as the running program has.
    void Key(int key) {
        editor().OnKeyDown(key);
        editor().OnKeyUp(key);
        rich_->Update();
    }
    void Press(int key) { editor().OnKeyDown(key); rich_->Update(); }
    void Release(int key) { editor().OnKeyUp(key); rich_->Update(); }
    void Type(const std::string& text) {
        for (char c : text) {
            const char one[2] = {c, 0};
            editor().OnChar(one);
            rich_->Update();
        }
    }
    Where At() {
        const ::RichLineEditor& e = editor();
        return {rich_->CurrentLine, e.Caret, e.SelStart, e.SelEnd, rich_->AnchorLine, rich_->AnchorOffset};
    }
    std::string Clipboard() {
        std::string text;
        clipboard_->GetText(text);
        return text;
    }

    std::unique_ptr<::ClipboardService> clipboard_;
    RichEvents events_;
    ::RichEdit* rich_ = nullptr;  // owned by the desktop
};

TEST_F(RichEdit, TypingPastTheWidthCarriesTheWordAndTheCaretToTheNextLine) {
    Make("");
    Type("aaaa bbbb c");
    EXPECT_EQ(rich_->Lines.items, (Lines{"aaaa bbbb c"}));
    EXPECT_EQ(At(), (Where{0, 11, 0, 0, -1, -1}));
    Type("c");  // 60 px: "cc" moves on, the caret with it
    EXPECT_EQ(rich_->Lines.items, (Lines{"aaaa bbbb ", "cc"}));
    EXPECT_EQ(At(), (Where{1, 2, 0, 0, -1, -1}));
    EXPECT_EQ(events_.keys, (std::vector<int>{K::KEY_DOWN}));
    EXPECT_EQ(events_.changes, 12);
    EXPECT_EQ(editor().Top, 20 + 12);  // laid over line 1
    EXPECT_EQ(editor().Text, "cc");
}

TEST_F(RichEdit, TypingInsideAFullLineKeepsTheCaretWhereItTyped) {
    Make("aaaa bbbb cccc\n", 0, 2);
    ASSERT_EQ(rich_->Lines.items, (Lines{"aaaa bbbb ", "cccc\n"}));
    Type("xx");  // "aaxxaa bbbb " reaches 60 px: "bbbb " moves down in front of "cccc"
    EXPECT_EQ(rich_->Lines.items, (Lines{"aaxxaa ", "bbbb cccc\n"}));
    EXPECT_EQ(At(), (Where{0, 4, 0, 0, -1, -1}));
}

TEST_F(RichEdit, BackspaceAndDeleteOverSoftAndHardLineEnds) {
    const struct {
        const char* name;
        std::string text;
        int line, caret, key;
        Lines lines;
        int lineAfter, caretAfter;
    } cases[] = {
        // The start of a paragraph's second line: the first line's last character goes.
        {"back soft", "aaaa bbbb cc", 1, 0, K::KEY_BACK, {"aaaa bbbbcc"}, 0, 9},
        // The start of a paragraph: the two paragraphs join.
        {"back hard", "ab\ncd\n", 1, 0, K::KEY_BACK, {"abcd\n"}, 0, 2},
        // Inside a soft line: the rest of the paragraph flows up.
        {"back inside soft", "aaaa bbbb cccc\n", 0, 9, K::KEY_BACK, {"aaaa bbb ", "cccc\n"}, 0, 8},
        {"back at text start", "ab\ncd", 0, 0, K::KEY_BACK, {"ab\n", "cd"}, 0, 0},
        // The end of a soft line: nothing changes.
        {"delete soft end", "aaaa bbbb cc", 0, 10, K::KEY_DELETE, {"aaaa bbbb ", "cc"}, 0, 10},
        // On the final line feed: the next paragraph joins.
        {"delete feed", "ab\ncd\n", 0, 2, K::KEY_DELETE, {"abcd\n"}, 0, 2},
        {"delete inside paragraph", "ab\ncd\n", 0, 0, K::KEY_DELETE, {"b\n", "cd\n"}, 0, 0},
        {"delete in last line", "ab\ncd", 1, 0, K::KEY_DELETE, {"ab\n", "d"}, 1, 0},
    };
    for (const auto& c : cases) {
        Make(c.text, c.line, c.caret);
        Key(c.key);
        EXPECT_EQ(rich_->Lines.items, c.lines) << c.name;
        EXPECT_EQ(rich_->CurrentLine, c.lineAfter) << c.name;
        EXPECT_EQ(editor().Caret, c.caretAfter) << c.name;
        EXPECT_EQ(editor().Text, rich_->Lines.items[static_cast<std::size_t>(c.lineAfter)]) << c.name;
    }
}

TEST_F(RichEdit, RightAndLeftCrossOnlyFromASoftLineEnd) {
    Make("aaaa bbbb cc\nxy\n", 0, 10);
    ASSERT_EQ(rich_->Lines.items, (Lines{"aaaa bbbb ", "cc\n", "xy\n"}));
    Key(K::KEY_RIGHT);
    EXPECT_EQ(At(), (Where{1, 0, 0, 0, -1, -1}));
    Key(K::KEY_END);
    Key(K::KEY_RIGHT);  // a paragraph end: the caret stays before the line feed
    EXPECT_EQ(At(), (Where{1, 2, 0, 0, -1, -1}));
    Key(K::KEY_HOME);
    Key(K::KEY_LEFT);
    EXPECT_EQ(At(), (Where{0, 10, 0, 0, -1, -1}));
    rich_->CurrentLine = 2;
    editor().Caret = 0;
    Key(K::KEY_LEFT);  // onto a paragraph's end: before its line feed
    EXPECT_EQ(At(), (Where{1, 2, 0, 0, -1, -1}));
    Key(K::KEY_HOME);
    Press(K::KEY_SHIFT);
    Press(K::KEY_END);  // the selection, too, ends before the line feed
    Release(K::KEY_SHIFT);
    EXPECT_EQ(At(), (Where{1, 2, 0, 2, -1, -1}));
    editor().Copy();
    EXPECT_EQ(Clipboard(), "cc");
    EXPECT_EQ(events_.changes, 0);
}

TEST_F(RichEdit, UpAndDownKeepTheOffsetOnACharacterStart) {
    Make(kCjk + kCjk + "\nabcd\n", 0, 6);
    Key(K::KEY_DOWN);
    EXPECT_EQ(At(), (Where{1, 4, 0, 0, -1, -1}));  // before the line feed
    editor().Caret = 5;
    Key(K::KEY_UP);  // byte 5 lies inside the second 中
    EXPECT_EQ(At(), (Where{0, 3, 0, 0, -1, -1}));
    Type("x");
    EXPECT_EQ(rich_->Lines.items[0], kCjk + "x" + kCjk + "\n");
}

TEST_F(RichEdit, EnterSplitsAtTheCaretUnlessShiftReturnOrMaxLinesRefuse) {
    Make("abcd", 0, 2);
    Key(kEnter);
    EXPECT_EQ(rich_->Lines.items, (Lines{"ab\n", "cd"}));
    EXPECT_EQ(At(), (Where{1, 0, 0, 0, -1, -1}));
    EXPECT_EQ(events_.changes, 1);
    EXPECT_TRUE(events_.keys.empty());  // consumed

    Make("abcd", 0, 2);
    rich_->ShiftReturn = true;
    Key(kEnter);
    EXPECT_EQ(rich_->Lines.items, (Lines{"abcd"}));
    EXPECT_EQ(events_.keys, (std::vector<int>{kEnter}));
    EXPECT_EQ(events_.changes, 0);
    Press(K::KEY_SHIFT);
    Key(kEnter);
    Release(K::KEY_SHIFT);
    EXPECT_EQ(rich_->Lines.items, (Lines{"ab\n", "cd"}));
    EXPECT_EQ(At(), (Where{1, 0, 0, 0, -1, -1}));
}

TEST_F(RichEdit, EnterOnAParagraphsSoftLinePullsTheRestUp) {
    Make("aaaa bbbb cccc dddd\n", 0, 5);
    ASSERT_EQ(rich_->Lines.items, (Lines{"aaaa bbbb ", "cccc dddd\n"}));
    Key(kEnter);
    EXPECT_EQ(rich_->Lines.items, (Lines{"aaaa \n", "bbbb cccc ", "dddd\n"}));
    EXPECT_EQ(At(), (Where{1, 0, 0, 0, -1, -1}));
}

TEST_F(RichEdit, MaxLinesRefusesEnterAndUndoesAWrapPastTheLimit) {
    Make("ab\ncd");
    rich_->MaxLines = 3;
    rich_->CurrentLine = 1;
    editor().Caret = 2;
    Key(kEnter);  // two lines held: a third break is refused
    EXPECT_EQ(rich_->Lines.items, (Lines{"ab\n", "cd"}));
    EXPECT_EQ(events_.keys, (std::vector<int>{kEnter}));
    Type(" eeee ffff");  // wraps into a third line
    EXPECT_EQ(rich_->Lines.items, (Lines{"ab\n", "cd eeee ", "ffff"}));
    Type(" gggg hhhh");  // a fourth would pass the limit: the line runs long
    EXPECT_EQ(rich_->Lines.items, (Lines{"ab\n", "cd eeee ", "ffff gggg hhhh"}));
    EXPECT_EQ(At(), (Where{2, 14, 0, 0, -1, -1}));
}

TEST_F(RichEdit, AThreeLinePasteKeepsTheTailAfterThePastedText) {
    Make("abcdef", 0, 3);
    clipboard_->SetText("X\r\nY\nZ");
    Press(K::KEY_CONTROL);
    Key(K::KEY_V);
    Release(K::KEY_CONTROL);
    EXPECT_EQ(rich_->Lines.items, (Lines{"abcX\n", "Y\n", "Zdef"}));
    EXPECT_EQ(At(), (Where{2, 1, 0, 0, -1, -1}));
    EXPECT_EQ(events_.changes, 1);
}

TEST_F(RichEdit, APasteThatWrapsCarriesTheCaretAndMaxLinesCutsTheRest) {
    Make("ab", 0, 1);
    clipboard_->SetText("1111 2222 3333 ");
    editor().Paste();
    EXPECT_EQ(rich_->Lines.items, (Lines{"a1111 2222 ", "3333 b"}));
    EXPECT_EQ(At(), (Where{1, 5, 0, 0, -1, -1}));

    Make("ab");
    rich_->MaxLines = 2;
    clipboard_->SetText("1\n2\n3\n4");
    editor().Paste();
    EXPECT_EQ(rich_->Lines.items, (Lines{"1\n", "2\n"}));
    EXPECT_EQ(At(), (Where{1, 0, 0, 0, -1, -1}));
}

TEST_F(RichEdit, ShiftDownSelectsAcrossLinesAndCopyCutGiveThatText) {
    Make("hello\nworld\n", 0, 2);
    Press(K::KEY_SHIFT);
    Press(K::KEY_DOWN);
    EXPECT_EQ(At(), (Where{1, 2, 0, 2, 0, 2}));
    Press(K::KEY_RIGHT);
    EXPECT_EQ(At(), (Where{1, 3, 0, 3, 0, 2}));
    Release(K::KEY_SHIFT);
    editor().Copy();
    EXPECT_EQ(Clipboard(), "llo\nwor");
    EXPECT_EQ(rich_->Lines.items, (Lines{"hello\n", "world\n"}));
    editor().Cut();
    EXPECT_EQ(rich_->Lines.items, (Lines{"held\n"}));
    EXPECT_EQ(At(), (Where{0, 2, 0, 0, -1, -1}));
    EXPECT_EQ(events_.changes, 1);
}

// Ctrl+A runs from the first line's start to the last line's end, so copy
// takes the whole text and a paste replaces all of it; no letter goes in.
TEST_F(RichEdit, CtrlASelectsAllLinesForCopyAndPaste) {
    Make("hello\nworld\nend", 1, 2);
    Press(K::KEY_CONTROL);
    Press(K::KEY_A);
    Release(K::KEY_A);
    EXPECT_EQ(At(), (Where{2, 3, 0, 3, 0, 0}));
    Press(K::KEY_C);
    Release(K::KEY_C);
    EXPECT_EQ(Clipboard(), "hello\nworld\nend");
    clipboard_->SetText("new");
    Press(K::KEY_V);
    Release(K::KEY_V);
    Release(K::KEY_CONTROL);
    EXPECT_EQ(rich_->Lines.items, (Lines{"new"}));
    EXPECT_EQ(At(), (Where{0, 3, 0, 0, -1, -1}));

    // One line: the in-line selection, the caret before a final line feed.
    Make("one\n", 0, 1);
    editor().SelectAll();
    EXPECT_EQ(At(), (Where{0, 3, 0, 3, -1, -1}));
}

TEST_F(RichEdit, ShiftUpSelectsBackwardsAndTypingReplacesTheSelection) {
    Make("one\ntwo\nthree\n", 2, 1);
    Press(K::KEY_SHIFT);
    Press(K::KEY_UP);
    Press(K::KEY_UP);
    EXPECT_EQ(At(), (Where{0, 1, 4, 1, 2, 1}));  // from the caret to the line's end
    Release(K::KEY_SHIFT);
    editor().Copy();
    EXPECT_EQ(Clipboard(), "ne\ntwo\nt");
    Type("X");
    EXPECT_EQ(rich_->Lines.items, (Lines{"oXhree\n"}));
    EXPECT_EQ(At(), (Where{0, 2, 0, 0, -1, -1}));
}

TEST_F(RichEdit, ShiftDownAndBackUpCollapsesIntoTheLine) {
    Make("hello\nworld\n", 0, 1);
    Press(K::KEY_SHIFT);
    Press(K::KEY_DOWN);
    Press(K::KEY_RIGHT);
    Press(K::KEY_UP);
    Release(K::KEY_SHIFT);
    EXPECT_EQ(At(), (Where{0, 2, 1, 2, -1, -1}));
    Key(K::KEY_BACK);
    EXPECT_EQ(rich_->Lines.items, (Lines{"hllo\n", "world\n"}));
}

TEST_F(RichEdit, BackspaceOrEnterOverASelectionAcrossLinesDeletesIt) {
    for (int key : {static_cast<int>(K::KEY_BACK), kEnter, static_cast<int>(K::KEY_DELETE)}) {
        Make("ab\ncd\nef\n", 0, 1);
        Press(K::KEY_SHIFT);
        Press(K::KEY_DOWN);
        Press(K::KEY_DOWN);
        Release(K::KEY_SHIFT);
        Key(key);
        EXPECT_EQ(rich_->Lines.items, (Lines{"af\n"})) << key;
        EXPECT_EQ(At(), (Where{0, 1, 0, 0, -1, -1})) << key;
    }
}

TEST_F(RichEdit, OneCharacterPerOnCharLandsWhole) {
    Make("");
    for (const std::string& unit : {kCjk, kAboveBmp, std::string("a")}) editor().OnChar(unit.c_str());
    EXPECT_EQ(rich_->Lines.items, (Lines{kCjk + kAboveBmp + "a"}));
    EXPECT_EQ(editor().Caret, 8);
    Type("");
    for (int i = 0; i < 5; ++i) editor().OnChar(kCjk.c_str());  // 6 x 10 px + 5 px + 5 px: wraps after a CJK character
    for (const std::string& line : rich_->Lines.items) {
        EXPECT_EQ(::EditBase::SnapToChar(line, static_cast<int>(line.size())), static_cast<int>(line.size()));
        for (std::size_t i = 0; i < line.size();) {
            const int length = CharLengthAt(line, static_cast<int>(i));
            ASSERT_GT(length, 0) << line;
            i += static_cast<std::size_t>(length);
        }
    }
    EXPECT_EQ(rich_->LineCount(), 2);
    Key(K::KEY_BACK);
    EXPECT_EQ(editor().Text.size() % 3, 0u);
}

TEST_F(RichEdit, StaleOffsetsAreRepairedBeforeEveryEditingStep) {
    const struct {
        const char* name;
        int line, caret, selStart, selEnd;
        Lines lines;
    } cases[] = {
        {"caret past the text", 0, 99, -1, -1, {kCjk + "x\n", "ab"}},
        {"caret inside a character", 0, 2, -1, -1, {"x" + kCjk + "\n", "ab"}},
        {"line past the lines", 7, 1, -1, -1, {kCjk + "\n", "axb"}},
        {"selection from -1 past the end", 1, 1, -1, 9, {kCjk + "\n", "x"}},
    };
    for (const auto& c : cases) {
        Make(kCjk + "\nab");
        rich_->CurrentLine = c.line;
        editor().Caret = c.caret;
        editor().SelStart = c.selStart;
        editor().SelEnd = c.selEnd;
        editor().OnChar("x");
        EXPECT_EQ(rich_->Lines.items, c.lines) << c.name;
    }
    // The owner shortens the lines under the editor: Delete works on what is there.
    Make("abc\ndef\n", 1, 2);
    rich_->Lines.items = {"z"};
    Key(K::KEY_DELETE);
    EXPECT_EQ(rich_->Lines.items, (Lines{"z"}));
    EXPECT_EQ(At(), (Where{0, 1, 0, 0, -1, -1}));
    // An anchor left on a line that does not exist is dropped.
    for (int anchor : {5, -3}) {
        Make("abc\ndef\n", 0, 1);
        rich_->AnchorLine = anchor;
        rich_->AnchorOffset = 2;
        rich_->Draw();
        editor().Copy();
        Key(K::KEY_BACK);
        EXPECT_EQ(rich_->Lines.items, (Lines{"bc\n", "def\n"})) << anchor;
    }
}

TEST_F(RichEdit, EditsAfterTheOwnerEmptiedOrShortenedTheLinesStayInsideThem) {
    // Run under the address sanitizer: each step once wrote or read past the
    // line vector when the current line was left beyond the lines.
    const struct {
        const char* name;
        std::function<void()> edit;
        Lines afterEmptied, afterShortened;  // Lines set to {} / {"z"} first
    } cases[] = {
        {"backspace", [&] { Key(K::KEY_BACK); }, {}, {"z"}},
        {"left", [&] { Key(K::KEY_LEFT); }, {}, {"z"}},
        {"right", [&] { Key(K::KEY_RIGHT); }, {}, {"z"}},
        {"delete", [&] { Key(K::KEY_DELETE); }, {}, {""}},
        {"up", [&] { Key(K::KEY_UP); }, {}, {"z"}},
        {"down", [&] { Key(K::KEY_DOWN); }, {}, {"z"}},
        {"enter", [&] { Key(kEnter); }, {"\n", ""}, {"\n", "z"}},
        {"shift down, then backspace", [&] { Press(K::KEY_SHIFT); Key(K::KEY_DOWN); Key(K::KEY_BACK); }, {}, {"z"}},
        {"character", [&] { Type("q"); }, {"q"}, {"qz"}},
        {"paste", [&] { clipboard_->SetText("p\nq"); editor().Paste(); }, {"p\n", "q"}, {"p\n", "qz"}},
        {"cut", [&] { editor().SelStart = 0; editor().SelEnd = 3; editor().Cut(); }, {}, {""}},
        {"copy", [&] { editor().SelStart = 0; editor().SelEnd = 3; editor().Copy(); }, {}, {"z"}},
        {"click", [&] { rich_->OnMouseUp(0, 3, 40, false); Type("c"); }, {"c"}, {"zc"}},
        {"drag", [&] { editor().MouseSelecting = true; editor().OnMouseMove(3, -30); Type("d"); }, {"d"}, {"zd"}},
        {"focus", [&] { rich_->SetFocus(); Key(K::KEY_END); Type("f"); }, {"f"}, {"zf"}},
    };
    for (const auto& c : cases) {
        for (const bool emptied : {true, false}) {
            Make("abc\ndef\nghi", 2, 0);
            rich_->Lines.items = emptied ? Lines{} : Lines{"z"};
            c.edit();
            EXPECT_EQ(rich_->Lines.items, emptied ? c.afterEmptied : c.afterShortened) << c.name << " " << emptied;
            EXPECT_LE(rich_->CurrentLine, std::max(rich_->LineCount() - 1, 0)) << c.name << " " << emptied;
            EXPECT_LE(editor().Caret, static_cast<int>(editor().Text.size())) << c.name << " " << emptied;
            Release(K::KEY_SHIFT);
        }
    }
}

TEST_F(RichEdit, ClearLeavesNoLinesAndTypingMakesLineZero) {
    Make("ab\ncd");
    rich_->Clear();
    EXPECT_TRUE(rich_->Lines.items.empty());
    EXPECT_EQ(events_.changes, 0);
    Type("q");
    EXPECT_EQ(rich_->Lines.items, (Lines{"q"}));
    EXPECT_EQ(At(), (Where{0, 1, 0, 0, -1, -1}));
    EXPECT_EQ(events_.changes, 1);
    rich_->Clear();
    Key(kEnter);
    EXPECT_EQ(rich_->Lines.items, (Lines{"\n", ""}));
}

TEST_F(RichEdit, ClipboardCommandsNeedTheServiceAndAllowPaste) {
    Make("abc\ndef", 0, 1);
    clipboard_->SetText("Z");
    rich_->AllowPaste = false;
    rich_->PassSettings();
    editor().Paste();
    EXPECT_EQ(rich_->Lines.items, (Lines{"abc\n", "def"}));
    rich_->AllowPaste = true;
    rich_->PassSettings();
    clipboard_.reset();
    editor().Paste();
    EXPECT_EQ(rich_->Lines.items, (Lines{"abc\n", "def"}));
    EXPECT_EQ(events_.changes, 0);
}

TEST_F(RichEdit, ClicksPlaceTheCaretAndShiftClickSelectsAcrossLines) {
    Make("abcd\nefgh\nijkl\n", 0, 0, 120);
    desktop_->OnButtonDown(0, 10 + 12, 20 + 2 * 12 + 3);  // on line 2, between j and k... past 'j'
    desktop_->OnButtonUp(0, 10 + 12, 20 + 2 * 12 + 3);
    EXPECT_EQ(At(), (Where{2, 2, -1, -1, -1, -1}));
    EXPECT_EQ(desktop_->GetFocusedControl(), &editor());
    Press(K::KEY_SHIFT);
    rich_->OnMouseUp(0, 3, 5, false);  // line 0, after 'a'
    Release(K::KEY_SHIFT);
    EXPECT_EQ(rich_->AnchorLine, 2);
    EXPECT_EQ(rich_->CurrentLine, 0);
    editor().Copy();
    EXPECT_EQ(Clipboard(), "bcd\nefgh\nij");
    rich_->OnMouseUp(0, 3, 13, false);  // a plain click drops the selection
    EXPECT_EQ(At(), (Where{1, 1, -1, -1, -1, -1}));
}

TEST_F(RichEdit, DraggingAcrossLinesSetsTheAnchorWhereTheDragBegan) {
    Make("abcd\nefgh\nijkl\n", 1, 0, 120);
    editor().Update();
    desktop_->OnButtonDown(0, 10 + 6, 20 + 12 + 3);  // on the line editor, after 'e'
    EXPECT_EQ(editor().Caret, 1);
    desktop_->OnMouseMove(10 + 16, 20 + 2 * 12 + 3);
    EXPECT_EQ(At(), (Where{2, 1, 0, 1, 1, 1}));
    editor().Copy();
    EXPECT_EQ(Clipboard(), "fgh\ni");
}

TEST_F(RichEdit, ALineHeightOfZeroDividesNothing) {
    Make("ab\ncd\nef\n");
    rich_->AutoLineHeight = false;
    rich_->LineHeight = 0;
    rich_->Update();
    rich_->PlaceCaretAt(6, 2);  // 2 px down at a pitch of 1: the last line at most
    EXPECT_EQ(rich_->CurrentLine, 2);
    rich_->LineHeight = -4;
    editor().MouseSelecting = true;
    editor().OnMouseMove(3, -1);
    EXPECT_EQ(rich_->CurrentLine, 0);
    Key(K::KEY_DOWN);
    EXPECT_EQ(rich_->CurrentLine, 1);
}

TEST_F(RichEdit, TheCurrentLineIsKeptInViewAsTheCaretMoves) {
    std::string text;
    for (int i = 0; i < 10; ++i) text += "l" + std::to_string(i) + "\n";
    Make(text, 0, 0, 50);  // four whole lines of 12 px
    for (int i = 0; i < 6; ++i) Key(K::KEY_DOWN);
    EXPECT_EQ(rich_->CurrentLine, 6);
    EXPECT_EQ(rich_->VScrollBar->Position, 6 * 12 - (50 - 12));
    EXPECT_EQ(editor().Top, 20 + 50 - 12);
    for (int i = 0; i < 6; ++i) Key(K::KEY_UP);
    EXPECT_EQ(rich_->VScrollBar->Position, 0);
    EXPECT_EQ(editor().Top, 20);
}

TEST_F(RichEdit, DrawsBandsOnTheOtherSelectedLinesAndTheHintWhenEmpty) {
    Make("abcd\nefgh\nijkl\n", 0, 2, 120);
    Press(K::KEY_SHIFT);
    Press(K::KEY_DOWN);
    Press(K::KEY_DOWN);
    Release(K::KEY_SHIFT);
    device_.ClearCalls();
    rich_->Draw();
    std::vector<std::vector<int>> fills;
    for (const auto& call : Named("FillRect")) fills.push_back(call.values);
    std::vector<std::string> inverted;
    const auto texts = Named("DrawText");
    for (std::size_t i = 3; i < texts.size(); ++i) {
        inverted.push_back(texts[i].text + "@" + std::to_string(texts[i].values[0]) + "," +
                           std::to_string(texts[i].values[1]));
    }
    // Line 0 from the anchor, all of line 1 (painter), line 2 up to the caret (editor).
    EXPECT_EQ(inverted, (Lines{"cd@21,21", "efgh@11,33", "ij@11,45"}));
    auto has = [&](std::vector<int> v) { return std::find(fills.begin(), fills.end(), v) != fills.end(); };
    EXPECT_TRUE(has({21, 20, 10, 12}));
    EXPECT_TRUE(has({11, 32, 20, 12}));
    EXPECT_TRUE(has({11, 44, 10, 12}));
    EXPECT_TRUE(has({20, 44, 3, 12}));  // the caret after "ij"

    Make("");
    rich_->Hint = "say something";
    rich_->ShowHintWhenEmpty = true;
    device_.ClearCalls();
    rich_->Draw();
    ASSERT_EQ(Named("DrawText").size(), 1u);
    EXPECT_EQ(Named("DrawText")[0].text, "say something");
    EXPECT_EQ(device_.textColors.back() >> 24, 127u);  // half the alpha
    Type("x");
    device_.ClearCalls();
    rich_->Draw();
    ASSERT_EQ(Named("DrawText").size(), 1u);
    EXPECT_EQ(Named("DrawText")[0].text, "x");
}

// A reload of the given properties into the rich edit, as a screen's resize
// pass reloads every control's geometry.
void Reload(::RichEdit& rich, const PropertyList& properties) {
    ::DesignerObject source(nullptr, 13, "reload");
    source.Properties = properties;
    rich.LoadProperties(source, "");
}

PropertyList Geometry(int left, int top, int width, int height) {
    return {DesignerProperty::MakeInt("Left", left), DesignerProperty::MakeInt("Top", top),
            DesignerProperty::MakeInt("Width", width), DesignerProperty::MakeInt("Height", height)};
}

TEST_F(RichEdit, AReloadKeepsTheTextTheCaretAndTheSelection) {
    Make("");
    Type("ab");
    Key(kEnter);
    Type("cd");
    ASSERT_EQ(rich_->Lines.items, (Lines{"ab\n", "cd"}));
    const Where typed = At();
    const int changes = events_.changes;
    Reload(*rich_, Geometry(10, 20, 60, 150));
    rich_->Update();
    EXPECT_EQ(rich_->Lines.items, (Lines{"ab\n", "cd"}));
    EXPECT_EQ(At(), typed);
    EXPECT_EQ(editor().Text, "cd");
    EXPECT_TRUE(editor().Visible);  // the caret stays shown
    EXPECT_EQ(events_.changes, changes);
    Type("e");
    EXPECT_EQ(rich_->Lines.items, (Lines{"ab\n", "cde"}));

    // A selection across lines survives a reload that keeps the lines.
    Press(K::KEY_SHIFT);
    Key(K::KEY_UP);
    const Where selected = At();
    ASSERT_EQ(selected.anchorLine, 1);
    Reload(*rich_, Geometry(10, 20, 60, 90));
    EXPECT_EQ(At(), selected);
    Release(K::KEY_SHIFT);
}

TEST_F(RichEdit, AReloadThatWrapsAnewOrReplacesTheLinesKeepsTheCaretsPlaceInTheText) {
    const struct {
        const char* name;
        PropertyList properties;
        Lines lines;
        Where where;
        std::string typedX;  // the whole text after typing "x" there
    } cases[] = {
        // At 30 px "aaaa bbbb " wraps again: the caret before "cc" moves with the text.
        {"narrower", Geometry(10, 20, 30, 120), {"aaaa ", "bbbb ", "cccc\n"}, {2, 2, 0, 0, -1, -1}, "aaaa bbbb ccxcc\n"},
        {"lines emptied", {DesignerProperty::MakeStringList("Lines", StringList{})}, {}, {0, 0, 0, 0, -1, -1}, "x"},
    };
    for (const auto& c : cases) {
        Make("aaaa bbbb cccc\n", 1, 2);
        ASSERT_EQ(rich_->Lines.items, (Lines{"aaaa bbbb ", "cccc\n"}));
        Reload(*rich_, c.properties);
        EXPECT_EQ(rich_->Lines.items, c.lines) << c.name;
        EXPECT_EQ(At(), c.where) << c.name;
        Type("x");
        std::string text;
        JoinLines(rich_->Lines, text, false);
        EXPECT_EQ(text, c.typedX) << c.name;
    }
}

TEST_F(RichEdit, PropertiesRoundTripAndLoadingWrapsAndHidesTheEditors) {
    ::RichEdit original;
    Placed(&original, 0, 0, 60, 100);
    original.Font.Size = kFontSize;
    original.ShiftReturn = true;
    original.MaxLines = 4;
    original.InputType = 2;
    original.CaretBlinkTime = 0.25f;
    original.Lines.items = {"aaaa bbbb cccc"};
    original.Update();  // loading ends with an update: line height and bar places follow
    const auto [saved, again] = RoundTrip(original, 13);
    EXPECT_EQ(saved, again);
    EXPECT_NE(std::find(saved.begin(), saved.end(), "ShiftReturn=true:2"), saved.end());

    ::DesignerObject object(nullptr, 13, "chat");
    PropertyList list;
    original.SaveProperties(list, "");
    object.Properties = list;
    object.ApplyProperties();
    auto* loaded = dynamic_cast<::RichEdit*>(object.GetControl());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->Lines.items, (Lines{"aaaa bbbb ", "cccc"}));
    EXPECT_EQ(loaded->LineEditor->InputType, 2);
    EXPECT_FLOAT_EQ(loaded->SelectionPainter->CaretBlinkTime, 0.25f);
    EXPECT_FALSE(loaded->LineEditor->Visible);
    EXPECT_FALSE(loaded->SelectionPainter->Visible);
}

}  // namespace suite
}  // namespace
