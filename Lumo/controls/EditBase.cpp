/*
 * Turns key, character and mouse input into changes of one UTF-8 line, and draws that line with
 * its caret and selection. The input handlers share byte offsets in Caret, SelStart and SelEnd;
 * edits go to Text, refresh MaskedText and then raise the change event. Update derives ScrollX and
 * CaretScreenX from the caret, and drawing and hit testing use ScrollX, so an Update must follow
 * an edit before screen positions match it. SelStart is the fixed end of a selection and SelEnd
 * the moving one, so either may be the smaller; equal values mean nothing is selected.
 */
#include "controls/EditBase.h"

#include "clipboard/ClipboardService.h"
#include "controls/ChangeEvent.h"
#include "controls/ControlProperties.h"
#include "controls/RangeMath.h"
#include "controls/TextMetrics.h"
#include "desktop/DesktopManager.h"
#include "stringlist/StringList.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace cp = control_properties;

namespace {

constexpr int kLeftButton = 0;
constexpr int kRightButton = 1;

enum Alignments { ALIGN_LEFT = 0, ALIGN_RIGHT = 1, ALIGN_CENTRE = 2 };

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Keys that move or edit: they play no key sound and, without Shift, reset
// the selection.
bool IsNavigationOrEditKey(int key) {
    // The range test relies on the codes 35 to 40 being End, Home and the four arrows without a
    // gap.
    return key == EditBase::KEY_BACK || key == EditBase::KEY_DELETE ||
           (key >= EditBase::KEY_END && key <= EditBase::KEY_DOWN);
}

}  // namespace

void CaretBlinkTimer::Start() {
    Shown = ShownValue;
    ControlTimer::Start();
}

void CaretBlinkTimer::Stop() {
    ControlTimer::Stop();
    Shown = ShownValue;
}

bool CaretBlinkTimer::OnTimer() {
    Shown = Shown == ShownValue ? HiddenValue : ShownValue;
    return true;
}

EditBase::EditBase() {
    Focusable = true;
    BlinkTimer.Repeat = 1;
    BlinkTimer.Interval = CaretBlinkTime;
    BlinkTimer.Start();
    ClearSelection();
}

void EditBase::LoadProperties(DesignerObject& source, std::string_view prefix) {
    BitPanel::LoadProperties(source, prefix);
    cp::Load(source, prefix, "Text", Text);
    cp::Load(source, prefix, "Font", Font);
    cp::Load(source, prefix, "AutoSize", AutoSize);
    cp::Load(source, prefix, "MaxLength", MaxLength);
    cp::Load(source, prefix, "InputType", InputType);
    cp::Load(source, prefix, "ShowHintWhenEmpty", ShowHintWhenEmpty);
    cp::Load(source, prefix, "ShowCaret", ShowCaret);
    cp::Load(source, prefix, "AllowPaste", AllowPaste);
    cp::Load(source, prefix, "CaretColor", CaretColor);
    cp::Load(source, prefix, "CaretBlinkTime", CaretBlinkTime);
    cp::Load(source, prefix, "PasswordChar", PasswordChar);
    cp::LoadSound(source, prefix, "BackKeyDownSound", BackKeyDownSound);
    cp::LoadSound(source, prefix, "BufferEndSound", BufferEndSound);
    cp::LoadSound(source, prefix, "KeyDownSound", KeyDownSound);
    // The mask depends on both Text and PasswordChar, so it is built only after both have been
    // loaded.
    MaskedText = MaskText(Text);
}

void EditBase::SaveProperties(PropertyList& target, std::string_view prefix) {
    BitPanel::SaveProperties(target, prefix);
    cp::SaveString(target, prefix, "Text", Text);
    cp::SaveFont(target, prefix, "Font", Font);
    cp::SaveBool(target, prefix, "AutoSize", AutoSize);
    cp::SaveInt(target, prefix, "MaxLength", MaxLength);
    cp::SaveInt(target, prefix, "InputType", InputType);
    cp::SaveBool(target, prefix, "ShowHintWhenEmpty", ShowHintWhenEmpty);
    cp::SaveBool(target, prefix, "ShowCaret", ShowCaret);
    cp::SaveBool(target, prefix, "AllowPaste", AllowPaste);
    cp::SaveColor(target, prefix, "CaretColor", CaretColor);
    cp::SaveFloat(target, prefix, "CaretBlinkTime", CaretBlinkTime);
    cp::SaveString(target, prefix, "PasswordChar", PasswordChar);
    cp::SaveSound(target, prefix, "BackKeyDownSound", BackKeyDownSound);
    cp::SaveSound(target, prefix, "BufferEndSound", BufferEndSound);
    cp::SaveSound(target, prefix, "KeyDownSound", KeyDownSound);
}

