/*
 * Keeps two panes and the bar between them in step with one number, ratio. Create turns the
 * requested pixels into a ratio, the end of a drag turns the bar's new place into one, and
 * LayoutPanes turns the ratio back into barPosition and the panes' rectangles, also after each
 * resize. During a drag only an outline moves; the panes stay where they are until the button is
 * released.
 */
#include "splitter/SplitterWnd.h"

#include <algorithm>

#include "splitter/SplitterChildWnd.h"

namespace {

// OnBar in the header repeats this width as a plain 2, so the two have to change together.
constexpr int kBarWidth = 2;
constexpr float kMinRatio = 0.1f;
constexpr float kMaxRatio = 0.9f;

}  // namespace

SplitterWnd::SplitterWnd(int splitOrientation) : orientation(splitOrientation) {}

// A splitter deleted directly takes its panes along, so no pane is left in the
// form list pointing at a deleted splitter.
SplitterWnd::~SplitterWnd() { ClosePanes(); }

bool SplitterWnd::Create(plat::WindowId parent, const plat::Rect& rect, int requestedBar, int firstTag,
                         int secondTag) {
    if (!WinForm::Create(parent, parent != plat::kNoWindow ? 2 : 0)) return false;

    int bar = requestedBar;
    if (bar < 0) {
        ratio = 0.0f;
        bar = 0;
    } else {
        const int extent = orientation == 0 ? rect.Width() : rect.Height();
        // In a width of 400, a request of 500 becomes 398 and a ratio of 0.995, which LayoutPanes
        // then lowers to 0.9, so the bar ends up at 360.
        bar = std::min(bar, extent - kBarWidth);
        if (extent > 0) ratio = static_cast<float>(bar) / static_cast<float>(extent);
    }

    firstPane = new SplitterChildWnd(this, firstTag);
    if (!firstPane->Create(window, 2)) {
        delete firstPane;
        firstPane = nullptr;
    }
    secondPane = new SplitterChildWnd(this, secondTag);
    if (!secondPane->Create(window, 2)) {
        delete secondPane;
        secondPane = nullptr;
    }

    barPosition = bar;
    // Both panes have to be made before this, so that the WM_SIZE of the new size can place them;
    // one that comes earlier finds no panes and moves nothing.
    SetBounds(rect.left, rect.top, rect.Width(), rect.Height());
    plat::ShowWindow(window, plat::SW_SHOW);
    plat::UpdateWindow(window);
    return true;
}

void SplitterWnd::ClosePanes() {
    if (firstPane) {
        // The pointer is cleared before Close, so a pane destroyed on the way is already detached,
        // and a second ClosePanes, as from the destructor after Close, finds nothing to do.
        SplitterChildWnd* pane = firstPane;
        firstPane = nullptr;
        pane->Close();
    }
    if (secondPane) {
        SplitterChildWnd* pane = secondPane;
        secondPane = nullptr;
        pane->Close();
    }
}

void SplitterWnd::Close() {
    ClosePanes();
    WinForm::Close();
}

std::string SplitterWnd::ClassName() const { return "SplitterWnd"; }

void SplitterWnd::LayoutPanes() {
    if (!firstPane || !secondPane) return;
    const plat::Rect client = plat::GetClientRect(window);
    const int w = client.Width();
    const int h = client.Height();
    // The clamped value is stored, while a collapsed flag overrides it for this layout only, so
    // the old proportion returns once the flag is cleared and the panes are laid out again. With
    // both flags set, the first pane's decides.
    ratio = std::clamp(ratio, kMinRatio, kMaxRatio);
    const float r = firstPane->collapsed ? 0.0f : secondPane->collapsed ? 1.0f : ratio;

    constexpr std::uint32_t flags = plat::SWP_NOZORDER;
    if (orientation == 0) {
        // Adding 0.5 rounds to the nearest pixel: a width of 402 at 0.25 gives 100.5, so the bar
        // stands at 101 and the second pane starts at 103 with 299 pixels.
        barPosition = static_cast<int>(static_cast<float>(w) * r + 0.5f);
        plat::SetWindowPos(firstPane->Handle(), 0, 0, barPosition, h, flags);
        plat::SetWindowPos(secondPane->Handle(), barPosition + kBarWidth, 0, w - barPosition - kBarWidth, h, flags);
    } else {
        barPosition = static_cast<int>(static_cast<float>(h) * r + 0.5f);
        plat::SetWindowPos(firstPane->Handle(), 0, 0, w, barPosition, flags);
        plat::SetWindowPos(secondPane->Handle(), 0, barPosition + kBarWidth, w, h - barPosition - kBarWidth, flags);
    }
}

// The dotted band over the bar, one pixel wider on each side; drawing it
// again at the same place removes it.
void SplitterWnd::ToggleBarOutline() {
    const plat::Rect client = plat::GetClientRect(window);
    const plat::Rect band = orientation == 0
                                ? plat::Rect{barPosition - 1, 0, barPosition + kBarWidth + 1, client.bottom}
                                : plat::Rect{0, barPosition - 1, client.right, barPosition + kBarWidth + 1};
    plat::DrawFocusRect(window, band);
}

plat::LResult SplitterWnd::WndProc(std::uint32_t message, plat::WParam wParam, plat::LParam lParam) {
    // Signed, because a captured mouse can be left of or above the window and then has negative
    // coordinates. Only the mouse messages below use the value.
    const int c = orientation == 0 ? plat::SignedLowWord(lParam) : plat::SignedHighWord(lParam);
    switch (message) {
    case plat::WM_CREATE: {
        resizeCursor = orientation == 0 ? plat::Cursor::SizeWE : plat::Cursor::SizeNS;
        const std::uint32_t style = plat::GetWindowStyle(window);
        // With WS_CLIPCHILDREN set, the outer pixels of the drag outline, which lie over the
        // panes, would be cut off.
        plat::SetWindowStyle(window, (style & ~(plat::WS_CLIPSIBLINGS | plat::WS_CLIPCHILDREN)) | plat::WS_VISIBLE);
        break;
    }
    case plat::WM_SIZE:
        LayoutPanes();
        if (onResize) onResize(this);
        break;
    case plat::WM_NOTIFY:
    case plat::WM_COMMAND:
        return plat::SendMessage(plat::GetParent(window), message, wParam, lParam);
    case plat::WM_MOUSEMOVE:
        if (wParam == plat::MK_LBUTTON && dragging) {
            // The outline has to be removed at the old barPosition before the new one is stored,
            // or it would stay on the screen there.
            ToggleBarOutline();
            barPosition = c;
            ToggleBarOutline();
        }
        if (OnBar(c)) plat::SetCursor(window, resizeCursor);
        break;
    case plat::WM_LBUTTONDOWN:
        if (!dragging && OnBar(c)) {
            plat::SetCapture(window);
            plat::SetCursor(window, resizeCursor);
            dragging = true;
            ToggleBarOutline();  // the first move removes it from here
        }
        break;
    case plat::WM_LBUTTONUP:
        if (dragging) {
            dragging = false;
            plat::ReleaseCapture();
            // barPosition still says where the outline was last drawn. LayoutPanes may move it,
            // for the clamp is applied only there, so the outline goes first.
            ToggleBarOutline();
            const plat::Rect client = plat::GetClientRect(window);
            const int extent = orientation == 1 ? client.Height() : client.Width();
            if (extent > 0) ratio = static_cast<float>(barPosition) / static_cast<float>(extent);
            LayoutPanes();
        }
        break;
    default:
        break;
    }
    return WinForm::WndProc(message, wParam, lParam);
}
