// Characters that make code look other than it runs. Bidirectional controls
// reorder what a line shows (a comment's end, a string's quote can appear
// elsewhere than Python reads them), zero-width and other invisible format
// characters and invisible letters hide text, and the line and paragraph
// separators show a line break Python does not see. Code from the AI service
// is shown before it runs, so before such code runs for the first time the
// member is told where they are and asked; the code is never changed.
// The same question names lines whose code the view does not show at a
// glance: code that begins past the window's right edge (after blanks, or
// after a string that runs past it), which an editor that does not wrap lines
// keeps out of sight, and code below a screenful of empty lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "plat/window.h"

// One hidden character: its line (from 1, as Python counts lines: LF, CR LF
// or CR end one) and its code point.
struct HiddenCharacter {
    int line = 0;
    char32_t code = 0;

    bool operator==(const HiddenCharacter&) const = default;
};

// Every hidden character (plat::IsHiddenCharacter) of the UTF-8 text, in
// order. Bytes that are no UTF-8 are skipped.
std::vector<HiddenCharacter> FindHiddenCharacters(std::string_view utf8);

// What the code window shows at the least size the program gives it, which
// code beyond goes out of sight without a word: the Python回測 window as the
// program first shows it on the smallest screen it supports, 1000 by 650
// pixels (a client area 16:9 at four fifths of the height: 924 by 520). With
// both scroll bars shown (15 pixels each), less the line-number gutter (three
// digits of 9 pixels and 8) and the code's left margin (6), 868 pixels show
// code across; less the toolbar and the tab strip (80), 425 down. The
// editor's face (微軟正黑體, where WenQuanYi Micro Hei stands in for it) at 12
// points averages 7.39 pixels a character and takes 19 a line. The docked
// editor at the main window's least size shows fewer (about 88 columns and
// 12 lines), where the templates' longest lines would not fit.
// GtkEditor.TheCodeWindowShowsWhatTheRunOnCheckCounts measures them.
inline constexpr int kTabColumns = 8;                   // the editor's tab stops
inline constexpr int kColumnsShown = 868 * 100 / 739;  // 117
inline constexpr int kLinesShown = 425 / 19;            // 22

// The lines (from 1, counted as FindHiddenCharacters counts them) where code
// goes on out of sight:
// - the line's last code begins at column kColumnsShown or beyond. The code
//   of a line is everything but blanks and comments; its last code begins
//   after the last blank, at the last string's opening quote, or right after
//   that string's closing quote. Blanks are the characters that draw no ink
//   (plat::DrawsNoInk). A tab goes on to the next tab stop, a wide East Asian
//   character takes two columns.
// - the line holds code and follows kLinesShown or more empty lines (lines of
//   nothing but blanks): scrolled to the end of what shows, the code looks
//   ended.
std::vector<int> FindRunOnLines(std::string_view utf8);

// The question asked before such code runs: what the characters do, each line
// with its characters (the first lines, then how many more); the lines whose
// code runs on out of sight; and whether to run.
std::string HiddenCharactersQuestion(const std::vector<HiddenCharacter>& found, const std::vector<int>& runOnLines = {});

// Asks before the first run of each code text that holds hidden characters
// or lines that run on out of sight.
class HiddenCharacterCheck {
public:
    // True when `code` may run: it holds no hidden character and no line
    // that runs on, the member allowed this same text before, or allows it
    // now. Asking scrolls the editor (when given) to the first such line and
    // shows the question, owned by `owner`.
    bool AllowsRun(plat::WindowId owner, plat::WindowId editor, const std::string& code);

private:
    std::string allowed_;
};
