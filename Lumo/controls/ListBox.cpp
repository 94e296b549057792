/*
 * Draws a flat list of items as a scrolling grid under an optional header, and turns mouse
 * positions back into rows and cells. Items run row by row, so an index is row * columns + column,
 * and the number of headers sets the columns. Update works out item height, column widths,
 * HeaderBand and FrozenWidth, which geometry, hit tests and drawing all read, so it has to run
 * before them. The scroll bars own the position: their Update clamps it and copies it to ScrollX
 * or ScrollY. Columns before FreezeColumns ignore ScrollX.
 */
#include "controls/ListBox.h"

#include "controls/ControlProperties.h"
#include "controls/RangeMath.h"

#include <algorithm>
#include <climits>
#include <string>

namespace cp = control_properties;

namespace {

constexpr int kListBarPageSize = 2;
constexpr int kAlignRight = 1;
constexpr int kAlignCentre = 2;
constexpr int kAlignBottom = 2;
constexpr int kAlignMiddle = 3;

// A negative value becomes 0, so content smaller than the list gives an empty scroll range.
int Positive(long long value) { return range_math::Clamp(value, 0, INT_MAX); }

// A cell's text as drawn and measured: a layout's list keeps each entry's
// line feed, which is not part of the cell.
std::string_view CellText(const std::string& entry) {
    std::string_view text(entry);
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    return text;
}

// The text anchor's offset across a cell `extent` pixels wide for the
// horizontal alignment.
int AnchorX(int halign, int extent, int padding) {
    // In a cell 100 wide with padding 4 the anchor lies at 96 for right, 50 for centred and 4 for
    // left alignment.
    if (halign == kAlignRight) return extent - padding;
    if (halign == kAlignCentre) return extent / 2;
    return padding;
}

// The anchor's offset down a cell `extent` pixels high; the default
// alignment centres a centred text on its anchor and puts any other text's
// top a character height above the middle.
int AnchorY(const FontDesc& font, int extent, int charHeight) {
    // For a cell 30 high and characters 16 high the default gives 15 for centred text and (30 -
    // 16) / 2 = 7 for the rest.
    switch (font.VAlign) {
        case 0:
            return font.HAlign == kAlignCentre ? extent / 2 : (extent - charHeight) / 2;
        case kAlignBottom:
            return extent;
        case kAlignMiddle:
            return extent / 2;
        default:
            return 0;
    }
}

}  // namespace

ListBoxVScrollBar::ListBoxVScrollBar(ListBox* list) : EdgeScrollBar(list, true, kListBarPageSize), List(list) {}

void ListBoxVScrollBar::Update() {
    ListBox& list = *List;
    Min = 0;
    // A list without height has nothing to scroll; its range would otherwise
    // gain the header's height at every update.
    if (list.Height > 0) {
        // The header takes room from the rows, so its height is added to the range: 20 rows of 16
        // in a list 100 high with a header of 20 give 320 - 100 + 20 = 240.
        long long max = static_cast<long long>(list.GetContentHeight(false)) - list.Height;
        if (list.ShowHeader) max += list.HeaderHeight;
        Max = Positive(max);
    } else {
        Max = 0;
    }
    // Items may have gone since the last update, so the position is brought back into range before
    // the list takes it over.
    Position = range_math::Clamp(Position, 0, Max);
    list.ScrollY = Position;
    ShowFor(list.AutoScroll, list.ScrollType);
    PlaceAlongHost();
    ScrollBar::Update();
}

ListBoxHScrollBar::ListBoxHScrollBar(ListBox* list) : EdgeScrollBar(list, false, kListBarPageSize), List(list) {}

void ListBoxHScrollBar::Update() {
    ListBox& list = *List;
    Min = 0;
    // A list without width keeps the range it had; the next line makes sure that range isn't
    // negative, as the clamp needs an upper bound of at least 0.
    if (list.Width > 0) Max = Positive(static_cast<long long>(list.GetColumnsWidth()) - list.Width);
    Max = std::max(Max, 0);
    Position = range_math::Clamp(Position, 0, Max);
    list.ScrollX = Position;
    ShowFor(list.AutoScroll, list.ScrollType);
    PlaceAlongHost();
    ScrollBar::Update();
}

