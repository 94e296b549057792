// The stock selection screen on its real layout (win32/res/stockselectui.xml)
// over a WickCenter's stockSelection: the padded two-column list, the tick
// hit area of the template, drags, select all, OK and Close, and layouts
// that lack a control.
#include "support/ScreenHarness.h"
#include "win32/ServiceTestSupport.h"

#include "controls/BitCheckBox.h"
#include "controls/CheckBox.h"
#include "controls/ControlBase.h"
#include "controls/ListBox.h"
#include "http/UrlText.h"
#include "screens/StockSelectUI.h"
#include "wickcenter/WickCenter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

// GCC 12 at -O3 reports reading a stock's std::atomic<bool> "checked" mark as
// writing past a zero-sized region; GCC 13 does not.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif

namespace {

using testsupport::ScreenHarness;

const std::vector<std::pair<std::string, std::string>> kStocks = {
    {"0050", "元大台灣50"}, {"2330", "台積電"}, {"2317", "鴻海"}, {"2454", "聯發科"}, {"2412", "中華電"}};

// Replaces the array's contents with `count` new records, all carrying the same tick. Past the
// five table entries the codes and names cycle, and the index is appended to keep each code
// distinct: i = 7 takes entry 2 and becomes "2317-7", while the name repeats unchanged.
void Fill(GCArray<WickCenter::StockInfo>& array, std::size_t count, bool checked = false) {
    array.Clear();
    for (std::size_t i = 0; i < count; ++i) {
        auto* stock = new WickCenter::StockInfo();
        const auto& [code, name] = kStocks[i % kStocks.size()];
        stock->code = i < kStocks.size() ? code : code + "-" + std::to_string(i);
        stock->name = name;
        stock->checked = checked;
        array.Append(stock);
        // Gives up the reference held since new. The tests go on reading the record through the
        // array, so the array's own reference is what keeps it alive.
        stock->Release();
    }
}

// Where cell `index` draws the tick box template: its top-left corner on the screen.
std::pair<int, int> CellCorner(StockSelectUI* screen, int index) {
    ListBox* list = screen->GetStockListBox();
    RenderRect cell{};
    EXPECT_TRUE(list->GetItemRect(index, cell));
    // Half of the height the template leaves free in the cell, which centres it vertically; the
    // same margin is then used as the left inset. A cell 40 high with a template 20 high gives m =
    // 10. Cell coordinates are relative to the list, so the list's own position is added.
    const int m = (cell.bottom - cell.top - screen->GetItemCheck()->Height) / 2;
    return {list->Left + cell.left + m, list->Top + cell.top + m};
}

// A screen point of cell `index`, `dx` from the template's left edge.
std::pair<int, int> CellPoint(StockSelectUI* screen, int index, int dx) {
    const auto [x, y] = CellCorner(screen, index);
    return {x + dx, y + 2};
}

class StockSelectUi : public ::testing::Test {
protected:
    // The harness folder has to be current before the harness starts. MissingControls later writes
    // its cut-down layouts into that same folder.
    void SetUp() override {
        harness_.MakeFolderCurrent();
        harness_.Start();
    }
    // The selection is filled before Refresh, which builds the list from it, and one frame runs
    // before the caller measures or clicks. A layout that fails to load yields null, so callers
    // assert on the result first.
    StockSelectUI* Open(std::size_t stocks) {
        Fill(center_.stockSelection, stocks);
        auto* screen = new StockSelectUI();
        if (!screen->Load(true)) return nullptr;
        screen->Refresh();
        harness_.Tick();
        return screen;
    }
    bool Checked(std::size_t index) const { return center_.stockSelection.At(index)->checked; }
    void ClickAt(std::pair<int, int> point) { harness_.Click(point.first, point.second); }
    static void ClickCentre(ScreenHarness& harness, const ControlBase* control) {
        harness.Click(control->Left + control->Width / 2, control->Top + control->Height / 2);
    }

