// The building-block screen's side panel on its real layout: the catalogue
// built from the block list, the search, clicks on headers and blocks, the
// drag threshold and dropping a row onto a card, the strategy and saved pages
// and opening a strategy row.
#include "support/ScreenHarness.h"
#include "support/StrategyFixtures.h"

#include "controls/Button.h"
#include "controls/Edit.h"
#include "controls/Label.h"
#include "controls/ListBox.h"
#include "controls/ScrollBar.h"
#include "plat/dialog.h"
#include "plat/fake.h"
#include "render/RecordingRenderDevice.h"
#include "screens/MainUI.h"
#include "wickcenter/WickCenter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testsupport::ScreenHarness;
using namespace strategyfixtures;

class SidePanel : public ::testing::Test {
protected:
    void SetUp() override {
        plat::fake::SetMessageBoxResponder([this](const plat::fake::MessageBoxCall&) { return answer_; });
        earlierBoxes_ = plat::fake::MessageBoxes().size();
        harness_.Start();
        FillCatalogue(center_);
        FillStrategies(center_);
        screen_ = new MainUI();
        ASSERT_TRUE(screen_->Load(true));
        screen_->BuildStrategyTypes();
        screen_->BuildCatalogue();
        harness_.Tick();
    }
    void TearDown() override { plat::fake::SetMessageBoxResponder(nullptr); }

    std::size_t Boxes() const { return plat::fake::MessageBoxes().size() - earlierBoxes_; }
    ControlBase* Control(const char* name) { return screen_->GetControl(name); }
    ListBox& List() { return *dynamic_cast<ListBox*>(Control("BlockListBox")); }
    // The labels of the visible catalogue rows, in order.
    std::vector<std::string> ShownRows() const {
        std::vector<std::string> shown;
        for (const auto& row : screen_->GetCatalogueRows()) {
            if (row->visible) shown.push_back(row->label);
        }
        return shown;
    }
    std::vector<std::string> ShownStrategies() const {
        std::vector<std::string> shown;
        for (const auto& row : screen_->GetAssemblyRows()) {
            if (row->visible) shown.push_back(row->assembly->name);
        }
        return shown;
    }
    MainUI::BlockItem* Row(const std::string& label) const {
        for (const auto& row : screen_->GetCatalogueRows()) {
            if (row->label == label) return row.Get();
        }
        return nullptr;
    }
    MainUI::AssemblyItem* StrategyRow(const std::string& name) const {
        for (const auto& row : screen_->GetAssemblyRows()) {
            if (row->visible && row->assembly->name == name) return row.Get();
        }
        return nullptr;
    }
    // The middle of a row's place on the screen (x: a few pixels into the row).
    std::pair<int, int> RowPoint(int rowY, int xOffset = 8) {
        const ControlBase* item = Control("ItemPanel");
        const int scroll = List().VScrollBar->Position;
        return {item->Left + xOffset, item->Top + rowY - scroll + item->Height / 2};
    }
    void ClickAt(std::pair<int, int> point) { harness_.Click(point.first, point.second); }
    void Search(const std::string& text) {
        auto* edit = dynamic_cast<Edit*>(Control("SearchEdit"));
        ASSERT_NE(edit, nullptr);
        edit->Text = text;
        screen_->OnSearchChanged(edit);
    }
    void OpenCanvas() {
        screen_->NewAssembly();
        harness_.Tick();
        ASSERT_FALSE(screen_->GetRegions().empty());
    }
    BlockCard* CardOfKind(int kind) const {
        for (const auto& card : screen_->GetCards()) {
            if (card->kind == kind) return card.Get();
        }
        return nullptr;
    }
    // The middle of the card's frame in the last frame.
    std::pair<int, int> CardPoint(const BlockCard* card) {
        for (const HitRegion& region : screen_->GetRegions()) {
            const bool frame = region.control == Control("CardFramePanel1") || region.control == Control("CardFramePanel2");
            if (region.object.Get() == card && frame) {
                return {(region.x0 + region.x1) / 2, region.y1 - 4};
            }
        }
        ADD_FAILURE() << "card not drawn";
        return {0, 0};
    }

    ScreenHarness harness_;
    WickCenter center_{nullptr};
    MainUI* screen_ = nullptr;
    int answer_ = plat::IDYES;
    std::size_t earlierBoxes_ = 0;
};

