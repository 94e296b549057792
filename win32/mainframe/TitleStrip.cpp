/*
 * Builds the strip as a dialog with a toolbar at its right end and turns what happens there into
 * actions on the parent window, looked up afresh for each one. CreateIn comes first: it loads the
 * dialog, colours the caption, then makes and places the toolbar. From then on WndProc drives the
 * strip: a resize moves the toolbar, a button's command minimises, toggles or closes the parent,
 * and the draw and colour messages paint the icon and the band.
 */
#include "mainframe/TitleStrip.h"

#include "globals/Resources.h"
#include "plat/widgets.h"

namespace {

constexpr plat::ColorRef kWhite = plat::Rgb(255, 255, 255);
constexpr int kProgramIcon = 102;

struct WindowButton {
    int command;
    int icon;
    const char* tooltip;
};
constexpr WindowButton kWindowButtons[] = {
    {TitleStrip::kMinimize, 163, "最小化"}, {TitleStrip::kMaximize, 162, "最大化"}, {TitleStrip::kClose, 161, "關閉"}};

}  // namespace

bool TitleStrip::CreateIn(plat::WindowId mainWindow) {
    if (!CreateDialogFromTable(*this, mainWindow, ResourceFile("dialogs/103.dlg"))) {
        WinForm::Close();
        return false;
    }
    // The caption is light on the dark band; the band's static text is not owner-coloured on
    // every backend, so its colours are set on the control itself.
    plat::SetControlColors(GetDlgItem(window, kCaption), kWhite, kBand);
    CreateToolbar();
    PlaceToolbar();
    return true;
}

void TitleStrip::CreateToolbar() {
    plat::CreateParams params;
    params.kind = plat::NativeKind::Toolbar;
    params.parent = window;
    params.style = plat::WS_CHILD | plat::WS_VISIBLE;
    // A first size of three squares, 24 units scaled for the DPI; the toolbar's ideal size
    // replaces it once the buttons are in.
    const int s = static_cast<int>(ScaleForDpi(24));
    params.x = params.y = 0;
    params.width = 3 * s;
    params.height = s;
    toolbar = plat::CreateWindow(params);
    if (toolbar == plat::kNoWindow) return;
    for (const WindowButton& b : kWindowButtons)
        plat::ToolbarAddButton(toolbar, plat::ToolbarButton{b.command, b.tooltip, IconFile(b.icon), IconFile(b.icon)});
    plat::SetControlColors(toolbar, kWhite, kBand);
    const plat::Point ideal = plat::ToolbarIdealSize(toolbar);
    plat::SetWindowPos(toolbar, 0, 0, ideal.x, ideal.y, plat::SWP_NOZORDER);
    SetInsetRegion(toolbar, 1);
}

void TitleStrip::PlaceToolbar() {
    // WM_SIZE also leads here, and without a toolbar there is nothing to move.
    if (toolbar == plat::kNoWindow) return;
    const plat::Rect strip = plat::GetClientRect(window);
    const plat::Rect bar = plat::GetClientRect(toolbar);
    // In a strip 800 wide and 30 high, a 72 by 24 bar goes to x = 800 - 72 - 3 = 725, y = (30 -
    // 24) / 2 = 3. SWP_NOSIZE makes the two zeros after that ignored.
    plat::SetWindowPos(toolbar, strip.right - bar.Width() - 3, (strip.Height() - bar.Height()) / 2, 0, 0,
                       plat::SWP_NOSIZE | plat::SWP_NOZORDER);
}

void TitleStrip::SetCaption(const std::string& utf8) { plat::SetWindowText(GetDlgItem(window, kCaption), utf8); }

void TitleStrip::ToggleMaximized() {
    const plat::WindowId main = MainWindow();
    plat::ShowWindow(main, plat::IsZoomed(main) ? plat::SW_SHOWNORMAL : plat::SW_MAXIMIZE);
}

plat::LResult TitleStrip::WndProc(std::uint32_t message, plat::WParam wParam, plat::LParam lParam) {
    switch (message) {
    case plat::WM_SIZE:
        PlaceToolbar();
        return 0;
    case plat::WM_NCHITTEST:
        return plat::HTCAPTION;  // the band drags the main window
    case plat::WM_LBUTTONDBLCLK:
        ToggleMaximized();
        return 0;
    case plat::WM_COMMAND:
        switch (plat::LowWord(wParam)) {
        case kClose:
            if (WinForm* main = WinForm::FromHandle(MainWindow())) main->Close();
            return 0;
        case kMinimize: plat::ShowWindow(MainWindow(), plat::SW_MINIMIZE); return 0;
        case kMaximize: ToggleMaximized(); return 0;
        default: return 0;
        }
    case plat::WM_DRAWITEM: {
        auto* item = reinterpret_cast<plat::DrawItem*>(lParam);
        if (item && item->painter && item->controlId == kIcon) {
            const int s = static_cast<int>(ScaleForDpi(24));
            // Centres the square icon vertically: an item 40 high with its top at 0 and s = 24
            // gives 8.
            const int top = item->rect.top + (item->rect.Height() - s) / 2;
            item->painter->DrawImage(plat::Rect{item->rect.left, top, item->rect.left + s, top + s},
                                     IconFile(kProgramIcon));
        }
        return 1;
    }
    case plat::WM_CTLCOLORDLG:
    case plat::WM_CTLCOLORSTATIC:
    case plat::WM_CTLCOLORBTN: {
        // Here wParam carries a pointer to a colour record to fill in, not a device context as in
        // Win32.
        auto* colors = reinterpret_cast<plat::ControlColors*>(wParam);
        if (!colors) return 0;
        colors->transparent = true;
        colors->setText = true;
        colors->text = kWhite;
        colors->brush = kBand;
        return 1;
    }
    default:
        return WinForm::WndProc(message, wParam, lParam);
    }
}