    ScreenHarness harness_;
    // Declared after harness_, so it is constructed after the harness and destroyed before it.
    WickCenter center_{nullptr};
};

TEST_F(StockSelectUi, ThreeStocksGiveTwoFullRowsAndTheFourthCellStaysBlank) {
    StockSelectUI* screen = Open(3);
    ASSERT_NE(screen, nullptr);
    ListBox* list = screen->GetStockListBox();
    // Three stocks in two columns need a second row, and the list is padded to 4 items so that
    // this row is full.
    EXPECT_EQ(list->Items.items.size(), 4u);
    EXPECT_EQ(list->ItemWidth, list->Width / 2);
    EXPECT_EQ(list->ColumnCount(), 2);
    // Two cells side by side, each half of the list.
    for (int index : {0, 1, 2, 3}) {
        RenderRect cell;
        ASSERT_TRUE(list->GetItemRect(index, cell));
        EXPECT_EQ(cell.left, index % 2 == 0 ? 0 : list->Width / 2) << index;
        EXPECT_EQ(cell.right - cell.left, list->Width / 2) << index;
    }
    EXPECT_FALSE(screen->GetControl("NoneLabel")->Visible);
    EXPECT_FALSE(screen->GetItemCheck()->Visible);
    // Forgets the frames already drawn by Open, so the counts below cover exactly one frame and a
    // caption drawn once counts as 1.
    harness_.Device().ClearCalls();
    harness_.Tick();
    std::vector<std::string> texts;
    for (const auto& call : harness_.Device().CallsNamed("DrawText")) texts.push_back(call.text);
    for (const char* text : {"0050 元大台灣50", "2330 台積電", "2317 鴻海"}) {
        EXPECT_EQ(std::count(texts.begin(), texts.end(), text), 1) << text;
    }
    // Cell 3 is the padding and has no record behind it: the click must be harmless and must not
    // reach a neighbouring stock.
    ClickAt(CellPoint(screen, 3, 2));
    for (std::size_t i = 0; i < 3; ++i) EXPECT_FALSE(Checked(i));
}

TEST_F(StockSelectUi, TheCaptionBelongsToTheHitAreaButNotWhatLiesRightOfIt) {
    StockSelectUI* screen = Open(3);
    ASSERT_NE(screen, nullptr);
    CheckBox* check = screen->GetItemCheck();
    ClickAt(CellPoint(screen, 1, 2));  // the box
    EXPECT_TRUE(Checked(1));
    // Three pixels into the caption text. The click before ticked the stock, so a hit here shows
    // as the tick going away again.
    ClickAt(CellPoint(screen, 1, check->Width + check->CaptionPadding + 3));  // the caption
    EXPECT_FALSE(Checked(1));
    // One template serves every cell, so it is given cell 1's text before its full width is
    // measured. The next click lands 4 pixels beyond that width; the stock is unticked at this
    // point, so a wrong hit would show as a tick.
    check->Caption = "2330 台積電";
    check->Update();
    ClickAt(CellPoint(screen, 1, check->GetFullWidth() + 4));
    EXPECT_FALSE(Checked(1));
    EXPECT_FALSE(Checked(0));
}

TEST_F(StockSelectUi, DraggingTheListScrollsWithoutTicking) {
    StockSelectUI* screen = Open(40);
    ASSERT_NE(screen, nullptr);
    ListBox* list = screen->GetStockListBox();
    // The drag starts on the tick area of cell 2, where a plain click would have ticked the stock.
    auto [x, y] = CellPoint(screen, 2, 2);
    harness_.Move(x, y);
    harness_.Press(x, y);
    // Moves up 60 pixels in steps of 10, with a frame after each step so that the list sees a
    // gradual drag, not one jump.
    for (int step = 1; step <= 6; ++step) {
        harness_.Move(x, y - step * 10);
        harness_.Tick();
    }
    harness_.Release(x, y - 60);
    EXPECT_GT(list->VScrollBar->Position, 0);
    for (std::size_t i = 0; i < 6; ++i) EXPECT_FALSE(Checked(i)) << i;
}

TEST_F(StockSelectUi, SelectAllAndUnselectAllLeaveSelectedStocksUntilOk) {
    StockSelectUI* screen = Open(5);
    ASSERT_NE(screen, nullptr);
    // A separate, ticked record that is not shared with the selection on screen. If either label
    // touched the accepted list, its size or its tick would change.
    Fill(center_.selectedStocks, 1, true);
    ClickCentre(harness_, screen->GetControl("SelectAllLabel"));
    for (std::size_t i = 0; i < 5; ++i) EXPECT_TRUE(Checked(i));
    ClickCentre(harness_, screen->GetControl("UnselectAllLabel"));
    for (std::size_t i = 0; i < 5; ++i) EXPECT_FALSE(Checked(i));
    ASSERT_EQ(center_.selectedStocks.Size(), 1u);
    EXPECT_TRUE(center_.selectedStocks.At(0)->checked);
}

TEST_F(StockSelectUi, OkHandsEveryRecordOverWithItsTickAndCloseKeepsTheOldList) {
    StockSelectUI* screen = Open(5);
    ASSERT_NE(screen, nullptr);
    ClickAt(CellPoint(screen, 0, 2));
    ClickAt(CellPoint(screen, 3, 2));
    ClickCentre(harness_, screen->GetControl("OkButton"));
    EXPECT_FALSE(screen->IsVisible());
    EXPECT_EQ(screen->GetResult(), 1);
    ASSERT_EQ(center_.selectedStocks.Size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        // Compares addresses: after OK both arrays hold the same record objects, not copies, and
        // the unticked ones are handed over too.
        EXPECT_EQ(center_.selectedStocks.At(i).Get(), center_.stockSelection.At(i).Get());
        EXPECT_EQ(center_.selectedStocks.At(i)->checked, i == 0 || i == 3) << i;
    }

    // Two new records replace the five in the selection, while the old five live on through
    // selectedStocks. The differing sizes tell the outcomes apart: OK would leave 2, Close must
    // leave 5.
    Fill(center_.stockSelection, 2);
    screen->Refresh();
    // OK hid the screen, so it has to be shown again before Close can be clicked.
    screen->SetVisible(true);
    harness_.Tick();
    ClickCentre(harness_, screen->GetControl("CloseButton"));
    EXPECT_FALSE(screen->IsVisible());
    EXPECT_EQ(screen->GetResult(), 2);
    EXPECT_EQ(center_.selectedStocks.Size(), 5u);
}

TEST_F(StockSelectUi, AnEmptySelectionShowsNoneLabelAndOkEmptiesTheSelected) {
    // Starts with three accepted stocks, so that accepting an empty selection has something to
    // remove.
    Fill(center_.selectedStocks, 3, true);
    StockSelectUI* screen = Open(0);
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->GetControl("NoneLabel")->Visible);
    EXPECT_TRUE(screen->GetStockListBox()->Items.items.empty());
    ClickCentre(harness_, screen->GetControl("OkButton"));
    EXPECT_EQ(center_.selectedStocks.Size(), 0u);
}