// ---- text helpers

int EditBase::CountChars(std::string_view text) {
    int count = 0;
    int offset = 0;
    for (int length = CharLengthAt(text, offset); length > 0; length = CharLengthAt(text, offset)) {
        offset += length;
        ++count;
    }
    return count;
}

void EditBase::TruncateToChars(std::string& text, int count) {
    int offset = 0;
    for (int i = 0; i < count; ++i) {
        const int length = CharLengthAt(text, offset);
        // A text with fewer characters than the count is left as it is; only a completed walk
        // reaches the resize.
        if (length <= 0) return;
        offset += length;
    }
    text.resize(static_cast<std::size_t>(offset));
}

int EditBase::NextWordStart(std::string_view text, int offset) {
    const int size = static_cast<int>(text.size());
    int p = std::max(offset, 0);
    for (int length = CharLengthAt(text, p); length > 0; length = CharLengthAt(text, p)) {
        // Only the last blank of a run counts, so the caret lands on the next word and not between
        // blanks: in "ab  cd" the walk from 0 passes the blank at 2, stops at the one at 3 and
        // returns 4.
        if (length == 1 && IsBlank(text[static_cast<std::size_t>(p)]) &&
            (p + 1 >= size || !IsBlank(text[static_cast<std::size_t>(p + 1)]))) {
            return p + 1;
        }
        p += length;
    }
    return size;
}

int EditBase::PrevWordStart(std::string_view text, int offset) {
    if (offset < 2) return 0;
    int found = 0;
    int q = 0;
    // Stopping before offset - 1 keeps the result strictly left of the offset, so repeated
    // Ctrl+Left always makes progress. In "ab cd" offset 5 gives 3, while offset 3 no longer sees
    // the blank at 2 and gives 0. It also keeps the look at q + 1 inside the text for an offset
    // within it.
    for (int length = CharLengthAt(text, q); length > 0 && q < offset - 1; length = CharLengthAt(text, q)) {
        if (IsBlank(text[static_cast<std::size_t>(q)]) && !IsBlank(text[static_cast<std::size_t>(q + 1)])) found = q + 1;
        q += length;
    }
    return found;
}

int EditBase::SnapToChar(std::string_view text, int offset) {
    const int size = static_cast<int>(text.size());
    if (offset <= 0) return 0;
    if (offset >= size) return size;
    // Starting near the offset spares a walk over the whole line. In "aéb" the é fills bytes 1 and
    // 2: offset 2 backs up to 1, and as 1 + 2 lies past 2 the result is 1.
    int start = WalkStartBefore(text, offset);
    for (int length = CharLengthAt(text, start); length > 0; length = CharLengthAt(text, start)) {
        if (start + length > offset) return start;
        start += length;
    }
    // Past a zero byte: its bytes count one by one.
    return std::max(start, offset);
}

int EditBase::WalkStartBefore(std::string_view text, int offset) {
    // An ASCII byte is a character of its own or the last byte of a cluster,
    // so a character starts right after one; the walk from the text's start
    // stops at a zero byte, so that holds only while none comes before.
    int start = offset;
    while (start > 0 && (static_cast<unsigned char>(text[static_cast<std::size_t>(start - 1)]) >= 0x80 ||
                         text[static_cast<std::size_t>(start - 1)] == '\0')) {
        --start;
    }
    // With a zero byte further left, a walk from the text's start would never get here, so the
    // caller is sent back to 0 to stop at the same place.
    if (start > 0 && std::memchr(text.data(), 0, static_cast<std::size_t>(start)) != nullptr) return 0;
    return start;
}

