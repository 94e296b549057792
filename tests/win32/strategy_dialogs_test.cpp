// The strategy and feedback dialogs on the in-memory backend, run from the
// real main window (logged in against the local services) the way their
// commands and hooks run them; the user is played inside their modal loops.
#include "dialogs/StrategyDialogs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "MainFormFixture.h"
#include "dialogs/RoundedDialog.h"
#include "filesystem/FileSystem.h"
#include "editor/PythonForm.h"
#include "mainframe/MainFormTree.h"
#include "mainframe/PageForm.h"
#include "mainframe/TitleStrip.h"
#include "plat/dialog.h"
#include "plat/fake.h"
#include "plat/widgets.h"
#include "rtcontext/ClosePlan.h"
#include "strategytree/StrategyFiles.h"
#include "strategytree/StrategyItem.h"
#include "support/LoadRule.h"
#include "wickcenter/ServiceReplies.h"
#include "wickcenter/WickCenter.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kChooseFolder = "請先選擇要儲存的目的資料夾。";
constexpr const char* kEmptyName = "策略名稱不得為空白。";

// The code of every menu strategy here, as downloaded.
constexpr const char* kMenuCode = "menu = 1\n";

class StrategyDialogs : public MainFormFixture {
protected:
    void SetUp() override {
        MainFormFixture::SetUp();
        StartLoggedIn();
    }
    void TearDown() override {
        plat::fake::SetMessageBoxResponder(nullptr);
        plat::fake::SetKeyDown(plat::VK_RETURN, false);
        MainFormFixture::TearDown();
    }

    static plat::WindowId Dialog() { return plat::FindWindow("RoundedDialog", ""); }
    static plat::WindowId Field(int id) { return GetDlgItem(Dialog(), id); }
    static bool Open() { return plat::IsWindowVisible(Dialog()); }
    static bool Click(int id) { return plat::fake::UserClicks(Field(id)); }
    static Step Type(int id, const std::string& text) {
        return [=] { return Open() && plat::fake::UserTypes(Field(id), text); };
    }
    // Types into the field when the dialog has one.
    static Step TypeIfAny(int id, const std::string& text) {
        return [=] { return Open() && (Field(id) == plat::kNoWindow || plat::fake::UserTypes(Field(id), text)); };
    }
    static Step ClickOk() {
        return [] { return Open() && Click(plat::IDOK); };
    }
    static Step ClickCancel() {
        return [] { return Open() && Click(plat::IDCANCEL); };
    }
    // A step that checks the last message box's text and goes on.
    static Step Told(const std::string& text) {
        return [=] {
            const auto& boxes = plat::fake::MessageBoxes();
            EXPECT_EQ(boxes.empty() ? std::string() : boxes.back().text, text);
            return true;
        };
    }
    static Step Do(std::function<void()> action) {
        return [=] {
            action();
            return true;
        };
    }
    // The chooser's folder at `index` (depth first from its root) is chosen.
    Step Choose(std::size_t index) {
        return [=, this] {
            MainForm::PyDialogTreeView* chooser = form_->folderChooser;
            if (chooser == nullptr) chooser = static_cast<MainForm::PyDialogTreeView*>(form_->GetGameForm()->folderChooser);
            if (!Open() || chooser == nullptr) return false;
            std::vector<PyFolder*> folders;
            chooser->Root()->CollectFolders(folders);
            return plat::fake::UserSelectsTreeItem(chooser->Tree(), folders.at(index)->treeItem);
        };
    }

    StrategyItem* AddStrategy(PyFolder& folder, const std::string& name, const std::string& source = {}) {
        auto item = RefHolder<PyItem>::Adopt(new StrategyItem());
        auto* strategy = static_cast<StrategyItem*>(item.Get());
        strategy->name = name;
        strategy->source = source;
        strategy->trade = TRADE_SHORT;
        strategy->tag = "突破";
        strategy->description = "about " + name;
        if (!source.empty()) PutDownloadedCode(*strategy, kMenuCode);
        folder.items.push_back(item);
        return strategy;
    }
    PyFolder& UserFolder(std::size_t index) { return *form_->customRoot.folders.at(index).Get(); }
    // A folder of the block menu, made on first use.
    PyFolder& MenuFolder() {
        if (form_->menuRoot.folders.empty())
            form_->menuRoot.folders.emplace_back(RefHolder<PyFolder>::Adopt(new StrategyFolder(FOLDER_ROBOT)));
        return *form_->menuRoot.folders.front().Get();
    }
    void ShowFolder(PyFolder& folder) {
        for (PyFolder* root : {&form_->menuRoot, &form_->customRoot, &form_->commonRoot}) form_->BuildItems(*root);
        form_->GetStrategyTree()->SelectNode(folder);
    }
    std::size_t Boxes() const { return plat::fake::MessageBoxes().size(); }

    // The service's backtest code arrives (0x903): the backtest window shows it.
    PythonForm* SendBacktestCode(const std::string& code) {
        form_->Center()->backtestCode.Set(code);
        plat::SendMessage(form_->GetGameForm()->Handle(), MSG_BACKTEST_CODE, 0, 0);
        return form_->GetGameForm()->GetBacktestWindow();
    }
    static std::string CodeOf(PythonForm* window) {
        std::string code;
        window->GetCode(code);
        return code;
    }
    // The save dialog's steps: the second folder of the chooser, a name, 確定.
    std::vector<Step> SaveAs(const std::string& name) { return {Choose(2), Type(kDialogName, name), ClickOk()}; }
    StrategyItem* SavedIn(std::size_t folder, const std::string& name) {
        for (const RefHolder<PyItem>& held : UserFolder(folder).items)
            if (held->name == name) return static_cast<StrategyItem*>(held.Get());
        return nullptr;
    }
};

// The unsaved-code questions of the main window's editor and of Python回測.
constexpr const char* kEditorPrompt = PythonForm::kEditorLeaveQuestion;
constexpr const char* kLeavePrompt = PythonForm::kBacktestLeaveQuestion;

