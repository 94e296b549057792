// A grid list: text cells in rows and columns under an optional header row,
// with frozen left columns, a selected row, a hot (pointer-over) row,
// owner-drawn cells and two scroll bars along its edges.
//
// The cells are one list, Items, read row by row (index = row x columns +
// column); the columns are the entries of Headers (a count of 0 counts as
// 1), each with a width in ColumnWidths. Screens fill a list by clearing
// Items, setting RowIndex to -1, calling Invalidate and appending the texts;
// the next Update measures and lays out. Positions are control-local pixels;
// rectangles are left, top, right, bottom.
//
// Owner drawing: a bound Kind4 handler draws each item cell and a bound Kind6
// handler each header cell in place of the default text, as
// bool (Owner::*)(ControlBase* list, int index, const RenderRect& cell), with
// the canvas clipped to the cell, the pen at the text anchor and the font set
// (BindDrawItem, BindDrawHeaderCell).
#pragma once

#include "controls/BitPanel.h"
#include "controls/EdgeScrollBar.h"
#include "stringlist/StringList.h"

#include <vector>

class ListBox;

// The list's vertical bar: its range is the rows' height beyond the list's.
class ListBoxVScrollBar : public EdgeScrollBar {
public:
    explicit ListBoxVScrollBar(ListBox* list);
    ~ListBoxVScrollBar() override = default;
    void Update() override;

    ListBox* List;
};

// The list's horizontal bar: its range is the columns' width beyond the list's.
class ListBoxHScrollBar : public EdgeScrollBar {
public:
    explicit ListBoxHScrollBar(ListBox* list);
    ~ListBoxHScrollBar() override = default;
    void Update() override;

    ListBox* List;
};

class ListBox : public BitPanel {
public:
    enum ScrollTypes { SCROLL_NONE = 0, SCROLL_VERTICAL = 1, SCROLL_HORIZONTAL = 2, SCROLL_BOTH = 3 };

    template <typename T>
    static void BindDrawItem(EventHandlers& handlers, bool (T::*function)(ControlBase*, int, const RenderRect&)) {
        handlers.Kind4.Bind(function);
    }
    template <typename T>
    static void BindDrawHeaderCell(EventHandlers& handlers, bool (T::*function)(ControlBase*, int, const RenderRect&)) {
        handlers.Kind6.Bind(function);
    }

    // Makes the vertical and the horizontal bar, in this order.
    ListBox();
    ~ListBox() override = default;

    void LoadProperties(DesignerObject& source, std::string_view prefix) override;
    void SaveProperties(PropertyList& target, std::string_view prefix) override;
    // Measures the font, the row height and (when asked) the column widths,
    // then updates the bars, which copy the scroll offsets.
    void Update() override;
    void Draw() override;
    // The column widths are measured again at the next Update (AutoItemWidth).
    void Invalidate() override { WidthsDirty = true; }
    // Below the header band a selectable list marks the hot row, then the
    // bound handler.
    void OnMouseMove(int x, int y) override;
    // Below the header band a selectable list selects the row under the
    // pointer (none below the last row), then the bound handler.
    void OnMouseDown(int button, int x, int y) override;
    // Scrolls by the steps in pixels, then the bound handler.
    void OnWheel(int steps) override;

    virtual bool DrawHeaderCell(int column, const RenderRect& cell);
    virtual bool DrawItem(int index, const RenderRect& cell);
    virtual void DrawSelection();
    virtual void DrawHotRow();
    virtual void DrawHeader();
    // The cells from the first row that meets the item area down to the
    // list's bottom.
    virtual void DrawItems();

    // The cells from item `first` on, each skipped when it lies outside the
    // item area, until one starts below the list.
    void DrawItemsFrom(int first);

    // The cell index under the point (possibly an empty cell of a partly
    // filled last row), or -1.
    int ItemAt(int x, int y) const;
    bool GetItemRect(int index, RenderRect& cell) const;
    bool GetCellPosition(int index, int& row, int& column) const;
    int RowCount() const;
    // The row under y, or -1 in the header band, below the last row or while
    // ItemHeight is 0 or less.
    int RowAt(int y) const;
    int GetColumnsWidth() const;
    int GetContentHeight(bool withHeader) const;
    // The entries of Headers, at least 1.
    int ColumnCount() const;
    // The column's width, ItemWidth for a column the widths do not cover yet.
    int ColumnWidth(int column) const;

    StringList Items;
    int RowIndex = -1;
    int ItemWidth = 100;
    int ItemHeight = 12;
    int HeaderHeight = 0;
    FontDesc Font;
    FontDesc HeaderFont;
    bool Selectable = true;
    bool AutoScroll = true;
    bool AutoItemHeight = true;
    bool AutoItemWidth = false;
    int TextPadding = 4;
    int FreezeColumns = 0;
    StringList Headers;
    bool ShowHeader = false;
    ColorRGBA HeaderColor{0.75f, 0.75f, 0.75f, 1.0f};
    ColorRGBA GridColor{0.0f, 0.0f, 0.0f, 1.0f};
    ColorRGBA HighlightColor{0.0f, 0.0f, 0.8f, 0.5f};
    ColorRGBA HotSpotColor{0.0f, 0.0f, 0.0f, 0.0f};
    int ScrollType = SCROLL_NONE;
    ListBoxVScrollBar* VScrollBar;
    ListBoxHScrollBar* HScrollBar;
    std::vector<int> ColumnWidths;

    // Run-time state, worked out by Update.
    int HeaderBand = 0;
    int FrozenWidth = 0;
    int ScrollX = 0;
    int ScrollY = 0;
    int CharWidth = 0;
    int CharHeight = 0;
    int HotRow = -1;
    bool WidthsDirty = false;

private:
    void FitWidthsToHeaders();
    void MeasureColumnWidths();
    // The left edge of the column in the content (before scrolling).
    long long ColumnStart(int column) const;
    // The row's top in the list, the header band and scrolling counted.
    long long RowTop(int row) const;
    // Fills the row across all columns unless more than half of it is above
    // the item area.
    void FillRow(int row, const ColorRGBA& color);
    // The cell's rectangle clipped to the list and, for a scrolled column,
    // to the right of the frozen ones; false when nothing of it shows.
    bool ClipCell(const RenderRect& cell, bool frozen, int top, RenderRect& clip) const;
};