ListBox::ListBox() : VScrollBar(new ListBoxVScrollBar(this)), HScrollBar(new ListBoxHScrollBar(this)) {
    // As children the bars take part in ControlBase::Update, which the list calls at the end of
    // its own.
    AddChild(VScrollBar);
    AddChild(HScrollBar);
    HeaderFont = Font;
}

void ListBox::LoadProperties(DesignerObject& source, std::string_view prefix) {
    BitPanel::LoadProperties(source, prefix);
    cp::Load(source, prefix, "Items", Items);
    cp::Load(source, prefix, "RowIndex", RowIndex);
    cp::Load(source, prefix, "ItemWidth", ItemWidth);
    cp::Load(source, prefix, "ItemHeight", ItemHeight);
    cp::Load(source, prefix, "HeaderHeight", HeaderHeight);
    cp::Load(source, prefix, "Font", Font);
    // Without a font of its own the header takes the list's, so Font has to be loaded before this.
    if (cp::Find(source, prefix, "HeaderFont") != nullptr) {
        cp::Load(source, prefix, "HeaderFont", HeaderFont);
    } else {
        HeaderFont.CopyFrom(Font);
    }
    cp::Load(source, prefix, "Selectable", Selectable);
    cp::Load(source, prefix, "AutoScroll", AutoScroll);
    cp::Load(source, prefix, "AutoItemHeight", AutoItemHeight);
    cp::Load(source, prefix, "AutoItemWidth", AutoItemWidth);
    cp::Load(source, prefix, "TextPadding", TextPadding);
    cp::Load(source, prefix, "FreezeColumns", FreezeColumns);
    cp::Load(source, prefix, "Headers", Headers);
    cp::Load(source, prefix, "ShowHeader", ShowHeader);
    cp::Load(source, prefix, "HeaderColor", HeaderColor);
    cp::Load(source, prefix, "GridColor", GridColor);
    cp::Load(source, prefix, "HighlightColor", HighlightColor);
    cp::Load(source, prefix, "HotSpotColor", HotSpotColor);
    cp::LoadEnum(source, prefix, "ScrollType", ScrollType);
    // Each bar reads its own keys under a longer prefix, which keeps them apart from the list's
    // keys of the same name.
    VScrollBar->LoadProperties(source, std::string(prefix) + "VScrollBar.");
    HScrollBar->LoadProperties(source, std::string(prefix) + "HScrollBar.");
    // Gives a list without headers one untitled column.
    if (Headers.items.empty()) Headers.items.emplace_back();
    // Needs both Headers and ItemWidth loaded. With AutoItemWidth these widths hold only until the
    // next Update measures the texts.
    ColumnWidths.assign(Headers.items.size(), ItemWidth);
    WidthsDirty = true;
}

// Writes the same keys and bar prefixes that LoadProperties reads; a new property needs a line in
// both.
void ListBox::SaveProperties(PropertyList& target, std::string_view prefix) {
    BitPanel::SaveProperties(target, prefix);
    cp::SaveStringList(target, prefix, "Items", Items);
    cp::SaveInt(target, prefix, "RowIndex", RowIndex);
    cp::SaveInt(target, prefix, "ItemWidth", ItemWidth);
    cp::SaveInt(target, prefix, "ItemHeight", ItemHeight);
    cp::SaveInt(target, prefix, "HeaderHeight", HeaderHeight);
    cp::SaveFont(target, prefix, "Font", Font);
    cp::SaveFont(target, prefix, "HeaderFont", HeaderFont);
    cp::SaveBool(target, prefix, "Selectable", Selectable);
    cp::SaveBool(target, prefix, "AutoScroll", AutoScroll);
    cp::SaveBool(target, prefix, "AutoItemHeight", AutoItemHeight);
    cp::SaveBool(target, prefix, "AutoItemWidth", AutoItemWidth);
    cp::SaveInt(target, prefix, "TextPadding", TextPadding);
    cp::SaveInt(target, prefix, "FreezeColumns", FreezeColumns);
    cp::SaveStringList(target, prefix, "Headers", Headers);
    cp::SaveBool(target, prefix, "ShowHeader", ShowHeader);
    cp::SaveColor(target, prefix, "HeaderColor", HeaderColor);
    cp::SaveColor(target, prefix, "GridColor", GridColor);
    cp::SaveColor(target, prefix, "HighlightColor", HighlightColor);
    cp::SaveColor(target, prefix, "HotSpotColor", HotSpotColor);
    cp::SaveEnum(target, prefix, "ScrollType", ScrollType,
                 {"SCROLL_NONE", "SCROLL_VERTICAL", "SCROLL_HORIZONTAL", "SCROLL_BOTH"});
    VScrollBar->SaveProperties(target, std::string(prefix) + "VScrollBar.");
    HScrollBar->SaveProperties(target, std::string(prefix) + "HScrollBar.");
}