// New code from the service replaces the member's edits in the backtest
// window only after the question: 取消 keeps them, 否 drops them, 是 saves
// them as a new strategy through the window's 儲存 (its save dialog stands
// over that window, with the main window taking no input). Code the member
// did not touch is replaced without a question.
TEST_F(StrategyDialogs, NewBacktestCodeAsksAboutTheMembersEditsFirst) {
    struct Case {
        const char* what;
        int answer;
        bool replaced;
    };
    const Case cases[] = {{"取消", plat::IDCANCEL, false}, {"否", plat::IDNO, true}, {"是", plat::IDYES, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (PythonForm* open = form_->GetGameForm()->GetBacktestWindow()) open->SetDirty(false);  // the last case's
        int questions = 0;
        plat::fake::SetMessageBoxResponder([&](const plat::fake::MessageBoxCall& box) {
            if (box.text != kLeavePrompt) return plat::IDOK;
            ++questions;
            return c.answer;
        });
        PythonForm* window = SendBacktestCode("first = 1\n");
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(CodeOf(SendBacktestCode("unedited = 1\n")), "unedited = 1\n");
        EXPECT_EQ(questions, 0) << "code the member did not touch is asked about";
        ASSERT_TRUE(plat::fake::UserTypes(window->editor->Handle(), "edited = 2\n"));
        plat::WindowId dialogOwner = plat::kNoWindow;
        bool mainTookInput = true;
        const std::string name = std::string("saved ") + c.what;
        std::vector<Step> steps;
        if (c.answer == plat::IDYES) {
            steps = SaveAs(name);
            steps.insert(steps.begin() + 1, Do([&] {
                             dialogOwner = plat::GetWindowOwner(Dialog());
                             mainTookInput = plat::IsWindowEnabled(form_->Handle());
                         }));
        }
        RunModalSteps(steps, [&] { return SendBacktestCode("second = 3\n"); });
        EXPECT_EQ(questions, 1);
        EXPECT_EQ(CodeOf(window), c.replaced ? "second = 3\n" : "edited = 2\n");
        EXPECT_EQ(window->HasEdits(), !c.replaced);
        StrategyItem* saved = SavedIn(1, name);
        ASSERT_EQ(saved != nullptr, c.answer == plat::IDYES);
        if (saved != nullptr) {
            EXPECT_EQ(saved->data, "edited = 2\n");
            EXPECT_EQ(dialogOwner, window->Handle());
            EXPECT_FALSE(mainTookInput);
            EXPECT_TRUE(plat::IsWindowEnabled(form_->Handle()));
        }
    }
}

// Code that arrives while a dialog is up waits: its question would stand over
// a dialog about something else. It comes once the dialog has gone.
TEST_F(StrategyDialogs, BacktestCodeArrivingDuringADialogWaitsForIt) {
    PythonForm* window = SendBacktestCode("first = 1\n");
    ASSERT_TRUE(plat::fake::UserTypes(window->editor->Handle(), "edited = 2\n"));
    plat::fake::SetMessageBoxResponder([](const plat::fake::MessageBoxCall&) { return plat::IDNO; });
    RunModalSteps({Do([&] { SendBacktestCode("second = 3\n"); }), Do([&] {
                       EXPECT_EQ(CodeOf(window), "edited = 2\n");
                       EXPECT_EQ(Boxes(), 0u);
                   }),
                   ClickCancel()},
                  [&] { return FeedbackDialog(*form_); });
    form_->Update();
    EXPECT_EQ(Boxes(), 1u);
    EXPECT_EQ(CodeOf(window), "second = 3\n");
}

// A run in Python回測 (its code from 開始回測) is read to its end whatever
// the main window shows: 策略, API, 積木, or a dialog open over 策略 while the
// script ends (its end is seen once the dialog has gone). The script writes
// its report only once the test lets it end.
TEST_F(StrategyDialogs, ABacktestWindowsRunIsReadToItsEndWhateverShows) {
    struct Case {
        const char* what;
        int page;
        bool dialogOpen;
    };
    const Case cases[] = {{"策略", MainForm::kStrategyPage, false},
                          {"API", MainForm::kWebPage, false},
                          {"積木", MainForm::kBlockPage, false},
                          {"策略 with a dialog open", MainForm::kStrategyPage, true}};
    const std::string go = base_.Path("go");
    const std::string report = BaseFolder + "/report/run.html";
    const std::string script = base_.Write(
        "run.sh", "#!/bin/sh\necho started\nwhile [ ! -e '" + go + "' ]; do sleep 0.05; done\nmkdir -p '" +
                      BaseFolder + "/report'\necho '<html>report</html>' > '" + report +
                      "'\necho 'Dashboard saved to " + report + "'\n");
    fs::permissions(script, fs::perms::owner_all);
    const auto childEnded = [](PythonForm* window) {
        load_rule::Deadline deadline{std::chrono::seconds(10)};
        int code = 0;
        while (!window->process.GetExitCode(code) || code == plat::kStillActive)
            if (deadline.Passed()) return false;
        return true;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(go);
        ASSERT_TRUE(form_->GetPageForm()->SelectPage(MainForm::kBlockPage));
        PythonForm* window = SendBacktestCode("print('backtest')\n");
        ASSERT_NE(window, nullptr);
        window->interpreter = script;
        ASSERT_TRUE(plat::fake::UserClicksToolbar(window->toolbar, PythonForm::kRun));
        // The run may wait for the interpreter's check (the base folder changed): it starts
        // from the main loop, on the page that shows.
        ASSERT_TRUE(window->HasRunUnderWay());
        ASSERT_TRUE(form_->GetPageForm()->SelectPage(c.page));
        ASSERT_TRUE(RunUntil([&] { return plat::ConsoleGetText(window->console) == "started\n"; }));
        if (c.dialogOpen) {
            RunModalSteps({Do([&] {
                               base_.Write("go", "");
                               EXPECT_TRUE(childEnded(window));
                           }),
                           ClickCancel()},
                          [&] { return FeedbackDialog(*form_); });
        } else {
            base_.Write("go", "");
        }
        EXPECT_TRUE(RunUntil([&] { return !window->IsRunning(); })) << "the run's end went unseen";
        ASSERT_EQ(window->reportTabs.size(), 1u);
        EXPECT_EQ(window->reportTabs[0].second->GetFilePath(), fs::canonical(report).string());
        EXPECT_EQ(plat::ConsoleGetText(window->console), "started\nDashboard saved to " + report + "\n");
        EXPECT_FALSE(plat::IsWindowVisible(plat::FindWindow("RunningDialog", "")));
    }
}

// The window's ✕ hides it; its edits would come back only replaced, so they
// are asked about first. The program's close asks about them too.
TEST_F(StrategyDialogs, ClosingTheBacktestWindowOrTheProgramAsksAboutItsEdits) {
    int answer = plat::IDCANCEL;
    int questions = 0;
    plat::fake::SetMessageBoxResponder([&](const plat::fake::MessageBoxCall& box) {
        if (box.text != kLeavePrompt) return plat::IDOK;
        ++questions;
        return answer;
    });
    PythonForm* window = SendBacktestCode("first = 1\n");
    plat::SendMessage(window->Handle(), plat::WM_CLOSE, 0, 0);
    EXPECT_FALSE(window->IsVisible());
    EXPECT_EQ(questions, 0);
    SendBacktestCode("first = 1\n");
    ASSERT_TRUE(plat::fake::UserTypes(window->editor->Handle(), "edited = 2\n"));
    plat::SendMessage(window->Handle(), plat::WM_CLOSE, 0, 0);
    EXPECT_TRUE(window->IsVisible()) << "取消 closed the window";
    answer = plat::IDNO;
    plat::SendMessage(window->Handle(), plat::WM_CLOSE, 0, 0);
    EXPECT_FALSE(window->IsVisible());
    EXPECT_EQ(questions, 2);
    EXPECT_EQ(CodeOf(SendBacktestCode("second = 3\n")), "second = 3\n");
    EXPECT_EQ(questions, 2) << "dropped edits are asked about again";

    ASSERT_TRUE(plat::fake::UserTypes(window->editor->Handle(), "kept = 4\n"));
    answer = plat::IDCANCEL;
    form_->Close();
    ASSERT_NE(form_->Handle(), plat::kNoWindow) << "取消 closed the program";
    answer = plat::IDYES;
    RunModalSteps(SaveAs("kept"), [&] {
        form_->Close();
        return 0;
    });
    EXPECT_EQ(questions, 4);
    ASSERT_EQ(form_->Handle(), plat::kNoWindow);
    StrategyFolder stored(FOLDER_CUSTOM);
    ASSERT_TRUE(stored.Load(Saved(MainForm::kCustomFile)));
    std::vector<PyItem*> items;
    stored.CollectItems(items);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->name, "kept");
    EXPECT_EQ(static_cast<StrategyItem*>(items[0])->data, "kept = 4\n");
}