// Every control left out in turn: the screen loads, refreshes, draws, takes
// clicks and the actions without touching a missing control.
TEST_F(StockSelectUi, MissingControls) {
    // The full layout is read once and each pass cuts from this text, so exactly one control is
    // missing at a time.
    std::ifstream in(std::string(TARNWICK_SOURCE_DIR) + "/win32/res/stockselectui.xml");
    std::stringstream whole;
    whole << in.rdbuf();
    for (const char* name : {"BgPanel", "StockListBox", "OkButton", "CloseButton", "ItemCheck", "NoneLabel",
                             "SelectAllLabel", "UnselectAllLabel"}) {
        SCOPED_TRACE(name);
        // The dot does not match a line break, so the pattern relies on each object standing on a
        // single line of the layout. The leading whitespace goes with it.
        const std::regex line("\\s*<Object><Name>" + std::string(name) + "</Name>.*</Object>");
        // The temporary stream is destroyed at the end of this statement, which writes out and
        // closes the file before Open loads it. Opening it again in the next pass overwrites the
        // previous layout.
        std::ofstream(harness_.Folder().Path("stockselectui.xml")) << std::regex_replace(whole.str(), line, "");
        StockSelectUI* screen = Open(3);
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->GetControl(name), nullptr);
        harness_.Tick();
        harness_.Click(960, 450);
        // The handlers are called directly because the control that would normally trigger them
        // may be the one left out.
        screen->OnSelectAll(nullptr);
        screen->OnCellClick(nullptr, 0, 10, 10);
        screen->OnOk(nullptr);
        EXPECT_EQ(screen->GetResult(), 1);
        EXPECT_EQ(center_.selectedStocks.Size(), 3u);
        screen->Destroy();
        harness_.Tick();
    }
}

