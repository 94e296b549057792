// Downloads from a page, on WebKitGTK under Xvfb, against the local services'
// attachments: nothing is written, replaced or hidden without the member's
// answer in a save dialog that is modal above the page's window and names the
// file and its site, and a download from a frame is asked about the same way.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "gtk_host.h"
#include "gui/GuiTestSupport.h"
#include "gui/WebViewSupport.h"
#include "plat/folders.h"
#include "plat/webview.h"
#include "support/LocalServices.h"
#include "webview/WebViewForm.h"
#include "wickcenter/ServerTable.h"
#include "winform/WinForm.h"

namespace {

namespace fs = std::filesystem;
namespace gtk = plat::detail::gtk;

// Counts the closes that reach it.
class PageWindow : public WinForm {
public:
    std::string ClassName() const override { return "DownloadPageWindow"; }
    plat::LResult WndProc(std::uint32_t m, plat::WParam w, plat::LParam l) override {
        if (m == plat::WM_CLOSE) ++closes;
        return WinForm::WndProc(m, w, l);
    }
    int closes = 0;
};

// What a dialog showed when the member answered it.
struct Seen {
    bool chooser = false;  // else a message box
    std::string title;
    std::string text;  // the chooser's note, or the box's message
    std::string proposedName;
    bool modal = false;
    bool aboveThePage = false;
};

// One answer: to a chooser, save as `name` in `folder` (cancel when the name
// is empty); to a message box, the response.
struct Answer {
    bool chooser = true;
    std::string folder;
    std::string name;
    GtkResponseType response = GTK_RESPONSE_CANCEL;
};

Answer SaveAs(const std::string& folder, const std::string& name) {
    return Answer{true, folder, name, GTK_RESPONSE_ACCEPT};
}
Answer CancelSaving() { return Answer{}; }
Answer Reply(GtkResponseType response) { return Answer{false, "", "", response}; }

std::string LabelTexts(GtkWidget* widget) {
    if (GTK_IS_LABEL(widget)) return gtk_label_get_text(GTK_LABEL(widget));
    std::string text;
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* it = children; it; it = it->next) text += LabelTexts(GTK_WIDGET(it->data));
        g_list_free(children);
    }
    return text;
}

