// EditBase and Edit on the fixed-metrics font (size 10: ASCII 5 px, CJK 10 px,
// so caret, scroll and selection positions are exact), the manual clock for
// the blink, and the clipboard service on the in-memory clipboard.
#include "Lumo/controls/ImageControlSupport.h"
#include "Lumo/support/CaretSweep.h"
#include "clipboard/ClipboardService.h"
#include "controls/ChangeEvent.h"
#include "controls/Edit.h"
#include "plat/fake_clipboard.h"
#include "stringlist/StringList.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

namespace {
namespace suite {

// These tests drive one focused edit control through key, character, mouse and clipboard calls,
// then check its text, byte offsets, change count, sounds and recorded drawing calls. The fixture
// builds the edit anew for each of its tests, and With puts it in a known state and zeroes the
// change count, so a test counts just its own edits. Offsets are bytes while length limits are
// characters, which is why the three-byte and four-byte samples below recur. The tests also write
// Caret, SelStart and SelEnd directly, so some edits start from offsets that no key press could
// have produced. The snapping of offsets to character starts is checked apart from the fixture,
// against a plain reference walk.
const std::string kCjk = "\xE4\xB8\xAD";           // 中, three bytes
const std::string kAboveBmp = "\xF0\x9F\x98\x80";  // U+1F600, four bytes

// Counts the change events (Kind1) an edit raises.
struct ChangeCounter {
    int changes = 0;
    void Changed(ControlBase*) { ++changes; }
};

// The context hook is a free function with no object behind it, so it leaves its results in these
// two variables. They outlive a test, and SetUp has to reset them or a count would carry over.
ControlBase* contextControl = nullptr;
int contextCalls = 0;
void ContextHook(ControlBase* control) {
    contextControl = control;
    ++contextCalls;
}

class EditBase : public ClockedControlTest {
protected:
    // The clipboard is emptied before the service is made, so nothing from an earlier test can be
    // pasted. The edit is attached before it gets the focus, and it needs the focus for its caret
    // to be drawn. The font size must be set here because the pixel positions in the tests depend
    // on it.
    void SetUp() override {
        ClockedControlTest::SetUp();
        plat::fake::ResetClipboard();
        clipboard_ = CreateClipboardService();
        contextControl = nullptr;
        contextCalls = 0;
        edit_ = Placed(new ::Edit, 10, 20, 100, 12);
        edit_->Font.Size = kFontSize;
        edit_->Handlers.Owner = &counter_;
        BindChangeHandler(edit_->Handlers, &ChangeCounter::Changed);
        desktop_->AttachControl(edit_);
        desktop_->SetFocus(edit_);
    }
    // The service goes first, while the in-memory clipboard and the base fixture's desktop still
    // exist. A test may already have dropped the service itself; resetting an empty unique_ptr
    // does nothing.
    void TearDown() override {
        clipboard_.reset();
        plat::fake::ResetClipboard();
        ClockedControlTest::TearDown();
    }

    // The edit holding the text with the caret at the byte offset.
    ::Edit& With(const std::string& text, int caret) {
        // The text is set before the caret because Update fits the caret to the text: with the
        // old, shorter text in place a larger offset could be pulled back. The count is zeroed
        // last, so the change raised by this SetText is not charged to the test.
        edit_->SetText(text);
        edit_->Caret = caret;
        edit_->Update();
        counter_.changes = 0;
        return *edit_;
    }
    // Each key goes down and up before the next one, so a modifier passed here is no longer held
    // when the following key arrives. Hold Shift or Control with Press and end it with Release.
    void Keys(std::initializer_list<int> keys) {
        for (int key : keys) {
            edit_->OnKeyDown(key);
            edit_->OnKeyUp(key);
        }
    }
    void Press(int key) { edit_->OnKeyDown(key); }
    void Release(int key) { edit_->OnKeyUp(key); }
    // Gives the raw offsets. The tests see two forms of an empty selection, (-1, -1) after SetText
    // and (0, 0) after a plain arrow key or a paste, and they tell the two apart.
    std::pair<int, int> Selection() const { return {edit_->SelStart, edit_->SelEnd}; }