// Closing asks the main editor, the backtest window and the building-block
// page in turn, about the edits of all three; a 是 may open a dialog (the
// editor's save-as dialog for a menu strategy, the backtest window's save
// dialog, the block strategy's name dialog), and those come after the
// questions, in the same order. No answer takes effect before the last of
// them: 取消 to any question or dialog leaves every window as it was, unsaved
// marks included, with nothing written to the member's tree file, and the
// next close asks all three again. Once every question and dialog is answered
// the saves are made and the program closes with them stored.
TEST_F(StrategyDialogs, AClosesAnswersTakeEffectOnlyOnceItsLastDialogIsAnswered) {
    constexpr int Y = plat::IDYES, N = plat::IDNO, C = plat::IDCANCEL;
    constexpr const char* kPagePrompt = "page: save the block strategy?";
    enum Dialog { kEditorSaveAs, kBacktestSave, kPageName };
    struct Case {
        bool menuStrategy;  // the editor shows a menu strategy: its 是 opens the save-as dialog
        int editor, backtest, page;
        int cancelledDialog;  // the index among the dialogs opened of the one cancelled, -1 for none
        std::vector<Dialog> dialogs;
    };
    std::vector<Case> cases;
    for (bool menu : {false, true})
        for (int editor : {C, N, Y})
            for (int backtest : {C, N, Y})
                for (int page : {C, N, Y}) {
                    // A question after 取消 is never asked: one case stands for them.
                    if ((editor == C && (backtest != C || page != C)) || (backtest == C && page != C)) continue;
                    if (menu && editor != Y) continue;
                    std::vector<Dialog> dialogs;
                    if (editor != C && backtest != C && page != C) {
                        if (menu && editor == Y) dialogs.push_back(kEditorSaveAs);
                        if (backtest == Y) dialogs.push_back(kBacktestSave);
                        if (page == Y) dialogs.push_back(kPageName);
                    }
                    for (int cancelled = -1; cancelled < static_cast<int>(dialogs.size()); ++cancelled)
                        cases.push_back({menu, editor, backtest, page, cancelled, dialogs});
                }

    int pageSaves = 0;
    std::string pageName;
    RTContext::CloseQuestion() = [&](RTContext&, UI*, ClosePlan& plan) {
        const int answer = plat::MessageBox(plat::kNoWindow, kPagePrompt, "t", plat::MB_YESNOCANCEL);
        if (answer == C) return false;
        auto named = std::make_shared<std::string>("block");
        ClosePlan::Step ask;
        if (answer == Y) ask = [this, named] {
            std::string description;
            return form_->GetGameForm()->AskStrategyName(*named, description);
        };
        plan.Add(ask, [&, named, answer] {
            ++pageSaves;
            pageName = answer == Y ? *named : std::string();
            return true;
        });
        return true;
    };
    StrategyItem* strategy = nullptr;
    PythonForm* backtest = nullptr;
    std::string editorCode, backtestCode;
    const auto storedNames = [this] {
        std::vector<std::string> names;
        StrategyFolder stored(FOLDER_CUSTOM);
        if (!stored.Load(Saved(MainForm::kCustomFile))) return names;
        std::vector<PyItem*> items;
        stored.CollectItems(items);
        for (PyItem* item : items) names.push_back(item->name + "=" + static_cast<StrategyItem*>(item)->data);
        return names;
    };
    std::vector<std::string> storedBefore;
    const auto startEditing = [&](bool menu) {
        if (form_ == nullptr || form_->Handle() == plat::kNoWindow) {
            form_.reset();
            plat::PumpMessages();  // the closed program's quit message
            fs::remove(Saved(MainForm::kCustomFile));
            StartLoggedIn();
            strategy = nullptr;
            backtest = nullptr;
        }
        if (strategy == nullptr) {
            strategy = AddStrategy(UserFolder(0), "mine");
            strategy->data = "old = 0\n";
            AddStrategy(MenuFolder(), "menu", "http://menu.invalid/a.py");
            // On disk as in memory: a save dialog's folder chooser writes the tree when it opens.
            ASSERT_TRUE(form_->StoreTrees());
        }
        // The last case's edits go without a question.
        form_->GetCodeEditor()->SetDirty(false);
        if (backtest != nullptr) backtest->SetDirty(false);
        PyFolder& folder = menu ? MenuFolder() : UserFolder(0);
        ShowFolder(folder);
        form_->SelectItem(static_cast<StrategyItem*>(folder.items.front().Get()));
        ASSERT_TRUE(plat::fake::UserTypes(form_->GetCodeEditor()->editor->Handle(), "edited = 1\n"));
        editorCode = CodeOf(form_->GetCodeEditor());
        backtest = SendBacktestCode("first = 1\n");
        ASSERT_TRUE(plat::fake::UserTypes(backtest->editor->Handle(), "edited = 2\n"));
        backtestCode = CodeOf(backtest);
        pageSaves = 0;
        storedBefore = storedNames();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.menuStrategy ? "menu strategy, " : "") << "editor " << c.editor
                                          << ", backtest " << c.backtest << ", page " << c.page
                                          << ", dialog cancelled " << c.cancelledDialog);
        startEditing(c.menuStrategy);
        const int answers[] = {c.editor, c.backtest, c.page};
        std::vector<std::string> asked;
        plat::fake::SetMessageBoxResponder([&](const plat::fake::MessageBoxCall& box) {
            if (box.text != kEditorPrompt && box.text != kLeavePrompt && box.text != kPagePrompt)
                return plat::IDOK;  // a notice
            asked.push_back(box.text);
            return asked.size() <= 3 ? answers[asked.size() - 1] : plat::IDCANCEL;
        });
        // Each dialog is answered once every question has been; nothing is
        // saved and no mark cleared while one is open.
        std::vector<Step> steps;
        for (std::size_t i = 0; i < c.dialogs.size(); ++i) {
            steps.push_back(Do([&] {
                EXPECT_EQ(asked.size(), 3u) << "a dialog before the last question";
                EXPECT_TRUE(form_->GetCodeEditor()->IsDirty());
                EXPECT_TRUE(backtest->HasEdits());
                EXPECT_EQ(strategy->data, "old = 0\n");
                EXPECT_EQ(storedNames(), storedBefore);
                EXPECT_EQ(pageSaves, 0);
            }));
            if (static_cast<int>(i) == c.cancelledDialog) {
                steps.push_back(ClickCancel());
                break;
            }
            const Dialog dialog = c.dialogs[i];
            if (dialog == kPageName) {
                steps.push_back(Type(kDialogName, "block named"));
                steps.push_back(ClickOk());
            } else {
                for (Step& step : SaveAs(dialog == kEditorSaveAs ? "editor copy" : "from backtest"))
                    steps.push_back(std::move(step));
            }
        }
        RunModalSteps(steps, [&] {
            form_->Close();
            return 0;
        });
        plat::fake::SetMessageBoxResponder(nullptr);

        const bool cancelled = c.editor == C || c.backtest == C || c.page == C || c.cancelledDialog >= 0;
        const std::size_t questions = c.editor == C ? 1 : c.backtest == C ? 2 : 3;
        ASSERT_EQ(asked.size(), questions) << ::testing::PrintToString(asked);
        // Each question names its window: the member knows which code it is about.
        EXPECT_EQ(asked[0], kEditorPrompt);
        if (questions >= 2) {
            EXPECT_EQ(asked[1], kLeavePrompt);
        }
        if (questions == 3) {
            EXPECT_EQ(asked[2], kPagePrompt);
        }
        if (cancelled) {
            ASSERT_NE(form_->Handle(), plat::kNoWindow) << "取消 closed the program";
            EXPECT_EQ(pageSaves, 0);
            PythonForm* editor = form_->GetCodeEditor();
            EXPECT_EQ(CodeOf(editor), editorCode);
            EXPECT_TRUE(editor->IsDirty());
            EXPECT_TRUE(plat::ToolbarIsButtonEnabled(form_->GetToolbar(), MainForm::kSave));
            EXPECT_EQ(strategy->data, "old = 0\n");
            EXPECT_EQ(CodeOf(backtest), backtestCode);
            EXPECT_TRUE(backtest->HasEdits());
            EXPECT_EQ(SavedIn(1, "from backtest"), nullptr);
            EXPECT_EQ(SavedIn(1, "editor copy"), nullptr);
            EXPECT_EQ(storedNames(), storedBefore);
            continue;
        }
        ASSERT_EQ(form_->Handle(), plat::kNoWindow);
        EXPECT_EQ(pageSaves, 1);
        EXPECT_EQ(pageName, c.page == Y ? "block named" : "");
        std::map<std::string, std::string> codes;
        for (const std::string& entry : storedNames()) {
            const std::size_t equals = entry.find('=');
            codes[entry.substr(0, equals)] = entry.substr(equals + 1);
        }
        EXPECT_EQ(codes["mine"], c.editor == Y && !c.menuStrategy ? editorCode : "old = 0\n");
        EXPECT_EQ(codes.count("editor copy"), c.editor == Y && c.menuStrategy ? 1u : 0u);
        if (c.editor == Y && c.menuStrategy) {
            EXPECT_EQ(codes["editor copy"], editorCode);
        }
        EXPECT_EQ(codes.count("from backtest"), c.backtest == Y ? 1u : 0u);
        if (c.backtest == Y) {
            EXPECT_EQ(codes["from backtest"], backtestCode);
        }
    }
    RTContext::CloseQuestion() = nullptr;
}

