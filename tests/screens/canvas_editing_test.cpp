// The building-block canvas on its real layout (win32/res/mainui.xml): hit
// regions of a drawn frame, clicks, card drags and panning, deleting and
// clearing nodes, the option list, the value editor, the calendar, adding
// blocks, the zoom of the templates and auto-fit.
#include "support/ScreenHarness.h"

#include "controls/BitPanel.h"
#include "controls/Button.h"
#include "controls/Edit.h"
#include "controls/Label.h"
#include "controls/ListBox.h"
#include "json/JsonNode.h"
#include "plat/fake.h"
#include "render/RecordingRenderDevice.h"
#include "screens/BlockChatUI.h"
#include "screens/CalendarUI.h"
#include "screens/MainUI.h"
#include "wickcenter/WickCenter.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace {

using testsupport::ScreenHarness;
using Assembly = WickCenter::StrategyBlockAssembly;
using Block = WickCenter::StrategyBlock;

// The screen with its protected state reachable.
class CanvasProbe : public MainUI {
public:
    void SelectRow(BlockItem* row) { selectedRow_ = RefHolder<BlockItem>(row); }
    // Replaces the drawn regions, as a frame records them.
    void SetRegions(const std::vector<HitRegion>& regions) {
        regions_.Begin();
        for (const HitRegion& region : regions) {
            regions_.Add(region.control, region.x0, region.y0, region.x1, region.y1, region.object.Get());
        }
        regions_.End();
    }
    void ClearRegions() { regions_.Clear(); }
    using MainUI::DrawTemplate;
    using MainUI::PrepareTemplate;
    using MainUI::TemplatePicture;
};

const char kAssemblyBody[] =
    R"({"id":"A1","name":"測試","market":"1","direction":"1","startDate":"2023/01/05","endDate":"not a date",)"
    R"("selectBlocks":[{"id":"S001","description":"股價大於 ${price} 元",)"
    R"("parameter":{"price":["10:10","50:50","100:100"]},"parameterMatch":{"price":"10:10"}}],)"
    R"("blocks":[{"id":"E001","description":"收盤價突破 ${days} 日均線",)"
    R"("parameter":{"days":["5:5日","20:20日","60:60日"]},"parameterMatch":{"days":"20:20日"}},)"
    R"({"id":"E002","description":"量增"}],)"
    R"("exitBlocks":[{"id":"X001","description":"跌破 ${days} 日均線","parameter":{"days":["5:5日","20:20日"]}}],)"
    R"("pool":["2330"]})";

class CanvasEditing : public ::testing::Test {
protected:
    void SetUp() override {
        harness_.Start();
        screen_ = new CanvasProbe();
        ASSERT_TRUE(screen_->Load(true));
        JsonNode root;
        ASSERT_TRUE(root.ParseJsonText(kAssemblyBody));
        assembly_ = RefHolder<Assembly>::Adopt(new Assembly());
        assembly_->Read(root);
        screen_->SetAssembly(assembly_.Get());
        screen_->RebuildCanvas();
        harness_.Tick();
        ASSERT_FALSE(screen_->GetRegions().empty());
    }

    BlockCard& Card(std::size_t index) { return *screen_->GetCards().at(index); }
    ControlBase* Control(const char* name) { return screen_->GetControl(name); }
    // The last drawn region of the template standing for `object`.
    const HitRegion* RegionOf(const char* name, const RefCountable* object) {
        const ControlBase* control = Control(name);
        const HitRegion* found = nullptr;
        for (const HitRegion& region : screen_->GetRegions()) {
            if (region.control == control && region.object.Get() == object) found = &region;
        }
        return found;
    }
    static int MidX(const HitRegion& region) { return (region.x0 + region.x1) / 2; }
    static int MidY(const HitRegion& region) { return (region.y0 + region.y1) / 2; }
    // A click on the middle of the region; false when there is none.
    bool ClickOn(const char* name, const RefCountable* object) {
        const HitRegion* region = RegionOf(name, object);
        if (region == nullptr) return false;
        const int x = MidX(*region);
        const int y = MidY(*region);
        harness_.Click(x, y);
        return true;
    }
    void Drag(int x0, int y0, int x1, int y1) {
        harness_.Move(x0, y0);
        harness_.Press(x0, y0);
        harness_.Move((x0 + x1) / 2, (y0 + y1) / 2);
        harness_.Move(x1, y1);
        harness_.Release(x1, y1);
    }
    ListBox& OptionList() { return *dynamic_cast<ListBox*>(Control("OpListBox")); }
    Edit& ValueEditor() { return *dynamic_cast<Edit*>(Control("OpValueEdit")); }
    // A point of the canvas that no region covers.
    std::pair<int, int> EmptyCanvasPoint() {
        const ControlBase* canvas = Control("CanvasPanel");
        const int x = canvas->Left + canvas->Width - 5;
        const int y = canvas->Top + canvas->Height - 5;
        EXPECT_EQ(screen_->FindRegion(x, y), nullptr);
        return {x, y};
    }

    ScreenHarness harness_;
    CanvasProbe* screen_ = nullptr;
    RefHolder<Assembly> assembly_;
};

