// The editable multi-line text (kind 13): a memo whose word-wrapped lines are
// edited with the keyboard, the mouse and the clipboard, one line at a time
// by a line editor laid over the current line, with a selection that may span
// lines (from the anchor to the line editor's caret). The chat screens read
// its Lines and LineHeight, size their input from the line count and Clear it
// after sending. Kind1 is the change event; keys the line editor does not
// consume reach the KeyDown event. No Char event: characters go to the
// focused line editor.
#pragma once

#include "controls/Memo.h"
#include "controls/RichLineEditor.h"

class RichEdit : public Memo {
public:
    // Starts with one empty line and both line editors hidden.
    RichEdit();
    ~RichEdit() override = default;

    // Shows the line editor over the current line and focuses it.
    void SetFocus() override;
    void LoadProperties(DesignerObject& source, std::string_view prefix) override;
    void SaveProperties(PropertyList& target, std::string_view prefix) override;
    // The children, then the line metrics; a new width does not wrap again.
    void Update() override;
    void OnMouseUp(int button, int x, int y, bool silent) override;
    void OnDetach() override;
    // The memo's, then the anchor is dropped.
    void WrapAll() override;
    // With MaxLines, a wrap that would pass the limit is undone (answers 0).
    int RewrapLine(int index) override;
    // The lines, the bands of a selection across lines and the hint.
    void DrawLines() override;
    virtual void RaiseChange();

    // No lines, no selection; raises no change.
    void Clear();
    // Moves the line editor to the line under (x, y) and the caret to x.
    void PlaceCaretAt(int x, int y);
    bool HasLine(int index) const { return index >= 0 && index < LineCount(); }
    bool HasMultiLineSelection() const { return AnchorLine != -1 && AnchorLine != CurrentLine; }
    void ClearAnchor() {
        AnchorLine = -1;
        AnchorOffset = -1;
    }
    // The line pitch for dividing: a LineHeight of 0 or less counts as 1.
    int LinePitch() const { return LineHeight > 0 ? LineHeight : 1; }
    // Both editors take the font and the caret settings.
    void PassSettings();

    bool ShowHintWhenEmpty = false;
    bool ShowCaret = true;
    bool AllowPaste = true;
    bool ShiftReturn = false;
    ColorRGBA CaretColor{0.0f, 0.0f, 0.5f, 0.75f};
    float CaretBlinkTime = 0.5f;
    int MaxLines = 0;
    int InputType = 0;
    RichLineEditor* LineEditor;
    RichLineEditor* SelectionPainter;
    int CurrentLine = 0;
    int AnchorLine = -1;
    int AnchorOffset = -1;

private:
    void PaintSelectionBands();
    void DrawHint();
};
