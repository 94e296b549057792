// The web view on WebKitGTK under Xvfb: where its page may go, and what its
// bar says when a navigation is refused, when its web process ends, where
// WebKit's sandbox cannot start and where GLib's cache folder is not the
// program's own.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gtk_host.h"
#include "gui/GuiTestSupport.h"
#include "gui/WebViewSupport.h"
#include "plat/debug.h"
#include "plat/folders.h"
#include "plat/process.h"
#include "plat/webview.h"
#include "support/LoadRule.h"
#include "support/ScopedSetting.h"
#include "support/LocalServices.h"
#include "webview/WebViewForm.h"
#include "wickcenter/ServerTable.h"
#include "winform/WinForm.h"

namespace {

namespace fs = std::filesystem;
namespace gtk = plat::detail::gtk;

class HostWindow : public WinForm {
public:
    std::string ClassName() const override { return "WebNoticeHost"; }
};

// A window with one web view in it, showing the service's pages or a report.
class WebViewGui : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(plat::GetNativeDisplay(), nullptr) << "no X display: run under xvfb-run";
        host.deleteOnClose = false;
        host.quitWhenLast = false;
        ASSERT_TRUE(host.Create(plat::kNoWindow, 2));
        host.SetBounds(40, 40, 900, 600);
        host.Show(true);
    }
    void TearDown() override {
        for (WebViewForm* view : views_) view->Close();
        host.Close();
        plat::PumpMessages();
    }

    WebViewForm& MakeView(WebViewForm::Content content) {
        auto* view = new WebViewForm(content);  // deletes itself when closed
        views_.push_back(view);
        EXPECT_TRUE(view->Create(host.Handle(), 2));
        view->SetBounds(0, 0, 900, 600);
        view->Show(true);
        return *view;
    }
    static WebKitWebView* WebOf(WebViewForm& view) { return WebViewIn(view.Handle()); }
    static bool Shows(WebViewForm& view, const std::string& title) {
        const char* shown = webkit_web_view_get_title(WebOf(view));
        return !webkit_web_view_is_loading(WebOf(view)) && shown && title == shown;
    }
    static std::string Notice(WebViewForm& view) { return plat::WebViewNotice(view.Handle()); }
    // The bar's button with this label, when it is shown.
    static GtkWidget* ShownButton(GtkWidget* widget, const char* label) {
        if (GTK_IS_BUTTON(widget) && gtk_widget_get_visible(widget) &&
            gtk_button_get_label(GTK_BUTTON(widget)) && std::string(gtk_button_get_label(GTK_BUTTON(widget))) == label)
            return widget;
        GtkWidget* found = nullptr;
        if (GTK_IS_CONTAINER(widget) && gtk_widget_get_visible(widget)) {
            GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
            for (GList* it = children; it && !found; it = it->next) found = ShownButton(GTK_WIDGET(it->data), label);
            g_list_free(children);
        }
        return found;
    }

    HostWindow host;

private:
    std::vector<WebViewForm*> views_;
};

std::string Escaped(const std::string& text) {
    gchar* escaped = g_uri_escape_string(text.c_str(), nullptr, FALSE);
    std::string out = escaped;
    g_free(escaped);
    return out;
}

