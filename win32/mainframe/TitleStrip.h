// The title strip that stands in for the system caption at the top of the
// main window: the program's icon, the caption text and three window buttons
// (minimise, maximise or restore, close). A dark band with white text, made
// from the table res/dialogs/103.dlg; dragging it moves the main window and a
// double click maximises or restores it.
#pragma once

#include <string>

#include "winform/WinForm.h"

class TitleStrip : public WinForm {
public:
    enum Control { kCaption = 1020, kIcon = 1024 };
    enum Command { kClose = 211, kMinimize = 212, kMaximize = 213 };
    static constexpr plat::ColorRef kBand = plat::Rgb(41, 43, 97);

    TitleStrip() {
        deleteOnClose = false;
        quitWhenLast = false;
    }
    // Makes the strip in `mainWindow`; false when its table cannot be read.
    bool CreateIn(plat::WindowId mainWindow);

    std::string ClassName() const override { return "TitleStrip"; }
    plat::ColorRef BackgroundColor() const override { return kBand; }
    plat::LResult WndProc(std::uint32_t message, plat::WParam wParam, plat::LParam lParam) override;

    // The caption control's text.
    void SetCaption(const std::string& utf8);
    plat::WindowId Toolbar() const { return toolbar; }

private:
    void CreateToolbar();
    void PlaceToolbar();
    void ToggleMaximized();
    plat::WindowId MainWindow() const { return plat::GetParent(window); }

    plat::WindowId toolbar = plat::kNoWindow;
};
