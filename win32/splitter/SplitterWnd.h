// SplitterWnd: two panes side by side (orientation 0, vertical bar) or stacked
// (orientation 1, horizontal bar) with a 2-pixel bar between them that the user
// drags. The bar's place is kept as a ratio of the width or height, so resizes
// keep proportions. Each pane is a SplitterChildWnd.
#pragma once

#include "winform/WinForm.h"

class SplitterChildWnd;

class SplitterWnd : public WinForm {
public:
    using ResizeCallback = void (*)(SplitterWnd* splitter);

    explicit SplitterWnd(int orientation);
    ~SplitterWnd() override;

    // Creates the splitter over `rect` in `parent` with the bar at `barPosition`
    // pixels (negative: at the smallest ratio) and both panes with their tags.
    bool Create(plat::WindowId parent, const plat::Rect& rect, int barPosition, int firstTag, int secondTag);
    using WinForm::Create;
    void Close() override;
    std::string ClassName() const override;
    plat::LResult WndProc(std::uint32_t message, plat::WParam wParam, plat::LParam lParam) override;

    // Places both panes by the ratio (clamped into 0.1 to 0.9) and the
    // collapsed flags. Nothing until both panes exist.
    void LayoutPanes();

    ResizeCallback onResize = nullptr;
    int orientation = 0;
    SplitterChildWnd* firstPane = nullptr;
    SplitterChildWnd* secondPane = nullptr;
    float ratio = 0.5f;
    int barPosition = 0;
    bool dragging = false;
    plat::Cursor resizeCursor = plat::Cursor::Arrow;

private:
    void ClosePanes();
    void ToggleBarOutline();
    bool OnBar(int c) const { return c >= barPosition && c <= barPosition + 2; }
};
