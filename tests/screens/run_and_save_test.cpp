// The building-block screen's run button, stock count, whitelist and saving on
// its real layout: the write-back and the stock-pool warnings of a run, the
// count on the stock-selection command, the name dialog and the settings
// file, a failed save, the named record kept across the dialog's modal loop,
// and the file round trip from the canvas back to the canvas.
#include "support/ScreenHarness.h"
#include "support/StrategyFixtures.h"

#include "controls/Label.h"
#include "designer/DesignerObject.h"
#include "project/UIProject.h"
#include "globals/ProgramValues.h"
#include "json/JsonNode.h"
#include "plat/dialog.h"
#include "plat/fake.h"
#include "controls/Edit.h"
#include "screens/MainUI.h"
#include "rtcontext/RTContext.h"
#include "screens/StockSelectUI.h"
#include "screens/CalendarUI.h"
#include "screens/ProgramMessage.h"
#include "screens/StockGroupEditUI.h"
#include "ui/UIEvent.h"
#include "wickcenter/ServiceReplies.h"
#include "wickcenter/WickCenter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::ScreenHarness;
using namespace strategyfixtures;
using Assembly = WickCenter::StrategyBlockAssembly;

// The screen with the view's name dialog played by the test.
class NamingScreen : public MainUI {
public:
    std::function<bool(std::string&, std::string&)> answer;
    int asked = 0;

protected:
    bool AskStrategyName(std::string& name, std::string& description) override {
        ++asked;
        return answer ? answer(name, description) : false;
    }
};