// Plays the member: answers each dialog that appears with the next answer,
// from a timer that runs inside the dialog's own loop.
class Member {
public:
    explicit Member(GtkWindow* page) : page_(page) { timer_ = g_timeout_add(20, &Member::Look, this); }
    ~Member() { g_source_remove(timer_); }
    void Expect(std::vector<Answer> answers) { answers_.assign(answers.begin(), answers.end()); }
    bool Done() const { return answers_.empty(); }
    std::vector<Seen> seen;
    // Called when a dialog is first seen; the answer waits while `hold` says so.
    std::function<void(GtkWidget* dialog)> onSeen;
    std::function<bool()> hold;

private:
    static gboolean Look(gpointer self) {
        static_cast<Member*>(self)->AnswerOpenDialog();
        return G_SOURCE_CONTINUE;
    }
    void AnswerOpenDialog() {
        GList* tops = gtk_window_list_toplevels();
        for (GList* it = tops; it; it = it->next) {
            GtkWidget* dialog = GTK_WIDGET(it->data);
            const bool chooser = GTK_IS_FILE_CHOOSER_DIALOG(dialog);
            // Marked on the dialog itself: a new dialog may reuse a freed one's address.
            if ((!chooser && !GTK_IS_MESSAGE_DIALOG(dialog)) || !gtk_widget_get_visible(dialog) ||
                g_object_get_data(G_OBJECT(dialog), "answered"))
                continue;
            if (!g_object_get_data(G_OBJECT(dialog), "seen")) See(dialog, chooser);
            if (!Ready(dialog, chooser)) continue;
            g_object_set_data(G_OBJECT(dialog), "answered", GINT_TO_POINTER(1));
            gtk_dialog_response(GTK_DIALOG(dialog), current_.response);
        }
        g_list_free(tops);
    }
    // Records what the dialog shows and takes the next answer (cancel when
    // none is left); a chooser is given the folder and name to save as.
    void See(GtkWidget* dialog, bool chooser) {
        g_object_set_data(G_OBJECT(dialog), "seen", GINT_TO_POINTER(1));
        const char* title = gtk_window_get_title(GTK_WINDOW(dialog));
        Seen look{chooser, title ? title : "", "", "", gtk_window_get_modal(GTK_WINDOW(dialog)) == TRUE,
                  gtk_window_get_transient_for(GTK_WINDOW(dialog)) == page_};
        if (chooser) {
            GtkFileChooser* files = GTK_FILE_CHOOSER(dialog);
            if (GtkWidget* note = gtk_file_chooser_get_extra_widget(files)) look.text = LabelTexts(note);
            gchar* name = gtk_file_chooser_get_current_name(files);
            look.proposedName = name ? name : "";
            g_free(name);
        } else {
            look.text = LabelTexts(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog)));
        }
        seen.push_back(look);
        if (onSeen) onSeen(dialog);
        current_ = answers_.empty() ? Answer{chooser, "", "", GTK_RESPONSE_CANCEL} : answers_.front();
        if (!answers_.empty()) answers_.pop_front();
        EXPECT_EQ(current_.chooser, chooser) << "dialog " << seen.size() << ": " << look.title;
        if (chooser && !current_.name.empty()) {
            gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), current_.folder.c_str());
            gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), current_.name.c_str());
        }
    }
    // A chooser takes a folder while it loads it: it answers once it names
    // the file it was given. One that never does is cancelled after 20 s, so
    // the test fails instead of waiting for ever inside the dialog's loop.
    bool Ready(GtkWidget* dialog, bool chooser) {
        if (hold && hold()) return false;
        if (!chooser || current_.name.empty()) return true;
        gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
        const bool ready = file && current_.folder + "/" + current_.name == file;
        g_free(file);
        const int waited = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(dialog), "waited")) + 1;
        g_object_set_data(G_OBJECT(dialog), "waited", GINT_TO_POINTER(waited));
        if (ready || waited < 1000) return ready;
        ADD_FAILURE() << "the chooser never took " << current_.folder << "/" << current_.name;
        current_.response = GTK_RESPONSE_CANCEL;
        return true;
    }

    GtkWindow* page_;
    guint timer_ = 0;
    std::deque<Answer> answers_;
    Answer current_;
};

// How the downloads of the view ended, in order.
struct Outcomes {
    std::vector<std::string> ends;  // "finished" or "failed"
};

// A download that failed is also reported finished, after the failure.
void OnFinished(WebKitDownload* download, gpointer outcomes) {
    if (!g_object_get_data(G_OBJECT(download), "failed")) static_cast<Outcomes*>(outcomes)->ends.push_back("finished");
}
void OnFailed(WebKitDownload* download, GError*, gpointer outcomes) {
    g_object_set_data(G_OBJECT(download), "failed", GINT_TO_POINTER(1));
    static_cast<Outcomes*>(outcomes)->ends.push_back("failed");
}
void OnStarted(WebKitWebContext*, WebKitDownload* download, gpointer outcomes) {
    g_signal_connect(download, "finished", G_CALLBACK(OnFinished), outcomes);
    g_signal_connect(download, "failed", G_CALLBACK(OnFailed), outcomes);
}

