// The building-block page inside the OpenGL view on the in-memory backend:
// the program's start screens in a GameForm over a WickCenter, driven by the
// window messages the view receives (clicks, keys, characters, the close
// question). Every key and cancel rule is tried on the road the member's
// keys take, with the stock group editor's boxes and lists, the value editor
// and a dialog over it open.
#include "win32/CountingSurface.h"

#include "controls/Edit.h"
#include "designer/DesignerObject.h"
#include "project/UIProject.h"
#include "controls/Label.h"
#include "controls/ListBox.h"
#include "controls/ScrollBar.h"
#include "font/FixedMetricsFont.h"
#include "gameform/GameForm.h"
#include "globals/ProgramValues.h"
#include "plat/clock.h"
#include "plat/dialog.h"
#include "plat/fake.h"
#include "plat/fake_clipboard.h"
#include "plat/ui_queue.h"
#include "plat/widgets.h"
#include "plat/window.h"
#include "render/RecordingRenderDevice.h"
#include "rtcontext/ClosePlan.h"
#include "rtcontext/RTContext.h"
#include "screens/BlockChatUI.h"
#include "screens/MainFrameUI.h"
#include "screens/MainUI.h"
#include "screens/StartScreens.h"
#include "screens/StockGroupEditUI.h"
#include "screens/StockSelectUI.h"
#include "screens/StrategyChatUI.h"
#include "support/TempFolder.h"
#include "wickcenter/RecordValues.h"
#include "wickcenter/ServiceReplies.h"
#include "wickcenter/StockNameTable.h"
#include "wickcenter/WickCenter.h"
#include "json/JsonNode.h"
#include "support/StrategyFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

class ViewParent : public WinForm {
public:
    std::string ClassName() const override { return "ViewParent"; }
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ViewRoad : public ::testing::Test {
protected:
    void SetUp() override {
        plat::fake::Reset();
        plat::SetManualClock(5000);
        plat::SetManualWallClock(1767225600);  // 2026-01-01
        RTContext::MakeFont() = [] { return static_cast<ShapeFont*>(new FixedMetricsFont); };
        std::filesystem::copy(std::filesystem::path(TARNWICK_SOURCE_DIR) / "win32" / "res", folder_.Root(),
                              std::filesystem::copy_options::recursive);
        savedBaseFolder_ = BaseFolder;
        BaseFolder = folder_.Root().string();
        savedCurrent_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_.Root());
        plat::fake::SetMessageBoxResponder([this](const plat::fake::MessageBoxCall& call) {
            asked_.push_back(call.text);
            // As GTK does when a box closes: the keyboard goes to the main window.
            if (parent_ != nullptr) plat::SetFocus(parent_->Handle());
            return answer_;
        });
        const std::string table = folder_.Path("names.json");
        std::ofstream(table) << R"({"Data":[["0050","元大台灣50"],["2330","台積電"],["2317","鴻海"]]})";
        ASSERT_TRUE(ProgramStockNames().LoadFile(table));
        center_.settingsPath = folder_.Path("tarnwick.xml");
        InstallStartScreens();
        parent_ = new ViewParent();
        ASSERT_TRUE(parent_->Create(plat::kNoWindow, 0));
        int width = 1840, height = 900;
        parent_->SetClientSize(width, height);
        plat::ShowWindow(parent_->Handle(), plat::SW_SHOW);
        view_ = new GameForm(parent_->Handle(), std::make_unique<CountingSurface>(true),
                             std::make_unique<RecordingRenderDevice>());
        view_->deleteOnClose = false;
        view_->Show(true);
        auto* frame = dynamic_cast<MainFrameUI*>(view_->GetContext()->GetMainFrame());
        ASSERT_NE(frame, nullptr);
        main_ = frame->GetMainUI();
        ASSERT_NE(main_, nullptr);
        main_->NewAssembly();
        Frame();
        // Every card inside the canvas, so that clicks reach them.
        main_->AutoFit();
        Frame();
    }
    void TearDown() override {
        delete view_;
        for (auto forms = WinForm::Forms(); !forms.empty(); forms = WinForm::Forms()) forms.back().second->Close();
        plat::PumpMessages();
        plat::fake::SetMessageBoxResponder(nullptr);
        plat::fake::Reset();
        GameForm::StrategyNameDialog() = nullptr;
        RTContext::StartScreens() = nullptr;
        RTContext::LayoutMainUI() = nullptr;
        RTContext::CloseQuestion() = nullptr;
        RTContext::MakeFont() = nullptr;
        plat::UseRealClock();
        plat::UseRealWallClock();
        std::filesystem::current_path(savedCurrent_);
        BaseFolder = savedBaseFolder_;
    }

    plat::LResult Send(std::uint32_t message, plat::WParam w = 0, plat::LParam l = 0) {
        return plat::SendMessage(view_->Handle(), message, w, l);
    }
    // A frame, as the redraw timer draws one (keys hold theirs back until typing pauses).
    void Frame() {
        plat::AdvanceManualClock(GameForm::kRedrawMs);
        Send(plat::WM_TIMER, GameForm::kRedrawTimer);
    }
    void Click(int x, int y) {
        const plat::LParam at = plat::MakeLParam(x, y);
        Send(plat::WM_MOUSEMOVE, 0, at);
        Send(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, at);
        Send(plat::WM_LBUTTONUP, 0, at);
    }
    // In the order the system reports one: down, up, double click, up.
    void DoubleClick(int x, int y) {
        Click(x, y);
        Send(plat::WM_LBUTTONDBLCLK, plat::MK_LBUTTON, plat::MakeLParam(x, y));
        Send(plat::WM_LBUTTONUP, 0, plat::MakeLParam(x, y));
    }
    void ClickCentre(const ControlBase* control) {
        ASSERT_NE(control, nullptr);
        Click(control->Left + control->Width / 2, control->Top + control->Height / 2);
    }
    void Key(std::uint32_t key) {
        Send(plat::WM_KEYDOWN, key);
        Send(plat::WM_KEYUP, key);
        Frame();
    }
    void Escape() { Key(plat::VK_ESCAPE); }
    // Characters as WM_CHAR sends them: one UTF-16 unit each.
    void Type(const std::string& text) {
        std::u16string units;
        for (std::size_t at = 0; at < text.size();) {
            const auto byte = static_cast<unsigned char>(text[at]);
            const int length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : 3;
            char32_t c = length == 1 ? byte : length == 2 ? byte & 0x1F : byte & 0x0F;
            for (int k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
            units.push_back(static_cast<char16_t>(c));
            at += static_cast<std::size_t>(length);
        }
        for (char16_t unit : units) Send(plat::WM_CHAR, unit);
        Frame();
    }
    BlockCard* CardOfKind(int kind) const {
        for (const auto& card : main_->GetCards()) {
            if (card->kind == kind) return card.Get();
        }
        return nullptr;
    }
    void ClickRegion(const char* name, const RefCountable* object) {
        for (const HitRegion& region : main_->GetRegions()) {
            if (region.control == main_->GetControl(name) && region.object.Get() == object) {
                Click((region.x0 + region.x1) / 2, (region.y0 + region.y1) / 2);
                Frame();
                return;
            }
        }
        ADD_FAILURE() << name << " not drawn";
    }
    StockGroupEditUI* OpenGroupEditor() {
        ClickRegion("WhiteListLabel", CardOfKind(kCardSettings));
        StockGroupEditUI* editor = main_->StockGroupEditHolder().Peek();
        EXPECT_NE(editor, nullptr);
        EXPECT_TRUE(editor != nullptr && editor->IsVisible());
        return editor;
    }
    BlockOption* EarnOption() {
        BlockCard* exit = CardOfKind(kCardExit);
        return exit != nullptr && !exit->nodes.empty() && !exit->nodes[0]->options.empty()
                   ? exit->nodes[0]->options[0].Get()
                   : nullptr;
    }
    Edit& ValueEditor() { return *dynamic_cast<Edit*>(main_->GetControl("OpValueEdit")); }
    void AddGroup(const std::string& name, const std::vector<std::string>& codes, bool checked) {
        auto group = RefHolder<WickCenter::StockGroup>::Adopt(new WickCenter::StockGroup());
        group->name = name;
        group->stockList.items = codes;
        group->checked = checked;
        center_.stockGroups.Append(group.Get());
    }
    std::vector<std::string> GroupNames() const {
        std::vector<std::string> names;
        for (const auto& group : center_.stockGroups.Snapshot()) names.push_back(group->name);
        return names;
    }
    // The project's Python running `script` (from the project's folder, so
    // that it imports the AI service stand-in): what it printed.
    std::string RunPython(const std::string& script) {
        const std::string file = folder_.Path("script.py");
        std::ofstream(file) << script;
        const std::string root = TARNWICK_SOURCE_DIR;
        const std::string command = "PYTHONPATH='" + root + "' '" + root + "/.venv/bin/python' '" + file + "'";
        std::string output;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[4096];
            for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, got);
            EXPECT_EQ(::pclose(pipe), 0) << output;
        }
        return output;
    }
    void ClickPage(int page) {
        ClickCentre(main_->GetControl(("PageButton" + std::to_string(page + 1)).c_str()));
        Frame();
    }
    void ClickType(const MainUI::TypeItem& item) {
        const ControlBase* button = main_->GetControl("TypeButton");
        const int scroll = main_->GetTypeScrollBar()->Position;
        Click(button->Left + item.x - scroll + item.width / 2, button->Top + button->Height / 2);
        Frame();
    }
    // A click beside the open button selects the row, one on the button opens it.
    void OpenRow(const MainUI::AssemblyItem& row) {
        const ControlBase* item = main_->GetControl("ItemPanel");
        const ControlBase* open = main_->GetControl("ViewNodeButton");
        const int y = item->Top + row.y + item->Height / 2;
        Click(item->Left + 4, y);
        Click(open->Left + open->Width / 2, y);
        Frame();
        main_->AutoFit();
        Frame();
    }
    // The stand-in's catalogue (`block_list` or `many_block_list`) and strategy types, as the
    // block list's reply brings them.
    void LoadStandInMenus(const std::string& catalogue = "block_list") {
        JsonNode menu;
        ASSERT_TRUE(menu.ParseJsonText(RunPython(
            "import json\n"
            "from simulator import strategy_content as content\n"
            "print(json.dumps({'catalogue': content." + catalogue + "()['types'],"
            " 'types': content.strategy_types('1')['types']}, ensure_ascii=False))\n")));
        center_.blockGroupLists.Read(menu, "catalogue");
        center_.strategyTypeGroups.Read(menu, "types");
        Send(MSG_BLOCK_LIST, 0, 0);
        Frame();
    }
    // The rows the side panel's list holds now: labels on 積木, strategy names on the others.
    std::vector<std::string> Listed() const {
        std::vector<std::string> names;
        if (main_->GetPage() == MainUI::kPageBlocks) {
            for (const auto& row : main_->GetCatalogueRows()) {
                if (row->visible) names.push_back(row->label);
            }
            return names;
        }
        for (const auto& row : main_->GetAssemblyRows()) {
            if (row->visible) names.push_back(row->assembly->name);
        }
        return names;
    }
    // The program's close as the main window asks it: the view's questions,
    // the dialogs their answers open, then the saves once the close is certain.
    bool CloseConfirmed() {
        ClosePlan plan;
        return view_->AskClose(plan) && plan.Run();
    }
    std::size_t Asked(const std::string& text) const {
        return static_cast<std::size_t>(std::count(asked_.begin(), asked_.end(), text));
    }

    testsupport::TempFolder folder_;
    std::string savedBaseFolder_;
    std::filesystem::path savedCurrent_;
    WickCenter center_{nullptr};
    ViewParent* parent_ = nullptr;
    GameForm* view_ = nullptr;
    MainUI* main_ = nullptr;
    int answer_ = plat::IDYES;
    std::vector<std::string> asked_;
};

