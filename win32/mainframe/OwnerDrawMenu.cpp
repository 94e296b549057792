/*
 * Collects a popup menu's items and look, then answers the size and paint requests for them. A
 * successful Begin has to come first: until then AddItem drops its item and the other calls return
 * false. Measuring and drawing share the stored font and padding, so the text fits its box.
 */
#include "mainframe/OwnerDrawMenu.h"

#include <algorithm>

bool OwnerDrawMenu::Begin(const std::string& face, int height, plat::ColorRef textColor,
                          plat::ColorRef backgroundColor, std::uint32_t) {
    Clear();
    // Clear has already run, so a refused height also ends the previous menu.
    if (height <= 0) return false;
    face_ = face;
    height_ = height;
    textColor_ = textColor;
    backgroundColor_ = backgroundColor;
    horizontalPadding_ = height;
    // Integer division: a height of 18 gives 4 down and 18 across.
    verticalPadding_ = height / 4;
    open_ = true;
    return true;
}

void OwnerDrawMenu::AddItem(const std::string& text, int command) {
    if (open_) items_.push_back(plat::PopupMenuItem{command, text});
}

bool OwnerDrawMenu::Show(plat::WindowId owner, int x, int y) {
    if (!open_) return false;
    owner_ = owner;
    return plat::ShowPopupMenu(owner, items_, plat::Point{x, y}, backgroundColor_);
}

bool OwnerDrawMenu::IsOurs(std::uint32_t controlType, const std::string& text) const {
    // Items are recognised by their text, not by their command.
    return open_ && controlType == plat::ODT_MENU &&
           std::any_of(items_.begin(), items_.end(), [&](const plat::PopupMenuItem& i) { return i.text == text; });
}

bool OwnerDrawMenu::MeasureItem(int, plat::MeasureItem& item) const {
    if (!IsOurs(item.controlType, item.text)) return false;
    const plat::Point extent = plat::MeasureText(face_, height_, item.text);
    // With padding 18 and 4, text measuring 60 by 20 gets an item of 96 by 28.
    item.width = extent.x + 2 * horizontalPadding_;
    item.height = extent.y + 2 * verticalPadding_;
    return true;
}

bool OwnerDrawMenu::DrawItem(int, plat::DrawItem& item) const {
    if (!IsOurs(item.controlType, item.text) || !item.painter) return false;
    const plat::ColorRef text = item.selected ? kHighlightText : textColor_;
    const plat::ColorRef background = item.selected ? kHighlight : backgroundColor_;
    item.painter->FillText(item.rect, item.rect.left + horizontalPadding_, item.rect.top + verticalPadding_, item.text,
                           text, background);
    return true;
}

void OwnerDrawMenu::Clear() {
    open_ = false;
    items_.clear();
    face_.clear();
    height_ = 0;
}