// ---- layout ----

int ListBox::ColumnCount() const { return std::max<int>(1, static_cast<int>(Headers.items.size())); }

// Columns beyond the stored widths count as ItemWidth, so geometry works even before
// FitWidthsToHeaders has run.
int ListBox::ColumnWidth(int column) const {
    if (column < 0) return 0;
    const auto index = static_cast<std::size_t>(column);
    return index < ColumnWidths.size() ? ColumnWidths[index] : ItemWidth;
}

// The sum of the widths before the column, without scrolling; passing ColumnCount gives the full
// width. It is 64 bits wide so that large widths don't overflow.
long long ListBox::ColumnStart(int column) const {
    long long start = 0;
    for (int c = 0; c < column; ++c) start += ColumnWidth(c);
    return start;
}

int ListBox::GetColumnsWidth() const { return range_math::ClampToInt(ColumnStart(ColumnCount())); }

int ListBox::RowCount() const {
    const long long items = static_cast<long long>(Items.items.size());
    const int columns = ColumnCount();
    // Rounds up, so a partly filled last row counts: 7 items in 3 columns give (7 + 2) / 3 = 3
    // rows.
    return range_math::ClampToInt((items + columns - 1) / columns);
}

int ListBox::GetContentHeight(bool withHeader) const {
    long long height = static_cast<long long>(RowCount()) * ItemHeight;
    if (withHeader && ShowHeader) height += HeaderHeight;
    return range_math::ClampToInt(height);
}

// Keeps the widths already there, gives new columns ItemWidth and drops those past the last
// header.
void ListBox::FitWidthsToHeaders() { ColumnWidths.resize(static_cast<std::size_t>(ColumnCount()), ItemWidth); }

// Relies on Update having set the canvas font and on FitWidthsToHeaders having given ColumnWidths
// one entry per column, since it writes there by index.
void ListBox::MeasureColumnWidths() {
    const int columns = ColumnCount();
    std::vector<int> widest(static_cast<std::size_t>(columns), 0);
    int width = 0;
    int height = 0;
    for (std::size_t i = 0; i < Items.items.size(); ++i) {
        // Reset for each text, so one that can't be measured doesn't count with the width of the
        // one before.
        width = 0;
        Canvas.MeasureText(CellText(Items.items[i]), width, height);
        int& column = widest[i % static_cast<std::size_t>(columns)];
        column = std::max(column, width);
    }
    for (int c = 0; c < columns; ++c) {
        const auto index = static_cast<std::size_t>(c);
        width = 0;
        if (index < Headers.items.size()) Canvas.MeasureText(CellText(Headers.items[index]), width, height);
        // A column is as wide as its widest item or its header, plus padding on both sides: items
        // up to 40, a header of 55 and padding 4 give 63.
        ColumnWidths[index] = range_math::ClampToInt(std::max(widest[index], width) + 2LL * TextPadding);
    }
}