// Whether another thread can take the lock within a second (it cannot while
// this thread holds it).
bool LockIsFree(CS_Lock& lock) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> taken = done->get_future();
    std::thread([&lock, done] {
        lock.Lock(__FILE__, __LINE__);
        lock.Unlock();
        done->set_value();
    }).detach();
    return taken.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class RunAndSave : public ::testing::Test {
protected:
    void SetUp() override {
        plat::fake::SetMessageBoxResponder([this](const plat::fake::MessageBoxCall& call) {
            if (onBox_) onBox_(call);
            return boxAnswer_;
        });
        earlierBoxes_ = plat::fake::MessageBoxes().size();
        harness_.Start();
        center_.settingsPath = harness_.Folder().Path("tarnwick.xml");
        FillCatalogue(center_);
        screen_ = new NamingScreen();
        ASSERT_TRUE(screen_->Load(true));
        screen_->BuildStrategyTypes();
        screen_->BuildCatalogue();
        screen_->NewAssembly();
        harness_.Tick();
        // Every card inside the canvas, so that clicks reach them.
        screen_->AutoFit();
        harness_.Tick();
    }
    void TearDown() override { plat::fake::SetMessageBoxResponder(nullptr); }

    std::vector<plat::fake::MessageBoxCall> Boxes() const {
        const auto& all = plat::fake::MessageBoxes();
        return {all.begin() + static_cast<std::ptrdiff_t>(earlierBoxes_), all.end()};
    }
    ControlBase* Control(const char* name) { return screen_->GetControl(name); }
    BlockCard* CardOfKind(int kind) const {
        for (const auto& card : screen_->GetCards()) {
            if (card->kind == kind) return card.Get();
        }
        return nullptr;
    }
    BlockOption* SettingsOption(const std::string& name) {
        BlockCard* settings = CardOfKind(kCardSettings);
        if (settings == nullptr || settings->nodes.empty()) return nullptr;
        for (const auto& option : settings->nodes[0]->options) {
            if (option->name == name) return option.Get();
        }
        return nullptr;
    }
    // Clicks the drawn region of `name` standing for `object`.
    void ClickRegion(const char* name, const RefCountable* object) {
        harness_.Tick();
        for (const HitRegion& region : screen_->GetRegions()) {
            if (region.control == Control(name) && region.object.Get() == object) {
                harness_.Click((region.x0 + region.x1) / 2, (region.y0 + region.y1) / 2);
                return;
            }
        }
        ADD_FAILURE() << name << " not drawn";
    }
    void ClickRun() {
        ClickRegion("AddBlockButton", CardOfKind(kCardRun));
        EXPECT_EQ(screen_->GetSelectedCard(), CardOfKind(kCardRun)) << "the run button took no click";
    }
    void SetPoolMode(int mode) {
        BlockOption* pool = SettingsOption("股池");
        ASSERT_NE(pool, nullptr);
        ASSERT_TRUE(pool->Select(mode));
    }
    void AddStock(const std::string& code, bool checked) {
        auto stock = Made<WickCenter::StockInfo>();
        stock->code = code;
        stock->checked = checked;
        center_.selectedStocks.Append(stock.Get());
    }
    void AddGroup(const std::vector<std::string>& codes, bool checked) {
        auto group = Made<WickCenter::StockGroup>();
        group->stockList.items = codes;
        group->checked = checked;
        center_.stockGroups.Append(group.Get());
    }
    void NameAs(const std::string& name) {
        screen_->answer = [name](std::string& edited, std::string&) {
            edited = name;
            return true;
        };
    }
    // Opens the saved strategy named `name` from 我的策略 (a click selects
    // the row, one on its open button opens it).
    void OpenSaved(const std::string& name) {
        screen_->SetPage(MainUI::kPageSaved);
        harness_.Tick();
        for (const auto& row : screen_->GetAssemblyRows()) {
            if (!row->visible || row->assembly->name != name) continue;
            const ControlBase* item = Control("ItemPanel");
            const ControlBase* open = Control("ViewNodeButton");
            const int y = item->Top + row->y + item->Height / 2;
            harness_.Click(open->Left + open->Width / 2, y);
            harness_.Click(open->Left + open->Width / 2, y);
            harness_.Tick();
            screen_->AutoFit();
            harness_.Tick();
            return;
        }
        ADD_FAILURE() << "no saved row " << name;
    }
    BlockOption* EarnOption() {
        BlockCard* exit = CardOfKind(kCardExit);
        return exit != nullptr && !exit->nodes.empty() ? exit->nodes[0]->options.at(0).Get() : nullptr;
    }
    // A fresh program's WickCenter reading the settings file, its lists shown.
    std::unique_ptr<WickCenter> Restart() {
        auto fresh = std::make_unique<WickCenter>(nullptr);
        EXPECT_TRUE(fresh->LoadSettings(center_.settingsPath));
        screen_->BuildStrategyTypes();
        return fresh;
    }
    // Clicks `day` of the month the open calendar shows.
    void ClickDay(CalendarUI& calendar, int day) {
        const ControlBase* grid = calendar.GetControl("CalenderPanel");
        for (const auto& cell : calendar.GetCells()) {
            if (cell.header || cell.day != day) continue;
            harness_.Click(grid->Left + cell.x + grid->Width / 14, grid->Top + cell.y + grid->Height / 14);
            return;
        }
        ADD_FAILURE() << "no day " << day;
    }
    void ClickControlOf(UI& screen, const char* name) {
        const DesignerObject* object = screen.GetProject().FindObject(name);
        ASSERT_NE(object, nullptr) << name;
        const ControlBase* control = object->GetControl();
        harness_.Click(control->Left + control->Width / 2, control->Top + control->Height / 2);
    }

    ScreenHarness harness_;
    WickCenter center_{nullptr};
    NamingScreen* screen_ = nullptr;
    std::function<void(const plat::fake::MessageBoxCall&)> onBox_;
    std::size_t earlierBoxes_ = 0;
    int boxAnswer_ = plat::IDYES;
};

