/*
 * Puts a Python code editor on the platform's editor control by passing its window handle to the
 * plat functions. The control holds the text; this object adds the unsaved flag. Highlighting
 * setup sizes the gutter once, so UpdateLineNumberMargin has to be called again when higher line
 * numbers come into view.
 */
#include "editor/ScintillaEdit.h"

#include <algorithm>

#include "globals/Resources.h"
#include "plat/editor.h"

namespace {

constexpr const char* kLanguageId = "tarnwick-python";
constexpr const char* kSchemeId = "tarnwick";
constexpr const char* kFontFamily = "微軟正黑體";
constexpr int kFontPoints = 12;
constexpr int kGutterPadding = 8;

}  // namespace

ScintillaEdit::ScintillaEdit(plat::WindowId parent) : parentWindow(parent) {
    // PythonForm owns this object through a unique_ptr, so closing the window must not delete it.
    deleteOnClose = false;
    quitWhenLast = false;
    Create(parent);
}

bool ScintillaEdit::Create(plat::WindowId parent) {
    if (!WinForm::Create(parent, 2)) return false;
    plat::SetWindowPos(window, 0, 0, 100, 100, 0);
    Show(true);
    return true;
}

bool ScintillaEdit::GetDocumentText(std::string& text) const {
    if (window == plat::kNoWindow) return false;
    text = plat::EditorGetText(window);
    return true;
}

bool ScintillaEdit::IsReadOnly() const { return plat::EditorIsReadOnly(window); }

void ScintillaEdit::SetText(const std::string& utf8) {
    plat::EditorSetText(window, utf8);
    dirty = false;
}

// Unlike SetText, this leaves the unsaved flag as it is.
void ScintillaEdit::ReplaceText(const std::string& utf8) { plat::EditorReplaceText(window, utf8); }

bool ScintillaEdit::SetupPythonLexer() {
    if (!plat::EditorSetHighlighting(window, ResourceFile("editor"), kLanguageId, kSchemeId)) return false;
    plat::EditorSetFont(window, kFontFamily, kFontPoints);
    UpdateLineNumberMargin();
    return true;
}

int ScintillaEdit::LineNumberDigits(int line) {
    int digits = 1;
    // 1234 is divided three times, giving 4 digits; 42 gives 2, raised to 3 below.
    for (int rest = std::max(line, 0); rest >= 10; rest /= 10) ++digits;
    return std::max(digits, 3);
}

void ScintillaEdit::UpdateLineNumberMargin() {
    const int onScreen = plat::EditorLinesOnScreen(window);
    if (onScreen == 0) return;
    // The document line at visible line first + n + 1, clamped to the document
    // as the view has no lines past its end.
    const int widest =
        std::min(plat::EditorFirstVisibleLine(window) + onScreen + 1, plat::EditorLineCount(window));
    const int width = LineNumberDigits(widest) * plat::EditorGutterDigitWidth(window) + kGutterPadding;
    if (plat::EditorGutterWidth(window) != width) plat::EditorSetGutterWidth(window, width);
}