TEST_F(SidePanel, CatalogueFollowsTheTreeWithTheFirstGroupOpen) {
    ASSERT_EQ(screen_->GetCategoryItems().size(), 2u);
    EXPECT_EQ(screen_->GetCategoryItems()[0]->name, "進場");
    const std::vector<std::string> all = {"趨勢", "●均線", "收盤價突破均線", "量增", "型態", "●整理", "均線糾結"};
    std::vector<std::string> labels;
    for (const auto& row : screen_->GetCatalogueRows()) labels.push_back(row->label);
    EXPECT_EQ(labels, all);
    // The second group starts closed: its header shows, its rows do not.
    EXPECT_EQ(ShownRows(), (std::vector<std::string>{"趨勢", "●均線", "收盤價突破均線", "量增", "型態"}));
    EXPECT_EQ(List().Items.items.size(), 5u);
    // Visible rows are stacked without gaps.
    const int height = Control("ItemPanel")->Height;
    EXPECT_EQ(Row("型態")->y, 4 * height);
}

TEST_F(SidePanel, SearchShowsMatchingRowsOfTheSelectedCategoryWithoutHeaders) {
    struct Case {
        std::string text;
        std::vector<std::string> shown;
    };
    const std::vector<Case> cases = {
        {"均線", {"●均線", "收盤價突破均線", "均線糾結"}},  // inside the closed group too
        {"量", {"量增"}},
        {"出場", {}},  // a row of the other category
        {"", {"趨勢", "●均線", "收盤價突破均線", "量增", "型態"}},
    };
    for (const Case& c : cases) {
        Search(c.text);
        EXPECT_EQ(ShownRows(), c.shown) << c.text;
        EXPECT_EQ(List().Items.items.size(), c.shown.size()) << c.text;
    }
}

TEST_F(SidePanel, EmptyCategoryAndAShorterBlockListShowNothing) {
    screen_->SelectType(screen_->GetCategoryItems()[1].Get());
    EXPECT_EQ(screen_->GetSelectedTypeIndex(), 1);
    EXPECT_TRUE(ShownRows().empty());
    // A block list with one category: index 1 no longer names one.
    center_.blockGroupLists.RemoveAt(1);
    screen_->BuildCatalogue();
    EXPECT_TRUE(ShownRows().empty());
    EXPECT_EQ(List().Items.items.size(), 0u);
    screen_->SelectType(screen_->GetCategoryItems()[0].Get());
    EXPECT_EQ(ShownRows().size(), 5u);
}

TEST_F(SidePanel, TypeStripClickSelectsTheCategory) {
    const ControlBase* button = Control("TypeButton");
    const auto& second = *screen_->GetCategoryItems()[1];
    ASSERT_GT(second.x, 0);
    const int x = button->Left + second.x + second.width / 2;
    const int y = button->Top + button->Height / 2;
    harness_.Click(x, y);
    EXPECT_EQ(screen_->GetSelectedTypeIndex(), 1);
    // A press on one item and a release on another selects nothing.
    harness_.Move(x, y);
    harness_.Press(x, y);
    harness_.Release(button->Left + 4, y);
    EXPECT_EQ(screen_->GetSelectedTypeIndex(), 1);
}

TEST_F(SidePanel, ClicksToggleHeadersAndSelectBlocks) {
    ClickAt(RowPoint(Row("型態")->y));
    EXPECT_TRUE(Row("型態")->expanded);
    EXPECT_TRUE(Row("均線糾結")->visible);
    ClickAt(RowPoint(Row("量增")->y));
    EXPECT_EQ(screen_->GetSelectedRow(), Row("量增"));
    // Released over another row: nothing.
    const auto from = RowPoint(Row("收盤價突破均線")->y);
    const auto to = RowPoint(Row("趨勢")->y);
    harness_.Move(from.first, from.second);
    harness_.Press(from.first, from.second);
    harness_.Release(to.first, to.second);
    EXPECT_EQ(screen_->GetSelectedRow(), Row("量增"));
    EXPECT_TRUE(Row("趨勢")->expanded);
}

TEST_F(SidePanel, DragStartsOnlyOnAMoveOfMoreThanTwoPixels) {
    OpenCanvas();
    struct Case {
        std::vector<std::pair<int, int>> steps;  // successive moves from the press
        bool drags;
    };
    const std::vector<Case> cases = {
        {{{2, 2}, {4, 4}, {6, 6}, {8, 8}}, false},  // adds up to 8, each step 2
        {{{-2, 0}, {-2, 2}}, false},
        {{{3, 0}}, true},
        {{{0, -3}}, true},
    };
    for (const Case& c : cases) {
        screen_->BuildCatalogue();  // no selected row
        const auto start = RowPoint(Row("量增")->y, 40);
        harness_.Move(start.first, start.second);
        harness_.Press(start.first, start.second);
        for (const auto& [dx, dy] : c.steps) harness_.Move(start.first + dx, start.second + dy);
        const auto last = c.steps.back();
        harness_.Release(start.first + last.first, start.second + last.second);
        // A click selects the block; a drag released over the list drops nowhere.
        EXPECT_EQ(screen_->GetSelectedRow() == Row("量增"), !c.drags) << c.steps.size();
        if (c.drags) {
            EXPECT_EQ(screen_->GetSelectedRow(), nullptr);
        }
    }
}