TEST_F(CanvasEditing, FrameRecordsTheRegionsOfTheTable) {
    struct Expected {
        const char* name;
        std::size_t count;
    };
    // 6 cards; nodes: 1 + 2 + 0 + (2 exit + 1) + settings + run; options:
    // 1 + 1 + 0 + (1 + 1 + 1) + 5 = 10.
    const std::vector<Expected> table = {
        {"CardFramePanel1", 6}, {"ClearLabel", 4},    {"XIcon", 4},          {"OpDownPanel", 10},
        {"OpValueLabel", 10},   {"AddBlockButton", 5}, {"SelectStockLabel", 1}, {"WhiteListLabel", 1},
    };
    std::size_t total = 0;
    for (const Expected& e : table) {
        std::size_t count = 0;
        for (const HitRegion& region : screen_->GetRegions()) count += region.control == Control(e.name) ? 1 : 0;
        EXPECT_EQ(count, e.count) << e.name;
        total += e.count;
    }
    EXPECT_EQ(screen_->GetRegions().size(), total);
    // Every region lies inside its card's frame, and the frame comes first.
    const HitRegion* frame = RegionOf("CardFramePanel1", &Card(1));
    ASSERT_NE(frame, nullptr);
    const HitRegion* remove = RegionOf("XIcon", Card(1).nodes[0].Get());
    ASSERT_NE(remove, nullptr);
    EXPECT_GE(remove->x0, frame->x0);
    EXPECT_LE(remove->x1, frame->x1);
    EXPECT_EQ(screen_->FindRegion(MidX(*remove), MidY(*remove))->control, Control("XIcon"));
}

TEST_F(CanvasEditing, ClickOnANodeTitleSelectsItsCard) {
    const BlockNode& node = *Card(1).nodes[0];
    const ControlBase* title = Control("NodeTitleLabel");
    const HitRegion* frame = RegionOf("CardFramePanel1", &Card(1));
    ASSERT_NE(frame, nullptr);
    const int x = frame->x0 + (title->Left - Control("CardPanel")->Left) + 4;
    const int y = RegionOf("XIcon", &node)->y0 + 2;
    ASSERT_EQ(screen_->FindRegion(x, y)->control, Control("CardFramePanel1"));
    harness_.Click(x, y);
    EXPECT_EQ(screen_->GetSelectedCard(), &Card(1));
    harness_.Tick();
    // The selected card is drawn with the other frame.
    EXPECT_NE(RegionOf("CardFramePanel2", &Card(1)), nullptr);
    EXPECT_EQ(RegionOf("CardFramePanel1", &Card(1)), nullptr);
}

TEST_F(CanvasEditing, PressAndReleaseOnDifferentButtonsIsNoClick) {
    const HitRegion* first = RegionOf("AddBlockButton", &Card(1));
    const HitRegion* second = RegionOf("AddBlockButton", &Card(2));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    Drag(MidX(*first), MidY(*first), MidX(*second), MidY(*second));
    EXPECT_EQ(screen_->BlockChatHolder().Peek(), nullptr);
    EXPECT_EQ(screen_->GetSelectedCard(), nullptr);
    EXPECT_EQ(screen_->GetPressedRegion().control, nullptr);
}

TEST_F(CanvasEditing, DeleteIconRemovesTheNodeAndAStaleClickIsHarmless) {
    RefHolder<BlockNode> node = Card(1).nodes[0];
    const HitRegion stale = *RegionOf("XIcon", node.Get());
    ASSERT_TRUE(ClickOn("XIcon", node.Get()));
    ASSERT_EQ(Card(1).nodes.size(), 1u);
    EXPECT_EQ(Card(1).nodes[0]->block->id, "E002");
    EXPECT_EQ(node->card, nullptr);
    node.Reset();
    // No frame since: the region still holds the removed node, and a second
    // click there (the next node's icon is not drawn yet) removes nothing.
    harness_.Click(MidX(stale), MidY(stale));
    EXPECT_EQ(Card(1).nodes.size(), 1u);
    // The rest of the canvas moved up at the relayout.
    harness_.Tick();
    EXPECT_EQ(RegionOf("XIcon", Card(1).nodes[0].Get())->y0, stale.y0);
}

// 清除 takes off what can be deleted one by one: the exit card keeps its
// take-profit and stop-loss nodes, which every run takes all the same.
TEST_F(CanvasEditing, ClearLabelEmptiesTheCardButTheExitsThatRunStay) {
    ASSERT_GT(Card(3).nodes.size(), 2u);
    ASSERT_TRUE(ClickOn("ClearLabel", &Card(3)));
    ASSERT_EQ(Card(3).nodes.size(), 2u);
    EXPECT_EQ(Card(3).nodes[0]->block.Get(), assembly_->earnBlock.Get());
    EXPECT_EQ(Card(3).nodes[1]->block.Get(), assembly_->lossBlock.Get());
    ASSERT_TRUE(ClickOn("ClearLabel", &Card(0)));
    EXPECT_TRUE(assembly_->pool.empty());
    // An option of a cleared node clicked before the next frame: nothing opens.
    const HitRegion* option = nullptr;
    for (const HitRegion& region : screen_->GetRegions()) {
        if (region.control == Control("OpDownPanel") && region.Option() != nullptr &&
            region.Option()->node != nullptr && region.Option()->node->card == nullptr) {
            option = &region;
        }
    }
    ASSERT_NE(option, nullptr);
    harness_.Click(MidX(*option), MidY(*option));
    screen_->RebuildCanvas();
    ASSERT_EQ(Card(3).nodes.size(), 3u);
    EXPECT_EQ(Card(3).nodes[0]->block.Get(), assembly_->earnBlock.Get());
}

