// The strategy page's toolbar, list and commands on the in-memory backend:
// the real main window, logged in against the local services, with folders
// and strategies the tests put into its trees.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "MainFormFixture.h"
#include "editor/PythonForm.h"
#include "mainframe/PageForm.h"
#include "mainframe/MainFormTree.h"
#include "plat/clock.h"
#include "plat/dialog.h"
#include "plat/fake.h"
#include "plat/widgets.h"
#include "splitter/SplitterChildWnd.h"
#include "splitter/SplitterWnd.h"
#include "strategytree/StrategyItem.h"
#include "wickcenter/ServiceReplies.h"

namespace {

constexpr const char* kLeavePrompt = PythonForm::kEditorLeaveQuestion;

// The menu strategy's code, as downloaded.
constexpr const char* kMenuCode = "menu = 1\n";

class MainCommands : public MainFormFixture {
protected:
    void SetUp() override {
        MainFormFixture::SetUp();
        StartLoggedIn();
        ASSERT_NE(form_->GetStrategyTree(), nullptr);
        list_ = form_->GetStrategyList();
        ASSERT_NE(list_, plat::kNoWindow);
    }
    void TearDown() override {
        plat::fake::SetMessageBoxResponder(nullptr);
        plat::UseRealClock();
        MainFormFixture::TearDown();
    }

    // A strategy in `folder`; `source` makes it a read-only menu strategy.
    static StrategyItem* AddStrategy(PyFolder& folder, const std::string& name, const std::string& code,
                                     const std::string& source = {}) {
        auto item = RefHolder<PyItem>::Adopt(new StrategyItem());
        auto* strategy = static_cast<StrategyItem*>(item.Get());
        strategy->name = name;
        strategy->data = code;
        strategy->source = source;
        strategy->tag = "tag-" + name;
        strategy->description = "about " + name;
        strategy->trade = TRADE_LONG;
        if (!source.empty()) PutDownloadedCode(*strategy, code);
        folder.items.push_back(item);
        return strategy;
    }
    PyFolder& UserFolder() { return *form_->customRoot.folders.front().Get(); }
    // A folder of the block menu with one menu strategy, its code downloaded.
    PyFolder& MenuFolder() {
        if (form_->menuRoot.folders.empty()) {
            form_->menuRoot.folders.emplace_back(RefHolder<PyFolder>::Adopt(new StrategyFolder(FOLDER_ROBOT)));
            AddStrategy(*form_->menuRoot.folders.back().Get(), "menu", kMenuCode, "http://menu.invalid/a.py");
            form_->BuildItems(form_->menuRoot);
        }
        return *form_->menuRoot.folders.back().Get();
    }
    void Show(PyFolder& folder) {
        for (PyFolder* root : {&form_->menuRoot, &form_->customRoot, &form_->commonRoot}) form_->BuildItems(*root);
        form_->GetStrategyTree()->SelectNode(folder);
        ASSERT_EQ(form_->CurrentFolder(), &folder);
    }
    // Three strategies in the first user folder, shown.
    void ShowThree() {
        for (const char* name : {"a", "b", "c"}) AddStrategy(UserFolder(), name, std::string("code ") + name);
        Show(UserFolder());
    }
    std::string EditorCode() const {
        std::string code;
        form_->GetCodeEditor()->GetCode(code);
        return code;
    }
    bool Enabled(int command) const { return plat::ToolbarIsButtonEnabled(form_->GetToolbar(), command); }
    std::vector<std::string> Row(int row) const {
        std::vector<std::string> cells;
        for (int column = 0; column < 4; ++column) cells.push_back(plat::ListCell(list_, row, column));
        return cells;
    }
    int Prompts() const {
        int count = 0;
        for (const auto& box : plat::fake::MessageBoxes()) count += box.text == kLeavePrompt;
        return count;
    }