const std::string kDropGroupChanges = "股票群組的變更尚未儲存，確定要捨棄這些變更嗎？";

// Escape closes what lies on top of the stock group editor, one thing a key:
// the search results (the typed text and the new group's stock stay), the
// rename box (the name stays), and on the editor itself it is 取消, which asks
// before it drops changes. Before, the first Escape closed the whole editor
// and the new group was gone.
TEST_F(ViewRoad, EscapeInTheStockGroupEditorClosesOnlyWhatLiesOnTop) {
    StockGroupEditUI* editor = OpenGroupEditor();
    ASSERT_NE(editor, nullptr);
    auto* stockEdit = dynamic_cast<Edit*>(editor->GetControl("StockEdit"));
    auto* results = dynamic_cast<ListBox*>(editor->GetControl("SearchListBox"));
    auto* rename = dynamic_cast<Edit*>(editor->GetControl("GroupEdit"));
    ClickCentre(editor->GetControl("NameEdit"));
    Type("EscTest");
    ClickCentre(editor->GetControl("NewGroupButton"));
    ClickCentre(stockEdit);
    Type("2330");
    ClickCentre(editor->GetControl("AddStockButton"));
    ASSERT_NE(editor->GetSelected(), nullptr);
    ASSERT_EQ(editor->GetSelected()->name, "EscTest");
    ASSERT_EQ(editor->GetShownStocks().size(), 1u);

    ClickCentre(stockEdit);
    Type("台");
    ASSERT_TRUE(results->Visible);
    Escape();
    EXPECT_FALSE(results->Visible);
    EXPECT_TRUE(editor->IsVisible());
    EXPECT_EQ(stockEdit->Text, "台");
    EXPECT_EQ(editor->GetShownStocks().size(), 1u);

    // The results open again; a double click on the group closes them (a
    // press elsewhere does) and opens the rename box, with the keys.
    ClickCentre(stockEdit);
    Type("台");
    ASSERT_TRUE(results->Visible);
    const ControlBase* check = editor->GetControl("GroupCheck");
    const ControlBase* list = editor->GetControl("GroupListPanel");
    const int pitch = editor->GetControl("GroupLinePanel")->Top - list->Top;
    DoubleClick(check->Left + check->Width + 20, list->Top + pitch / 2);
    EXPECT_FALSE(results->Visible);
    ASSERT_TRUE(rename->Visible);
    ASSERT_EQ(view_->GetContext()->GetFocusedControl(), rename);
    Type("不要");
    Escape();
    EXPECT_FALSE(rename->Visible);
    EXPECT_TRUE(editor->IsVisible());
    EXPECT_EQ(editor->GetSelected()->name, "EscTest");

    // On the editor itself: 取消's question; 否 keeps the work.
    EXPECT_TRUE(asked_.empty());
    answer_ = plat::IDNO;
    Escape();
    EXPECT_EQ(Asked(kDropGroupChanges), 1u);
    EXPECT_TRUE(editor->IsVisible());
    // The view has the keyboard back: the next Escape needs no click first.
    EXPECT_EQ(plat::GetFocus(), view_->Handle());
    EXPECT_EQ(editor->GetSelected()->name, "EscTest");
    answer_ = plat::IDYES;
    Escape();
    EXPECT_EQ(Asked(kDropGroupChanges), 2u);
    EXPECT_FALSE(editor->IsVisible());
    EXPECT_TRUE(GroupNames().empty());

    // Nothing changed: Escape closes without a question.
    editor = OpenGroupEditor();
    ASSERT_NE(editor, nullptr);
    ClickCentre(editor->GetControl("NameEdit"));
    Escape();
    EXPECT_FALSE(editor->IsVisible());
    EXPECT_EQ(Asked(kDropGroupChanges), 2u);
}

// The value editor: Enter keeps the typed number (or refuses a text that is
// none, saying why at once), Escape gives back the value it opened on. With
// the stock selection opened over it by a reply, Escape closes that first.
TEST_F(ViewRoad, EnterAndEscapeInTheValueEditor) {
    BlockOption* earn = EarnOption();
    ASSERT_NE(earn, nullptr);
    ASSERT_EQ(earn->shownValue, "5%");
    Edit& editor = ValueEditor();
    ClickRegion("OpValueLabel", earn);
    ASSERT_TRUE(editor.Visible);
    Type("12");
    Key(plat::VK_RETURN);
    EXPECT_FALSE(editor.Visible);
    EXPECT_EQ(earn->shownValue, "12%");

    ClickRegion("OpValueLabel", earn);
    ASSERT_TRUE(editor.Visible);
    Type("30");
    EXPECT_EQ(earn->shownValue, "30%");
    Escape();
    EXPECT_FALSE(editor.Visible);
    EXPECT_EQ(earn->shownValue, "12%");
    EXPECT_EQ(earn->node->block->parameterMatch.begin()->second, "12:12%");

    // Escape typed into another box leaves the open editor alone.
    ClickRegion("OpValueLabel", earn);
    Type("15");
    ClickCentre(main_->GetControl("SearchEdit"));
    ASSERT_TRUE(editor.Visible);
    Escape();
    EXPECT_TRUE(editor.Visible);
    EXPECT_EQ(earn->shownValue, "15%");
    // Back in the editor (a click on it), Escape: the value it opened on.
    ClickRegion("OpValueLabel", earn);
    ASSERT_EQ(view_->GetContext()->GetFocusedControl(), &editor);
    Escape();
    EXPECT_FALSE(editor.Visible);
    EXPECT_EQ(earn->shownValue, "12%");

    ClickRegion("OpValueLabel", earn);
    Type("abc");
    Key(plat::VK_RETURN);
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_NE(asked_.back().find("「abc」"), std::string::npos);
    EXPECT_EQ(earn->shownValue, "12%");

    ClickRegion("OpValueLabel", earn);
    Type("7");
    auto stock = RefHolder<WickCenter::StockInfo>::Adopt(new WickCenter::StockInfo());
    stock->code = "2330";
    center_.stockSelection.Append(stock.Get());
    Send(MSG_STOCK_SELECTION, 0);
    Frame();
    StockSelectUI* selection = main_->StockSelectHolder().Peek();
    ASSERT_NE(selection, nullptr);
    ASSERT_TRUE(selection->IsVisible());
    Escape();
    EXPECT_FALSE(selection->IsVisible());
    EXPECT_TRUE(editor.Visible);
    EXPECT_EQ(earn->shownValue, "7%");
    Escape();
    EXPECT_FALSE(editor.Visible);
    EXPECT_EQ(earn->shownValue, "12%");
}