// The order matters: character size gives item height, item height may give header height, and the
// column widths must be settled before FrozenWidth is summed from them.
void ListBox::Update() {
    Canvas.Font.CopyFrom(Font);
    Canvas.GetCharSize(CharWidth, CharHeight);
    if (AutoItemHeight) ItemHeight = range_math::ClampToInt(CharHeight + 2LL * TextPadding);
    // Fills in a missing header height once; from then on the value is kept, even if ItemHeight
    // changes.
    if (HeaderHeight <= 0) HeaderHeight = ItemHeight;
    FitWidthsToHeaders();
    // Measuring goes through all items, so it is done only when WidthsDirty is set. A change to
    // the items alters the widths only after the flag is set again.
    if (AutoItemWidth && WidthsDirty) {
        WidthsDirty = false;
        MeasureColumnWidths();
    }
    HeaderBand = ShowHeader ? HeaderHeight : 0;
    // Only the local count is limited; FreezeColumns keeps its value, and so a count above the
    // number of columns freezes them all.
    const int frozen = std::clamp(FreezeColumns, 0, ColumnCount());
    FrozenWidth = range_math::ClampToInt(ColumnStart(frozen));
    // Comes last because the scroll bars take their ranges from the sizes worked out above.
    ControlBase::Update();
}

// ---- geometry ----

bool ListBox::GetCellPosition(int index, int& row, int& column) const {
    // On failure row and column are left untouched. With 3 columns, index 7 is row 2, column 1.
    if (index < 0 || static_cast<std::size_t>(index) >= Items.items.size()) return false;
    const int columns = ColumnCount();
    row = index / columns;
    column = index % columns;
    return true;
}

// In list coordinates, below the header and scrolled: row 4 at height 16 with a header of 20 and
// ScrollY 40 starts at 64 + 20 - 40 = 44.
long long ListBox::RowTop(int row) const {
    return static_cast<long long>(row) * ItemHeight + HeaderBand - ScrollY;
}

bool ListBox::GetItemRect(int index, RenderRect& cell) const {
    int row = 0;
    int column = 0;
    if (!GetCellPosition(index, row, column)) return false;
    const long long top = RowTop(row);
    long long left = ColumnStart(column);
    // Frozen columns keep their place while the others slide beneath them.
    if (column >= FreezeColumns) left -= ScrollX;
    cell.top = range_math::ClampToInt(top);
    cell.bottom = range_math::ClampToInt(top + ItemHeight);
    cell.left = range_math::ClampToInt(left);
    cell.right = range_math::ClampToInt(left + ColumnWidth(column));
    return true;
}

int ListBox::RowAt(int y) const {
    // The header belongs to no row, and a height of 0 would divide by zero below.
    if (y < HeaderBand || ItemHeight <= 0) return -1;
    // The reverse of RowTop: with height 16, a header of 20 and ScrollY 40, y 50 gives (50 + 40 -
    // 20) / 16 = 4.
    const long long row = (static_cast<long long>(y) + ScrollY - HeaderBand) / ItemHeight;
    return row >= 0 && row < RowCount() ? static_cast<int>(row) : -1;
}

int ListBox::ItemAt(int x, int y) const {
    const int row = RowAt(y);
    if (row < 0) return -1;
    const int columns = ColumnCount();
    // A negative count freezes nothing, as in GetItemRect.
    const int frozen = std::max(FreezeColumns, 0);
    long long left = 0;
    for (int c = 0; c < columns; ++c) {
        // From the first unfrozen column on, positions shift by the scroll. Columns are tried from
        // the left, so where a scrolled column lies under a frozen one the frozen one wins: with
        // widths of 50, one frozen column and ScrollX 30, x 40 hits column 0 although column 1
        // spans 20 to 70.
        if (c == frozen) left -= ScrollX;
        const int width = ColumnWidth(c);
        if (left <= x && x < left + width) return range_math::ClampToInt(static_cast<long long>(row) * columns + c);
        left += width;
    }
    return -1;
}

// ---- input ----

void ListBox::OnMouseMove(int x, int y) {
    // Over the header the hot row stays as it was; below the last row it becomes -1.
    if (y >= HeaderBand && Selectable) HotRow = RowAt(y);
    BitPanel::OnMouseMove(x, y);
}

