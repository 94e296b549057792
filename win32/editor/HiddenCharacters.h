// Characters that make code look other than it runs. Bidirectional controls
// reorder what a line shows (a comment's end, a string's quote can appear
// elsewhere than Python reads them), zero-width and other invisible format
// characters and invisible letters hide text, and the line and paragraph
// separators show a line break Python does not see. Code from the AI service
// is shown before it runs, so before such code runs for the first time the
// member is told where they are and asked; the code is never changed.
// The same question names lines whose code the editor does not show at a
// glance: code that draws past its right edge (after blanks, after a string
// that runs past it, or at the end of one long stretch), which an editor
// that does not wrap lines keeps out of sight, and code below a screenful of
// lines that show next to nothing.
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

// A line that looks as good as empty in a screenful: at most this many
// characters draw ink outside its comments.
inline constexpr int kNearlyEmptyInk = 2;

// The lines (from 1, counted as FindHiddenCharacters counts them) whose code
// goes on out of sight in `editor`, which holds `utf8`, at the size it has
// now, measured by the editor in its own font:
// - some of the line's code draws past the right edge of what the editor
//   shows across (plat::EditorVisibleWidth, as it shows with no sideways
//   scrolling). The code of a line is every character that draws ink
//   (plat::DrawsNoInk) outside its strings and comments, read with Python's
//   quoting; the replacement fields of an f-string are code. A long string
//   that ends the line hides no code.
// - the line holds code and follows a screenful (plat::EditorLinesOnScreen)
//   of lines that show next to nothing: empty lines, and lines with at most
//   kNearlyEmptyInk characters of ink outside comments. Comment lines keep
//   the run without adding to it. Scrolled to the end of what shows, the
//   code looks ended.
// An editor with no size yet shows nothing: every line holding code is named.
std::vector<int> FindRunOnLines(plat::WindowId editor, std::string_view utf8);

// The question asked before such code runs: what the characters do, each line
// with its characters (the first lines, then how many more); the lines whose
// code runs on out of sight; and whether to run.
std::string HiddenCharactersQuestion(const std::vector<HiddenCharacter>& found, const std::vector<int>& runOnLines = {});

// Asks before the first run of each code text that holds hidden characters
// or lines that run on out of sight in the editor that shows it.
class HiddenCharacterCheck {
public:
    // True when `code`, the text `editor` holds, may run: it holds no hidden
    // character and no line that runs on out of sight in that editor at its
    // size now, the member allowed this same text before, or allows it now.
    // Asking scrolls the editor to the first such line and shows the
    // question, owned by `owner`.
    bool AllowsRun(plat::WindowId owner, plat::WindowId editor, const std::string& code);

private:
    std::string allowed_;
};
