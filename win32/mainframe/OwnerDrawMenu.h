// The owner-drawn popup menu of the main window's context menus: plain text
// items in one font and two colours, with padding of the font height across
// and a quarter of it down. The owner passes its WM_MEASUREITEM and
// WM_DRAWITEM here; the chosen item's command reaches it as WM_COMMAND.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plat/dialog.h"
#include "plat/widgets.h"

class OwnerDrawMenu {
public:
    // The system's highlight colours, which a selected item is drawn in.
    static constexpr plat::ColorRef kHighlight = plat::Rgb(0, 120, 215);
    static constexpr plat::ColorRef kHighlightText = plat::Rgb(255, 255, 255);

    OwnerDrawMenu() = default;
    OwnerDrawMenu(const OwnerDrawMenu&) = delete;
    OwnerDrawMenu& operator=(const OwnerDrawMenu&) = delete;
    ~OwnerDrawMenu() { Clear(); }

    // Starts a new menu (the old one goes). `flags` bit 0 keeps room for check
    // marks, which these menus never show.
    bool Begin(const std::string& face, int height, plat::ColorRef textColor, plat::ColorRef backgroundColor,
               std::uint32_t flags);
    void AddItem(const std::string& text, int command);
    // Shows the menu with its bottom edge at y (screen coordinates).
    bool Show(plat::WindowId owner, int x, int y);
    // Handled (true) only for this menu's items.
    bool MeasureItem(int controlId, plat::MeasureItem& item) const;
    bool DrawItem(int controlId, plat::DrawItem& item) const;
    void Clear();

    bool HasMenu() const { return open_; }
    int HorizontalPadding() const { return horizontalPadding_; }
    int VerticalPadding() const { return verticalPadding_; }

private:
    bool IsOurs(std::uint32_t controlType, const std::string& text) const;

    bool open_ = false;
    std::string face_;
    int height_ = 0;
    plat::WindowId owner_ = plat::kNoWindow;
    plat::ColorRef textColor_ = plat::Rgb(41, 43, 97);
    plat::ColorRef backgroundColor_ = plat::Rgb(255, 255, 255);
    std::vector<plat::PopupMenuItem> items_;
    int horizontalPadding_ = 0;
    int verticalPadding_ = 0;
};
