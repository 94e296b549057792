/*
 * Sizes, draws and handles the mouse for a drop-down list of text items. HotItem carries state
 * between calls: mouse movement sets it through ItemAt, Update clears it once the pointer is gone,
 * DrawHighlight trims it to the list, and a click copies it into ItemIndex. Update, ItemAt and the
 * drawing methods share one layout, with half an ItemHeight of margin above item 0, so a change to
 * it must be made in all of them together.
 */
#include "controls/PopupMenu.h"

#include "controls/ControlProperties.h"
#include "controls/RangeMath.h"

#include <algorithm>

namespace cp = control_properties;

namespace {

// A string-list entry keeps its paragraph's line feed; it is not shown.
std::string_view ShownText(std::string_view item) {
    if (!item.empty() && item.back() == '\n') item.remove_suffix(1);
    return item;
}

}  // namespace

void PopupMenu::LoadProperties(DesignerObject& source, std::string_view prefix) {
    BitPanel::LoadProperties(source, prefix);
    cp::Load(source, prefix, "HighlightColor", HighlightColor);
    cp::Load(source, prefix, "Items", Items);
    cp::Load(source, prefix, "ItemIndex", ItemIndex);
    cp::Load(source, prefix, "ItemHeight", ItemHeight);
    cp::Load(source, prefix, "Font", Font);
    cp::Load(source, prefix, "AutoSize", AutoSize);
}

void PopupMenu::SaveProperties(PropertyList& target, std::string_view prefix) {
    BitPanel::SaveProperties(target, prefix);
    cp::SaveColor(target, prefix, "HighlightColor", HighlightColor);
    cp::SaveStringList(target, prefix, "Items", Items);
    cp::SaveInt(target, prefix, "ItemIndex", ItemIndex);
    cp::SaveInt(target, prefix, "ItemHeight", ItemHeight);
    cp::SaveFont(target, prefix, "Font", Font);
    cp::SaveBool(target, prefix, "AutoSize", AutoSize);
}

void PopupMenu::Update() {
    if (AutoSize) {
        // Measured in Font even before the first draw has set the canvas font.
        Canvas.Font.CopyFrom(Font);
        int widest = 0;
        for (const std::string& item : Items.items) {
            int width = 0;
            if (Canvas.MeasureText(ShownText(item), width, ItemHeight)) widest = std::max(widest, width);
        }
        // The extra ItemHeight of width makes room for the half-item indent used in DrawItems.
        // Three items 10 high give a Height of 10 x (3 + 1) = 40.
        Width = range_math::SatSum(widest, ItemHeight);
        Height = range_math::ClampToInt(std::int64_t{ItemHeight} * (ItemCount() + 1));
    }
    if (!Hovered) HotItem = -1;
    ControlBase::Update();
}

int PopupMenu::ItemAt(int y) const {
    // Guards the division below. With ItemHeight 10, y from 5 to 14 gives item 0 and y = 15 gives
    // item 1.
    if (ItemHeight <= 0) return -1;
    // Division truncates towards zero, so the top margin counts as item 0.
    const int item = (y - ItemHeight / 2) / ItemHeight;
    return item < 0 || item >= ItemCount() ? -1 : item;
}

void PopupMenu::OnMouseMove(int x, int y) {
    HotItem = ItemAt(y);
    BitPanel::OnMouseMove(x, y);
}

void PopupMenu::OnClick() {
    // The event is raised only when the choice changes, with ItemIndex already updated and the
    // menu not yet hidden.
    if (HotItem != ItemIndex) {
        ItemIndex = HotItem;
        OnSelectionChanged();
    }
    Hide();
    BitPanel::OnClick();
}

void PopupMenu::OnMouseLeave() {
    Hide();
    BitPanel::OnMouseLeave();
}

void PopupMenu::OnSelectionChanged() { Handlers.Kind1.Call(Handlers.Owner, this); }

bool PopupMenu::DrawItem(int index, const RenderRect& rect) {
    bool drawn = false;
    // A handler's answer replaces the default drawing; without a handler the text is drawn at the
    // canvas position that DrawItems has set.
    if (Handlers.Kind4.CallFor<bool, int, const RenderRect&>(drawn, Handlers.Owner, this, index, rect)) return drawn;
    return Canvas.DrawText(ShownText(Items.items[static_cast<std::size_t>(index)]));
}

void PopupMenu::Draw() {
    DrawBackground();
    DrawHighlight();
    DrawItems();
    DrawFrame();
    ControlBase::Draw();
}

void PopupMenu::DrawHighlight() {
    if (ItemCount() == 0) {
        HotItem = -1;
        return;
    }
    // The list may have become shorter since the last mouse move, so an index past the end falls
    // back to the last item.
    HotItem = std::min(HotItem, ItemCount() - 1);
    if (HotItem < 0) return;
    Canvas.MoveTo(0, TruncateToInt((static_cast<float>(HotItem) + 0.5f) * static_cast<float>(ItemHeight)));
    Canvas.Color = HighlightColor;
    Canvas.FillRect(Width, ItemHeight);
}

void PopupMenu::DrawItems() {
    Canvas.Font.CopyFrom(Font);
    const int indent = ItemHeight / 2;
    for (int i = 0; i < ItemCount(); ++i) {
        const int top = TruncateToInt((static_cast<float>(i) + 0.5f) * static_cast<float>(ItemHeight));
        const RenderRect rect{indent, top, range_math::SatSum(Width, indent), range_math::SatSum(top, ItemHeight)};
        Canvas.MoveTo(indent, top);
        DrawItem(i, rect);
    }
}