class WebDownloads : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(plat::GetNativeDisplay(), nullptr) << "no X display: run under xvfb-run";
        ASSERT_TRUE(services.Running()) << services.Failure();
        char pattern[] = "/tmp/tvk-downloads-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        unique = fs::path(folder).filename().string().substr(std::string("tvk-downloads-").size());
        // The service's page comes from the local services, so the view shows their pages and
        // frames as it shows the service's own.
        savedTable = ActiveServerTable();
        ServerTable table = savedTable;
        table.entries[SERVER_WEB_PAGE_URL] = services.HttpUrl("/Tarnwick/index");
        SetActiveServerTable(table);
        page.deleteOnClose = false;
        page.quitWhenLast = false;
        ASSERT_TRUE(page.Create(plat::kNoWindow, 2));
        view.deleteOnClose = false;
        view.quitWhenLast = false;
        ASSERT_TRUE(view.Create(page.Handle(), 2));
        page.SetBounds(40, 40, 800, 600);
        view.SetBounds(0, 0, 800, 600);
        page.Show(true);
        view.Show(true);
        web = WebViewIn(view.Handle());
        watch = g_signal_connect(webkit_web_view_get_context(web), "download-started", G_CALLBACK(OnStarted),
                                 &outcomes);
        member = std::make_unique<Member>(GTK_WINDOW(gtk::TopLevelWidget(page.Handle())));
    }
    void TearDown() override {
        member.reset();
        if (web) g_signal_handler_disconnect(webkit_web_view_get_context(web), watch);
        view.Close();
        page.Close();
        plat::PumpMessages();
        SetActiveServerTable(savedTable);
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    std::string Attachment(const std::string& name) const {
        gchar* escaped = g_uri_escape_string(name.c_str(), nullptr, FALSE);
        // A web view sends no header of the test's: the run's token rides in the query.
        const std::string url =
            services.HttpUrl("/test/attachment?name=" + std::string(escaped) + "&" + services.TokenQuery());
        g_free(escaped);
        return url;
    }
    // Starts the download and waits until it has ended and every answer was given.
    bool Download(const std::string& url, std::vector<Answer> answers) {
        member->Expect(std::move(answers));
        const std::size_t before = outcomes.ends.size();
        view.Navigate(url);
        return PumpUntil([&] { return outcomes.ends.size() > before && member->Done(); }, 60000);
    }
    std::string LastEnd() const { return outcomes.ends.empty() ? "" : outcomes.ends.back(); }
    std::set<std::string> Files() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
        return names;
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    // Nothing of this test reached the places a browser saves to by itself.
    void ExpectNothingInTheUsualPlaces() const {
        for (const char* place : {g_get_home_dir(), g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)}) {
            if (place == nullptr) continue;
            for (const auto& entry : fs::directory_iterator(place, fs::directory_options::skip_permission_denied))
                EXPECT_EQ(entry.path().filename().string().find(unique), std::string::npos) << entry.path();
        }
    }

    LocalServices& services = LocalServices::Shared();
    ServerTable savedTable;
    std::string folder;
    std::string unique;
    PageWindow page;
    WebViewForm view;
    WebKitWebView* web = nullptr;
    gulong watch = 0;
    Outcomes outcomes;
    std::unique_ptr<Member> member;
};

TEST_F(WebDownloads, NothingIsWrittenReplacedOrHiddenWithoutTheMembersAnswer) {
    // Before the member may be asked (the service page behind the login), a
    // download ends at once, unasked.
    EXPECT_FALSE(plat::WebViewDownloadsAllowed(view.Handle()));
    ASSERT_TRUE(Download(Attachment("early-" + unique + ".txt"), {}));
    EXPECT_EQ(LastEnd(), "failed");
    EXPECT_TRUE(member->seen.empty());

    view.AllowDownloads(true);
    ASSERT_TRUE(plat::WebViewDownloadsAllowed(view.Handle()));
    // A dot-file offered without its dot; typed with one, refused and asked again.
    const std::string dotName = ".profile-" + unique;
    ASSERT_TRUE(Download(Attachment(dotName),
                         {SaveAs(folder, dotName), Reply(GTK_RESPONSE_OK), CancelSaving()}));
    EXPECT_EQ(LastEnd(), "failed");
    ASSERT_EQ(member->seen.size(), 3u);
    const Seen& offer = member->seen[0];
    EXPECT_TRUE(offer.chooser);
    EXPECT_EQ(offer.proposedName, dotName.substr(1));
    EXPECT_NE(offer.title.find(dotName.substr(1)), std::string::npos) << offer.title;
    EXPECT_NE(offer.text.find(services.HttpUrl("")), std::string::npos) << "the site is named: " << offer.text;
    EXPECT_TRUE(offer.modal);
    EXPECT_TRUE(offer.aboveThePage);
    EXPECT_NE(member->seen[1].text.find("隱藏檔"), std::string::npos) << member->seen[1].text;
    EXPECT_TRUE(member->seen[1].modal && member->seen[1].aboveThePage);
    EXPECT_TRUE(member->seen[2].chooser);
    EXPECT_TRUE(Files().empty());

    // A file of the same name is replaced only on a second yes.
    const std::string same = "same-" + unique + ".txt";
    std::ofstream(folder + "/" + same) << "mine";
    member->seen.clear();
    ASSERT_TRUE(Download(Attachment(same), {SaveAs(folder, same), Reply(GTK_RESPONSE_NO), CancelSaving()}));
    EXPECT_EQ(LastEnd(), "failed");
    ASSERT_EQ(member->seen.size(), 3u);
    EXPECT_NE(member->seen[1].text.find("已經存在"), std::string::npos) << member->seen[1].text;
    EXPECT_EQ(Read(folder + "/" + same), "mine");
    EXPECT_EQ(Files(), std::set<std::string>{same});
    ExpectNothingInTheUsualPlaces();
}

