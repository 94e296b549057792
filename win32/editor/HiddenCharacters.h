// Characters that make code look other than it runs. Bidirectional controls
// reorder what a line shows (a comment's end, a string's quote can appear
// elsewhere than Python reads them), zero-width and other invisible format
// characters and invisible letters hide text, and the line and paragraph
// separators show a line break Python does not see. Code from the AI service
// is shown before it runs, so before such code runs for the first time the
// member is told where they are and asked; the code is never changed.
// The same question names lines whose code the editor does not show at a
// glance: code or a string that draws past its right edge (after blanks, or
// at the end of one long stretch), which an editor that does not wrap lines
// keeps out of sight, and code below a screenful of lines that show next to
// nothing.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <utility>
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

// The line the code makers write to name the strategy, `NAME = '…'`, whose
// string may run on past the right edge with a long name: the line is
// exactly NAME = and one plain string literal (blanks may follow) that reads,
// as Python reads its escapes, as `strategyName`. Any other text in the
// string, or no name, makes it an ordinary line.
bool IsStrategyNameLine(std::string_view line, std::string_view strategyName);

// The lines (from 1, counted as FindHiddenCharacters counts them) whose code
// goes on out of sight in `editor`, which holds `utf8`, at the size it has
// now, measured by the editor in its own font:
// - some of the line's ink outside comments draws past the right edge of
//   what the editor shows across (plat::EditorVisibleWidth, as it shows with
//   no sideways scrolling). That is every character that draws ink
//   (plat::DrawsNoInk) in its code and its strings, read with Python's
//   quoting: a string's hidden part runs as much as code does once the code
//   passes it on (to os.system, to exec). Only the strategy's own name line
//   (IsStrategyNameLine with `strategyName`) may run on.
// - the line holds code that does something and follows a screenful
//   (plat::EditorLinesOnScreen) of lines where nothing seems to happen. Such
//   lines are empty, draw next to nothing (plat::EditorInkWidth: at most the
//   ink of two digits, outside a comment), or hold code that does nothing as
//   Python reads it: no name looked up, no attribute, call, subscript,
//   assignment or import (`(0)`, `[0]`, `not 0`, `0 if 0 else 0`, `del ()`,
//   `...`, a string). A comment line with text keeps such a run going without
//   adding to it: a header of notes above the code is read, not skipped. A
//   string's text across lines (a docstring) that shows ends the screenful as
//   code does. Scrolled to the end of what shows, the code looks ended.
// An editor with no size yet shows nothing: every line holding code is named.
std::vector<int> FindRunOnLines(plat::WindowId editor, std::string_view utf8, std::string_view strategyName = {});

// The question asked before such code runs: what the characters do, each line
// with its characters (the first lines, then how many more); the lines whose
// code runs on out of sight; and whether to run.
std::string HiddenCharactersQuestion(const std::vector<HiddenCharacter>& found, const std::vector<int>& runOnLines = {});

// Asks before a run about the lines of its code that hold hidden characters
// or run on out of sight in the editor that shows it, each line once: a line
// the member allowed is not asked about again while the window keeps its
// code, so editing allowed code asks only about new lines. An allowance is
// for what the line is: its text and what Python reads on at its start (code,
// or the strings an earlier line left open with their quotes, written once or
// three times, their prefixes, and the f-string field the line stands in), so
// the same text read otherwise is asked about again: a docstring's line as
// code, a line of a string whose opener became `f'''`, a line moved into a
// string it now closes. New code that replaces the window's code is asked
// about anew: the allowances end with the code they were given for
// (ForgetAllowed). One check per editor.
class HiddenCharacterCheck {
public:
    // A line's text and what is open at its start (empty for code).
    using Allowance = std::pair<std::string, std::string>;

    // True when `code`, the text `editor` holds, may run: none of its lines
    // holds a hidden character or runs on out of sight in that editor at its
    // size now (`strategyName` as FindRunOnLines takes it) unless the member
    // allowed that line's text before, or the member allows the rest now.
    // Asking scrolls the editor to the first line asked about and shows the
    // question, owned by `owner`, naming only the lines not allowed before.
    bool AllowsRun(plat::WindowId owner, plat::WindowId editor, const std::string& code,
                   std::string_view strategyName = {});

    // New code replaced the window's code: no line of it was allowed yet.
    void ForgetAllowed();

private:
    std::set<Allowance> allowed_;
};