TEST_F(RunAndSave, RunWritesBackAndWarnsAboutAnEmptyPool) {
    const std::string noStocks = "你的選股清單尚未選擇任何股票，目前會以全市場股票當作股池";
    const std::string noGroups = "你尚未選擇任何股票群組作為白名單，目前會以全市場股票當作股池";
    struct Case {
        const char* what;
        int mode;
        std::function<void()> setUp;
        std::string warning;  // empty: none
        std::vector<std::string> pool;
    };
    const std::vector<Case> cases = {
        {"whole market", 0, [this] { AddStock("2330", true); }, "", {}},
        {"stocks, none checked", 1, [this] { AddStock("2330", false); }, noStocks, {}},
        {"a checked stock", 1, [this] { AddStock("2317", true); }, "", {"2317"}},
        {"unchecked groups", 2, [this] { AddGroup({"2330"}, false); }, noGroups, {}},
        {"a checked empty group", 2, [this] { AddGroup({}, true); }, noGroups, {}},
        {"a checked group", 2, [this] { AddGroup({"2603", "2609"}, true); }, "", {"2603", "2609"}},
    };
    for (const Case& c : cases) {
        center_.selectedStocks.Clear();
        center_.stockGroups.Clear();
        c.setUp();
        SetPoolMode(c.mode);
        const std::size_t before = Boxes().size();
        ClickRun();
        Assembly& assembly = *screen_->GetAssembly();
        EXPECT_EQ(assembly.poolMode, c.mode) << c.what;
        EXPECT_EQ(assembly.pool, c.pool) << c.what;
        const auto boxes = Boxes();
        ASSERT_EQ(boxes.size() - before, c.warning.empty() ? 0u : 1u) << c.what;
        if (!c.warning.empty()) {
            EXPECT_EQ(boxes.back().text, c.warning);
            EXPECT_EQ(boxes.back().caption, ProgramTitleUtf8());
            EXPECT_EQ(boxes.back().type, plat::MB_OK);  // one button, no icon
        }
    }
    // The exit numbers come from the take-profit and stop-loss blocks, and
    // the run card is selected.
    EXPECT_GT(screen_->GetAssembly()->earn, 0.0f);
    EXPECT_GT(screen_->GetAssembly()->loss, 0.0f);
    EXPECT_EQ(screen_->GetSelectedCard(), CardOfKind(kCardRun));
}

TEST_F(RunAndSave, NoBoxRunsWithAListLockHeld) {
    AddStock("2330", false);
    SetPoolMode(1);
    NameAs("策略甲");
    center_.settingsPath = harness_.Folder().Path("missing/tarnwick.xml");
    std::vector<std::string> held;
    onBox_ = [&](const plat::fake::MessageBoxCall& call) {
        if (!LockIsFree(center_.selectedStocks.lock)) held.push_back(call.text + ": selectedStocks");
        if (!LockIsFree(center_.stockGroups.lock)) held.push_back(call.text + ": stockGroups");
        if (!LockIsFree(center_.myAssemblies.lock)) held.push_back(call.text + ": myAssemblies");
    };
    ClickRun();
    screen_->OnSave(nullptr);
    EXPECT_EQ(Boxes().size(), 2u);  // the pool warning and the failed save
    EXPECT_TRUE(held.empty()) << held.front();
}

