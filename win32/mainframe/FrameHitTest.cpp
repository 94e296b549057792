#include "mainframe/FrameHitTest.h"

plat::LResult FrameHitTest(const plat::Rect& window, plat::Point screen) {
    // Three pixels on every side: the right and bottom edges end one pixel before `right` and
    // `bottom` (the rectangle leaves them out), so their zones count from there.
    constexpr int kBorder = 3;
    const bool left = screen.x < window.left + kBorder;
    const bool right = screen.x >= window.right - kBorder;
    if (screen.y >= window.bottom - kBorder) return left ? plat::HTBOTTOMLEFT : right ? plat::HTBOTTOMRIGHT : plat::HTBOTTOM;
    if (screen.y < window.top + kBorder) return left ? plat::HTTOPLEFT : right ? plat::HTTOPRIGHT : plat::HTTOP;
    return left ? plat::HTLEFT : right ? plat::HTRIGHT : plat::HTCAPTION;
}

plat::Point FrameMinimumSize(int dpi) {
    constexpr int kWidth = 960, kHeight = 580;  // at 96 DPI
    return plat::Point{kWidth * dpi / 96, kHeight * dpi / 96};
}