TEST_F(CanvasEditing, OptionListTakesAChoiceAndASecondClickClosesIt) {
    BlockNode& node = *Card(1).nodes[0];
    BlockOption* option = node.options.at(0).Get();
    ASSERT_TRUE(ClickOn("OpDownPanel", option));
    ListBox& list = OptionList();
    ASSERT_TRUE(list.Visible);
    EXPECT_EQ(list.Items.items, (std::vector<std::string>{"5日", "20日", "60日"}));
    EXPECT_EQ(list.RowIndex, 1);
    const HitRegion* field = RegionOf("OpDownPanel", option);
    EXPECT_EQ(list.Top, field->y1);
    EXPECT_EQ(list.Height, 3 * list.ItemHeight);
    const HitRegion* value = RegionOf("OpValueLabel", option);
    EXPECT_EQ(list.Left, value->x0);  // the value column, moved with the region
    EXPECT_EQ(list.Left + list.Width, value->x1);
    EXPECT_EQ(screen_->GetEditedOption(), option);

    // A second click on the field closes the list without reopening it.
    ASSERT_TRUE(ClickOn("OpValueLabel", option));
    EXPECT_FALSE(list.Visible);

    ASSERT_TRUE(ClickOn("OpDownPanel", option));
    ASSERT_TRUE(list.Visible);
    harness_.Tick();
    const int rowY = list.Top + 2 * list.ItemHeight + list.ItemHeight / 2;
    harness_.Click(list.Left + list.Width / 2, rowY);
    EXPECT_FALSE(list.Visible);
    EXPECT_EQ(option->index, 2);
    EXPECT_EQ(option->shownValue, "60日");
    EXPECT_EQ(node.text, "收盤價突破 60日 日均線");
    EXPECT_EQ(node.block->parameterMatch["days"], "60:60日");
    EXPECT_EQ(screen_->GetEditedOption(), nullptr);
}

TEST_F(CanvasEditing, ValueEditorTypesAndAnEmptyEditorRestoresTheChoice) {
    BlockNode& earn = *Card(3).nodes[0];
    BlockOption* option = earn.options.at(0).Get();
    ASSERT_EQ(option->kind, kOptionValue);
    ASSERT_EQ(option->selectedText, "5:5%");
    ASSERT_TRUE(ClickOn("OpValueLabel", option));
    Edit& editor = ValueEditor();
    ASSERT_TRUE(editor.Visible);
    EXPECT_EQ(editor.Text, "5");
    EXPECT_EQ(editor.Left, RegionOf("OpValueLabel", option)->x0);
    EXPECT_EQ(option->selectedText, "5:5%");  // opening changed nothing
    editor.SetText("12");
    EXPECT_EQ(option->selectedText, "12:12%");
    EXPECT_EQ(option->shownValue, "12%");
    EXPECT_EQ(earn.block->parameterMatch["percent"], "12:12%");
    EXPECT_NE(earn.text.find("12%"), std::string::npos);

    // Emptied, then a click on the canvas: the former choice is back.
    editor.SetText("");
    const auto [x, y] = EmptyCanvasPoint();
    harness_.Click(x, y);
    EXPECT_FALSE(editor.Visible);
    EXPECT_EQ(option->selectedText, "5:5%");
    EXPECT_EQ(earn.block->parameterMatch["percent"], "5:5%");
    EXPECT_EQ(screen_->GetEditedOption(), nullptr);

    // A single zero stays.
    ASSERT_TRUE(ClickOn("OpValueLabel", option));
    editor.SetText("0");
    harness_.Click(x, y);
    EXPECT_EQ(option->selectedText, "0:0%");

    // The drop-down field of the same option opens the list instead.
    ASSERT_TRUE(ClickOn("OpDownPanel", option));
    EXPECT_TRUE(OptionList().Visible);
    EXPECT_FALSE(editor.Visible);
}