TEST_F(RunAndSave, StockCountShowsTheCheckedSelectedStocks) {
    const auto* label = dynamic_cast<const Label*>(Control("SelectStockLabel"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->Caption, "選股清單 (0)");
    AddStock("2330", true);
    AddStock("2317", false);
    AddStock("2454", true);
    screen_->LayoutCanvas();
    EXPECT_EQ(label->Caption, "選股清單 (2)");
}

TEST_F(RunAndSave, StockSelectionWritesBackAndWhitelistOpensTheEditor) {
    BlockOption* start = SettingsOption("開始日期");
    if (start == nullptr) {
        // The date options' names come from the layout of the settings node.
        for (const auto& option : CardOfKind(kCardSettings)->nodes[0]->options) {
            if (option->kind == kOptionDate) {
                start = option.Get();
                break;
            }
        }
    }
    ASSERT_NE(start, nullptr);
    start->SetPlainText("2024/03/04");
    ClickRegion("SelectStockLabel", CardOfKind(kCardSelect));
    EXPECT_EQ(screen_->GetAssembly()->startDate, "2024/03/04");

    ClickRegion("WhiteListLabel", CardOfKind(kCardSettings));
    ASSERT_NE(screen_->StockGroupEditHolder().Peek(), nullptr);
    EXPECT_TRUE(screen_->StockGroupEditHolder().Peek()->IsVisible());
}

TEST_F(RunAndSave, SavingTwiceAddsOneRowAndRewritesTheName) {
    screen_->OnSave(nullptr);  // cancelled: nothing
    EXPECT_EQ(center_.myAssemblies.Size(), 0u);
    EXPECT_FALSE(std::filesystem::exists(center_.settingsPath));

    NameAs("策略甲");
    screen_->OnSave(nullptr);
    EXPECT_EQ(screen_->GetPage(), MainUI::kPageSaved);
    ASSERT_EQ(center_.myAssemblies.Size(), 1u);
    // The saved list holds a record of its own with the edited strategy's id.
    EXPECT_NE(center_.myAssemblies.At(0).Get(), screen_->GetAssembly());
    EXPECT_EQ(center_.myAssemblies.At(0)->id, screen_->GetAssembly()->id);
    EXPECT_NE(ReadFile(center_.settingsPath).find("策略甲"), std::string::npos);

    NameAs("策略乙");
    screen_->OnSave(nullptr);
    EXPECT_EQ(center_.myAssemblies.Size(), 1u);
    std::size_t savedRows = 0;
    for (const auto& row : screen_->GetAssemblyRows()) savedRows += row->typeIndex == -1 && row->visible ? 1 : 0;
    EXPECT_EQ(savedRows, 1u);
    const std::string file = ReadFile(center_.settingsPath);
    EXPECT_NE(file.find("策略乙"), std::string::npos);
    EXPECT_EQ(file.find("策略甲"), std::string::npos);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(RunAndSave, FailedSaveIsReported) {
    center_.settingsPath = harness_.Folder().Path("no such folder/tarnwick.xml");
    NameAs("策略甲");
    screen_->OnSave(nullptr);
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, SettingsNotSavedText(center_.settingsPath, "策略"));
    EXPECT_NE(boxes[0].text.find(center_.settingsPath), std::string::npos);
    EXPECT_EQ(boxes[0].caption, ProgramTitleUtf8());
    EXPECT_EQ(boxes[0].type, plat::MB_OK);
    // Kept in memory and listed; only the file misses it.
    EXPECT_EQ(center_.myAssemblies.Size(), 1u);
}

TEST_F(RunAndSave, SaveKeepsNamedAssembly) {
    RefHolder<Assembly> named(screen_->GetAssembly());
    auto analysed = Strategy("分析結果");
    center_.analysisReply.Set(analysed);
    // An analysis reply arrives while the name dialog is open and replaces
    // the edited assembly (Yes at the discard prompt).
    screen_->answer = [&](std::string& name, std::string&) {
        bool handled = false;
        screen_->OnInput(UIEvent{ui_event::kServiceReply, MSG_ANALYSIS_REPLY, 0, screen_}, handled);
        name = "策略甲";
        return true;
    };
    screen_->OnSave(nullptr);
    ASSERT_EQ(screen_->GetAssembly(), analysed.Get());
    ASSERT_EQ(center_.myAssemblies.Size(), 1u);
    EXPECT_EQ(center_.myAssemblies.At(0)->id, named->id);
    EXPECT_EQ(center_.myAssemblies.At(0)->name, "策略甲");
    EXPECT_EQ(named->name, "策略甲");
    EXPECT_EQ(analysed->name, "分析結果");
}

TEST_F(RunAndSave, FileRoundTripIdentical) {
    // Canvas: a block with a parameter on the entry card, its option set,
    // the whole market as the pool.
    auto block = Block("E010", "收盤價突破 ${days} 日均線");
    block->parameter["days"] = {"5:5日", "20:20日", "60:60日"};
    block->parameterMatch["days"] = "20:20日";
    BlockCard* entry = CardOfKind(kCardEntry);
    ASSERT_NE(entry, nullptr);
    BlockNode* node = entry->AddNode(block.Get(), true);
    ASSERT_EQ(node->options.size(), 1u);
    ASSERT_TRUE(node->options[0]->Select(2));
    node->UpdateText();
    screen_->LayoutCanvas();
    SetPoolMode(0);
    ClickRun();
    NameAs("來回");
    screen_->OnSave(nullptr);
    // The body as the service got it, under the name given at saving.
    const std::string firstBody = BodyOf(*screen_->GetAssembly());
    ASSERT_NE(firstBody.find("60:60日"), std::string::npos);
    const std::string firstFile = ReadFile(center_.settingsPath);
    ASSERT_FALSE(firstFile.empty());

    // A fresh program: the settings file, the saved row, opening it.
    const std::string path = center_.settingsPath;
    WickCenter fresh(nullptr);
    ASSERT_EQ(GlobalWickCenter, &fresh);
    ASSERT_TRUE(fresh.LoadSettings(path));
    screen_->BuildStrategyTypes();
    screen_->SetPage(MainUI::kPageSaved);
    MainUI::AssemblyItem* row = nullptr;
    for (const auto& candidate : screen_->GetAssemblyRows()) {
        if (candidate->visible) row = candidate.Get();
    }
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->assembly->name, "來回");
    harness_.Tick();
    const ControlBase* item = Control("ItemPanel");
    const ControlBase* open = Control("ViewNodeButton");
    const int y = item->Top + row->y + item->Height / 2;
    harness_.Click(open->Left + open->Width / 2, y);
    harness_.Click(open->Left + open->Width / 2, y);
    ASSERT_NE(screen_->GetAssembly(), nullptr);
    ASSERT_EQ(screen_->GetAssembly()->id, row->assembly->id);
    screen_->AutoFit();
    harness_.Tick();

    // The mode comes back as saved: the whole market.
    EXPECT_EQ(screen_->GetAssembly()->poolMode, 0);
    ClickRun();
    EXPECT_EQ(BodyOf(*screen_->GetAssembly()), firstBody);
    screen_->OnSave(nullptr);
    EXPECT_EQ(ReadFile(path), firstFile);
}