std::string EditBase::MaskText(std::string_view text) const {
    std::string mask;
    if (PasswordChar.empty()) return mask;
    const int count = CountChars(text);
    mask.reserve(static_cast<std::size_t>(count) * PasswordChar.size());
    // The whole PasswordChar string is repeated per character, not per byte, so "aé" with "*"
    // gives "**". Offsets in Text therefore don't fit the mask; go through DrawnWidthBefore to
    // place something on it.
    for (int i = 0; i < count; ++i) mask += PasswordChar;
    return mask;
}

std::string EditBase::DrawnText() const { return IsPassword() ? MaskText(Text) : Text; }

int EditBase::TextWidth(std::string_view text) {
    if (text.empty()) return 0;
    // Measuring leaves Font set on the canvas, so a font changed there for drawing does not
    // survive this call.
    Canvas.Font.CopyFrom(Font);
    int width = 0;
    int height = 0;
    if (!Canvas.MeasureText(text, width, height)) return 0;
    return width;
}

int EditBase::DrawnWidthBefore(int offset) {
    const std::string_view before = std::string_view(Text).substr(0, static_cast<std::size_t>(std::clamp(offset, 0, Length())));
    // The temporary mask lives until the full expression ends, so the view stays valid while
    // TextWidth runs. Storing that view in a variable first would leave it dangling.
    return TextWidth(IsPassword() ? std::string_view(MaskText(before)) : before);
}

void EditBase::AssignText(std::string text) {
    Text = std::move(text);
    MaskedText = MaskText(Text);
}

bool EditBase::HasFocus() const { return Desktop != nullptr && Desktop->GetFocusedControl() == this; }

// ---- selection

void EditBase::ClearSelection() {
    // The mouse handlers read a negative SelStart as "no anchor yet" and put the caret there.
    // CollapseSelectionTo also leaves nothing selected, but with an anchor in place.
    SelStart = -1;
    SelEnd = -1;
    Extending = false;
}

bool EditBase::HasSelection() const { return SelStart != SelEnd; }

void EditBase::SelectAll() {
    Extending = false;
    Caret = Length();
    // AllowPaste governs selecting as well as the clipboard: without it only the caret moves to
    // the end.
    if (AllowPaste) {
        SelStart = 0;
        SelEnd = Caret;
    }
}

void EditBase::CollapseSelectionTo(int offset) {
    SelStart = offset;
    SelEnd = offset;
}

void EditBase::ClampToText() {
    Caret = SnapToChar(Text, Caret);
    // Snapping would turn the -1 marks of a cleared selection into 0, so an empty one is left
    // alone. Ends inside the same character snap together, so a selection can become empty here.
    if (!HasSelection()) return;
    SelStart = SnapToChar(Text, SelStart);
    SelEnd = SnapToChar(Text, SelEnd);
}