// The value editor opens on "5" with the old value selected: typing replaces
// it, and the keys that move the caret first keep it. A number keeps the unit
// the choices show; a text that is no number never reaches the option, and
// the click that closes the editor keeps the old value and says why (no
// number, below zero, or a take-profit beyond 100 %). Keys and
// characters go through the view's road, as the member types them; the block
// that runs carries what the card shows.
TEST_F(CanvasEditing, ValueEditorTakesNumbersWithTheirUnitAndRefusesTheRest) {
    BlockNode& earn = *Card(3).nodes[0];
    BlockOption* option = earn.options.at(0).Get();
    ASSERT_EQ(option->selectedText, "5:5%");
    constexpr int kEnd = ::EditBase::KEY_END;
    constexpr int kHome = ::EditBase::KEY_HOME;
    constexpr int kBack = ::EditBase::KEY_BACK;
    struct Case {
        std::vector<int> keys;  // before the characters
        std::vector<const char*> typed;
        const char* shown;      // the card's value after the closing click; "5%" when refused
        const char* why = "";   // what the refusal says
    };
    const char* notANumber = "不是數值";
    const char* negative = "不能是負數";
    const char* overLimit = "超過 100%";
    const auto [x, y] = EmptyCanvasPoint();
    const int fivePercent = option->index;
    for (const Case& c : {Case{{}, {"0", "1"}, "01%"}, Case{{kEnd}, {"0"}, "50%"}, Case{{kHome}, {"1"}, "15%"},
                          Case{{kBack}, {"3"}, "3%"}, Case{{}, {"1", "2", "%"}, "12%"},
                          Case{{}, {"０", ".", "５"}, "0.5%"}, Case{{}, {"8"}, "8%"}, Case{{}, {"1", "0", "0"}, "100%"},
                          Case{{}, {"a", "b", "c"}, "5%", notANumber}, Case{{}, {"科"}, "5%", notANumber},
                          Case{{}, {"-", "3"}, "5%", negative}, Case{{}, {"-", "0", ".", "5"}, "5%", negative},
                          Case{{}, {"1", "0", "0", ".", "5"}, "5%", overLimit}, Case{{}, {"1", "5", "0", "%"}, "5%", overLimit},
                          Case{{}, {"1", ".", "2", ".", "3"}, "5%", notANumber}, Case{{}, {"3", "x"}, "5%", notANumber}}) {
        std::string typed;
        for (const char* character : c.typed) typed += character;
        SCOPED_TRACE(typed);
        ASSERT_TRUE(ClickOn("OpValueLabel", option));
        Edit& editor = ValueEditor();
        ASSERT_EQ(editor.Text, "5");
        RTContext& view = harness_.Context();
        for (int key : c.keys) {
            view.OnKeyDown(key);
            view.OnKeyUp(key);
        }
        for (const char* character : c.typed) view.OnChar(character);
        const std::size_t boxesBefore = plat::fake::MessageBoxes().size();
        harness_.Click(x, y);
        const bool refused = std::string(c.shown) == "5%";
        ASSERT_EQ(plat::fake::MessageBoxes().size(), boxesBefore + (refused ? 1 : 0));
        if (refused) {
            const std::string& said = plat::fake::MessageBoxes().back().text;
            EXPECT_NE(said.find("「" + typed + "」" + c.why), std::string::npos) << said;
            EXPECT_NE(said.find("保留原本的值 5%"), std::string::npos) << said;
        }
        EXPECT_EQ(option->shownValue, c.shown);
        EXPECT_NE(earn.text.find(c.shown), std::string::npos) << earn.text;
        // What runs: the block written back for the backtest shows and holds the same number.
        screen_->WriteCanvasToAssembly();
        const std::string number = std::string(c.shown).substr(0, std::string(c.shown).size() - 1);
        EXPECT_EQ(earn.block->parameterMatch["percent"], refused ? "5:5%" : number + ":" + c.shown);
        EXPECT_NE(earn.block->descriptionMatch.find(c.shown), std::string::npos) << earn.block->descriptionMatch;
        // The next case starts from the choice again.
        ASSERT_TRUE(option->Select(fivePercent));
        earn.UpdateText();
        harness_.Tick();
    }
}

// A resize moves the options: an open option list closes with the choice
// as it was, an open value editor closes keeping the typed number.
TEST_F(CanvasEditing, AResizeClosesTheOptionListAndTheValueEditorKeepingTheTypedValue) {
    BlockNode& earn = *Card(3).nodes[0];
    BlockOption* option = earn.options.at(0).Get();
    ASSERT_TRUE(ClickOn("OpDownPanel", option));
    ASSERT_TRUE(OptionList().Visible);
    harness_.Resize(1000, 650);
    harness_.Tick();
    EXPECT_FALSE(OptionList().Visible);
    EXPECT_EQ(option->selectedText, "5:5%");
    EXPECT_EQ(screen_->GetEditedOption(), nullptr);
    harness_.Resize(1840, 900);
    harness_.Tick();

    ASSERT_TRUE(ClickOn("OpValueLabel", option));
    ASSERT_TRUE(ValueEditor().Visible);
    harness_.Context().OnChar("1");
    harness_.Context().OnChar("2");
    harness_.Resize(1000, 650);
    harness_.Tick();
    EXPECT_FALSE(ValueEditor().Visible);
    EXPECT_EQ(option->shownValue, "12%");
    EXPECT_NE(earn.text.find("12%"), std::string::npos);

    // A text that is no number: the resize keeps the value, and the next
    // frame says why (no click comes to show it, and a later one showed it late).
    harness_.Resize(1840, 900);
    harness_.Tick();
    ASSERT_TRUE(ClickOn("OpValueLabel", option));
    harness_.Context().OnChar("x");
    const std::size_t boxes = plat::fake::MessageBoxes().size();
    harness_.Resize(1000, 650);
    harness_.Tick();
    ASSERT_EQ(plat::fake::MessageBoxes().size(), boxes + 1);
    EXPECT_NE(plat::fake::MessageBoxes().back().text.find("「x」"), std::string::npos);
    EXPECT_EQ(option->shownValue, "12%");
    const auto [x, y] = EmptyCanvasPoint();
    harness_.Click(x, y);
    EXPECT_EQ(plat::fake::MessageBoxes().size(), boxes + 1);
}