// A saved strategy opened again after a run, a deleted block and a changed
// take-profit: 是 at the discard prompt shows it exactly as saved, and the
// saved record (and the file a later save writes) never held the run's or
// the edits' content. The canvas edited the saved record itself before, and
// 是 brought back the run's blocks with the later take-profit.
TEST_F(RunAndSave, YesAtTheDiscardPromptShowsTheStrategyAsSaved) {
    NameAs("存檔策略");
    screen_->OnSave(nullptr);
    ASSERT_EQ(center_.myAssemblies.Size(), 1u);
    const std::string savedBody = BodyOf(*center_.myAssemblies.At(0));
    const std::string savedFile = ReadFile(center_.settingsPath);
    OpenSaved("存檔策略");
    ASSERT_EQ(BodyOf(*screen_->GetAssembly()), savedBody);

    // A second stop-loss on the exit card, a run, then the block deleted
    // again and the take-profit typed as 95.
    auto stop = Block("L900", "停損：虧損達 ${percent} 時出場");
    stop->parameter["percent"] = {"5:5%", "10:10%"};
    stop->parameterMatch["percent"] = "10:10%";
    BlockCard* exit = CardOfKind(kCardExit);
    BlockNode* added = exit->AddNode(stop.Get(), true);
    screen_->LayoutCanvas();
    ClickRun();
    EXPECT_NE(BodyOf(*screen_->GetAssembly()).find("L900"), std::string::npos);
    EXPECT_EQ(BodyOf(*center_.myAssemblies.At(0)), savedBody);
    ClickRegion("XIcon", added);
    ASSERT_EQ(exit->nodes.size(), 2u);
    ClickRegion("OpValueLabel", EarnOption());
    harness_.Context().OnChar("9");
    harness_.Context().OnChar("5");
    harness_.Context().OnKeyDown(13);
    ASSERT_EQ(EarnOption()->shownValue, "95%");

    boxAnswer_ = plat::IDYES;
    OpenSaved("存檔策略");
    EXPECT_EQ(Boxes().back().text, MainUI::kDiscardPrompt);
    EXPECT_EQ(EarnOption()->shownValue, "5%");
    EXPECT_EQ(CardOfKind(kCardExit)->nodes.size(), 2u);
    EXPECT_EQ(BodyOf(*screen_->GetAssembly()), savedBody);
    ClickRun();
    EXPECT_EQ(BodyOf(*screen_->GetAssembly()), savedBody);
    ASSERT_TRUE(center_.SaveSettings());
    EXPECT_EQ(ReadFile(center_.settingsPath), savedFile);
}

