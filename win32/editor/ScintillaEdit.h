// ScintillaEdit: the code editor control of the code editor window, set up
// for Python (highlighting, colours, font, line-number gutter) on the
// platform's editor control (plat/editor.h). It keeps the unsaved flag, which
// the code editor window reads and writes.
#pragma once

#include <string>

#include "winform/WinForm.h"

class ScintillaEdit : public WinForm {
public:
    explicit ScintillaEdit(plat::WindowId parent);

    std::string ClassName() const override { return "Scintilla"; }
    plat::NativeKind WindowKind() const override { return plat::NativeKind::Editor; }

    using WinForm::Create;
    // Makes the control as a child of `parent` at (0,0), 100 by 100, shown.
    bool Create(plat::WindowId parent);
    // The document as UTF-8; false without a control.
    bool GetDocumentText(std::string& text) const;
    bool IsReadOnly() const;
    // Replaces the text (also of a read-only control, which stays read only),
    // empties the undo history and clears the unsaved flag.
    void SetText(const std::string& utf8);
    // Replaces the whole text as one change of the user's (one undo step),
    // reported as typing is.
    void ReplaceText(const std::string& utf8);
    // Highlighting, colours and font for Python, and the gutter. False when
    // the highlighting files cannot be found.
    bool SetupPythonLexer();
    // Sizes the gutter to the number of the document line just below the view
    // (at least 3 digits).
    void UpdateLineNumberMargin();
    // Digits shown for line number `line`: its decimal digits, at least 3.
    static int LineNumberDigits(int line);

    plat::WindowId parentWindow;
    bool dirty = false;
};