// Closing the program with the stock group editor open: the strategy is asked
// about first and only when it changed, and the group changes are written
// once the close is certain. Written before the question, they stayed saved
// when 取消 kept the program open; and a group change alone made a
// whitelisted strategy count as unsaved.
TEST_F(ViewRoad, ClosingWithTheGroupEditorOpenCommitsOnceTheCloseIsCertain) {
    const std::string unsaved = MainUI::kUnsavedPrompt;
    AddGroup("長期", {"2330"}, true);
    ASSERT_TRUE(center_.SaveSettings());
    // A saved strategy with the whitelist as its pool.
    BlockOption* pool = nullptr;
    for (const auto& option : CardOfKind(kCardSettings)->nodes[0]->options) {
        if (option->name == "股池") pool = option.Get();
    }
    ASSERT_NE(pool, nullptr);
    ASSERT_TRUE(pool->Select(2));
    GameForm::StrategyNameDialog() = [](GameForm&, std::string& name, std::string&) {
        name = "白名單策略";
        return true;
    };
    main_->OnSave(nullptr);
    ASSERT_FALSE(main_->HasUnsavedAssembly());
    const std::string saved = ReadFile(center_.settingsPath);

    // Group changes only: no question about the strategy, the groups are kept.
    StockGroupEditUI* editor = OpenGroupEditor();
    ASSERT_NE(editor, nullptr);
    ClickCentre(editor->GetControl("StockEdit"));
    Type("2317");
    ClickCentre(editor->GetControl("AddStockButton"));
    ASSERT_EQ(editor->GetShownStocks().size(), 2u);
    EXPECT_TRUE(CloseConfirmed());
    EXPECT_EQ(Asked(unsaved), 0u);
    EXPECT_EQ(center_.stockGroups.At(0)->stockList.items, (std::vector<std::string>{"2317", "2330"}));
    EXPECT_NE(ReadFile(center_.settingsPath).find("2317 2330"), std::string::npos);

    // A changed strategy with the editor open: 取消 keeps everything as it was.
    auto block = RefHolder<WickCenter::StrategyBlock>::Adopt(new WickCenter::StrategyBlock());
    block->id = "E020";
    block->description = "收盤價站上均線";
    CardOfKind(kCardEntry)->AddNode(block.Get(), true);
    main_->LayoutCanvas();
    Frame();
    editor = OpenGroupEditor();
    ClickCentre(editor->GetControl("NameEdit"));
    Type("新群組");
    ClickCentre(editor->GetControl("NewGroupButton"));
    const std::string before = ReadFile(center_.settingsPath);
    answer_ = plat::IDCANCEL;
    EXPECT_FALSE(CloseConfirmed());
    EXPECT_EQ(Asked(unsaved), 1u);
    EXPECT_TRUE(editor->IsVisible());
    EXPECT_EQ(GroupNames(), (std::vector<std::string>{"長期"}));
    EXPECT_EQ(ReadFile(center_.settingsPath), before);
    // 否: the strategy is dropped, the group changes kept.
    answer_ = plat::IDNO;
    EXPECT_TRUE(CloseConfirmed());
    EXPECT_EQ(Asked(unsaved), 2u);
    EXPECT_FALSE(editor->IsVisible());
    EXPECT_EQ(GroupNames(), (std::vector<std::string>{"長期", "新群組"}));
    EXPECT_NE(ReadFile(center_.settingsPath).find("新群組"), std::string::npos);
    EXPECT_NE(saved, before);
}

// Every strategy of the AI service's menu, and an AI-made one, opens with its
// dates in the cards' one form ("2023/01/01"; the service's "2023-01-01" was
// shown as it came) and its own exits on the exit card, one value of each
// kind, and the backtest code made from what the card sends runs exactly
// those values. Before, a
// template's 停利 10 % and 停損 5 % sat beside the fixed 5 % and 3 %, and the
// run took the tighter defaults the member never chose.
TEST_F(ViewRoad, EveryMenuStrategyRunsTheExitsItsCardShows) {
    JsonNode menu;
    ASSERT_TRUE(menu.ParseJsonText(RunPython(
        "import json\n"
        "from simulator import ai_service, strategy_content as content\n"
        "menu = content.strategy_types('1', ['2330', '2317', '0050', '2454', '2603'])\n"
        "print(json.dumps({'types': menu['types'], 'analysed': ai_service._analysis({'market': '1'})},"
        " ensure_ascii=False))\n")));
    center_.strategyTypeGroups.Read(menu, "types");
    main_->BuildStrategyTypes();
    ClickPage(MainUI::kPageStrategies);

    struct Shown {
        std::string name;
        std::vector<std::string> earn, loss;  // the values the card shows per kind
        std::string body;                     // what the run sends
    };
    std::vector<Shown> shown;
    auto readCard = [&](const std::string& name) {
        Shown card{name, {}, {}, {}};
        // The dates in the one form every card shows.
        for (std::size_t option = 0; option < 2; ++option) {
            const std::string& date = CardOfKind(kCardSettings)->nodes.at(0)->options.at(option)->shownValue;
            EXPECT_TRUE(std::regex_match(date, std::regex(R"(\d{4}/\d{2}/\d{2})"))) << name << ": " << date;
        }
        for (const auto& node : CardOfKind(kCardExit)->nodes) {
            const std::string& text = node->block->descriptionMatch;
            auto* values = text.rfind("停利", 0) == 0 ? &card.earn : text.rfind("停損", 0) == 0 ? &card.loss : nullptr;
            if (values != nullptr) values->push_back(node->options.at(0)->shownValue);
        }
        ClickRegion("AddBlockButton", CardOfKind(kCardRun));
        EXPECT_EQ(main_->GetSelectedCard(), CardOfKind(kCardRun)) << name << ": the run button took no click";
        card.body = strategyfixtures::BodyOf(*main_->GetAssembly());
        shown.push_back(card);
    };
    answer_ = plat::IDYES;
    for (const auto& type : main_->GetStrategyTypeItems()) {
        ClickType(*type);
        for (const auto& row : main_->GetAssemblyRows()) {
            if (!row->visible) continue;
            OpenRow(*row);
            ASSERT_NE(main_->GetAssembly(), nullptr);
            ASSERT_EQ(main_->GetAssembly()->name, row->assembly->name);
            readCard(row->assembly->name);
        }
    }
    ASSERT_EQ(shown.size(), 3u);
    const JsonNode* analysed = record_values::FindMember(menu, "analysed");
    ASSERT_NE(analysed, nullptr);
    auto reply = RefHolder<WickCenter::StrategyBlockAssembly>::Adopt(new WickCenter::StrategyBlockAssembly());
    reply->Read(*analysed);
    center_.analysisReply.Set(reply);
    Send(MSG_ANALYSIS_REPLY, 0, 0);
    Frame();
    main_->AutoFit();
    Frame();
    ASSERT_EQ(main_->GetAssembly()->name, "分析策略");
    readCard("分析策略");

    // The stand-in's code for each body, and the exits it runs.
    std::string bodies = "[";
    for (const Shown& card : shown) bodies += (bodies.size() > 1 ? "," : "") + card.body;
    std::ofstream(folder_.Path("bodies.json")) << bodies << "]";
    const std::string exits = RunPython(
        "import json, re\n"
        "from simulator import backtest_code\n"
        "for body in json.load(open(" + std::string("'") + folder_.Path("bodies.json") + "', encoding='utf-8')):\n"
        "    code = backtest_code.make_code(body)\n"
        "    print(*re.search(r'take_profit=(\\S+), stop_loss=(\\S+),', code).groups())\n");
    std::istringstream ran(exits);
    const std::map<std::string, std::pair<std::string, std::string>> expected = {
        {"均線多頭", {"10%", "5%"}}, {"黃金交叉", {"5%", "3%"}}, {"量增價漲", {"5%", "5%"}}, {"分析策略", {"10%", "3%"}}};
    // "10%" as the code's 0.1, both as six decimals.
    auto fraction = [](const std::string& percent) { return std::to_string(std::atof(percent.c_str()) / 100.0); };
    auto figure = [](const std::string& literal) { return std::to_string(std::atof(literal.c_str())); };
    for (const Shown& card : shown) {
        std::string takeProfit, stopLoss;
        ASSERT_TRUE(ran >> takeProfit >> stopLoss) << exits;
        SCOPED_TRACE(card.name + ": the code runs " + takeProfit + " and " + stopLoss);
        ASSERT_EQ(card.earn.size(), 1u) << card.name;
        ASSERT_EQ(card.loss.size(), 1u) << card.name;
        EXPECT_EQ(card.earn[0], expected.at(card.name).first) << card.name;
        EXPECT_EQ(card.loss[0], expected.at(card.name).second) << card.name;
        EXPECT_EQ(figure(takeProfit), fraction(card.earn[0])) << card.name;
        EXPECT_EQ(figure(stopLoss), fraction(card.loss[0])) << card.name;
    }
}