// The service's page (on the service's own https origin) has a frame from
// another origin and, once loaded, sends the window to plain http elsewhere:
// neither request leaves the program, the page stays, and the bar names the
// site it was kept from.
TEST_F(WebViewGui, TheServicePageCannotSendItsWindowNorTakeAFrameElsewhere) {
    LocalServices& services = LocalServices::Shared();
    ASSERT_TRUE(services.Running()) << services.Failure();
    ASSERT_TRUE(services.Reset());
    const char* savedCa = std::getenv("TARNWICK_CA_FILE");
    const std::string ca = savedCa ? savedCa : "";
    setenv("TARNWICK_CA_FILE", services.CaFile().c_str(), 1);
    // Both carry the run's token, so a request that did leave would be served and logged.
    const std::string framed = services.HttpUrl("/test/echo?framed&" + services.TokenQuery());
    const std::string elsewhere = "http://localhost:" + std::to_string(services.HttpPort()) + "/test/echo?moved&" +
                                  services.TokenQuery();
    const std::string page = "<html><head><title>service</title></head><body>服務<iframe src='" + framed +
                             "'></iframe><script>window.onload = function () { location.href = '" + elsewhere +
                             "'; };</script></body></html>";
    ASSERT_TRUE(services.SetScenario("/Tarnwick/index", "body=" + Escaped(page)));
    const ServerTable saved = ActiveServerTable();
    ServerTable table = saved;
    table.entries[SERVER_WEB_PAGE_URL] = services.HttpsUrl("/Tarnwick/index");
    SetActiveServerTable(table);

    WebViewForm& view = MakeView(WebViewForm::Content::NetworkPages);
    view.Navigate(table[SERVER_WEB_PAGE_URL]);
    const std::string site = "http://localhost:" + std::to_string(services.HttpPort());
    EXPECT_TRUE(PumpUntil([&] { return Notice(view).find(site) != std::string::npos; }, 30000)) << Notice(view);
    EXPECT_EQ(Notice(view), "已擋下「" + site + "」的頁面：這裡只顯示服務網站的頁面。");
    EXPECT_TRUE(Shows(view, "service"));
    EXPECT_EQ(plat::WebViewGetUri(view.Handle()), table[SERVER_WEB_PAGE_URL]);
    // The frame was decided before the page finished loading, the move after.
    EXPECT_EQ(services.RequestLog("/test/echo"), "");
    SetActiveServerTable(saved);
    services.Reset();
    if (ca.empty()) unsetenv("TARNWICK_CA_FILE");
    else setenv("TARNWICK_CA_FILE", ca.c_str(), 1);
}