void EditBase::GetSelectedText(std::string& out) const {
    if (!HasSelection()) return;
    // This method is const and cannot repair the stored ends, so it snaps copies of them. The min
    // and max allow for a selection made from right to left.
    const int start = SnapToChar(Text, std::min(SelStart, SelEnd));
    const int end = SnapToChar(Text, std::max(SelStart, SelEnd));
    out = Text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

void EditBase::DeleteSelection(std::string& text) {
    if (!HasSelection()) return;
    const int size = static_cast<int>(text.size());
    // The ends are clamped but not snapped here, so ClampToText must have run first or a character
    // could be cut in two. ClearSelection also ends Extending, so what follows no longer extends
    // the selection.
    const int start = std::clamp(std::min(SelStart, SelEnd), 0, size);
    const int end = std::clamp(std::max(SelStart, SelEnd), 0, size);
    text.erase(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
    Caret = start;
    ClearSelection();
}

void EditBase::SetText(const std::string& text) {
    ClearSelection();
    if (text == Text) return;
    AssignText(text);
    OnTextChanged();
}

void EditBase::SetCaret(int x) { Caret = CaretFromX(x); }

void EditBase::OnTextChanged() { RaiseChangeEvent(*this); }

// ---- clipboard

void EditBase::Copy() {
    ClipboardService* service = GetClipboardService();
    if (!AllowPaste || service == nullptr) return;
    ClampToText();
    std::string selected;
    GetSelectedText(selected);
    if (selected.empty()) return;
    // A password edit hands out its mask instead of the characters behind it.
    service->SetText(IsPassword() ? MaskText(selected) : selected);
}

void EditBase::Cut() {
    if (!AllowPaste || GetClipboardService() == nullptr) return;
    ClampToText();
    // Read after ClampToText, which may have emptied the selection, and before the deletion, which
    // clears it. Copy has to come first, while the selected bytes are still in Text.
    const bool had = HasSelection();
    Copy();
    if (had) {
        std::string s = Text;
        DeleteSelection(s);
        if (s != Text) {
            AssignText(std::move(s));
            Caret = std::min(Caret, Length());
            OnTextChanged();
        }
    }
    CollapseSelectionTo(0);
}

void EditBase::Paste() {
    ClipboardService* service = GetClipboardService();
    if (!AllowPaste || service == nullptr) return;
    ClampToText();
    bool removed = false;
    // The selection goes even if the clipboard turns out to be empty. The event is held back
    // through removed, so replacing a selection reports one change and not two.
    if (HasSelection()) {
        std::string s = Text;
        DeleteSelection(s);
        AssignText(std::move(s));
        removed = true;
    }
    std::string pasted;
    service->GetText(pasted);
    // One line: the pasted text's first, as a single-line edit control keeps
    // it. A line feed kept in the box showed as a box and matched nothing.
    pasted.resize(std::min(pasted.size(), pasted.find_first_of(std::string_view("\0\r\n", 3))));
    if (pasted.empty()) {
        CollapseSelectionTo(0);
        if (removed) OnTextChanged();
        return;
    }
    std::string s = Text;
    s.insert(static_cast<std::size_t>(Caret), pasted);
    // Without a limit of its own the edit keeps what a line can hold, so a
    // huge paste is not measured and drawn whole every frame.
    TruncateToChars(s, MaxLength > 0 ? MaxLength : kUnlimitedPasteChars);
    // The limit cuts the end of the whole line, not the pasted part. With MaxLength 5, "XY" pasted
    // at 1 into "abcd" gives "aXYbcd", cut to "aXYbc", and the caret goes to 3. The min covers a
    // paste that is itself cut short.
    Caret = std::min(Caret + static_cast<int>(pasted.size()), static_cast<int>(s.size()));
    AssignText(std::move(s));
    // The end of the pasted bytes need not be a character start in the joined and shortened text.
    Caret = SnapToChar(Text, Caret);
    CollapseSelectionTo(0);
    OnTextChanged();
}

// ---- keyboard

void EditBase::OnKeyDown(int key) {
    // Stopping shows the caret steadily while the key is handled. The command branch returns with
    // the timer stopped, and OnKeyUp starts it again.
    BlinkTimer.Stop();
    // With Control held these letters are commands: no character goes in,
    // no sound plays and no KeyDown event is raised.
    if (CtrlDown && (key == KEY_A || key == KEY_C || key == KEY_X || key == KEY_V)) {
        if (key == KEY_A) SelectAll();
        if (key == KEY_C) Copy();
        if (key == KEY_X) Cut();
        if (key == KEY_V) Paste();
        return;
    }
    ClampToText();
    std::string s = Text;
    const int length = static_cast<int>(s.size());
    bool changed = false;
    int n = 1;
    if (key == KEY_BACK || key == KEY_LEFT) {
        // The step is counted in bytes of one whole character: in "aé" with the caret at 3, offset
        // 2 snaps to 1 and the step is 2. This relies on the caret having just been snapped.
        n = Caret > 0 ? Caret - SnapToChar(s, Caret - 1) : 1;
    } else if (key == KEY_RIGHT || key == KEY_DELETE) {
        n = std::max(CharLengthAt(s, Caret), 1);
    }
    switch (key) {
        case KEY_SHIFT:
            // Shift fixes the anchor at the caret. A repeated key-down or an existing selection
            // must not move it, or the part already selected would be lost.
            if (!MouseSelecting && !Extending && !HasSelection()) CollapseSelectionTo(Caret);
            Extending = true;
            break;
        case KEY_CONTROL:
            CtrlDown = true;
            break;
        case KEY_LEFT:
            if (CtrlDown) {
                Caret = PrevWordStart(s, Caret);
            } else if (Caret > 0) {
                Caret -= n;
            }
            break;
        case KEY_RIGHT:
            if (CtrlDown) {
                Caret = NextWordStart(s, Caret);
            } else if (Caret < length) {
                Caret = std::min(Caret + n, length);
            }
            break;
        case KEY_HOME:
            Caret = 0;
            break;
        case KEY_END:
            Caret = length;
            break;
        case KEY_DELETE:
            if (HasSelection()) {
                DeleteSelection(s);
                changed = true;
            } else if (Caret < length) {
                s.erase(static_cast<std::size_t>(Caret), static_cast<std::size_t>(std::min(n, length - Caret)));
                PlaySound(BackKeyDownSound);
                changed = true;
            }
            break;
        case KEY_BACK:
            if (HasSelection()) {
                DeleteSelection(s);
                changed = true;
            } else if (Caret > 0) {
                Caret -= n;
                s.erase(static_cast<std::size_t>(Caret), static_cast<std::size_t>(n));
                PlaySound(BackKeyDownSound);
                changed = true;
            }
            break;
        default:
            break;
    }
    if (ExtendsSelection()) {
        // SelStart stays put while SelEnd follows the caret. In ASCII text, Shift at caret 5 sets
        // 5 and 5, and Left then makes it 5 and 4, so one byte is selected.
        SelEnd = Caret;
    } else if (IsNavigationOrEditKey(key)) {
        // Other keys keep the selection, because the OnChar that may follow replaces it with the
        // typed text.
        CollapseSelectionTo(0);
    }
    AssignText(std::move(s));
    if (changed) {
        OnTextChanged();
        // Marks this caret position as already known, so the next Update does not send NotifyCaret
        // for a move that came with a text change.
        LastCaret = Caret;
    }
    if (!IsNavigationOrEditKey(key) && key != KEY_SHIFT && key != KEY_CONTROL) PlaySound(KeyDownSound);
    // Plays after any key that gets this far and leaves the caret at the end, not just after End
    // or Right.
    if (Caret >= Length()) PlaySound(BufferEndSound);
    BlinkTimer.Start();
    ControlBase::OnKeyDown(key);
}

void EditBase::OnKeyUp(int key) {
    BlinkTimer.Stop();
    if (key == KEY_SHIFT) {
        Extending = false;
        // Releasing Shift keeps a selection that was made and drops only an unused anchor.
        if (!HasSelection()) CollapseSelectionTo(0);
    } else if (key == KEY_CONTROL) {
        CtrlDown = false;
    }
    BlinkTimer.Start();
    ControlBase::OnKeyUp(key);
}

void EditBase::OnChar(const char* text) {
    const std::string_view typed = text == nullptr ? std::string_view() : std::string_view(text);
    ClampToText();
    if (HasSelection()) {
        std::string s = Text;
        DeleteSelection(s);
        AssignText(std::move(s));
    }
    const auto at = static_cast<std::size_t>(Caret);
    // A character takes at least one byte: a text no longer than the limit
    // in bytes needs no count (and no copy to count on).
    const bool fits = MaxLength == 0 || (MaxLength > 0 && Text.size() + typed.size() <= static_cast<std::size_t>(MaxLength)) ||
                      CountChars(std::string(Text).insert(at, typed)) <= MaxLength;
    // A limit of 0 means none. With MaxLength 4, typing "a" into "éé" makes 5 bytes, so the byte
    // test fails, but the count of 3 characters still lets it in.
    if (fits) {
        Text.insert(at, typed);
        MaskedText = MaskText(Text);
        Caret += static_cast<int>(typed.size());
        OnTextChanged();
    }
    // With Shift still held the anchor moves behind the new character, so a following arrow key
    // selects from there.
    CollapseSelectionTo(ExtendsSelection() ? Caret : 0);
    LastCaret = Caret;
    ControlBase::OnChar(text);
}

// ---- mouse

void EditBase::OnMouseDown(int button, int x, int y) {
    if (button == kLeftButton) {
        Caret = CaretFromX(x);
        // A click without focus only places the caret; selecting and capturing start once the edit
        // has focus. HasFocus also implies a Desktop, which the capture call below relies on.
        if (HasFocus()) {
            MouseSelecting = true;
            if (!Extending && HasSelection()) ClearSelection();
            if (ExtendsSelection()) {
                if (SelStart < 0) SelStart = Caret;
                SelEnd = Caret;
            }
            Desktop->SetCapturedControl(this);
        }
    }
    ControlBase::OnMouseDown(button, x, y);
}

void EditBase::OnMouseMove(int x, int y) {
    if (MouseSelecting) {
        Extending = true;
        Caret = CaretFromX(x);
        if (AllowPaste) {
            if (SelStart < 0) SelStart = Caret;
            SelEnd = Caret;
        } else {
            ClearSelection();
        }
    }
    ControlBase::OnMouseMove(x, y);
}

void EditBase::OnMouseUp(int button, int x, int y, bool silent) {
    bool contextDue = false;
    if (button == kLeftButton) {
        // The capture is released only if this edit holds it, so another control's capture
        // survives.
        if (Desktop != nullptr && Desktop->GetCapturedControl() == this) Desktop->SetCapturedControl(nullptr);
        if (MouseSelecting) {
            MouseSelecting = false;
            if (HasSelection()) {
                Caret = CaretFromX(x);
                // Finishing a drag opens the context hook only if the release lies within the
                // selection, ends included; outside it the selection is dropped.
                if (Caret >= std::min(SelStart, SelEnd) && Caret <= std::max(SelStart, SelEnd)) {
                    contextDue = true;
                } else {
                    ClearSelection();
                }
            }
        }
        Extending = false;
    } else if (button == kRightButton) {
        contextDue = true;
    }
    ClipboardService* service = GetClipboardService();
    if (contextDue && AllowPaste && service != nullptr && service->GetContextHook() != nullptr) {
        service->GetContextHook()(this);
        Extending = false;
    }
    ControlBase::OnMouseUp(button, x, y, silent);
}

void EditBase::OnDoubleClick(int button, int /*x*/, int /*y*/) {
    if (button == kLeftButton && AllowPaste) {
        // Unlike SelectAll, this leaves the caret where it is.
        SelStart = 0;
        SelEnd = Length();
    }
}

// ---- layout

int EditBase::CaretFromX(int x) {
    const int textWidth = TextWidth(DrawnText());
    int local = x;
    if (Font.HAlign == ALIGN_CENTRE) {
        // Brings x into the frame of the walk below, where the first character starts at ScrollX.
        // The centred text is shifted on screen by only half of ScrollX, so subtracting it here
        // makes up for the other half.
        local = range_math::ClampToInt(x - (std::int64_t{Width} - ScrollX - textWidth) / 2);
    } else if (Font.HAlign == ALIGN_RIGHT) {
        local = range_math::SatSum(x, -std::int64_t{Width}, textWidth);
    }
    local = std::clamp(local, 0, textWidth);
    // The drawn width before each boundary is the sum of the advances of the
    // characters before it, so one walk adding each character's width finds
    // the nearest boundary; measuring every prefix again would cost the
    // square of the length.
    CharAdvances advances(*this);
    long long previousX = 0;
    int previous = 0;
    int offset = 0;
    long long before = 0;
    for (;;) {
        const long long boundaryX = ScrollX + before;
        // The midpoint between two boundaries decides. With characters 10 wide and no scroll, 14
        // is not within 5 but is within 15, so it gives the boundary at 10; 16 goes on to the one
        // at 20.
        if (offset > 0 && local <= (previousX + boundaryX) / 2) return previous;
        const int length = CharLengthAt(Text, offset);
        if (length <= 0) break;
        previous = offset;
        previousX = boundaryX;
        before += advances.Of(std::string_view(Text).substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length)));
        offset += length;
    }
    return Length();
}