// Each dialog opens over the middle of its owner, wherever the owner stands.
TEST_F(StrategyDialogs, EveryDialogOpensOverTheMiddleOfItsOwner) {
    form_->SetBounds(40, 30, 1000, 650);
    std::string name, description;
    struct Case {
        const char* what;
        std::function<int()> run;
        plat::WindowId owner;
    };
    const Case cases[] = {
        {"feedback", [&] { return FeedbackDialog(*form_); }, form_->Handle()},
        {"save as", [&] { return SaveAsStrategyDialog(*form_); }, form_->Handle()},
        {"strategy name", [&] { return form_->GetGameForm()->AskStrategyName(name, description) ? 1 : 0; },
         form_->GetGameForm()->Handle()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plat::Rect shownAt;
        RunModalSteps({Do([&] { shownAt = plat::GetWindowRect(Dialog()); }), ClickCancel()}, c.run);
        const plat::Rect owner = plat::GetWindowRect(c.owner);
        EXPECT_NEAR((shownAt.left + shownAt.right) / 2, (owner.left + owner.right) / 2, 1);
        EXPECT_NEAR((shownAt.top + shownAt.bottom) / 2, (owner.top + owner.bottom) / 2, 1);
    }
    // Over an owner moved partly off the screen the dialog stays on the work area.
    const plat::Rect work = plat::GetWorkArea();
    form_->SetBounds(work.right - 300, work.bottom - 200, 1000, 650);
    plat::Rect shownAt;
    RunModalSteps({Do([&] { shownAt = plat::GetWindowRect(Dialog()); }), ClickCancel()},
                  [&] { return FeedbackDialog(*form_); });
    EXPECT_EQ(shownAt.right, work.right);
    EXPECT_EQ(shownAt.bottom, work.bottom);
}

TEST_F(StrategyDialogs, EnterNeverClosesADialogOnlyAClickedOkDoes) {
    StrategyItem* item = AddStrategy(UserFolder(0), "mine");
    form_->SelectItem(item);
    std::string name = "n", description;
    struct Case {
        const char* what;
        std::function<int()> run;
    };
    const Case cases[] = {
        {"save as", [&] { return SaveAsStrategyDialog(*form_); }},
        {"backtest code", [&] { return SaveBacktestCodeDialog(*form_->GetGameForm()); }},
        {"properties", [&] { return StrategyPropertiesDialog(*form_); }},
        {"feedback", [&] { return FeedbackDialog(*form_); }},
        {"strategy name", [&] { return AskStrategyName(*form_->GetGameForm(), name, description) ? 1 : 2; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::size_t boxes = 0;
        const int result = RunModalSteps(
            {Do([&] { boxes = Boxes(); }), TypeIfAny(kDialogDescription, "line\n"), TypeIfAny(kDialogContent, "line\n"), Do([] {
                 plat::fake::SetKeyDown(plat::VK_RETURN, true);
             }),
             ClickOk(), Do([&] {
                 EXPECT_TRUE(Open()) << "Enter held: OK ignored";
                 EXPECT_EQ(Boxes(), boxes);
                 plat::fake::SetKeyDown(plat::VK_RETURN, false);
             }),
             ClickCancel()},
            c.run);
        EXPECT_EQ(result, plat::IDCANCEL);
        EXPECT_EQ(form_->folderChooser, nullptr);
        EXPECT_EQ(form_->GetGameForm()->folderChooser, nullptr);
    }
    EXPECT_EQ(name, "n") << "a cancelled name dialog leaves the name";
}

// Keyboard use: the first field has the focus when the dialog opens, Tab and
// Shift+Tab go round the fields and buttons in table order (the folder
// chooser at its placeholder's place), typing lands in the focused field,
// Enter in a field presses nothing the OK rule lets through, Escape cancels.
TEST_F(StrategyDialogs, TabGoesRoundTheFieldsInTableOrderAndEscapeCancels) {
    StrategyItem* item = AddStrategy(UserFolder(0), "mine");
    form_->SelectItem(item);
    constexpr int kChooserTree = -1;  // stands for the chooser's tree
    struct Case {
        const char* what;
        std::function<int()> run;
        std::vector<int> order;
        int typedInto;
    };
    const Case cases[] = {
        {"save as", [&] { return SaveAsStrategyDialog(*form_); },
         {kChooserTree, kDialogName, kDialogDescription, plat::IDOK, plat::IDCANCEL}, kDialogName},
        {"properties", [&] { return StrategyPropertiesDialog(*form_); },
         {kDialogName, kDialogTrade, kDialogTags, kDialogDescription, plat::IDOK, plat::IDCANCEL}, kDialogTags},
        {"feedback", [&] { return FeedbackDialog(*form_); },
         {kDialogSubject, kDialogContent, plat::IDOK, plat::IDCANCEL}, kDialogContent},
    };
    const auto focusedId = [this] {
        const plat::WindowId focus = plat::GetFocus();
        return form_->folderChooser != nullptr && focus == form_->folderChooser->Tree() ? kChooserTree
                                                                                         : plat::GetControlId(focus);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int> visited;
        const std::size_t boxes = Boxes();
        const int result = RunModalSteps(
            {[] { return Open(); }, Do([&] {
                 visited.push_back(focusedId());
                 for (std::size_t i = 1; i <= c.order.size(); ++i) {
                     plat::fake::UserPressesKey(plat::VK_TAB);
                     visited.push_back(focusedId());
                 }
                 plat::fake::UserPressesKey(plat::VK_TAB, true);
                 visited.push_back(focusedId());
                 // Round to the field and type there.
                 for (std::size_t i = 0; i < c.order.size() && plat::GetControlId(plat::GetFocus()) != c.typedInto; ++i)
                     plat::fake::UserPressesKey(plat::VK_TAB);
                 plat::fake::UserTypes(plat::GetFocus(), "typed");
                 plat::fake::UserPressesKey(plat::VK_RETURN);
             }),
             Do([&] {
                 EXPECT_TRUE(Open()) << "Enter closed the dialog";
                 EXPECT_EQ(Boxes(), boxes) << "Enter pressed OK";
                 EXPECT_EQ(plat::GetWindowText(Field(c.typedInto)), "typed");
                 plat::fake::UserPressesKey(plat::VK_ESCAPE);
             })},
            c.run);
        // Opened on the first, Tab round to the first again, Shift+Tab back to the last.
        std::vector<int> want = {c.order.front()};
        for (std::size_t i = 1; i <= c.order.size(); ++i) want.push_back(c.order[i % c.order.size()]);
        want.push_back(c.order.back());
        EXPECT_EQ(visited, want);
        EXPECT_EQ(result, plat::IDCANCEL);
    }
}

TEST_F(StrategyDialogs, SaveAsChecksTheFolderBeforeTheNameAndCopiesAMenuStrategy) {
    auto menuFolder = RefHolder<PyFolder>::Adopt(new StrategyFolder(FOLDER_ROBOT));
    form_->menuRoot.folders.push_back(menuFolder);
    StrategyItem* menu = AddStrategy(*menuFolder.Get(), "menu", "http://menu.invalid/m.py");
    ShowFolder(*menuFolder.Get());
    form_->SelectItem(menu);
    form_->GetCodeEditor()->SetCode("print('mine')");
    form_->GetCodeEditor()->SetDirty(true);

    const int result = RunModalSteps({Do([] {}), Type(kDialogName, ""), ClickOk(), Told(kChooseFolder),
                                      Choose(2), ClickOk(), Told(kEmptyName), Type(kDialogName, "copy"),
                                      Type(kDialogDescription, "my copy"), ClickOk()},
                                     [&] { return SaveAsStrategyDialog(*form_); });
    EXPECT_EQ(result, plat::IDOK);
    // Depth first: root, 自訂1, 自訂2.
    ASSERT_EQ(UserFolder(1).items.size(), 1u);
    auto* copy = static_cast<StrategyItem*>(UserFolder(1).items[0].Get());
    EXPECT_EQ(copy->name, "copy");
    EXPECT_EQ(copy->description, "my copy");
    EXPECT_EQ(copy->trade, TRADE_SHORT);
    EXPECT_EQ(copy->tag, "突破");
    EXPECT_EQ(copy->data, "print('mine')");
    EXPECT_FALSE(copy->HasSource());
    EXPECT_EQ(form_->currentItem.Get(), copy);
    EXPECT_EQ(form_->CurrentFolder(), &UserFolder(1));
    EXPECT_FALSE(form_->GetCodeEditor()->IsDirty());
    EXPECT_EQ(menu->name, "menu");
    EXPECT_EQ(menu->data, kMenuCode) << "the menu strategy keeps its own code";
    EXPECT_EQ(form_->folderChooser, nullptr);
}

TEST_F(StrategyDialogs, SaveAsIntoTheShownFolderAddsTheRowAndSelectsIt) {
    AddStrategy(UserFolder(0), "first");
    ShowFolder(UserFolder(0));
    const plat::WindowId list = form_->GetStrategyList();
    ASSERT_EQ(plat::ListRowCount(list), 1);
    RunModalSteps({Choose(1), Type(kDialogName, "second"), ClickOk()},
                  [&] { return SaveAsStrategyDialog(*form_); });
    ASSERT_EQ(UserFolder(0).items.size(), 2u);
    EXPECT_EQ(form_->currentItem.Get(), UserFolder(0).items[1].Get());
    ASSERT_EQ(plat::ListRowCount(list), 2);
    EXPECT_EQ(plat::ListCell(list, 1, 0), "second");
    EXPECT_EQ(plat::ListSelectedRow(list), 1) << "the list shows the new current strategy";
}

// The block menu's strategy M open with unsaved code in "全部" (M, A, B), the
// member's A and B in 自訂1.
struct AllWithEditedMenuStrategy {
    StrategyItem* menu;
    StrategyItem* a;
    StrategyItem* b;
};

TEST_F(StrategyDialogs, AQuestionsSaveKeepsTheClickAndTheMenuOnTheClickedStrategy) {
    const plat::WindowId list = form_->GetStrategyList();
    PyFolder& menuFolder = MenuFolder();
    const auto prepare = [&] {
        menuFolder.items.clear();
        form_->customRoot.items.clear();
        UserFolder(0).items.clear();
        AllWithEditedMenuStrategy road{AddStrategy(menuFolder, "M", "http://menu.invalid/m.py"),
                                       AddStrategy(UserFolder(0), "A"), AddStrategy(UserFolder(0), "B")};
        form_->RefreshCommonFolders();
        ShowFolder(*form_->commonRoot.FindChildByType(FOLDER_ALL));
        EXPECT_TRUE(plat::fake::UserSelectsRow(list, 0));
        form_->GetCodeEditor()->SetCode("edited M");
        form_->GetCodeEditor()->SetDirty(true);
        return road;
    };
    const auto savedCopy = [&]() -> StrategyItem* {
        return form_->customRoot.items.empty() ? nullptr : static_cast<StrategyItem*>(form_->customRoot.items[0].Get());
    };
    plat::fake::SetMessageBoxResponder([](const plat::fake::MessageBoxCall& box) {
        return box.text == kEditorPrompt ? plat::IDYES : plat::IDOK;
    });
    const std::vector<Step> saveIntoRoot = {Choose(0), Type(kDialogName, "copy"), ClickOk()};

    // A click on B: 是 saves a copy into 自訂 (a row appears above B), and B opens.
    AllWithEditedMenuStrategy road = prepare();
    EXPECT_TRUE(RunModalSteps(saveIntoRoot, [&] { return plat::fake::UserSelectsRow(list, 2); }));
    ASSERT_NE(savedCopy(), nullptr);
    EXPECT_EQ(savedCopy()->data, "edited M");
    EXPECT_EQ(form_->currentItem.Get(), road.b);
    EXPECT_EQ(plat::ListRowParam(list, plat::ListSelectedRow(list)), reinterpret_cast<plat::LParam>(road.b));
    EXPECT_EQ(plat::ListRowCount(list), 4);

    // A right click on B: the same, and the menu's 刪除 takes B, not the row
    // that took B's place.
    road = prepare();
    const std::size_t menus = plat::fake::PopupMenus().size();
    EXPECT_EQ(RunModalSteps(saveIntoRoot, [&] { return plat::fake::UserRightClicksList(list, 2, plat::Point{5, 5}); }),
              1);
    ASSERT_EQ(plat::fake::PopupMenus().size(), menus + 1);
    EXPECT_EQ(form_->currentItem.Get(), road.b);
    ASSERT_TRUE(plat::fake::UserPicksMenuItem(1));
    plat::PumpMessages();
    ASSERT_EQ(UserFolder(0).items.size(), 1u);
    EXPECT_EQ(UserFolder(0).items[0].Get(), road.a);
    ASSERT_NE(savedCopy(), nullptr);
    EXPECT_EQ(savedCopy()->name, "copy");
}

TEST_F(StrategyDialogs, SaveAsFromTheToolbarMakesTheCopyCurrentAndTheNextSaveGoesIntoIt) {
    const plat::WindowId list = form_->GetStrategyList();
    struct Case {
        const char* what;
        bool menuStrategyInAll;  // else: 自訂1 shown, no strategy open
    };
    for (const Case c : {Case{"typed with no strategy, saved into the shown 自訂1", false},
                         Case{"a menu strategy in 全部, saved into 自訂1", true}}) {
        SCOPED_TRACE(c.what);
        UserFolder(0).items.clear();
        AddStrategy(UserFolder(0), "first");
        if (c.menuStrategyInAll) {
            MenuFolder().items.clear();
            AddStrategy(MenuFolder(), "突破前高", "http://menu.invalid/b.py");
            form_->RefreshCommonFolders();
            ShowFolder(*form_->commonRoot.FindChildByType(FOLDER_ALL));
            ASSERT_TRUE(plat::fake::UserSelectsRow(list, 0));
        } else {
            ShowFolder(UserFolder(0));
            ASSERT_EQ(form_->currentItem.Get(), nullptr);
        }
        form_->GetCodeEditor()->SetCode("x = 1\n");
        form_->GetCodeEditor()->SetDirty(true);
        const auto save = [&] {
            return plat::SendMessage(form_->Handle(), plat::WM_COMMAND, plat::MakeWParam(MainForm::kSave, 0), 0);
        };
        RunModalSteps({Choose(1), Type(kDialogName, "mine"), ClickOk()}, save);
        ASSERT_EQ(UserFolder(0).items.size(), 2u);
        auto* copy = static_cast<StrategyItem*>(UserFolder(0).items[1].Get());
        EXPECT_EQ(form_->currentItem.Get(), copy);
        EXPECT_EQ(form_->CurrentFolder(), &UserFolder(0));
        EXPECT_EQ(plat::ListRowParam(list, plat::ListSelectedRow(list)), reinterpret_cast<plat::LParam>(copy));

        // The next 儲存 goes into the copy, with no dialog.
        form_->GetCodeEditor()->SetCode("x = 2\n");
        form_->GetCodeEditor()->SetDirty(true);
        RunModalSteps({}, save);
        EXPECT_EQ(copy->data, "x = 2\n");
        EXPECT_EQ(UserFolder(0).items.size(), 2u);
    }
}

// The chooser is a copy of the main tree as it is in memory, also when the
// file is older (a folder added before 自訂2 that is not on disk yet), and
// opening the dialog writes nothing: the file stays the very one it was until
// 確定 saves the strategy, through the one road that writes the tree.
TEST_F(StrategyDialogs, TheChooserCopiesTheMainTreeAndOpeningItWritesNothing) {
    ASSERT_TRUE(form_->StoreTrees());
    UserFolder(0).folders.emplace_back(RefHolder<PyFolder>::Adopt(new StrategyFolder(FOLDER_CUSTOM)));
    UserFolder(0).folders.back()->name = "新資料夾";
    const std::string path = SaveFolder + "/" + MainForm::kCustomFile;
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    const std::string textBefore = LoadEncryptedText(path);
    struct stat during {};
    // Depth first: root, 自訂1, 新資料夾, 自訂2.
    RunModalSteps({Choose(3), Do([&] { ASSERT_EQ(::stat(path.c_str(), &during), 0); }), ClickCancel()},
                  [&] { return SaveAsStrategyDialog(*form_); });
    EXPECT_EQ(during.st_ino, before.st_ino) << "the dialog replaced the file";
    EXPECT_EQ(LoadEncryptedText(path), textBefore);
    EXPECT_TRUE(UserFolder(1).items.empty());

    RunModalSteps({Choose(3), Type(kDialogName, "kept"), ClickOk()}, [&] { return SaveAsStrategyDialog(*form_); });
    EXPECT_EQ(UserFolder(1).name, "自訂2");
    ASSERT_EQ(UserFolder(1).items.size(), 1u);
    EXPECT_EQ(UserFolder(1).items[0]->name, "kept");
    EXPECT_TRUE(UserFolder(0).folders.back()->items.empty());
    StrategyFolder stored(FOLDER_CUSTOM);
    ASSERT_TRUE(stored.Load(path));
    ASSERT_EQ(stored.folders.at(1)->items.size(), 1u);
    EXPECT_EQ(stored.folders.at(1)->items[0]->name, "kept");
}

// Every road that changes the member's tree, with its write failing (a folder
// standing where ST_Custom.json or ST_Favorite.txt goes, which stops root
// too): the one box says the change is kept in this run, and after it memory
// holds the change. The tree shows it, the editor shows the current strategy
// as memory holds it with no unsaved mark, the backtest window's code counts
// as saved. A failed favourites write leaves the tree file as memory is.
// Once the file can be written, the close writes what memory held after the
// box and asks nothing.
TEST_F(StrategyDialogs, EveryRoadKeepsItsChangeWhenTheWriteFailsAndTheCloseWritesIt) {
    enum class Unwritable { kTree, kFavourites };
    struct Road {
        const char* name;
        std::function<void()> walk;   // what the member does
        std::function<void()> check;  // the change, in memory after the box
        bool overBacktest = false;     // the box opens over Python回測, whose save it was
    };
    StrategyItem* mine = nullptr;
    StrategyItem* menu = nullptr;
    PythonForm* backtest = nullptr;
    std::string typed;
    const auto type = [&](PythonForm* window, const std::string& text) {
        ASSERT_TRUE(plat::fake::UserTypes(window->editor->Handle(), text));
        typed = CodeOf(window);
    };
    const auto tree = [&] { return form_->GetStrategyTree()->Tree(); };
    const auto inAll = [&](const PyItem* item) {
        const auto& all = form_->commonRoot.FindChildByType(FOLDER_ALL)->items;
        return std::any_of(all.begin(), all.end(), [item](const RefHolder<PyItem>& held) { return held.Get() == item; });
    };
    const auto copyShown = [&](const std::string& name) {
        StrategyItem* copy = SavedIn(1, name);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->data, typed);
        EXPECT_EQ(plat::TreeGetItemText(tree(), UserFolder(1).treeItem), "自訂2(1)");
        EXPECT_TRUE(inAll(copy));
        EXPECT_EQ(form_->CurrentFolder(), &UserFolder(1));
        EXPECT_EQ(form_->currentItem.Get(), copy);
        EXPECT_EQ(plat::GetWindowText(form_->GetCodeEditor()->Handle()), name);
    };
    const Road roads[] = {
        {"儲存",
         [&] {
             type(form_->GetCodeEditor(), "edited = 1\n");
             Command(MainForm::kSave);
         },
         [&] {
             EXPECT_EQ(mine->data, typed);
             EXPECT_EQ(form_->currentItem.Get(), mine);
         }},
        {"另存 of a menu strategy",
         [&] {
             ShowFolder(MenuFolder());
             form_->SelectItem(menu);
             type(form_->GetCodeEditor(), "edited = 1\n");
             RunModalSteps(SaveAs("選單複本"), [&] { return Command(MainForm::kSave); });
         },
         [&] {
             copyShown("選單複本");
             EXPECT_EQ(menu->name, "均線黃金交叉");
         }},
        {"儲存策略 in Python回測",
         [&] {
             backtest = SendBacktestCode("bt = 1\n");
             type(backtest, "edited = 2\n");
             RunModalSteps(SaveAs("回測複本"),
                           [&] { return plat::fake::UserClicksToolbar(backtest->toolbar, PythonForm::kSave); });
         },
         [&] {
             copyShown("回測複本");
             EXPECT_FALSE(backtest->IsDirty());
         },
         true},
        {"F2 rename", [&] { ASSERT_TRUE(plat::fake::UserEditsLabel(form_->GetStrategyList(), 0, "改名")); },
         [&] {
             EXPECT_EQ(mine->name, "改名");
             EXPECT_EQ(plat::ListCell(form_->GetStrategyList(), 0, 0), "改名");
         }},
        {"策略屬性",
         [&] {
             RunModalSteps({Type(kDialogName, "屬性改名"), ClickOk()}, [&] { return Command(MainForm::kEditStrategy); });
         },
         [&] { EXPECT_EQ(mine->name, "屬性改名"); }},
        {"刪除", [&] { Command(MainForm::kDeleteStrategy); },
         [&] {
             EXPECT_TRUE(UserFolder(0).items.empty());
             EXPECT_FALSE(inAll(mine));
             EXPECT_EQ(form_->currentItem.Get(), nullptr);
         }},
        {"新增", [&] { Command(MainForm::kNewStrategy); },
         [&] {
             ASSERT_EQ(UserFolder(0).items.size(), 2u);
             EXPECT_EQ(UserFolder(0).items[1]->name, "新策略");
         }},
        {"新增資料夾",
         [&] {
             Command(MainForm::kNewFolder);
             ASSERT_TRUE(plat::fake::UserEndsTreeEdit(tree(), false));
         },
         [&] {
             ASSERT_EQ(UserFolder(0).folders.size(), 1u);
             EXPECT_EQ(form_->CurrentFolder(), UserFolder(0).folders[0].Get());
         }},
        {"資料夾重新命名",
         [&] {
             Command(MainForm::kRenameFolder);
             ASSERT_TRUE(plat::fake::UserEndsTreeEdit(tree(), true, "我的資料夾"));
         },
         [&] { EXPECT_EQ(UserFolder(0).name, "我的資料夾"); }},
        {"刪除資料夾",
         [&] {
             ShowFolder(UserFolder(2));
             Command(MainForm::kDeleteFolder);
         },
         [&] {
             ASSERT_EQ(form_->customRoot.folders.size(), 2u);
             EXPECT_EQ(UserFolder(1).name, "自訂2");
         }},
        {"最愛", [&] { Command(MainForm::kFavourite); },
         [&] {
             EXPECT_TRUE(mine->favorite);
             const auto& favourites = form_->commonRoot.FindChildByType(FOLDER_FAVORITE)->items;
             ASSERT_EQ(favourites.size(), 1u);
             EXPECT_EQ(favourites[0].Get(), mine);
         }},
    };
    // A new program whose files hold what memory holds: 自訂1 with the
    // member's strategy open, a menu strategy in the block menu.
    const auto start = [&] {
        form_.reset();
        plat::PumpMessages();  // the closed program's quit message
        for (const char* file : {MainForm::kCustomFile, MainForm::kFavoriteFile}) fs::remove_all(Saved(file));
        StartLoggedIn();
        ASSERT_TRUE(RunUntil([&] { return form_->MenuDownload() == nullptr; }));
        mine = AddStrategy(UserFolder(0), "mine");
        mine->data = "old = 0\n";
        menu = AddStrategy(MenuFolder(), "均線黃金交叉", "http://menu.invalid/g.py");
        form_->RefreshCommonFolders();
        ShowFolder(UserFolder(0));
        form_->SelectItem(mine);
        ASSERT_TRUE(form_->StoreTrees());
    };
    // What the member sees of a tree: its folders, each strategy's name,
    // code and mark (not when it was last opened).
    const auto outline = [](PyFolder& root) {
        std::vector<PyFolder*> folders;
        root.CollectFolders(folders);
        std::vector<std::string> lines;
        for (const PyFolder* folder : folders) {
            lines.push_back(folder->name + ":");
            for (const RefHolder<PyItem>& held : folder->items) {
                const auto* item = static_cast<const StrategyItem*>(held.Get());
                lines.push_back(item->name + "=" + item->data + (item->favorite ? "*" : ""));
            }
        }
        return lines;
    };
    const auto favouriteIds = [&] {
        std::vector<std::string> ids;
        form_->commonRoot.FindChildByType(FOLDER_FAVORITE)->CollectItemIds(ids);
        std::string joined;
        for (const std::string& id : ids) joined += (joined.empty() ? "" : ";") + id;
        return joined;
    };
    for (const Unwritable unwritable : {Unwritable::kTree, Unwritable::kFavourites}) {
        const bool treeFails = unwritable == Unwritable::kTree;
        const std::string blocked = Saved(treeFails ? MainForm::kCustomFile : MainForm::kFavoriteFile);
        for (const Road& road : roads) {
            SCOPED_TRACE(::testing::Message() << road.name << (treeFails ? ", tree" : ", favourites") << " unwritable");
            ASSERT_NO_FATAL_FAILURE(start());
            fs::remove(blocked);
            fs::create_directory(blocked);
            std::vector<std::string> boxes;
            std::vector<plat::WindowId> owners;
            std::vector<plat::TreeItem> editedBeneath;
            plat::fake::SetMessageBoxResponder([&](const plat::fake::MessageBoxCall& box) {
                boxes.push_back(box.text);
                owners.push_back(box.owner);
                editedBeneath.push_back(plat::fake::TreeLabelEditing(tree()));
                return plat::IDOK;
            });
            road.walk();
            EXPECT_EQ(boxes, std::vector<std::string>{MainForm::TreeWriteFailedText(treeFails ? "自訂策略檔" : "最愛清單")});
            const plat::WindowId over = road.overBacktest ? backtest->Handle() : form_->Handle();
            EXPECT_EQ(owners, std::vector<plat::WindowId>(boxes.size(), over)) << "the box opens over its window";
            // A box takes the keyboard: no folder's name editor is open beneath it (新增資料夾's
            // opens once the box is answered).
            EXPECT_EQ(editedBeneath, std::vector<plat::TreeItem>(boxes.size(), 0));
            road.check();
            PythonForm* editor = form_->GetCodeEditor();
            EXPECT_FALSE(editor->IsDirty());
            EXPECT_FALSE(plat::ToolbarIsButtonEnabled(form_->GetToolbar(), MainForm::kSave));
            if (const StrategyItem* current = form_->currentItem.Get()) {
                EXPECT_EQ(CodeOf(editor), current->data);
            }
            const std::string held = form_->customRoot.JsonText();
            const std::string heldFavourites = favouriteIds();
            if (treeFails) {
                EXPECT_TRUE(fs::is_directory(blocked));
            } else {
                StrategyFolder stored(FOLDER_CUSTOM);
                ASSERT_TRUE(stored.Load(Saved(MainForm::kCustomFile)));
                EXPECT_EQ(outline(stored), outline(form_->customRoot)) << "the tree file is not as memory";
            }

            // Mended, the close writes what memory held and asks nothing.
            fs::remove(blocked);
            boxes.clear();
            plat::SendMessage(form_->GetTitleStrip()->Handle(), plat::WM_COMMAND, TitleStrip::kClose, 0);
            plat::fake::SetMessageBoxResponder(nullptr);
            EXPECT_EQ(form_->Handle(), plat::kNoWindow);
            EXPECT_TRUE(boxes.empty()) << ::testing::PrintToString(boxes);
            EXPECT_EQ(LoadEncryptedText(Saved(MainForm::kCustomFile)), held);
            std::string favourites;
            EXPECT_TRUE(LoadTextFile(Saved(MainForm::kFavoriteFile), favourites));
            EXPECT_EQ(favourites, heldFavourites);
        }
    }
}

TEST_F(StrategyDialogs, BacktestCodeBecomesAStrategyAndThePageStripShowsIt) {
    form_->Center()->backtestCode.Set("code from the service");
    ASSERT_TRUE(form_->GetPageForm()->SelectPage(MainForm::kBlockPage));
    bool chooserKept = false;
    const int result = RunModalSteps(
        {Choose(2), Do([&] { chooserKept = form_->GetGameForm()->folderChooser != nullptr; }),
         Type(kDialogName, "回測"), ClickOk()},
        [&] { return SaveBacktestCodeDialog(*form_->GetGameForm()); });
    EXPECT_EQ(result, plat::IDOK);
    EXPECT_TRUE(chooserKept);
    EXPECT_EQ(form_->GetGameForm()->folderChooser, nullptr);
    ASSERT_EQ(UserFolder(1).items.size(), 1u);
    EXPECT_EQ(static_cast<StrategyItem*>(UserFolder(1).items[0].Get())->data, "code from the service");
    EXPECT_EQ(plat::fake::MessageBoxes().back().text, "已成功建立策略「回測」。");
    EXPECT_EQ(form_->GetPageForm()->SelectedPage(), MainForm::kStrategyPage);
    EXPECT_EQ(form_->currentItem.Get(), UserFolder(1).items[0].Get());
}

TEST_F(StrategyDialogs, SaveFromTheBacktestWindowSavesItsCodeAsANewStrategyOnEitherPage) {
    struct Case {
        const char* what;
        int page;
        bool ownStrategyOpen;  // else a menu strategy
    };
    const Case cases[] = {{"策略 page, a menu strategy open", MainForm::kStrategyPage, false},
                          {"策略 page, an own strategy open", MainForm::kStrategyPage, true},
                          {"積木 page, an own strategy open", MainForm::kBlockPage, true}};
    PythonForm* editor = form_->GetCodeEditor();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UserFolder(0).items.clear();
        UserFolder(1).items.clear();
        MenuFolder().items.clear();
        StrategyItem* open = c.ownStrategyOpen ? AddStrategy(UserFolder(0), "mine")
                                               : AddStrategy(MenuFolder(), "RSI 超賣反彈", "http://menu.invalid/r.py");
        form_->RefreshCommonFolders();
        ShowFolder(c.ownStrategyOpen ? UserFolder(0) : MenuFolder());
        form_->SelectItem(open);
        open->data = "own = 1\n";
        editor->SetCode("main editor = 2\n");
        form_->Center()->backtestCode.Set("service code = 3\n");
        ASSERT_TRUE(form_->GetPageForm()->SelectPage(c.page));
        // The backtest window's code, edited there after the service sent it.
        PythonForm shown(plat::kNoWindow);
        shown.SetCode("service code = 3\nedited = 4\n");
        shown.SetDirty(true);
        std::string dialogName;
        plat::fake::SetMessageBoxResponder([](const plat::fake::MessageBoxCall&) { return plat::IDNO; });
        RunModalSteps({Choose(2), Do([&] { dialogName = plat::GetWindowText(Field(kDialogName)); }),
                       Type(kDialogName, "from backtest"), ClickOk()},
                      [&] { return plat::fake::UserClicksToolbar(shown.toolbar, PythonForm::kSave) ? 1 : 0; });
        plat::fake::SetMessageBoxResponder(nullptr);
        EXPECT_FALSE(shown.IsDirty()) << "the window's code was saved";
        shown.Close();
        EXPECT_EQ(dialogName, "") << "the dialog is not prefilled with the open strategy";
        ASSERT_EQ(UserFolder(1).items.size(), 1u);
        EXPECT_EQ(static_cast<StrategyItem*>(UserFolder(1).items[0].Get())->data, "service code = 3\nedited = 4\n");
        EXPECT_EQ(open->data, "own = 1\n") << "the open strategy is not written";
        EXPECT_EQ(UserFolder(0).items.size(), c.ownStrategyOpen ? 1u : 0u);
    }
}

TEST_F(StrategyDialogs, SavingBacktestCodeAsksAboutUnsavedCodeInTheEditor) {
    struct Case {
        const char* what;
        std::size_t chosen;  // 1: the folder shown, 2: another one
        int answer;
    };
    const Case cases[] = {
        {"shown folder, 是", 1, plat::IDYES}, {"shown folder, 否", 1, plat::IDNO},
        {"shown folder, 取消", 1, plat::IDCANCEL}, {"other folder, 是", 2, plat::IDYES},
        {"other folder, 否", 2, plat::IDNO}, {"other folder, 取消", 2, plat::IDCANCEL},
    };
    PythonForm* editor = form_->GetCodeEditor();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        editor->SetDirty(false);
        UserFolder(0).items.clear();
        UserFolder(1).items.clear();
        StrategyItem* mine = AddStrategy(UserFolder(0), "mine");
        mine->data = "old";
        ShowFolder(UserFolder(0));
        form_->SelectItem(mine);
        editor->SetCode("user edits");
        editor->SetDirty(true);
        form_->Center()->backtestCode.Set("backtest code");
        ASSERT_TRUE(form_->GetPageForm()->SelectPage(MainForm::kBlockPage));
        int prompts = 0;
        plat::fake::SetMessageBoxResponder([&](const plat::fake::MessageBoxCall& box) {
            if (box.text != kEditorPrompt) return plat::IDOK;
            ++prompts;
            return c.answer;
        });
        RunModalSteps({Choose(c.chosen), Type(kDialogName, "回測"), ClickOk()},
                      [&] { return SaveBacktestCodeDialog(*form_->GetGameForm()); });
        plat::fake::SetMessageBoxResponder(nullptr);
        PyFolder& target = UserFolder(c.chosen - 1);
        ASSERT_EQ(target.items.size(), c.chosen == 1 ? 2u : 1u);
        PyItem* saved = target.items.back().Get();
        EXPECT_EQ(prompts, 1);
        std::string code;
        editor->GetCode(code);
        if (c.answer == plat::IDCANCEL) {
            EXPECT_EQ(form_->currentItem.Get(), mine);
            EXPECT_EQ(form_->CurrentFolder(), &UserFolder(0));
            EXPECT_EQ(code, "user edits");
            EXPECT_TRUE(editor->IsDirty());
            EXPECT_EQ(plat::fake::MessageBoxes().back().text, "策略「回測」已儲存至「" + target.name + "」資料夾。");
        } else {
            EXPECT_EQ(form_->currentItem.Get(), saved);
            EXPECT_EQ(form_->CurrentFolder(), &target);
            EXPECT_EQ(code, "backtest code");
            EXPECT_EQ(plat::ListRowParam(form_->GetStrategyList(), plat::ListSelectedRow(form_->GetStrategyList())),
                      reinterpret_cast<plat::LParam>(saved));
        }
        EXPECT_EQ(mine->data, c.answer == plat::IDYES ? "user edits" : "old");
    }
}