// Right after 儲存, with nothing changed, opening a template replaces the
// canvas without the discard question (the page took the saved strategy for
// unsaved and asked); a change brings the question back, and a strategy
// opened from 我的策略 and left as it is needs none either.
TEST_F(ViewRoad, NothingIsAskedAboutAStrategyAsItWasSaved) {
    JsonNode menu;
    ASSERT_TRUE(menu.ParseJsonText(
        R"({"types":[{"id":"T1","name":"趨勢","list":[{"id":"A1","name":"範本","exitBlocks":[]}]}]})"));
    center_.strategyTypeGroups.Read(menu, "types");
    main_->BuildStrategyTypes();
    GameForm::StrategyNameDialog() = [](GameForm&, std::string& name, std::string&) {
        name = "存好了";
        return true;
    };
    const std::string discard = MainUI::kDiscardPrompt;
    auto openTemplate = [this] {
        ClickPage(MainUI::kPageStrategies);
        ClickType(*main_->GetStrategyTypeItems().at(0));
        for (const auto& row : main_->GetAssemblyRows()) {
            if (row->visible && row->typeIndex == 0) return OpenRow(*row);
        }
        ADD_FAILURE() << "no template row";
    };
    auto openSaved = [this] {
        ClickPage(MainUI::kPageSaved);
        for (const auto& row : main_->GetAssemblyRows()) {
            if (row->visible && row->typeIndex == -1) return OpenRow(*row);
        }
        ADD_FAILURE() << "no saved row";
    };

    ClickCentre(main_->GetControl("SaveButton"));
    Frame();
    ASSERT_EQ(center_.myAssemblies.Size(), 1u);
    answer_ = plat::IDNO;  // a question would keep the saved strategy
    openTemplate();
    EXPECT_EQ(Asked(discard), 0u);
    EXPECT_EQ(main_->GetAssembly()->name, "範本");

    // A changed take-profit is asked about; 否 keeps it.
    ClickRegion("OpValueLabel", EarnOption());
    Type("12");
    Key(plat::VK_RETURN);
    openTemplate();
    EXPECT_EQ(Asked(discard), 1u);
    EXPECT_EQ(EarnOption()->shownValue, "12%");

    // 是 opens the saved one; as it was saved, opening another asks nothing.
    answer_ = plat::IDYES;
    openSaved();
    EXPECT_EQ(Asked(discard), 2u);
    EXPECT_EQ(main_->GetAssembly()->name, "存好了");
    answer_ = plat::IDNO;
    openTemplate();
    EXPECT_EQ(Asked(discard), 2u);
    EXPECT_EQ(main_->GetAssembly()->name, "範本");
}

// 策略 opens with a type lit and its templates listed, also after a category
// beyond the types' count (濾網條件) was chosen on 積木: the two strips share
// one index, which then named no type, and 策略 showed no type lit and an
// empty list. The first type is chosen then; a type at the index is kept.
TEST_F(ViewRoad, TheStrategyPageAlwaysListsAType) {
    LoadStandInMenus();
    auto listed = [this] { return Listed(); };
    using Names = std::vector<std::string>;
    const Names firstType = {"均線多頭", "黃金交叉"};
    ClickPage(MainUI::kPageStrategies);
    EXPECT_EQ(main_->GetSelectedTypeIndex(), 0);
    EXPECT_EQ(listed(), firstType);

    ClickPage(MainUI::kPageBlocks);
    ClickType(*main_->GetCategoryItems().at(2));
    ASSERT_EQ(main_->GetSelectedTypeIndex(), 2);
    ClickPage(MainUI::kPageStrategies);
    EXPECT_EQ(main_->GetSelectedTypeIndex(), 0);
    EXPECT_EQ(listed(), firstType);
    // The catalogue arriving again while 策略 shows: the list stays.
    ClickType(*main_->GetStrategyTypeItems().at(1));
    EXPECT_EQ(listed(), Names{"量增價漲"});
    Send(MSG_BLOCK_LIST, 0, 0);
    Frame();
    EXPECT_EQ(main_->GetSelectedTypeIndex(), 1);
    EXPECT_EQ(listed(), Names{"量增價漲"});
    // 動能's index picks 進場條件 on 積木, and comes back from there.
    ClickPage(MainUI::kPageBlocks);
    ClickPage(MainUI::kPageStrategies);
    EXPECT_EQ(listed(), Names{"量增價漲"});
}

}  // namespace

namespace {

class ViewRoadLists : public ViewRoad {
protected:
    void Drag(int x0, int y0, int x1, int y1) {
        Send(plat::WM_MOUSEMOVE, 0, plat::MakeLParam(x0, y0));
        Send(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, plat::MakeLParam(x0, y0));
        constexpr int kSteps = 8;
        for (int k = 1; k <= kSteps; ++k) {
            Send(plat::WM_MOUSEMOVE, plat::MK_LBUTTON,
                 plat::MakeLParam(x0 + (x1 - x0) * k / kSteps, y0 + (y1 - y0) * k / kSteps));
            Frame();
        }
        Send(plat::WM_LBUTTONUP, 0, plat::MakeLParam(x1, y1));
    }
    // One notch of the wheel over a point of the view; negative turns scroll down.
    void Wheel(int x, int y, int notches) {
        const plat::Point screen = plat::ClientToScreen(view_->Handle(), {x, y});
        Send(plat::WM_MOUSEWHEEL, plat::MakeWParam(0, notches * 120), plat::MakeLParam(screen.x, screen.y));
    }
    // Frames as the timers draw them, a frame held back after a key included.
    void Frames(int count) {
        for (int k = 0; k < count; ++k) {
            Frame();
            Send(plat::WM_TIMER, GameForm::kFrameDueTimer);
        }
    }
    void Resize(int width, int height) {
        parent_->SetClientSize(width, height);
        plat::SetWindowPos(view_->Handle(), 0, 0, width, height, plat::SWP_NOZORDER);
        Frame();
    }
    void AddGroupsInEditor(StockGroupEditUI& editor, int count) {
        for (int k = 0; k < count; ++k) {
            ClickCentre(editor.GetControl("NameEdit"));
            Type("群組" + std::to_string(k));
            ClickCentre(editor.GetControl("NewGroupButton"));
        }
    }
};

}  // namespace

// The stock group list after the reported road: the Escape question answered
// 否 in the middle of a drag past the top (the message box takes the release),
// more groups, and a drag past the top again. The list springs back each time,
// nothing is clicked by the lost release, and the wheel and a drag scroll the
// list to its real end. Before, the lost release left the list dragging past
// its top, where only the wheel moved it again.
TEST_F(ViewRoadLists, AReleaseLostToAQuestionEndsTheDragAndTheGroupListScrolls) {
    StockGroupEditUI* editor = OpenGroupEditor();
    ASSERT_NE(editor, nullptr);
    AddGroupsInEditor(*editor, 14);
    auto* bar = dynamic_cast<ScrollBar*>(editor->GetControl("ScrollBar"));
    ASSERT_NE(bar, nullptr);
    const ControlBase* list = editor->GetControl("GroupListPanel");
    const int x = list->Left + list->Width / 2;
    const int middle = list->Top + list->Height / 2;
    for (int k = 0; k < 20; ++k) Wheel(x, middle, 1);
    Frames(40);
    ASSERT_EQ(bar->Position, 0);
    ASSERT_NE(editor->GetSelected(), nullptr);
    const std::string selected = editor->GetSelected()->name;

    Send(plat::WM_MOUSEMOVE, 0, plat::MakeLParam(x, list->Top + 20));
    Send(plat::WM_LBUTTONDOWN, plat::MK_LBUTTON, plat::MakeLParam(x, list->Top + 20));
    for (int y = list->Top + 40; y < middle; y += 20) {
        Send(plat::WM_MOUSEMOVE, plat::MK_LBUTTON, plat::MakeLParam(x, y));
        Frame();
    }
    ASSERT_LT(bar->Position, 0);
    answer_ = plat::IDNO;
    Escape();
    ASSERT_EQ(Asked(kDropGroupChanges), 1u);
    ASSERT_TRUE(editor->IsVisible());
    Frames(80);
    EXPECT_EQ(bar->Position, 0);
    EXPECT_EQ(bar->Min, 0);
    EXPECT_EQ(editor->GetSelected()->name, selected);

    AddGroupsInEditor(*editor, 13);
    const int end = bar->Max;
    ASSERT_GT(end, 0);
    for (int k = 0; k < 40; ++k) Wheel(x, middle, 1);
    Frames(40);
    ASSERT_EQ(bar->Position, 0);
    Drag(x, list->Top + 20, x, list->Top + list->Height - 20);
    Frames(80);
    EXPECT_EQ(bar->Position, 0);
    EXPECT_EQ(bar->Min, 0);
    EXPECT_EQ(bar->Max, end);

    Wheel(x, middle, -1);
    Frames(40);
    EXPECT_GT(bar->Position, 0) << "the wheel";
    const int wheeled = bar->Position;
    Drag(x, list->Top + list->Height - 20, x, list->Top + 20);
    Frames(80);
    EXPECT_GT(bar->Position, wheeled) << "a drag";
    for (int k = 0; k < 60; ++k) Wheel(x, middle, -1);
    Frames(80);
    EXPECT_EQ(bar->Position, end);
}