// － pressed down to the least zoom and ＋ back up: the cards stay clear of
// the button row over the canvas at every step.
TEST_F(CanvasEditing, ZoomButtonsKeepTheCardsBelowTheCanvasButtons) {
    const ControlBase* zoomOut = Control("ZoomOutButton");
    const ControlBase* zoomIn = Control("ZoomInButton");
    ASSERT_NE(zoomOut, nullptr);
    ASSERT_NE(zoomIn, nullptr);
    const auto cardsTop = [this] {
        int top = INT_MAX;
        for (const HitRegion& region : screen_->GetRegions()) {
            if (region.control == Control("CardFramePanel1") || region.control == Control("CardFramePanel2")) {
                top = std::min(top, region.y0);
            }
        }
        return top;
    };
    ASSERT_GE(cardsTop(), screen_->CanvasButtonsBottom());
    for (const ControlBase* button : {zoomOut, zoomIn}) {
        for (int press = 0; press < 10; ++press) {
            harness_.Click(button->Left + button->Width / 2, button->Top + button->Height / 2);
            harness_.Tick();
            ASSERT_GE(cardsTop(), screen_->CanvasButtonsBottom()) << "zoom " << screen_->GetZoom();
        }
    }
    EXPECT_GT(screen_->GetZoom(), MainUI::kMinZoom);
}

TEST_F(CanvasEditing, DateOptionOpensTheCalendarFrom2020) {
    BlockNode& settings = *Card(4).nodes[0];
    // The settings card lies beyond the view's right edge at zoom 1.
    screen_->SetZoom(0.5f);
    harness_.Tick();
    ASSERT_TRUE(ClickOn("OpValueLabel", settings.options.at(1).Get()));  // "not a date"
    EXPECT_EQ(screen_->GetEditedOption(), settings.options[1].Get());
    CalendarUI* calendar = screen_->CalendarHolder().Peek();
    ASSERT_NE(calendar, nullptr);
    EXPECT_TRUE(calendar->IsVisible());
    EXPECT_TRUE(calendar->IsModal());
    CalendarTime picked;
    calendar->GetSelectedDate(picked);
    EXPECT_EQ(picked.tm_year + 1900, 2020);
    EXPECT_EQ(picked.tm_mon, 0);
    EXPECT_EQ(screen_->GetEditedOption(), settings.options[1].Get());
}

TEST_F(CanvasEditing, CardDragMovesTheCardAndItsLinks) {
    BlockCard& card = Card(2);
    const float x = card.x;
    const float y = card.y;
    const HitRegion* frame = RegionOf("CardFramePanel1", &card);
    const int px = frame->x0 + 3;
    const int py = frame->y0 + 3;
    ASSERT_EQ(screen_->FindRegion(px, py)->control, Control("CardFramePanel1"));
    Drag(px, py, px + 40, py + 25);
    EXPECT_FLOAT_EQ(card.x, x + 40.0f);
    EXPECT_FLOAT_EQ(card.y, y + 25.0f);
    const BlockCardLink& in = *screen_->GetLinks()[1];
    EXPECT_FLOAT_EQ(in.points.back().x, card.x);
    const BlockCardLink& out = *screen_->GetLinks()[2];
    EXPECT_FLOAT_EQ(out.points.front().x, card.x + static_cast<float>(card.width));
}

TEST_F(CanvasEditing, PanningMovesTheViewAndReleasingOverACardIsNoClick) {
    const auto [x, y] = EmptyCanvasPoint();
    const HitRegion* frame = RegionOf("CardFramePanel1", &Card(0));
    const float cardX = Card(0).x;
    Drag(x, y, MidX(*frame), MidY(*frame));
    EXPECT_EQ(screen_->GetViewX(), MidX(*frame) - x);
    EXPECT_EQ(screen_->GetViewY(), MidY(*frame) - y);
    EXPECT_FLOAT_EQ(Card(0).x, cardX);
    EXPECT_EQ(screen_->GetSelectedCard(), nullptr);
    const int before = frame->x0;
    harness_.Tick();
    EXPECT_EQ(RegionOf("CardFramePanel1", &Card(0))->x0, before + screen_->GetViewX());
}