EditBase::CharAdvances::CharAdvances(EditBase& edit) : edit_(edit) {
    // The font is set once for the whole walk, so nothing may change the canvas font while this
    // object is in use.
    edit_.Canvas.Font.CopyFrom(edit_.Font);
    // -1 means not measured yet, since 0 is a real result, also given when measuring fails.
    ascii_.fill(-1);
    if (edit_.IsPassword()) mask_ = Measure(edit_.PasswordChar);
}

int EditBase::CharAdvances::Of(std::string_view character) {
    if (mask_ >= 0) return mask_;
    // An empty character gets a value outside the ASCII table, so it goes to Measure, which
    // returns 0 for it.
    const auto first = static_cast<unsigned char>(character.empty() ? 0x80 : character[0]);
    if (character.size() != 1 || first >= ascii_.size()) return Measure(character);
    int& known = ascii_[first];
    if (known < 0) known = Measure(character);
    return known;
}

int EditBase::CharAdvances::Measure(std::string_view text) {
    int width = 0;
    int height = 0;
    return !text.empty() && edit_.Canvas.MeasureText(text, width, height) ? width : 0;
}

void EditBase::UpdateCaret() {
    Caret = SnapToChar(Text, Caret);
    if (Caret <= 0) {
        Caret = 0;
        CaretX = 0;
    } else {
        // The caret stays in front of a trailing line feed. Caret is above 0 here, so Text is not
        // empty and back() is valid.
        if (Caret == Length() && Text.back() == '\n') --Caret;
        CaretX = TextWidth(std::string_view(Text).substr(0, static_cast<std::size_t>(Caret)));
    }
    // Widths and offsets in 64 bits: a saturated Width or a huge text must
    // not overflow them.
    std::int64_t scroll = 0;
    // The rightmost place for the caret leaves one CharWidth free, so it stays inside the control.
    const std::int64_t limit = std::int64_t{Width} - CharWidth;
    if (IsPassword()) CaretX = DrawnWidthBefore(Caret);
    const std::int64_t caretX = CaretX;
    std::int64_t free = 0;
    // The room left beside the drawn text; it is negative once the text is wider than the control.
    if (Font.HAlign == ALIGN_RIGHT || Font.HAlign == ALIGN_CENTRE) free = std::int64_t{Width} - TextWidth(DrawnText());
    std::int64_t c = 0;
    switch (Font.HAlign) {
        case ALIGN_LEFT:
            c = caretX;
            if (KeepCaretVisible && c < 0) {
                c = 0;
                scroll = -caretX;
            } else if (KeepCaretVisible && c > limit) {
                c = limit;
                // The scroll is what brings the caret back to the limit. With Width 100, CharWidth
                // 8 and a caret 150 into the text, the limit is 92 and the scroll -58.
                scroll = limit - caretX;
            }
            break;
        case ALIGN_RIGHT:
            c = free + caretX;
            if (KeepCaretVisible && c < 0) {
                c = 0;
                scroll = -(free + caretX);
            } else if (KeepCaretVisible && c > limit) {
                c = limit;
                scroll = limit - free - caretX;
            }
            break;
        case ALIGN_CENTRE:
            c = free / 2 + caretX;
            if (KeepCaretVisible && c < 0) {
                c = 0;
                scroll = -free - 2 * caretX;
            } else if (KeepCaretVisible && c > limit) {
                c = limit;
                // Drawing halves the scroll of centred text, so it is doubled here. With Width
                // 100, limit 92, text 200 wide and the caret at its end, free is -100 and the
                // caret would stand at 150; a scroll of -116 shifts it by -58 to 92.
                scroll = 2 * (limit - caretX) - free;
            }
            break;
        default:
            ScrollX = 0;
            return;
    }
    ScrollX = range_math::ClampToInt(scroll);
    CaretScreenX = range_math::ClampToInt(c);
}