// The stock pool a strategy was saved with comes back after a restart, and an
// unchanged run takes the same stocks: the whitelist's checked groups (the
// pool came back as 全市場 and the run tested the whole market), and the
// 選股清單 stocks it was saved with until a stock selection is accepted.
TEST_F(RunAndSave, ASavedPoolComesBackAfterARestart) {
    AddGroup({"2603", "2609"}, true);
    SetPoolMode(2);
    NameAs("白名單策略");
    screen_->OnSave(nullptr);
    screen_->NewAssembly();
    AddStock("2317", true);
    AddStock("2330", false);
    SetPoolMode(1);
    NameAs("選股策略");
    screen_->OnSave(nullptr);

    const std::unique_ptr<WickCenter> fresh = Restart();
    ASSERT_EQ(fresh->selectedStocks.Size(), 0u);
    OpenSaved("白名單策略");
    EXPECT_EQ(SettingsOption("股池")->shownValue, "白名單");
    std::size_t before = Boxes().size();
    ClickRun();
    EXPECT_EQ(screen_->GetAssembly()->pool, (std::vector<std::string>{"2603", "2609"}));
    EXPECT_EQ(Boxes().size(), before);  // no warning: the whitelist has stocks

    OpenSaved("選股策略");
    EXPECT_EQ(SettingsOption("股池")->shownValue, "選股清單");
    auto* count = dynamic_cast<Label*>(Control("SelectStockLabel"));
    EXPECT_EQ(count->Caption, "選股清單 (1)");
    before = Boxes().size();
    ClickRun();
    EXPECT_EQ(screen_->GetAssembly()->pool, (std::vector<std::string>{"2317"}));
    EXPECT_EQ(Boxes().size(), before);

    // A stock selection accepted with OK is the list from then on. It opens
    // on the strategy's own stocks ticked (2317, which the answer left out,
    // after the answer's); the member ticks 2454 instead.
    auto picked = Made<WickCenter::StockInfo>();
    picked->code = "2454";
    picked->checked = true;
    fresh->stockSelection.Append(picked.Get());
    bool handled = false;
    screen_->OnInput(UIEvent{ui_event::kServiceReply, MSG_STOCK_SELECTION, 0, screen_}, handled);
    StockSelectUI* selection = screen_->StockSelectHolder().Peek();
    ASSERT_NE(selection, nullptr);
    ASSERT_EQ(fresh->stockSelection.Size(), 2u);
    EXPECT_FALSE(fresh->stockSelection.At(0)->checked);
    EXPECT_EQ(fresh->stockSelection.At(1)->code, "2317");
    EXPECT_TRUE(fresh->stockSelection.At(1)->checked);
    fresh->stockSelection.At(0)->checked = true;
    fresh->stockSelection.At(1)->checked = false;
    harness_.Tick();
    ClickControlOf(*selection, "OkButton");
    harness_.Run(500);
    ASSERT_FALSE(selection->IsVisible());
    EXPECT_EQ(count->Caption, "選股清單 (1)");
    ClickRun();
    EXPECT_EQ(screen_->GetAssembly()->pool, (std::vector<std::string>{"2454"}));
}