// A link the member clicks to another site opens in the member's browser
// (the desktop's opener, here a stand-in that writes down what it was
// given), not in the program's window.
TEST_F(WebViewGui, AClickedLinkElsewhereOpensInTheMembersBrowser) {
    const std::string folder = plat::MakePrivateTempFolder("tvk-link-");
    ASSERT_FALSE(folder.empty());
    const std::string opened = folder + "/opened";
    const std::string opener = folder + "/xdg-open";
    FILE* script = std::fopen(opener.c_str(), "w");
    ASSERT_NE(script, nullptr);
    std::fprintf(script, "#!/bin/sh\nprintf '%%s' \"$1\" > '%s.tmp' && mv '%s.tmp' '%s'\n", opened.c_str(),
                 opened.c_str(), opened.c_str());
    std::fclose(script);
    fs::permissions(opener, fs::perms::owner_all);
    std::optional<testsupport::ScopedSetting> path;
    path.emplace("PATH", (folder + ":" + std::getenv("PATH")).c_str());
    const std::string target = "https://example.com/news?id=1";
    const std::string report = folder + "/links.html";
    FILE* page = std::fopen(report.c_str(), "w");
    ASSERT_NE(page, nullptr);
    std::fprintf(page, "<html><head><title>links</title></head><body style='margin:0'>"
                       "<a href='%s' style='display:block;width:100%%;height:400px'>新聞</a></body></html>",
                 target.c_str());
    std::fclose(page);
    WebViewForm& view = MakeView(WebViewForm::Content::LocalFiles);
    view.NavigateToFile(report);
    ASSERT_TRUE(PumpUntil([&] { return Shows(view, "links") && gtk_widget_get_mapped(GTK_WIDGET(WebOf(view))); },
                          20000));
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(WebOf(view)));
    for (const GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
        GdkEvent* click = NewEvent(type, window);
        click->button.button = GDK_BUTTON_PRIMARY;
        click->button.x = 100;
        click->button.y = 100;
        gtk_widget_event(GTK_WIDGET(WebOf(view)), click);
        gdk_event_free(click);
    }
    EXPECT_TRUE(PumpUntil([&] { return fs::exists(opened) && !Notice(view).empty(); }, 20000)) << Notice(view);
    path.reset();
    FILE* given = std::fopen(opened.c_str(), "r");
    ASSERT_NE(given, nullptr);
    char text[256] = {};
    std::fgets(text, sizeof text, given);
    std::fclose(given);
    EXPECT_EQ(std::string(text), target);
    EXPECT_EQ(Notice(view), "已在您的瀏覽器開啟「https://example.com」的連結。");
    EXPECT_EQ(plat::WebViewGetUri(view.Handle()), plat::FileUriFromPath(report));
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// A web process that ends (here killed) leaves the bar saying so; its
// button loads the page again in a new process and the bar goes.
TEST_F(WebViewGui, AnEndedWebProcessIsSaidAndItsPageLoadsAgain) {
    const std::string folder = plat::MakePrivateTempFolder("tvk-notice-");
    ASSERT_FALSE(folder.empty());
    const std::string report = folder + "/report.html";
    FILE* file = std::fopen(report.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("<html><head><title>report</title></head><body>回測</body></html>", file);
    std::fclose(file);
    WebViewForm& view = MakeView(WebViewForm::Content::LocalFiles);
    view.NavigateToFile(report);
    ASSERT_TRUE(PumpUntil([&] { return Shows(view, "report"); }, 20000));
    EXPECT_EQ(Notice(view), "");
    const std::vector<int> processes = OwnWebProcesses();
    ASSERT_FALSE(processes.empty());
    for (const int process : processes) kill(process, SIGKILL);

    ASSERT_TRUE(PumpUntil([&] { return !Notice(view).empty(); }, 20000));
    EXPECT_EQ(Notice(view), "顯示這個頁面的網頁程序意外結束了。按「重新載入」再試一次；一再發生時，請重新開啟程式。");
    GtkWidget* reload = ShownButton(gtk::EmbeddedControl(view.Handle()), "重新載入");
    ASSERT_NE(reload, nullptr);
    gtk_button_clicked(GTK_BUTTON(reload));
    EXPECT_TRUE(PumpUntil([&] { return Shows(view, "report") && Notice(view).empty(); }, 20000)) << Notice(view);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// ---- Where no web process may start ----

// What a run of a child test program wrote, and how it ended: `code` is -1
// where it did not start or did not end within the deadline.
struct ChildRun {
    std::string output;
    int code = -1;
};

// Runs `argv` (this test program again, for one case) with the setting
// `name` set to `value` in its environment only, reading what it writes until
// its output ends (it has exited) or the deadline passes.
ChildRun RunChild(const std::vector<std::string>& argv, const char* name, const std::string& value) {
    ChildRun run;
    plat::PipeEnd outputRead = plat::kNoPipe, outputWrite = plat::kNoPipe;
    if (!plat::CreatePipe(outputRead, outputWrite)) return run;
    plat::SpawnRequest request;
    request.argv = argv;
    request.output = outputWrite;
    request.error = outputWrite;
    setenv(name, value.c_str(), 1);
    plat::Process child;
    const bool started = child.Spawn(request);
    unsetenv(name);
    plat::ClosePipe(outputWrite);
    char buffer[4096];
    load_rule::Deadline deadline{std::chrono::seconds(60)};
    for (long got = started ? 1 : 0; got > 0 && !deadline.Passed();) {
        if (!plat::WaitPipeReadable(outputRead, 100)) continue;
        got = plat::ReadPipe(outputRead, buffer, sizeof buffer);
        if (got > 0) run.output.append(buffer, static_cast<std::size_t>(got));
    }
    plat::ClosePipe(outputRead);
    if (!started) {
        run.output += "(the child did not start)";
    } else if (!child.WaitForExit(1000) || !child.ExitCode(run.code)) {
        run.code = -1;
        run.output += "(no end within the deadline)";
    }
    return run;
}

// Set (to a part of the expected bar text) in the program this test starts
// in a user namespace of its own, where bubblewrap cannot make a sandbox.
constexpr char kChildSetting[] = "TARNWICK_TEST_SANDBOX_CHILD";

// WebKit would end the whole program at its first web process; instead no
// web process starts and the view says what failed and what to do. Run by
// the test below in a namespace where bubblewrap fails; skipped otherwise.
TEST_F(WebViewGui, SandboxChildSaysWhyNoPageShows) {
    const char* expected = std::getenv(kChildSetting);
    if (expected == nullptr) GTEST_SKIP() << "runs inside WhereTheSandboxCannotStartTheViewSaysWhy";
    WebViewForm& view = MakeView(WebViewForm::Content::LocalFiles);
    view.Navigate("about:blank");
    const std::string notice = Notice(view);
    EXPECT_NE(notice.find(expected), std::string::npos) << notice;
    EXPECT_NE(notice.find("sudo apt-get install bubblewrap xdg-dbus-proxy"), std::string::npos) << notice;
    EXPECT_NE(notice.find("重新開啟程式"), std::string::npos) << notice;
    EXPECT_TRUE(PumpUntil([&] {
        GtkWidget* box = gtk::EmbeddedControl(view.Handle());
        return box && gtk_widget_get_mapped(box) && !plat::WebViewNotice(view.Handle()).empty();
    }));
    // Nothing else can show here: the bar stays.
    EXPECT_EQ(ShownButton(gtk::EmbeddedControl(view.Handle()), "關閉"), nullptr);
    EXPECT_TRUE(OwnWebProcesses().empty());
}

// Set in the program the cache test below starts: a fresh process, whose
// GLib has not handed its cache folder to anybody yet.
constexpr char kCacheChildSetting[] = "TARNWICK_TEST_CACHE_CHILD";

// GLib reads its cache folder once and WebKit binds that folder, writable,
// into every web process: where GLib had read the member's before the
// program set its own, the log says so and no view starts a web process; its
// bar names the folder instead. Run by the test below; skipped otherwise.
TEST_F(WebViewGui, CacheChildSaysWhyNoPageShows) {
    const char* data = std::getenv(kCacheChildSetting);
    if (data == nullptr) GTEST_SKIP() << "runs inside WhereGLibReadItsCacheFolderFirstNoWebProcessStarts";
    const std::string membersCache = g_get_user_cache_dir();  // asked before the program sets its own
    setenv("XDG_DATA_HOME", data, 1);
    std::string logged;
    plat::SetDebugSink([&](std::string_view text) { logged.append(text); });
    EXPECT_EQ(plat::UseOwnCacheFolders(), "");
    plat::SetDebugSink({});
    EXPECT_NE(logged.find("cache: GLib had read its cache folder (" + membersCache + ") before the program set its own"),
              std::string::npos)
        << logged;
    for (const WebViewForm::Content content : {WebViewForm::Content::LocalFiles, WebViewForm::Content::NetworkPages}) {
        WebViewForm& view = MakeView(content);
        view.Navigate("about:blank");
        EXPECT_EQ(Notice(view), "網頁無法顯示：網頁程序的快取資料夾不是本程式專用的資料夾（" + membersCache +
                                    "），所以不啟動網頁程序。請重新開啟程式。");
        EXPECT_TRUE(PumpUntil([&] {
            GtkWidget* box = gtk::EmbeddedControl(view.Handle());
            return box && gtk_widget_get_mapped(box);
        }));
        EXPECT_EQ(ShownButton(gtk::EmbeddedControl(view.Handle()), "關閉"), nullptr);
    }
    EXPECT_TRUE(OwnWebProcesses().empty());
}

// Runs the case above in a fresh start of this test program, which must pass.
TEST_F(WebViewGui, WhereGLibReadItsCacheFolderFirstNoWebProcessStarts) {
    if (std::getenv(kCacheChildSetting) != nullptr) GTEST_SKIP() << "already the child";
    const std::string folder = plat::MakePrivateTempFolder("tvk-cache-");
    ASSERT_FALSE(folder.empty());
    const ChildRun run = RunChild(
        {fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=WebViewGui.CacheChildSaysWhyNoPageShows"},
        kCacheChildSetting, folder);
    EXPECT_EQ(run.code, 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// Without an executable bubblewrap, and without namespaces to make: this
// test program runs the case above again in a user namespace where the
// sandbox is made to fail that way, and that run must pass.
TEST_F(WebViewGui, WhereTheSandboxCannotStartTheViewSaysWhy) {
    if (std::getenv(kChildSetting) != nullptr) GTEST_SKIP() << "already the child";
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    struct Case {
        const char* prepare;  // run as root of the namespace before the child
        const char* said;
    } cases[] = {
        {"mount --bind /dev/null /usr/bin/bwrap", "找不到可執行的 bubblewrap（/usr/bin/bwrap）"},
        {"echo 0 > /proc/sys/user/max_mnt_namespaces", "bubblewrap 無法建立沙箱：bwrap:"},
    };
    for (const Case& c : cases) {
        const ChildRun run = RunChild(
            {"unshare", "--user", "--map-root-user", "--mount", "sh", "-c",
             std::string(c.prepare) + " && exec \"$0\" --gtest_filter=WebViewGui.SandboxChildSaysWhyNoPageShows", self},
            kChildSetting, c.said);
        EXPECT_EQ(run.code, 0) << c.prepare << "\n" << run.output;
        EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << c.prepare << "\n" << run.output;
    }
}

}  // namespace