void EditBase::Update() {
    // Must come before UpdateCaret, whose limit uses the CharWidth measured here.
    if (AutoSize) MeasureTextPitch(Canvas, Font, CharWidth, Height);
    // The second test empties a mask left over after PasswordChar was cleared. Rebuilding here
    // also picks up values written straight to the public fields.
    if (IsPassword() || !MaskedText.empty()) MaskedText = MaskText(Text);
    UpdateCaret();
    if (Caret != LastCaret && HasFocus()) Desktop->NotifyCaret(this, Caret);
    LastCaret = Caret;
    BitPanel::Update();
}

// ---- drawing

void EditBase::Draw() {
    BitPanel::Draw();
    DrawText();
    if (ShowCaret && HasFocus()) {
        BlinkTimer.Update();
        if (BlinkTimer.Shown) DrawCaret();
    }
    // Drawn last because its fill covers the text beneath, after which the selected part is
    // written again in a contrasting colour.
    DrawSelection();
}

void EditBase::DrawText() {
    int x = range_math::SatSum(ScrollX, 1);
    if (Font.HAlign == ALIGN_RIGHT) x = range_math::SatSum(ScrollX, Width, 1);
    if (Font.HAlign == ALIGN_CENTRE) x = range_math::SatSum((std::int64_t{Width} + ScrollX) / 2, 1);
    int y = 1;
    if (Font.VAlign == 0 && Font.HAlign == ALIGN_CENTRE) y = Height / 2 + 1;
    if (Font.VAlign == 2) y = range_math::SatSum(Height, 1);
    if (Font.VAlign == 3) y = Height / 2 + 1;
    Canvas.Font.CopyFrom(Font);
    Canvas.MoveTo(x, y);
    Canvas.DrawText(DrawnText());
    if (ShowHintWhenEmpty && Enabled && Text.empty()) {
        // Only the canvas font is faded; Font keeps its own colour for the next draw.
        Canvas.Font.Color.A = 0.5f;
        Canvas.MoveTo(x, y);
        Canvas.DrawText(Hint);
    }
}