    plat::WindowId list_ = plat::kNoWindow;
};

TEST_F(MainCommands, AFolderFillsTheListAndTheToolbarShowsItsTexts) {
    ShowThree();
    ASSERT_EQ(plat::ListRowCount(list_), 3);
    EXPECT_EQ(Row(1), (std::vector<std::string>{"b", "多", "tag-b", "about b"}));
    EXPECT_EQ(plat::ListRowParam(list_, 2), reinterpret_cast<plat::LParam>(UserFolder().items[2].Get()));
    EXPECT_EQ(plat::ListSelectedRow(list_), -1);
    EXPECT_EQ(form_->currentItem.Get(), nullptr);
    EXPECT_EQ(plat::ListColumnCount(list_), 4);
    EXPECT_EQ(plat::ListCell(list_, 0, 0), "a");
    const plat::WindowId toolbar = form_->GetToolbar();
    EXPECT_EQ(plat::ToolbarButtonText(toolbar, MainForm::kNewStrategy), "新增");
    EXPECT_EQ(plat::ToolbarButtonText(toolbar, MainForm::kSave), "儲存");
    EXPECT_EQ(plat::ToolbarButtonText(toolbar, MainForm::kFavourite), "最愛");
    EXPECT_EQ(plat::ToolbarTooltip(toolbar, MainForm::kFavourite), "");  // the texts show; no tooltip
}

TEST_F(MainCommands, ClickingARowOpensItsCodeAndUnsavedCodeAsksOncePerClick) {
    ShowThree();
    ASSERT_TRUE(plat::fake::UserSelectsRow(list_, 0));
    EXPECT_EQ(form_->currentItem.Get(), UserFolder().items[0].Get());
    EXPECT_EQ(EditorCode(), "code a");
    EXPECT_EQ(Prompts(), 0) << "clean code leaves without asking";

    // Unsaved code: Cancel keeps the row and the code. One click sends
    // several notifications within 100 ms: one prompt.
    form_->GetCodeEditor()->SetDirty(true);
    plat::SetManualClock(1000);
    plat::fake::SetMessageBoxResponder([](const plat::fake::MessageBoxCall&) { return plat::IDCANCEL; });
    EXPECT_FALSE(plat::fake::UserSelectsRow(list_, 1));
    plat::AdvanceManualClock(50);
    EXPECT_FALSE(plat::fake::UserSelectsRow(list_, 1));
    EXPECT_EQ(Prompts(), 1);
    EXPECT_EQ(plat::ListSelectedRow(list_), 0);
    EXPECT_EQ(form_->currentItem.Get(), UserFolder().items[0].Get());
    EXPECT_EQ(EditorCode(), "code a");

    // A later click asks again; No goes on to the other strategy.
    plat::AdvanceManualClock(200);
    plat::fake::SetMessageBoxResponder([](const plat::fake::MessageBoxCall&) { return plat::IDNO; });
    EXPECT_TRUE(plat::fake::UserSelectsRow(list_, 1));
    EXPECT_EQ(Prompts(), 2);
    EXPECT_EQ(form_->currentItem.Get(), UserFolder().items[1].Get());
    EXPECT_EQ(EditorCode(), "code b");
}

// The member reads the question for seconds and clicks the same row again at once after 取消:
// that click is a new one and asks again.
TEST_F(MainCommands, AClickJustAfterACancelledPromptAsksAgain) {
    ShowThree();
    ASSERT_TRUE(plat::fake::UserSelectsRow(list_, 0));
    form_->GetCodeEditor()->SetDirty(true);
    plat::SetManualClock(1000);
    plat::fake::SetMessageBoxResponder([](const plat::fake::MessageBoxCall&) {
        plat::AdvanceManualClock(3000);
        return plat::IDCANCEL;
    });
    EXPECT_FALSE(plat::fake::UserSelectsRow(list_, 1));
    plat::AdvanceManualClock(30);
    EXPECT_FALSE(plat::fake::UserSelectsRow(list_, 1));
    EXPECT_EQ(Prompts(), 2);
    EXPECT_EQ(plat::ListSelectedRow(list_), 0);
}

TEST_F(MainCommands, TheCurrentStrategysRowAsksNothingAndKeepsTheSelection) {
    ShowThree();
    ASSERT_TRUE(plat::fake::UserSelectsRow(list_, 2));
    form_->GetCodeEditor()->SetDirty(true);
    // Notified as if the row were being selected anew (the list's own check
    // passes a selected row without asking).
    plat::ListSelectRow(list_, -1);
    plat::SetManualClock(5000);
    EXPECT_FALSE(plat::fake::UserSelectsRow(list_, 2));
    EXPECT_EQ(Prompts(), 0);
    EXPECT_EQ(form_->currentItem.Get(), UserFolder().items[2].Get());
}

TEST_F(MainCommands, ToolbarButtonsFollowTheFolderTheStrategyAndTheEditor) {
    struct Case {
        const char* what;
        std::function<void()> show;
        bool newEnabled;
    };
    StrategyItem* favourite = AddStrategy(UserFolder(), "fav", "x");
    favourite->favorite = true;
    const Case cases[] = {
        {"user folder", [&] { Show(UserFolder()); }, true},
        {"menu folder", [&] { Show(MenuFolder()); }, false},
        {"common folder", [&] { Show(*form_->commonRoot.FindChildByType(FOLDER_ALL)); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.show();
        EXPECT_EQ(Enabled(MainForm::kNewStrategy), c.newEnabled);
        EXPECT_FALSE(Enabled(MainForm::kFavourite)) << "no current strategy";
    }
    Show(UserFolder());
    ASSERT_TRUE(plat::fake::UserSelectsRow(list_, 0));
    EXPECT_FALSE(Enabled(MainForm::kFavourite)) << "already a favourite";
    EXPECT_FALSE(Enabled(MainForm::kSave));
    form_->GetCodeEditor()->SetDirty(true);
    Command(MainForm::kCodeChanged);
    EXPECT_TRUE(Enabled(MainForm::kSave));
}

TEST_F(MainCommands, NewAddsAnUnselectedRowAndCountsItInTheLabel) {
    ShowThree();
    EXPECT_EQ(Command(MainForm::kNewStrategy), 1);
    ASSERT_EQ(UserFolder().items.size(), 4u);
    auto* added = static_cast<StrategyItem*>(UserFolder().items[3].Get());
    EXPECT_EQ(added->name, "新策略");
    EXPECT_EQ(added->description, "策略內容");
    EXPECT_TRUE(added->data.empty());
    EXPECT_EQ(Row(3), (std::vector<std::string>{"新策略", "", "", "策略內容"}));
    EXPECT_EQ(form_->currentItem.Get(), nullptr);
    EXPECT_EQ(plat::TreeGetItemText(form_->GetStrategyTree()->Tree(), UserFolder().treeItem),
              UserFolder().name + "(4)");
    const PyFolder* all = form_->commonRoot.FindChildByType(FOLDER_ALL);
    EXPECT_EQ(plat::TreeGetItemText(form_->GetStrategyTree()->Tree(), all->treeItem), "全部(4)");
}

TEST_F(MainCommands, SaveStoresTheEditorsCodeAndOnAMenuStrategyOpensTheSaveAsDialog) {
    ShowThree();
    ASSERT_TRUE(plat::fake::UserSelectsRow(list_, 0));
    form_->GetCodeEditor()->SetCode("changed");
    form_->GetCodeEditor()->SetDirty(true);
    EXPECT_EQ(Command(MainForm::kSave), 1);
    EXPECT_EQ(static_cast<StrategyItem*>(UserFolder().items[0].Get())->data, "changed");
    EXPECT_FALSE(form_->GetCodeEditor()->IsDirty());
    EXPECT_FALSE(Enabled(MainForm::kSave));

    Show(MenuFolder());
    ASSERT_TRUE(plat::fake::UserSelectsRow(list_, 0));
    StrategyItem* menu = form_->currentItem.Get();
    form_->GetCodeEditor()->SetCode("edited menu code");
    bool dialogSeen = false;
    RunModalSteps({[&] {
                      const plat::WindowId dialog = plat::FindWindow("RoundedDialog", "");
                      if (!plat::IsWindowVisible(dialog)) return false;
                      dialogSeen = form_->folderChooser != nullptr;
                      return plat::fake::UserClicks(GetDlgItem(dialog, plat::IDCANCEL));
                  }},
                  [&] { return Command(MainForm::kSave); });
    EXPECT_TRUE(dialogSeen);
    EXPECT_EQ(form_->folderChooser, nullptr);
    EXPECT_EQ(menu->data, kMenuCode) << "the menu strategy stays unchanged";
}

// The toolbar's 儲存 is 223 whatever its lParam carries; a code window's 儲存
// (229) names its window, and a 229 that names none saves nothing. (223 once
// read any lParam but the toolbar's as the code to save.)
TEST_F(MainCommands, TheToolbarsSaveAndACodeWindowsSaveAreTwoCommands) {
    ShowThree();
    ASSERT_TRUE(plat::fake::UserSelectsRow(list_, 0));
    form_->GetCodeEditor()->SetCode("changed");
    form_->GetCodeEditor()->SetDirty(true);
    const std::string text = "not = 'code'";
    const auto send = [&](int command, plat::LParam lParam) {
        return RunModalSteps({}, [&] {
            return plat::SendMessage(form_->Handle(), plat::WM_COMMAND, plat::MakeWParam(command, 0), lParam);
        });
    };
    EXPECT_EQ(send(MainForm::kSave, reinterpret_cast<plat::LParam>(text.c_str())), 1);
    EXPECT_EQ(static_cast<StrategyItem*>(UserFolder().items[0].Get())->data, "changed");
    for (const plat::LParam notACodeWindow :
         {static_cast<plat::LParam>(list_), static_cast<plat::LParam>(form_->GetToolbar()),
          reinterpret_cast<plat::LParam>(text.c_str()), plat::LParam{0}})
        EXPECT_EQ(send(MainForm::kSaveWindowCode, notACodeWindow), 0);
    std::vector<PyItem*> all;
    form_->customRoot.CollectItems(all);
    EXPECT_EQ(all.size(), 3u) << "a strategy was made";
}

// The running dialog goes with the 策略 page: hidden while 積木 or API shows,
// back with the page while the run goes on, and gone once the run ends,
// whichever page shows then.
TEST_F(MainCommands, TheRunningDialogGoesWithItsPageAndEndsWithItsRun) {
    ShowThree();
    ASSERT_TRUE(plat::fake::UserSelectsRow(list_, 0));
    PythonForm* editor = form_->GetCodeEditor();
    const std::string go = base_.Path("go");
    // An interpreter that runs until the test lets it end.
    const std::string waiting =
        base_.Write("wait.sh", "#!/bin/sh\necho started\nwhile [ ! -e '" + go + "' ]; do sleep 0.05; done\n");
    std::filesystem::permissions(waiting, std::filesystem::perms::owner_all);
    editor->interpreter = waiting;
    const auto dialogShown = [] { return plat::IsWindowVisible(plat::FindWindow("RunningDialog", "")); };
    PageForm* pages = form_->GetPageForm();
    ASSERT_TRUE(editor->WriteBacktestScript());
    ASSERT_TRUE(dialogShown());
    for (int page : {MainForm::kBlockPage, MainForm::kWebPage}) {
        SCOPED_TRACE(page);
        ASSERT_TRUE(pages->SelectPage(page));
        form_->Update();
        EXPECT_FALSE(dialogShown());
        EXPECT_TRUE(editor->IsRunning());
        ASSERT_TRUE(pages->SelectPage(MainForm::kStrategyPage));
        EXPECT_TRUE(dialogShown()) << "the run goes on: its dialog is back";
    }
    ASSERT_TRUE(pages->SelectPage(MainForm::kBlockPage));
    base_.Write("go", "");
    EXPECT_TRUE(RunUntil([&] { return !editor->IsRunning(); })) << "the run's end went unseen on another page";
    EXPECT_EQ(plat::ConsoleGetText(editor->console), "started\n");
    ASSERT_TRUE(pages->SelectPage(MainForm::kStrategyPage));
    EXPECT_FALSE(dialogShown());
}

// The editor's run dialog stays over the middle of the docked editor while the
// main window moves, shrinks, is maximised and restored (before, a resize left
// it where it was, and a maximise moved it only by the window's move).
TEST_F(MainCommands, TheRunningDialogStaysOverTheDockedEditorThroughEveryResize) {
    ShowThree();
    ASSERT_TRUE(plat::fake::UserSelectsRow(list_, 0));
    PythonForm* editor = form_->GetCodeEditor();
    const std::string slow = base_.Write("slow.sh", "#!/bin/sh\nexec sleep 30\n");
    std::filesystem::permissions(slow, std::filesystem::perms::owner_all);
    editor->interpreter = slow;
    ASSERT_TRUE(editor->WriteBacktestScript());
    const plat::WindowId dialog = plat::FindWindow("RunningDialog", "");
    ASSERT_TRUE(plat::IsWindowVisible(dialog));
    const auto offMiddle = [&] {
        const plat::Rect at = plat::GetWindowRect(dialog);
        const plat::Rect pane = plat::GetShownClientRect(editor->Handle());
        return plat::Point{(at.left + at.right) - (pane.left + pane.right),
                           (at.top + at.bottom) - (pane.top + pane.bottom)};
    };
    const plat::Rect work = plat::GetWorkArea();
    const plat::Rect first = plat::GetWindowRect(form_->Handle());
    const struct {
        const char* what;
        plat::Rect window;
    } roads[] = {{"moved", {first.left + 60, first.top + 30, first.right + 60, first.bottom + 30}},
                 {"shrunk", {first.left + 60, first.top + 30, first.left + 1060, first.top + 680}},
                 {"maximised", work},
                 {"restored", {first.left + 60, first.top + 30, first.left + 1060, first.top + 680}},
                 {"moved again", {first.left, first.top, first.left + 1000, first.top + 650}}};
    for (const auto& road : roads) {
        SCOPED_TRACE(road.what);
        form_->SetBounds(road.window.left, road.window.top, road.window.Width(), road.window.Height());
        EXPECT_NEAR(offMiddle().x, 0, 1);
        EXPECT_NEAR(offMiddle().y, 0, 1);
    }
    editor->StopRun();
}

// A run belongs to the strategy it runs: another row (or folder) asks to stop
// it first; 否 stays with the run, 是 stops it and opens the other strategy
// with nothing of the run in its console.
TEST_F(MainCommands, AnotherStrategyWhileTheEditorsRunGoesOnAsksToStopItFirst) {
    ShowThree();
    ASSERT_TRUE(plat::fake::UserSelectsRow(list_, 0));
    PythonForm* editor = form_->GetCodeEditor();
    // An interpreter that prints and then takes its time.
    const std::string slow = base_.Write("slow.sh", "#!/bin/sh\necho 'output of a'\nexec sleep 30\n");
    std::filesystem::permissions(slow, std::filesystem::perms::owner_all);
    editor->interpreter = slow;
    ASSERT_TRUE(editor->WriteBacktestScript());
    ASSERT_TRUE(editor->IsRunning());
    int answer = plat::IDNO;
    int asked = 0;
    plat::fake::SetMessageBoxResponder([&](const plat::fake::MessageBoxCall& box) {
        EXPECT_EQ(box.text, PythonForm::kStopRunQuestion);
        ++asked;
        return answer;
    });
    plat::SetManualClock(1000);
    EXPECT_FALSE(plat::fake::UserSelectsRow(list_, 1));
    EXPECT_EQ(form_->currentItem.Get(), UserFolder().items[0].Get());
    EXPECT_TRUE(editor->IsRunning());
    plat::AdvanceManualClock(200);
    answer = plat::IDYES;
    EXPECT_TRUE(plat::fake::UserSelectsRow(list_, 1));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(form_->currentItem.Get(), UserFolder().items[1].Get());
    EXPECT_FALSE(editor->IsRunning());
    int code = 0;
    EXPECT_FALSE(editor->process.GetExitCode(code)) << "the run's child still runs";
    EXPECT_EQ(plat::ConsoleGetText(editor->console), "");
}

// Another folder while the editor's run goes on with an unsaved edit: the run
// question, then the unsaved-code question, and nothing takes effect before
// the last answer. 否 to the run stays (no second question); 取消 to the code
// keeps the run, the edit and the folder; 是 or 否 to the code leaves, the
// run stopped and the edit saved or dropped.
TEST_F(MainCommands, LeavingARunningEditedStrategyActsOnlyOnTheLastAnswer) {
    constexpr int Y = plat::IDYES, N = plat::IDNO, C = plat::IDCANCEL;
    struct Case {
        int stop, save;  // save 0: not asked
        bool left;
    };
    const Case cases[] = {{N, 0, false}, {Y, C, false}, {Y, N, true}, {Y, Y, true}};
    const std::string slow = base_.Write("slow.sh", "#!/bin/sh\necho started\nexec sleep 60\n");
    std::filesystem::permissions(slow, std::filesystem::perms::owner_all);
    PythonForm* editor = form_->GetCodeEditor();
    editor->interpreter = slow;
    PyFolder& other = *form_->customRoot.folders[1].Get();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "stop " << c.stop << ", save " << c.save);
        UserFolder().items.clear();
        StrategyItem* strategy = AddStrategy(UserFolder(), "a", "code = 1\n");
        Show(UserFolder());
        ASSERT_TRUE(plat::fake::UserSelectsRow(list_, 0));
        ASSERT_TRUE(plat::fake::UserTypes(editor->editor->Handle(), "# edited\n"));
        const std::string edited = EditorCode();
        ASSERT_TRUE(plat::fake::UserClicksToolbar(editor->toolbar, PythonForm::kRun));
        ASSERT_TRUE(RunUntil([&] { return plat::ConsoleGetText(editor->console) == "started\n"; }));
        std::vector<std::string> asked;
        plat::fake::SetMessageBoxResponder([&](const plat::fake::MessageBoxCall& box) {
            asked.push_back(box.text);
            if (asked.size() == 1) return c.stop;
            EXPECT_TRUE(editor->IsRunning()) << "the run stopped before the last answer";
            EXPECT_EQ(strategy->data, "code = 1\n") << "the code was saved before the last answer";
            return c.save;
        });
        plat::fake::UserSelectsTreeItem(form_->GetStrategyTree()->Tree(), other.treeItem);
        plat::fake::SetMessageBoxResponder(nullptr);
        std::vector<std::string> expected = {PythonForm::kStopRunQuestion};
        if (c.save != 0) expected.push_back(kLeavePrompt);
        EXPECT_EQ(asked, expected);
        EXPECT_EQ(form_->CurrentFolder(), c.left ? &other : &UserFolder());
        EXPECT_EQ(strategy->data, c.save == Y ? edited : "code = 1\n");
        int exitCode = 0;
        EXPECT_EQ(editor->process.GetExitCode(exitCode), !c.left) << "the run's child";
        if (!c.left) {
            EXPECT_TRUE(editor->IsRunning());
            EXPECT_EQ(EditorCode(), edited);
            EXPECT_TRUE(editor->IsDirty());
            EXPECT_EQ(plat::ConsoleGetText(editor->console), "started\n");
            editor->StopRun();
            editor->SetDirty(false);
        }
    }
}

// 編輯 may give a strategy longer tags: the columns fit its row again.
TEST_F(MainCommands, EditingAStrategyFitsTheColumnsToItsNewTexts) {
    ShowThree();
    ASSERT_TRUE(plat::fake::UserSelectsRow(list_, 0));
    plat::SetWindowPos(list_, 0, 0, 1400, 300, plat::SWP_NOZORDER);
    form_->FitListColumns();
    const int tags = plat::ListColumnWidth(list_, 2);
    const auto dialogField = [](int id) { return GetDlgItem(plat::FindWindow("RoundedDialog", ""), id); };
    RunModalSteps({[&] { return plat::fake::UserTypes(dialogField(1012), "突破、均線多頭排列、量增價漲、長期持有"); },
                   [&] { return plat::fake::UserClicks(dialogField(plat::IDOK)); }},
                  [&] { return Command(MainForm::kEditStrategy); });
    EXPECT_EQ(plat::ListCell(list_, 0, 2), "突破、均線多頭排列、量增價漲、長期持有");
    EXPECT_GT(plat::ListColumnWidth(list_, 2), tags);
}

TEST_F(MainCommands, FavouriteMarksAndDeletingInFavouritesOnlyClearsTheMark) {
    ShowThree();
    ASSERT_TRUE(plat::fake::UserSelectsRow(list_, 1));
    auto* b = static_cast<StrategyItem*>(UserFolder().items[1].Get());
    EXPECT_EQ(Command(MainForm::kFavourite), 1);
    EXPECT_TRUE(b->favorite);
    PyFolder& favourites = *form_->commonRoot.FindChildByType(FOLDER_FAVORITE);
    ASSERT_EQ(favourites.items.size(), 1u);
    EXPECT_FALSE(Enabled(MainForm::kFavourite));

    Show(favourites);
    ASSERT_EQ(plat::ListRowCount(list_), 1);
    ASSERT_TRUE(plat::fake::UserSelectsRow(list_, 0));
    EXPECT_EQ(Command(MainForm::kDeleteStrategy), 1);
    EXPECT_FALSE(b->favorite);
    EXPECT_TRUE(favourites.items.empty());
    EXPECT_EQ(plat::ListRowCount(list_), 0);
    EXPECT_EQ(UserFolder().items.size(), 3u) << "the strategy stays in its own folder";
    EXPECT_EQ(form_->currentItem.Get(), nullptr);
}

TEST_F(MainCommands, DeleteTakesTheStrategyOutOfTheUserTreeAndNothingWhenItIsElsewhere) {
    ShowThree();
    ASSERT_TRUE(plat::fake::UserSelectsRow(list_, 1));
    EXPECT_EQ(Command(MainForm::kDeleteStrategy), 1);
    ASSERT_EQ(UserFolder().items.size(), 2u);
    EXPECT_EQ(plat::ListRowCount(list_), 2);
    EXPECT_EQ(plat::ListCell(list_, 1, 0), "c");
    EXPECT_EQ(form_->currentItem.Get(), nullptr);
    EXPECT_EQ(plat::TreeGetItemText(form_->GetStrategyTree()->Tree(), UserFolder().treeItem),
              UserFolder().name + "(2)");
    // A current strategy that is not in the shown folder: nothing.
    form_->SelectItem(AddStrategy(*form_->customRoot.folders[1].Get(), "other", ""));
    EXPECT_EQ(Command(MainForm::kDeleteStrategy), 1);
    EXPECT_EQ(form_->customRoot.folders[1]->items.size(), 1u);
    EXPECT_EQ(plat::ListRowCount(list_), 2);
}

TEST_F(MainCommands, DeletingTheShownFolderAsksWithItsCountAndEmptiesTheList) {
    ShowThree();
    ASSERT_TRUE(plat::fake::UserSelectsRow(list_, 0));
    const std::size_t folders = form_->customRoot.folders.size();
    std::string asked;
    int answer = plat::IDNO;
    plat::fake::SetMessageBoxResponder([&](const plat::fake::MessageBoxCall& box) {
        asked = box.text;
        return answer;
    });
    EXPECT_EQ(Command(MainForm::kDeleteFolder), 1);
    EXPECT_NE(asked.find("3 個策略"), std::string::npos) << asked;
    EXPECT_EQ(form_->customRoot.folders.size(), folders) << "否 keeps the folder";
    answer = plat::IDYES;
    EXPECT_EQ(Command(MainForm::kDeleteFolder), 1);
    EXPECT_EQ(form_->customRoot.folders.size(), folders - 1);
    EXPECT_FALSE(Enabled(MainForm::kNewStrategy)) << "no folder is current";
    // No row is left pointing at the strategies that went with the folder.
    EXPECT_EQ(plat::ListRowCount(list_), 0);
    EXPECT_EQ(form_->currentItem.Get(), nullptr);
    EXPECT_FALSE(plat::fake::UserSelectsRow(list_, 0));
}

// The member's tree is on disk after every change, not only after the close:
// a program that ends without its close (a crash, a kill, a logout) keeps what
// was saved. Each change is read back from ST_Custom.json while the program
// still runs.
TEST_F(MainCommands, EveryChangeOfTheMembersTreeIsOnDiskAtOnce) {
    ShowThree();
    plat::fake::SetMessageBoxResponder([](const plat::fake::MessageBoxCall&) { return plat::IDYES; });
    const auto stored = [this] {
        auto root = RefHolder<StrategyFolder>::Adopt(new StrategyFolder(FOLDER_CUSTOM));
        EXPECT_TRUE(root->Load(Saved(MainForm::kCustomFile)));
        return root;
    };
    const auto names = [](const PyFolder& folder) {
        std::vector<std::string> found;
        for (const RefHolder<PyItem>& item : folder.items) found.push_back(item->name);
        return found;
    };
    const auto first = [&stored] { return RefHolder<PyFolder>(stored()->folders.at(0).Get()); };
    using Names = std::vector<std::string>;

    ASSERT_TRUE(plat::fake::UserSelectsRow(list_, 0));
    ASSERT_TRUE(plat::fake::UserTypes(form_->GetCodeEditor()->editor->Handle(), "saved = 1\n"));
    Command(MainForm::kSave);
    EXPECT_EQ(static_cast<StrategyItem*>(first()->items.at(0).Get())->data, "saved = 1\n") << "儲存";
    EXPECT_TRUE(plat::fake::UserEditsLabel(list_, 0, "renamed"));
    EXPECT_EQ(names(*first()), (Names{"renamed", "b", "c"})) << "a row renamed";
    Command(MainForm::kFavourite);
    EXPECT_TRUE(static_cast<StrategyItem*>(first()->items.at(0).Get())->favorite) << "最愛";
    Command(MainForm::kNewStrategy);
    EXPECT_EQ(names(*first()), (Names{"renamed", "b", "c", "新策略"})) << "新增";
    Command(MainForm::kDeleteStrategy);
    EXPECT_EQ(names(*first()), (Names{"b", "c", "新策略"})) << "刪除";

    Command(MainForm::kNewFolder);
    const plat::WindowId tree = form_->GetStrategyTree()->Tree();
    ASSERT_EQ(first()->folders.size(), 1u) << "新增資料夾";
    ASSERT_NE(plat::fake::TreeLabelEditing(tree), 0u);
    ASSERT_TRUE(plat::fake::UserEndsTreeEdit(tree, true, "mine"));
    EXPECT_EQ(first()->folders.at(0)->name, "mine") << "a folder renamed";
    const std::size_t folders = stored()->folders.size();
    Show(UserFolder());
    Command(MainForm::kDeleteFolder);
    EXPECT_EQ(stored()->folders.size(), folders - 1) << "a folder deleted";

    // A write that fails (the file's name taken by a folder, which stops root
    // too) leaves what is there and is told at every change, not only the
    // first; the next write that succeeds stores everything.
    std::filesystem::remove(Saved(MainForm::kCustomFile));
    std::filesystem::create_directory(Saved(MainForm::kCustomFile));
    const std::size_t boxes = plat::fake::MessageBoxes().size();
    Show(*form_->customRoot.folders.at(0).Get());
    Command(MainForm::kNewStrategy);
    Command(MainForm::kNewStrategy);
    ASSERT_EQ(plat::fake::MessageBoxes().size(), boxes + 2);
    for (std::size_t box = boxes; box < boxes + 2; ++box)
        EXPECT_NE(plat::fake::MessageBoxes()[box].text.find("自訂策略檔"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(Saved(MainForm::kCustomFile)));
    std::filesystem::remove(Saved(MainForm::kCustomFile));
    Command(MainForm::kNewStrategy);
    EXPECT_EQ(names(*first()).size(), 3u);
    EXPECT_EQ(plat::fake::MessageBoxes().size(), boxes + 2);
}

TEST_F(MainCommands, TheListMenuActsOnTheRightClickedRow) {
    ShowThree();
    ASSERT_TRUE(plat::fake::UserSelectsRow(list_, 0));
    PyItem* a = UserFolder().items[0].Get();
    PyItem* b = UserFolder().items[1].Get();
    PyItem* c = UserFolder().items[2].Get();
    // B is right-clicked while A is selected: B becomes current and 刪除 removes B.
    ASSERT_EQ(plat::fake::UserRightClicksList(list_, 1, plat::Point{40, 50}), 1);
    EXPECT_EQ(form_->currentItem.Get(), b);
    EXPECT_EQ(plat::ListSelectedRow(list_), 1);
    EXPECT_EQ(EditorCode(), "code b");
    ASSERT_TRUE(plat::fake::UserPicksMenuItem(1));
    plat::PumpMessages();
    ASSERT_EQ(UserFolder().items.size(), 2u);
    EXPECT_EQ(UserFolder().items[0].Get(), a);
    EXPECT_EQ(UserFolder().items[1].Get(), c);

    // With unsaved code the right click asks first; 取消 keeps the current
    // strategy and shows no menu.
    ASSERT_TRUE(plat::fake::UserSelectsRow(list_, 0));
    form_->GetCodeEditor()->SetDirty(true);
    plat::fake::SetMessageBoxResponder([](const plat::fake::MessageBoxCall&) { return plat::IDCANCEL; });
    const std::size_t menus = plat::fake::PopupMenus().size();
    EXPECT_EQ(plat::fake::UserRightClicksList(list_, 1, plat::Point{40, 50}), 0);
    EXPECT_EQ(Prompts(), 1);
    EXPECT_EQ(plat::fake::PopupMenus().size(), menus);
    EXPECT_EQ(form_->currentItem.Get(), a);
    EXPECT_EQ(plat::ListSelectedRow(list_), 0);
}

TEST_F(MainCommands, RowsStayWithTheirStrategiesAfterADeleteInAll) {
    ShowThree();
    form_->RefreshCommonFolders();
    PyFolder& all = *form_->commonRoot.FindChildByType(FOLDER_ALL);
    Show(all);
    ASSERT_EQ(plat::ListRowCount(list_), 3);
    ASSERT_TRUE(plat::fake::UserSelectsRow(list_, 0));
    ASSERT_EQ(Command(MainForm::kDeleteStrategy), 1);
    // "a" left the member's tree, so 全部 as well; the list follows.
    ASSERT_EQ(UserFolder().items.size(), 2u);
    ASSERT_EQ(plat::ListRowCount(list_), 2);
    EXPECT_EQ(form_->currentItem.Get(), nullptr);
    EXPECT_EQ(plat::ListSelectedRow(list_), -1) << "no row looks selected without a current strategy";
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        const std::string name = plat::ListCell(list_, row, 0);
        ASSERT_TRUE(plat::fake::UserSelectsRow(list_, row));
        ASSERT_NE(form_->currentItem.Get(), nullptr);
        EXPECT_EQ(form_->currentItem->name, name);
        EXPECT_EQ(EditorCode(), "code " + name);
        ASSERT_TRUE(plat::fake::UserEditsLabel(list_, row, (name + "2").c_str()));
        EXPECT_EQ(form_->currentItem->name, name + "2");
        // 編輯 and 刪除 are offered for the row's own strategy.
        ASSERT_EQ(plat::fake::UserRightClicksList(list_, row, plat::Point{1, 1}), 1);
        EXPECT_EQ(form_->currentItem->name, name + "2");
    }

    // A block-menu load while 全部 is shown refills the list in the new
    // order; the current strategy's row stays selected.
    StrategyItem* current = form_->currentItem.Get();
    MenuFolder();
    form_->RefreshCommonFolders();
    ASSERT_EQ(plat::ListRowCount(list_), static_cast<int>(all.items.size()));
    for (int row = 0; row < plat::ListRowCount(list_); ++row)
        EXPECT_EQ(plat::ListRowParam(list_, row), reinterpret_cast<plat::LParam>(all.items[static_cast<std::size_t>(row)].Get()));
    const int selected = plat::ListSelectedRow(list_);
    ASSERT_GE(selected, 0);
    EXPECT_EQ(plat::ListRowParam(list_, selected), reinterpret_cast<plat::LParam>(current));
    ASSERT_TRUE(plat::fake::UserSelectsRow(list_, 0));
    EXPECT_EQ(plat::ListRowParam(list_, 0), reinterpret_cast<plat::LParam>(form_->currentItem.Get()));
}

TEST_F(MainCommands, DeletingInFavouritesAsksBeforeDroppingUnsavedCode) {
    ShowThree();
    ASSERT_TRUE(plat::fake::UserSelectsRow(list_, 1));
    ASSERT_EQ(Command(MainForm::kFavourite), 1);
    Show(*form_->commonRoot.FindChildByType(FOLDER_FAVORITE));
    ASSERT_TRUE(plat::fake::UserSelectsRow(list_, 0));
    form_->GetCodeEditor()->SetCode("user edits");
    form_->GetCodeEditor()->SetDirty(true);
    plat::fake::SetMessageBoxResponder([](const plat::fake::MessageBoxCall&) { return plat::IDCANCEL; });
    ASSERT_EQ(Command(MainForm::kDeleteStrategy), 1);
    EXPECT_EQ(Prompts(), 1);
    auto* b = static_cast<StrategyItem*>(UserFolder().items[1].Get());
    EXPECT_TRUE(b->favorite) << "取消 keeps everything";
    EXPECT_EQ(EditorCode(), "user edits");
    plat::fake::SetMessageBoxResponder([](const plat::fake::MessageBoxCall&) { return plat::IDYES; });
    ASSERT_EQ(Command(MainForm::kDeleteStrategy), 1);
    EXPECT_FALSE(b->favorite);
    EXPECT_EQ(b->data, "user edits") << "是 saved the code to the strategy";
}

TEST_F(MainCommands, NoToTheUnsavedCodeQuestionOnAnotherFolderAsksOnce) {
    ShowThree();
    ASSERT_TRUE(plat::fake::UserSelectsRow(list_, 0));
    form_->GetCodeEditor()->SetCode("user edits");
    form_->GetCodeEditor()->SetDirty(true);
    plat::fake::SetMessageBoxResponder([](const plat::fake::MessageBoxCall&) { return plat::IDNO; });
    PyFolder& other = *form_->customRoot.folders[1].Get();
    ASSERT_TRUE(plat::fake::UserSelectsTreeItem(form_->GetStrategyTree()->Tree(), other.treeItem));
    EXPECT_EQ(form_->CurrentFolder(), &other);
    EXPECT_EQ(Prompts(), 1);
    EXPECT_EQ(UserFolder().items[0]->name, "a");
    EXPECT_EQ(static_cast<StrategyItem*>(UserFolder().items[0].Get())->data, "code a");
}

TEST_F(MainCommands, AClickAfterAnsweredQuestionsOpensWhatItNames) {
    PyFolder& two = *form_->customRoot.folders[1].Get();
    StrategyItem* inTwo = AddStrategy(two, "InTwo", "a = 1\n");
    AddStrategy(two, "InTwo v2", "a = 2\n");
    PyFolder& trend = MenuFolder();
    StrategyItem* firstTrend = static_cast<StrategyItem*>(trend.items[0].Get());
    PythonForm* editor = form_->GetCodeEditor();
    plat::SetManualClock(1000);
    int answer = plat::IDNO;
    plat::fake::SetMessageBoxResponder([&](const plat::fake::MessageBoxCall&) { return answer; });

    // 自訂2: "InTwo v2" open, "zz" typed, "InTwo" clicked, 否; then the menu
    // folder and its first row.
    Show(two);
    ASSERT_TRUE(plat::fake::UserSelectsRow(list_, 1));
    plat::fake::UserTypes(editor->editor->Handle(), "zz");
    ASSERT_TRUE(editor->IsDirty());
    ASSERT_TRUE(plat::fake::UserSelectsRow(list_, 0));
    EXPECT_EQ(form_->currentItem.Get(), inTwo);
    ASSERT_TRUE(plat::fake::UserSelectsTreeItem(form_->GetStrategyTree()->Tree(), trend.treeItem));
    plat::AdvanceManualClock(500);
    ASSERT_TRUE(plat::fake::UserSelectsRow(list_, 0));
    EXPECT_EQ(form_->currentItem.Get(), firstTrend);
    EXPECT_EQ(plat::ListSelectedRow(list_), 0);
    EXPECT_EQ(Prompts(), 1);

    // Code typed in an empty folder's new row, 取消 on its click: the next
    // click on that row asks again and, answered, opens it.
    PyFolder& three = *form_->customRoot.folders[2].Get();
    Show(three);
    Command(MainForm::kNewStrategy);
    plat::fake::UserTypes(editor->editor->Handle(), "b = 1");
    answer = plat::IDCANCEL;
    plat::AdvanceManualClock(500);
    EXPECT_FALSE(plat::fake::UserSelectsRow(list_, 0));
    answer = plat::IDNO;
    plat::AdvanceManualClock(500);
    EXPECT_TRUE(plat::fake::UserSelectsRow(list_, 0));
    EXPECT_EQ(form_->currentItem.Get(), three.items[0].Get());
    EXPECT_EQ(plat::ListSelectedRow(list_), 0);
    EXPECT_EQ(Prompts(), 3);
}

TEST_F(MainCommands, ListMenuEntriesDependOnTheStrategyAndTheFolder) {
    StrategyItem* menu = &*static_cast<StrategyItem*>(MenuFolder().items[0].Get());
    ShowThree();
    struct Case {
        const char* what;
        std::function<void()> prepare;
        int row;
        bool shown;
        std::vector<std::string> offered;  // a menu strategy has no properties to edit
    };
    const Case cases[] = {
        {"empty space", [] {}, -1, false, {}},
        {"user strategy", [&] { plat::fake::UserSelectsRow(list_, 0); }, 0, true, {"編輯", "刪除"}},
        {"empty space with a current strategy", [] {}, -1, false, {}},
        {"menu strategy", [&] { Show(MenuFolder()); }, 0, false, {}},
        {"menu strategy among favourites",
         [&] {
             menu->favorite = true;
             form_->RefreshCommonFolders();
             Show(*form_->commonRoot.FindChildByType(FOLDER_FAVORITE));
         },
         0, true, {"刪除"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        const std::size_t before = plat::fake::PopupMenus().size();
        const plat::LResult answer = plat::fake::UserRightClicksList(list_, c.row, plat::Point{40, 50});
        EXPECT_EQ(answer, c.shown ? 1 : 0);
        ASSERT_EQ(plat::fake::PopupMenus().size(), before + (c.shown ? 1 : 0));
        if (!c.shown) continue;
        std::vector<std::string> offered;
        for (const auto& item : plat::fake::PopupMenus().back().items) {
            offered.push_back(item.text);
            EXPECT_EQ(item.command, item.text == "編輯" ? MainForm::kEditStrategy : MainForm::kDeleteStrategy);
        }
        EXPECT_EQ(offered, c.offered);
        // What is offered acts: 刪除 of the favourite clears its mark.
        if (c.offered == std::vector<std::string>{"刪除"}) {
            ASSERT_TRUE(plat::fake::UserPicksMenuItem(0));
            plat::PumpMessages();
            EXPECT_FALSE(menu->favorite);
        }
    }
}

TEST_F(MainCommands, LabelEditingRenamesOnlyAUserStrategyAndNeverToEmpty) {
    ShowThree();
    EXPECT_FALSE(plat::fake::UserEditsLabel(list_, 0, "x")) << "no current strategy";
    ASSERT_TRUE(plat::fake::UserSelectsRow(list_, 0));
    EXPECT_FALSE(plat::fake::UserEditsLabel(list_, 0, ""));
    EXPECT_FALSE(plat::fake::UserEditsLabel(list_, 0, "　 \t"));
    EXPECT_FALSE(plat::fake::UserEditsLabel(list_, 0, nullptr));
    EXPECT_EQ(form_->currentItem->name, "a");
    EXPECT_TRUE(plat::fake::UserEditsLabel(list_, 0, "renamed"));
    EXPECT_EQ(form_->currentItem->name, "renamed");
    EXPECT_EQ(plat::ListCell(list_, 0, 0), "renamed");

    Show(MenuFolder());
    ASSERT_TRUE(plat::fake::UserSelectsRow(list_, 0));
    EXPECT_FALSE(plat::fake::UserEditsLabel(list_, 0, "mine"));
    EXPECT_EQ(form_->currentItem->name, "menu");
}

// A rename in place (a list row, a tree folder) takes a name as the dialogs
// do: one line of at most 254 characters (UTF-16 units: a character beyond
// U+FFFF counts two). A longer name is refused with a word and the old one
// stays (before, 300 characters were taken, and 策略屬性 then refused its own
// 確定), and the typed name goes back to its editor, which has the keyboard
// (before, it was gone and the keys reached nothing); of a pasted text only
// the first line is taken, and shown.
TEST_F(MainCommands, RenamesInPlaceTakeOneLineOfAtMost254Characters) {
    ShowThree();
    ASSERT_TRUE(plat::fake::UserSelectsRow(list_, 0));
    StrategyItem* strategy = form_->currentItem.Get();
    const plat::WindowId tree = form_->GetStrategyTree()->Tree();
    PyFolder& folder = UserFolder();
    const auto repeat = [](const char* piece, int times) {
        std::string text;
        for (int i = 0; i < times; ++i) text += piece;
        return text;
    };
    struct Case {
        std::string typed;
        std::string kept;  // "" when the name is refused
        bool toldTooLong;
    };
    const Case cases[] = {
        {repeat("長", 254), repeat("長", 254), false},
        {repeat("長", 255), "", true},
        {repeat("x", 300), "", true},
        {repeat("😀", 127), repeat("😀", 127), false},
        {repeat("😀", 128), "", true},
        {"first\r\nsecond", "first", false},
        {"first\n" + repeat("x", 300), "first", false},
        {"\nsecond", "", false},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.substr(0, 20));
        // Each round starts from a name of its own.
        const std::string before = "name " + std::to_string(++round);
        strategy->name = before;
        form_->UpdateListRow(strategy);
        folder.name = before;
        const std::size_t boxes = plat::fake::MessageBoxes().size();
        const std::string expected = c.kept.empty() ? before : c.kept;

        // A name refused as too long goes back to its editor as typed; Escape
        // there keeps the old name.
        plat::fake::UserEditsLabel(list_, 0, c.typed.c_str());
        EXPECT_EQ(plat::fake::ListLabelEditing(list_), c.toldTooLong ? 0 : -1) << "list row";
        if (c.toldTooLong) {
            EXPECT_EQ(plat::fake::ListLabelEditText(list_), c.typed) << "list row";
            plat::fake::UserEndsListEdit(list_, false);  // Escape: refused, as a cancelled edit is
            EXPECT_EQ(plat::fake::ListLabelEditing(list_), -1);
        }
        EXPECT_EQ(strategy->name, expected) << "list row";
        EXPECT_EQ(plat::ListCell(list_, 0, 0), expected) << "list row";

        ASSERT_TRUE(form_->GetStrategyTree()->RenameCurrentFolder());
        ASSERT_TRUE(plat::fake::UserEndsTreeEdit(tree, true, c.typed));
        EXPECT_EQ(plat::fake::TreeLabelEditing(tree), c.toldTooLong ? folder.treeItem : 0u) << "tree folder";
        if (c.toldTooLong) {
            EXPECT_EQ(plat::fake::TreeLabelEditText(tree), c.typed) << "tree folder";
            ASSERT_TRUE(plat::fake::UserEndsTreeEdit(tree, false));
        }
        EXPECT_EQ(folder.name, expected) << "tree folder";

        ASSERT_EQ(plat::fake::MessageBoxes().size(), boxes + (c.toldTooLong ? 2 : 0));
        if (c.toldTooLong) {
            EXPECT_NE(plat::fake::MessageBoxes()[boxes].text.find("254"), std::string::npos);
            EXPECT_NE(plat::fake::MessageBoxes()[boxes + 1].text.find("254"), std::string::npos);
        }
    }
    // The name given back, shortened in the same editor, is taken.
    const std::string tooLong = repeat("長", 255);
    plat::fake::UserEditsLabel(list_, 0, tooLong.c_str());
    ASSERT_EQ(plat::fake::ListLabelEditing(list_), 0);
    EXPECT_TRUE(plat::fake::UserEndsListEdit(list_, true, tooLong.substr(3)));
    EXPECT_EQ(strategy->name, repeat("長", 254));
    EXPECT_EQ(plat::ListCell(list_, 0, 0), repeat("長", 254));
    ASSERT_TRUE(form_->GetStrategyTree()->RenameCurrentFolder());
    ASSERT_TRUE(plat::fake::UserEndsTreeEdit(tree, true, tooLong));
    ASSERT_EQ(plat::fake::TreeLabelEditing(tree), folder.treeItem);
    ASSERT_TRUE(plat::fake::UserEndsTreeEdit(tree, true, "短"));
    EXPECT_EQ(folder.name, "短");
    EXPECT_EQ(plat::fake::TreeLabelEditing(tree), 0u);
}

TEST_F(MainCommands, ColumnsAreFittedOnlyWhenTheListHasRoomBesideTheName) {
    ShowThree();
    struct Case {
        int width;
        bool fitted;
    };
    for (const Case c : {Case{1200, true}, Case{400, false}}) {
        SCOPED_TRACE(c.width);
        for (int column = 1; column < 4; ++column) plat::ListSetColumnWidth(list_, column, 77);
        plat::SetWindowPos(list_, 0, 0, c.width, 300, plat::SWP_NOZORDER);
        form_->FitListColumns();
        const int nameWidth = plat::ListColumnWidth(list_, 0);
        const int trade = plat::ListColumnWidth(list_, 1);
        const int tags = plat::ListColumnWidth(list_, 2);
        if (!c.fitted) {
            EXPECT_EQ(trade, 77);
            EXPECT_EQ(tags, 77);
            EXPECT_EQ(plat::ListColumnWidth(list_, 3), 77);
            continue;
        }
        EXPECT_NE(trade, 77);
        EXPECT_GT(tags, trade) << "the tag texts are wider than 多";
        EXPECT_EQ(plat::ListColumnWidth(list_, 3),
                  plat::GetClientRect(list_).Width() - nameWidth - trade - tags);
    }
}

TEST_F(MainCommands, AnUndockedEditorGivesTheRightSplitterToTheList) {
    SplitterChildWnd* lower = form_->GetRightSplitter()->secondPane;
    form_->GetCodeEditor()->ToggleOwnWindow();
    ASSERT_TRUE(form_->GetCodeEditor()->IsDetached());
    EXPECT_EQ(Command(MainForm::kEditorDocked), 1);
    EXPECT_TRUE(lower->collapsed);
    form_->GetCodeEditor()->ToggleOwnWindow();
    EXPECT_EQ(Command(MainForm::kEditorDocked), 1);
    EXPECT_FALSE(lower->collapsed);
}

TEST_F(MainCommands, TheTokenReplyLeadsToStrategyTypesAndTheBlockList) {
    // The login asked for the token with the main window as reply window.
    ASSERT_TRUE(RunUntil([&] { return !Logged("/tarnWickAiApi/api/tarnWick/blockList").empty(); }));
    const auto types = Logged("/tarnWickAiApi/api/tarnWick/strategyTypeList");
    ASSERT_EQ(types.size(), 1u);
    EXPECT_EQ(Member(types[0], "body"), R"({"market":"1","direction":"0"})");
    EXPECT_EQ(Member(Logged("/tarnWickAiApi/api/tarnWick/blockList")[0], "body"),
              R"({"market":"1","direction":"0","mode":"1","exit":"0"})");
}

}  // namespace
