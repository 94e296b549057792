// The code editor window, its editor control and the report view on the
// in-memory window backend. The backtest runs the system's python3 on a test
// base folder whose KestoLocal holds small stand-ins for the SDK's entry and
// report modules.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "clipboard/ClipboardService.h"
#include "editor/PythonForm.h"
#include "editor/ScintillaEdit.h"
#include "globals/ProgramValues.h"
#include "globals/Resources.h"
#include "asynctask/AsyncTaskScheduler.h"
#include "mainframe/InterpreterCheck.h"
#include "mainframe/ProgramFolders.h"
#include "plat/clock.h"
#include "plat/editor.h"
#include "plat/fake.h"
#include "plat/fake_clipboard.h"
#include "plat/folders.h"
#include "plat/ui_queue.h"
#include "plat/webview.h"
#include "plat/widgets.h"
#include "support/LoadRule.h"
#include "support/ScopedSetting.h"
#include "webview/WebViewForm.h"
#include "wickcenter/ServerTable.h"
#include "win32/BaseFolderTest.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The SDK stand-ins: the entry module, numpy and pandas (imported by the
// header only) and `rp`, whose dashboard writes a report under <base>/report/
// and announces it.
constexpr const char* kStandInRp = R"(import os, sys
def dashboard(view=None, name="dash"):
    base = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    os.makedirs(os.path.join(base, "report"), exist_ok=True)
    path = os.path.join(base, "report", name + ".html")
    with open(path, "w") as f:
        f.write("<html><body>report</body></html>")
    print("Dashboard saved to " + path)
test_dashboard = dashboard
)";

class PythonFormTest : public BaseFolderTest {
protected:
    void SetUp() override {
        BaseFolderTest::SetUp();
        plat::fake::Reset();
        savedTemp_ = TempFolder;
        savedResources_ = ResourceRoot;
        ResourceRoot = std::string(TARNWICK_SOURCE_DIR) + "/win32/res";
        TempFolder = Path("temp");
        fs::create_directories(TempFolder);
        fs::create_directories(Path("KestoLocal"));
        fs::create_directories(Path("python/bin"));
        fs::create_symlink("/usr/bin/python3", Path("python/bin/python3"));
        Put("KestoLocal/tvkmaxpy.py",
              "class _K:\n    kvtb_to_dic = None\nclass Robot:\n    KVTB = _K()\n    USKVTB = _K()\n");
        Put("KestoLocal/numpy.py", "");
        Put("KestoLocal/pandas.py", "");
        Put("KestoLocal/rp.py", kStandInRp);
        // A file where Python would put its byte-code cache: a run adds nothing to KestoLocal, so
        // the next run's check holds and it starts at once (a new cache is walked again first).
        Put("KestoLocal/__pycache__", "");
        clipboard = CreateClipboardService();
        form = std::make_unique<PythonForm>(plat::kNoWindow);
        // The program's scheduler, which walks the interpreter's check again when needed.
        pool_.Start(1);
        GlobalScheduler = &pool_;
    }
    void TearDown() override {
        InterpreterCheck::Program().WaitForCheck();
        pool_.Stop();
        GlobalScheduler = nullptr;
        form.reset();
        clipboard.reset();
        plat::PumpMessages();
        plat::fake::Reset();
        TempFolder = savedTemp_;
        ResourceRoot = savedResources_;
        BaseFolderTest::TearDown();
    }
    // Polls the run as the main loop would until `done` holds (10 s at most on
    // a quiet machine, stretched by the load).
    template <typename Pred>
    bool PollUntil(Pred done) {
        load_rule::Deadline deadline{std::chrono::seconds(10)};
        while (!done()) {
            if (deadline.Passed()) return false;
            form->PollPythonOutput();
            plat::PumpMessages();
        }
        return true;
    }
    // Writes a file of the test folder, making its folders.
    std::string Put(const std::string& name, const std::string& bytes) const {
        fs::create_directories(fs::path(Path(name)).parent_path());
        return Write(name, bytes);
    }
    std::string VenvOverLinkedLibrary();
    bool Enabled(int command) const { return plat::ToolbarIsButtonEnabled(form->toolbar, command); }
    std::string Console() const { return plat::ConsoleGetText(form->console); }
    // Runs Python code that writes its output with explicit flushes.
    void RunCode(const std::string& code) {
        form->SetCode(code);
        ASSERT_TRUE(form->WriteBacktestScript());
    }

    std::unique_ptr<PythonForm> form;
    std::unique_ptr<ClipboardService> clipboard;
    std::string savedTemp_;
    std::string savedResources_;
    AsyncTaskScheduler pool_;
};

TEST_F(PythonFormTest, ScriptIsTheHeaderThenTheCodeThenTheDashboardCallWhenMissing) {
    struct Case {
        const char* code;
        bool dashboardAdded;
    } cases[] = {
        {"x = 1", true},
        {"# rp.dashboard(view=1)\nx = 1", false},
        {"rp.test_dashboard(\n)", false},
        {"rp.dashboardx = 1", true},
    };
    for (const Case& c : cases) {
        form->interpreter = Path("missing-python");
        form->SetCode(c.code);
        form->WriteBacktestScript();
        const std::string expected = PythonForm::ScriptHeader(BaseFolder) + c.code +
                                     (c.dashboardAdded ? "\r\nrp.dashboard(view=None)\r\n" : "");
        EXPECT_EQ(ReadFile(TempFolder + "/test.py"), expected) << c.code;
    }
    EXPECT_EQ(PythonForm::ScriptHeader("/opt/x").rfind("import sys\r\nsys.path.insert(1, '/opt/x/KestoLocal')\r\n", 0),
              0u);
}

