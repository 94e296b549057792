// Multi-line text that does not edit: paragraphs word-wrapped to the
// control's width, one line per LineHeight pixels, with a vertical bar
// scrolling by pixels and a horizontal bar scrolling by CharWidth steps, both
// along the memo's edges. A screen can draw the lines itself through Kind4,
// called with (memo, line index, rectangle) and answering bool.
#pragma once

#include "controls/BitPanel.h"
#include "controls/EdgeScrollBar.h"
#include "stringlist/StringList.h"
#include "stringlist/WordWrap.h"

#include <string>
#include <string_view>
#include <vector>

class Memo;

// The memo's vertical bar: its range is the lines' height beyond the memo's.
class MemoVScrollBar : public EdgeScrollBar {
public:
    explicit MemoVScrollBar(Memo* memo);
    ~MemoVScrollBar() override = default;
    void Update() override;

    Memo* ParentMemo;
};

// The memo's horizontal bar: its range, in CharWidth steps, is the widest
// line beyond the memo's width. Each line's width is kept while the line, the
// font and the device's text scale stay as they were. The bar is the watcher
// of the memo's Lines: lines the list reports untouched since its last look
// are not compared again, the others are compared with a saved copy.
class MemoHScrollBar : public EdgeScrollBar {
public:
    explicit MemoHScrollBar(Memo* memo);
    ~MemoHScrollBar() override = default;
    void Update() override;

    Memo* ParentMemo;

private:
    int WidestLine();
    // Lines [head, end) of the list and their widths take the place of the
    // saved lines [head, savedEnd).
    void ReplaceMeasured(std::size_t head, std::size_t savedEnd, const std::vector<std::string>& lines,
                         std::size_t end);

    // The lines last measured and the width of each.
    std::vector<std::string> measuredLines_;
    std::vector<int> widths_;
    FontDesc measuredFont_;
    float measuredScaleX_ = 0.0f;
    float measuredScaleY_ = 0.0f;
    int widest_ = 0;
    bool measured_ = false;
};

class Memo : public BitPanel {
public:
    enum ScrollTypes { SCROLL_NONE = 0, SCROLL_VERTICAL = 1, SCROLL_HORIZONTAL = 2, SCROLL_BOTH = 3 };

    Memo();
    ~Memo() override = default;

    // Ends with an update and a wrap of every line for the loaded width.
    void LoadProperties(DesignerObject& source, std::string_view prefix) override;
    void SaveProperties(PropertyList& target, std::string_view prefix) override;
    // The bars, the line height, and a re-wrap when the width changed.
    void Update() override;
    void Draw() override;
    // Moves the vertical bar; its next update clamps it. No Wheel event.
    void OnWheel(int steps) override;

    virtual void WrapAll();
    // Wraps line `index`; answers how many lines after it it made or changed.
    virtual int RewrapLine(int index);
    virtual void DrawLines();
    virtual bool DrawLine(int index, const RenderRect& rect);

    int FirstVisibleLine() const;
    int LineCount() const { return static_cast<int>(Lines.items.size()); }

    StringList Lines;
    FontDesc Font;
    int LineHeight = 10;
    bool AutoLineHeight = true;
    bool AutoScroll = true;
    int ScrollType = SCROLL_NONE;
    MemoVScrollBar* VScrollBar;
    MemoHScrollBar* HScrollBar;
    int CharWidth = 8;
    int ScrollX = 0;
    int WrapWidth = 0;

protected:
    // With AutoLineHeight, CharWidth and LineHeight (1.2 character heights)
    // from the font.
    void UpdateLineMetrics();

private:
    // The head widths of the line wrapped last: re-wrapping a line being
    // typed into measures only what the edit changed.
    WrapHeadWidths wrapHeads_;
};