TEST_F(WebDownloads, TheMembersAnswerSavesWhereTheyChose) {
    view.AllowDownloads(true);
    ASSERT_TRUE(plat::WebViewDownloadsAllowed(view.Handle()));
    const std::string same = "same-" + unique + ".txt";
    std::ofstream(folder + "/" + same) << "mine";
    ASSERT_TRUE(Download(Attachment(same), {SaveAs(folder, same), Reply(GTK_RESPONSE_YES)}));
    EXPECT_EQ(LastEnd(), "finished");
    EXPECT_EQ(Read(folder + "/" + same), "attachment " + same);

    // From a frame of a page: asked the same way, naming the frame's site.
    const std::string framed = "框架-" + unique + ".csv";
    const std::string pagePath = folder + "/page.html";
    std::ofstream(pagePath) << "<html><body><iframe src='" << Attachment(framed) << "'></iframe></body></html>";
    member->seen.clear();
    ASSERT_TRUE(Download(plat::FileUriFromPath(pagePath), {SaveAs(folder, framed)}));
    EXPECT_EQ(LastEnd(), "finished");
    ASSERT_EQ(member->seen.size(), 1u);
    EXPECT_EQ(member->seen[0].proposedName, framed);
    EXPECT_NE(member->seen[0].text.find(services.HttpUrl("")), std::string::npos) << member->seen[0].text;
    EXPECT_EQ(Read(folder + "/" + framed), "attachment " + framed);
    EXPECT_EQ(Files(), (std::set<std::string>{same, framed, "page.html"}));
    ExpectNothingInTheUsualPlaces();
}

// While the member is asked, the page's window is disabled as under every
// dialog: a close from outside (its close button, Alt+F4) brings the question
// to the front and is dropped, and nothing fires once it is answered.
TEST_F(WebDownloads, ACloseOfThePagesWindowWhileAskingIsDropped) {
    view.AllowDownloads(true);
    bool enabledWhileAsked = true;
    bool closeSent = false;
    member->onSeen = [&](GtkWidget*) {
        if (closeSent) return;
        enabledWhileAsked = plat::IsWindowEnabled(page.Handle());
        GdkEvent* request = gdk_event_new(GDK_DELETE);
        request->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(gtk::TopLevelWidget(page.Handle()))));
        request->any.send_event = TRUE;
        gdk_event_put(request);
        gdk_event_free(request);
        closeSent = true;
    };
    // The answer waits until the close request has been handled: until GDK's queue is empty, as
    // the request went in behind whatever it held (a look at the queue's head alone let the answer
    // come first, and the request was then handled after it, as a close of a window in use).
    member->hold = [] { return gdk_events_pending() != FALSE; };
    ASSERT_TRUE(Download(Attachment("closed-" + unique + ".txt"), {CancelSaving()}));
    EXPECT_EQ(LastEnd(), "failed");
    ASSERT_TRUE(closeSent);
    EXPECT_FALSE(enabledWhileAsked);
    plat::PumpMessages();
    EXPECT_EQ(page.closes, 0) << "the close reached the window, during or after the question";
    EXPECT_TRUE(plat::IsWindow(page.Handle()));
    EXPECT_TRUE(plat::IsWindowEnabled(page.Handle()));
    EXPECT_TRUE(Files().empty());
}

}  // namespace