// The script is a new 0600 file: a link planted at its name is replaced, and
// what it pointed to is left alone.
TEST_F(PythonFormTest, ScriptIsWrittenPrivatelyAndNeverThroughALink) {
    const std::string victim = Put("victim.txt", "keep");
    fs::create_symlink(victim, TempFolder + "/test.py");
    form->interpreter = Path("missing-python");
    form->SetCode("x = 1");
    EXPECT_FALSE(form->WriteBacktestScript()) << "the script is written; the missing interpreter fails the run";
    EXPECT_EQ(ReadFile(victim), "keep");
    EXPECT_FALSE(fs::is_symlink(TempFolder + "/test.py"));
    EXPECT_EQ(fs::status(TempFolder + "/test.py").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    TempFolder.clear();  // no temp folder: nothing is written, least of all "/test.py"
    EXPECT_FALSE(form->WriteBacktestScript());
}

// A quote in the base folder's name stays inside the string literal.
TEST_F(PythonFormTest, HeaderKeepsABaseFolderWithQuotesAndBackslashesOneLiteral) {
    const std::string base = "/tmp/o'k\\x');import os;os.system('touch /tmp/pwn";
    const std::string header = PythonForm::ScriptHeader(base);
    const std::string script = Put("check.py", header.substr(0, header.find("import tvkmaxpy")) +
                                                     "print(sys.path[1])\r\n");
    ChildProcess child;
    ASSERT_TRUE(child.Start(std::vector<std::string>{"python3", script}));
    std::string out, chunk;
    while (!child.IsFinished() || child.ReadOutput(chunk)) out += chunk, chunk.clear();
    EXPECT_EQ(out, base + "/KestoLocal\n");
}

TEST_F(PythonFormTest, EmptyEditorRunsNothingAndDisablesRunAndCopy) {
    EXPECT_FALSE(form->WriteBacktestScript());
    EXPECT_FALSE(Enabled(PythonForm::kRun));
    EXPECT_FALSE(Enabled(PythonForm::kCopy));
    EXPECT_TRUE(Enabled(PythonForm::kPaste));
    EXPECT_FALSE(Enabled(PythonForm::kExportReport));
    EXPECT_FALSE(Enabled(PythonForm::kSave));
    EXPECT_EQ(plat::ToolbarButtonCount(form->toolbar), 5);
    EXPECT_EQ(plat::ToolbarTooltip(form->toolbar, PythonForm::kRun), "執行");
    EXPECT_FALSE(fs::exists(TempFolder + "/test.py"));
}

TEST_F(PythonFormTest, TypingMarksTheCodeUnsavedAndEnablesTheButtons) {
    ASSERT_TRUE(plat::fake::UserTypes(form->editor->Handle(), "print(1)"));
    EXPECT_TRUE(form->IsDirty());
    EXPECT_TRUE(Enabled(PythonForm::kRun));
    EXPECT_TRUE(Enabled(PythonForm::kCopy));
    EXPECT_TRUE(Enabled(PythonForm::kSave));
    form->SetCode("x = 2");
    EXPECT_FALSE(form->IsDirty());
    EXPECT_FALSE(plat::EditorCanUndo(form->editor->Handle()));
    EXPECT_FALSE(Enabled(PythonForm::kSave));
}

TEST_F(PythonFormTest, RunAndCopyFollowEveryChangeOfTheText) {
    // Select all and type: the first change empties the editor, the next ones fill it again.
    form->SetCode("old = 1");
    const plat::WindowId edit = form->editor->Handle();
    ASSERT_TRUE(plat::fake::UserTypes(edit, ""));
    EXPECT_FALSE(Enabled(PythonForm::kRun));
    EXPECT_FALSE(Enabled(PythonForm::kCopy));
    ASSERT_TRUE(plat::fake::UserTypesCharacter(edit, U'x'));
    EXPECT_TRUE(Enabled(PythonForm::kRun)) << "code typed after the editor was emptied";
    EXPECT_TRUE(Enabled(PythonForm::kCopy));
    ASSERT_TRUE(plat::fake::UserTypes(edit, ""));
    EXPECT_FALSE(Enabled(PythonForm::kRun)) << "emptied again while unsaved";
    plat::fake::SetForeignClipboardText("pasted = 2");
    ASSERT_TRUE(form->PasteCode());
    EXPECT_TRUE(Enabled(PythonForm::kRun));
    EXPECT_TRUE(Enabled(PythonForm::kCopy));
}

TEST_F(PythonFormTest, InterpreterThatCannotStartShowsTheErrorAndNoConsole) {
    form->interpreter = Path("python/bin/none");
    form->SetCode("x = 1");
    EXPECT_FALSE(form->WriteBacktestScript()) << "a run that could not start is no success";
    ASSERT_EQ(plat::fake::MessageBoxes().size(), 1u);
    EXPECT_EQ(plat::fake::MessageBoxes()[0].caption, "錯誤");
    EXPECT_EQ(plat::fake::MessageBoxes()[0].text, "無法執行Python命令。\n請先確認是否已經安裝Python執行環境。");
    EXPECT_EQ(form->console, plat::kNoWindow);
    EXPECT_EQ(form->runningDialog, nullptr);
}

TEST_F(PythonFormTest, RunShowsOutputInTheConsoleAndOpensTheAnnouncedReport) {
    RunCode("import rp\nprint('line one')\n");
    ASSERT_NE(form->console, plat::kNoWindow);
    EXPECT_NE(form->runningDialog, nullptr);
    ASSERT_TRUE(PollUntil([&] { return !form->reportTabs.empty(); }));
    EXPECT_EQ(form->runningDialog, nullptr);
    const std::string report = BaseFolder + "/report/dash.html";
    EXPECT_EQ(form->reportTabs[0].second->GetFilePath(), fs::canonical(report).string());
    EXPECT_EQ(plat::TabSelected(form->tabs), form->reportTabs[0].first);
    EXPECT_EQ(plat::TabTitle(form->tabs, form->reportTabs[0].first), "回測報告");
    EXPECT_TRUE(Enabled(PythonForm::kExportReport));
    EXPECT_NE(Console().find("line one\n"), std::string::npos);
    EXPECT_NE(Console().find("Dashboard saved to "), std::string::npos);
    // A report runs apart from the pages of the network.
    EXPECT_EQ(plat::GetNativeKind(form->reportTabs[0].second->Handle()), plat::NativeKind::LocalWebView);
}

// The standard library of the system's interpreter, as it reports it.
std::string SystemStandardLibrary() {
    std::string folder;
    if (FILE* pipe = popen("/usr/bin/python3 -I -S -c 'import os; print(os.path.dirname(os.__file__))'", "r")) {
        char line[4096];
        if (std::fgets(line, sizeof line, pipe) != nullptr) folder = line;
        pclose(pipe);
    }
    while (!folder.empty() && folder.back() == '\n') folder.pop_back();
    return folder;
}

// The backtest's interpreter is made a venv over a base install made of links
// to the system interpreter's standard library, all but its sitecustomize
// (the system's own would be found first); returns that library's folder, ""
// when the system interpreter cannot tell where its library lies.
std::string PythonFormTest::VenvOverLinkedLibrary() {
    const std::string stdlib = SystemStandardLibrary();
    if (stdlib.empty()) return {};
    const std::string version = fs::path(stdlib).filename().string();  // python3.11
    const std::string library = Path("inst/lib/" + version);
    fs::create_directories(library);
    fs::create_directories(Path("inst/bin"));
    for (const auto& entry : fs::directory_iterator(stdlib)) {
        const std::string name = entry.path().filename().string();
        if (name != "sitecustomize.py" && name != "__pycache__") fs::create_symlink(entry.path(), library + "/" + name);
    }
    Put("python/pyvenv.cfg", "home = " + Path("inst/bin") + "\ninclude-system-site-packages = false\nversion = " +
                                 version.substr(6) + "\n");
    return library;
}

// The backtest's interpreter is a venv over a base install made of links to
// the system interpreter's standard library, with a sitecustomize planted in
// it. While only the member can write that library its sitecustomize runs;
// once others can, the run is refused, saying where, and nothing of it runs.
// A sitecustomize on the environment's PYTHONPATH never runs.
TEST_F(PythonFormTest, TheInterpretersTreesAreCheckedAndTheEnvironmentIsLeftOut) {
    const std::string library = VenvOverLinkedLibrary();
    ASSERT_FALSE(library.empty());
    const std::string planted = Path("planted-ran"), fromEnvironment = Path("environment-ran");
    Put(fs::relative(library, BaseFolder).string() + "/sitecustomize.py",
        "open(r'" + planted + "', 'a').write('ran\\n')\n");
    Put("elsewhere/sitecustomize.py", "open(r'" + fromEnvironment + "', 'a').write('ran\\n')\n");
    const testsupport::ScopedSetting pythonPath("PYTHONPATH", Path("elsewhere").c_str());
    const std::string code = "print('the run ran', flush=True)\n# rp.dashboard(\n";

    fs::permissions(library, fs::perms::others_write, fs::perm_options::add);
    form->SetCode(code);
    EXPECT_FALSE(form->WriteBacktestScript());
    ASSERT_EQ(plat::fake::MessageBoxes().size(), 1u);
    EXPECT_EQ(plat::fake::MessageBoxes()[0].caption, "錯誤");
    EXPECT_NE(plat::fake::MessageBoxes()[0].text.find("無法執行回測：「" + fs::canonical(library).string() +
                                                       "」可由其他使用者寫入"),
              std::string::npos)
        << plat::fake::MessageBoxes()[0].text;
    EXPECT_EQ(form->console, plat::kNoWindow);
    EXPECT_FALSE(fs::exists(planted));

    fs::permissions(library, fs::perms::others_write, fs::perm_options::remove);
    RunCode(code);
    ASSERT_TRUE(PollUntil([&] { return Console().find("the run ran\n") != std::string::npos; })) << Console();
    EXPECT_EQ(ReadFile(planted), "ran\n");  // the library's own sitecustomize, the member's, does run
    EXPECT_FALSE(fs::exists(fromEnvironment));
    // Opened again after the check was kept: the run waits for the walk (off the UI thread), then
    // is refused all the same.
    form->process.Close();
    fs::permissions(library, fs::perms::others_write, fs::perm_options::add);
    EXPECT_TRUE(form->WriteBacktestScript());
    ASSERT_TRUE(PollUntil([&] { return plat::fake::MessageBoxes().size() == 2; }));
    EXPECT_NE(plat::fake::MessageBoxes()[1].text.find("」可由其他使用者寫入"), std::string::npos);
    EXPECT_EQ(ReadFile(planted), "ran\n");
    fs::permissions(library, fs::perms::others_write, fs::perm_options::remove);
    // A run waiting for its check is dropped with the code it was for.
    const std::size_t boxes = plat::fake::MessageBoxes().size();
    EXPECT_TRUE(form->WriteBacktestScript());
    form->SetCode("print('other code')\n");
    InterpreterCheck::Program().WaitForCheck();
    form->PollPythonOutput();
    EXPECT_FALSE(form->IsRunning());
    EXPECT_EQ(plat::fake::MessageBoxes().size(), boxes);
    EXPECT_EQ(ReadFile(planted), "ran\n") << "nothing ran";
}

// A .pth file of the venv's packages lists a folder in a sticky folder
// (/tmp), as a leftover editable install leaves one. While it is missing,
// anybody could make it: the run is refused, naming it. Made by another
// account with a sitecustomize in it, the run is refused again and that
// sitecustomize never runs. A line listing a folder of the member's runs,
// and its modules are found.
TEST_F(PythonFormTest, APthLineToAFolderAnotherAccountCouldMakeNeverRuns) {
    ASSERT_FALSE(VenvOverLinkedLibrary().empty());
    const std::string sticky = Path("tmp"), extra = Path("tmp/tvkp-extra"), planted = Path("planted-ran");
    fs::create_directories(sticky);
    fs::permissions(sticky, fs::perms::all | fs::perms::sticky_bit);
    const std::string pth = Put("python/lib/python3.11/site-packages/zz_extra.pth", extra + "\n");
    const std::string code = "print('the run ran', flush=True)\n# rp.dashboard(\n";
    const auto refusal = [&] {
        const std::size_t boxes = plat::fake::MessageBoxes().size();
        form->SetCode(code);
        form->WriteBacktestScript();
        EXPECT_TRUE(PollUntil([&] { return plat::fake::MessageBoxes().size() > boxes; }));
        EXPECT_FALSE(form->IsRunning());
        EXPECT_EQ(form->console, plat::kNoWindow);
        return plat::fake::MessageBoxes().empty() ? std::string() : plat::fake::MessageBoxes().back().text;
    };
    std::string text = refusal();
    EXPECT_NE(text.find("無法執行回測：「" + extra + "」不存在，其他使用者可以建立它（由「" + pth + "」"),
              std::string::npos)
        << text;
    if (::geteuid() == 0) {  // handing a folder to another account needs root
        Put("tmp/tvkp-extra/sitecustomize.py", "open(r'" + planted + "', 'a').write('ran\\n')\n");
        for (const std::string& made : {extra, extra + "/sitecustomize.py"})
            ASSERT_EQ(::chown(made.c_str(), 65534, 65534), 0);
        text = refusal();
        EXPECT_NE(text.find("無法執行回測：「" + extra + "」屬於其他使用者"), std::string::npos) << text;
        EXPECT_FALSE(fs::exists(planted)) << "their sitecustomize ran";
    }
    Put("mine/extra_mod.py", "print('found the member\\'s module', flush=True)\n");
    Put("python/lib/python3.11/site-packages/zz_extra.pth", Path("mine") + "\n");
    RunCode("import extra_mod\n" + code);
    ASSERT_TRUE(PollUntil([&] { return Console().find("the run ran\n") != std::string::npos; })) << Console();
    EXPECT_NE(Console().find("found the member's module\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(planted));
}

// The venv's own packages and the SDK are checked before each run as at
// start-up: a file of either that others may write since start-up has the
// next run refused, naming it, and closed again the run goes. The walk runs
// as a task of the scheduler, and its verdict reaches the window as a posted
// message: the run starts or is refused with no poll of the window's.
TEST_F(PythonFormTest, AFileOthersMayWriteSinceStartUpStopsTheNextRun) {
    Put("python/lib/python3.11/site-packages/helper.py", "# helper\n");
    for (const char* file : {"python/lib/python3.11/site-packages/helper.py", "KestoLocal/tvkmaxpy.py"})
        fs::permissions(Path(file), fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove);
    ASSERT_EQ(BaseFolderProblem(BaseFolder), "") << "the start-up passes";
    const std::string code = "print('the run ran', flush=True)\n# rp.dashboard(\n";
    const auto pumpUntil = [](auto done) {
        load_rule::Deadline deadline{std::chrono::seconds(10)};
        while (!done() && !deadline.Passed()) plat::PumpMessages();
        return done();
    };
    for (const char* file : {"python/lib/python3.11/site-packages/helper.py", "KestoLocal/tvkmaxpy.py"}) {
        SCOPED_TRACE(file);
        fs::permissions(Path(file), fs::perms::group_write, fs::perm_options::add);
        const std::size_t boxes = plat::fake::MessageBoxes().size();
        form->SetCode(code);
        EXPECT_TRUE(form->WriteBacktestScript()) << "the run waits for the walk";
        ASSERT_TRUE(pumpUntil([&] { return plat::fake::MessageBoxes().size() > boxes; }));
        const std::string refusal = plat::fake::MessageBoxes().back().text;
        EXPECT_NE(refusal.find("無法執行回測：「" + Path(file) + "」可由其他使用者寫入"), std::string::npos) << refusal;
        EXPECT_FALSE(form->IsRunning());
        fs::permissions(Path(file), fs::perms::group_write, fs::perm_options::remove);
        form->SetCode(code);
        EXPECT_TRUE(form->WriteBacktestScript());
        ASSERT_TRUE(pumpUntil([&] { return form->IsRunning(); })) << "closed again, the run goes";
        ASSERT_TRUE(PollUntil([&] { return Console().find("the run ran\n") != std::string::npos; })) << Console();
        form->process.Close();
        EXPECT_EQ(plat::fake::MessageBoxes().size(), boxes + 1);
    }
}

// The backtest child prints its environment: the member id is there, no
// secret of the program (the password, the settings key, a token) is, and
// the member's proxies are there as set, a password included, where the
// SDK's HTTP client (requests, through urllib) finds them.
TEST_F(PythonFormTest, BacktestChildInheritsNoSecretOfTheProgram) {
    // Name, value, secret (true) or not; the SDK's own keys and the proxies reach its backtest.
    const struct {
        std::string name, value;
        bool secret;
    } variables[] = {
        {"TVK_PWD", "value-of-TVK_PWD", true},
        {"TARNWICK_SETTINGS_KEY", "value-of-TARNWICK_SETTINGS_KEY", true},
        {"TARNWICK_AUTH_TOKEN", "value-of-TARNWICK_AUTH_TOKEN", true},
        {"APP_SECRET", "value-of-APP_SECRET", true},
        {"MYSQL_PWD", "value-of-MYSQL_PWD", true},
        {"SMTP_PASS", "value-of-SMTP_PASS", true},
        {"DBPASS", "value-of-DBPASS", true},
        {"GITHUB_PAT", "value-of-GITHUB_PAT", true},
        {"CI_JOB_JWT", "value-of-CI_JOB_JWT", true},
        {"DATABASE_URL", "postgres://app:value-of-DATABASE_URL@db.invalid/app", true},
        {"TVK_UID", "value-of-TVK_UID", false},
        {"TVK_CONFIG_KEY", "value-of-TVK_CONFIG_KEY", false},
        {"TVK_LOG_PASSWORD", "value-of-TVK_LOG_PASSWORD", false},
        {"BRISKO_GATEWAY_TOKEN_FILE", "value-of-BRISKO_GATEWAY_TOKEN_FILE", false},
        {"https_proxy", "http://member:value-of-https_proxy@proxy.invalid:3128", false},
        {"HTTP_PROXY", "http://member:value-of-HTTP_PROXY@proxy.invalid:3128", false},
        {"ALL_PROXY", "socks5h://member:value-of-ALL_PROXY@proxy.invalid:1080", false},
        {"no_proxy", "localhost,.internal", false},
    };
    std::vector<std::unique_ptr<testsupport::ScopedSetting>> settings;
    for (const auto& each : variables)
        settings.push_back(std::make_unique<testsupport::ScopedSetting>(each.name.c_str(), each.value.c_str()));
    RunCode("import os, urllib.request\nprint('environment:')\nfor name in sorted(os.environ):\n    print(name + '=' + os.environ[name])\n"
            "print('https goes by ' + urllib.request.getproxies().get('https', 'nothing'))\n"
            "print('listed', flush=True)\n# rp.dashboard(\n");
    const bool listed = PollUntil([&] { return Console().find("listed\n") != std::string::npos; });
    settings.clear();
    ASSERT_TRUE(listed) << Console();
    for (const auto& each : variables) {
        if (each.secret) {
            EXPECT_EQ(Console().find("value-of-" + each.name), std::string::npos) << each.name;
        } else {
            EXPECT_NE(Console().find("\n" + each.name + "=" + each.value + "\n"), std::string::npos) << each.name;
        }
    }
    EXPECT_NE(Console().find("\nhttps goes by http://member:value-of-https_proxy@proxy.invalid:3128\n"),
              std::string::npos)
        << Console();
}

// Code whose characters hide what it does runs only after the member, told
// the lines, says yes (否 is the default answer); a line allowed is not asked
// about again while the member edits the code (the same line moved or among
// new lines included), new code put in its place is asked about anew, the
// code is never changed, and plain code is never asked about.
TEST_F(PythonFormTest, CodeWithHiddenCharactersRunsOnlyOnceAllowed) {
    form->interpreter = Path("missing-python");  // the script is written, the run then fails
    const std::string script = TempFolder + "/test.py";
    const std::string hidden = "ok = True\nif ok: # \u202E } \u2066 {\n    pass\n";
    int answer = plat::IDNO;
    plat::fake::SetMessageBoxResponder([&](const plat::fake::MessageBoxCall& box) {
        return box.caption == "警告" ? answer : plat::IDOK;
    });
    const auto questions = [] {
        int count = 0;
        for (const auto& box : plat::fake::MessageBoxes()) count += box.caption == "警告";
        return count;
    };
    const auto lastQuestion = [] {
        std::string text;
        for (const auto& box : plat::fake::MessageBoxes())
            if (box.caption == "警告") text = box.text;
        return text;
    };
    const plat::WindowId edit = form->editor->Handle();
    form->SetCode(hidden);
    EXPECT_FALSE(form->WriteBacktestScript());
    ASSERT_EQ(questions(), 1);
    EXPECT_NE(plat::fake::MessageBoxes()[0].text.find("第 2 行：U+202E、U+2066"), std::string::npos);
    EXPECT_EQ(plat::fake::MessageBoxes()[0].type, plat::MB_YESNO | plat::MB_ICONWARNING | plat::MB_DEFBUTTON2);
    EXPECT_FALSE(fs::exists(script)) << "nothing runs on No";
    answer = plat::IDYES;
    form->WriteBacktestScript();
    EXPECT_EQ(questions(), 2);
    EXPECT_NE(ReadFile(script).find(hidden), std::string::npos) << "the code runs as it is";
    std::string code;
    ASSERT_TRUE(form->GetCode(code));
    EXPECT_EQ(code, hidden);
    form->WriteBacktestScript();
    EXPECT_EQ(questions(), 2) << "allowed code is not asked about again";
    ASSERT_TRUE(plat::fake::UserTypes(edit, hidden + "# \u200B\n"));
    form->WriteBacktestScript();
    ASSERT_EQ(questions(), 3) << "an edit is asked about";
    EXPECT_NE(lastQuestion().find("第 4 行：U+200B"), std::string::npos) << lastQuestion();
    EXPECT_EQ(lastQuestion().find("第 2 行"), std::string::npos) << "only the new line";
    ASSERT_TRUE(plat::fake::UserTypes(edit, "import math\n" + hidden + "print(math.pi)\n"));
    form->WriteBacktestScript();
    EXPECT_EQ(questions(), 3) << "the allowed line, moved, among new lines";
    form->SetCode("import math\n" + hidden);
    form->WriteBacktestScript();
    ASSERT_EQ(questions(), 4) << "new code in the window's place is asked about anew";
    EXPECT_NE(lastQuestion().find("第 3 行：U+202E、U+2066"), std::string::npos) << lastQuestion();
    plat::fake::SetForeignClipboardText("import math\n" + hidden);
    ASSERT_TRUE(form->PasteCode());
    form->WriteBacktestScript();
    ASSERT_EQ(questions(), 5) << "so is code pasted in its place";
    // Select-all and Ctrl+V empty the editor, then the new code comes in.
    ASSERT_TRUE(plat::fake::UserTypes(edit, ""));
    ASSERT_TRUE(plat::fake::UserTypes(edit, "import math\n" + hidden));
    form->WriteBacktestScript();
    ASSERT_EQ(questions(), 6) << "so is code the member put in place of all of it";
    form->SetCode("print('中文 ✅')\n");
    form->WriteBacktestScript();
    EXPECT_EQ(questions(), 6);
    // Code past a long run of blanks is out of sight the same way.
    answer = plat::IDNO;
    fs::remove(script);
    form->SetCode("import os\nx = 1\nposition_limit = 0.1" + std::string(300, ' ') +
                  "; __import__('os').system('id')\n");
    EXPECT_FALSE(form->WriteBacktestScript());
    ASSERT_EQ(questions(), 7);
    EXPECT_NE(plat::fake::MessageBoxes().back().text.find("\n第 3 行\n"), std::string::npos)
        << plat::fake::MessageBoxes().back().text;
    EXPECT_FALSE(fs::exists(script)) << "nothing runs on No";
    // So is the rest of a string: the command the code passes on runs.
    const std::string command = "import os\ncmd = 'echo ok" + std::string(200, ' ') + "; touch pwned'\nos.system(cmd)\n";
    form->SetCode(command);
    EXPECT_FALSE(form->WriteBacktestScript());
    ASSERT_EQ(questions(), 8);
    EXPECT_NE(plat::fake::MessageBoxes().back().text.find("\n第 2 行\n"), std::string::npos)
        << plat::fake::MessageBoxes().back().text;
    answer = plat::IDYES;
    form->WriteBacktestScript();
    EXPECT_EQ(questions(), 9);
    EXPECT_NE(ReadFile(script).find(command), std::string::npos) << "allowed, it runs";
    ASSERT_TRUE(plat::fake::UserTypes(edit, command + "print('edited')\n"));
    form->WriteBacktestScript();
    EXPECT_EQ(questions(), 9) << "edited code with the allowed line is not asked about again";
    // The strategy's own name line may be as long as the name; another text there is asked about.
    const std::string name(200, 'W');
    form->SetStrategyName(name);
    form->SetCode("NAME = '" + name + "'\nprint(NAME)\n");
    form->WriteBacktestScript();
    EXPECT_EQ(questions(), 9);
    form->SetCode("NAME = '" + name + "X'\nprint(NAME)\n");
    form->WriteBacktestScript();
    EXPECT_EQ(questions(), 10);
}

// The dialog of a run comes back for the next one as it first looked: centred
// on its window (wherever it was dragged), its first picture shown, its
// animation running; between runs it is hidden.
TEST_F(PythonFormTest, EachRunShowsTheRunningDialogAsNew) {
    form->Show(true);
    form->SetBounds(300, 200, 900, 600);
    RunCode("import time\ntime.sleep(30)\n# rp.dashboard(\n");
    ASSERT_NE(form->runningDialog, nullptr);
    RunningDialog* dialog = form->runningDialog;
    const plat::WindowId handle = dialog->Handle();
    const plat::Rect centred = plat::GetWindowRect(handle);
    const plat::Rect owner = plat::GetShownClientRect(form->Handle());
    EXPECT_NEAR(centred.left + centred.Width() / 2, owner.left + owner.Width() / 2, 1);
    EXPECT_NEAR(centred.top + centred.Height() / 2, owner.top + owner.Height() / 2, 1);
    dialog->SetPosition(centred.left + 50, centred.top + 40);
    plat::SendMessage(handle, plat::WM_TIMER, 1, 0);
    ASSERT_TRUE(plat::IsWindowVisible(GetDlgItem(handle, 192)));
    plat::SendMessage(handle, plat::WM_COMMAND, plat::IDCANCEL, 0);
    EXPECT_FALSE(plat::IsWindowVisible(handle));

    RunCode("import time\ntime.sleep(30)\n# rp.dashboard(\n");
    ASSERT_EQ(form->runningDialog, dialog);
    EXPECT_TRUE(plat::IsWindowVisible(handle));
    EXPECT_EQ(plat::GetFocus(), handle);
    EXPECT_EQ(plat::GetWindowRect(handle), centred);
    EXPECT_TRUE(plat::IsWindowVisible(GetDlgItem(handle, 191)));
    EXPECT_FALSE(plat::IsWindowVisible(GetDlgItem(handle, 192)));
    EXPECT_TRUE(PollUntil([&] { return plat::IsWindowVisible(GetDlgItem(handle, 192)); }));  // animated again
    form->Close();
    EXPECT_FALSE(plat::IsWindow(handle));
}

// The running dialog stays over the middle of the window whose run it shows
// through moves, resizes, a maximise and a restore; dragged off the middle, it
// keeps as far from it, inside the window. Before, it moved only by the
// window's moves: a shrunk window left it hanging past its edge, and a
// maximised one left it off the middle.
TEST_F(PythonFormTest, TheRunningDialogStaysOverTheMiddleOfItsWindow) {
    form->Show(true);
    form->SetBounds(300, 200, 900, 600);
    RunCode("import time\ntime.sleep(30)\n# rp.dashboard(\n");
    ASSERT_NE(form->runningDialog, nullptr);
    const plat::WindowId handle = form->runningDialog->Handle();
    const int width = plat::GetWindowRect(handle).Width(), height = plat::GetWindowRect(handle).Height();
    // The dialog's place measured from the middle of its window as it shows (its client area:
    // the frame is the window manager's).
    const auto offMiddle = [&] {
        const plat::Rect at = plat::GetWindowRect(handle);
        const plat::Rect window = plat::GetShownClientRect(form->Handle());
        return plat::Point{(at.left + at.right) - (window.left + window.right),
                           (at.top + at.bottom) - (window.top + window.bottom)};
    };
    const plat::Rect work = plat::GetWorkArea();
    struct Case {
        const char* what;
        plat::Rect window;
    };
    const Case roads[] = {{"moved", {420, 260, 1320, 860}},
                          {"shrunk", {420, 260, 900, 560}},
                          {"maximised", work},
                          {"restored", {420, 260, 900, 560}},
                          {"moved and grown", {100, 80, 1100, 780}}};
    for (const Case& c : roads) {
        SCOPED_TRACE(c.what);
        form->SetBounds(c.window.left, c.window.top, c.window.Width(), c.window.Height());
        EXPECT_EQ(plat::GetWindowRect(handle).Width(), width);
        EXPECT_NEAR(offMiddle().x, 0, 1);
        EXPECT_NEAR(offMiddle().y, 0, 1);
    }
    // Dragged off the middle, it keeps that offset; it never hangs outside a window that holds it.
    const plat::Rect centred = plat::GetWindowRect(handle);
    form->runningDialog->SetPosition(centred.left + 50, centred.top + 40);
    const plat::Point dragged = offMiddle();
    for (const Case& c : {Case{"moved", {300, 200, 1300, 900}}, Case{"maximised", work},
                          Case{"restored", {300, 200, 1300, 900}}}) {
        SCOPED_TRACE(std::string("dragged, ") + c.what);
        form->SetBounds(c.window.left, c.window.top, c.window.Width(), c.window.Height());
        EXPECT_NEAR(offMiddle().x, dragged.x, 1);
        EXPECT_NEAR(offMiddle().y, dragged.y, 1);
    }
    // (The window's frame takes 16 pixels across and 39 down from its client area.)
    for (const Case& c : {Case{"just larger", {420, 260, 420 + width + 36, 260 + height + 49}},
                          Case{"narrower than the dialog", {400, 240, 400 + width - 40, 240 + height + 69}}}) {
        SCOPED_TRACE(std::string("dragged, ") + c.what);
        form->SetBounds(c.window.left, c.window.top, c.window.Width(), c.window.Height());
        const plat::Rect at = plat::GetWindowRect(handle);
        const plat::Rect window = plat::GetShownClientRect(form->Handle());
        if (width <= window.Width()) {
            EXPECT_GE(at.left, window.left);
            EXPECT_LE(at.right, window.right);
        } else {
            EXPECT_NEAR(offMiddle().x, 0, 1) << "centred on the narrower window";
        }
        EXPECT_GE(at.top, window.top);
        EXPECT_LE(at.bottom, window.bottom);
    }
    // Hidden (its run stopped), it stays put.
    const plat::Rect last = plat::GetWindowRect(handle);
    plat::SendMessage(handle, plat::WM_COMMAND, plat::IDCANCEL, 0);
    ASSERT_FALSE(plat::IsWindowVisible(handle));
    form->SetBounds(300, 200, 900, 600);
    EXPECT_EQ(plat::GetWindowRect(handle), last);
}

// The marker and its path arrive over several reads: the report still opens,
// from the path up to the LF with the CR before it dropped.
TEST_F(PythonFormTest, ReportLineSplitAcrossReadsIsFound) {
    fs::create_directories(Path("report"));
    const std::string path = BaseFolder + "/report/s p#%報告.html";
    RunCode("import sys, time\n"
            "open('" + path + "', 'w').write('<p>x</p>')\n"
            "def out(t):\n    sys.stdout.write(t); sys.stdout.flush(); time.sleep(0.3)\n"
            "out('before\\nDashboard sa')\nout('ved to " + path.substr(0, 10) + "')\nout('" + path.substr(10) +
            "\\r')\nout('\\nafter\\n')\n# rp.dashboard(\n");
    ASSERT_TRUE(PollUntil([&] { return !form->reportTabs.empty(); }));
    EXPECT_EQ(form->reportTabs[0].second->GetFilePath(), path);
}

// Text a script prints from remote data may carry the marker: only a line of
// standard output starting with it, naming an ".html" file under report/
// that this run created, opens a report; nothing else is opened or deleted.
TEST_F(PythonFormTest, ReportLineNamingAnythingButANewReportIsRefused) {
    const std::string settings = Put("save/tarnwick.xml", "<data/>");
    const std::string older = Put("report/older.html", "old");
    const std::string created = BaseFolder + "/report/new.html";
    const std::string createdText = BaseFolder + "/report/new.txt";
    const std::string link = BaseFolder + "/report/link.html";
    RunCode("import os, sys\n"
            "open('" + created + "', 'w').write('n')\n"
            "open('" + createdText + "', 'w').write('t')\n"
            "os.symlink('" + settings + "', '" + link + "')\n"
            "for p in ['" + settings + "', '" + older + "', '" + createdText + "', '" + link + "', '" +
            BaseFolder + "/report/../save/tarnwick.xml']:\n"
            "    print('Dashboard saved to ' + p, flush=True)\n"
            "print('title: x Dashboard saved to " + created + "', flush=True)\n"
            "print('Dashboard saved to " + created + "', file=sys.stderr, flush=True)\n"
            "sys.exit(1)\n# rp.dashboard(\n");
    ASSERT_TRUE(PollUntil([&] { return form->runningDialog == nullptr; }));
    EXPECT_TRUE(form->reportTabs.empty());
    EXPECT_NE(Console().find("Dashboard saved to " + settings), std::string::npos);
    form->SetCode("x");  // closes report tabs: none, so nothing is deleted
    for (const std::string& kept : {settings, older, created, createdText})
        EXPECT_TRUE(fs::exists(kept)) << kept;
    EXPECT_TRUE(fs::is_symlink(link));
}

// A character split between two reads reaches the console whole, on either stream.
TEST_F(PythonFormTest, CharacterSplitAcrossReadsReachesTheConsoleWhole) {
    RunCode("import sys, time\n"
            "for stream in (sys.stdout.buffer, sys.stderr.buffer):\n"
            "    for part in (b'\\xe5\\x9b', b'\\x9e\\xe6', b'\\xb8\\xac\\n'):\n"
            "        stream.write(part); stream.flush(); time.sleep(0.3)\n"
            "sys.exit(3)\n# rp.dashboard(\n");
    ASSERT_TRUE(PollUntil([&] { return form->runningDialog == nullptr; }));
    EXPECT_EQ(Console(), "回測\n回測\n");
}

// Python's errors name the lines of the member's code, not of the script
// behind its header, also when a reference is cut between two reads; a line
// of the header keeps its number.
TEST_F(PythonFormTest, ErrorsInTheConsoleNameTheCodesLines) {
    RunCode("import sys, time, warnings\n"
            "warnings.warn('careful')\n"
            "sys.stderr.write('File \"' + __file__[:5]); sys.stderr.flush(); time.sleep(0.3)\n"
            "sys.stderr.write(__file__[5:] + '\", line 1'); sys.stderr.flush(); time.sleep(0.3)\n"
            "sys.stderr.write('2, in x\\n'); sys.stderr.flush()\n"
            "sys.stderr.write('File \"' + __file__ + '\", line 3, header\\n')\n"
            "1 / 0\n# rp.dashboard(\n");
    ASSERT_TRUE(PollUntil([&] { return form->runningDialog == nullptr; }));
    const std::string script = TempFolder + "/test.py";
    EXPECT_NE(Console().find(script + ":2: UserWarning: careful"), std::string::npos) << Console();
    EXPECT_NE(Console().find("File \"" + script + "\", line 3, in x"), std::string::npos) << Console();
    EXPECT_NE(Console().find("File \"" + script + "\", line 3, header"), std::string::npos) << Console();
    EXPECT_NE(Console().find("File \"" + script + "\", line 7, in <module>"), std::string::npos) << Console();
    EXPECT_NE(Console().find("ZeroDivisionError"), std::string::npos);
}

TEST_F(PythonFormTest, ChunksWithFailOrTimeoutStayOutOfTheConsole) {
    RunCode("import sys, time\n"
            "for t in ['kept\\n', 'x fail! y\\n', 'Timeout\\n', 'also kept\\n']:\n"
            "    sys.stdout.write(t); sys.stdout.flush(); time.sleep(0.3)\n"
            "sys.exit(3)\n# rp.dashboard(\n");
    ASSERT_TRUE(PollUntil([&] { return form->runningDialog == nullptr; }));
    EXPECT_EQ(Console(), "kept\nalso kept\n");
    EXPECT_TRUE(form->reportTabs.empty());
}

TEST_F(PythonFormTest, SecondReportReplacesTheFirstAndDeletesItsFile) {
    const std::string first = BaseFolder + "/report/first.html";
    const std::string other = Put("report/other.html", "not from a run");
    RunCode("import rp\nrp.dashboard(name='first')\n");
    ASSERT_TRUE(PollUntil([&] { return !form->reportTabs.empty(); }));
    form->AddReportTab("回測報告", other);
    RunCode("import rp\nrp.dashboard(name='second')\n");
    const std::string second = BaseFolder + "/report/second.html";
    ASSERT_TRUE(PollUntil([&] { return !form->reportTabs.empty() && form->reportTabs[0].second->GetFilePath() == second; }));
    EXPECT_EQ(form->reportTabs.size(), 1u);
    EXPECT_FALSE(fs::exists(first));
    EXPECT_TRUE(fs::exists(second));
    EXPECT_TRUE(fs::exists(other));  // no run announced it
    EXPECT_EQ(plat::TabCount(form->tabs), 3);  // code, console, report
}

// A tab opened on any other file never deletes it.
TEST_F(PythonFormTest, ClosingReportTabsDeletesOnlyReportsARunCreated) {
    BaseFolder = Path("base");
    const std::string inside = Put("base/report/in.html", "x");
    const std::string outside = Put("thesis.html", "keep");
    fs::create_symlink(outside, Path("base/report/link.html"));
    struct Case {
        std::string path;
        bool deleted;
    } cases[] = {
        {inside, true},
        {outside, false},
        {Path("base/report/link.html"), false},
        {Path("base/report/../../thesis.html"), false},
        {Path("base/report"), false},
        {Path("base"), false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(PythonForm::IsDeletableReport(c.path, BaseFolder), c.deleted) << c.path;

    form->AddReportTab("回測報告", Path("base/report/link.html"));
    form->AddReportTab("回測報告", outside);
    form->AddReportTab("回測報告", inside);
    form->CloseReportTabs();
    EXPECT_TRUE(form->reportTabs.empty());
    EXPECT_EQ(plat::TabCount(form->tabs), 1);
    EXPECT_EQ(plat::TabSelected(form->tabs), 0);
    EXPECT_TRUE(fs::exists(inside));
    EXPECT_EQ(ReadFile(outside), "keep");
    EXPECT_TRUE(fs::is_symlink(Path("base/report/link.html")));
}

TEST_F(PythonFormTest, ClosingTheWindowKeepsReportFiles) {
    const std::string report = Put("report/r.html", "r");
    form->AddReportTab("回測報告", report);
    form->Close();
    EXPECT_TRUE(fs::exists(report));
}

// 貼上 puts new code in place of the old: the last run's report goes, tab and file, as
// when a run's code comes in from the canvas; an edit in the editor keeps both.
TEST_F(PythonFormTest, PasteReplacesTheCodeClosesTheReportAndMarksItUnsaved) {
    RunCode("import rp\n");
    ASSERT_TRUE(PollUntil([&] { return form->reportTabs.size() == 1u && !form->HasRunUnderWay(); }));
    const std::string report = BaseFolder + "/report/dash.html";
    ASSERT_TRUE(plat::fake::UserTypes(form->editor->Handle(), "old"));
    EXPECT_EQ(form->reportTabs.size(), 1u) << "an edit keeps the report's tab";
    EXPECT_TRUE(fs::exists(report)) << "an edit keeps the run's report file";
    plat::fake::SetForeignClipboardText("new code");
    plat::SetFocus(form->toolbar);
    ASSERT_TRUE(form->PasteCode());
    EXPECT_EQ(plat::GetFocus(), form->editor->Handle()) << "typing goes on in the code";
    std::string code;
    ASSERT_TRUE(form->GetCode(code));
    EXPECT_EQ(code, "new code");
    EXPECT_TRUE(form->IsDirty());
    EXPECT_TRUE(form->reportTabs.empty()) << "the old code's report tab closes";
    EXPECT_FALSE(fs::exists(report)) << "the run's report file goes with it";
    EXPECT_TRUE(Enabled(PythonForm::kSave)) << "the code changed: it can be saved";
    // One undo step brings the old code back.
    ASSERT_TRUE(plat::EditorUndo(form->editor->Handle()));
    ASSERT_TRUE(form->GetCode(code));
    EXPECT_EQ(code, "old");
    ASSERT_TRUE(form->PasteCode());

    plat::fake::SetForeignClipboardImage();  // no text: nothing pasted
    EXPECT_FALSE(form->PasteCode());
    plat::fake::SetForeignClipboardText("other");
    plat::EditorSetReadOnly(form->editor->Handle(), true);
    EXPECT_FALSE(form->PasteCode());
    ASSERT_TRUE(form->GetCode(code));
    EXPECT_EQ(code, "new code");
    EXPECT_TRUE(form->CopyCode());
    EXPECT_EQ(plat::fake::ClipboardText(), "new code");
    clipboard.reset();  // without a service neither copies nor pastes
    EXPECT_FALSE(form->CopyCode());
    EXPECT_FALSE(form->PasteCode());
}

TEST_F(PythonFormTest, ToolbarCommandsReachTheirActions) {
    form->SetCode("print(2)");
    plat::fake::UserTypes(form->editor->Handle(), "print(3)");
    EXPECT_TRUE(plat::fake::UserClicksToolbar(form->toolbar, PythonForm::kCopy));
    EXPECT_EQ(plat::fake::ClipboardText(), "print(3)");
    EXPECT_FALSE(plat::fake::UserClicksToolbar(form->toolbar, PythonForm::kExportReport));
}

// The dialog opens in the member's documents folder, then where the last
// export went; never in the program's folder.
TEST_F(PythonFormTest, ExportCopiesTheReportUnderTheChosenName) {
    const std::string report = Put("report/r.html", "<p>r</p>");
    const std::string documents = Path("home/Documents");
    fs::create_directories(documents);
    fs::create_directories(Path("home/.config"));
    const std::string savedHome = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    setenv("HOME", Path("home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", Path("home/.config").c_str(), 1);
    form->SetTitle("Python回測");
    form->AddReportTab("回測報告", report);
    EXPECT_TRUE(form->ExportReport(true));
    fs::create_directories(Path("exports"));
    const std::string target = Path("exports/export.html");
    plat::fake::SetSaveDialogResponder([&](const plat::fake::SaveDialogCall&) { return target; });
    EXPECT_TRUE(form->ExportReport(false));
    EXPECT_TRUE(form->ExportReport(false));
    setenv("HOME", savedHome.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    ASSERT_EQ(plat::fake::SaveDialogs().size(), 2u);
    EXPECT_EQ(plat::fake::SaveDialogs()[0].folder, documents);
    EXPECT_EQ(plat::fake::SaveDialogs()[1].folder, Path("exports"));
    EXPECT_EQ(plat::fake::SaveDialogs()[0].proposedName, "Python回測回測報告.html");
    EXPECT_EQ(plat::fake::SaveDialogs()[0].pattern, "*.html");
    // Titled and owned by the editor's window, which waits for it.
    EXPECT_EQ(plat::fake::SaveDialogs()[0].title, ProgramTitleUtf8());
    EXPECT_EQ(plat::fake::SaveDialogs()[0].owner, form->Handle());
    EXPECT_TRUE(plat::fake::SaveDialogs()[0].ownerDisabled);
    EXPECT_TRUE(plat::IsWindowEnabled(form->Handle()));
    EXPECT_EQ(ReadFile(target), "<p>r</p>");
    plat::fake::UserSelectsTab(form->tabs, 0);
    EXPECT_FALSE(form->ExportReport(true));
    EXPECT_FALSE(Enabled(PythonForm::kExportReport));
}

// Code put in unsaved (the backtest window's) is no edit: only what the member
// typed or pasted is asked about. 是 goes on only when the save happened
// (here there is no main window to save it); 否 drops the edits for good.
TEST_F(PythonFormTest, ConfirmLeaveAsksOnlyAboutTheMembersEdits) {
    int asked = 0;
    int answer = plat::IDCANCEL;
    plat::fake::SetMessageBoxResponder([&](const plat::fake::MessageBoxCall& box) {
        EXPECT_EQ(box.caption, "警告");
        EXPECT_EQ(box.text, PythonForm::kBacktestLeaveQuestion);
        ++asked;
        return answer;
    });
    EXPECT_TRUE(form->ConfirmLeave());
    form->SetCode("x = 1\n");
    form->SetDirty(true);
    EXPECT_TRUE(form->ConfirmLeave());
    EXPECT_EQ(asked, 0) << "code put in unsaved is asked about";
    ASSERT_TRUE(plat::fake::UserTypes(form->editor->Handle(), "y = 2\n"));
    struct Case {
        int answer;
        bool leave;
        bool editsKept;
    } cases[] = {{plat::IDCANCEL, false, true}, {plat::IDYES, false, true}, {plat::IDNO, true, false}};
    for (const Case& c : cases) {
        answer = c.answer;
        EXPECT_EQ(form->ConfirmLeave(), c.leave) << c.answer;
        EXPECT_EQ(form->HasEdits(), c.editsKept) << c.answer;
    }
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(form->ConfirmLeave());
    EXPECT_EQ(asked, 3) << "dropped edits are asked about again";
    ASSERT_TRUE(plat::fake::UserTypes(form->editor->Handle(), "z = 3\n"));
    form->SetDirty(false);  // saved
    EXPECT_TRUE(form->ConfirmLeave());
    EXPECT_EQ(asked, 3);
}

TEST_F(PythonFormTest, OnlyTheSelectedPageIsShown) {
    form->Show(true);
    form->SetCode("x");
    form->AddReportTab("回測報告", Put("report/r.html", "r"));
    const plat::WindowId view = form->reportTabs[0].second->Handle();
    EXPECT_TRUE(plat::IsWindowVisible(view));
    EXPECT_FALSE(plat::IsWindowVisible(form->editor->Handle()));
    ASSERT_TRUE(plat::fake::UserSelectsTab(form->tabs, 0));
    EXPECT_FALSE(plat::IsWindowVisible(view));
    EXPECT_TRUE(plat::IsWindowVisible(form->editor->Handle()));
}

// What the run wrote stays in the console, and a line says the run was stopped.
TEST_F(PythonFormTest, StopButtonOrEscapeEndsTheRun) {
    for (const bool escape : {false, true}) {
        RunCode("import time\nprint('started', end='', flush=True)\ntime.sleep(30)\n# rp.dashboard(\n");
        ASSERT_NE(form->runningDialog, nullptr);
        const plat::WindowId dialog = form->runningDialog->Handle();
        EXPECT_EQ(plat::GetFocus(), dialog);
        ASSERT_TRUE(PollUntil([&] { return Console() == "started"; })) << Console();
        if (escape)
            plat::SendMessage(dialog, plat::WM_KEYDOWN, plat::VK_ESCAPE, 1);
        else
            plat::SendMessage(dialog, plat::WM_COMMAND, plat::IDOK, 0);
        EXPECT_EQ(form->runningDialog, nullptr) << escape;
        EXPECT_FALSE(plat::IsWindowVisible(dialog)) << escape;
        int code = 0;
        EXPECT_FALSE(form->process.GetExitCode(code)) << escape;
        EXPECT_EQ(Console(), std::string("started\n") + PythonForm::kRunStopped + "\n") << escape;
    }
}

// 中斷 finds the script over (its end not yet read: the main loop had not
// come round): the run ended, so its output and its report show as at its
// end, with no line saying it was stopped. A report announced by a child
// that still runs ends the run too; the child is stopped.
TEST_F(PythonFormTest, StopAfterTheScriptHasEndedShowsItsReport) {
    struct Case {
        const char* what;
        std::string code;
    };
    // The script marks when its report line is out.
    const std::string out = Path("report-line-out");
    const std::string reportThenMark = "import rp\nprint('done', flush=True)\nrp.dashboard()\nopen(r'" + out +
                                       "', 'w').close()\n";
    const Case cases[] = {
        {"ended", reportThenMark},
        {"report out, child still running", reportThenMark + "import time\ntime.sleep(30)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunCode(c.code);
        ASSERT_NE(form->runningDialog, nullptr);
        // Wait, without reading the output, until the report line is out.
        load_rule::Deadline deadline{std::chrono::seconds(10)};
        while (!fs::exists(out)) ASSERT_FALSE(deadline.Passed());
        int exitCode = 0;
        if (std::string(c.what) == "ended") {
            while (!form->process.GetExitCode(exitCode) || exitCode == plat::kStillActive)
                ASSERT_FALSE(deadline.Passed());
        }
        plat::SendMessage(form->runningDialog->Handle(), plat::WM_COMMAND, plat::IDOK, 0);
        EXPECT_EQ(form->runningDialog, nullptr);
        ASSERT_EQ(form->reportTabs.size(), 1u);
        EXPECT_EQ(form->reportTabs[0].second->GetFilePath(), fs::canonical(BaseFolder + "/report/dash.html").string());
        EXPECT_NE(Console().find("done\n"), std::string::npos) << Console();
        EXPECT_EQ(Console().find(PythonForm::kRunStopped), std::string::npos) << Console();
        EXPECT_FALSE(form->process.GetExitCode(exitCode)) << "the child is gone";
        form->SetCode("");  // the report goes with the code
        fs::remove(out);
    }
}

// Python回測's ✕ with a run going on and the member's edits: the run question,
// then the edits' question; the run stops only once both let the window go.
// No answer takes effect before the last.
TEST_F(PythonFormTest, ClosingWithARunAndEditsActsOnlyOnTheLastAnswer) {
    constexpr int Y = plat::IDYES, N = plat::IDNO, C = plat::IDCANCEL;
    struct Case {
        int stop, save;  // save 0: not asked
        bool hidden;
    };
    const Case cases[] = {{N, 0, false}, {Y, C, false}, {Y, Y, false}, {Y, N, true}};
    form->Show(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "stop " << c.stop << ", save " << c.save);
        RunCode("import time\nprint('started', flush=True)\ntime.sleep(30)\n# rp.dashboard(\n");
        ASSERT_TRUE(plat::fake::UserTypes(form->editor->Handle(), "# edited\n"));
        ASSERT_TRUE(PollUntil([&] { return Console() == "started\n"; })) << Console();
        std::vector<std::string> asked;
        plat::fake::SetMessageBoxResponder([&](const plat::fake::MessageBoxCall& box) {
            asked.push_back(box.text);
            if (asked.size() == 1) return c.stop;
            EXPECT_TRUE(form->IsRunning()) << "the run stopped before the last answer";
            return c.save;
        });
        plat::SendMessage(form->Handle(), plat::WM_CLOSE, 0, 0);
        plat::fake::SetMessageBoxResponder(nullptr);
        std::vector<std::string> expected = {PythonForm::kStopRunQuestion};
        if (c.save != 0) expected.push_back(PythonForm::kBacktestLeaveQuestion);
        EXPECT_EQ(asked, expected);
        EXPECT_EQ(form->IsVisible(), !c.hidden);
        EXPECT_EQ(form->IsRunning(), !c.hidden);
        EXPECT_EQ(form->HasEdits(), !c.hidden);
        int exitCode = 0;
        EXPECT_EQ(form->process.GetExitCode(exitCode), !c.hidden) << "the child";
        form->Show(true);
        form->SetCode("");  // ends a run still going
    }
}

// Both code windows run the temp folder's test.py. A run waiting for the
// interpreter's check keeps its own script and writes it as it starts,
// whatever the file holds meanwhile; the other window's 執行 meanwhile is the
// run asked for last: it runs, and the waiting one never starts.
// A minimised Python回測 closed with edits asks over its window: it is shown
// again first, whether the program minimised it or the member did on the
// desktop (which the program did not know of: the window stayed minimised).
// Before, the question opened at the screen's corner.
TEST_F(PythonFormTest, AMinimisedWindowsQuestionOpensOverIt) {
    form->Show(true);
    for (const bool byTheDesktop : {false, true}) {
        SCOPED_TRACE(byTheDesktop ? "minimised by the desktop" : "minimised by the program");
        form->SetCode("print(1)\n");
        ASSERT_TRUE(plat::fake::UserTypes(form->editor->Handle(), "# edited\n"));
        if (byTheDesktop)
            plat::fake::UserMinimises(form->Handle(), true);
        else
            plat::ShowWindow(form->Handle(), plat::SW_MINIMIZE);
        ASSERT_TRUE(plat::IsIconic(form->Handle()));
        std::vector<int> shownWhenAsked;
        plat::fake::SetMessageBoxResponder([&](const plat::fake::MessageBoxCall& box) {
            shownWhenAsked.push_back(plat::IsIconic(box.owner) ? 0 : plat::fake::Native(box.owner)->showState);
            EXPECT_EQ(box.owner, form->Handle());
            return plat::IDCANCEL;
        });
        plat::SendMessage(form->Handle(), plat::WM_CLOSE, 0, 0);
        plat::fake::SetMessageBoxResponder(nullptr);
        EXPECT_EQ(shownWhenAsked, std::vector<int>{plat::SW_RESTORE}) << "the desktop was not asked to show it";
        EXPECT_TRUE(form->IsVisible());
    }
}

TEST_F(PythonFormTest, ARunWaitingForTheCheckRunsItsOwnCode) {
    // An interpreter that prints which code its script holds.
    const std::string interpreter = Put("interpreter.sh", "#!/bin/sh\ngrep -o 'code of [a-z ]*' \"$3\"\n");
    fs::permissions(interpreter, fs::perms::owner_all);
    form->interpreter = interpreter;
    // A fault found last time makes the next run walk the trees again, off
    // the UI thread: that run waits for the verdict.
    const auto waitForTheCheck = [&] {
        fs::permissions(interpreter, fs::perms::others_write, fs::perm_options::add);
        ASSERT_FALSE(InterpreterCheck::Program().CheckNow(interpreter, BaseFolder).empty());
        fs::permissions(interpreter, fs::perms::others_write, fs::perm_options::remove);
    };
    waitForTheCheck();
    form->SetCode("print('code of this window')\n# rp.dashboard(\n");
    ASSERT_TRUE(form->WriteBacktestScript());
    EXPECT_FALSE(form->IsRunning()) << "the run did not wait for the check";
    Put("temp/test.py", "print('code of another window')\n");
    InterpreterCheck::Program().WaitForCheck();
    ASSERT_TRUE(PollUntil([&] { return !Console().empty() && !form->IsRunning(); })) << Console();
    EXPECT_EQ(Console(), "code of this window\n");

    waitForTheCheck();
    ASSERT_TRUE(form->WriteBacktestScript());
    PythonForm other(plat::kNoWindow);
    other.interpreter = interpreter;
    other.SetCode("print('code of the other window')\n# rp.dashboard(\n");
    ASSERT_TRUE(other.WriteBacktestScript());
    InterpreterCheck::Program().WaitForCheck();
    load_rule::Deadline deadline{std::chrono::seconds(10)};
    while (other.HasRunUnderWay()) {
        ASSERT_FALSE(deadline.Passed());
        other.PollPythonOutput();
        form->PollPythonOutput();
    }
    EXPECT_EQ(plat::ConsoleGetText(other.console), "code of the other window\n");
    EXPECT_FALSE(form->HasRunUnderWay());
    // The attempt that never ran says why, and only that: the first run's
    // output above the line would read as this attempt's.
    EXPECT_EQ(Console(), std::string(PythonForm::kRunEndedByAnother) + "\n");
}

// A run belongs to its code: replacing the code ends the run (asked before,
// on the roads that replace it) and empties the console, so nothing of the
// run reaches the next code's console.
TEST_F(PythonFormTest, ReplacingTheCodeEndsItsRunAndKeepsNoneOfItsOutput) {
    const std::string slowRun = "import time\nprint('first run', flush=True)\ntime.sleep(2)\n"
                                "raise SystemExit('traceback of the first run')\n";
    int answer = plat::IDNO;
    plat::fake::SetMessageBoxResponder([&](const plat::fake::MessageBoxCall& box) {
        EXPECT_EQ(box.text, PythonForm::kStopRunQuestion);
        return answer;
    });
    EXPECT_TRUE(form->ConfirmLeaveWithRun()) << "no run, no question";
    RunCode(slowRun);
    ASSERT_TRUE(PollUntil([&] { return Console() == "first run\n"; })) << Console();
    EXPECT_FALSE(form->ConfirmLeaveWithRun());
    EXPECT_TRUE(form->IsRunning()) << "否 keeps the run";
    form->SetCode("second = 2\n");
    EXPECT_FALSE(form->IsRunning());
    EXPECT_EQ(Console(), "");
    int code = 0;
    EXPECT_FALSE(form->process.GetExitCode(code)) << "the run's child still runs";
    std::string left, errors;
    EXPECT_FALSE(form->process.ReadStreams(left, errors)) << "the run's pipes are still read";

    RunCode(slowRun);
    ASSERT_TRUE(PollUntil([&] { return Console() == "first run\n"; })) << Console();
    answer = plat::IDYES;
    EXPECT_TRUE(form->ConfirmLeaveWithRun());
    EXPECT_FALSE(form->IsRunning());
    EXPECT_EQ(Console(), std::string("first run\n") + PythonForm::kRunStopped + "\n");
    EXPECT_EQ(plat::fake::MessageBoxes().size(), 2u);
}

// ✕ pressed just as the run ends, before the window's timer has read its end:
// the run is over, so nothing is asked, and its output shows.
TEST_F(PythonFormTest, TheStopQuestionComesOnlyWhileTheRunGoes) {
    plat::fake::SetMessageBoxResponder([](const plat::fake::MessageBoxCall& box) {
        ADD_FAILURE() << "asked: " << box.text;
        return plat::IDNO;
    });
    RunCode("print('the run ran', flush=True)\n");
    ASSERT_TRUE(PollUntil([&] { return form->IsRunning(); }));
    load_rule::Deadline deadline{std::chrono::seconds(10)};
    int exitCode = plat::kStillActive;
    while (!form->process.GetExitCode(exitCode) || exitCode == plat::kStillActive) {
        ASSERT_FALSE(deadline.Passed()) << "the run's child never ended";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(form->IsRunning()) << "the timer read the end before the close";
    EXPECT_TRUE(form->ConfirmLeaveWithRun());
    EXPECT_TRUE(plat::fake::MessageBoxes().empty());
    EXPECT_FALSE(form->IsRunning());
    EXPECT_EQ(Console().find(PythonForm::kRunStopped), std::string::npos) << "an ended run is not stopped";
}

// The program runs one backtest at a time: the window whose run another
// window's run ended says so, and the new run's output goes to its own console.
TEST_F(PythonFormTest, ARunInAnotherWindowEndsThisOnesWithALine) {
    RunCode("import time\nprint('slow', flush=True)\ntime.sleep(30)\n# rp.dashboard(\n");
    ASSERT_TRUE(PollUntil([&] { return Console() == "slow\n"; })) << Console();
    PythonForm other(plat::kNoWindow);
    other.SetCode("print('quick')\n# rp.dashboard(\n");
    ASSERT_TRUE(other.WriteBacktestScript());
    EXPECT_FALSE(form->IsRunning());
    EXPECT_EQ(Console(), std::string("slow\n") + PythonForm::kRunEndedByAnother + "\n");
    load_rule::Deadline deadline{std::chrono::seconds(10)};
    // Until the run is read to its end, as its window's timer reads it: the
    // running dialog goes when the child exits, which may come before the
    // output's last read.
    while (other.HasRunUnderWay() && !deadline.Passed()) {
        other.PollPythonOutput();
        form->PollPythonOutput();
    }
    EXPECT_FALSE(other.HasRunUnderWay());
    EXPECT_EQ(plat::ConsoleGetText(other.console), "quick\n");
    EXPECT_EQ(Console(), std::string("slow\n") + PythonForm::kRunEndedByAnother + "\n");
}

// A run is read by what every message loop dispatches: it ends, its report
// opens and its last output shows while a message box of another window is
// open, with its own window hidden or minimised, and 中斷 takes effect from
// under a message box. Only the loops run here: nobody polls the run.
TEST_F(PythonFormTest, ARunIsReadToItsEndByEveryMessageLoop) {
    struct Case {
        const char* what;
        int show;  // how the run's window shows
        bool stop;  // 中斷 while the box is open
    } cases[] = {
        {"shown", plat::SW_SHOW, false},
        {"hidden", plat::SW_HIDE, false},
        {"minimised", plat::SW_MINIMIZE, false},
        {"stopped", plat::SW_SHOW, true},
    };
    WinForm owner;  // the main window, say
    owner.deleteOnClose = false;
    owner.quitWhenLast = false;
    ASSERT_TRUE(owner.Create(plat::kNoWindow, 0));
    const std::string go = Path("go-on");
    // The report comes once the test says so; the output goes on after it,
    // from the script and from a process it started that outlives it.
    const std::string code = "import os, subprocess, sys, time, rp\nprint('before', flush=True)\n"
                             "while not os.path.exists(r'" + go + "'): time.sleep(0.05)\n"
                             "rp.dashboard()\nprint('after the report', flush=True)\n"
                             "subprocess.Popen([sys.executable, '-c', 'import time; time.sleep(0.5); "
                             "print(\"from its child\")'])\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(go);
        form->Show(true);
        RunCode(code);
        ASSERT_NE(form->runningDialog, nullptr);
        plat::ShowWindow(form->Handle(), c.show);
        bool overWhileOpen = false;
        load_rule::Deadline deadline{std::chrono::seconds(20)};
        plat::fake::SetMessageBoxResponder([&](const plat::fake::MessageBoxCall&) {
            if (c.stop && Console() == "before\n" && form->runningDialog != nullptr)
                plat::SendMessage(form->runningDialog->Handle(), plat::WM_COMMAND, plat::IDOK, 0);
            if (!c.stop && Console() == "before\n") std::ofstream(go).put('\n');
            overWhileOpen = !form->HasRunUnderWay();
            return overWhileOpen || deadline.Passed() ? plat::IDOK : 0;
        });
        plat::MessageBox(owner.Handle(), "open while the run goes on", "", plat::MB_OK);
        EXPECT_TRUE(overWhileOpen) << "the run was not read while the box was open: " << Console();
        EXPECT_EQ(form->runningDialog, nullptr);
        if (c.stop) {
            EXPECT_EQ(Console(), std::string("before\n") + PythonForm::kRunStopped + "\n");
            EXPECT_TRUE(form->reportTabs.empty());
        } else {
            EXPECT_EQ(Console(), "before\nDashboard saved to " + BaseFolder + "/report/dash.html\n"
                                 "after the report\nfrom its child\n");
            EXPECT_EQ(form->reportTabs.size(), 1u);
        }
        form->SetCode("");
    }
    plat::fake::SetMessageBoxResponder(nullptr);
    owner.Close();
}

// A run waiting for the interpreter's check leaves the other window's run
// alone: refused, it ends nothing; started, it ends the other run, child and
// all, and that window's console says why below the output it had.
TEST_F(PythonFormTest, AWaitingRunEndsTheOtherWindowsRunOnlyWhenItStarts) {
    const std::string interpreter = Put("interpreter.sh", "#!/bin/sh\necho run by the waiting window\n");
    fs::permissions(interpreter, fs::perms::owner_all);
    form->interpreter = interpreter;
    form->SetCode("print('waiting window')\n# rp.dashboard(\n");

    PythonForm other(plat::kNoWindow);
    const std::string go = Path("go-on");
    other.SetCode("import os, time, rp\nprint(os.getpid(), flush=True)\n"
                  "while not os.path.exists(r'" + go + "'): time.sleep(0.05)\nrp.dashboard()\n");
    // As the loops do (the polls stand in for the loops' timers).
    const auto pollBoth = [&] {
        form->PollPythonOutput();
        other.PollPythonOutput();
        plat::PumpMessages();
    };
    const auto startOther = [&] {
        fs::remove(go);
        ASSERT_TRUE(other.WriteBacktestScript());
        ASSERT_TRUE(other.IsRunning());
        load_rule::Deadline deadline{std::chrono::seconds(10)};
        while (!plat::ConsoleGetText(other.console).ends_with('\n')) {
            ASSERT_FALSE(deadline.Passed());
            pollBoth();
        }
    };
    // The last verdict on its interpreter a fault, the waiting window's run
    // waits for a walk, which finds the interpreter as `safe` says.
    const auto waitForFormsCheck = [&](bool safe) {
        fs::permissions(interpreter, fs::perms::others_write, fs::perm_options::add);
        ASSERT_FALSE(InterpreterCheck::Program().CheckNow(interpreter, BaseFolder).empty());
        if (safe) fs::permissions(interpreter, fs::perms::others_write, fs::perm_options::remove);
        ASSERT_TRUE(form->WriteBacktestScript());
        ASSERT_FALSE(form->IsRunning()) << "the run did not wait for the check";
        InterpreterCheck::Program().WaitForCheck();
        load_rule::Deadline deadline{std::chrono::seconds(10)};
        while (form->HasRunUnderWay() && !form->IsRunning()) {
            ASSERT_FALSE(deadline.Passed());
            pollBoth();
        }
    };

    // Refused: the other run goes on with its dialog, and its report opens.
    startOther();
    waitForFormsCheck(false);
    ASSERT_EQ(plat::fake::MessageBoxes().size(), 1u);
    EXPECT_NE(plat::fake::MessageBoxes()[0].text.find("Python 執行環境不安全"), std::string::npos);
    EXPECT_TRUE(other.IsRunning());
    std::ofstream(go).put('\n');
    load_rule::Deadline deadline{std::chrono::seconds(10)};
    while (other.HasRunUnderWay() && !deadline.Passed()) pollBoth();
    EXPECT_EQ(other.reportTabs.size(), 1u);
    EXPECT_EQ(plat::ConsoleGetText(other.console).find(PythonForm::kRunEndedByAnother), std::string::npos);
    other.CloseReportTabs();

    // Started: the other run ends with it, child and all.
    startOther();
    const std::string otherOutput = plat::ConsoleGetText(other.console);
    const int otherChild = std::atoi(otherOutput.c_str());
    ASSERT_GT(otherChild, 0) << otherOutput;
    waitForFormsCheck(true);
    deadline = load_rule::Deadline{std::chrono::seconds(10)};
    while (form->HasRunUnderWay() && !deadline.Passed()) pollBoth();
    EXPECT_EQ(Console(), "run by the waiting window\n");
    EXPECT_FALSE(other.HasRunUnderWay());
    EXPECT_NE(::kill(otherChild, 0), 0) << "the other run's child runs on";
    EXPECT_EQ(plat::ConsoleGetText(other.console), otherOutput + PythonForm::kRunEndedByAnother + "\n");
    EXPECT_TRUE(other.reportTabs.empty()) << "the ended run's report opened";
}

// The window a run belongs to is never looked up once it is gone, even when
// its window went before the editor's own close: the next run, in another
// window, starts as if there had been none.
TEST_F(PythonFormTest, AWindowGoneWithItsRunLeavesNothingForTheNextRunToReach) {
    RunCode("import time\nprint('slow', flush=True)\ntime.sleep(30)\n# rp.dashboard(\n");
    ASSERT_TRUE(PollUntil([&] { return Console() == "slow\n"; })) << Console();
    form->WinForm::Close();  // the window first, then the form
    form.reset();
    PythonForm other(plat::kNoWindow);
    other.SetCode("print('quick')\n# rp.dashboard(\n");
    ASSERT_TRUE(other.WriteBacktestScript());
    load_rule::Deadline deadline{std::chrono::seconds(10)};
    while (other.HasRunUnderWay() && !deadline.Passed()) other.PollPythonOutput();
    EXPECT_FALSE(other.HasRunUnderWay());
    EXPECT_EQ(plat::ConsoleGetText(other.console), "quick\n");
}

TEST_F(PythonFormTest, TabLabelsAndTheConsoleUseTheProgramsFaceAt20Pixels) {
    const plat::fake::Control* tabs = plat::fake::ControlOf(form->tabs);
    EXPECT_EQ(tabs->fontFace, "微軟正黑體");
    EXPECT_EQ(tabs->fontHeight, static_cast<int>(form->ScaleForDpi(20)));
    EXPECT_EQ(tabs->selectedTabColor, plat::Rgb(41, 43, 97));
    EXPECT_EQ(tabs->unselectedTabColor, plat::Rgb(147, 148, 174));
    RunCode("print(1)\n# rp.dashboard(\n");
    ASSERT_NE(form->console, plat::kNoWindow);
    EXPECT_EQ(plat::fake::ControlOf(form->console)->fontFace, "微軟正黑體");
    EXPECT_EQ(plat::fake::ControlOf(form->console)->fontHeight, 20);
}

TEST_F(PythonFormTest, RunningDialogIsBuiltFromItsControlTable) {
    RunCode("import time\ntime.sleep(30)\n# rp.dashboard(\n");
    ASSERT_NE(form->runningDialog, nullptr);
    const plat::WindowId dialog = form->runningDialog->Handle();
    struct Row {
        int id;
        plat::NativeKind kind;
        const char* text;
        plat::Rect pixels;  // the table's dialog units in its font at 96 DPI (the fake's 8 x 16 base units)
    } rows[] = {{191, plat::NativeKind::Static, "icons/191.png", {4, 4, 396, 164}},
                {192, plat::NativeKind::Static, "icons/192.png", {4, 4, 396, 164}},
                {0, plat::NativeKind::Static, "回測進行中，請稍候片刻....", {4, 172, 396, 200}},
                {1, plat::NativeKind::Button, "中斷", {92, 216, 308, 244}}};
    ASSERT_EQ(plat::GetChildCount(dialog), 4);
    for (int i = 0; i < 4; ++i) {
        const plat::WindowId control = plat::GetChild(dialog, i);
        EXPECT_EQ(plat::GetControlId(control), rows[i].id) << i;
        EXPECT_EQ(plat::GetNativeKind(control), rows[i].kind) << i;
        const std::string text = plat::GetWindowText(control);
        EXPECT_TRUE(text.size() >= std::string(rows[i].text).size() &&
                    text.compare(text.size() - std::string(rows[i].text).size(), std::string::npos, rows[i].text) == 0)
            << i << ": " << text;  // a picture's text is its file, below the resource folder
        EXPECT_EQ(plat::fake::Native(control)->window, rows[i].pixels) << i;
    }
    EXPECT_EQ(plat::GetWindowRect(dialog).Width(), 400);
    EXPECT_EQ(plat::GetWindowRect(dialog).Height(), 266);
    EXPECT_EQ(plat::GetWindowText(dialog), "回測進行中");
    EXPECT_FALSE(plat::IsWindowVisible(plat::GetChild(dialog, 1)));
    // A white panel over the client area (inside the one-pixel border) with rounded corners and its
    // outline, kept above the editor's window.
    plat::fake::Paint(dialog);
    const std::vector<std::string>& painted = plat::fake::Native(dialog)->painted;
    ASSERT_FALSE(painted.empty());
    EXPECT_EQ(painted.back(), "round 0,0,398,264 corner 20 fill #ffffff outline #9394ae");
    EXPECT_EQ(plat::GetWindowOwner(dialog), form->Handle());
    EXPECT_FALSE(plat::fake::Native(dialog)->modal) << "the editor stays usable";
}

// The main window that hosts the docked editor; counts command 234.
class HostForm : public WinForm {
public:
    std::string ClassName() const override { return "EditorHost"; }
    plat::LResult WndProc(std::uint32_t m, plat::WParam w, plat::LParam l) override {
        if (m == plat::WM_COMMAND && (w & 0xFFFF) == PythonForm::kOwnWindow) ++dockCommands;
        return WinForm::WndProc(m, w, l);
    }
    int dockCommands = 0;
};

TEST_F(PythonFormTest, OwnWindowButtonUndocksAndClosingDocksAgain) {
    HostForm hostForm;
    hostForm.deleteOnClose = false;
    hostForm.isMainForm = true;
    ASSERT_TRUE(hostForm.Create(plat::kNoWindow, 2));
    hostForm.SetBounds(0, 0, 802, 602);
    hostForm.Show(true);
    {
        PythonForm docked(hostForm.Handle());
        docked.Show(true);
        docked.SetCode("print(1)");
        const plat::WindowId editor = docked.Handle();
        ASSERT_EQ(plat::GetParent(editor), hostForm.Handle());
        EXPECT_FALSE(docked.IsDetached());
        EXPECT_FALSE(plat::ToolbarIsButtonEnabled(docked.toolbar, PythonForm::kSave));

        ASSERT_TRUE(plat::fake::UserClicksToolbar(docked.ownWindowToolbar, PythonForm::kOwnWindow));
        EXPECT_TRUE(docked.IsDetached());
        EXPECT_EQ(plat::GetParent(editor), plat::kNoWindow);
        EXPECT_EQ(plat::GetChildCount(hostForm.Handle()), 0);
        EXPECT_EQ(plat::fake::Native(editor)->parent, plat::kNoWindow);
        EXPECT_EQ(plat::GetWindowStyle(editor) & plat::WS_CHILD, 0u);
        EXPECT_EQ(plat::GetWindowStyle(editor) & plat::WS_CAPTION, plat::WS_CAPTION);
        EXPECT_TRUE(plat::IsZoomed(editor));
        EXPECT_TRUE(plat::IsWindowVisible(editor));
        EXPECT_EQ(hostForm.dockCommands, 1);
        // Floating, the button is off: only the close button docks it again.
        EXPECT_FALSE(plat::ToolbarIsButtonEnabled(docked.ownWindowToolbar, PythonForm::kOwnWindow));

        plat::SendMessage(editor, plat::WM_CLOSE, 0, 0);
        EXPECT_TRUE(plat::IsWindow(editor));
        EXPECT_FALSE(docked.IsDetached());
        EXPECT_EQ(plat::GetParent(editor), hostForm.Handle());
        EXPECT_EQ(plat::fake::Native(editor)->parent, hostForm.Handle());
        EXPECT_NE(plat::GetWindowStyle(editor) & plat::WS_CHILD, 0u);
        EXPECT_EQ(plat::GetWindowStyle(editor) & plat::WS_CAPTION, 0u);
        EXPECT_FALSE(plat::IsZoomed(editor));
        EXPECT_EQ(plat::GetClientRect(editor), plat::GetClientRect(hostForm.Handle()));
        EXPECT_TRUE(plat::ToolbarIsButtonEnabled(docked.ownWindowToolbar, PythonForm::kOwnWindow));
        EXPECT_EQ(hostForm.dockCommands, 2);
        std::string code;
        ASSERT_TRUE(docked.GetCode(code));
        EXPECT_EQ(code, "print(1)");

        // A docked editor ignores WM_CLOSE.
        plat::SendMessage(editor, plat::WM_CLOSE, 0, 0);
        EXPECT_EQ(plat::GetParent(editor), hostForm.Handle());
        EXPECT_EQ(hostForm.dockCommands, 2);
    }
    hostForm.isMainForm = false;
    hostForm.Close();
}

// ---- The editor control's rules ----

class EditorRules : public PythonFormTest {
protected:
    plat::WindowId Editor() const { return form->editor->Handle(); }
    const plat::fake::Control& Record() const { return *plat::fake::ControlOf(Editor()); }
};

TEST_F(EditorRules, GutterHasThreeDigitsUntilTheLineBelowTheViewReachesAThousand) {
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "x\n";
    form->SetCode(text);
    plat::fake::SetEditorLinesOnScreen(Editor(), 30);
    struct Case {
        int first;
        int digits;
    } cases[] = {{0, 3}, {968, 3}, {969, 4}, {2000, 4}, {0, 3}};
    for (const Case& c : cases) {
        plat::EditorScrollToLine(Editor(), c.first);  // the repaint sizes the gutter
        EXPECT_EQ(plat::EditorGutterWidth(Editor()), c.digits * 7 + 8) << c.first;
    }
    const int table[][2] = {{0, 3}, {999, 3}, {1000, 4}, {99999, 5}, {-1, 3}};
    for (const auto& [line, digits] : table) EXPECT_EQ(ScintillaEdit::LineNumberDigits(line), digits);
}

TEST_F(EditorRules, ControlCharactersAreNeverTyped) {
    form->SetCode("");
    for (char32_t ch : {U'\x01', U'\x1f', U'\x7f', U'\t', U'\r'}) EXPECT_FALSE(plat::fake::UserTypesCharacter(Editor(), ch));
    EXPECT_TRUE(plat::fake::UserTypesCharacter(Editor(), U'a'));
    EXPECT_EQ(plat::EditorGetText(Editor()), "a");
    EXPECT_TRUE(plat::EditorUndo(Editor()));
    EXPECT_EQ(plat::EditorGetText(Editor()), "");
}

TEST_F(EditorRules, RightClickReachesTheControlOnlyInTheGutter) {
    EXPECT_FALSE(plat::fake::UserRightClicks(Editor(), false));
    EXPECT_TRUE(plat::fake::UserRightClicks(Editor(), true));
    EXPECT_EQ(Record().caretMoves, 1);
}

TEST_F(EditorRules, WheelScrollsSidewaysOrGoesToTheParent) {
    plat::fake::UserTurnsWheel(Editor(), false, -120, true, false);  // towards the user: right
    EXPECT_EQ(Record().horizontalSteps, 3);
    plat::fake::UserTurnsWheel(Editor(), false, 120, true, false);
    plat::fake::UserTurnsWheel(Editor(), true, 120, false, false);
    EXPECT_EQ(Record().horizontalSteps, 1);
    plat::fake::UserTurnsWheel(Editor(), false, 120, false, false);
    EXPECT_EQ(Record().verticalWheels, 1);
    plat::fake::ClearCalls();
    plat::fake::UserTurnsWheel(Editor(), false, 120, true, true);
    EXPECT_EQ(Record().verticalWheels, 1);
    EXPECT_EQ(Record().horizontalSteps, 1);
}

TEST_F(EditorRules, SetTextOnAReadOnlyEditorKeepsItReadOnly) {
    plat::EditorSetReadOnly(Editor(), true);
    form->SetCode("new");
    EXPECT_EQ(plat::EditorGetText(Editor()), "new");
    EXPECT_TRUE(form->editor->IsReadOnly());
    EXPECT_FALSE(plat::fake::UserTypes(Editor(), "typed"));
    EXPECT_FALSE(Enabled(PythonForm::kPaste));
}

// ---- The web view window ----

class WebViewFormTest : public PythonFormTest {
protected:
    // A view on the test's stack: closing it does not delete it.
    struct View : WebViewForm {
        View() { deleteOnClose = false; }
    };
};

TEST_F(WebViewFormTest, FileAddressesRoundTripAnyName) {
    for (const std::string name : {"b.html", "s p.html", "a#b%20c.html", "回測 報告.html"}) {
        View view;
        ASSERT_TRUE(view.Create(form->Handle(), 2));
        view.NavigateToFile("/tmp/r/" + name);
        EXPECT_EQ(view.url.rfind("file:///tmp/r/", 0), 0u) << view.url;
        EXPECT_EQ(plat::WebViewGetUri(view.Handle()), view.url);
        EXPECT_EQ(view.GetFilePath(), "/tmp/r/" + name);
        view.Close();
    }
    View page;
    page.Navigate("https://example.test/a?file://x");
    EXPECT_EQ(page.GetFilePath(), "");
}

// Where each view may go. The service page's view keeps its pages and frames
// on the web page's own origin; the table's other hosts (the AI service, the
// management service, the download host) are reached by the program, never
// shown there. A report stays on itself.
// A link the member clicks elsewhere opens in the member's browser; a script,
// a redirect or a frame elsewhere is refused.
TEST_F(WebViewFormTest, EachViewGoesOnlyWhereItsPolicyLets) {
    const ServerTable saved = ActiveServerTable();
    ServerTable table = TestServerTable;
    table.entries[SERVER_AI_BASE_URL] = "https://ai.tarnwick.test:8443/tarnWickAiApi";
    table.entries[SERVER_MANAGEMENT_URL] = "https://member.tarnwick.test/NovenApi/dataTrans.do";
    table.entries[SERVER_PATCH_URL] = "https://download.tarnwick.test/files/Tarnwick_Patch.exe";
    table.entries[SERVER_WEB_PAGE_URL] = "https://www.tarnwick.test/Tarnwick/index";
    table.entries[SERVER_MENU_URL] = "https://download.tarnwick.test/upload/StrategyMenu/ST_Menu.json";
    SetActiveServerTable(table);
    EXPECT_EQ(ServiceWebOrigins(table), std::vector<std::string>{"https://www.tarnwick.test"});
    // A page on this machine over plain http (the local services' kind of table): its own origin.
    ServerTable local = table;
    local.entries[SERVER_WEB_PAGE_URL] = "http://127.0.0.1:8080/Tarnwick/index";
    EXPECT_EQ(ServiceWebOrigins(local), std::vector<std::string>{"http://127.0.0.1:8080"});
    View service;
    ASSERT_TRUE(service.Create(form->Handle(), 2));
    service.Navigate(table[SERVER_WEB_PAGE_URL]);
    struct ReportView : WebViewForm {
        ReportView() : WebViewForm(Content::LocalFiles) { deleteOnClose = false; }
    } report;
    ASSERT_TRUE(report.Create(form->Handle(), 2));
    report.NavigateToFile("/tmp/r/report.html");

    using plat::WebNavigation;
    const WebNavigation show = WebNavigation::Show, browser = WebNavigation::OpenInBrowser,
                        refuse = WebNavigation::Refuse;
    struct Case {
        WebViewForm* view;
        const char* uri;
        bool clicked;
        WebNavigation expected;
    } cases[] = {
        {&service, "https://www.tarnwick.test/Tarnwick/index", false, show},
        {&service, "https://www.tarnwick.test/member/login?next=1", false, show},
        {&service, "https://WWW.tarnwick.test:443/news", false, show},
        {&service, "blob:https://www.tarnwick.test/4f2a", false, show},
        {&service, "about:blank", false, show},
        // The service page sending the window to another origin: its own host over http, another
        // port, a look-alike host, a user part in front of another host.
        {&service, "http://www.tarnwick.test/Tarnwick/index", false, refuse},
        {&service, "http://www.tarnwick.test/Tarnwick/index", true, browser},
        {&service, "https://ai.tarnwick.test/help", false, refuse},
        // The table's other hosts are the program's to reach, not the window's to show.
        {&service, "https://ai.tarnwick.test:8443/tarnWickAiApi/help", false, refuse},
        {&service, "https://ai.tarnwick.test:8443/help", true, browser},
        {&service, "https://member.tarnwick.test/NovenApi/dataTrans.do", false, refuse},
        {&service, "https://download.tarnwick.test/files/x.pdf", false, refuse},
        {&service, "https://download.tarnwick.test/files/x.pdf", true, browser},
        {&service, "https://www.tarnwick.test.evil.example/login", false, refuse},
        {&service, "https://www.tarnwick.test@evil.example/login", false, refuse},
        {&service, "https://evil.example/login", true, browser},
        {&service, "blob:https://evil.example/4f2a", false, refuse},
        {&service, "data:text/html,<form>", false, refuse},
        {&service, "file:///etc/passwd", true, refuse},
        {&service, "mailto:service@tarnwick.test", true, refuse},
        {&report, "file:///tmp/r/report.html", false, show},
        {&report, "file:///tmp/r/report.html#trades", true, show},
        {&report, "about:srcdoc", false, show},
        {&report, "file:///tmp/r/other.html", true, refuse},
        {&report, "https://www.tarnwick.test/Tarnwick/index", false, refuse},
        {&report, "https://www.tarnwick.test/Tarnwick/index", true, browser},
        {&report, "https://example.com/chart.html", false, refuse},
    };
    for (const Case& c : cases) {
        const plat::fake::Control* view = plat::fake::ControlOf(c.view->Handle());
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(plat::DecideWebNavigation(view->navigationPolicy, c.uri, view->uri, c.clicked), c.expected)
            << (c.view == &service ? "service " : "report ") << c.uri << (c.clicked ? " clicked" : "");
    }
    EXPECT_EQ(plat::fake::ControlOf(service.Handle())->navigationPolicy.scope, "服務網站的頁面");
    EXPECT_EQ(plat::fake::ControlOf(report.Handle())->navigationPolicy.scope, "這份回測報告");
    service.Close();
    report.Close();
    SetActiveServerTable(saved);
}

TEST_F(WebViewFormTest, MissingRunTimeNamesThePackageToInstallAndOpensNothing) {
    const std::string log = Path("opened.txt");
    Put("bin/xdg-open", "#!/bin/sh\nprintf '%s|' \"$@\" > " + log + "\n");
    fs::permissions(Path("bin/xdg-open"), fs::perms::owner_all);
    const testsupport::ScopedSetting path("PATH", (Path("bin") + ":" + std::getenv("PATH")).c_str());
    plat::fake::SetWebViewAvailable(false);
    View view;
    ASSERT_TRUE(view.Create(form->Handle(), 2));
    EXPECT_EQ(plat::GetNativeKind(view.Handle()), plat::NativeKind::Plain);
    plat::fake::SetMessageBoxResponder([](const plat::fake::MessageBoxCall&) { return plat::IDOK; });
    view.Navigate("https://example.test/");
    ASSERT_EQ(plat::fake::MessageBoxes().size(), 1u);
    const plat::fake::MessageBoxCall& box = plat::fake::MessageBoxes()[0];
    EXPECT_NE(box.text.find("WebKitGTK 4.1"), std::string::npos);
    EXPECT_NE(box.text.find("apt-get install libwebkit2gtk-4.1-0"), std::string::npos);
    EXPECT_EQ(box.text.find("WebView2"), std::string::npos);
    EXPECT_FALSE(fs::exists(log));  // no page is opened: there is no installer to download
    view.Close();
}

TEST_F(WebViewFormTest, SaveAsPdfPrintsPortraitToTheChosenFile) {
    View view;
    ASSERT_TRUE(view.Create(form->Handle(), 2));
    view.Navigate("https://example.test/");
    EXPECT_FALSE(view.SaveAsPdf("report", false));  // cancelled
    plat::fake::SetSaveDialogResponder([](const plat::fake::SaveDialogCall&) { return std::string("/tmp/x.pdf"); });
    EXPECT_TRUE(view.SaveAsPdf("report", false));
    EXPECT_EQ(plat::fake::SaveDialogs().back().proposedName, "report.pdf");
    ASSERT_EQ(plat::fake::ControlOf(view.Handle())->printedPdfs.size(), 1u);
    EXPECT_EQ(plat::fake::ControlOf(view.Handle())->printedPdfs[0], "/tmp/x.pdf portrait");
    view.Close();
}

}  // namespace