// The screen over the local AI service: ticks accepted with OK come back on
// the stocks of a later reply that has their codes, and are drawn ticked
// there; ticks left with Close are not carried.
class StockSelectUiReplies : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        harness_.MakeFolderCurrent();
        harness_.Start();
        LogInAndAuthorise();
    }
    // The service's next selection lists `codes`, none of them ticked; the
    // screen shows it once the reply has arrived.
    void Reply(const std::vector<std::string>& codes) {
        // Builds entries such as {"code":"2330","name":"股2330","checked":"0"}. As the service
        // never sends a tick, a tick drawn later must have been carried over by the program.
        std::string list;
        for (const std::string& code : codes) {
            if (!list.empty()) list += ",";
            list += R"({"code":")" + code + R"(","name":"股)" + code + R"(","checked":"0"})";
        }
        ASSERT_TRUE(services_->SetScenario("/tarnWickAiApi/api/tarnWick/strategyStockSelection",
                                           "body=" + UrlEncode(R"({"code":0,"list":[)" + list + "]}", true)));
        ASSERT_TRUE(center_->RequestStockSelection(1, GCArray<WickCenter::StrategyBlock>(), "", plat::kNoWindow));
        // The expected message count rises with each call, 1, 2, 3, so a message from an earlier
        // reply does not satisfy a later wait.
        ASSERT_TRUE(WaitFor(MSG_STOCK_SELECTION, nullptr, ++replies_));
        // One screen is kept across replies. OK and Close hide it, hence the SetVisible below.
        if (screen_ == nullptr) {
            screen_ = new StockSelectUI();
            ASSERT_TRUE(screen_->Load(true));
        }
        screen_->Refresh();
        screen_->SetVisible(true);
        harness_.Tick();
    }
    // The cells drawn with the tick mark in the next frame.
    std::vector<int> DrawnTicked() {
        auto* check = dynamic_cast<BitCheckBox*>(screen_->GetItemCheck());
        harness_.Device().ClearCalls();
        harness_.Tick();
        std::vector<int> cells;
        // Works back from pixels to cells: a mark belongs to the cell whose template corner equals
        // the mark's top-left corner. Cells come out in drawing order, and a mark that matches no
        // corner is dropped.
        for (const RenderRect& place : harness_.PlacesOf(check->Mark.Image)) {
            for (int index = 0; index < static_cast<int>(screen_->GetStockListBox()->Items.items.size()); ++index) {
                if (CellCorner(screen_, index) == std::pair{place.left, place.top}) cells.push_back(index);
            }
        }
        return cells;
    }
    void TickCell(int index) {
        const auto [x, y] = CellPoint(screen_, index, 2);
        harness_.Click(x, y);
    }
    void Press(const char* name) {
        const ControlBase* control = screen_->GetControl(name);
        harness_.Click(control->Left + control->Width / 2, control->Top + control->Height / 2);
    }

    ScreenHarness harness_;
    StockSelectUI* screen_ = nullptr;
    std::size_t replies_ = 0;
};

TEST_F(StockSelectUiReplies, ALaterReplyShowsTheTicksAcceptedEarlier) {
    Reply({"0050", "2330", "2317", "2454", "2412"});
    auto* check = dynamic_cast<BitCheckBox*>(screen_->GetItemCheck());
    ASSERT_NE(check, nullptr);
    ASSERT_TRUE(testsupport::PictureFits(check, check->Box.Image));
    ASSERT_TRUE(testsupport::PictureFits(check, check->Mark.Image));
    EXPECT_TRUE(DrawnTicked().empty());
    TickCell(1);
    TickCell(3);
    EXPECT_EQ(DrawnTicked(), (std::vector<int>{1, 3}));
    Press("OkButton");
    EXPECT_EQ(screen_->GetResult(), 1);

    // The accepted stocks return in other places: 2454 moves from cell 3 to 0 and 2330 from cell 1
    // to 2. Ticks must therefore follow the code, not the position; 1101 is new and stays blank.
    Reply({"2454", "1101", "2330"});
    EXPECT_EQ(DrawnTicked(), (std::vector<int>{0, 2}));
    TickCell(1);  // 1101, then left with Close: not accepted
    Press("CloseButton");
    EXPECT_EQ(screen_->GetResult(), 2);

    // 2330 keeps its tick through a second reply, now in cell 1, while 1101 in cell 0 comes back
    // unticked because its tick was left with Close.
    Reply({"1101", "2330"});
    EXPECT_EQ(DrawnTicked(), (std::vector<int>{1}));
}

}  // namespace
