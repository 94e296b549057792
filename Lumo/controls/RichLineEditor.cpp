/*
 * Edits one line of a RichEdit's text at a time and keeps the wrapped lines in step. A line ending
 * in a line feed closes a paragraph; one without it flows on into the next, so removing text can
 * pull later lines up through ReflowFrom. Text is a working copy of the line at CurrentLine:
 * PrepareEdit brings the copy, the caret and the anchor into agreement before input is handled,
 * and OnTextChanged stores the copy, wraps it and raises the change event. SelStart and SelEnd
 * cover the current line, while the RichEdit's anchor marks the far end of a longer selection.
 */
#include "controls/RichLineEditor.h"

#include "clipboard/ClipboardService.h"
#include "controls/RangeMath.h"
#include "controls/RichEdit.h"

#include <algorithm>

namespace {

bool EndsWithLineFeed(std::string_view text) { return !text.empty() && text.back() == '\n'; }

int SizeOf(std::string_view text) { return static_cast<int>(text.size()); }

// Text that arrives from the clipboard: up to its first zero byte, without
// carriage returns (lines never keep them).
std::string ClipboardLines(std::string text) {
    text.resize(std::min(text.size(), text.find('\0')));
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

}  // namespace

RichLineEditor::RichLineEditor(RichEdit* rich) : Rich(rich) {
    AutoSize = false;
    KeepCaretVisible = false;
    MaxLength = kUnlimitedPasteChars;
    Visible = false;
}

// ---- the current line

bool RichLineEditor::HasNextLine() const { return Rich->CurrentLine + 1 < Rich->LineCount(); }

void RichLineEditor::LoadLine() {
    if (Rich->HasLine(Rich->CurrentLine)) AssignText(Rich->Lines.items[static_cast<std::size_t>(Rich->CurrentLine)]);
}

void RichLineEditor::StoreLine() {
    if (Rich->HasLine(Rich->CurrentLine)) Rich->Lines.items[static_cast<std::size_t>(Rich->CurrentLine)] = Text;
}

// In "abc\n" a caret at 4 goes back to 3. Text typed after the line feed would otherwise sit in a
// paragraph that has already ended.
void RichLineEditor::KeepCaretBeforeLineFeed() {
    if (Caret >= Length() && EndsWithLineFeed(Text)) Caret = Length() - 1;
}

void RichLineEditor::PrepareEdit() {
    RichEdit& rich = *Rich;
    const int count = rich.LineCount();
    if (count > 0) {
        rich.CurrentLine = std::clamp(rich.CurrentLine, 0, count - 1);
        if (Text != rich.Lines.items.vector()[static_cast<std::size_t>(rich.CurrentLine)]) LoadLine();
    } else {
        // No lines: the editor stands on an empty line 0 until one is made.
        rich.CurrentLine = 0;
        if (!Text.empty()) AssignText("");
    }
    if (!rich.HasLine(rich.AnchorLine)) rich.ClearAnchor();
    // Runs after the line is loaded, since the caret and selection are measured against Text.
    ClampToText();
    KeepCaretBeforeLineFeed();
}

void RichLineEditor::SetCurrentLine(int index, int caret) {
    if (!Rich->HasLine(index)) return;
    Rich->CurrentLine = index;
    LoadLine();
    Caret = std::min(caret, Length());
}

// Keeps the caret's byte offset from the previous line, moved to a character boundary; callers
// that want another place set Caret first. The index is not checked here, so it must be that of an
// existing line.
void RichLineEditor::MoveToLine(int index) {
    Rich->CurrentLine = index;
    LoadLine();
    Caret = SnapToChar(Text, Caret);
    KeepCaretBeforeLineFeed();
}

void RichLineEditor::CollapseSelection() {
    CollapseSelectionTo(Extending ? Caret : 0);
    Rich->ClearAnchor();
}

// For use after a reflow, when the caret's offset may reach beyond a line that became shorter. A
// caret at 12 in a line of 10 goes to offset 2 of the next line; a caret exactly at 10 stays.
void RichLineEditor::CarryCaretPastLineEnd() {
    while (Caret > Length() && HasNextLine() && !EndsWithLineFeed(Text)) {
        const int length = Length();
        Caret -= length;
        Rich->CurrentLine += 1;
        LoadLine();
    }
    Caret = SnapToChar(Text, Caret);
}

// Follows the caret through a line that was wrapped into extra pieces. With a caret at 14, pieces
// of 5, 5 and 4 and a count of 2, it moves on twice and ends at 4. Without the count it would run
// on into the line below, because 4 is also the last piece's length.
void RichLineEditor::CarryCaretAcross(int pieces) {
    auto& lines = Rich->Lines.items;
    for (int i = 0; i < pieces && HasNextLine(); ++i) {
        const int length = SizeOf(lines[static_cast<std::size_t>(Rich->CurrentLine)]);
        if (Caret < length) break;
        Caret -= length;
        Rich->CurrentLine += 1;
    }
}

void RichLineEditor::ReflowFrom(int index) {
    auto& lines = Rich->Lines.items;
    int i = index;
    while (Rich->HasLine(i) && !EndsWithLineFeed(lines[static_cast<std::size_t>(i)]) && Rich->HasLine(i + 1)) {
        const auto next = static_cast<std::size_t>(i + 1);
        lines[static_cast<std::size_t>(i)] += lines[next];
        lines.erase(lines.cbegin() + static_cast<std::ptrdiff_t>(next));
        // RewrapLine answers how many lines it added, so i lands on the last piece, the one that
        // text from below has to join next.
        i += Rich->RewrapLine(i);
    }
}

// The two ends may come in either order. Removing the line feed of "ab\n" leaves "ab", which
// ReflowFrom joins with a following "cd\n". ReflowFrom works on Lines, so the text is stored
// before it and loaded again after it. Raising the change event is left to the caller.
void RichLineEditor::RemoveFromLine(int start, int end) {
    const int from = SnapToChar(Text, std::min(start, end));
    const int to = SnapToChar(Text, std::max(start, end));
    std::string text = Text;
    text.erase(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
    AssignText(std::move(text));
    StoreLine();
    ReflowFrom(Rich->CurrentLine);
    LoadLine();
    Caret = from;
    CollapseSelectionTo(0);
    CarryCaretPastLineEnd();
}

// ---- keeping the place across a reload

long long RichLineEditor::WholeTextOffset(int line, int offset) const {
    const auto& lines = Rich->Lines.items.vector();
    const int before = std::clamp(line, 0, static_cast<int>(lines.size()));
    long long at = 0;
    for (int i = 0; i < before; ++i) at += SizeOf(lines[static_cast<std::size_t>(i)]);
    if (before < static_cast<int>(lines.size())) {
        at += std::clamp(offset, 0, SizeOf(lines[static_cast<std::size_t>(before)]));
    }
    return at;
}

void RichLineEditor::LineAndOffsetOf(long long at, int& line, int& offset) const {
    const auto& lines = Rich->Lines.items.vector();
    line = 0;
    offset = 0;
    long long start = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int length = SizeOf(lines[i]);
        if (at < start + length || i + 1 == lines.size()) {
            line = static_cast<int>(i);
            offset = static_cast<int>(std::clamp<long long>(at - start, 0, length));
            return;
        }
        start += length;
    }
}

// Keeps the place in two forms: exact indexes for when the lines come back unchanged, and offsets
// into the whole text for when they are wrapped differently.
RichLineEditor::Place RichLineEditor::SavePlace() const {
    const RichEdit& rich = *Rich;
    Place place;
    place.lines = rich.Lines.items.vector();
    place.line = rich.CurrentLine;
    place.caret = Caret;
    place.selStart = SelStart;
    place.selEnd = SelEnd;
    place.anchorLine = rich.AnchorLine;
    place.anchorOffset = rich.AnchorOffset;
    place.caretAt = WholeTextOffset(rich.CurrentLine, Caret);
    if (rich.HasMultiLineSelection()) {
        place.otherEndAt = WholeTextOffset(rich.AnchorLine, rich.AnchorOffset);
    } else if (HasSelection() && (SelEnd == Caret || SelStart == Caret)) {
        place.otherEndAt = WholeTextOffset(rich.CurrentLine, SelEnd == Caret ? SelStart : SelEnd);
    }
    return place;
}

void RichLineEditor::RestorePlace(const Place& place) {
    RichEdit& rich = *Rich;
    if (rich.Lines.items == place.lines) {
        rich.CurrentLine = place.line;
        rich.AnchorLine = place.anchorLine;
        rich.AnchorOffset = place.anchorOffset;
        Caret = place.caret;
        SelStart = place.selStart;
        SelEnd = place.selEnd;
        PrepareEdit();
        return;
    }
    // The lines were wrapped anew or replaced: the caret and the selection
    // keep their offsets into the whole text.
    rich.ClearAnchor();
    LineAndOffsetOf(place.caretAt, rich.CurrentLine, Caret);
    CollapseSelectionTo(0);
    // Loads the new current line, which SnapToChar below needs in Text.
    PrepareEdit();
    if (place.otherEndAt < 0) return;
    int line = 0;
    int offset = 0;
    LineAndOffsetOf(place.otherEndAt, line, offset);
    if (line == rich.CurrentLine) {
        SelStart = SnapToChar(Text, offset);
        SelEnd = Caret;
    } else {
        SetAnchor(line, offset);
        UpdateLineSelection();
    }
}

// ---- selection across lines

void RichLineEditor::ClearSelection() {
    EditBase::ClearSelection();
    Rich->ClearAnchor();
}

// With several lines the caret goes to the end of the last and the anchor to the start of the
// first, but no selection is made while AllowPaste is off. A single line is left to EditBase, and
// a closing line feed is then taken out of its selection.
void RichLineEditor::SelectAll() {
    PrepareEdit();
    RichEdit& rich = *Rich;
    rich.ClearAnchor();
    const int last = rich.LineCount() - 1;
    if (last <= 0) {
        EditBase::SelectAll();
        KeepCaretBeforeLineFeed();
        if (HasSelection()) SelEnd = Caret;
        return;
    }
    Extending = false;
    Caret = SizeOf(rich.Lines.items[static_cast<std::size_t>(last)]);
    MoveToLine(last);
    ScrollToCurrentLine();
    if (!AllowPaste) return;
    SetAnchor(0, 0);
    UpdateLineSelection();
}

void RichLineEditor::SetAnchor(int line, int offset) {
    Rich->AnchorLine = line;
    Rich->AnchorOffset = std::max(offset, 0);
}

void RichLineEditor::UpdateLineSelection() {
    RichEdit& rich = *Rich;
    if (rich.AnchorLine < 0) return;
    if (rich.AnchorLine == rich.CurrentLine) {
        SelStart = rich.AnchorOffset >= 0 ? SnapToChar(Text, rich.AnchorOffset) : Caret;
        rich.ClearAnchor();
    } else if (rich.AnchorLine < rich.CurrentLine) {
        SelStart = 0;
    } else {
        // To the line's end: a selection running on below takes the line feed too.
        SelStart = Length();
    }
    SelEnd = Caret;
}

RichLineEditor::Ends RichLineEditor::OrderedEnds() const {
    const RichEdit& rich = *Rich;
    const auto& lines = rich.Lines.items;
    const int anchorOffset = SnapToChar(lines[static_cast<std::size_t>(rich.AnchorLine)], rich.AnchorOffset);
    if (rich.AnchorLine < rich.CurrentLine) return {rich.AnchorLine, anchorOffset, rich.CurrentLine, Caret};
    return {rich.CurrentLine, Caret, rich.AnchorLine, anchorOffset};
}

std::string RichLineEditor::SelectedText() const {
    std::string out;
    if (!Rich->HasMultiLineSelection()) {
        GetSelectedText(out);
        return out;
    }
    const auto& lines = Rich->Lines.items;
    const Ends ends = OrderedEnds();
    // Line feeds are part of the lines and soft breaks add nothing, so plain joining gives the
    // paragraphs back without their wrapping.
    out = lines[static_cast<std::size_t>(ends.startLine)].substr(static_cast<std::size_t>(ends.startOffset));
    for (int i = ends.startLine + 1; i < ends.endLine; ++i) out += lines[static_cast<std::size_t>(i)];
    out += lines[static_cast<std::size_t>(ends.endLine)].substr(0, static_cast<std::size_t>(ends.endOffset));
    return out;
}

bool RichLineEditor::DeleteSelectionMulti(int /*key*/) {
    RichEdit& rich = *Rich;
    if (!rich.HasMultiLineSelection()) {
        if (HasSelection()) RemoveFromLine(SelStart, SelEnd);
        return false;
    }
    auto& lines = rich.Lines.items;
    const Ends ends = OrderedEnds();
    const auto start = static_cast<std::size_t>(ends.startLine);
    const auto end = static_cast<std::size_t>(ends.endLine);
    lines[start] = lines[start].substr(0, static_cast<std::size_t>(ends.startOffset)) +
                   lines[end].substr(static_cast<std::size_t>(ends.endOffset));
    lines.erase(lines.cbegin() + static_cast<std::ptrdiff_t>(start + 1),
                lines.cbegin() + static_cast<std::ptrdiff_t>(end + 1));
    rich.WrapAll();
    rich.CurrentLine = ends.startLine;
    LoadLine();
    Caret = ends.startOffset;
    CollapseSelectionTo(0);
    CarryCaretPastLineEnd();
    return true;
}

// ---- keys

bool RichLineEditor::HandleLineEnds(int key, bool& changed) {
    RichEdit& rich = *Rich;
    // Handled here while a line follows, because shortening this one can pull text up from below;
    // on the last line the key is left to EditBase.
    if (HasNextLine() && key == KEY_DELETE) {
        if (HasSelection()) {
            RemoveFromLine(SelStart, SelEnd);
        } else {
            RemoveFromLine(Caret, Caret + CharLengthAt(Text, Caret));
        }
        changed = true;
        return true;
    }
    if (HasNextLine() && key == KEY_RIGHT && Caret == Length()) {
        Caret = 0;
        MoveToLine(rich.CurrentLine + 1);
        CollapseSelection();
        return true;
    }
    const bool atLineStart = rich.CurrentLine > 0 && Caret == 0 && !HasSelection();
    if (atLineStart && key == KEY_LEFT) {
        Caret = SizeOf(rich.Lines.items[static_cast<std::size_t>(rich.CurrentLine - 1)]);
        MoveToLine(rich.CurrentLine - 1);
        CollapseSelection();
        return true;
    }
    if (atLineStart && key == KEY_BACK) {
        // The two lines become one; the character before the join (the line
        // feed, or the last character of a soft line) goes.
        auto& lines = rich.Lines.items;
        const auto previous = static_cast<std::size_t>(rich.CurrentLine - 1);
        // For "ab\n" and "cd\n" the joint is 3; removing the character from 2 to 3 leaves "abcd\n"
        // with the caret at 2.
        const int joint = SizeOf(lines[previous]);
        lines[previous] += lines[previous + 1];
        lines.erase(lines.cbegin() + static_cast<std::ptrdiff_t>(previous + 1));
        rich.CurrentLine -= 1;
        LoadLine();
        RemoveFromLine(SnapToChar(Text, joint - 1), joint);
        changed = true;
        return true;
    }
    if (key == KEY_BACK && HasNextLine() && (HasSelection() || Caret > 0)) {
        if (HasSelection()) {
            RemoveFromLine(SelStart, SelEnd);
        } else {
            RemoveFromLine(SnapToChar(Text, Caret - 1), Caret);
        }
        changed = true;
        return true;
    }
    return false;
}

bool RichLineEditor::BreakLine() {
    RichEdit& rich = *Rich;
    // With ShiftReturn a plain Enter makes no line here, so it stays unconsumed and reaches the
    // KeyDown event.
    if (rich.ShiftReturn && !Extending) return false;
    if (rich.MaxLines > 0 && rich.LineCount() + 1 >= rich.MaxLines) return false;
    auto& lines = rich.Lines.items;
    if (lines.empty()) {
        lines.emplace_back();
        rich.CurrentLine = 0;
        AssignText("");
        Caret = 0;
    }
    const auto current = static_cast<std::size_t>(rich.CurrentLine);
    std::string head = lines[current].substr(0, static_cast<std::size_t>(Caret));
    std::string tail = lines[current].substr(static_cast<std::size_t>(Caret));
    if (EndsWithLineFeed(head) && tail.empty()) {
        tail = "\n";
    } else {
        head += '\n';
    }
    const bool tailEndsParagraph = EndsWithLineFeed(tail);
    lines[current] = std::move(head);
    lines.insert(lines.cbegin() + static_cast<std::ptrdiff_t>(current + 1), std::move(tail));
    rich.CurrentLine += 1;
    // Splitting "abcd" at 2 with "ef\n" below gives "ab\n" and "cd", and "cd" then takes in
    // "ef\n". A tail with its own line feed already ends its paragraph and has nothing to join.
    if (!tailEndsParagraph) ReflowFrom(rich.CurrentLine);
    LoadLine();
    Caret = 0;
    CollapseSelectionTo(0);
    return true;
}

void RichLineEditor::ScrollToCurrentLine() {
    RichEdit& rich = *Rich;
    Height = std::max(rich.LineHeight, 0);
    const long long lineTop = static_cast<long long>(rich.CurrentLine) * rich.LineHeight;
    long long y = lineTop - rich.VScrollBar->Position;
    if (y + Height > rich.Height) y = rich.Height - Height;
    y = std::max(y, 0LL);
    Top = range_math::ClampToInt(rich.Top + y);
    rich.VScrollBar->Position = range_math::ClampToInt(lineTop - y);
}

void RichLineEditor::RaiseRichKeyDown(int key) { Rich->Handlers.KeyDown.Call(Rich->Handlers.Owner, Rich, key); }

// When a selection spans lines, Backspace, Enter or Delete removes it and does nothing more.
// Otherwise HandleLineEnds, the line moves and BreakLine get their turn, and a key they do not
// consume goes to EditBase and then to the KeyDown event. Up and Down count as unconsumed even
// after they change the line.
void RichLineEditor::OnKeyDown(int key) {
    PrepareEdit();
    RichEdit& rich = *Rich;
    bool consumed = false;
    bool changed = false;
    const bool vertical = key == KEY_UP || key == KEY_DOWN;
    if (rich.HasMultiLineSelection() && (key == KEY_BACK || key == KEY_ENTER || key == KEY_DELETE)) {
        DeleteSelectionMulti(key);
        consumed = changed = true;
    } else {
        if (!rich.HasMultiLineSelection()) consumed = HandleLineEnds(key, changed);
        if (ExtendsSelection()) {
            // The anchor must be taken before the move, while CurrentLine and SelStart still
            // describe the old line.
            if (vertical && rich.AnchorLine < 0) SetAnchor(rich.CurrentLine, SelStart >= 0 ? SelStart : Caret);
        } else if (key == KEY_BACK || key == KEY_DELETE || (key >= KEY_END && key <= KEY_DOWN)) {
            rich.ClearAnchor();
        }
        if (key == KEY_UP && rich.CurrentLine > 0) MoveToLine(rich.CurrentLine - 1);
        if (key == KEY_DOWN && HasNextLine()) MoveToLine(rich.CurrentLine + 1);
        if (key == KEY_ENTER && !consumed && BreakLine()) consumed = changed = true;
    }
    ScrollToCurrentLine();
    if (!consumed) {
        EditBase::OnKeyDown(key);
        const int moved = Caret;
        KeepCaretBeforeLineFeed();
        if (SelEnd == moved) SelEnd = Caret;  // Shift+End selects up to the line feed
        RaiseRichKeyDown(key);
    }
    if (ExtendsSelection() && vertical) UpdateLineSelection();
    if (changed) OnTextChanged();
}

void RichLineEditor::OnChar(const char* text) {
    PrepareEdit();
    // EditBase::OnChar works on this line's text, so a selection across lines has to be removed
    // first.
    if (Rich->HasMultiLineSelection()) DeleteSelectionMulti(KEY_DELETE);
    MaxLength = kUnlimitedPasteChars;
    EditBase::OnChar(text);
}

// ---- writing back

void RichLineEditor::OnTextChanged() {
    RichEdit& rich = *Rich;
    auto& lines = rich.Lines.items;
    if (lines.empty() && !Text.empty()) {
        lines.push_back(Text);
        rich.CurrentLine = 0;
    } else if (rich.HasLine(rich.CurrentLine)) {
        lines[static_cast<std::size_t>(rich.CurrentLine)] = Text;
    } else {
        return;
    }
    if (rich.RewrapLine(rich.CurrentLine) > 0) {
        LoadLine();
        if (Caret >= Length() && HasNextLine()) {
            // The caret went with the text that moved on to the next line.
            Extending = false;
            rich.ClearAnchor();
            // If 12 bytes wrap into 10 and 2, a caret at 12 becomes offset 2. This is worked out
            // before MoveToLine replaces Text, whose length it needs.
            Caret = std::max(Caret - Length(), 0);
            MoveToLine(rich.CurrentLine + 1);
            CollapseSelectionTo(0);
            ScrollToCurrentLine();
            RaiseRichKeyDown(KEY_DOWN);
        }
    }
    Caret = SnapToChar(Text, Caret);
    LastCaret = Caret;
    rich.RaiseChange();
}

// ---- clipboard

void RichLineEditor::Copy() {
    ClipboardService* service = GetClipboardService();
    // AllowPaste governs copying and cutting as well as pasting.
    if (!AllowPaste || service == nullptr) return;
    PrepareEdit();
    const std::string selected = SelectedText();
    if (!selected.empty()) service->SetText(IsPassword() ? MaskText(selected) : selected);
}

void RichLineEditor::Cut() {
    ClipboardService* service = GetClipboardService();
    if (!AllowPaste || service == nullptr) return;
    PrepareEdit();
    const std::string selected = SelectedText();
    if (!selected.empty()) {
        service->SetText(IsPassword() ? MaskText(selected) : selected);
        DeleteSelectionMulti(KEY_DELETE);
        OnTextChanged();
    }
    CollapseSelectionTo(0);
}

// For each pasted paragraph, cuts off what follows the caret, appends the paragraph and puts the
// cut text on a new line for the next piece. Pasting "1\n2" at offset 2 of "abcd\n" gives "ab1\n"
// and "2cd\n" with the caret at 1, if nothing needs wrapping. At least one line must exist.
void RichLineEditor::InsertPasted(std::string_view pasted) {
    RichEdit& rich = *Rich;
    auto& lines = rich.Lines.items;
    std::size_t from = 0;
    for (std::size_t feed = pasted.find('\n'); feed != std::string_view::npos; feed = pasted.find('\n', from)) {
        const std::string_view piece = pasted.substr(from, feed + 1 - from);
        from = feed + 1;
        // This reference holds only until the wrap and the insert below, which can move the
        // strings.
        std::string& line = lines[static_cast<std::size_t>(rich.CurrentLine)];
        std::string tail = line.substr(static_cast<std::size_t>(Caret));
        line.resize(static_cast<std::size_t>(Caret));
        line += piece;
        Caret += SizeOf(piece);
        // Calls the memo's wrap directly, past the MaxLines rollback; Paste cuts the list to the
        // limit afterwards.
        CarryCaretAcross(rich.Memo::RewrapLine(rich.CurrentLine));
        lines.insert(lines.cbegin() + static_cast<std::ptrdiff_t>(rich.CurrentLine + 1), std::move(tail));
        rich.CurrentLine += 1;
        Caret = 0;
    }
    const std::string_view rest = pasted.substr(from);
    lines[static_cast<std::size_t>(rich.CurrentLine)].insert(static_cast<std::size_t>(Caret), rest);
    Caret += SizeOf(rest);
    CarryCaretAcross(rich.Memo::RewrapLine(rich.CurrentLine));
}

void RichLineEditor::Paste() {
    ClipboardService* service = GetClipboardService();
    if (!AllowPaste || service == nullptr) return;
    PrepareEdit();
    RichEdit& rich = *Rich;
    const bool removed = HasSelection() || rich.HasMultiLineSelection();
    if (removed) DeleteSelectionMulti(KEY_DELETE);
    std::string pasted;
    service->GetText(pasted);
    pasted = ClipboardLines(std::move(pasted));
    if (pasted.empty()) {
        // The removed selection is a change even when nothing is pasted.
        if (removed) OnTextChanged();
        CollapseSelectionTo(0);
        return;
    }
    auto& lines = rich.Lines.items;
    if (lines.empty()) {
        lines.emplace_back();
        rich.CurrentLine = 0;
        Caret = 0;
    }
    InsertPasted(pasted);
    if (rich.MaxLines > 0 && rich.LineCount() > rich.MaxLines) {
        lines.resize(static_cast<std::size_t>(rich.MaxLines));
        if (!rich.HasLine(rich.CurrentLine)) {
            rich.CurrentLine = rich.LineCount() - 1;
            Caret = 0;
        }
    }
    // OnTextChanged stores Text into the current line, so an old Text here would overwrite what
    // was pasted.
    LoadLine();
    Caret = SnapToChar(Text, Caret);
    OnTextChanged();
    CollapseSelectionTo(0);
}

// ---- mouse

void RichLineEditor::ClickOnLine(int index, int x) {
    PrepareEdit();
    RichEdit& rich = *Rich;
    const int previousLine = rich.CurrentLine;
    // Noted before the line changes, because these become the anchor if the click extends the
    // selection onto another line.
    const int previousStart = SelStart >= 0 ? SelStart : Caret;
    rich.CurrentLine = index;
    if (rich.HasLine(index)) {
        LoadLine();
    } else {
        AssignText("");
    }
    Caret = CaretFromX(x);
    KeepCaretBeforeLineFeed();
    if (!ExtendsSelection()) {
        ClearSelection();
        return;
    }
    if (index != previousLine && rich.AnchorLine < 0) SetAnchor(previousLine, previousStart);
    if (rich.AnchorLine >= 0) {
        UpdateLineSelection();
    } else {
        if (SelStart < 0) SelStart = Caret;
        SelEnd = Caret;
    }
}

void RichLineEditor::OnMouseDown(int button, int x, int y) {
    PrepareEdit();
    EditBase::OnMouseDown(button, x, y);
    if (!ExtendsSelection()) ClearSelection();
}

void RichLineEditor::OnMouseMove(int x, int y) {
    RichEdit& rich = *Rich;
    if (!MouseSelecting) {
        EditBase::OnMouseMove(x, y);
        return;
    }
    PrepareEdit();
    int line = 0;
    if (rich.LineCount() > 0) {
        const long long inRich = static_cast<long long>(rich.VScrollBar->Position) + y + Top - rich.Top;
        line = static_cast<int>(std::clamp<long long>(inRich / rich.LinePitch(), 0, rich.LineCount() - 1));
    }
    if (line == rich.CurrentLine) {
        EditBase::OnMouseMove(x, y);
        return;
    }
    const int previousLine = rich.CurrentLine;
    const int previousStart = SelStart >= 0 ? SelStart : Caret;
    MoveToLine(line);
    if (rich.AnchorLine < 0) SetAnchor(previousLine, previousStart);
    UpdateLineSelection();
    ControlBase::OnMouseMove(x, y);
}

// ---- focus, placement and drawing

void RichLineEditor::SetFocus() {
    EditBase::SetFocus();
    SetCurrentLine(Rich->CurrentLine, Caret);
    PrepareEdit();
}

void RichLineEditor::PlaceOver(int index) {
    const RichEdit& rich = *Rich;
    Left = rich.Left;
    Width = rich.Width;
    Height = std::max(rich.LineHeight, 0);
    Top = range_math::ClampToInt(static_cast<long long>(index) * rich.LineHeight + rich.Top - rich.VScrollBar->Position);
}

void RichLineEditor::Update() {
    PlaceOver(Rich->CurrentLine);
    MaxLength = kUnlimitedPasteChars;
    EditBase::Update();
}

void RichLineEditor::Draw() {
    const RichEdit& rich = *Rich;
    const int y = Top - rich.Top;
    // The caret and selection are drawn only while the whole line lies inside the panel.
    if (!rich.Visible || y < 0 || y + Height > rich.Height) return;
    if (ShowCaret && HasFocus()) {
        BlinkTimer.Update();
        if (BlinkTimer.Shown) DrawCaret();
    }
    DrawShownSelection();
}

void RichLineEditor::DrawShownSelection() {
    // The line feed is never drawn, so the band ends where the line's text does.
    const int shown = EndsWithLineFeed(Text) ? Length() - 1 : Length();
    const int start = SelStart;
    const int end = SelEnd;
    // DrawSelection reads these fields, so they are cut for the call and put back afterwards; the
    // stored selection may still include the line feed.
    SelStart = std::min(SelStart, shown);
    SelEnd = std::min(SelEnd, shown);
    DrawSelection();
    SelStart = start;
    SelEnd = end;
}

// Overwrites this editor's Text, place and selection, so it is meant for SelectionPainter and not
// for the editor that holds the line being edited. The index must be that of an existing line.
void RichLineEditor::PaintSelection(int index, int selStart, int selEnd) {
    PlaceOver(index);
    AssignText(Rich->Lines.items[static_cast<std::size_t>(index)]);
    SelStart = selStart;
    SelEnd = selEnd;
    DrawShownSelection();
}