TEST_F(StrategyDialogs, PropertiesStoreTheFieldsAndOnlyLongOrShortKeepADirection) {
    StrategyItem* item = AddStrategy(UserFolder(0), "mine");
    ShowFolder(UserFolder(0));
    form_->SelectItem(item);
    struct Case {
        const char* trade;
        std::int32_t expected;
    };
    for (const Case c : {Case{"多", TRADE_LONG}, Case{"空", TRADE_SHORT}, Case{"多空", TRADE_NONE}}) {
        SCOPED_TRACE(c.trade);
        std::string shownTrade;
        std::vector<std::string> entries;
        // A main window away from the work area's middle: the dialog stands over its middle.
        form_->SetBounds(40, 30, 1000, 650);
        plat::Rect shownAt;
        const int result = RunModalSteps(
            {Do([&] {
                 shownTrade = plat::GetWindowText(Field(kDialogTrade));
                 entries = plat::ComboStrings(Field(kDialogTrade));
                 shownAt = plat::GetWindowRect(Dialog());
             }),
             Type(kDialogName, " 　"), ClickOk(), Told(kEmptyName), Type(kDialogName, std::string("n-") + c.trade),
             Type(kDialogTrade, c.trade), Type(kDialogTags, "t"), Type(kDialogDescription, "d"), ClickOk()},
            [&] { return StrategyPropertiesDialog(*form_); });
        EXPECT_EQ(result, plat::IDOK);
        EXPECT_NEAR((shownAt.left + shownAt.right) / 2, 40 + 1000 / 2, 1);
        EXPECT_NEAR((shownAt.top + shownAt.bottom) / 2, 30 + 650 / 2, 1);
        EXPECT_EQ(entries, (std::vector<std::string>{"多", "空"}));
        EXPECT_EQ(item->trade, c.expected);
        EXPECT_EQ(item->name, std::string("n-") + c.trade);
        const plat::WindowId list = form_->GetStrategyList();
        EXPECT_EQ(plat::ListCell(list, 0, 0), item->name);
        EXPECT_EQ(plat::ListCell(list, 0, 2), "t");
        EXPECT_EQ(plat::ListCell(list, 0, 3), "d");
    }
}