void ListBox::OnMouseDown(int button, int x, int y) {
    // A press below the last row gives -1 and so clears the selection, while a press on the header
    // leaves it alone.
    if (y >= HeaderBand && Selectable) RowIndex = RowAt(y);
    BitPanel::OnMouseDown(button, x, y);
}

void ListBox::OnWheel(int steps) {
    // The sum may leave the range; the bar's Update clamps it and passes it on to ScrollY, so the
    // list is scrolled before the base class hears of the wheel.
    VScrollBar->Position = range_math::ClampToInt(static_cast<long long>(VScrollBar->Position) + steps);
    VScrollBar->Update();
    BitPanel::OnWheel(steps);
}

// ---- drawing ----

void ListBox::Draw() {
    const RenderRect saved = Canvas.GetClipRect();
    DrawBackground();
    DrawSelection();
    DrawHotRow();
    // The row fills aren't clipped to the item area, so a partly scrolled row reaches into the
    // header band. Drawing the header after them paints over that part.
    if (ShowHeader) DrawHeader();
    DrawItems();
    // The cells leave the last one's clip set; the frame belongs to the
    // whole list.
    Canvas.SetClipRect(&saved);
    DrawFrame();
    ControlBase::Draw();
    Canvas.SetClipRect(&saved);
}

void ListBox::FillRow(int row, const ColorRGBA& color) {
    // The row's offset within the item area; the header band is added only when the canvas is
    // moved.
    const long long y = static_cast<long long>(row) * ItemHeight - ScrollY;
    if (y + ItemHeight / 2 < 0) return;
    Canvas.Color = color;
    Canvas.MoveTo(-ScrollX, range_math::ClampToInt(y + HeaderBand));
    Canvas.FillRect(GetColumnsWidth(), ItemHeight);
}

void ListBox::DrawSelection() {
    // The index can be out of date after items were removed, so it is checked at each drawing.
    if (RowIndex < 0 || RowIndex >= RowCount()) return;
    FillRow(RowIndex, HighlightColor);
}

void ListBox::DrawHotRow() {
    // The selected row is left out, as the hot colour would cover its highlight, which is already
    // painted.
    if (!Hovered || !(HotSpotColor.A > 0.0f) || HotRow == -1 || HotRow == RowIndex) return;
    if (HotRow < 0 || HotRow >= RowCount()) return;
    FillRow(HotRow, HotSpotColor);
}

// Answers false for a cell with nothing to show, leaving the clip unfit for use. top is where the
// cell's area begins: 0 for header cells, HeaderBand for items.
bool ListBox::ClipCell(const RenderRect& cell, bool frozen, int top, RenderRect& clip) const {
    if (cell.right < 0 || cell.bottom < top) return false;
    if (!frozen && cell.right < FrozenWidth) return false;
    clip.left = std::max(cell.left, 0);
    if (clip.left > Width) return false;
    // Keeps scrolled cells out from under the frozen columns: a cell from 20 to 70 with a
    // FrozenWidth of 50 is clipped to start at 50.
    if (!frozen) clip.left = std::max(clip.left, FrozenWidth);
    clip.top = std::max(cell.top, top);
    // Reaches one pixel past the cell or the list, whichever ends first; the sum is made in 64
    // bits because either edge may be at the limit of int.
    clip.right = range_math::ClampToInt(std::min(Width, cell.right) + 1LL);
    clip.bottom = range_math::ClampToInt(std::min(Height, cell.bottom) + 1LL);
    return true;
}

void ListBox::DrawHeader() {
    Canvas.Color = HeaderColor;
    Canvas.MoveTo(-ScrollX, 0);
    Canvas.FillRect(GetColumnsWidth(), HeaderHeight);
    Canvas.Color = GridColor;
    const int columns = ColumnCount();
    long long edge = 0;
    for (int c = 0; c < columns; ++c) {
        const int width = ColumnWidth(c);
        const bool frozen = c < FreezeColumns;
        const int x = range_math::ClampToInt(frozen ? edge : edge - ScrollX);
        // Advanced before the clip test, because a skipped column must still push the later ones
        // to the right.
        edge += width;
        const RenderRect cell{x, 0, range_math::ClampToInt(static_cast<long long>(x) + width), HeaderHeight};
        RenderRect clip{};
        if (!ClipCell(cell, frozen, 0, clip)) continue;
        Canvas.SetClipRect(&clip);
        Canvas.MoveTo(x, 0);
        Canvas.FrameRect(width, HeaderHeight);
        Canvas.MoveTo(range_math::ClampToInt(static_cast<long long>(x) + AnchorX(HeaderFont.HAlign, width, TextPadding)),
                      AnchorY(HeaderFont, HeaderHeight, CharHeight));
        Canvas.Font.CopyFrom(HeaderFont);
        DrawHeaderCell(c, cell);
    }
}

