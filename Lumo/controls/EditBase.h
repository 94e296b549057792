// The single-line text input: a caret, a selection, keyboard and mouse
// editing, clipboard commands through the clipboard service, an optional
// password mask, a blinking caret and a hint shown while the field is empty.
// Edit (kind 11) is this control under its own kind; the rich edit's line
// editors build on it.
//
// Text is UTF-8. Caret and selection ends are byte offsets on character
// starts; MaxLength counts characters. Every editing step first clamps the
// caret and the selection to the text and snaps them to a character start,
// so a caret left behind by a shorter SetText or a caller never inserts out
// of range or inside a character.
#pragma once

#include "controls/BitPanel.h"
#include "timer/ControlTimer.h"

#include <array>
#include <string>
#include <string_view>

// The caret blink: a repeating timer toggling Shown. Start and Stop show the
// caret, so it stays visible while keys are handled.
class CaretBlinkTimer : public ControlTimer {
public:
    void Start() override;
    void Stop() override;
    bool OnTimer() override;

    bool Shown = true;
    bool ShownValue = true;
    bool HiddenValue = false;
};

class EditBase : public BitPanel {
public:
    // Virtual-key codes the edit reacts to.
    enum Keys {
        KEY_BACK = 8, KEY_SHIFT = 16, KEY_CONTROL = 17, KEY_END = 35, KEY_HOME = 36, KEY_LEFT = 37,
        KEY_UP = 38, KEY_RIGHT = 39, KEY_DOWN = 40, KEY_DELETE = 46, KEY_A = 65, KEY_C = 67, KEY_V = 86, KEY_X = 88
    };
    // A paste into an edit without MaxLength keeps at most this many characters.
    static constexpr int kUnlimitedPasteChars = 16383;

    EditBase();
    ~EditBase() override = default;

    void LoadProperties(DesignerObject& source, std::string_view prefix) override;
    void SaveProperties(PropertyList& target, std::string_view prefix) override;
    void Update() override;
    void Draw() override;
    void OnMouseMove(int x, int y) override;
    void OnMouseDown(int button, int x, int y) override;
    void OnMouseUp(int button, int x, int y, bool silent) override;
    void OnKeyDown(int key) override;
    void OnKeyUp(int key) override;
    void OnChar(const char* text) override;
    void OnDoubleClick(int button, int x, int y) override;

    virtual void Copy();
    virtual void Cut();
    virtual void Paste();
    virtual void ClearSelection();
    // The whole text selected, the caret at its end (Ctrl+A, an editor
    // opened on a value to replace).
    virtual void SelectAll();
    virtual bool HasSelection() const;
    // Raises the change event (Kind1) on the handlers' owner.
    virtual void OnTextChanged();
    virtual void DrawText();
    virtual void DrawCaret();
    virtual void DrawSelection();

    // Clears the selection; a different text replaces Text and reports the
    // change. The caret is repaired by the next update.
    void SetText(const std::string& text);
    // The caret at the boundary nearest to x (relative to the left edge).
    void SetCaret(int x);
    // The boundary nearest to x as the text is drawn (aligned and scrolled).
    int CaretFromX(int x);
    void UpdateCaret();
    // The selected bytes into `out`; an empty selection leaves it untouched.
    void GetSelectedText(std::string& out) const;
    // One PasswordChar per character of the text; empty without a mask.
    std::string MaskText(std::string_view text) const;
    bool IsPassword() const { return !PasswordChar.empty(); }
    bool HasFocus() const;

    static int CountChars(std::string_view text);
    static void TruncateToChars(std::string& text, int count);
    static int NextWordStart(std::string_view text, int offset);
    static int PrevWordStart(std::string_view text, int offset);
    // The start of the character holding the offset, clamped to [0, length].
    static int SnapToChar(std::string_view text, int offset);
    // A character start at or before the offset (within the text) from which
    // walking character by character gives the same boundaries as walking
    // from the text's start.
    static int WalkStartBefore(std::string_view text, int offset);

    std::string Text;
    FontDesc Font;
    bool AutoSize = true;
    int MaxLength = 80;
    int InputType = 0;
    bool ShowHintWhenEmpty = false;
    bool ShowCaret = true;
    bool AllowPaste = true;
    ColorRGBA CaretColor{0.0f, 0.0f, 0.5f, 0.75f};
    float CaretBlinkTime = 0.5f;
    std::string PasswordChar;
    std::string BackKeyDownSound;
    std::string BufferEndSound;
    std::string KeyDownSound;
    int CaretX = 0;
    int ScrollX = 0;
    int Caret = 0;
    bool Extending = false;
    bool CtrlDown = false;
    bool MouseSelecting = false;
    bool KeepCaretVisible = true;
    int SelStart = -1;
    int SelEnd = -1;
    int CharWidth = 8;
    CaretBlinkTimer BlinkTimer;
    std::string MaskedText;
    int CaretScreenX = 0;
    int LastCaret = 0;

protected:
    // Caret and a non-empty selection clamped to the text and snapped to
    // character starts, before any edit uses them.
    void ClampToText();
    // Erases the selection from `text` (a working copy of Text), puts the
    // caret at its start and clears the selection.
    void DeleteSelection(std::string& text);
    // Text and the mask that follows it.
    void AssignText(std::string text);
    // What is drawn: the mask in a password edit, else Text.
    std::string DrawnText() const;
    // Width of the text in Font; 0 when unmeasurable.
    int TextWidth(std::string_view text);
    // Width of the drawn form of Text's first `offset` bytes.
    int DrawnWidthBefore(int offset);
    void CollapseSelectionTo(int offset);
    bool ExtendsSelection() const { return Extending && AllowPaste; }

    // The drawn width of single characters in the edit's font: the mask's
    // width for every character of a password edit, ASCII widths measured
    // once per walk.
    class CharAdvances {
    public:
        explicit CharAdvances(EditBase& edit);
        int Of(std::string_view character);

    private:
        int Measure(std::string_view text);

        EditBase& edit_;
        std::array<int, 128> ascii_{};
        int mask_ = -1;
    };
    int Length() const { return static_cast<int>(Text.size()); }
};