// Closing the program with a strategy on the canvas: asked only when the
// canvas differs from what was opened, made or last saved; 是 saves through
// the 儲存 road (the canvas as it is, no run needed), 否 drops it, 取消 and a
// save that did not happen keep the program open.
TEST_F(RunAndSave, ClosingAsksAboutAnUnsavedStrategy) {
    const auto unsavedBoxes = [this] {
        std::size_t count = 0;
        for (const auto& box : Boxes()) {
            if (box.text != MainUI::kUnsavedPrompt) continue;
            EXPECT_EQ(box.caption, MainUI::kDiscardCaption);
            EXPECT_EQ(box.type, plat::MB_YESNOCANCEL | plat::MB_ICONWARNING);
            ++count;
        }
        return count;
    };
    // A new strategy nobody touched is no work to lose.
    EXPECT_TRUE(screen_->ConfirmClose());
    EXPECT_EQ(unsavedBoxes(), 0u);

    auto block = Block("E020", "收盤價站上均線");
    CardOfKind(kCardEntry)->AddNode(block.Get(), true);
    screen_->LayoutCanvas();
    struct Case {
        const char* what;
        int answer;
        bool named;
        bool mayClose;
    };
    for (const Case& c : {Case{"取消", plat::IDCANCEL, true, false}, Case{"是, name dialog cancelled", plat::IDYES, false, false},
                          Case{"否", plat::IDNO, true, true}}) {
        const std::size_t asked = unsavedBoxes();
        boxAnswer_ = c.answer;
        screen_->answer = [&c](std::string& name, std::string&) {
            name = "收盤策略";
            return c.named;
        };
        EXPECT_EQ(screen_->ConfirmClose(), c.mayClose) << c.what;
        EXPECT_EQ(unsavedBoxes(), asked + 1) << c.what;
        EXPECT_EQ(center_.myAssemblies.Size(), 0u) << c.what;
        EXPECT_TRUE(screen_->HasUnsavedAssembly()) << c.what;
    }

    // 是 with a name: saved as the canvas shows it, without a run before.
    boxAnswer_ = plat::IDYES;
    NameAs("收盤策略");
    EXPECT_TRUE(screen_->ConfirmClose());
    ASSERT_EQ(center_.myAssemblies.Size(), 1u);
    const std::string file = ReadFile(center_.settingsPath);
    EXPECT_NE(file.find("收盤策略"), std::string::npos);
    EXPECT_NE(file.find("E020"), std::string::npos);
    EXPECT_FALSE(screen_->HasUnsavedAssembly());
    const std::size_t asked = unsavedBoxes();
    EXPECT_TRUE(screen_->ConfirmClose());
    EXPECT_EQ(unsavedBoxes(), asked);

    // A setting changed after the save makes it unsaved again.
    SetPoolMode(1);
    EXPECT_TRUE(screen_->HasUnsavedAssembly());
}

// Closing the program with the stock group editor open keeps the group
// changes as its 確定 would: in the groups and in the settings file.
TEST_F(RunAndSave, ClosingWithTheStockGroupEditorOpenKeepsItsChanges) {
    AddGroup({"2330"}, true);
    ClickRegion("WhiteListLabel", CardOfKind(kCardSettings));
    StockGroupEditUI* editor = screen_->StockGroupEditHolder().Peek();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->IsVisible());
    auto* name = dynamic_cast<Edit*>(editor->GetControl("NameEdit"));
    ASSERT_NE(name, nullptr);
    name->SetText("新群組");
    editor->OnNewGroup(nullptr);
    EXPECT_EQ(center_.stockGroups.Size(), 1u);  // only the editor knows it yet

    EXPECT_TRUE(screen_->ConfirmClose());
    EXPECT_FALSE(editor->IsVisible());
    ASSERT_EQ(center_.stockGroups.Size(), 2u);
    EXPECT_EQ(center_.stockGroups.At(1)->name, "新群組");
    EXPECT_NE(ReadFile(center_.settingsPath).find("新群組"), std::string::npos);
}

// Escape is 取消 in the page's dialogs: the calendar keeps the option's date,
// the stock group editor drops its changes (a rename in progress first keeps
// the old name), the stock selection closes.
TEST_F(RunAndSave, EscapeCancelsTheDialogs) {
    RTContext& view = harness_.Context();
    BlockOption* start = SettingsOption("執行區間：起");
    ASSERT_NE(start, nullptr);
    const std::string date = start->selectedText;
    ClickRegion("OpValueLabel", start);
    CalendarUI* calendar = screen_->CalendarHolder().Peek();
    ASSERT_NE(calendar, nullptr);
    ASSERT_TRUE(calendar->IsVisible());
    view.OnKeyUp(27);
    EXPECT_FALSE(calendar->IsVisible());
    EXPECT_EQ(start->selectedText, date);

    AddGroup({"2330"}, true);
    ClickRegion("WhiteListLabel", CardOfKind(kCardSettings));
    StockGroupEditUI* editor = screen_->StockGroupEditHolder().Peek();
    ASSERT_NE(editor, nullptr);
    auto* name = dynamic_cast<Edit*>(editor->GetControl("NameEdit"));
    ASSERT_NE(name, nullptr);
    name->SetText("不要的群組");
    editor->OnNewGroup(nullptr);
    auto* rename = dynamic_cast<Edit*>(editor->GetControl("GroupEdit"));
    ASSERT_NE(rename, nullptr);
    rename->Visible = true;
    view.OnKeyUp(27);
    EXPECT_FALSE(rename->Visible);
    EXPECT_TRUE(editor->IsVisible());
    view.OnKeyUp(27);
    EXPECT_FALSE(editor->IsVisible());
    EXPECT_EQ(center_.stockGroups.Size(), 1u);

    StockSelectUI* selection = screen_->GetStockSelect();
    ASSERT_NE(selection, nullptr);
    selection->ShowModal(true);
    ASSERT_TRUE(selection->IsVisible());
    view.OnKeyUp(27);
    EXPECT_FALSE(selection->IsVisible());
}

