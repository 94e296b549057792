/*
 * Joins a memo's wrapped lines with two line editors: LineEditor edits the line at CurrentLine,
 * and SelectionPainter is moved from line to line to draw the rest of a longer selection. Focus
 * and clicks go through PassSettings first, so LineEditor has the current font and caret settings.
 * AnchorLine and AnchorOffset hold the fixed end of a selection across lines and are shared with
 * the line editor; a full wrap drops them because line numbers may shift.
 */
#include "controls/RichEdit.h"

#include "controls/ChangeEvent.h"
#include "controls/ControlProperties.h"

#include <algorithm>

namespace cp = control_properties;

namespace {

constexpr int kLeftButton = 0;

}  // namespace

// Both editors receive this before CurrentLine and the anchor are initialised, so their
// constructor may store the pointer but not read those fields through it.
RichEdit::RichEdit() : LineEditor(new RichLineEditor(this)), SelectionPainter(new RichLineEditor(this)) {
    Lines.items.emplace_back();
    AddChild(LineEditor);
    AddChild(SelectionPainter);
}

void RichEdit::PassSettings() {
    for (RichLineEditor* editor : {LineEditor, SelectionPainter}) {
        editor->Font = Font;
        editor->ShowCaret = ShowCaret;
        editor->AllowPaste = AllowPaste;
        editor->CaretColor = CaretColor;
        editor->CaretBlinkTime = CaretBlinkTime;
    }
    LineEditor->InputType = InputType;
}

void RichEdit::SetFocus() {
    PassSettings();
    LineEditor->Desktop = Desktop;
    LineEditor->Show();
    // Places the editor over CurrentLine before it takes the focus.
    LineEditor->Update();
    LineEditor->SetFocus();
}

void RichEdit::LoadProperties(DesignerObject& source, std::string_view prefix) {
    // A reload (a screen's resize pass reloads every control's geometry)
    // keeps what the user typed and where the caret and selection stand.
    const RichLineEditor::Place place = LineEditor->SavePlace();
    const bool editing = LineEditor->Visible;
    Memo::LoadProperties(source, prefix);
    cp::Load(source, prefix, "ShowHintWhenEmpty", ShowHintWhenEmpty);
    cp::Load(source, prefix, "ShowCaret", ShowCaret);
    cp::Load(source, prefix, "AllowPaste", AllowPaste);
    cp::Load(source, prefix, "ShiftReturn", ShiftReturn);
    cp::Load(source, prefix, "CaretColor", CaretColor);
    cp::Load(source, prefix, "CaretBlinkTime", CaretBlinkTime);
    cp::Load(source, prefix, "MaxLines", MaxLines);
    cp::Load(source, prefix, "InputType", InputType);
    // The wrap clears the anchor and may move line breaks, so RestorePlace has to come after it.
    WrapAll();
    PassSettings();
    LineEditor->RestorePlace(place);
    LineEditor->Visible = editing;
    SelectionPainter->Hide();
}

void RichEdit::SaveProperties(PropertyList& target, std::string_view prefix) {
    Memo::SaveProperties(target, prefix);
    cp::SaveBool(target, prefix, "ShowHintWhenEmpty", ShowHintWhenEmpty);
    cp::SaveBool(target, prefix, "ShowCaret", ShowCaret);
    cp::SaveBool(target, prefix, "AllowPaste", AllowPaste);
    cp::SaveBool(target, prefix, "ShiftReturn", ShiftReturn);
    cp::SaveColor(target, prefix, "CaretColor", CaretColor);
    cp::SaveFloat(target, prefix, "CaretBlinkTime", CaretBlinkTime);
    cp::SaveInt(target, prefix, "MaxLines", MaxLines);
    cp::SaveInt(target, prefix, "InputType", InputType);
}

void RichEdit::Update() {
    BitPanel::Update();
    UpdateLineMetrics();
}

void RichEdit::OnMouseUp(int button, int x, int y, bool silent) {
    if (button == kLeftButton && !silent) PlaceCaretAt(x, y);
    LineEditor->MouseSelecting = true;
    LineEditor->EditBase::OnMouseUp(button, x, y, silent);
    ControlBase::OnMouseUp(button, x, y, silent);
}

void RichEdit::PlaceCaretAt(int x, int y) {
    PassSettings();
    int line = 0;
    if (LineCount() > 0) {
        const long long offset = static_cast<long long>(VScrollBar->Position) + y;
        line = static_cast<int>(std::clamp<long long>(offset / LinePitch(), 0, LineCount() - 1));
    }
    LineEditor->ClickOnLine(line, x);
}

void RichEdit::OnDetach() {
    LineEditor->ClearSelection();
    LineEditor->Hide();
    SelectionPainter->Hide();
}

void RichEdit::WrapAll() {
    Memo::WrapAll();
    ClearAnchor();
}

// Wraps first and counts afterwards, which is why all lines are copied when a limit is set. With
// MaxLines 3 and three lines, a wrap that makes a fourth is rolled back, and the 0 tells callers
// that no line was added.
int RichEdit::RewrapLine(int index) {
    if (MaxLines <= 0) return Memo::RewrapLine(index);
    std::vector<std::string> saved = Lines.items;
    const int made = Memo::RewrapLine(index);
    if (LineCount() <= MaxLines) return made;
    Lines.items = std::move(saved);
    return 0;
}

void RichEdit::RaiseChange() { RaiseChangeEvent(*this); }

void RichEdit::Clear() {
    Lines.items.clear();
    CurrentLine = 0;
    ClearAnchor();
    LineEditor->EditBase::SetText("");
}

void RichEdit::DrawLines() {
    Memo::DrawLines();
    LineEditor->Update();
    if (HasMultiLineSelection() && HasLine(AnchorLine)) PaintSelectionBands();
    DrawHint();
}

void RichEdit::PaintSelectionBands() {
    const bool anchorAbove = AnchorLine < CurrentLine;
    const int first = std::max(anchorAbove ? AnchorLine : CurrentLine + 1, FirstVisibleLine());
    const int last = std::min(anchorAbove ? CurrentLine - 1 : AnchorLine, LineCount() - 1);
    for (int line = first; line <= last; ++line) {
        const int length = static_cast<int>(Lines.items[static_cast<std::size_t>(line)].size());
        const int anchorOffset = std::max(AnchorOffset, 0);
        if (anchorAbove) {
            SelectionPainter->PaintSelection(line, line == AnchorLine ? anchorOffset : 0, length);
        } else {
            SelectionPainter->PaintSelection(line, line == AnchorLine ? anchorOffset : length, 0);
        }
        if (static_cast<long long>(line - FirstVisibleLine() + 1) * LineHeight > Height) break;
    }
}

void RichEdit::DrawHint() {
    if (!ShowHintWhenEmpty || !Enabled) return;
    const bool empty = Lines.items.empty() || (LineCount() == 1 && Lines.items.front().empty());
    if (!empty) return;
    FontDesc faded = Font;
    faded.Color.A = 0.5f;
    Canvas.Font.CopyFrom(faded);
    Canvas.MoveTo(1, 1);
    Canvas.DrawText(Hint);
}
