// The building-block screen on its real layout (win32/res/mainui.xml), hosted
// by the main frame the start screens make: binding, placement below the top
// bar, the discard prompt, new strategies (leap day included), the analysis
// and stock-selection replies, the add-block event, zooming, the calendar's
// answer and the child screens.
#include "support/ScreenHarness.h"

#include "controls/ControlBase.h"
#include "controls/HTMLViewer.h"
#include "controls/ListBox.h"
#include "controls/RichEdit.h"
#include "dates/CalendarTime.h"
#include "plat/dialog.h"
#include "plat/fake.h"
#include "screens/BlockChatUI.h"
#include "screens/CalendarUI.h"
#include "screens/MainFrameUI.h"
#include "screens/MainUI.h"
#include "screens/StartScreens.h"
#include "screens/StockSelectUI.h"
#include "screens/StrategyChatUI.h"
#include "ui/UIEvent.h"
#include "uictrl/CollapsibleGroup.h"
#include "wickcenter/ServiceReplies.h"
#include "wickcenter/WickCenter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using testsupport::ScreenHarness;
using Assembly = WickCenter::StrategyBlockAssembly;

ScreenRect RectOf(const ControlBase* control) {
    return control != nullptr
               ? ScreenRect{control->Left, control->Top, control->Left + control->Width, control->Top + control->Height}
               : ScreenRect{};
}

// The screen with its card list reachable, to place cards without the canvas
// model.
class MainUIProbe : public MainUI {
public:
    std::vector<RefHolder<BlockCard>>& Cards() { return cards_; }
};

class MainUi : public ::testing::Test {
protected:
    void SetUp() override {
        InstallStartScreens();
        plat::fake::SetMessageBoxResponder([this](const plat::fake::MessageBoxCall&) { return answer_; });
        earlierPrompts_ = plat::fake::MessageBoxes().size();
        harness_.Start();
        frame_ = dynamic_cast<MainFrameUI*>(harness_.Context().GetMainFrame());
        ASSERT_NE(frame_, nullptr);
        main_ = frame_->GetMainUI();
        ASSERT_NE(main_, nullptr);
    }
    void TearDown() override {
        plat::fake::SetMessageBoxResponder(nullptr);
        RTContext::StartScreens() = nullptr;
        RTContext::LayoutMainUI() = nullptr;
    }

    // Message boxes asked during this test.
    std::size_t Prompts() const { return plat::fake::MessageBoxes().size() - earlierPrompts_; }
    // Sends a service reply straight to the screen; the handled flag.
    bool Reply(MainUI& screen, int message, int result) {
        bool handled = false;
        screen.OnInput(UIEvent{ui_event::kServiceReply, message, result, &screen}, handled);
        return handled;
    }
    RefHolder<Assembly> PlaceAnalysis() {
        auto analysed = RefHolder<Assembly>::Adopt(new Assembly());
        analysed->name = "analysed";
        center_.analysisReply.Set(analysed);
        return analysed;
    }
    const BlockCard* SettingsCard() const {
        for (const auto& card : main_->GetCards()) {
            if (card->kind == kCardSettings && !card->nodes.empty()) return card.Get();
        }
        return nullptr;
    }
    void ClickControl(const char* name) {
        const ControlBase* control = main_->GetControl(name);
        ASSERT_NE(control, nullptr) << name;
        harness_.Click(control->Left + control->Width / 2, control->Top + control->Height / 2);
    }

    ScreenHarness harness_;
    WickCenter center_{nullptr};
    MainFrameUI* frame_ = nullptr;
    MainUI* main_ = nullptr;
    int answer_ = plat::IDYES;
    std::size_t earlierPrompts_ = 0;
};