TEST_F(RunAndSave, AFailedSaveAtClosingKeepsTheProgramOpen) {
    CardOfKind(kCardEntry)->AddNode(Block("E020", "收盤價站上均線").Get(), true);
    center_.settingsPath = harness_.Folder().Path("no such folder/tarnwick.xml");
    NameAs("收盤策略");
    EXPECT_FALSE(screen_->ConfirmClose());
    EXPECT_TRUE(screen_->HasUnsavedAssembly());
}

TEST_F(RunAndSave, AnAnalysedStrategyIsUnsavedUntilSaved) {
    center_.analysisReply.Set(Strategy("分析結果"));
    bool handled = false;
    screen_->OnInput(UIEvent{ui_event::kServiceReply, MSG_ANALYSIS_REPLY, 0, screen_}, handled);
    ASSERT_EQ(screen_->GetAssembly()->name, "分析結果");
    EXPECT_TRUE(screen_->HasUnsavedAssembly());
    NameAs("分析結果");
    screen_->OnSave(nullptr);
    EXPECT_FALSE(screen_->HasUnsavedAssembly());
}

// An end date before the start date (or a start after the end) is refused in
// the calendar with the reason, which stays open for another day; a day on
// the other end itself is taken. The run ended in the backtest script's
// traceback before.
TEST_F(RunAndSave, TheCalendarRefusesDatesOutOfOrder) {
    BlockOption* start = SettingsOption("執行區間：起");
    BlockOption* end = SettingsOption("執行區間：迄");
    ASSERT_EQ(start->selectedText, "2025/01/01");
    ASSERT_EQ(end->selectedText, "2026/01/01");
    ClickRegion("OpValueLabel", end);
    CalendarUI* calendar = screen_->CalendarHolder().Peek();
    ASSERT_NE(calendar, nullptr);
    for (int month = 0; month < 13; ++month) ClickControlOf(*calendar, "CalPrevPanel");
    ASSERT_EQ(calendar->GetShownYear(), 2024);
    ASSERT_EQ(calendar->GetShownMonth(), 12);
    ClickDay(*calendar, 31);
    std::size_t before = Boxes().size();
    ClickControlOf(*calendar, "OkButton");
    ASSERT_EQ(Boxes().size(), before + 1);
    EXPECT_EQ(Boxes().back().text, "結束日期 2024/12/31 早於開始日期 2025/01/01，請選擇 2025/01/01 當天或之後的日期。");
    EXPECT_TRUE(calendar->IsVisible());
    EXPECT_EQ(end->selectedText, "2026/01/01");
    ClickControlOf(*calendar, "CalNextPanel");
    ClickDay(*calendar, 1);
    ClickControlOf(*calendar, "OkButton");
    EXPECT_FALSE(calendar->IsVisible());
    EXPECT_EQ(end->selectedText, "2025/01/01");

    ClickRegion("OpValueLabel", start);
    ASSERT_TRUE(calendar->IsVisible());
    ClickDay(*calendar, 2);
    before = Boxes().size();
    ClickControlOf(*calendar, "OkButton");
    ASSERT_EQ(Boxes().size(), before + 1);
    EXPECT_EQ(Boxes().back().text, "開始日期 2025/01/02 晚於結束日期 2025/01/01，請選擇 2025/01/01 當天或之前的日期。");
    EXPECT_TRUE(calendar->IsVisible());
    ClickControlOf(*calendar, "CancelButton");
    EXPECT_EQ(start->selectedText, "2025/01/01");
}

}  // namespace