void ListBox::DrawItems() {
    // Rows whose bottom lies above the item area are skipped by the clip
    // test, so drawing starts at the first row that reaches it.
    int firstRow = 0;
    // The last row that ends at or above the scroll position, or the one it cuts through: with
    // height 16, ScrollY 40 gives 55 / 16 - 1 = 2, and row 2 spans 32 to 48.
    if (ItemHeight > 0 && ScrollY > 0) firstRow = range_math::ClampToInt((static_cast<long long>(ScrollY) + ItemHeight - 1) / ItemHeight - 1);
    DrawItemsFrom(range_math::ClampToInt(static_cast<long long>(firstRow) * ColumnCount()));
}

void ListBox::DrawItemsFrom(int first) {
    const int columns = ColumnCount();
    const int count = range_math::ClampToInt(static_cast<long long>(Items.items.size()));
    // Each index here has an item, so GetItemRect below can't fail.
    for (int i = std::max(first, 0); i < count; ++i) {
        RenderRect cell{};
        GetItemRect(i, cell);
        // Later items are never higher up, so the first one below the list ends the loop.
        if (cell.top > Height) break;
        const bool frozen = i % columns < FreezeColumns;
        RenderRect clip{};
        if (!ClipCell(cell, frozen, HeaderBand, clip)) continue;
        // Set for each cell, so long text doesn't run into its neighbours or the header.
        Canvas.SetClipRect(&clip);
        // A fully transparent grid colour turns the cell frames off.
        if (GridColor.A != 0.0f) {
            Canvas.Color = GridColor;
            Canvas.MoveTo(cell.left, cell.top);
            Canvas.FrameRect(cell.right - cell.left, ItemHeight);
        }
        const int x = range_math::ClampToInt(static_cast<long long>(cell.left) +
                                             AnchorX(Font.HAlign, cell.right - cell.left, TextPadding));
        const int y = range_math::ClampToInt(static_cast<long long>(cell.top) + AnchorY(Font, ItemHeight, CharHeight));
        Canvas.MoveTo(x, y);
        // Set again for each item, since the grid frame and a draw handler may have changed the
        // canvas.
        Canvas.Color = Color;
        Canvas.Font.CopyFrom(Font);
        DrawItem(i, cell);
    }
}

bool ListBox::DrawHeaderCell(int column, const RenderRect& cell) {
    bool drawn = false;
    // If a handler takes the call, its answer is returned and the caption isn't drawn. It is asked
    // before the bounds check, so it also runs for the single column of a list without headers.
    if (Handlers.Kind6.CallFor<bool, int, const RenderRect&>(drawn, Handlers.Owner, this, column, cell)) return drawn;
    if (column < 0 || static_cast<std::size_t>(column) >= Headers.items.size()) return false;
    return Canvas.DrawText(CellText(Headers.items[static_cast<std::size_t>(column)]));
}

// Works as DrawHeaderCell does, with the Kind4 handler first and the item's own text otherwise.
// The caller has already set clip, position, colour and font, so a handler starts from the same
// state as the built-in drawing.
bool ListBox::DrawItem(int index, const RenderRect& cell) {
    bool drawn = false;
    if (Handlers.Kind4.CallFor<bool, int, const RenderRect&>(drawn, Handlers.Owner, this, index, cell)) return drawn;
    if (index < 0 || static_cast<std::size_t>(index) >= Items.items.size()) return false;
    return Canvas.DrawText(CellText(Items.items[static_cast<std::size_t>(index)]));
}