TEST_F(MainUi, BindsTheTableAndHidesTheTemplates) {
    const char* shown[] = {"CanvasPanel", "PageButton1", "PageButton2",  "PageButton3",   "TypePanel",
                           "BlockListBox", "SearchEdit", "HistoryButton", "SaveButton",   "AutoFitButton",
                           "ZoomInButton", "ZoomOutButton", "RestoreButton", "MoveButton", "StrategyChatButton",
                           "BgPanel"};
    const char* templates[] = {"TypeButton",     "ItemPanel",       "ItemLabel",      "GroupLabel",
                               "SubGroupLabel",  "BlockIcon",       "TriangleIcon",   "ViewNodeButton",
                               "NodeTreeIcon",   "CardPanel",       "CardFramePanel1", "CardFramePanel2",
                               "NodeTitlePanel", "NodeInputPanel",  "XIcon",          "DotIcon",
                               "OpDownPanel",    "NodeCircleIcon",  "NodeTitleLabel", "SubTitleLabel1",
                               "SubTitleLabel2", "OpTitleLabel",    "OpValueLabel",   "CardTitleLabel",
                               "ClearLabel",     "AddBlockButton",  "SelectStockLabel", "WhiteListLabel",
                               "OpListBox",      "OpValueEdit"};
    EXPECT_EQ(std::size(shown) + std::size(templates), 46u);
    for (const char* name : shown) {
        const ControlBase* control = main_->GetControl(name);
        ASSERT_NE(control, nullptr) << name;
        EXPECT_TRUE(control->Visible) << name;
    }
    for (const char* name : templates) {
        const ControlBase* control = main_->GetControl(name);
        ASSERT_NE(control, nullptr) << name;
        EXPECT_FALSE(control->Visible) << name;
        EXPECT_EQ(control->Handlers.Owner.Object(), static_cast<void*>(main_)) << name;
    }
    // The type strip drags; the list only scrolls by the wheel.
    const auto& areas = main_->GetScrollAreas();
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(areas[0].area, main_->GetControl("TypePanel"));
    EXPECT_EQ(areas[0].bar, main_->GetTypeScrollBar());
    EXPECT_TRUE(areas[0].dragEnabled);
    auto* list = dynamic_cast<ListBox*>(main_->GetControl("BlockListBox"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(areas[1].bar, list->VScrollBar);
    EXPECT_FALSE(areas[1].dragEnabled);
    EXPECT_NE(main_->GetTypeGroup(), nullptr);
}

TEST_F(MainUi, TheFrameShowsItBelowTheTopBarAndFitsItAfterResizes) {
    EXPECT_TRUE(main_->IsVisible());
    EXPECT_EQ(main_->GetParent(), frame_);
    // The chats exist once the screen was laid out, as its own child screens.
    ASSERT_NE(main_->BlockChatHolder().Peek(), nullptr);
    ASSERT_NE(main_->StrategyChatHolder().Peek(), nullptr);
    EXPECT_EQ(main_->BlockChatHolder().Peek()->GetParent(), main_);
    EXPECT_EQ(main_->StrategyChatHolder().Peek()->GetParent(), main_);
    for (const auto& [width, height] : std::vector<std::pair<int, int>>{{1840, 900}, {1500, 700}, {1920, 1080}}) {
        harness_.Resize(width, height);
        ScreenRect content;
        frame_->GetContentRect(content);
        const ControlBase* bg = main_->GetControl("BgPanel");
        int x = -1;
        int y = -1;
        main_->GetPosition(x, y);
        EXPECT_EQ(x, content.left) << width;
        EXPECT_EQ(y, content.top) << width;
        EXPECT_EQ(bg->Top, content.top) << width;
        EXPECT_EQ(bg->Width, content.right - content.left) << width;
        EXPECT_EQ(bg->Height, content.bottom - content.top) << width;
        // A new collapsible group over the strip after every resize.
        EXPECT_NE(main_->GetTypeGroup(), nullptr);
    }
}

// The page follows the view: the content area is everything below the top
// bar, the canvas takes the free area, the side panel keeps its width and
// full height, and the buttons keep their distances to their corners.
TEST_F(MainUi, EveryControlFollowsTheViewByItsAnchor) {
    const auto rect = [this](const char* name) {
        const ControlBase* control = main_->GetControl(name);
        return control != nullptr ? ScreenRect{control->Left, control->Top, control->Left + control->Width,
                                               control->Top + control->Height}
                                  : ScreenRect{};
    };
    // The block chat is open, as on the restore road: maximised, then
    // restored to a size between the two before.
    ASSERT_NE(main_->GetBlockChat(), nullptr);
    main_->GetBlockChat()->SetVisible(true);
    for (const auto& [width, height] :
         std::vector<std::pair<int, int>>{{1000, 650}, {1440, 860}, {1920, 1080}, {1538, 866}}) {
        harness_.Resize(width, height);
        SCOPED_TRACE(testing::Message() << width << "x" << height);
        ScreenRect content;
        frame_->GetContentRect(content);
        EXPECT_EQ(content.left, 0);
        EXPECT_EQ(content.top, 64);
        EXPECT_EQ(content.right, width);
        EXPECT_EQ(content.bottom, height);
        const ControlBase* top = frame_->GetTopPanel();
        EXPECT_EQ(top->Width, width);

        const ScreenRect canvas = rect("CanvasPanel");
        EXPECT_EQ(canvas.left, 400);
        EXPECT_EQ(canvas.top, 64);
        EXPECT_EQ(canvas.right, width);
        EXPECT_EQ(canvas.bottom, height);
        // The side panel: fixed width, the list down to the chat button, the
        // chat button at the bottom.
        const ScreenRect list = rect("BlockListBox");
        EXPECT_EQ(list.left, 16);
        EXPECT_EQ(list.right, 384);
        EXPECT_EQ(list.top, 64 + 176);
        EXPECT_EQ(list.bottom, height - 92);
        const ScreenRect chat = rect("StrategyChatButton");
        EXPECT_EQ(chat.bottom, height - 28);
        EXPECT_EQ(chat.right - chat.left, 368);
        // The command buttons keep their distance to the top right corner.
        EXPECT_EQ(rect("MoveButton").right, width - 16);
        EXPECT_EQ(rect("MoveButton").top, 64 + 16);
        EXPECT_EQ(rect("HistoryButton").left, width - 488);
        // The block chat docks at the right below the command buttons, which
        // stay in reach, and its input sits at its bottom with no empty band.
        BlockChatUI* blockChat = main_->GetBlockChat();
        ASSERT_NE(blockChat, nullptr);
        EXPECT_TRUE(blockChat->IsVisible());
        const auto chatRect = [blockChat](const char* name) {
            const ControlBase* control = blockChat->FindControl(name);
            return ScreenRect{control->Left, control->Top, control->Left + control->Width,
                              control->Top + control->Height};
        };
        EXPECT_EQ(chatRect("BgPanel").right, width);
        EXPECT_EQ(chatRect("BgPanel").top, rect("MoveButton").bottom + 16);
        EXPECT_EQ(chatRect("BgPanel").bottom, height);
        EXPECT_EQ(chatRect("SendButton").bottom, height - 16);
        EXPECT_LT(chatRect("ChatEdit").bottom, chatRect("SendButton").top);
        EXPECT_LT(chatRect("ListPanel").bottom, chatRect("ChatEdit").top);
        EXPECT_GT(chatRect("ListPanel").top, chatRect("BgPanel").top);
        // A catalogue row is as wide as the list.
        auto* catalogue = dynamic_cast<ListBox*>(main_->GetControl("BlockListBox"));
        catalogue->Items.items.assign(3, std::string());
        RenderRect cell;
        ASSERT_TRUE(catalogue->GetItemRect(2, cell));
        EXPECT_EQ(cell.right - cell.left, catalogue->Width);
        for (const char* name : {"CanvasPanel", "PageButton1", "PageButton2", "PageButton3", "TypePanel",
                                 "BlockListBox", "SearchEdit", "HistoryButton", "SaveButton", "AutoFitButton",
                                 "ZoomInButton", "ZoomOutButton", "RestoreButton", "MoveButton",
                                 "StrategyChatButton", "BgPanel"}) {
            const ScreenRect r = rect(name);
            EXPECT_TRUE(r.left >= 0 && r.top >= 64 && r.right <= width && r.bottom <= height)
                << name << " " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
        }
    }
}

// The strategy chat docks at the bottom across the whole page: the page
// buttons and the canvas's buttons above it stay whole, and it reaches the
// right edge. Opened at one size and kept open through the others, it keeps
// what was typed and lays its bubbles out for the new width.
TEST_F(MainUi, TheStrategyChatFollowsThePageBelowItsButtons) {
    harness_.Resize(1538, 866);
    ClickControl("StrategyChatButton");
    StrategyChatUI* chat = main_->GetStrategyChat();
    ASSERT_NE(chat, nullptr);
    ASSERT_TRUE(chat->IsVisible());
    auto* edit = dynamic_cast<RichEdit*>(chat->FindControl("ChatEdit"));
    ASSERT_NE(edit, nullptr);
    // A message long enough to wrap in a narrow list and not in a wide one.
    std::string words;
    for (int k = 0; k < 30; ++k) words += "word ";
    edit->Lines.items = {words};
    chat->Send(nullptr);
    edit->Lines.items = {"typed", "not sent"};
    chat->FitChatEdit(edit);
    const auto mainRect = [this](const char* name) { return RectOf(main_->GetControl(name)); };
    const auto chatRect = [chat](const char* name) { return RectOf(chat->FindControl(name)); };
    const auto overlaps = [](const ScreenRect& a, const ScreenRect& b) {
        return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    };
    const ScreenRect first = chatRect("BgPanel");
    const int sendGap = first.right - chatRect("SendButton").right;
    const int closeGap = first.right - chatRect("CloseButton").right;
    const int sendBottomGap = first.bottom - chatRect("SendButton").bottom;
    for (const auto& [width, height] :
         std::vector<std::pair<int, int>>{{1538, 866}, {1000, 650}, {1920, 1080}, {1000, 650}, {1538, 866}}) {
        harness_.Resize(width, height);
        SCOPED_TRACE(testing::Message() << width << "x" << height);
        ASSERT_TRUE(chat->IsVisible());
        int mainX = 0;
        int mainY = 0;
        main_->GetPosition(mainX, mainY);
        const ScreenRect bg = chatRect("BgPanel");
        EXPECT_EQ(bg.left, mainX);
        EXPECT_EQ(bg.right, width);
        EXPECT_EQ(bg.bottom, height);
        for (const char* name : {"PageButton1", "PageButton2", "PageButton3", "HistoryButton", "SaveButton",
                                 "AutoFitButton", "ZoomInButton", "ZoomOutButton", "RestoreButton", "MoveButton"}) {
            const ScreenRect button = mainRect(name);
            EXPECT_FALSE(overlaps(bg, button)) << name << " bottom " << button.bottom << ", chat top " << bg.top;
        }
        // The title, the list and the input keep their order and their
        // distances to the chat's right edge.
        EXPECT_EQ(chatRect("TitlePanel").right, bg.right);
        EXPECT_EQ(bg.right - chatRect("SendButton").right, sendGap);
        EXPECT_EQ(bg.right - chatRect("CloseButton").right, closeGap);
        EXPECT_EQ(bg.bottom - chatRect("SendButton").bottom, sendBottomGap);
        const ScreenRect list = chatRect("ListPanel");
        const ScreenRect input = chatRect("ChatEdit");
        EXPECT_GE(list.top, chatRect("TitlePanel").bottom);
        EXPECT_LE(list.bottom, chatRect("SendButton").top);
        EXPECT_LT(input.right, chatRect("SendButton").left);
        EXPECT_LE(chatRect("SendButton").bottom, bg.bottom);
        // What was typed stays, on its two lines.
        EXPECT_EQ(edit->Lines.items, (std::vector<std::string>{"typed", "not sent"}));
        EXPECT_EQ(input.bottom - input.top, 2 * edit->LineHeight);
        // The bubble fits the list of this width beside its time (it is wider
        // than the list at 1000x650 and wraps there).
        const auto& items = chat->GetItems();
        ASSERT_EQ(items.size(), 1u);
        const ControlBase* time = chat->FindControl("TimeLabel");
        EXPECT_LE(items[0]->width, list.right - list.left - time->Width - chat->GetViewer()->ClientMargin);
    }
}

TEST_F(MainUi, NewAssemblyOnLeapDay) {
    struct Case {
        std::int64_t now;
        const char* start;
        const char* end;
    };
    const Case cases[] = {
        {1709208000, "2023/02/28", "2024/02/29"},  // a day that does not exist a year back
        {1835438400, "2027/02/28", "2028/02/29"},
        {1773576000, "2025/03/15", "2026/03/15"},
        {1767182400, "2024/12/31", "2025/12/31"},
    };
    for (const Case& c : cases) {
        plat::SetManualWallClock(c.now);
        center_.backtestCode.Set("print(1)");
        main_->SetAssembly(nullptr);
        main_->NewAssembly();
        ASSERT_NE(main_->GetAssembly(), nullptr);
        EXPECT_EQ(main_->GetAssembly()->startDate, c.start);
        EXPECT_EQ(main_->GetAssembly()->endDate, c.end);
        EXPECT_EQ(center_.backtestCode.Get(), "");
        // The canvas shows the new strategy: its settings begin with the dates.
        const BlockCard* settings = SettingsCard();
        ASSERT_NE(settings, nullptr);
        ASSERT_GE(settings->nodes.front()->options.size(), 2u);
        EXPECT_EQ(settings->nodes.front()->options[0]->shownValue, c.start);
        EXPECT_EQ(settings->nodes.front()->options[1]->shownValue, c.end);
    }
    EXPECT_EQ(Prompts(), 0u);  // nothing was edited each time
}

TEST_F(MainUi, TheDiscardPromptGuardsTheEditedStrategy) {
    const std::size_t before = Prompts();
    const ControlBase* newButton = frame_->GetNewButton();
    harness_.Click(newButton->Left + newButton->Width / 2, newButton->Top + newButton->Height / 2);
    Assembly* first = main_->GetAssembly();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Prompts(), before);

    answer_ = plat::IDNO;
    main_->NewAssembly();
    EXPECT_EQ(main_->GetAssembly(), first);
    ASSERT_EQ(Prompts(), before + 1);
    const plat::fake::MessageBoxCall& prompt = plat::fake::MessageBoxes().back();
    EXPECT_EQ(prompt.text, "目前編輯中的策略組合將會被捨棄，確定要繼續？");
    EXPECT_EQ(prompt.caption, "警告");
    EXPECT_EQ(prompt.type, plat::MB_ICONWARNING | plat::MB_YESNO);

    answer_ = plat::IDYES;
    main_->NewAssembly();
    EXPECT_NE(main_->GetAssembly(), first);
    EXPECT_EQ(Prompts(), before + 2);
}

TEST_F(MainUi, AnalysisRepliesOpenTheAnalysedRecordItself) {
    const RefHolder<Assembly> analysed = PlaceAnalysis();
    // Without an edited strategy: no prompt, the very record.
    analysed->startDate = "2021/06/01";
    EXPECT_TRUE(Reply(*main_, MSG_ANALYSIS_REPLY, 0));
    EXPECT_EQ(main_->GetAssembly(), analysed.Get());
    EXPECT_EQ(Prompts(), 0u);
    // Six cards joined by five links, showing the analysed record.
    EXPECT_EQ(main_->GetCards().size(), 6u);
    EXPECT_EQ(main_->GetLinks().size(), 5u);
    ASSERT_NE(SettingsCard(), nullptr);
    EXPECT_EQ(SettingsCard()->nodes.front()->options[0]->shownValue, "2021/06/01");

    // A failed reply, or none stored, changes nothing but is handled.
    main_->SetAssembly(nullptr);
    EXPECT_TRUE(Reply(*main_, MSG_ANALYSIS_REPLY, 500));
    EXPECT_EQ(main_->GetAssembly(), nullptr);
    center_.analysisReply.Set(RefHolder<Assembly>());
    EXPECT_TRUE(Reply(*main_, MSG_ANALYSIS_REPLY, 0));
    EXPECT_EQ(main_->GetAssembly(), nullptr);
    EXPECT_EQ(Prompts(), 0u);
}

TEST_F(MainUi, AnalysisReplyDeclinedAtThePromptIsNotHandled) {
    main_->NewAssembly();
    Assembly* edited = main_->GetAssembly();
    const RefHolder<Assembly> analysed = PlaceAnalysis();
    answer_ = plat::IDNO;
    EXPECT_FALSE(Reply(*main_, MSG_ANALYSIS_REPLY, 0));
    EXPECT_EQ(main_->GetAssembly(), edited);
    EXPECT_EQ(Prompts(), 1u);

    // Posted the way the GameForm does, answered Yes.
    answer_ = plat::IDYES;
    harness_.Context().PostEvent(ui_event::kServiceReply, MSG_ANALYSIS_REPLY, 0);
    harness_.Tick();
    EXPECT_EQ(main_->GetAssembly(), analysed.Get());
    EXPECT_EQ(Prompts(), 2u);
}

TEST_F(MainUi, AHiddenScreenSeesNoReplies) {
    PlaceAnalysis();
    main_->SetVisible(false);
    EXPECT_FALSE(Reply(*main_, MSG_ANALYSIS_REPLY, 0));
    EXPECT_FALSE(Reply(*main_, MSG_BLOCK_LIST, 0));
    EXPECT_EQ(main_->GetAssembly(), nullptr);
}

TEST_F(MainUi, StockSelectionReplyShowsTheSelectionModally) {
    EXPECT_FALSE(Reply(*main_, MSG_STOCK_SELECTION, 9037));
    EXPECT_EQ(main_->StockSelectHolder().Peek(), nullptr);
    // Shown, yet left unhandled for the other screens.
    EXPECT_FALSE(Reply(*main_, MSG_STOCK_SELECTION, 0));
    StockSelectUI* selection = main_->StockSelectHolder().Peek();
    ASSERT_NE(selection, nullptr);
    EXPECT_TRUE(selection->IsVisible());
    EXPECT_TRUE(selection->IsModal());
    EXPECT_EQ(selection->GetParent(), main_);
}

TEST_F(MainUi, AddBlockEventsGoToTheFirstCardOfTheirKind) {
    auto* probe = new MainUIProbe();
    ASSERT_TRUE(probe->Load(true));
    for (int kind : {0, 1, 2, 5, 6, 7, 1}) probe->Cards().push_back(RefHolder<BlockCard>::Adopt(new BlockCard(kind)));
    auto block = RefHolder<WickCenter::StrategyBlock>::Adopt(new WickCenter::StrategyBlock());
    struct Case {
        std::intptr_t category;
        int card;  // -1: no card takes it
    };
    for (const Case c : {Case{1, 1}, Case{5, 3}, Case{3, -1}, Case{4, -1}, Case{6, -1}, Case{7, -1}, Case{-1, -1}}) {
        std::vector<std::size_t> before;
        for (const auto& card : probe->Cards()) before.push_back(card->nodes.size());
        bool handled = false;
        probe->OnInput(UIEvent{ui_event::kScreenNotice, c.category, reinterpret_cast<std::intptr_t>(block.Get()), probe},
                       handled);
        EXPECT_TRUE(handled) << c.category;
        for (std::size_t i = 0; i < probe->Cards().size(); ++i) {
            const auto& nodes = probe->Cards()[i]->nodes;
            EXPECT_EQ(nodes.size(), before[i] + (static_cast<int>(i) == c.card ? 1 : 0)) << c.category << " card " << i;
            if (static_cast<int>(i) != c.card) continue;
            // A copy: the chat's block may be added again, each node with values of its own.
            ASSERT_TRUE(nodes.back()->block);
            EXPECT_NE(nodes.back()->block.Get(), block.Get());
            EXPECT_TRUE(nodes.back()->deletable);
            EXPECT_EQ(nodes.back()->card, probe->Cards()[i].Get());
        }
    }
}

TEST_F(MainUi, PostedAddBlockReachesTheCanvasOfANewStrategy) {
    main_->NewAssembly();
    auto block = RefHolder<WickCenter::StrategyBlock>::Adopt(new WickCenter::StrategyBlock());
    block->description = "RSI";
    auto nodesOf = [this](int kind) {
        for (const auto& card : main_->GetCards()) {
            if (card->kind == kind) return card->nodes.size();
        }
        return std::size_t{0};
    };
    auto allNodes = [this] {
        std::size_t total = 0;
        for (const auto& card : main_->GetCards()) total += card->nodes.size();
        return total;
    };
    const std::size_t entry = nodesOf(kCardEntry);
    const std::size_t all = allNodes();
    harness_.Context().PostEvent(ui_event::kScreenNotice, kCardEntry, reinterpret_cast<std::intptr_t>(block.Get()));
    harness_.Context().PostEvent(ui_event::kScreenNotice, kCardStopLoss, reinterpret_cast<std::intptr_t>(block.Get()));
    harness_.Tick();
    EXPECT_EQ(nodesOf(kCardEntry), entry + 1);
    EXPECT_EQ(allNodes(), all + 1);  // the stop-loss category has no card
    // The new node is laid out at the card's end.
    const auto& card = *std::find_if(main_->GetCards().begin(), main_->GetCards().end(),
                                     [](const auto& c) { return c->kind == kCardEntry; });
    EXPECT_EQ(card->nodes.back()->text, "RSI");
    EXPECT_GT(card->nodes.back()->height, 0);
}

TEST_F(MainUi, WheelZoomsOnlyOverTheCanvasWithinItsRange) {
    const ControlBase* canvas = main_->GetControl("CanvasPanel");
    const int cx = canvas->Left + canvas->Width / 2;
    const int cy = canvas->Top + canvas->Height / 2;
    harness_.Wheel(cx, cy, 1.0f);
    EXPECT_FLOAT_EQ(main_->GetZoom(), 1.1f);
    harness_.Wheel(cx, cy, -3.0f);
    EXPECT_FLOAT_EQ(main_->GetZoom(), 0.8f);
    harness_.Wheel(cx, cy, -50.0f);
    EXPECT_FLOAT_EQ(main_->GetZoom(), MainUI::kMinZoom);
    harness_.Wheel(cx, cy, 80.0f);
    EXPECT_FLOAT_EQ(main_->GetZoom(), MainUI::kMaxZoom);
    // Over the side panel's list: no zoom.
    const ControlBase* list = main_->GetControl("BlockListBox");
    harness_.Wheel(list->Left + list->Width / 2, list->Top + list->Height / 2, -5.0f);
    EXPECT_FLOAT_EQ(main_->GetZoom(), MainUI::kMaxZoom);
}

TEST_F(MainUi, ZoomButtonsStepWithinTheRange) {
    ClickControl("ZoomInButton");
    EXPECT_FLOAT_EQ(main_->GetZoom(), 1.1f);
    for (int i = 0; i < 30; ++i) ClickControl("ZoomInButton");
    EXPECT_FLOAT_EQ(main_->GetZoom(), MainUI::kMaxZoom);
    for (int i = 0; i < 40; ++i) ClickControl("ZoomOutButton");
    EXPECT_FLOAT_EQ(main_->GetZoom(), MainUI::kMinZoom);
}

class MainUiCalendar : public MainUi {
protected:
    // An option under edit holding a date, and the calendar opened on `date`.
    CalendarUI* OpenOn(const CalendarTime& date) {
        option_ = RefHolder<BlockOption>::Adopt(new BlockOption(nullptr));
        option_->kind = 2;
        option_->selectedText = "2024/01/15";
        option_->shownValue = "2024/01/15";
        main_->SetEditedOption(option_.Get());
        CalendarUI* calendar = main_->GetCalendar();
        if (calendar == nullptr) return nullptr;
        calendar->SetMinimumDate(2020, 1, 1);
        calendar->SetDate(date);
        calendar->ShowModal(true);
        return calendar;
    }
    void Press(CalendarUI& calendar, const char* name) {
        const ControlBase* button = calendar.GetControl(name);
        ASSERT_NE(button, nullptr);
        harness_.Click(button->Left + button->Width / 2, button->Top + button->Height / 2);
    }

    RefHolder<BlockOption> option_;
};

TEST_F(MainUiCalendar, CalendarOkWithoutDayKeepsDate) {
    CalendarUI* calendar = OpenOn(CalendarTime{});  // no date: no day selected
    ASSERT_NE(calendar, nullptr);
    EXPECT_EQ(calendar->GetParent(), main_);
    Press(*calendar, "OkButton");
    EXPECT_EQ(calendar->GetResult(), 1);
    EXPECT_EQ(option_->selectedText, "2024/01/15");
    EXPECT_EQ(option_->shownValue, "2024/01/15");
    EXPECT_EQ(main_->GetEditedOption(), nullptr);
}

TEST_F(MainUiCalendar, CalendarOkWritesThePickedDayCancelNothing) {
    CalendarTime date;
    date.tm_year = 125;
    date.tm_mon = 2;
    date.tm_mday = 5;
    CalendarUI* calendar = OpenOn(date);
    ASSERT_NE(calendar, nullptr);
    Press(*calendar, "CancelButton");
    EXPECT_EQ(option_->selectedText, "2024/01/15");
    EXPECT_EQ(main_->GetEditedOption(), option_.Get());

    calendar->ShowModal(true);
    Press(*calendar, "OkButton");
    EXPECT_EQ(option_->selectedText, "2025/03/05");
    EXPECT_EQ(option_->shownValue, "2025/03/05");
    EXPECT_EQ(main_->GetEditedOption(), nullptr);
}

TEST_F(MainUi, StrategyChatButtonShowsTheChat) {
    StrategyChatUI* chat = main_->StrategyChatHolder().Peek();
    ASSERT_NE(chat, nullptr);
    EXPECT_FALSE(chat->IsVisible());
    ClickControl("StrategyChatButton");
    EXPECT_TRUE(chat->IsVisible());
    // The buttons without a command change nothing.
    for (const char* name : {"HistoryButton", "RestoreButton", "MoveButton"}) {
        ClickControl(name);
        EXPECT_FLOAT_EQ(main_->GetZoom(), 1.0f) << name;
        EXPECT_TRUE(main_->IsVisible()) << name;
    }
}

}  // namespace