// The rename box opened at one size stays over its row's name after a resize:
// where a double click at the new size puts it. Before, the resize laid it
// out at its template's place, narrower and mid-row with a gap after the
// tick box.
TEST_F(ViewRoadLists, TheRenameBoxFollowsItsRowOnAResize) {
    StockGroupEditUI* editor = OpenGroupEditor();
    ASSERT_NE(editor, nullptr);
    AddGroupsInEditor(*editor, 3);
    auto* rename = dynamic_cast<Edit*>(editor->GetControl("GroupEdit"));
    ASSERT_NE(rename, nullptr);
    struct Box {
        int left, top, width, height;
        bool operator==(const Box&) const = default;
    };
    const auto shown = [rename] { return Box{rename->Left, rename->Top, rename->Width, rename->Height}; };
    const auto openOnSecondRow = [&] {
        const ControlBase* check = editor->GetControl("GroupCheck");
        const ControlBase* list = editor->GetControl("GroupListPanel");
        const int pitch = editor->GetControl("GroupLinePanel")->Top - list->Top;
        DoubleClick(check->Left + check->Width + 20, list->Top + pitch + pitch / 2);
        Frame();
        EXPECT_TRUE(rename->Visible);
    };
    const int width = 1840, height = 900;
    for (const auto& [w, h] : {std::pair{1000, 650}, std::pair{1400, 700}}) {
        Resize(w, h);
        openOnSecondRow();
        const Box here = shown();
        Type("新");
        Resize(width, height);
        ASSERT_TRUE(rename->Visible);
        const Box followed = shown();
        EXPECT_EQ(rename->Text, "新");
        Escape();
        ASSERT_FALSE(rename->Visible);
        openOnSecondRow();
        EXPECT_EQ(followed, shown()) << w << "x" << h;
        EXPECT_NE(here, shown());
        Escape();
        // And the other way: opened at the full size, resized down.
        openOnSecondRow();
        Resize(w, h);
        const Box down = shown();
        Escape();
        openOnSecondRow();
        EXPECT_EQ(down, shown()) << w << "x" << h;
        Escape();
        Resize(width, height);
    }
}


// A code copied with its line end (from a list or a spreadsheet) pasted into
// the one-line stock box: the box keeps the first line and the search finds
// the stock. Before, the line feed stayed in the box, showed as a box and
// matched nothing.
TEST_F(ViewRoadLists, APastedLineEndStaysOutOfTheOneLineSearchBox) {
    StockGroupEditUI* editor = OpenGroupEditor();
    ASSERT_NE(editor, nullptr);
    auto* stockEdit = dynamic_cast<Edit*>(editor->GetControl("StockEdit"));
    auto* results = dynamic_cast<ListBox*>(editor->GetControl("SearchListBox"));
    ClickCentre(stockEdit);
    plat::fake::SetForeignClipboardText("台積\r\n2317\r\n");
    Send(plat::WM_KEYDOWN, plat::VK_CONTROL);
    Send(plat::WM_KEYDOWN, 'V');
    Send(plat::WM_KEYUP, 'V');
    Send(plat::WM_KEYUP, plat::VK_CONTROL);
    Frame();
    EXPECT_EQ(stockEdit->Text, "台積");
    ASSERT_TRUE(results->Visible);
    ASSERT_EQ(results->Items.items.size(), 1u);
    EXPECT_NE(results->Items.items[0].find("2330"), std::string::npos);
}

// The editor's boxes keep nothing of a discarded session: the stock search and
// the new group's name open empty, with no results and no rename box.
TEST_F(ViewRoadLists, ADiscardedSessionLeavesTheNextOneClean) {
    AddGroup("長期", {"2330"}, true);
    for (const bool withChanges : {false, true}) {
        StockGroupEditUI* editor = OpenGroupEditor();
        ASSERT_NE(editor, nullptr);
        auto* stockEdit = dynamic_cast<Edit*>(editor->GetControl("StockEdit"));
        auto* nameEdit = dynamic_cast<Edit*>(editor->GetControl("NameEdit"));
        auto* results = dynamic_cast<ListBox*>(editor->GetControl("SearchListBox"));
        auto* rename = dynamic_cast<Edit*>(editor->GetControl("GroupEdit"));
        ClickCentre(nameEdit);
        Type("半途");
        if (withChanges) {
            ClickCentre(editor->GetControl("NewGroupButton"));
            ClickCentre(nameEdit);
            Type("又一");
        }
        ClickCentre(stockEdit);
        Type("台");
        ASSERT_TRUE(results->Visible);
        ClickCentre(editor->GetControl("CancelButton"));
        Frame();
        ASSERT_FALSE(editor->IsVisible());
        EXPECT_EQ(Asked(kDropGroupChanges), withChanges ? 1u : 0u);

        editor = OpenGroupEditor();
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(stockEdit->Text, "") << withChanges;
        EXPECT_EQ(nameEdit->Text, "") << withChanges;
        EXPECT_FALSE(results->Visible);
        EXPECT_FALSE(rename->Visible);
        EXPECT_EQ(GroupNames(), std::vector<std::string>{"長期"});
        ClickCentre(editor->GetControl("CancelButton"));
        Frame();
    }
}

namespace {

// The category a row of the catalogue list belongs to, for every row the list holds.
std::vector<const WickCenter::StrategyBlockGroupList*> ListedCategories(const MainUI& main) {
    std::vector<const WickCenter::StrategyBlockGroupList*> categories;
    for (const auto& row : main.GetCatalogueRows()) {
        if (row->visible) categories.push_back(row->category.Get());
    }
    return categories;
}

}  // namespace

// Back on 積木 from 策略, whose strip lit its first type (the stand-in has two
// types, fewer than the category 濾網條件's place): the list is that of the lit
// category, 選股, and searching it finds its blocks. Before, the list kept no
// category at all: 選股 lit over an empty list, and a search found nothing.
TEST_F(ViewRoadLists, BackOnTheBlocksTheListIsTheLitCategorys) {
    LoadStandInMenus();
    using Names = std::vector<std::string>;
    const auto& categories = main_->GetCategoryItems();
    ASSERT_EQ(categories.size(), 6u);
    ClickType(*categories.at(2));
    ASSERT_EQ(Listed(), (Names{"濾網條件", "●常用", "成交量大於 1000 張", "●全部", "成交量大於 1000 張",
                               "收盤價站上 60日 均線"}));
    ClickPage(MainUI::kPageStrategies);
    ASSERT_EQ(main_->GetSelectedTypeIndex(), 0);
    ClickPage(MainUI::kPageBlocks);
    EXPECT_EQ(main_->GetSelectedTypeIndex(), 0);
    const Names choose = {"選股", "●常用", "股價大於 10 元", "●全部", "股價大於 10 元", "股價小於 300 元",
                          "20 日均量大於 1000 張", "近 20日 漲幅大於 5%"};
    EXPECT_EQ(Listed(), choose);
    ClickCentre(main_->GetControl("SearchEdit"));
    Type("10");
    EXPECT_EQ(Listed(), (Names{"股價大於 10 元", "股價大於 10 元", "20 日均量大於 1000 張"}));
    // The lit category and the list agree on every category the strip offers,
    // each chosen on 積木 and seen again after a visit to 策略.
    Key(plat::VK_BACK);
    Key(plat::VK_BACK);
    ASSERT_EQ(Listed(), choose);
    for (std::size_t index = 0; index < categories.size(); ++index) {
        ClickType(*categories[index]);
        ClickPage(MainUI::kPageStrategies);
        ClickPage(MainUI::kPageBlocks);
        const auto lit = static_cast<std::size_t>(main_->GetSelectedTypeIndex());
        ASSERT_LT(lit, categories.size()) << index;
        EXPECT_EQ(lit, index < main_->GetStrategyTypeItems().size() ? index : 0u);
        const auto listed = ListedCategories(*main_);
        ASSERT_FALSE(listed.empty()) << index;
        for (const auto* category : listed) EXPECT_EQ(category, categories[lit]->category.Get()) << index;
    }
}

// A long catalogue scrolled to its end, then searched: the list shows its
// first matching rows from the top, and emptying the search shows the list
// from its top again, not past its end.
TEST_F(ViewRoadLists, ASearchedListShowsItsFirstRows) {
    LoadStandInMenus("many_block_list");
    auto* list = dynamic_cast<ListBox*>(main_->GetControl("BlockListBox"));
    ASSERT_NE(list, nullptr);
    const int x = list->Left + list->Width / 2;
    const int y = list->Top + list->Height / 2;
    const auto scrolledToEnd = [&] {
        for (int k = 0; k < 200 && list->VScrollBar->Position < list->VScrollBar->Max; ++k) {
            Wheel(x, y, -1);
            Frames(1);
        }
        return list->VScrollBar->Position;
    };
    ASSERT_GT(scrolledToEnd(), list->Height);
    ClickCentre(main_->GetControl("SearchEdit"));
    Type("10");
    Frames(2);
    std::size_t shown = 0;
    for (const auto& row : main_->GetCatalogueRows()) shown += row->visible ? 1 : 0;
    ASSERT_GT(static_cast<int>(shown) * main_->GetControl("ItemPanel")->Height, list->Height);
    EXPECT_EQ(list->VScrollBar->Position, 0);
    ASSERT_GT(scrolledToEnd(), 0);
    Key(plat::VK_BACK);
    Key(plat::VK_BACK);
    Frames(2);
    EXPECT_EQ(list->VScrollBar->Position, 0);
    EXPECT_FALSE(Listed().empty());
}

