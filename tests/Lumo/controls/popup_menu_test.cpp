// PopupMenu: hit bands, choosing and hiding, automatic sizing, the highlight
// and owner-drawn items.
#include "Lumo/controls/ImageControlSupport.h"
#include "controls/PopupMenu.h"

namespace {
namespace suite {

// Tests drive the menu directly through its mouse handlers, with no desktop in between. A move
// sets HotItem, a click turns that into ItemIndex and hides the menu, and drawing is checked
// through the calls recorded by the device. The layout is 5 pixels of margin, then items of 10
// pixels each, so item i starts at 5 + 10 * i.
class PopupMenu : public ControlTest {
protected:
    // Three items 10 pixels apart, 60 x 40 at (0, 0), not sizing itself.
    static void Fill(::PopupMenu& menu) {
        Placed(&menu, 0, 0, 60, 40);
        menu.Items.items = {"one\n", "two\n", "three"};
        // With automatic sizing on, an update would replace the 60 x 40 size and the item height
        // with measured ones.
        menu.AutoSize = false;
        menu.Font.Size = kFontSize;
    }
    static void Watch(::PopupMenu& menu, KindEventLog& log) {
        EventHandlers handlers = menu.Handlers;
        handlers.Owner = &log;
        handlers.Kind1.Bind(&KindEventLog::Changed);
        menu.Handlers = handlers;
    }
};

// Item 1 covers y 15 to 24 and item 2 covers 25 to 34. The top margin still counts as item 0,
// while the bottom margin from 35 on hits nothing.
TEST_F(PopupMenu, HitBandsHaveHalfAnItemOfMargin) {
    ::PopupMenu menu;
    Fill(menu);
    const struct {
        int y;
        int item;
    } cases[] = {{0, 0}, {3, 0}, {14, 0}, {15, 1}, {16, 1}, {34, 2}, {35, -1}, {37, -1}, {-30, -1}};
    for (const auto& c : cases) {
        menu.OnMouseMove(5, c.y);
        EXPECT_EQ(menu.HotItem, c.item) << "y " << c.y;
    }
}

TEST_F(PopupMenu, ItemHeightOfZeroOrLessMakesNoItemHot) {
    ::PopupMenu menu;
    Fill(menu);
    for (int height : {0, -4}) {
        menu.ItemHeight = height;
        menu.OnMouseMove(5, 3);
        EXPECT_EQ(menu.HotItem, -1) << height;
        menu.Hovered = true;
        menu.Draw();  // nothing divides, nothing is highlighted
    }
}

TEST_F(PopupMenu, ClickChoosesHidesAndReportsOnlyAChange) {
    ::PopupMenu menu;
    Fill(menu);
    KindEventLog log;
    Watch(menu, log);
    // The second click on item 1 raises no change. A click in the bottom margin sets the index to
    // -1, which counts as a change once.
    const struct {
        int y;
        int index;
        int changes;
    } clicks[] = {{16, 1, 1}, {18, 1, 1}, {37, -1, 2}, {37, -1, 2}, {3, 0, 3}};
    for (const auto& c : clicks) {
        menu.Show();
        // OnClick takes no position, so the move before it decides what is chosen.
        menu.OnMouseMove(5, c.y);
        menu.OnClick();
        EXPECT_EQ(menu.ItemIndex, c.index) << "y " << c.y;
        EXPECT_EQ(log.changed, c.changes) << "y " << c.y;
        EXPECT_FALSE(menu.Visible);
    }
    menu.Show();
    menu.OnMouseLeave();
    EXPECT_FALSE(menu.Visible);
    EXPECT_EQ(menu.ItemIndex, 0);  // kept across showings
}

TEST_F(PopupMenu, AutoSizeMeasuresTheItems) {
    ::PopupMenu menu;
    Fill(menu);
    menu.AutoSize = true;
    menu.ItemHeight = 25;  // as a layout might give it
    menu.Update();
    EXPECT_EQ(menu.ItemHeight, 10);
    EXPECT_EQ(menu.Width, 5 * 5 + 10);  // "three" and one item of indent
    EXPECT_EQ(menu.Height, 40);
    // With no items only the margins remain: 10 pixels each way.
    menu.Items.items.clear();
    menu.Update();
    EXPECT_EQ(menu.Width, 10);
    EXPECT_EQ(menu.Height, 10);
}

TEST_F(PopupMenu, HighlightFollowsThePointerOnly) {
    ::PopupMenu menu;
    Fill(menu);
    menu.Color.A = 0.0f;  // no background: fills are the highlight's
    menu.OnMouseMove(5, 26);
    menu.Hovered = true;
    menu.Update();
    menu.Draw();
    auto fills = Named("FillRect");
    ASSERT_EQ(fills.size(), 1u);
    // Values are left, top, width and height: y 26 lies in item 2, whose band starts at 5 + 2 * 10
    // = 25 and spans the menu's full width.
    EXPECT_EQ(fills[0].values, (std::vector<int>{0, 25, 60, 10}));
    const auto texts = Named("DrawText");
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[1].text, "two");
    EXPECT_EQ(texts[1].values, (std::vector<int>{5, 15}));

    device_.ClearCalls();
    menu.Hovered = false;  // the pointer left the menu
    menu.Update();
    menu.Draw();
    EXPECT_TRUE(Named("FillRect").empty());
}

// Records each call as "index:left,top,right,bottom". It returns true, and the menu then draws no
// text of its own.
struct ItemPainter {
    std::vector<std::string> drawn;
    // The signature a list's or a memo's painter has: one painter serves all three.
    bool Paint(ControlBase*, int index, const RenderRect& rect) {
        drawn.push_back(std::to_string(index) + ":" + std::to_string(rect.left) + "," + std::to_string(rect.top) + "," +
                        std::to_string(rect.right) + "," + std::to_string(rect.bottom));
        return true;
    }
};

TEST_F(PopupMenu, BoundItemPainterReplacesTheText) {
    ::PopupMenu menu;
    Fill(menu);
    ItemPainter painter;
    EventHandlers handlers = menu.Handlers;
    handlers.Owner = &painter;
    handlers.Kind4.Bind(&ItemPainter::Paint);
    menu.Handlers = handlers;
    menu.Draw();
    EXPECT_TRUE(Named("DrawText").empty());
    // Rectangles keep the menu's width of 60 but start at the indent of 5, so the right edge is
    // 65.
    EXPECT_EQ(painter.drawn, (std::vector<std::string>{"0:5,5,65,15", "1:5,15,65,25", "2:5,25,65,35"}));
}

// ItemHeight 14 differs from the measured 10 and can persist because Fill turns automatic sizing
// off; index 2 is the last of the three items.
TEST_F(PopupMenu, PropertiesRoundTrip) {
    ::PopupMenu menu;
    Fill(menu);
    menu.ItemIndex = 2;
    menu.ItemHeight = 14;
    menu.HighlightColor = ColorRGBA{1.0f, 0.0f, 0.0f, 1.0f};
    const auto [saved, again] = RoundTrip(menu, 14);
    EXPECT_EQ(saved, again);
}

}  // namespace suite
}  // namespace
