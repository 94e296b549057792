// The rich edit's editor of one visual line: an EditBase laid over the rich
// edit's current line that holds that line as its Text, shows its caret and
// in-line selection, and writes every change back into the rich edit's Lines,
// which are then wrapped again. Keys that cross a line end (Delete at the end,
// Backspace at the start, Right at the end of a soft line, Up, Down, Enter)
// work on the Lines directly. A second, hidden editor of this kind paints the
// selection bands of the other lines of a selection that spans lines.
//
// Caret and selection offsets are bytes of the current line. Every editing
// step first brings Text back in line with the current line, clamps the caret
// and the selection to it, snaps them to a character start and keeps the
// caret before the line's final line feed.
#pragma once

#include "controls/EditBase.h"

#include <string>
#include <vector>

class RichEdit;

class RichLineEditor : public EditBase {
public:
    static constexpr int KEY_ENTER = 13;

    explicit RichLineEditor(RichEdit* rich);
    ~RichLineEditor() override = default;

    // Takes the desktop focus and loads the current line.
    void SetFocus() override;
    // Lies over the current line, then the edit's own update.
    void Update() override;
    // The caret and the selection only; the rich edit draws the line texts.
    void Draw() override;
    void OnMouseMove(int x, int y) override;
    void OnMouseDown(int button, int x, int y) override;
    void OnKeyDown(int key) override;
    void OnChar(const char* text) override;
    void Copy() override;
    void Cut() override;
    void Paste() override;
    // Also drops the anchor of a selection across lines.
    void ClearSelection() override;
    // From the first line's start to the end of the last line, the caret there.
    void SelectAll() override;
    // Writes Text back into the current line, wraps it and raises the rich
    // edit's change event.
    void OnTextChanged() override;

    // Makes line `index` current with the caret at most at its end; nothing
    // when the index is out of range.
    void SetCurrentLine(int index, int caret);
    // A click at x on line `index` (a valid line, or 0 without lines): the
    // caret from x, then a selection across lines when extending, else none.
    void ClickOnLine(int index, int x);
    // Deletes a selection across lines (true) or the in-line one (false).
    bool DeleteSelectionMulti(int key);
    // Brings the in-line selection in line with the anchor's side.
    void UpdateLineSelection();
    // The selected text, across lines when the selection spans them.
    std::string SelectedText() const;
    // Pulls the rest of a paragraph up behind line `index` and wraps it again.
    void ReflowFrom(int index);
    // The painter: placed over line `index` showing the given selection.
    void PaintSelection(int index, int selStart, int selEnd);

    // Where the editing stands, kept across a reload of the rich edit's
    // properties: the lines as they were, the current line, the caret, the
    // selection and its anchor, and the caret and the selection's other end
    // as offsets into the whole text.
    struct Place {
        std::vector<std::string> lines;
        int line = 0, caret = 0, selStart = -1, selEnd = -1, anchorLine = -1, anchorOffset = -1;
        long long caretAt = 0, otherEndAt = -1;
    };
    Place SavePlace() const;
    // Back to `place`: as it was while the lines are the same, else at the
    // same offsets of the whole text; clamped to what still exists. Raises
    // no change.
    void RestorePlace(const Place& place);

    RichEdit* Rich;

private:
    struct Ends {
        int startLine, startOffset, endLine, endOffset;
    };

    void PrepareEdit();
    void KeepCaretBeforeLineFeed();
    void LoadLine();
    void StoreLine();
    void PlaceOver(int index);
    bool HasNextLine() const;
    void MoveToLine(int index);
    // After a reflow: the caret follows text that moved on to later lines.
    void CarryCaretPastLineEnd();
    // After a wrap of the current line into `pieces` more lines: the caret
    // moves on while it lies at or beyond the line's end.
    void CarryCaretAcross(int pieces);
    void SetAnchor(int line, int offset);
    Ends OrderedEnds() const;
    // Erases [start, end) of the current line and reflows its paragraph.
    void RemoveFromLine(int start, int end);
    void CollapseSelection();
    bool HandleLineEnds(int key, bool& changed);
    bool BreakLine();
    void ScrollToCurrentLine();
    void RaiseRichKeyDown(int key);
    void DrawShownSelection();
    void InsertPasted(std::string_view pasted);
    // The offset into the whole text of (line, offset), and back.
    long long WholeTextOffset(int line, int offset) const;
    void LineAndOffsetOf(long long at, int& line, int& offset) const;
};