// The strip and the list agree after a resize: a category chosen where the
// strip had to be scrolled to reach it stays lit in sight beside its list,
// and on 策略 the list keeps its strategies. Before, a resize laid out the
// catalogue's rows whatever the page, and 策略's list took the catalogue's
// count of rows (none once 策略 had chosen a type) as its own.
TEST_F(ViewRoadLists, AfterAResizeTheLitCategoryShowsBesideItsList) {
    LoadStandInMenus();
    Resize(1000, 650);
    ScrollBar* strip = main_->GetTypeScrollBar();
    ASSERT_GT(strip->Max, 0) << "the strip at 1000x650 shows every category";
    const ControlBase* panel = main_->GetControl("TypePanel");
    const auto& categories = main_->GetCategoryItems();
    const MainUI::TypeItem& earn = *categories.at(3);
    const auto litInSight = [&] {
        const int at = earn.x - strip->Position;
        return at >= 0 && at + earn.width <= panel->Width;
    };
    for (int k = 0; k < 20 && !litInSight(); ++k) {
        Send(plat::WM_MOUSEWHEEL, plat::MakeWParam(0, -120),
             [&] {
                 const plat::Point screen = plat::ClientToScreen(
                     view_->Handle(), {panel->Left + panel->Width / 2, panel->Top + panel->Height / 2});
                 return plat::MakeLParam(screen.x, screen.y);
             }());
        Frames(4);
    }
    ASSERT_TRUE(litInSight()) << "the strip did not scroll to 停利條件";
    ClickType(earn);
    ASSERT_EQ(main_->GetSelectedTypeIndex(), 3);
    ASSERT_EQ(Listed().at(0), "停利條件");
    for (const auto& [w, h] : {std::pair{1840, 900}, std::pair{1000, 650}, std::pair{960, 580}}) {
        Resize(w, h);
        EXPECT_EQ(main_->GetSelectedTypeIndex(), 3) << w << "x" << h;
        EXPECT_TRUE(litInSight()) << w << "x" << h << ": the strip at " << strip->Position;
        ASSERT_FALSE(Listed().empty());
        EXPECT_EQ(Listed().at(0), "停利條件") << w << "x" << h;
    }
    // On 策略 the resize leaves its list as it was.
    ClickPage(MainUI::kPageStrategies);
    const std::vector<std::string> listed = Listed();
    ASSERT_FALSE(listed.empty());
    Resize(1840, 900);
    EXPECT_EQ(Listed(), listed);
    auto* list = dynamic_cast<ListBox*>(main_->GetControl("BlockListBox"));
    EXPECT_EQ(list->Items.items.size(), listed.size());
}

namespace {

// The card frame's point nearest its top-left corner that no other region
// covers: where a dragged catalogue row drops onto the card.
std::pair<int, int> DropPointOf(MainUI& main, const BlockCard& card) {
    for (const HitRegion& frame : main.GetRegions()) {
        if (frame.object.Get() != &card || (frame.control != main.GetControl("CardFramePanel1") &&
                                             frame.control != main.GetControl("CardFramePanel2"))) {
            continue;
        }
        for (int y = frame.y0 + 2; y < frame.y1; y += 2) {
            for (int x = frame.x0 + 2; x < frame.x1; x += 2) {
                if (main.FindDropCard(x, y) == &card) return {x, y};
            }
        }
    }
    ADD_FAILURE() << "no drop point on " << card.title;
    return {0, 0};
}

}  // namespace

// 「股價小於 300 元」 dropped three times onto 選股, one of them set to 100:
// the others still show 300, the run's code holds each node's value, the
// catalogue row still drags in as 300, and after 儲存 and a restart the cards
// show what they showed. Before, the nodes shared the row's block: all three
// ran 100, the row dragged in as 100 and the saved strategy came back as 100s.
TEST_F(ViewRoadLists, EachDroppedBlockKeepsItsOwnValue) {
    LoadStandInMenus();
    ClickType(*main_->GetCategoryItems().at(0));
    const MainUI::BlockItem* row = nullptr;
    for (const auto& item : main_->GetCatalogueRows()) {
        if (item->visible && item->block && item->label == "股價小於 300 元") row = item.Get();
    }
    ASSERT_NE(row, nullptr);
    const ControlBase* itemPanel = main_->GetControl("ItemPanel");
    const int rowX = itemPanel->Left + itemPanel->Width / 2;
    const int rowY = itemPanel->Top + row->y + itemPanel->Height / 2;
    BlockCard* select = CardOfKind(kCardSelect);
    auto dropRow = [&] {
        const auto [x, y] = DropPointOf(*main_, *select);
        Drag(rowX, rowY, x, y);
        Frame();
    };
    auto prices = [&] {
        std::vector<std::string> shown;
        for (const auto& node : CardOfKind(kCardSelect)->nodes) shown.push_back(node->options.at(0)->shownValue);
        return shown;
    };
    for (int k = 0; k < 3; ++k) dropRow();
    ASSERT_EQ(prices(), (std::vector<std::string>{"300", "300", "300"}));

    // The second node's price from its list: 100.
    BlockOption* price = select->nodes[1]->options.at(0).Get();
    ClickRegion("OpDownPanel", price);
    auto* list = dynamic_cast<ListBox*>(main_->GetControl("OpListBox"));
    ASSERT_TRUE(list->Visible);
    ASSERT_EQ(list->Items.items.at(2), "100");
    Click(list->Left + list->Width / 2, list->Top + list->ItemHeight * 2 + list->ItemHeight / 2);
    Frame();
    EXPECT_EQ(prices(), (std::vector<std::string>{"300", "100", "300"}));
    EXPECT_EQ(select->nodes[0]->text, "股價小於 300 元");
    EXPECT_EQ(select->nodes[1]->text, "股價小於 100 元");
    // The row is as it was, and drags in as 300.
    EXPECT_EQ(row->block->parameterMatch.at("price"), "300:300");
    dropRow();
    EXPECT_EQ(prices(), (std::vector<std::string>{"300", "100", "300", "300"}));

    // The run's code: one condition per node, with that node's value.
    ClickRegion("AddBlockButton", CardOfKind(kCardRun));
    std::ofstream(folder_.Path("body.json")) << strategyfixtures::BodyOf(*main_->GetAssembly());
    const std::string code = RunPython(
        "import json\n"
        "from simulator import backtest_code\n"
        "print(backtest_code.make_code(json.load(open('" + folder_.Path("body.json") + "', encoding='utf-8'))))\n");
    auto count = [&code](const std::string& condition) {
        std::size_t found = 0;
        for (std::size_t at = code.find(condition); at != std::string::npos; at = code.find(condition, at + 1)) ++found;
        return found;
    };
    EXPECT_EQ(count("close < 100.0"), 1u) << code;
    EXPECT_EQ(count("close < 300.0"), 3u) << code;

    // Saved, and opened again by a restarted program.
    GameForm::StrategyNameDialog() = [](GameForm&, std::string& name, std::string&) {
        name = "三個股價";
        return true;
    };
    ClickCentre(main_->GetControl("SaveButton"));
    Frame();
    {
        WickCenter restarted(nullptr);
        ASSERT_TRUE(restarted.LoadSettings(center_.settingsPath));
        main_->BuildStrategyTypes();
        answer_ = plat::IDYES;
        ClickPage(MainUI::kPageSaved);
        const MainUI::AssemblyItem* saved = nullptr;
        for (const auto& item : main_->GetAssemblyRows()) {
            if (item->visible && item->assembly->name == "三個股價") saved = item.Get();
        }
        ASSERT_NE(saved, nullptr);
        OpenRow(*saved);
        EXPECT_EQ(prices(), (std::vector<std::string>{"300", "100", "300", "300"}));
        ClickPage(MainUI::kPageStrategies);
    }
    GlobalWickCenter = &center_;
    main_->BuildStrategyTypes();
}

// 清除 on 出場條件 takes off the exit blocks the member added; the
// take-profit and stop-loss nodes, which every run takes, stay on the card
// with their values, and the run sends what the card shows. Before, 清除
// emptied the card while the run kept take-profit and stop-loss.
TEST_F(ViewRoad, ClearingTheExitCardKeepsTheExitsThatRun) {
    BlockCard* exit = CardOfKind(kCardExit);
    ASSERT_NE(exit, nullptr);
    ClickRegion("OpValueLabel", EarnOption());
    Type("8");
    Key(plat::VK_RETURN);
    ASSERT_EQ(EarnOption()->shownValue, "8%");
    ClickRegion("ClearLabel", exit);
    std::vector<std::string> shown;
    for (const auto& node : exit->nodes) shown.push_back(node->text);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(exit->nodes[0]->block.Get(), main_->GetAssembly()->earnBlock.Get());
    EXPECT_EQ(exit->nodes[1]->block.Get(), main_->GetAssembly()->lossBlock.Get());
    EXPECT_EQ(EarnOption()->shownValue, "8%");
    // Both still drawn with their fields.
    Frame();
    for (const auto& node : exit->nodes) {
        const BlockOption* option = node->options.at(0).Get();
        const bool drawn = std::any_of(main_->GetRegions().begin(), main_->GetRegions().end(),
                                       [&](const HitRegion& region) { return region.object.Get() == option; });
        EXPECT_TRUE(drawn) << node->text;
    }
    ClickRegion("AddBlockButton", CardOfKind(kCardRun));
    const WickCenter::StrategyBlockAssembly& ran = *main_->GetAssembly();
    std::vector<const WickCenter::StrategyBlock*> exits;
    for (const auto& block : ran.categories[kCardExit].Snapshot()) exits.push_back(block.Get());
    EXPECT_EQ(exits, (std::vector<const WickCenter::StrategyBlock*>{ran.earnBlock.Get(), ran.lossBlock.Get()}));
    EXPECT_FLOAT_EQ(ran.earn, 8.0f);
}

namespace {

const HitRegion* RegionOf(MainUI& main, const char* name, const RefCountable* object) {
    for (const HitRegion& region : main.GetRegions()) {
        if (region.control == main.GetControl(name) && region.object.Get() == object) return &region;
    }
    return nullptr;
}

ScreenRect ScreenRectOf(const UI& screen) {
    int x = 0, y = 0, width = 0, height = 0;
    screen.GetPosition(x, y);
    screen.GetClientSize(width, height);
    return {x, y, x + width, y + height};
}

}  // namespace