TEST_F(SidePanel, DropAddsANodeOnlyToACardWithAnAddButton) {
    OpenCanvas();
    BlockCard* entry = CardOfKind(kCardEntry);
    BlockCard* settings = CardOfKind(kCardSettings);
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(settings, nullptr);
    const std::size_t entryNodes = entry->nodes.size();
    const std::size_t settingsNodes = settings->nodes.size();

    auto dragTo = [&](const std::string& label, std::pair<int, int> target) {
        const auto start = RowPoint(Row(label)->y, 40);
        harness_.Move(start.first, start.second);
        harness_.Press(start.first, start.second);
        harness_.Move(start.first + 10, start.second);
        harness_.Move(target.first, target.second);
        harness_.Release(target.first, target.second);
        harness_.Tick();
    };
    dragTo("量增", CardPoint(settings));
    EXPECT_EQ(settings->nodes.size(), settingsNodes);
    const ControlBase* canvas = Control("CanvasPanel");
    dragTo("量增", {canvas->Left + canvas->Width - 3, canvas->Top + canvas->Height - 3});
    EXPECT_EQ(entry->nodes.size(), entryNodes);

    dragTo("量增", CardPoint(entry));
    ASSERT_EQ(entry->nodes.size(), entryNodes + 1);
    // The node's block is a copy of the row's.
    ASSERT_TRUE(entry->nodes.back()->block);
    EXPECT_NE(entry->nodes.back()->block.Get(), Row("量增")->block.Get());
    EXPECT_EQ(entry->nodes.back()->block->id, Row("量增")->block->id);
    EXPECT_EQ(entry->nodes.back()->text, "量增");
    EXPECT_TRUE(entry->nodes.back()->deletable);
    EXPECT_EQ(screen_->GetSelectedCard(), entry);
    // A dragged group header gives a node without a block.
    dragTo("趨勢", CardPoint(entry));
    ASSERT_EQ(entry->nodes.size(), entryNodes + 2);
    EXPECT_FALSE(entry->nodes.back()->block);
}

TEST_F(SidePanel, PagesShareTheTypeIndexAndTheSavedPageFoldsTheStrip) {
    screen_->SelectType(screen_->GetCategoryItems()[1].Get());
    screen_->SetPage(MainUI::kPageStrategies);
    EXPECT_EQ(ShownStrategies(), (std::vector<std::string>{"反轉"}));
    screen_->SetPage(MainUI::kPageSaved);
    EXPECT_EQ(ShownStrategies(), (std::vector<std::string>{"我的策略"}));
    Search("策");
    EXPECT_EQ(ShownStrategies(), (std::vector<std::string>{"我的策略"}));
    Search("不在");
    EXPECT_TRUE(ShownStrategies().empty());
    Search("");

    ASSERT_NE(screen_->GetTypeGroup(), nullptr);
    screen_->SetPage(MainUI::kPageStrategies);
    const int listHeight = List().Height;
    screen_->SetPage(MainUI::kPageSaved);
    EXPECT_GT(List().Height, listHeight);
    screen_->SetPage(MainUI::kPageStrategies);
    EXPECT_EQ(List().Height, listHeight);
    const auto* buttons = Control("PageButton2");
    EXPECT_TRUE(dynamic_cast<const Button*>(buttons)->Down);
}

