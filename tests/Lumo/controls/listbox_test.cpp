// ListBox: the cell model (columns from the headers, rows, partly filled
// last rows), the per-frame layout (row height, header height, measured
// widths that follow the headers), hit tests with a scrolled frozen column,
// the bars' ranges, placement and visibility, selection, hot row and wheel,
// owner drawing, the clip of every cell on the call log, drawing from the
// first visible row, long lists and the properties.
#include "Lumo/support/CallLog.h"
#include "Lumo/support/ControlTestSupport.h"
#include "Lumo/support/ListBoxScene.h"
#include "controls/ListBox.h"
#include "controls/ScrollBarDragBar.h"

namespace {

std::string ClipText(const RenderRect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// Owner drawing of a list's cells: notes what each call met, and draws its
// own marker text for the cells it takes.
struct CellPainter {
    std::vector<std::string> calls;
    bool Item(::ControlBase* c, int index, const RenderRect& cell) {
        auto& list = static_cast<::ListBox&>(*c);
        calls.push_back("item " + std::to_string(index) + " " + ClipText(cell) + " pen " +
                        std::to_string(list.Canvas.PenX()) + "," + std::to_string(list.Canvas.PenY()) + " clip " +
                        ClipText(list.Canvas.GetClipRect()) + " size " + std::to_string(list.Canvas.Font.Size));
        return true;
    }
    bool Header(::ControlBase*, int column, const RenderRect& cell) {
        calls.push_back("header " + std::to_string(column) + " " + ClipText(cell));
        return true;
    }
};

namespace suite {

class ListBox : public ControlTest {
protected:
    // A list at (10, 20), 200 x 100, with the fixture's font (characters
    // 5 x 10, so rows of 18 pixels), loaded through its designer object
    // from the headers and items given, then laid out.
    std::unique_ptr<DesignerObject> Load(const std::vector<std::string>& headers, int items) {
        auto object = std::make_unique<DesignerObject>(nullptr, 8, "list");
        auto& list = List(*object);
        Placed(&list, 10, 20, 200, 100);
        list.Font.Size = kFontSize;
        list.Headers.items = headers;
        for (int i = 0; i < items; ++i) list.Items.items.push_back("i" + std::to_string(i));
        PropertyList saved;
        list.SaveProperties(saved, "");
        object->Properties = saved;
        object->ApplyProperties();
        list.Update();
        return object;
    }
    static ::ListBox& List(DesignerObject& object) { return static_cast<::ListBox&>(*object.GetControl()); }
};

TEST_F(ListBox, ColumnsComeFromTheHeadersAndRowsFromTheItems) {
    struct Case {
        const char* name;
        std::vector<std::string> headers;
        int items;
        int columns;
        int rows;
    };
    const Case cases[] = {
        {"NoHeaders", {}, 3, 1, 3},
        {"TwoHeadersFiveItems", {"a", "b"}, 5, 2, 3},
        {"Empty", {"a", "b", "c"}, 0, 3, 0},
    };
    for (const Case& c : cases) {
        auto object = Load(c.headers, c.items);
        ::ListBox& list = List(*object);
        EXPECT_EQ(list.Headers.items.size(), static_cast<std::size_t>(c.columns)) << c.name;
        EXPECT_EQ(list.ColumnCount(), c.columns) << c.name;
        EXPECT_EQ(list.RowCount(), c.rows) << c.name;
        EXPECT_EQ(list.ColumnWidths, std::vector<int>(static_cast<std::size_t>(c.columns), 100)) << c.name;
    }

    auto object = Load({"a", "b"}, 5);
    ::ListBox& list = List(*object);
    EXPECT_EQ(list.ItemAt(150, 2 * 18 + 5), 5);  // the empty right cell of the last row
    RenderRect cell{};
    EXPECT_FALSE(list.GetItemRect(5, cell));
    EXPECT_TRUE(list.GetItemRect(4, cell));
    EXPECT_EQ(ClipText(cell), "0,36,100,54");
    int row = 0;
    int column = 0;
    EXPECT_TRUE(list.GetCellPosition(3, row, column));
    EXPECT_EQ(row, 1);
    EXPECT_EQ(column, 1);
    EXPECT_FALSE(list.GetCellPosition(-1, row, column));
}

TEST_F(ListBox, RowAndHeaderHeightsAreWorkedOutAtUpdate) {
    auto object = Load({"a"}, 3);
    ::ListBox& list = List(*object);
    EXPECT_EQ(list.CharWidth, 5);
    EXPECT_EQ(list.CharHeight, 10);
    EXPECT_EQ(list.ItemHeight, 18);  // "W" + 2 x TextPadding, whatever was loaded
    EXPECT_EQ(list.HeaderHeight, 18);  // 0 became the row height
    list.TextPadding = 1;
    list.Update();
    EXPECT_EQ(list.ItemHeight, 12);
    EXPECT_EQ(list.HeaderHeight, 18);  // and stays
    list.AutoItemHeight = false;
    list.ItemHeight = 7;
    list.Update();
    EXPECT_EQ(list.ItemHeight, 7);
}

TEST_F(ListBox, MeasuredWidthsFollowTheTextsAndTheHeaders) {
    auto object = Load({"Code", "A long name"}, 0);
    ::ListBox& list = List(*object);
    list.AutoItemWidth = true;
    list.Items.items = {"1101", "x", "123456789", "yy", "z\n"};
    list.Update();
    // Widest text (5 px a character) + 2 x 4; the header counts in its font.
    EXPECT_EQ(list.ColumnWidths, (std::vector<int>{45 + 8, 55 + 8}));

    list.Items.items[1] = "a much longer name";  // no Invalidate: widths kept
    list.Update();
    EXPECT_EQ(list.ColumnWidths[1], 63);
    list.Invalidate();
    list.Update();
    EXPECT_EQ(list.ColumnWidths[1], 90 + 8);

    // A screen that changes the headers: the widths follow at the next update,
    // new columns at ItemWidth until measured.
    list.AutoItemWidth = false;
    list.Headers.items.push_back("Price");
    EXPECT_EQ(list.ColumnWidth(2), 100);
    list.Update();
    EXPECT_EQ(list.ColumnWidths.size(), 3u);
    EXPECT_EQ(list.ColumnWidths[2], 100);
    list.Headers.items.clear();  // no headers: one column of all items
    list.AutoItemWidth = true;
    list.Invalidate();
    list.Update();
    EXPECT_EQ(list.ColumnCount(), 1);
    EXPECT_EQ(list.ColumnWidths, std::vector<int>{90 + 8});
    EXPECT_EQ(list.RowCount(), 5);
    device_.ClearCalls();
    list.Draw();  // draws with one column
    EXPECT_EQ(Named("DrawText").size(), 5u);
}

TEST_F(ListBox, HitTestsWithAFrozenColumnScrolled30Pixels) {
    auto object = Load({"a", "b", "c"}, 20);  // 7 rows, the last partly filled
    ::ListBox& list = List(*object);
    list.ColumnWidths = {50, 60, 200};
    list.FreezeColumns = 1;
    list.ShowHeader = true;
    list.HScrollBar->Position = 30;
    list.VScrollBar->Position = 9;
    list.Update();
    ASSERT_EQ(list.ScrollX, 30);
    ASSERT_EQ(list.ScrollY, 9);
    ASSERT_EQ(list.HeaderBand, 18);
    ASSERT_EQ(list.FrozenWidth, 50);

    struct Case {
        int x, y;
        int item;
    };
    const Case cases[] = {
        {5, 20, 0},      // (20 + 9 - 18) / 18: row 0, the frozen column
        {25, 20, 0},     // column 1 slid under the frozen one: the frozen wins
        {50, 20, 1},     // column 1 starts at 50 - 30
        {79, 20, 1},
        {80, 20, 2},
        {279, 20, 2},
        {280, 20, -1},   // past the last column
        {5, 17, -1},     // the header band
        {5, 18, 0},
        {5, 26, 0},
        {5, 27, 3},      // row 1
        {100, 126, 20},  // row 6: the empty cell of the partly filled last row
        {5, 135, -1},    // below the last row
    };
    for (const Case& c : cases) EXPECT_EQ(list.ItemAt(c.x, c.y), c.item) << c.x << "," << c.y;
    EXPECT_EQ(list.RowAt(17), -1);
    EXPECT_EQ(list.RowAt(28), 1);

    RenderRect cell{};
    ASSERT_TRUE(list.GetItemRect(0, cell));
    EXPECT_EQ(ClipText(cell), "0,9,50,27");
    ASSERT_TRUE(list.GetItemRect(4, cell));
    EXPECT_EQ(ClipText(cell), "20,27,80,45");

    list.FreezeColumns = -1;  // freezes nothing: every column scrolls
    EXPECT_EQ(list.ItemAt(5, 20), 0);
    EXPECT_EQ(list.ItemAt(25, 20), 1);
    ASSERT_TRUE(list.GetItemRect(0, cell));
    EXPECT_EQ(cell.left, -30);

    list.AutoItemHeight = false;
    for (int height : {0, -5}) {
        list.ItemHeight = height;
        EXPECT_EQ(list.RowAt(40), -1) << height;
        EXPECT_EQ(list.ItemAt(5, 40), -1) << height;
    }
}

TEST_F(ListBox, EachCellIsClippedToTheListAndRightOfTheFrozenColumns) {
    auto object = Load({"a", "b", "c"}, 9);
    ::ListBox& list = List(*object);
    list.ColumnWidths = {50, 60, 200};
    list.FreezeColumns = 1;
    list.ShowHeader = true;
    list.Height = 50;
    list.HScrollBar->Position = 30;
    list.VScrollBar->Position = 9;
    list.Update();
    device_.SetClip(nullptr);
    device_.ClearCalls();
    list.Draw();
    std::vector<std::string> clips;
    for (const auto& text : Named("DrawText")) clips.push_back(text.text + " " + ClipText(text.clip));
    // Desktop pixels: the list is at (10, 20), 50 high. Header cells run from
    // y 0 to 18 + 1; item cells start below the band; row 0 is 9 pixels
    // scrolled up; row 2 is cut at the list's bottom.
    EXPECT_EQ(clips, (std::vector<std::string>{
                         "a 10,20,61,39", "b 60,20,91,39", "c 90,20,211,39",
                         "i0 10,38,61,48", "i1 60,38,91,48", "i2 90,38,211,48",
                         "i3 10,47,61,66", "i4 60,47,91,66", "i5 90,47,211,66",
                         "i6 10,65,61,71", "i7 60,65,91,71", "i8 90,65,211,71",
                     }));
    EXPECT_EQ(Named("DrawText")[3].values, (std::vector<int>{10 + 4, 20 + 18 - 9 + 4}));
    EXPECT_EQ(ClipText(device_.GetClip()), "0,0,640,480");  // put back
}

TEST_F(ListBox, TextAnchorFollowsTheFontsAlignment) {
    auto object = Load({"a"}, 1);
    ::ListBox& list = List(*object);
    list.GridColor.A = 0.0f;
    struct Case {
        int halign, valign;
        int x, y;  // the drawn text's corner in the 100 x 18 cell at (10, 20), "i0" 10 x 10
    };
    const Case cases[] = {
        {0, 0, 14, 24}, {1, 0, 96, 24}, {2, 0, 55, 24}, {0, 1, 14, 20}, {0, 2, 14, 28}, {0, 3, 14, 24},
    };
    for (const Case& c : cases) {
        list.Font.HAlign = c.halign;
        list.Font.VAlign = c.valign;
        device_.ClearCalls();
        list.Draw();
        const auto texts = Named("DrawText");
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].values, (std::vector<int>{c.x, c.y})) << c.halign << "/" << c.valign;
    }
}

TEST_F(ListBox, OwnerDrawingTakesTheCellsWithTheCanvasReady) {
    auto object = Load({"a", "b"}, 3);
    ::ListBox& list = List(*object);
    list.ShowHeader = true;
    list.HeaderFont.Size = 20;
    list.Update();
    CellPainter painter;
    EventHandlers h = list.Handlers;
    h.Owner = &painter;
    ::ListBox::BindDrawItem(h, &CellPainter::Item);
    ::ListBox::BindDrawHeaderCell(h, &CellPainter::Header);
    list.Handlers = h;
    list.Draw();
    EXPECT_TRUE(Named("DrawText").empty());
    EXPECT_EQ(painter.calls, (std::vector<std::string>{
                                 "header 0 0,0,100,18",
                                 "header 1 100,0,200,18",
                                 "item 0 0,18,100,36 pen 14,42 clip 0,18,101,37 size 10",
                                 "item 1 100,18,200,36 pen 114,42 clip 100,18,201,37 size 10",
                                 "item 2 0,36,100,54 pen 14,60 clip 0,36,101,55 size 10",
                             }));
}

TEST_F(ListBox, SelectionAndHotRowFollowThePointer) {
    auto object = Load({"a"}, 4);
    ::ListBox& list = List(*object);
    list.ShowHeader = true;
    list.Update();
    desktop_->AttachControl(object->GetControl());
    EventLog log;
    log.BindAll(list);

    struct Step {
        int y;
        int rowIndex;
    };
    const Step steps[] = {{20 + 18 + 20, 1}, {20 + 10, 1}, {20 + 18 + 4 * 18 + 5, -1}, {20 + 18, 0}};
    for (const Step& s : steps) {
        desktop_->OnButtonDown(0, 15, s.y);
        desktop_->OnButtonUp(0, 15, s.y);
        EXPECT_EQ(list.RowIndex, s.rowIndex) << s.y;
    }
    list.Selectable = false;
    desktop_->OnButtonDown(0, 15, 20 + 18 + 40);
    EXPECT_EQ(list.RowIndex, 0);
    desktop_->OnButtonUp(0, 15, 20 + 18 + 40);
    list.Selectable = true;

    // The hot row: painted only while hovered, in a visible colour, off the
    // selected row; the header band keeps it.
    list.HotSpotColor = ColorRGBA{0.0f, 1.0f, 0.0f, 0.5f};
    auto hotFills = [&] {
        device_.ClearCalls();
        list.Draw();
        int fills = 0;
        for (const auto& fill : Named("FillRect")) fills += fill.color == 0x7F00FF00u ? 1 : 0;
        return fills;
    };
    desktop_->OnMouseMove(15, 20 + 18 + 40);  // row 2
    EXPECT_EQ(list.HotRow, 2);
    EXPECT_EQ(hotFills(), 1);
    desktop_->OnMouseMove(15, 25);  // the header band
    EXPECT_EQ(list.HotRow, 2);
    desktop_->OnMouseMove(15, 20 + 18 + 5);  // the selected row
    EXPECT_EQ(hotFills(), 0);
    desktop_->OnMouseMove(15, 20 + 18 + 40);
    desktop_->OnMouseMove(500, 400);  // off the list
    EXPECT_EQ(list.HotRow, 2);
    EXPECT_EQ(hotFills(), 0);
    list.HotSpotColor.A = 0.0f;
    desktop_->OnMouseMove(15, 20 + 18 + 40);
    EXPECT_EQ(hotFills(), 0);
    EXPECT_EQ(std::count(log.events.begin(), log.events.end(), "down 0 5,38"), 1);
}

TEST_F(ListBox, HeaderIsDrawnOverAHalfScrolledSelection) {
    auto object = Load({"a"}, 10);
    ::ListBox& list = List(*object);
    list.ShowHeader = true;
    list.RowIndex = 1;
    list.VScrollBar->Position = 20;  // row 1 is 2 pixels into the item area
    list.Update();
    list.Draw();
    const auto fills = Named("FillRect");
    ASSERT_GE(fills.size(), 3u);
    EXPECT_EQ(fills[1].values, (std::vector<int>{10, 20 + 18 - 2, 100, 18}));  // the selection
    EXPECT_EQ(fills[1].color, PackColor(list.HighlightColor));
    EXPECT_EQ(fills[2].color, PackColor(list.HeaderColor));  // over it

    list.VScrollBar->Position = 28;  // more than half of row 1 above the item area
    list.Update();
    device_.ClearCalls();
    list.Draw();
    EXPECT_EQ(Named("FillRect")[1].color, PackColor(list.HeaderColor));
}

TEST_F(ListBox, BarsRangeVisibilityAndPlacement) {
    auto object = Load({"a", "b", "c"}, 12);  // 4 rows of 18 under a 100-high list; 300 wide under 200
    ::ListBox& list = List(*object);
    EXPECT_EQ(list.VScrollBar->Max, 0);
    EXPECT_FALSE(list.VScrollBar->Visible);
    EXPECT_EQ(list.HScrollBar->Max, 100);
    EXPECT_TRUE(list.HScrollBar->Visible);
    EXPECT_EQ(ClipText({list.VScrollBar->Left, list.VScrollBar->Top, list.VScrollBar->Width, list.VScrollBar->Height}),
              "210,20,16,100");
    EXPECT_EQ(ClipText({list.HScrollBar->Left, list.HScrollBar->Top, list.HScrollBar->Width, list.HScrollBar->Height}),
              "10,120,200,16");

    list.Height = 72;  // the rows fit exactly, but the header scrolls too
    list.ShowHeader = true;
    list.Update();
    EXPECT_EQ(list.VScrollBar->Max, 18);

    struct Case {
        bool autoScroll;
        int scrollType;
        bool vertical, horizontal;
    };
    list.Height = 200;
    list.Width = 400;  // nothing overflows
    const Case cases[] = {{true, 3, true, true}, {false, 0, false, false}, {true, 0, false, false},
                          {false, 1, true, false}, {false, 2, false, true}};
    for (const Case& c : cases) {
        list.AutoScroll = c.autoScroll;
        list.ScrollType = c.scrollType;
        list.Update();
        EXPECT_EQ(list.VScrollBar->Visible, c.vertical) << c.scrollType;
        EXPECT_EQ(list.HScrollBar->Visible, c.horizontal) << c.scrollType;
    }

    list.VScrollBar->ParentAlign = 1;
    list.HScrollBar->ParentAlign = 1;
    list.Update();
    EXPECT_EQ(list.VScrollBar->Left, 10 - 16);
    EXPECT_EQ(list.HScrollBar->Top, 20 - 16);
    list.VScrollBar->ParentAlign = 2;
    list.VScrollBar->Left = 3;
    list.Left = 50;
    list.Update();
    EXPECT_EQ(list.VScrollBar->Left, 3);
    EXPECT_EQ(list.HScrollBar->Left, 50);

    // A list without height keeps an empty vertical range, frame after frame.
    list.Height = 0;
    for (int frame = 0; frame < 3; ++frame) {
        list.Update();
        EXPECT_EQ(list.VScrollBar->Max, 0);
    }
}

TEST_F(ListBox, WheelScrollsByPixelsWithinTheRange) {
    auto object = Load({"a"}, 20);  // 360 pixels of rows under 100
    ::ListBox& list = List(*object);
    struct Screen {
        int seen = -1;
        ::ListBox* list = nullptr;
        void Wheel(::ControlBase*, int) { seen = list->ScrollY; }
    } screen;
    screen.list = &list;
    EventHandlers h = list.Handlers;
    h.Owner = &screen;
    h.Wheel.Bind(&Screen::Wheel);
    list.Handlers = h;
    list.OnWheel(1);
    EXPECT_EQ(list.ScrollY, 1);
    EXPECT_EQ(screen.seen, 1);  // the handler sees the new offset
    list.OnWheel(-5);
    EXPECT_EQ(list.ScrollY, 0);
    list.OnWheel(1000);
    EXPECT_EQ(list.ScrollY, 260);
}

// `rows` rows 20 px high in a list `height` px high whose drag bar is 15 px.
void FillWithRows(::ListBox& list, std::size_t rows, int height) {
    list.Items.items.assign(rows, "row");
    list.AutoItemHeight = false;
    list.ItemHeight = 20;
    list.Height = height;
    list.VScrollBar->DragBar->Height = 15;
    list.Update();
}

TEST_F(ListBox, LongListDragsToItsLastRowWithoutOverflow) {
    auto object = Load({"a"}, 0);
    ::ListBox& list = List(*object);
    FillWithRows(list, 120000, 1030);  // the bar's track: 1030 - 2 x 15
    ASSERT_EQ(list.VScrollBar->Max, 120000 * 20 - 1030);
    desktop_->AttachControl(object->GetControl());
    const int x = list.VScrollBar->Left + 8;
    desktop_->OnButtonDown(0, x, 20 + 15 + 5);
    desktop_->OnMouseMove(x, 20 + 15 + 5 + 900);
    EXPECT_EQ(list.VScrollBar->Position, 2191952);  // 2,398,970 x 900 / 985
    desktop_->OnMouseMove(x, 3000);
    desktop_->OnButtonUp(0, x, 3000);
    list.Update();
    EXPECT_EQ(list.ScrollY, 120000 * 20 - 1030);
    RenderRect last{};
    ASSERT_TRUE(list.GetItemRect(119999, last));
    EXPECT_EQ(last.bottom, 1030);
    EXPECT_EQ(list.ItemAt(5, 1029), 119999);
}

TEST_F(ListBox, DetachingDuringABarDragEndsTheDrag) {
    auto object = Load({"a"}, 0);
    ::ListBox& list = List(*object);
    FillWithRows(list, 200, 230);
    ControlBase* control = object->GetControl();
    desktop_->AttachControl(control);
    ScrollBarDragBar* drag = list.VScrollBar->DragBar;
    const int x = list.VScrollBar->Left + 8;
    desktop_->OnMouseMove(x, 20 + 15 + 5);
    desktop_->OnButtonDown(0, x, 20 + 15 + 5);
    desktop_->OnMouseMove(x, 20 + 15 + 50);
    ASSERT_TRUE(drag->Dragging);
    const int position = list.VScrollBar->Position;
    ASSERT_GT(position, 0);

    desktop_->DetachControl(control);  // the screen is hidden mid-drag
    EXPECT_FALSE(drag->Dragging);
    EXPECT_FALSE(drag->Pressed);
    EXPECT_FALSE(drag->Hovered);
    EXPECT_EQ(desktop_->GetPressedControl(), nullptr);
    desktop_->AttachControl(control);
    desktop_->OnMouseMove(x, 20 + 15 + 120);  // no button held: the bar stays
    desktop_->OnMouseMove(x, 20 + 15 + 150);
    list.Update();
    EXPECT_EQ(list.VScrollBar->Position, position);
    // A press works again: the bar drags from where it is.
    desktop_->OnMouseMove(x, drag->Top + 5);
    desktop_->OnButtonDown(0, x, drag->Top + 5);
    EXPECT_EQ(desktop_->GetPressedControl(), drag);
    desktop_->OnButtonUp(0, x, drag->Top + 5);
    EXPECT_EQ(list.VScrollBar->Position, position);
    desktop_->DetachControl(control);
}

TEST_F(ListBox, DrawingFromTheFirstVisibleRowLogsWhatTheWholeWalkLogs) {
    ListBoxScene scene;
    for (int where : {0, 1, 2}) {
        scene.ScrollTo(where);
        scene.device.ClearCalls();
        scene.list.DrawItems();
        const auto fromVisible = DescribeCalls(scene.device);
        scene.device.ClearCalls();
        scene.list.DrawItemsFrom(0);  // every item from the first, as the clip tests skip them
        EXPECT_EQ(DescribeCalls(scene.device), fromVisible) << where;
        EXPECT_GT(fromVisible.size(), 4u * 30u * 3u) << where;  // 4 columns of 30-odd rows
    }
}

TEST_F(ListBox, BenchmarkLoopIssuesTheListsCalls) {
    ListBoxScene scene;
    for (int where : {0, 1, 2}) {
        scene.ScrollTo(where);
        scene.device.ClearCalls();
        scene.DrawList();
        const auto list = DescribeCalls(scene.device);
        scene.device.ClearCalls();
        scene.DrawDirect();
        const auto direct = DescribeCalls(scene.device);
        ASSERT_EQ(list.size(), direct.size()) << where;
        for (std::size_t i = 0; i < list.size(); ++i) ASSERT_EQ(list[i], direct[i]) << where << " " << i;
    }
}

TEST_F(ListBox, PropertiesRoundTripWithTheBarsAlignmentFirst) {
    ::ListBox list;
    list.Items.items = {"1101\n", "TSMC"};
    list.Headers.items = {"Code\n", "Name"};
    list.RowIndex = 1;
    list.FreezeColumns = 1;
    list.ShowHeader = true;
    list.ScrollType = ::ListBox::SCROLL_BOTH;
    list.HeaderFont.Bold = true;
    list.VScrollBar->ParentAlign = 1;
    list.HScrollBar->ParentAlign = 2;
    const auto [saved, again] = RoundTrip(list, 8);
    EXPECT_EQ(saved, again);
    auto first = [&](const std::string& prefix) {
        for (const std::string& line : saved) {
            if (line.rfind(prefix, 0) == 0) return line;
        }
        return std::string();
    };
    EXPECT_EQ(first("VScrollBar."), "VScrollBar.ParentAlign=PA_LEFT:5");
    EXPECT_EQ(first("HScrollBar."), "HScrollBar.ParentAlign=PA_NONE:5");
    EXPECT_EQ(first("ScrollType"), "ScrollType=SCROLL_BOTH:5");

    // A layout without a header font takes the item font.
    DesignerObject object(nullptr, 8, "list");
    object.Properties.erase(object.Properties.begin() + object.FindProperty("HeaderFont"));
    SetProperty(object, "Font", "");
    object.Properties[static_cast<std::size_t>(object.FindProperty("Font"))].Font.Size = 23;
    object.ApplyProperties();
    EXPECT_EQ(List(object).HeaderFont.Size, 23);
}

}  // namespace suite
}  // namespace
