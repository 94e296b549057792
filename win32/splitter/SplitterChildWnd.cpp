/*
 * Gives each side of a splitter a window of its own, coloured by its tag, and hands commands and
 * notifications up to the splitter, which sends them on in turn. A size change reaches onResize
 * before the base class sees the message.
 */
#include "splitter/SplitterChildWnd.h"

#include "splitter/SplitterWnd.h"

SplitterChildWnd::SplitterChildWnd(SplitterWnd* owner, int paneTag) : splitter(owner), tag(paneTag) {}

SplitterChildWnd::~SplitterChildWnd() {
    // ClosePanes clears the splitter's pointer before it closes a pane, so these comparisons match
    // only a pane that goes some other way.
    if (!splitter) return;
    if (splitter->firstPane == this) splitter->firstPane = nullptr;
    if (splitter->secondPane == this) splitter->secondPane = nullptr;
}

std::string SplitterChildWnd::ClassName() const { return "SplitterChildWnd"; }

plat::ColorRef SplitterChildWnd::BackgroundColor() const { return static_cast<plat::ColorRef>(tag); }

plat::LResult SplitterChildWnd::WndProc(std::uint32_t message, plat::WParam wParam, plat::LParam lParam) {
    switch (message) {
    case plat::WM_CREATE:
        plat::SetWindowStyle(window, plat::WS_CHILD | plat::WS_VISIBLE);
        break;
    case plat::WM_SIZE:
        if (onResize) onResize(this);
        break;
    case plat::WM_ERASEBKGND:
        if (tag == 0) return 1;
        break;
    case plat::WM_NOTIFY:
    case plat::WM_COMMAND:
        return plat::SendMessage(plat::GetParent(window), message, wParam, lParam);
    default:
        break;
    }
    return WinForm::WndProc(message, wParam, lParam);
}
