// Characters that make code look other than it runs. Bidirectional controls
// reorder what a line shows (a comment's end, a string's quote can appear
// elsewhere than Python reads them), zero-width and other invisible format
// characters and invisible letters hide text, and the line and paragraph
// separators show a line break Python does not see. Code from the AI service
// is shown before it runs, so before such code runs for the first time the
// member is told where they are and asked; the code is never changed.
// The same question names lines whose code the view does not show at a
// glance: code after a long run of blanks, or far past the window's width,
// which an editor that does not wrap lines keeps out of sight.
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

// A run of blanks this many columns wide ends what a line shows at a glance:
// code after it goes on out of sight.
constexpr int kLongBlankRun = 40;
// Code that starts at this column or beyond lies far past the code window's
// width at any size the program gives it.
constexpr int kFarColumn = 240;

// The lines (from 1, counted as FindHiddenCharacters counts them) where code
// runs on out of sight: a character that is neither blank nor part of a
// comment comes after kLongBlankRun columns of blanks (spaces, tabs and
// other Unicode spaces) or starts at column kFarColumn or beyond. Columns
// are display columns: a tab goes on to the next multiple of 8 and a wide
// East Asian character takes two. String contents count as code; comments
// (outside strings) and trailing blanks do not.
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