// Python回測 takes input while a dialog of the main window is open, and its code saved as a
// strategy meanwhile would be shown in the main window beneath that dialog: 策略屬性 then wrote its
// fields into the strategy shown at its 確定, the new one. The dialog keeps to the strategy it opened
// on, and a strategy saved while the main window is held is stored without being shown.
TEST_F(StrategyDialogs, AnotherWindowsSaveLeavesAnOpenDialogsStrategyAlone) {
    StrategyItem* mine = AddStrategy(UserFolder(0), "mine");
    StrategyItem* other = AddStrategy(UserFolder(0), "other");
    ShowFolder(UserFolder(0));
    form_->SelectItem(mine);
    // Another window puts another strategy into the main window while the dialog is open.
    const int result = RunModalSteps({Do([&] { form_->SelectItem(other); }), Type(kDialogName, "renamed"),
                                      Type(kDialogTags, "t"), ClickOk()},
                                     [&] { return StrategyPropertiesDialog(*form_); });
    EXPECT_EQ(result, plat::IDOK);
    EXPECT_EQ(mine->name, "renamed");
    EXPECT_EQ(mine->tag, "t");
    EXPECT_EQ(other->name, "other") << "the fields went into the strategy shown at 確定";

    // Saved while a dialog of the main window holds it: stored in its folder, the main window's
    // strategy and code left as they are.
    form_->SelectItem(mine);
    auto saved = RefHolder<StrategyItem>::Adopt(new StrategyItem());
    saved->name = "from backtest";
    saved->data = "backtest = 1\n";
    const ChosenStrategy chosen{RefHolder<PyFolder>(&UserFolder(1)), saved};
    ASSERT_TRUE(form_->GetPageForm()->SelectPage(MainForm::kBlockPage));
    plat::EnableWindow(form_->Handle(), false);
    EXPECT_TRUE(PlaceSavedCode(*form_, chosen, true));
    plat::EnableWindow(form_->Handle(), true);
    ASSERT_EQ(UserFolder(1).items.size(), 1u);
    EXPECT_EQ(UserFolder(1).items[0].Get(), saved.Get());
    EXPECT_EQ(form_->currentItem.Get(), mine);
    EXPECT_EQ(form_->GetPageForm()->SelectedPage(), MainForm::kBlockPage);
    EXPECT_EQ(plat::fake::MessageBoxes().back().text, "策略「from backtest」已儲存至「" + UserFolder(1).name + "」資料夾。");
}