bool Holds(const ScreenRect& rect, int x, int y) {
    return rect.left <= x && x < rect.right && rect.top <= y && y < rect.bottom;
}

// A saved strategy, 新增積木 under 濾網條件 with no catalogue row selected:
// the block chat docks at the right below the canvas's buttons. Every part of
// a card in its column is hidden, the header row above it too: 清除 there
// takes no click (before, a click emptied the card the chat covered, with no
// question and nothing to undo). Beside the chat the card takes clicks, and
// once the chat is closed 清除 works again. Under the strategy chat, docked
// at the bottom, a card's fields take no click either.
TEST_F(ViewRoadLists, WhatAChatCoversTakesNoClick) {
    LoadStandInMenus();
    GameForm::StrategyNameDialog() = [](GameForm&, std::string& name, std::string&) {
        name = "存好的";
        return true;
    };
    ClickPage(MainUI::kPageStrategies);
    ClickType(*main_->GetStrategyTypeItems().at(0));
    for (const auto& row : main_->GetAssemblyRows()) {
        if (row->visible && row->typeIndex == 0) {
            OpenRow(*row);
            break;
        }
    }
    ClickCentre(main_->GetControl("SaveButton"));
    Frame();
    ASSERT_EQ(main_->GetPage(), MainUI::kPageSaved);
    for (const auto& row : main_->GetAssemblyRows()) {
        if (row->visible && row->typeIndex == -1) {
            OpenRow(*row);
            break;
        }
    }
    ASSERT_EQ(main_->GetAssembly()->name, "存好的");
    ASSERT_EQ(main_->GetSelectedRow(), nullptr);
    BlockCard* filter = CardOfKind(kCardFilter);
    ASSERT_NE(filter, nullptr);
    const std::size_t blocks = filter->nodes.size();
    ASSERT_GT(blocks, 0u);

    ClickRegion("AddBlockButton", filter);
    BlockChatUI* chat = main_->BlockChatHolder().Peek();
    ASSERT_TRUE(chat != nullptr && chat->IsVisible());
    const ScreenRect chatRect = ScreenRectOf(*chat);
    // The canvas panned so that the card lies in the chat's column, its
    // header row in the band between the canvas's buttons and the chat.
    const HitRegion* clear = RegionOf(*main_, "ClearLabel", filter);
    ASSERT_NE(clear, nullptr);
    const int bandMiddle = (main_->CanvasButtonsBottom() + chatRect.top) / 2;
    const int dx = chatRect.left + 300 - clear->x0;
    const int dy = bandMiddle - (clear->y0 + clear->y1) / 2;
    const ControlBase* canvas = main_->GetControl("CanvasPanel");
    const int fromX = canvas->Left + 10;
    const int fromY = canvas->Top + canvas->Height - 10;
    ASSERT_EQ(main_->FindRegion(fromX, fromY), nullptr);
    Drag(fromX, fromY, fromX + dx, fromY + dy);
    Frame();
    clear = RegionOf(*main_, "ClearLabel", filter);
    ASSERT_NE(clear, nullptr);
    const int clearX = (clear->x0 + clear->x1) / 2;
    const int clearY = (clear->y0 + clear->y1) / 2;
    ASSERT_FALSE(Holds(chatRect, clearX, clearY)) << "清除 lies above the chat, where a click reaches the view";
    ASSERT_GE(clearX, chatRect.left);
    const HitRegion* frame = RegionOf(*main_, "CardFramePanel1", filter);
    if (frame == nullptr) frame = RegionOf(*main_, "CardFramePanel2", filter);
    ASSERT_NE(frame, nullptr);
    ASSERT_GE(frame->x0, chatRect.left);

    Click(clearX, clearY);
    Frame();
    EXPECT_EQ(filter->nodes.size(), blocks);
    EXPECT_EQ(main_->FindRegion(clearX, clearY), nullptr);

    // The part of a card beside the chat takes clicks; the chat closed, the
    // band is canvas again.
    BlockCard* entry = CardOfKind(kCardEntry);
    ASSERT_NE(entry, nullptr);
    const HitRegion* entryFrame = RegionOf(*main_, "CardFramePanel1", entry);
    ASSERT_NE(entryFrame, nullptr);
    ASSERT_LT(entryFrame->x0 + 4, chatRect.left);
    Click(entryFrame->x0 + 4, entryFrame->y1 - 4);
    Frame();
    EXPECT_EQ(main_->GetSelectedCard(), entry);
    ClickCentre(chat->GetProject().FindObject("CloseButton")->GetControl());
    Frame();
    ASSERT_FALSE(chat->IsVisible());
    Click(clearX, clearY);
    Frame();
    EXPECT_EQ(filter->nodes.size(), 0u);

    // Under the strategy chat: the entry card's option field takes no click.
    BlockOption* option = entry->nodes.at(0)->options.at(0).Get();
    ClickCentre(main_->GetControl("StrategyChatButton"));
    Frame();
    StrategyChatUI* strategyChat = main_->StrategyChatHolder().Peek();
    ASSERT_TRUE(strategyChat != nullptr && strategyChat->IsVisible());
    const ScreenRect strategyRect = ScreenRectOf(*strategyChat);
    const HitRegion* field = RegionOf(*main_, "OpDownPanel", option);
    ASSERT_NE(field, nullptr);
    const int fieldX = (field->x0 + field->x1) / 2;
    ASSERT_EQ(main_->FindRegion(fromX, strategyRect.top - 10), nullptr);
    Drag(fromX, strategyRect.top - 10, fromX, strategyRect.top - 10 + (strategyRect.top + 40 - field->y0));
    Frame();
    field = RegionOf(*main_, "OpDownPanel", option);
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(Holds(strategyRect, fieldX, (field->y0 + field->y1) / 2));
    Click(fieldX, (field->y0 + field->y1) / 2);
    Frame();
    EXPECT_FALSE(main_->GetControl("OpListBox")->Visible);
    EXPECT_EQ(main_->GetEditedOption(), nullptr);
}

namespace {

// The shown values of a node's fields, top to bottom as drawn.
std::vector<std::string> FieldsTopDown(MainUI& main, const BlockNode& node) {
    std::vector<std::pair<int, std::string>> drawn;
    for (const auto& option : node.options) {
        for (const HitRegion& region : main.GetRegions()) {
            if (region.control == main.GetControl("OpValueLabel") && region.object.Get() == option.Get()) {
                drawn.emplace_back(region.y0, option->shownValue);
            }
        }
    }
    std::sort(drawn.begin(), drawn.end());
    std::vector<std::string> shown;
    for (const auto& [y, value] : drawn) shown.push_back(value);
    return shown;
}

}  // namespace

// 「5日 均線黃金交叉 20日 均線」 shows 5日 in its first field and 20日 in its
// second, as its sentence names them (the fields follow the parameter names'
// byte order, and the stand-in named them "short" and "long": 20日 came
// first). A strategy saved with the former names, read from the settings file,
// opens with its own values in the fields of the sentence's order, and its run
// posts them under the names the service reads.
TEST_F(ViewRoad, ABlocksFieldsFollowItsSentence) {
    JsonNode saved;
    ASSERT_TRUE(saved.ParseJsonText(R"({"list":[{"id":"OLD1","name":"舊的交叉","market":"1","direction":"1",
        "startDate":"2023/01/02","endDate":"2023/12/29","blocks":[{"id":"E002",
        "description":"${short} 均線黃金交叉 ${long} 均線","descriptionMatch":"10日 均線黃金交叉 60日 均線",
        "parameter":{"short":["5:5日","10:10日"],"long":["20:20日","60:60日"]},
        "parameterMatch":{"short":"10:10日","long":"60:60日"}}]}]})"));
    center_.myAssemblies.Read(saved, "list");
    ASSERT_TRUE(center_.SaveSettings());
    center_.myAssemblies.Clear();
    ASSERT_TRUE(center_.LoadSettings(center_.settingsPath));
    ASSERT_EQ(center_.myAssemblies.Size(), 1u);
    LoadStandInMenus();

    // The template 黃金交叉 from the stand-in.
    ClickPage(MainUI::kPageStrategies);
    ClickType(*main_->GetStrategyTypeItems().at(0));
    for (const auto& row : main_->GetAssemblyRows()) {
        if (row->visible && row->assembly->name == "黃金交叉") OpenRow(*row);
    }
    ASSERT_EQ(main_->GetAssembly()->name, "黃金交叉");
    const BlockNode* cross = CardOfKind(kCardEntry)->nodes.at(0).Get();
    EXPECT_EQ(cross->text, "5日 均線黃金交叉 20日 均線");
    EXPECT_EQ(FieldsTopDown(*main_, *cross), (std::vector<std::string>{"5日", "20日"}));

    // The saved one with the former names.
    ClickPage(MainUI::kPageSaved);
    for (const auto& row : main_->GetAssemblyRows()) {
        if (row->visible && row->typeIndex == -1) OpenRow(*row);
    }
    ASSERT_EQ(main_->GetAssembly()->name, "舊的交叉");
    BlockNode* old = CardOfKind(kCardEntry)->nodes.at(0).Get();
    EXPECT_EQ(old->text, "10日 均線黃金交叉 60日 均線");
    EXPECT_EQ(FieldsTopDown(*main_, *old), (std::vector<std::string>{"10日", "60日"}));
    // Its first field's list offers the fast averages, with its own 10日 chosen.
    ClickRegion("OpDownPanel", old->options.at(0).Get());
    const auto* list = dynamic_cast<const ListBox*>(main_->GetControl("OpListBox"));
    ASSERT_TRUE(list != nullptr && list->Visible);
    EXPECT_EQ(list->Items.items, (std::vector<std::string>{"5日", "10日"}));
    EXPECT_EQ(list->RowIndex, 1);
    ClickRegion("OpDownPanel", old->options.at(0).Get());

    ClickRegion("AddBlockButton", CardOfKind(kCardRun));
    const auto ran = main_->GetAssembly()->categories[kCardEntry].Snapshot();
    ASSERT_EQ(ran.size(), 1u);
    EXPECT_EQ(ran[0]->parameterMatch, (std::map<std::string, std::string>{{"fast", "10:10日"}, {"slow", "60:60日"}}));
    EXPECT_EQ(ran[0]->description, "${fast} 均線黃金交叉 ${slow} 均線");
}