void EditBase::DrawCaret() {
    constexpr int kCaretWidth = 3;
    // Room around the caret for a blended edge pixel.
    constexpr int kMargin = 2;
    // Taken over on each draw of the caret, so a changed CaretBlinkTime works without restarting
    // the timer.
    BlinkTimer.Interval = CaretBlinkTime;
    // The device learns the caret's own rectangle: a frame that differs from
    // the last in its blink alone redraws that rectangle only.
    RenderDevice* device = RenderDevice::GetCurrent();
    // The device gets coordinates that include Left and Top, while the canvas calls below are
    // relative to the control. A caret at left 50 reports 48 to 55.
    const int left = range_math::SatSum(Left, CaretScreenX);
    if (device != nullptr) {
        device->BeginCaretDraw(RenderRect{range_math::SatSum(left, -kMargin), range_math::SatSum(Top, -kMargin),
                                          range_math::SatSum(left, kCaretWidth + kMargin),
                                          range_math::SatSum(Top, Height, kMargin)});
    }
    Canvas.Color = CaretColor;
    Canvas.MoveTo(CaretScreenX, 0);
    Canvas.FillRect(kCaretWidth, Height);
    if (device != nullptr) device->EndCaretDraw();
}

void EditBase::DrawSelection() {
    if (!HasSelection()) return;
    const int x1 = DrawnWidthBefore(SelStart);
    const int x2 = DrawnWidthBefore(SelEnd);
    const int left = std::min(x1, x2);
    const int right = std::max(x1, x2);
    const std::string drawn = DrawnText();
    Canvas.Font.CopyFrom(Font);
    int textWidth = 0;
    int textHeight = 0;
    Canvas.MeasureText(drawn, textWidth, textHeight);
    int offset = ScrollX;
    if (Font.HAlign == ALIGN_RIGHT) offset = range_math::SatSum(ScrollX, Width, -std::int64_t{textWidth});
    // Turns the alignment into the left edge of the whole text, matching DrawText. With Width 100,
    // text 60 wide and no scroll, centred text starts at 20, plus the same 1 pixel inset.
    if (Font.HAlign == ALIGN_CENTRE) offset = range_math::ClampToInt((std::int64_t{Width} - textWidth + ScrollX) / 2);
    Canvas.Color = ColorRGBA{CaretColor.R + 0.3f, CaretColor.G + 0.3f, CaretColor.B + 0.3f, CaretColor.A};
    Canvas.MoveTo(range_math::SatSum(left, offset, 1), 0);
    Canvas.FillRect(right - left, Height);

    std::string selected;
    GetSelectedText(selected);
    int y = 1;
    if (Font.VAlign == 0 && Font.HAlign == ALIGN_CENTRE) y = range_math::SatSum((std::int64_t{Height} - textHeight) / 2, 1);
    if (Font.VAlign == 2) y = range_math::SatSum(Height, 1);
    if (Font.VAlign == 3) y = Height / 2 + 1;
    // The position already includes the alignment, so the selected piece is drawn from its left
    // edge; keeping the edit's own alignment would shift it a second time.
    Canvas.Font.HAlign = ALIGN_LEFT;
    Canvas.Font.Color = ColorRGBA{1.0f - CaretColor.R, 1.0f - CaretColor.G, 1.0f - CaretColor.B, Font.Color.A};
    Canvas.MoveTo(range_math::SatSum(left, offset, 1), y);
    Canvas.DrawText(IsPassword() ? MaskText(selected) : selected);
}