TEST_F(SidePanel, OpeningARowAsksBeforeDiscardingAndClearsTheCode) {
    screen_->SetPage(MainUI::kPageStrategies);
    MainUI::AssemblyItem* row = StrategyRow("均線多頭");
    ASSERT_NE(row, nullptr);
    const ControlBase* open = Control("ViewNodeButton");
    const int y = RowPoint(row->y).second;
    const int openX = open->Left + open->Width / 2;
    center_.backtestCode.Set("print(1)");

    // First click selects, the second one on the open button opens.
    harness_.Click(openX, y);
    EXPECT_EQ(screen_->GetAssembly(), nullptr);
    harness_.Click(openX, y);
    // The canvas edits a copy of the template, which stays as the service sent it.
    ASSERT_NE(screen_->GetAssembly(), nullptr);
    EXPECT_NE(screen_->GetAssembly(), row->assembly.Get());
    EXPECT_EQ(screen_->GetAssembly()->id, row->assembly->id);
    EXPECT_EQ(screen_->GetAssembly()->name, row->assembly->name);
    EXPECT_EQ(center_.backtestCode.Get(), "");
    EXPECT_FALSE(screen_->GetCards().empty());
    EXPECT_EQ(Boxes(), 0u);

    // A click beside the open button does nothing; opening the same
    // strategy again asks first, and No keeps the canvas.
    const std::size_t cards = screen_->GetCards().size();
    harness_.Click(Control("ItemPanel")->Left + 4, y);
    EXPECT_EQ(Boxes(), 0u);
    answer_ = plat::IDNO;
    center_.backtestCode.Set("kept");
    harness_.Click(openX, y);
    ASSERT_EQ(Boxes(), 1u);
    EXPECT_EQ(plat::fake::MessageBoxes().back().text, MainUI::kDiscardPrompt);
    EXPECT_EQ(center_.backtestCode.Get(), "kept");
    EXPECT_EQ(screen_->GetCards().size(), cards);
    answer_ = plat::IDYES;
    harness_.Click(openX, y);
    EXPECT_EQ(Boxes(), 2u);
    EXPECT_EQ(center_.backtestCode.Get(), "");
}

// The page buttons show the current page by their Down state: the pointer
// passing over and leaving a button, or a resize, leaves it as it is.
TEST_F(SidePanel, ThePageButtonStaysDownWhenThePointerLeaves) {
    const ControlBase* canvas = Control("CanvasPanel");
    for (int page = 0; page < 3; ++page) {
        const std::string name = "PageButton" + std::to_string(page + 1);
        const ControlBase* button = Control(name.c_str());
        ASSERT_NE(button, nullptr);
        const int x = button->Left + button->Width / 2;
        const int y = button->Top + button->Height / 2;
        for (int clicks = 0; clicks < 2; ++clicks) {  // a click on the current page keeps it
            harness_.Click(x, y);
            harness_.Move(canvas->Left + canvas->Width / 2, canvas->Top + canvas->Height / 2);
            harness_.Tick();
            ASSERT_EQ(screen_->GetPage(), page);
            for (int other = 0; other < 3; ++other) {
                const std::string otherName = "PageButton" + std::to_string(other + 1);
                EXPECT_EQ(dynamic_cast<const Button*>(Control(otherName.c_str()))->Down, other == page)
                    << "page " << page << ", button " << other << ", click " << clicks;
            }
        }
    }
}

// A saved strategy's name ends before the open button: a long one is cut with
// an ellipsis, a short one is drawn whole, and the row label the catalogue
// shares keeps its own width.
TEST_F(SidePanel, ALongSavedNameEndsBeforeTheOpenButton) {
    auto long_ = Strategy("這是一個名稱非常非常長的均線黃金交叉加上成交量放大的策略");
    center_.myAssemblies.Append(long_.Get());
    screen_->BuildStrategyTypes();
    screen_->SetPage(MainUI::kPageSaved);
    auto* label = dynamic_cast<Label*>(Control("ItemLabel"));
    const ControlBase* open = Control("ViewNodeButton");
    ASSERT_NE(label, nullptr);
    ASSERT_NE(open, nullptr);
    const int labelWidth = label->Width;
    for (const std::string& name : {std::string("我的策略"), long_->name}) {
        MainUI::AssemblyItem* row = StrategyRow(name);
        ASSERT_NE(row, nullptr) << name;
        ClickAt(RowPoint(row->y));  // selected: its open button is drawn
        harness_.Device().ClearCalls();
        harness_.Tick();
        std::vector<RecordingRenderDevice::Call> drawn;
        const auto [rowX, rowMiddle] = RowPoint(row->y);
        const int half = Control("ItemPanel")->Height / 2;
        for (const auto& call : harness_.Device().CallsNamed("DrawText")) {
            const bool inRow = rowMiddle - half <= call.values[1] && call.values[1] < rowMiddle + half;
            if (inRow && name.compare(0, 6, call.text, 0, 6) == 0) drawn.push_back(call);
        }
        ASSERT_EQ(drawn.size(), 1u) << name;
        int width = 0;
        int height = 0;
        label->Canvas.Font.CopyFrom(label->Font);
        label->Canvas.MeasureText(drawn[0].text, width, height);
        EXPECT_LT(drawn[0].values[0] + width, open->Left) << drawn[0].text;
        if (name == long_->name) {
            EXPECT_NE(drawn[0].text, name);
            EXPECT_EQ(drawn[0].text.substr(drawn[0].text.size() - 3), "...");
        } else {
            EXPECT_EQ(drawn[0].text, name);
        }
        EXPECT_EQ(label->Width, labelWidth);
    }
}

}  // namespace