TEST_F(StrategyDialogs, FeedbackNeedsBothTextsKeepsThemOnAnErrorAndClosesBeforeThanking) {
    bool openWhenThanked = true;
    plat::fake::SetMessageBoxResponder([&](const plat::fake::MessageBoxCall& box) {
        if (box.text == "您的意見已經送出！") openWhenThanked = Open();
        return plat::IDOK;
    });
    const int result = RunModalSteps(
        {ClickOk(), Told("請填寫主旨。"), Type(kDialogSubject, "主旨一"), ClickOk(), Told("請填寫回報內容。"),
         Type(kDialogContent, "內容\n第二行"),
         Do([] { plat::SendMessage(Dialog(), MSG_FEEDBACK_SENT, static_cast<plat::WParam>(7), 0); }),
         Told("意見送出時發生錯誤(7)"), Do([] {
             EXPECT_TRUE(Open());
             EXPECT_EQ(plat::GetWindowText(Field(kDialogSubject)), "主旨一");
         }),
         ClickOk()},
        [&] { return FeedbackDialog(*form_); });
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(openWhenThanked);
    EXPECT_EQ(plat::fake::MessageBoxes().back().text, "您的意見已經送出！");
}

// After a message about a field, the keyboard is back on that field (on the
// folder chooser when no folder was chosen, on the dialog for a message about
// none), although the box's closing handed it to the main window, as GTK
// does: what the member types next lands there. Before, keys reached nothing
// until a click.
TEST_F(StrategyDialogs, AfterAMessageTheKeyboardIsBackWhereTheMessageWasAbout) {
    plat::fake::SetMessageBoxResponder([this](const plat::fake::MessageBoxCall&) {
        plat::SetFocus(form_->Handle());
        return plat::IDOK;
    });
    const auto focusOn = [](std::function<plat::WindowId()> expected) {
        return Do([expected] { EXPECT_EQ(plat::GetFocus(), expected()); });
    };
    const auto typedInto = [](int id, const std::string& text) {
        return Do([id, text] {
            EXPECT_TRUE(plat::fake::UserTypes(plat::GetFocus(), text));
            EXPECT_EQ(plat::GetWindowText(Field(id)), text);
        });
    };
    RunModalSteps({ClickOk(), Told("請填寫主旨。"), typedInto(kDialogSubject, "主旨"), ClickOk(),
                   Told("請填寫回報內容。"), typedInto(kDialogContent, "內容"),
                   Do([] { plat::SendMessage(Dialog(), MSG_FEEDBACK_SENT, static_cast<plat::WParam>(7), 0); }),
                   focusOn([] { return Dialog(); }), ClickCancel()},
                  [&] { return FeedbackDialog(*form_); });
    std::string name, description;
    RunModalSteps({Type(kDialogName, " "), ClickOk(), Told(kEmptyName), typedInto(kDialogName, "新名"), ClickCancel()},
                  [&] { return form_->GetGameForm()->AskStrategyName(name, description) ? 1 : 2; });
    StrategyItem* item = AddStrategy(UserFolder(0), "mine");
    ShowFolder(UserFolder(0));
    form_->SelectItem(item);
    RunModalSteps({ClickOk(), Told(kChooseFolder), focusOn([this] { return form_->folderChooser->Tree(); }),
                   ClickCancel()},
                  [&] { return SaveAsStrategyDialog(*form_, false); });
}

