/*
 * Shows a bitmap whole or, while animated, one cell at a time from a grid of Columns by Rows.
 * Loading sets the timing limits from the cell count, and Draw turns the timer's current index
 * into a cell.
 */
#include "controls/Picture.h"

#include "controls/ControlProperties.h"

#include <algorithm>

namespace cp = control_properties;

void Picture::LoadProperties(DesignerObject& source, std::string_view prefix) {
    AnimatedImage::LoadProperties(source, prefix);
    cp::Load(source, prefix, "Glyph", Bitmap);
    cp::Load(source, prefix, "Columns", Columns);
    cp::Load(source, prefix, "Rows", Rows);
    Columns = std::max(Columns, 1);
    Rows = std::max(Rows, 1);
    // Multiplied in 64 bits and capped at the largest int, so a huge grid cannot overflow the
    // count.
    const long long cells = static_cast<long long>(Columns) * Rows;
    ClampTiming(static_cast<int>(std::min<long long>(cells, 0x7FFFFFFF)), true);
}

void Picture::SaveProperties(PropertyList& target, std::string_view prefix) {
    AnimatedImage::SaveProperties(target, prefix);
    cp::SaveBitmap(target, prefix, "Glyph", Bitmap);
    cp::SaveInt(target, prefix, "Columns", Columns);
    cp::SaveInt(target, prefix, "Rows", Rows);
}

DesignerBitmap Picture::GetFrameRect(int index) const {
    DesignerBitmap cell = Bitmap;
    if (FrameCount <= 0 || Columns <= 0 || Rows <= 0) return cell;
    const float cellWidth = cell.UV.Width / static_cast<float>(Columns);
    const float cellHeight = cell.UV.Height / static_cast<float>(Rows);
    // Cells run row by row within the bitmap's own UV area: with 4 columns, index 6 is column 2 of
    // row 1.
    cell.UV.U += static_cast<float>(index % Columns) * cellWidth;
    cell.UV.V += static_cast<float>(index / Columns) * cellHeight;
    cell.UV.Width = cellWidth;
    cell.UV.Height = cellHeight;
    return cell;
}

void Picture::Draw() {
    Canvas.MoveTo(0, 0);
    // Without a running animation the whole bitmap is drawn, grid and all.
    if (!AdvanceAnimation()) {
        DrawWhole(Bitmap);
        return;
    }
    DrawWhole(GetFrameRect(Timer.Current));
}
