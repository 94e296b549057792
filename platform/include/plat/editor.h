// The code editor control: a window made with NativeKind::Editor.
//
// It holds a document of UTF-8 text. Every change of the text, typed, pasted,
// undone or set through EditorSetText, sends WM_COMMAND (EN_CHANGE, the
// control id, lParam = the editor's window) to the parent window; every
// repaint of the view (scrolled, resized, edited) sends EN_UPDATE, so the
// parent can size the line-number gutter to what is shown.
//
// The control answers the user by these rules (both backends):
// - characters below 32 and 127 are never inserted by typing (Tab, Enter and
//   the editing keys still work);
// - a right click in the text moves neither caret nor selection; in the
//   gutter it reaches the control;
// - the vertical wheel with the right button held goes to the parent window
//   (WM_MOUSEWHEEL); with Shift held it scrolls three steps sideways; the
//   horizontal wheel scrolls one step sideways; the wheel over another window
//   scrolls that window.
//
// Backends: GtkSourceView 4 (platform/gtk), the recording fake (plat/fake.h).
//
// UI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "plat/window.h"

namespace plat {

constexpr std::uint16_t EN_UPDATE = 0x0400;  // Editor: the view was repainted

// True when the backend can make NativeKind::Editor windows.
bool EditorAvailable();

// Replaces the whole text and empties the undo history; a read-only editor
// stays read only. The view shows the new text from its first line, that
// line whole, and its first column, the caret at its start, however it was
// scrolled before. False when the window is no editor.
bool EditorSetText(WindowId editor, const std::string& utf8);
// Replaces the whole text as one change of the user's: undo brings the old
// text back in one step. The view shows it as EditorSetText does. False for
// a read-only editor or no editor.
bool EditorReplaceText(WindowId editor, const std::string& utf8);
// The whole text ("" for a window that is no editor).
std::string EditorGetText(WindowId editor);
// While read only, the user cannot change the text; EditorSetText still can.
bool EditorSetReadOnly(WindowId editor, bool readOnly);
bool EditorIsReadOnly(WindowId editor);
// Undoes the last user change; false when there is none.
bool EditorUndo(WindowId editor);
bool EditorCanUndo(WindowId editor);

// Highlighting from a language definition and a style scheme kept in
// `folder` (GtkSourceView's .lang and style-scheme XML files), named by their
// ids. The scheme also gives the text, background, caret, selection and gutter
// colours. False when either cannot be found.
bool EditorSetHighlighting(WindowId editor, const std::string& folder, const std::string& languageId,
                           const std::string& schemeId);
// The editor's font (family and size in points) for text and gutter.
bool EditorSetFont(WindowId editor, const std::string& family, int points);

// The view, in document lines counted from 0 (no folding: visible lines are
// document lines).
int EditorLineCount(WindowId editor);
int EditorFirstVisibleLine(WindowId editor);
// Whole lines the view has room for; 0 before the view has a size.
int EditorLinesOnScreen(WindowId editor);
// Makes the line the first one shown (as far as the document allows).
bool EditorScrollToLine(WindowId editor, int line);

// Where the text draws, measured by the view itself in its own font: x in
// pixels from the left edge of the text area as it shows with no sideways
// scrolling (the view's left margin included), so how far the member has
// scrolled sideways does not change the answer.
// The width of the text area the view shows across (gutter and scroll bars
// left out); 0 before the view has a size.
int EditorVisibleWidth(WindowId editor);
// True when a character of [begin, end) (characters counted from the text's
// start, line breaks included) draws, in whole or in part, to the right of
// x = `edge`. False for an empty range or a window that is no editor.
bool EditorTextDrawsPast(WindowId editor, int begin, int end, int edge);
// How much ink `utf8` (one line) draws in the view's font, as the view lays
// it out: the pixels across that some character's ink covers, each counted
// once (marks stacked over one another are one tick; blanks, and the blank
// sides of a character, count nothing). 0 for text that draws no ink or a
// window that is no editor.
int EditorInkWidth(WindowId editor, const std::string& utf8);

// The line-number gutter: its width in pixels, and the width of the text "8"
// in its font.
bool EditorSetGutterWidth(WindowId editor, int pixels);
int EditorGutterWidth(WindowId editor);
int EditorGutterDigitWidth(WindowId editor);

}  // namespace plat