TEST_F(StrategyDialogs, TheNameDialogHandsBackBothTextsOnlyAfterOk) {
    std::string name = "舊名", description = "舊描述";
    std::string shown;
    const bool ok = RunModalSteps({Do([&] { shown = plat::GetWindowText(Field(kDialogName)); }),
                                   Type(kDialogName, "\t "), ClickOk(), Told(kEmptyName), Type(kDialogName, "新名"),
                                   Type(kDialogDescription, "多行\n描述"), ClickOk()},
                                  [&] { return form_->GetGameForm()->AskStrategyName(name, description); });
    EXPECT_TRUE(ok);
    EXPECT_EQ(shown, "舊名");
    EXPECT_EQ(name, "新名");
    EXPECT_EQ(description, "多行\n描述");
}

// A name keeps 254 characters: a longer one is refused with a word where it
// is typed (the dialog stays open), never cut; one of 254 is kept whole.
// A name is one line of at most 254 characters in every dialog that names a
// strategy: a longer one is refused with a word and the dialog stays open; of
// a pasted text with line breaks only the first line is taken (one whose
// first line is blank is refused as a blank name), so no name stored in the
// member's tree or the settings file spans two lines.
TEST_F(StrategyDialogs, ANameIsOneLineOfAtMost254CharactersInEveryNameDialog) {
    StrategyItem* item = AddStrategy(UserFolder(0), "mine");
    ShowFolder(UserFolder(0));
    form_->SelectItem(item);
    const std::string kLongName = "策略名稱最多 254 個字，請縮短後再按確定。";
    std::string name, description;
    struct Case {
        const char* what;
        std::function<int()> run;
        std::function<std::string(const std::string&)> kept;  // the name stored under the typed one, if any
    };
    const auto savedAs = [this](const std::string& typed) {
        StrategyItem* saved = SavedIn(1, typed);
        return saved != nullptr ? saved->name : std::string();
    };
    const Case cases[] = {
        {"save as", [&] { return SaveAsStrategyDialog(*form_, false); }, savedAs},
        {"backtest code", [&] { return SaveBacktestCodeDialog(*form_->GetGameForm(), "code = 1\n"); }, savedAs},
        {"properties", [&] { return StrategyPropertiesDialog(*form_); },
         [&](const std::string&) { return form_->currentItem->name; }},
        {"strategy name", [&] { return form_->GetGameForm()->AskStrategyName(name, description) ? 1 : 2; },
         [&](const std::string&) { return name; }},
    };
    std::string fits;
    for (std::size_t i = 0; i < RoundedDialog::kFieldChars; ++i) fits += "長";
    const Step chooseAFolder = Do([&] {
        if (form_->folderChooser != nullptr || form_->GetGameForm()->folderChooser != nullptr) Choose(2)();
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunModalSteps({TypeIfAny(kDialogName, ""), chooseAFolder, Type(kDialogName, fits + "x"), ClickOk(),
                       Told(kLongName), Do([] { EXPECT_TRUE(Open()); }), Type(kDialogName, fits), ClickOk()},
                      c.run);
        EXPECT_EQ(c.kept(fits), fits);
        // A long second line does not make the name too long either.
        RunModalSteps({TypeIfAny(kDialogName, ""), chooseAFolder, Type(kDialogName, "\r\nsecond line"), ClickOk(),
                       Told(kEmptyName), Do([] { EXPECT_TRUE(Open()); }),
                       Type(kDialogName, "first line\r\n" + fits + fits), ClickOk()},
                      c.run);
        EXPECT_EQ(c.kept("first line"), "first line");
    }
    // The names reached the member's tree file as one line.
    StrategyFolder stored(FOLDER_CUSTOM);
    ASSERT_TRUE(stored.Load(Saved(MainForm::kCustomFile)));
    std::vector<PyItem*> items;
    stored.CollectItems(items);
    for (const PyItem* saved : items) EXPECT_EQ(saved->name.find_first_of("\r\n"), std::string::npos) << saved->name;
}

TEST_F(StrategyDialogs, DraggingTheBodyMovesTheDialog) {
    plat::Rect before, after;
    RunModalSteps({[&] {
                       if (!Open()) return false;
                       before = plat::GetWindowRect(Dialog());
                       plat::fake::Mouse(Dialog(), plat::WM_LBUTTONDOWN, plat::Point{10, 10});
                       plat::fake::Mouse(Dialog(), plat::WM_MOUSEMOVE, plat::Point{30, 25});
                       plat::fake::Mouse(Dialog(), plat::WM_LBUTTONUP, plat::Point{10, 10});
                       plat::fake::Mouse(Dialog(), plat::WM_MOUSEMOVE, plat::Point{50, 50});
                       after = plat::GetWindowRect(Dialog());
                       EXPECT_EQ(plat::GetCapture(), plat::kNoWindow);
                       return true;
                   },
                   ClickCancel()},
                  [&] { return FeedbackDialog(*form_); });
    EXPECT_EQ(after.left - before.left, 20);
    EXPECT_EQ(after.top - before.top, 15);
}

}  // namespace