// The links keep their drawn triangles between frames. After a pan, a card
// drag, a zoom or a new view scale, the next frame must draw every link
// exactly as a link drawn without kept triangles would; and a node's new
// text is what the next frame writes.
TEST_F(CanvasEditing, TheNextFrameShowsEveryChange) {
    const auto keptMatchesFresh = [this](const char* what) {
        harness_.Tick();
        for (const RefHolder<BlockCardLink>& link : screen_->GetLinks()) {
            const PolylineMesh kept = link->mesh;
            link->mesh = PolylineMesh{};
            harness_.Tick();
            ASSERT_TRUE(link->mesh.built) << what;
            EXPECT_EQ(kept.points, link->mesh.points) << what;
            ASSERT_EQ(kept.feather.size(), link->mesh.feather.size()) << what;
            for (std::size_t i = 0; i < kept.feather.size(); ++i) {
                ASSERT_EQ(kept.feather[i].x, link->mesh.feather[i].x) << what << " vertex " << i;
                ASSERT_EQ(kept.feather[i].y, link->mesh.feather[i].y) << what << " vertex " << i;
            }
        }
    };
    keptMatchesFresh("first frame");
    const float firstX = screen_->GetLinks()[0]->mesh.points[0];

    const auto [x, y] = EmptyCanvasPoint();
    Drag(x, y, x - 30, y - 20);
    keptMatchesFresh("pan");
    EXPECT_FLOAT_EQ(screen_->GetLinks()[0]->mesh.points[0], firstX - 30.0f);

    const HitRegion* frame = RegionOf("CardFramePanel1", &Card(2));
    Drag(frame->x0 + 3, frame->y0 + 3, frame->x0 + 43, frame->y0 + 28);
    keptMatchesFresh("card drag");
    screen_->SetZoom(1.7f);
    keptMatchesFresh("zoom");
    harness_.Context().SetScale(1.25f, 1.25f);
    keptMatchesFresh("view scale");

    const auto framesText = [this](const std::string& part) {
        harness_.Device().ClearCalls();
        harness_.Tick();
        for (const auto& call : harness_.Device().CallsNamed("DrawText")) {
            if (call.text.find(part) != std::string::npos) return true;
        }
        return false;
    };
    ASSERT_FALSE(framesText("60日"));
    BlockNode& node = *Card(1).nodes[0];
    ASSERT_TRUE(node.options[0]->Select(2));
    node.UpdateText();
    screen_->LayoutCanvas();
    EXPECT_TRUE(framesText("60日")) << node.text;
}

TEST_F(CanvasEditing, AddBlockTakesTheVisibleSelectedRowElseOpensTheBlockChat) {
    auto block = RefHolder<Block>::Adopt(new Block());
    block->id = "NEW";
    block->description = "新積木";
    auto row = RefHolder<MainUI::BlockItem>::Adopt(new MainUI::BlockItem());
    row->block = block;
    row->visible = true;
    screen_->SelectRow(row.Get());
    ASSERT_TRUE(ClickOn("AddBlockButton", &Card(2)));
    ASSERT_EQ(Card(2).nodes.size(), 1u);
    // A copy of the row's block: the node's values are its own.
    ASSERT_TRUE(Card(2).nodes[0]->block);
    EXPECT_NE(Card(2).nodes[0]->block.Get(), block.Get());
    EXPECT_EQ(Card(2).nodes[0]->block->id, "NEW");
    EXPECT_EQ(Card(2).nodes[0]->text, "新積木");
    EXPECT_EQ(Card(2).nodes[0]->deletable, 1);
    EXPECT_EQ(screen_->GetSelectedRow(), nullptr);
    EXPECT_EQ(screen_->GetSelectedCard(), &Card(2));

    // A selected row hidden since: the block chat for the card's category.
    row->visible = false;
    screen_->SelectRow(row.Get());
    harness_.Tick();
    ASSERT_TRUE(ClickOn("AddBlockButton", &Card(1)));
    EXPECT_EQ(Card(1).nodes.size(), 2u);
    BlockChatUI* chat = screen_->BlockChatHolder().Peek();
    ASSERT_NE(chat, nullptr);
    EXPECT_TRUE(chat->IsVisible());
    EXPECT_EQ(screen_->GetSelectedCard(), &Card(1));
}

TEST_F(CanvasEditing, WrappedTitleLowersTheOptions) {
    BlockNode& node = *Card(1).nodes[0];
    const auto& title = *dynamic_cast<Label*>(Control("NodeTitleLabel"));
    const int optionY = node.options[0]->y;
    const int height = node.height;
    const int oneLine = node.titleHeight;
    ASSERT_GT(oneLine, 0);
    node.block->description = std::string(30, 'W') + " ${days} " + std::string(30, 'W');
    node.UpdateText();
    screen_->LayoutCanvas();
    // The template shows the last node laid out; this node's lines are its height.
    const int lines = node.titleHeight / title.LineHeight;
    ASSERT_GE(lines, 3);
    EXPECT_EQ(node.titleHeight, lines * oneLine);
    // Each further line lowers the options and grows the node by one line.
    EXPECT_EQ(node.options[0]->y, optionY + (lines - 1) * oneLine);
    EXPECT_EQ(node.height, height + (lines - 1) * oneLine);
}

TEST_F(CanvasEditing, ZoomScalesTemplatesAndReturnsTheCards) {
    const ControlBase* cardPanel = Control("CardPanel");
    const int width = cardPanel->Width;
    const float x = Card(3).x;
    screen_->SetZoom(2.0f);
    EXPECT_NEAR(cardPanel->Width, 2 * width, 1);
    EXPECT_FLOAT_EQ(Card(3).x, 2.0f * x);
    EXPECT_EQ(Card(3).width, cardPanel->Width);
    screen_->SetZoom(1.0f);
    EXPECT_EQ(cardPanel->Width, width);
    EXPECT_NEAR(Card(3).x, x, 1e-3);
    // The option list keeps being hidden through zooms.
    EXPECT_FALSE(Control("OpListBox")->Visible);
}

