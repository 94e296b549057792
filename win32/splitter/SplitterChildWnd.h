// SplitterChildWnd: one pane of a SplitterWnd. An empty child window that
// reports its size changes through a callback and passes the commands and
// notifications of its children on to its parent, so they reach the window
// that owns the splitter.
#pragma once

#include "winform/WinForm.h"

class SplitterWnd;

class SplitterChildWnd : public WinForm {
public:
    using ResizeCallback = void (*)(SplitterChildWnd* pane);

    // `tag` is the pane's background colour; 0 means the pane never erases
    // its background (its content covers it).
    SplitterChildWnd(SplitterWnd* splitter, int tag);
    // A pane closed on its own also leaves its splitter, which then lays out
    // nothing until it has two panes again.
    ~SplitterChildWnd() override;

    std::string ClassName() const override;
    plat::ColorRef BackgroundColor() const override;
    plat::LResult WndProc(std::uint32_t message, plat::WParam wParam, plat::LParam lParam) override;

    ResizeCallback onResize = nullptr;
    bool collapsed = false;
    SplitterWnd* splitter = nullptr;
    int tag = 0;
};