// A saved strategy whose pool is 選股清單, after a start (no selection
// accepted yet): its stock selection shows the stocks it runs on ticked, and
// 確定 without a change keeps them, those the service's answer left out
// included. Before, none was ticked and 確定 replaced them with nothing.
TEST_F(ViewRoad, TheStockSelectionOfASavedStrategyShowsItsStocks) {
    JsonNode saved;
    ASSERT_TRUE(saved.ParseJsonText(R"({"list":[{"id":"POOL1","name":"選股的","market":"1","direction":"1",
        "startDate":"2023/01/02","endDate":"2023/12/29","pool":["2330","2317","0050"]}]})"));
    center_.myAssemblies.Read(saved, "list");
    center_.myAssemblies.Snapshot().at(0)->poolMode = 1;
    ASSERT_TRUE(center_.SaveSettings());
    center_.myAssemblies.Clear();
    ASSERT_TRUE(center_.LoadSettings(center_.settingsPath));
    main_->BuildStrategyTypes();
    ClickPage(MainUI::kPageSaved);
    for (const auto& row : main_->GetAssemblyRows()) {
        if (row->visible && row->typeIndex == -1) OpenRow(*row);
    }
    ASSERT_EQ(main_->GetAssembly()->name, "選股的");
    const auto* count = dynamic_cast<const Label*>(main_->GetControl("SelectStockLabel"));
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->Caption, "選股清單 (3)");

    ClickRegion("SelectStockLabel", CardOfKind(kCardSelect));
    // The service's answer, as the reply leaves it after a start: nothing ticked.
    JsonNode answer;
    ASSERT_TRUE(answer.ParseJsonText(
        R"({"list":[{"code":"2317","name":"鴻海","checked":"0"},{"code":"2330","name":"台積電","checked":"0"},)"
        R"({"code":"2454","name":"聯發科","checked":"0"}]})"));
    center_.stockSelection.Read(answer, "list");
    Send(MSG_STOCK_SELECTION, 0, 0);
    Frame();
    StockSelectUI* selection = main_->StockSelectHolder().Peek();
    ASSERT_TRUE(selection != nullptr && selection->IsVisible());
    std::vector<std::string> ticked;
    std::vector<std::string> listed;
    for (const auto& stock : center_.stockSelection.Snapshot()) {
        listed.push_back(stock->code + " " + stock->name);
        if (stock->checked) ticked.push_back(stock->code);
    }
    EXPECT_EQ(listed, (std::vector<std::string>{"2317 鴻海", "2330 台積電", "2454 聯發科", "0050 元大台灣50"}));
    EXPECT_EQ(ticked, (std::vector<std::string>{"2317", "2330", "0050"}));

    ClickCentre(selection->GetControl("OkButton"));
    Frame();
    ASSERT_FALSE(selection->IsVisible());
    EXPECT_EQ(count->Caption, "選股清單 (3)");
    ClickRegion("AddBlockButton", CardOfKind(kCardRun));
    std::vector<std::string> pool = main_->GetAssembly()->pool;
    std::sort(pool.begin(), pool.end());
    EXPECT_EQ(pool, (std::vector<std::string>{"0050", "2317", "2330"}));
}

// 股池 near the bottom of a small window: its list opens above the field,
// inside the view, and a click on a choice takes it. Before, the list
// opened below the field, past the window's edge, its last choices out of
// reach.
TEST_F(ViewRoadLists, AnOptionListNearTheBottomOpensAbove) {
    Resize(1000, 650);
    main_->AutoFit();
    Frame();
    BlockCard* settings = CardOfKind(kCardSettings);
    ASSERT_NE(settings, nullptr);
    BlockOption* pool = settings->nodes.at(0)->options.at(4).Get();
    ASSERT_EQ(pool->name, "股池");
    const ControlBase* canvas = main_->GetControl("CanvasPanel");
    const int bottom = canvas->Top + canvas->Height;
    // An empty point of the canvas to pan from.
    int fromX = -1;
    int fromY = -1;
    for (int y = bottom - 5; y > canvas->Top && fromX < 0; y -= 5) {
        for (int x = canvas->Left + 5; x < canvas->Left + canvas->Width; x += 5) {
            if (main_->FindRegion(x, y) == nullptr) {
                fromX = x;
                fromY = y;
                break;
            }
        }
    }
    ASSERT_GE(fromX, 0);
    const HitRegion* field = RegionOf(*main_, "OpDownPanel", pool);
    ASSERT_NE(field, nullptr);
    const int dx = canvas->Left + canvas->Width / 2 - field->x0;
    const int dy = bottom - 6 - field->y1;
    Drag(fromX, fromY, fromX + dx, fromY + dy);
    Frame();
    field = RegionOf(*main_, "OpDownPanel", pool);
    ASSERT_NE(field, nullptr);
    const auto* list = dynamic_cast<const ListBox*>(main_->GetControl("OpListBox"));
    ASSERT_NE(list, nullptr);
    ASSERT_GT(field->y1 + 3 * list->ItemHeight, bottom) << "the list fits below the field";

    Click((field->x0 + field->x1) / 2, (field->y0 + field->y1) / 2);
    Frame();
    ASSERT_TRUE(list->Visible);
    EXPECT_EQ(list->Top + list->Height, field->y0);
    EXPECT_GE(list->Top, canvas->Top);
    Click(list->Left + list->Width / 2, list->Top + list->ItemHeight + list->ItemHeight / 2);
    Frame();
    EXPECT_FALSE(list->Visible);
    EXPECT_EQ(pool->shownValue, "選股清單");
}

namespace {

ControlBase* ChatControl(CustomUI& chat, const char* name) {
    DesignerObject* object = chat.GetProject().FindObject(name);
    return object != nullptr ? object->GetControl() : nullptr;
}

}  // namespace

// Both AI chats open: the one opened last lies in front, where they overlap
// (the strategy chat's ✕ and 送出 lie under the block chat's column). Before,
// the block chat lay in front whichever came last, so the strategy chat
// opened after it could not be closed or sent from.
TEST_F(ViewRoad, TheChatOpenedLastLiesInFront) {
    BlockCard* filter = CardOfKind(kCardFilter);
    ASSERT_NE(filter, nullptr);
    const auto openBlockChat = [&] {
        ClickRegion("AddBlockButton", filter);
        Frame();
    };
    const auto openStrategyChat = [&] {
        ClickCentre(main_->GetControl("StrategyChatButton"));
        Frame();
    };
    // The strategy chat's ✕, hidden by the block chat when that one lies in front.
    const auto closeStrategyChat = [&](StrategyChatUI& chat) {
        ClickCentre(ChatControl(chat, "CloseButton"));
        Frame();
    };
    for (const bool blockFirst : {true, false}) {
        SCOPED_TRACE(blockFirst ? "block chat first" : "strategy chat first");
        if (blockFirst) openBlockChat();
        openStrategyChat();
        if (!blockFirst) openBlockChat();
        BlockChatUI* block = main_->BlockChatHolder().Peek();
        StrategyChatUI* strategy = main_->StrategyChatHolder().Peek();
        ASSERT_TRUE(block != nullptr && block->IsVisible());
        ASSERT_TRUE(strategy != nullptr && strategy->IsVisible());
        const ControlBase* close = ChatControl(*strategy, "CloseButton");
        ASSERT_NE(close, nullptr);
        ASSERT_TRUE(Holds(ScreenRectOf(*block), close->Left + close->Width / 2, close->Top + close->Height / 2))
            << "the chats overlap at the strategy chat's ✕";
        const auto closeBlockChat = [&] {
            ClickCentre(ChatControl(*block, "CloseButton"));
            Frame();
            ASSERT_FALSE(block->IsVisible());
        };
        if (!blockFirst) {
            // The block chat came last and lies in front: the click is its own, not the ✕'s
            // beneath it. Closed, it uncovers the strategy chat's ✕.
            closeStrategyChat(*strategy);
            EXPECT_TRUE(strategy->IsVisible()) << "a click on the block chat reached the ✕ beneath it";
            closeBlockChat();
        }
        closeStrategyChat(*strategy);
        EXPECT_FALSE(strategy->IsVisible()) << "the ✕ of the strategy chat in front took no click";
        if (blockFirst) {
            EXPECT_TRUE(block->IsVisible());
            closeBlockChat();
        }
    }
}