// One card: the fit fills the canvas with it, beyond the largest zoom ＋
// reaches (held to that zoom, the fit left the card small), its drawing one
// zoomed margin inside the canvas below the command buttons over its top; ＋
// there keeps the zoom instead of shrinking the card.
TEST_F(CanvasEditing, AutoFitOfOneCardFillsTheCanvasBeyondTheLargestZoom) {
    BlockCardList kept{screen_->GetCards()[5]};
    const_cast<BlockCardList&>(screen_->GetCards()) = kept;
    const_cast<BlockCardLinkList&>(screen_->GetLinks()).clear();
    harness_.Tick();
    const ControlBase* canvas = Control("CanvasPanel");
    const int buttons = Control("MoveButton")->Top + Control("MoveButton")->Height;
    ASSERT_GT(buttons, canvas->Top);
    EXPECT_EQ(screen_->CanvasButtonsBottom(), buttons);
    screen_->AutoFit();
    const float zoom = screen_->GetZoom();
    EXPECT_GT(zoom, MainUI::kMaxZoom);
    harness_.Tick();
    const HitRegion bounds = RegionBounds(screen_->GetRegions());
    const int zoomedMargin = Control("NodeTitlePanel")->Height;
    const int right = canvas->Left + canvas->Width - zoomedMargin;
    const int bottom = canvas->Top + canvas->Height - zoomedMargin;
    EXPECT_EQ(bounds.x0, canvas->Left + zoomedMargin);
    EXPECT_EQ(bounds.y0, buttons + zoomedMargin);
    EXPECT_LE(bounds.x1, right);
    EXPECT_LE(bounds.y1, bottom);
    // Filled: the card reaches the room's far side in one direction.
    EXPECT_TRUE(bounds.x1 > right - canvas->Width / 50 || bounds.y1 > bottom - canvas->Height / 50)
        << bounds.x1 << " " << right << " " << bounds.y1 << " " << bottom;
    const ControlBase* zoomIn = Control("ZoomInButton");
    harness_.Click(zoomIn->Left + zoomIn->Width / 2, zoomIn->Top + zoomIn->Height / 2);
    EXPECT_EQ(screen_->GetZoom(), zoom);
}

// 全覽 at the program's three window sizes, pressed before the first frame at
// a new size, then again, and after ＋, － and a pan: one layout gives one
// zoom and offset. The drawing starts one zoomed margin inside the canvas
// below its buttons and fits whole at every size, also where that takes a
// zoom below －'s least (1000x650): held to the ＋/－ limits, the fit left
// 回測觸發 off the canvas there. ＋ and － then step from the fitted zoom, and
// － below its least keeps the zoom instead of enlarging the cards.
TEST_F(CanvasEditing, AutoFitShowsTheWholeStrategyWithOneFitPerLayout) {
    struct Size {
        int width;
        int height;
        bool belowLeast;  // the fit needs a zoom below －'s least
    };
    for (const Size size : {Size{1000, 650, true}, Size{1536, 864, false}, Size{1920, 1080, false}, Size{1000, 650, true}}) {
        SCOPED_TRACE(size.width);
        harness_.Resize(size.width, size.height);
        const auto press = [&](const char* name) {
            const ControlBase* button = Control(name);
            harness_.Click(button->Left + button->Width / 2, button->Top + button->Height / 2);
            harness_.Tick();
        };
        press("AutoFitButton");
        const float zoom = screen_->GetZoom();
        const int viewX = screen_->GetViewX();
        const int viewY = screen_->GetViewY();
        EXPECT_EQ(zoom < MainUI::kMinZoom, size.belowLeast) << zoom;

        const ControlBase* canvas = Control("CanvasPanel");
        const int margin = Control("NodeTitlePanel")->Height;
        const HitRegion bounds = RegionBounds(screen_->GetRegions());
        EXPECT_EQ(bounds.x0, canvas->Left + margin);
        EXPECT_EQ(bounds.y0, screen_->CanvasButtonsBottom() + margin);
        EXPECT_LE(bounds.x1, canvas->Left + canvas->Width - margin);
        EXPECT_LE(bounds.y1, canvas->Top + canvas->Height - margin);
        // Every card, 回測觸發 last, is drawn inside the canvas.
        for (const auto& card : screen_->GetCards()) {
            bool drawn = false;
            for (const HitRegion& region : screen_->GetRegions()) {
                if (region.Card() == card.Get() && region.x1 <= canvas->Left + canvas->Width) drawn = true;
            }
            EXPECT_TRUE(drawn) << "card " << card->kind;
        }

        for (const char* before : {"AutoFitButton", "ZoomInButton", "ZoomOutButton", ""}) {
            SCOPED_TRACE(before);
            if (*before != '\0') {
                press(before);
            } else {
                // A pan.
                const auto [x, y] = EmptyCanvasPoint();
                Drag(x, y, x - 37, y - 11);
                harness_.Tick();
            }
            press("AutoFitButton");
            EXPECT_EQ(screen_->GetZoom(), zoom);
            EXPECT_EQ(screen_->GetViewX(), viewX);
            EXPECT_EQ(screen_->GetViewY(), viewY);
        }
        // ＋ steps from the fitted zoom; － below its least keeps it.
        press("ZoomInButton");
        EXPECT_FLOAT_EQ(screen_->GetZoom(), zoom + MainUI::kZoomStep);
        press("AutoFitButton");
        press("ZoomOutButton");
        if (size.belowLeast) {
            EXPECT_EQ(screen_->GetZoom(), zoom);
        } else {
            EXPECT_FLOAT_EQ(screen_->GetZoom(), std::max(zoom - MainUI::kZoomStep, MainUI::kMinZoom));
        }
    }
}

