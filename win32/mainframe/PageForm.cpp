/*
 * Runs the vertical strip of page buttons and turns a click into a page change. WM_CREATE builds
 * the toolbar, WM_SIZE centres it, and WM_COMMAND passes the button's index to SelectPage. The
 * callback decides there: only its true answer moves selectedPage. The current page is marked by
 * disabling its button, which RefreshButtons derives from selectedPage each time.
 */
#include "mainframe/PageForm.h"

#include "globals/Resources.h"
#include "plat/widgets.h"

PageForm* GlobalPageForm = nullptr;

namespace {

struct PageButton {
    int normalIcon;
    int stateIcon;  // shown while the button is marked (disabled)
    const char* text;
    const char* tooltip;
};

// In command order from PageForm::kFirstCommand.
constexpr PageButton kButtons[PageForm::kPageCount] = {
    {142, 141, "策略", "策略"},     {144, 143, "積木", "積木"},         {146, 145, "API", "API說明"},
    {148, 147, "我的", "我的設定"}, {150, 149, "連絡", "連絡我們"},
};
constexpr plat::ColorRef kButtonText = plat::Rgb(147, 148, 174);
constexpr plat::ColorRef kMarkedText = plat::Rgb(41, 43, 97);
constexpr plat::ColorRef kFrame = plat::Rgb(204, 204, 204);
constexpr const char* kButtonFace = "微軟正黑體";
constexpr int kButtonFontHeight = 20;

}  // namespace

PageForm::PageForm(plat::WindowId parent) {
    // Set before Create, so code that runs during window creation already finds the form.
    GlobalPageForm = this;
    deleteOnClose = false;
    quitWhenLast = false;
    Create(parent, parent == plat::kNoWindow ? 0 : 2);
}

PageForm::~PageForm() {
    // A form constructed later may have taken the pointer over; only the registered one clears it.
    if (GlobalPageForm == this) GlobalPageForm = nullptr;
}

void PageForm::Close() {
    // Forgotten before the base close, so that a size message arriving during it makes
    // LayoutButtons return at once.
    toolbar = plat::kNoWindow;
    WinForm::Close();
}

void PageForm::GetStripSize(plat::Point& size, bool withMargin) const {
    // The margin is the total of both sides, which is why LayoutButtons starts the buttons at half
    // of it.
    const int margin = withMargin ? kMargin : 0;
    size = plat::Point{kButtonWidth + margin, kButtonHeight * kPageCount + margin};
}

void PageForm::CreateButtons() {
    plat::CreateParams params;
    params.kind = plat::NativeKind::Toolbar;
    params.parent = window;
    params.style = plat::WS_CHILD;
    params.x = params.y = 0;
    // Created without a size; the real one is set below, once the buttons are in.
    params.width = params.height = 0;
    toolbar = plat::CreateWindow(params);
    // The form then stays without buttons, and LayoutButtons skips its work.
    if (toolbar == plat::kNoWindow) return;
    plat::ToolbarSetVertical(toolbar);
    const int imageSize = static_cast<int>(ScaleForDpi(40));
    for (int i = 0; i < kPageCount; ++i) {
        const PageButton& b = kButtons[i];
        plat::ToolbarAddButton(toolbar, plat::ToolbarButton{kFirstCommand + i, b.tooltip, IconFile(b.normalIcon),
                                                             IconFile(b.stateIcon), imageSize});
        plat::ToolbarSetButtonText(toolbar, kFirstCommand + i, b.text);
    }
    plat::SetControlColors(toolbar, kButtonText, BackgroundColor());
    plat::ToolbarSetMarkColor(toolbar, kMarkedText);
    plat::ShowWindow(toolbar, plat::SW_SHOW);
    plat::Point size;
    GetStripSize(size, false);
    plat::SetWindowPos(toolbar, 0, 0, size.x, size.y, plat::SWP_NOZORDER);
    // Needs the buttons to exist, and marks the initial page without asking the callback.
    RefreshButtons();
}

void PageForm::LayoutButtons() {
    if (toolbar == plat::kNoWindow) return;
    plat::Point size;
    GetStripSize(size, false);
    int width = 0, height = 0;
    GetClientSize(width, height);
    // Centred across: a client width of 80 and a strip width of 70 put the toolbar at x = 5.
    plat::SetWindowPos(toolbar, (width - size.x) / 2, kMargin / 2, size.x, size.y, plat::SWP_NOZORDER);
    SetInsetRegion(toolbar, 1);
}

void PageForm::RefreshButtons() {
    // Every button is set again, so the old page's button is enabled in the same pass that
    // disables the new one.
    for (int i = 0; i < kPageCount; ++i) plat::ToolbarEnableButton(toolbar, kFirstCommand + i, i != selectedPage);
}

bool PageForm::SelectPage(int index) {
    // The callback runs while selectedPage still holds the old page. Having no callback counts as
    // a refusal, and a refusal leaves the mark where it was.
    if (!selectionCallback || !selectionCallback(index)) return false;
    selectedPage = index;
    RefreshButtons();
    return true;
}

plat::LResult PageForm::WndProc(std::uint32_t message, plat::WParam wParam, plat::LParam lParam) {
    switch (message) {
    case plat::WM_CREATE:
        CreateButtons();
        // Has to follow CreateButtons, which sets the toolbar handle used here.
        plat::SetControlFont(toolbar, kButtonFace, static_cast<int>(ScaleForDpi(kButtonFontHeight)));
        return 0;
    case plat::WM_SIZE:
        LayoutButtons();
        return 0;
    case plat::WM_PAINT:
        // A one-pixel frame around the strip.
        if (plat::WindowPainter* painter = plat::GetWindowPainter(window))
            painter->FrameRect(plat::GetClientRect(window), kFrame);
        return 0;
    case plat::WM_COMMAND: {
        const int command = plat::LowWord(wParam);
        // Other command ids are ignored, which keeps the index between 0 and kPageCount - 1;
        // kFirstCommand + 2 selects index 2.
        if (command >= kFirstCommand && command < kFirstCommand + kPageCount) SelectPage(command - kFirstCommand);
        return 0;
    }
    default:
        return WinForm::WndProc(message, wParam, lParam);
    }
}