    std::unique_ptr<::ClipboardService> clipboard_;
    ChangeCounter counter_;
    ::Edit* edit_ = nullptr;
};

using K = ::EditBase::Keys;

// No step here sets MaxLength, so 80 is the limit the control starts with. Eighty units take 80,
// 240 or 320 bytes, yet CountChars gives 80 for all three, while the caret stands at the byte
// size.
TEST_F(EditBase, MaxLengthCountsCharactersAndDropsTheOneTooMany) {
    const struct {
        std::string unit;
        int accepted;
    } cases[] = {{"a", 80}, {kCjk, 80}, {kAboveBmp, 80}};
    for (const auto& c : cases) {
        With("", 0);
        for (int i = 0; i < 80; ++i) edit_->OnChar(c.unit.c_str());
        EXPECT_EQ(::EditBase::CountChars(edit_->Text), c.accepted);
        EXPECT_EQ(edit_->Caret, static_cast<int>(edit_->Text.size()));
        counter_.changes = 0;
        const std::string before = edit_->Text;
        edit_->OnChar("z");
        EXPECT_EQ(edit_->Text, before);
        EXPECT_EQ(counter_.changes, 0);
    }
}

// The caret goes from 1 over three bytes to 4 and over four more to 8. Backspace takes four bytes
// back to 4, Left steps over the three-byte character to 1, and Delete removes it from there. Two
// insertions and two removals make 4 changes; Left adds none.
TEST_F(EditBase, TypedCharactersLandWholeAndBackspaceRemovesThemWhole) {
    With("ab", 1);
    edit_->OnChar(kCjk.c_str());
    edit_->OnChar(kAboveBmp.c_str());
    EXPECT_EQ(edit_->Text, "a" + kCjk + kAboveBmp + "b");
    EXPECT_EQ(edit_->Caret, 8);
    Keys({K::KEY_BACK});
    EXPECT_EQ(edit_->Text, "a" + kCjk + "b");
    Keys({K::KEY_LEFT});
    EXPECT_EQ(edit_->Caret, 1);
    Keys({K::KEY_DELETE});
    EXPECT_EQ(edit_->Text, "ab");
    EXPECT_EQ(counter_.changes, 4);
}

TEST_F(EditBase, EditsAtTheEndsChangeNothingAndPlayNoBackSound) {
    // Three different names let the recorded list show which of the properties was played.
    edit_->BackKeyDownSound = "back";
    edit_->BufferEndSound = "end";
    edit_->KeyDownSound = "key";
    With("abc", 0);
    Keys({K::KEY_BACK});
    EXPECT_EQ(edit_->Text, "abc");
    EXPECT_TRUE(sounds().empty());
    edit_->Caret = 3;
    Keys({K::KEY_DELETE});
    EXPECT_EQ(edit_->Text, "abc");
    EXPECT_EQ(sounds(), (std::vector<std::string>{"end"}));
    sounds().clear();
    Keys({K::KEY_SHIFT, 13});  // Shift and Enter at the end
    EXPECT_EQ(sounds(), (std::vector<std::string>{"end", "key", "end"}));
    sounds().clear();
    // Home plays nothing of its own here, and the Delete after it removes "a" and plays the back
    // sound. That is the one edit in this test that alters the text, hence a single change at the
    // end.
    Keys({K::KEY_HOME, K::KEY_DELETE});
    EXPECT_EQ(sounds(), (std::vector<std::string>{"back"}));
    EXPECT_EQ(counter_.changes, 1);
}

TEST_F(EditBase, ShiftRightSelectsAndAPlainLeftClearsToZero) {
    With("abcdef", 2);
    // Shift is held with Press across both arrows. The selection is anchored at caret 2 and its
    // end follows the caret to 4; the release ends Extending but leaves the range.
    Press(K::KEY_SHIFT);
    Keys({K::KEY_RIGHT, K::KEY_RIGHT});
    EXPECT_EQ(Selection(), std::make_pair(2, 4));
    Release(K::KEY_SHIFT);
    EXPECT_EQ(Selection(), std::make_pair(2, 4));
    EXPECT_FALSE(edit_->Extending);
    // Without Shift, Left moves the caret from 4 to 3 and sets both offsets to 0, not to -1 and
    // not to the caret.
    Keys({K::KEY_LEFT});
    EXPECT_EQ(Selection(), std::make_pair(0, 0));
    EXPECT_EQ(edit_->Caret, 3);
}

TEST_F(EditBase, CtrlArrowsJumpBetweenWords) {
    With("foo bar", 4);
    // Control stays down for all three arrows. From 4, the start of "bar", Left goes to 0; Right
    // returns to 4, and a further Right, with no word left, stops at the text's end, 7.
    Press(K::KEY_CONTROL);
    Keys({K::KEY_LEFT});
    EXPECT_EQ(edit_->Caret, 0);
    Keys({K::KEY_RIGHT});
    EXPECT_EQ(edit_->Caret, 4);
    Keys({K::KEY_RIGHT});
    EXPECT_EQ(edit_->Caret, 7);
    const struct {
        std::string text;
        int from, next, previous;
    } cases[] = {{"a  b c", 0, 3, 0}, {"a b c", 5, 5, 4}, {"a\tb", 1, 2, 0}, {"", 0, 0, 0}};
    // A run of separators counts as one gap: in "a  b c" the next word after 0 starts at 3. A tab
    // separates like a space. At the end of "a b c" the next start stays 5 and the previous is 4,
    // and the empty text gives 0 both ways.
    for (const auto& c : cases) {
        EXPECT_EQ(::EditBase::NextWordStart(c.text, c.from), c.next) << c.text;
        EXPECT_EQ(::EditBase::PrevWordStart(c.text, c.from), c.previous) << c.text;
    }
}

TEST_F(EditBase, CaretBlinksEachHalfSecondAndAKeyShowsItAtOnce) {
    With("abc", 3);
    // The caret is recognised by its width: the third value of a FillRect call is the width, and
    // the caret's is 3. The calls are cleared first so that a caret from an earlier frame cannot
    // count.
    auto caretDrawn = [this] {
        device_.ClearCalls();
        edit_->Draw();
        for (const auto& call : Named("FillRect")) {
            if (call.values.size() >= 4 && call.values[2] == 3) return true;
        }
        return false;
    };
    EXPECT_TRUE(caretDrawn());
    plat::AdvanceManualClock(499);
    EXPECT_TRUE(caretDrawn());
    // The clock has now moved 501 ms since the start, just past the half second, so the caret is
    // hidden. The next steps reach 1001 (shown) and 1501 (hidden), and Home then shows it without
    // any time passing.
    plat::AdvanceManualClock(2);
    EXPECT_FALSE(caretDrawn());
    plat::AdvanceManualClock(500);
    EXPECT_TRUE(caretDrawn());
    plat::AdvanceManualClock(500);
    EXPECT_FALSE(caretDrawn());
    Press(K::KEY_HOME);
    EXPECT_TRUE(caretDrawn());
    desktop_->SetFocus(nullptr);
    EXPECT_FALSE(caretDrawn());
}

TEST_F(EditBase, CopyAndCutGiveTheMaskInAPasswordEdit) {
    edit_->PasswordChar = "*";
    With("se" + kCjk + "t", 0);
    // Bytes 1 to 5 hold "e" and the three-byte character, two characters in four bytes. The mask
    // has one star for each character, hence "**" and not four stars.
    edit_->SelStart = 1;
    edit_->SelEnd = 5;
    edit_->Copy();
    EXPECT_EQ(plat::fake::ClipboardText(), "**");
    edit_->Cut();
    EXPECT_EQ(plat::fake::ClipboardText(), "**");
    EXPECT_EQ(edit_->Text, "st");
    EXPECT_EQ(edit_->Caret, 1);
    // Copy leaves the text alone, so the one change is the Cut, which also puts the caret at the
    // start of the removed range.
    EXPECT_EQ(counter_.changes, 1);
    edit_->PasswordChar.clear();
    edit_->SelStart = 0;
    edit_->SelEnd = 2;
    edit_->Copy();
    EXPECT_EQ(plat::fake::ClipboardText(), "st");
}

TEST_F(EditBase, CtrlCXVGoThroughTheClipboardWithoutKeyEvents) {
    With("hello", 0);
    int keyDowns = 0;
    struct KeyCounter {
        int* count;
        void Down(ControlBase*, int) { ++*count; }
    } keyCounter{&keyDowns};
    EventHandlers h = edit_->Handlers;
    h.Owner = &keyCounter;
    h.KeyDown.Bind(&KeyCounter::Down);
    edit_->Handlers = h;
    // Control is held from here to the end, so X and V act as shortcuts. They raise no KeyDown
    // event, while Control itself and End do.
    Press(K::KEY_CONTROL);
    edit_->SelStart = 0;
    edit_->SelEnd = 2;
    Press(K::KEY_X);
    Release(K::KEY_X);
    EXPECT_EQ(plat::fake::ClipboardText(), "he");
    EXPECT_EQ(edit_->Text, "llo");
    // After the cut the text is "llo". End takes the caret to 3, so the paste appends "he" instead
    // of putting it back in front.
    Press(K::KEY_END);
    Press(K::KEY_V);
    EXPECT_EQ(edit_->Text, "llohe");
    EXPECT_EQ(keyDowns, 2);  // Control and End only
}

// Ctrl+A selects the whole text with the caret at its end; what is typed
// next replaces it. Without AllowPaste only the caret moves.
TEST_F(EditBase, CtrlASelectsEverythingAndTypingReplacesIt) {
    With("5%", 0);
    Press(K::KEY_CONTROL);
    Press(K::KEY_A);
    Release(K::KEY_A);
    Release(K::KEY_CONTROL);
    EXPECT_EQ(Selection(), (std::pair{0, 2}));
    EXPECT_EQ(edit_->Caret, 2);
    EXPECT_EQ(edit_->Text, "5%");
    // The first character replaces the selected "5%", and the second is inserted after it with
    // nothing selected any more.
    edit_->OnChar("0");
    edit_->OnChar("1");
    EXPECT_EQ(edit_->Text, "01");

    With("abc", 1);
    edit_->AllowPaste = false;
    edit_->SelectAll();
    EXPECT_FALSE(edit_->HasSelection());
    EXPECT_EQ(edit_->Caret, 3);
}

TEST_F(EditBase, PasteInsertsTheFirstLineUpToTheLimit) {
    const struct {
        std::string text;
        int caret;
        int maxLength;
        std::string pasted;
        std::string result;
        int caretAfter;
    } cases[] = {
        // One line: the first of the pasted text.
        {"xy", 1, 80, "a\nb", "xay", 2},
        {"xy", 1, 80, "ab\r\ncd\r\n", "xaby", 3},
        {"xy", 2, 80, "2330\r", "xy2330", 6},
        {"xy", 1, 4, "abcdef", "xabc", 4},
        {"xy", 2, 3, kCjk + kCjk, "xy" + kCjk, 5},
        {"", 0, 80, std::string("ab\0cd", 5), "ab", 2},
    };
    // The limit cuts the joined text, not just the pasted part: "abcdef" pasted at 1 into "xy"
    // with a limit of 4 gives "xabcdefy", cut to "xabc", so the "y" behind the caret is lost. With
    // a limit of 3 characters one three-byte character still fits after "xy", which puts the caret
    // at byte 5. A zero byte ends the pasted text as a line break does.
    for (const auto& c : cases) {
        edit_->MaxLength = c.maxLength;
        With(c.text, c.caret);
        plat::fake::SetForeignClipboardText(c.pasted);
        edit_->Paste();
        EXPECT_EQ(edit_->Text, c.result) << c.result;
        EXPECT_EQ(edit_->Caret, c.caretAfter) << c.result;
        EXPECT_EQ(Selection(), std::make_pair(0, 0));
        EXPECT_EQ(counter_.changes, 1);
    }
}

TEST_F(EditBase, PasteWithoutALimitKeepsWhatOneLineHolds) {
    // A MaxLength of 0 means no limit for the edit, but a paste is still cut to
    // kUnlimitedPasteChars. The text is ASCII, so its byte size equals its character count.
    edit_->MaxLength = 0;
    With("", 0);
    plat::fake::SetForeignClipboardText(std::string(100000, 'x'));
    edit_->Paste();
    EXPECT_EQ(static_cast<int>(edit_->Text.size()), ::EditBase::kUnlimitedPasteChars);
    EXPECT_EQ(edit_->Caret, ::EditBase::kUnlimitedPasteChars);
}

TEST_F(EditBase, EmptyClipboardOrNoServiceOrNoPasteLeavesTheText) {
    With("abc", 1);
    edit_->SelStart = 0;
    edit_->SelEnd = 2;
    plat::fake::EmptyClipboard();
    edit_->Paste();  // the selection goes, nothing comes
    EXPECT_EQ(edit_->Text, "c");
    EXPECT_EQ(counter_.changes, 1);
    plat::fake::SetForeignClipboardText("zz");
    edit_->AllowPaste = false;
    edit_->Paste();
    EXPECT_EQ(edit_->Text, "c");
    // Pasting is allowed again before the service is dropped, and the clipboard still holds "zz",
    // so only the absent service can account for the unchanged text.
    edit_->AllowPaste = true;
    clipboard_.reset();
    edit_->Paste();
    EXPECT_EQ(edit_->Text, "c");
}

// In turn: caret 10 in "ab" is pulled back to 2; caret 2 inside the three-byte character goes back
// to its start at 1; a selection from -1 to 2 becomes 0 to 2; and 2 to 40 in a four-byte text
// becomes 1 to 4, so the paste replaces the whole character.
TEST_F(EditBase, StaleOffsetsAreRepairedBeforeEveryEdit) {
    With("abcdefghijkl", 10);
    edit_->SetText("ab");  // no update yet: the caret still says 10
    edit_->OnChar("z");
    EXPECT_EQ(edit_->Text, "abz");
    With("a" + kCjk + "b", 2);  // inside the CJK character
    edit_->OnChar("z");
    EXPECT_EQ(edit_->Text, "az" + kCjk + "b");
    With("abc", 1);
    edit_->SelStart = -1;
    edit_->SelEnd = 2;
    Keys({K::KEY_DELETE});
    EXPECT_EQ(edit_->Text, "c");
    With("a" + kCjk, 0);
    edit_->SelStart = 2;
    edit_->SelEnd = 40;
    plat::fake::SetForeignClipboardText("q");
    edit_->Paste();
    EXPECT_EQ(edit_->Text, "aq");
}

// SnapToChar begins its walk after the last ASCII byte before the offset;
// it must answer what a walk from the text's start answers, also for clusters
// that end in an ASCII character after a joiner, stray bytes and zero bytes.
TEST(EditBaseText, SnapToCharAgreesWithAWalkFromTheStart) {
    // The reference steps from character to character and returns the start of the one that holds
    // the offset. A length of 0 ends the walk, and offsets beyond that point come back unchanged:
    // in "ab", a zero byte and a three-byte character, the walk stops at 2 and offset 4 stays 4.
    const auto walkFromStart = [](std::string_view text, int offset) {
        const int size = static_cast<int>(text.size());
        if (offset <= 0) return 0;
        if (offset >= size) return size;
        int start = 0;
        for (int length = CharLengthAt(text, start); length > 0; length = CharLengthAt(text, start)) {
            if (start + length > offset) return start;
            start += length;
        }
        return std::max(start, offset);
    };
    // U+200D, the zero width joiner, which ties the characters on both sides into one cluster.
    const std::string joiner = "\xE2\x80\x8D";
    const std::string man = "\xF0\x9F\x91\xA8";
    // Texts with a zero byte are built with an explicit length, since a plain literal would end
    // there. The literal after the stray byte is split because "b" is a hex digit and would
    // otherwise be read as part of the escape.
    const std::string texts[] = {
        "ab" + kCjk + kCjk + "c" + kAboveBmp + "d",
        man + joiner + "a" + kCjk + "b",         // a cluster ending in an ASCII character
        man + joiner + man + "\xEF\xB8\x8F" + "x",  // joined, with a variation selector
        "a\xFF\xC3" + kCjk + "\x80" "b",        // stray and cut-off bytes
        std::string("ab\0", 3) + kCjk + "cd",     // a zero byte: the walk stops there
        std::string("a\0b", 3) + kCjk + "c",      // ... also when ASCII follows it
        std::string(1, '\0') + kCjk + "z",
        kCjk + kCjk + kCjk,
    };
    for (const std::string& text : texts) {
        // The offsets run one past both ends, so the clamping to 0 and to the text's size is
        // compared as well.
        for (int offset = -1; offset <= static_cast<int>(text.size()) + 1; ++offset) {
            EXPECT_EQ(::EditBase::SnapToChar(text, offset), walkFromStart(text, offset))
                << "offset " << offset << " of a text of " << text.size() << " bytes";
        }
    }
}

TEST_F(EditBase, SetTextOnlyClearsTheSelectionWhenEqual) {
    With("abc", 1);
    edit_->SelStart = 0;
    edit_->SelEnd = 2;
    // Setting the same text raises no change event, yet the selection is still reset to (-1, -1).
    edit_->SetText("abc");
    EXPECT_EQ(Selection(), std::make_pair(-1, -1));
    EXPECT_EQ(counter_.changes, 0);
    With("abcdefghijkl", 10);
    edit_->SetText("");
    EXPECT_EQ(counter_.changes, 1);
    // SetText leaves the caret where it was; it is the update that brings the 10 back to 0.
    edit_->Update();
    EXPECT_EQ(edit_->Caret, 0);
}

TEST_F(EditBase, ContextHookOnRightReleaseAndOnReleaseInsideTheSelection) {
    clipboard_->SetContextHook(&ContextHook);
    With("abcdef", 0);
    // Button 1 is the right button. Its release calls the hook even though nothing is selected,
    // while the left button needs a release inside the selection.
    edit_->OnMouseUp(1, 5, 5, false);
    EXPECT_EQ(contextCalls, 1);
    EXPECT_EQ(contextControl, edit_);
    // A drag from x 6 (boundary 1) to x 21 (boundary 4), released inside;
    // the first move anchors the selection.
    edit_->OnMouseDown(0, 6, 5);
    EXPECT_EQ(desktop_->GetCapturedControl(), edit_);
    edit_->OnMouseMove(6, 5);
    edit_->OnMouseMove(21, 5);
    EXPECT_EQ(Selection(), std::make_pair(1, 4));
    edit_->OnMouseUp(0, 21, 5, false);
    EXPECT_EQ(desktop_->GetCapturedControl(), nullptr);
    EXPECT_EQ(contextCalls, 2);
    EXPECT_EQ(Selection(), std::make_pair(1, 4));
    // Turning AllowPaste off silences the hook as well, so the count stays at 2.
    edit_->AllowPaste = false;
    edit_->OnMouseUp(1, 5, 5, false);
    EXPECT_EQ(contextCalls, 2);
}

TEST_F(EditBase, DoubleClickSelectsAll) {
    With("abcdef", 0);
    edit_->OnDoubleClick(0, 3, 3);
    EXPECT_EQ(Selection(), std::make_pair(0, 6));
}

TEST_F(EditBase, CaretFromXTakesTheNearestBoundaryTiesToTheLeft) {
    With("abcd", 0);
    // ASCII boundaries lie at multiples of 5, so x 7 is nearer to 5 and x 8 nearer to 10, and no
    // whole x is a tie. The tie needs the 10 px characters below, where x 5 goes left to 0 and x 6
    // gives byte offset 3.
    const int cases[][2] = {{-4, 0}, {2, 0}, {3, 1}, {7, 1}, {8, 2}, {20, 4}, {99, 4}};
    for (const auto& c : cases) EXPECT_EQ(edit_->CaretFromX(c[0]), c[1]) << c[0];
    With(kCjk + kCjk, 0);  // 10 px each
    EXPECT_EQ(edit_->CaretFromX(5), 0);
    EXPECT_EQ(edit_->CaretFromX(6), 3);
}

// Every x across the text gives the boundary that measuring every prefix
// gives (the proportional font's case runs in render_gl_tests).
TEST_F(EditBase, CaretFromXAgreesWithMeasuringEveryPrefix) { ExpectCaretAgreesWithPrefixes(*edit_); }

TEST_F(EditBase, AWideTextScrollsToKeepTheCaretCharWidthFromTheRight) {
    const std::string text(40, 'w');  // 200 px in a 100 px edit
    With(text, 40);
    EXPECT_EQ(edit_->CharWidth, 5);
    EXPECT_EQ(edit_->Height, 12);
    // The caret is held one CharWidth from the right edge, 100 - 5 = 95. It stands 200 px into the
    // text, so the text is shifted by 95 - 200 = -105.
    EXPECT_EQ(edit_->CaretScreenX, 95);
    EXPECT_EQ(edit_->ScrollX, 95 - 200);
    Keys({K::KEY_HOME});
    edit_->Update();
    EXPECT_EQ(edit_->ScrollX, 0);
    EXPECT_EQ(edit_->CaretScreenX, 0);
    const int aligned[][2] = {{1, 90}, {2, 50}};  // right, centre: caret x of "ab|cd" (20 px)
    edit_->SetText("abcd");
    // "abcd" is 20 px wide and the caret is 10 px into it. Aligned right the text starts at 80,
    // giving 90; centred it starts at 40, giving 50. A text that fits is not scrolled.
    for (const auto& a : aligned) {
        edit_->Font.HAlign = a[0];
        edit_->Caret = 2;
        edit_->Update();
        EXPECT_EQ(edit_->CaretScreenX, a[1]) << a[0];
        EXPECT_EQ(edit_->ScrollX, 0) << a[0];
    }
}

TEST_F(EditBase, CaretHookHearsTheFocusedEditsMoves) {
    // Being static, the vector can be used by a lambda without captures. It also outlives the
    // test, so it is cleared before use, and again after With to drop what that update reported.
    static std::vector<int> carets;
    carets.clear();
    desktop_->OnCaret = [](ControlBase*, int caret) { carets.push_back(caret); };
    With("abc", 0);
    carets.clear();
    edit_->Caret = 2;
    edit_->Update();
    // The caret has not moved since the update before, so this one reports nothing and the list
    // keeps its single entry.
    edit_->Update();
    EXPECT_EQ(carets, std::vector<int>{2});
}

TEST_F(EditBase, DrawsTextSelectionBandWithInvertedTextAndTheCaret) {
    With("abcdef", 4);
    edit_->SelStart = 1;
    edit_->SelEnd = 3;
    device_.ClearCalls();
    edit_->Draw();
    std::vector<std::string> texts;
    for (const auto& call : Named("DrawText")) {
        texts.push_back(call.text + "@" + std::to_string(call.values[0]) + "," + std::to_string(call.values[1]));
    }
    // The whole text is drawn first and the selected part again over the band. The text starts 1
    // px inside the edit at 11, so "bc" after one character lies at 16 and its band is 2 * 5 = 10
    // wide. The caret at offset 4 is at 10 + 20 = 30, without that extra pixel.
    EXPECT_EQ(texts, (std::vector<std::string>{"abcdef@11,21", "bc@16,21"}));
    bool band = false;
    bool caret = false;
    for (const auto& call : Named("FillRect")) {
        if (call.values == std::vector<int>{16, 20, 10, 12}) band = true;
        if (call.values == std::vector<int>{30, 20, 3, 12}) caret = true;
    }
    EXPECT_TRUE(band);
    EXPECT_TRUE(caret);
    ASSERT_EQ(device_.textColors.size(), 2u);
    EXPECT_NE(device_.textColors[0], device_.textColors[1]);
}

TEST_F(EditBase, HintShowsWhileEmptyAndPasswordTextIsMasked) {
    edit_->Hint = "search";
    edit_->ShowHintWhenEmpty = true;
    // An alpha other than the hint's 0.5 shows that the font's is not used; 0.5 * 255 is cut down
    // to 127.
    edit_->Font.Color.A = 0.6f;
    With("", 0);
    device_.ClearCalls();
    edit_->DrawText();
    ASSERT_EQ(Named("DrawText").size(), 1u);
    EXPECT_EQ(Named("DrawText")[0].text, "search");
    EXPECT_EQ(device_.textColors.back() >> 24, 127u);  // alpha 0.5 whatever the font's
    edit_->PasswordChar = "*";
    // Five bytes but three characters, so the mask has three stars.
    With("pw" + kCjk, 0);
    device_.ClearCalls();
    edit_->DrawText();
    ASSERT_EQ(Named("DrawText").size(), 1u);
    EXPECT_EQ(Named("DrawText")[0].text, "***");
    EXPECT_EQ(edit_->MaskedText, "***");
}

TEST_F(EditBase, PropertiesRoundTripWithSoundsAsType9) {
    ::Edit original;
    original.Text = "x";
    original.MaxLength = 12;
    original.PasswordChar = "#";
    original.KeyDownSound = "tick";
    original.CaretBlinkTime = 0.25f;
    // Both lists hold entries of the form name=value:type. They come from saving the edit and
    // saving it again after a load, so a property lost or altered on the way makes them differ.
    const auto [saved, again] = RoundTrip(original, 11);
    EXPECT_EQ(saved, again);
    EXPECT_NE(std::find(saved.begin(), saved.end(), "KeyDownSound=tick:9"), saved.end());
}

}  // namespace suite
}  // namespace