TEST_F(CanvasEditing, AutoFitWithoutRoomOrCardsChangesNothing) {
    screen_->SetZoom(1.3f);
    harness_.Tick();
    const float zoom = screen_->GetZoom();
    // A canvas ending just below its buttons: no room inside the margins.
    ControlBase* canvas = Control("CanvasPanel");
    const int height = canvas->Height;
    canvas->Height = screen_->CanvasButtonsBottom() - canvas->Top + 1;
    ASSERT_EQ(screen_->CanvasButtonsBottom(), canvas->Top + canvas->Height - 1);
    const std::vector<float> xs = {Card(0).x, Card(3).x, Card(5).x};
    screen_->AutoFit();
    EXPECT_EQ(screen_->GetZoom(), zoom);
    EXPECT_EQ(screen_->GetViewX(), 0);
    EXPECT_EQ(screen_->GetViewY(), 0);
    EXPECT_EQ((std::vector<float>{Card(0).x, Card(3).x, Card(5).x}), xs);
    canvas->Height = height;
    // No cards.
    const_cast<BlockCardList&>(screen_->GetCards()).clear();
    const_cast<BlockCardLinkList&>(screen_->GetLinks()).clear();
    screen_->AutoFit();
    EXPECT_EQ(screen_->GetZoom(), zoom);
}

// A plain picture template drawn from its prepared picture makes the device
// calls its own Draw makes, pressed or not, wherever it is placed; templates
// that draw more than a picture are not plain.
TEST_F(CanvasEditing, APreparedTemplateDrawsAsItsOwnDraw) {
    struct Case {
        const char* name;
        bool down;
        bool plain;
    };
    const Case cases[] = {
        {"OpDownPanel", false, true},     {"DotIcon", false, true},        {"XIcon", false, true},
        {"NodeCircleIcon", false, true},  {"CardFramePanel1", false, true}, {"NodeInputPanel", false, true},
        {"NodeInputPanel", true, true},   {"AddBlockButton", false, false}, {"OpValueLabel", false, false},
        {"ClearLabel", false, false},
    };
    const std::pair<int, int> places[] = {{0, 0}, {137, -53}, {-4000, 90000}, {1 << 29, -(1 << 29)}};
    RecordingRenderDevice& device = harness_.Device();
    for (const Case& c : cases) {
        ControlBase* control = Control(c.name);
        ASSERT_NE(control, nullptr) << c.name;
        auto* button = dynamic_cast<Button*>(control);
        if (button != nullptr) button->Down = c.down;
        const CanvasProbe::TemplatePicture picture = CanvasProbe::PrepareTemplate(control);
        EXPECT_EQ(picture.plain, c.plain) << c.name;
        for (const auto& [dx, dy] : places) {
            device.ClearCalls();
            screen_->DrawTemplate(control, dx, dy);
            const std::vector<RecordingRenderDevice::Call> own = device.Calls();
            device.ClearCalls();
            screen_->DrawTemplate(control, dx, dy, nullptr, &picture);
            const std::vector<RecordingRenderDevice::Call>& prepared = device.Calls();
            ASSERT_EQ(prepared.size(), own.size()) << c.name << " at " << dx << ", " << dy;
            // A plain template draws its picture alone, in its colour.
            if (c.plain) {
                EXPECT_EQ(own.size(), 1u) << c.name;
            }
            for (std::size_t i = 0; i < own.size(); ++i) {
                EXPECT_EQ(prepared[i].name, own[i].name) << c.name;
                EXPECT_EQ(prepared[i].values, own[i].values) << c.name << " " << own[i].name;
                EXPECT_EQ(prepared[i].texture, own[i].texture) << c.name;
                EXPECT_EQ(prepared[i].color, own[i].color) << c.name;
                EXPECT_EQ(prepared[i].scaleX, own[i].scaleX) << c.name;
                EXPECT_EQ(prepared[i].rotation, own[i].rotation) << c.name;
            }
        }
        if (button != nullptr) button->Down = false;
    }
    // A picture panel with a fill of its own draws more than its picture.
    auto* panel = dynamic_cast<BitPanel*>(Control("OpDownPanel"));
    ASSERT_NE(panel, nullptr);
    const ColorRGBA kept = panel->Color;
    panel->Color.A = 1.0f;
    EXPECT_FALSE(CanvasProbe::PrepareTemplate(panel).plain);
    panel->Color = kept;
}

}  // namespace
