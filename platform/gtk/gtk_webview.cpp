// The web view capability of the GTK backend: one WebKitGTK 4.1 view per
// window, under a bar for what the member should know (a refused
// navigation, a web process that ended). Pages from the network (WebView)
// share one web context; views of local files (LocalWebView) have a web
// context of their own, with its own data, and share one web process among
// themselves (gtk_web_context.cpp: sandbox, data folders, proxies). Every
// navigation passes the view's policy, and every download the member's
// answer.
#include <gio/gio.h>
#include <sys/stat.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <memory>
#include <string>

#include "gtk_host.h"
#include "gtk_web_context.h"
#include "native_controls.h"
#include "ui_core.h"
#include "plat/dialog.h"
#include "plat/environment.h"
#include "plat/folders.h"
#include "plat/process.h"
#include "plat/webview.h"

namespace plat::detail {
namespace {

gpointer IdData(WindowId window) { return reinterpret_cast<gpointer>(window); }
WindowId IdOf(gpointer data) { return reinterpret_cast<WindowId>(data); }

// On the box that holds a view under its bar: the view.
constexpr char kViewKey[] = "tarnwick-web-view";

// The web view in the window's box; null where no web process may start (the
// box then holds an empty area under its bar).
WebKitWebView* ViewOf(WindowId window) {
    GtkWidget* box = gtk::EmbeddedControl(window);
    return box ? static_cast<WebKitWebView*>(g_object_get_data(G_OBJECT(box), kViewKey)) : nullptr;
}

// ---- Downloads ----

// Set on a view whose downloads are offered to the member.
constexpr char kDownloadsKey[] = "tarnwick-downloads";
constexpr const char* kDownloadCaption = "下載";
constexpr int kDownloadDialogWidth = 760;
constexpr int kDownloadDialogHeight = 520;

// True while a download is being asked about (from the decision until the
// answer): others are cancelled meanwhile, so a page cannot pile up dialogs.
bool downloadAsked = false;
// The folder of the last download saved in this run; the next one starts there.
std::string lastDownloadFolder;

// A download waiting for the member's answer; holds one reference.
struct PendingDownload {
    WebKitDownload* download;
    WindowId window;
    std::string name;  // proposed
    std::string site;
    ~PendingDownload() { g_object_unref(download); }
};

std::string FirstDownloadFolder() {
    // Unless it is gone since (the chooser would open on nothing).
    if (!lastDownloadFolder.empty() && g_file_test(lastDownloadFolder.c_str(), G_FILE_TEST_IS_DIR))
        return lastDownloadFolder;
    const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    if (downloads && g_file_test(downloads, G_FILE_TEST_IS_DIR)) return downloads;
    return g_get_home_dir();
}

// The save dialog of one download: modal, above the view's window (`shown`,
// the owner RunOwnedNativeModal gives), naming the file and its site. The
// path chosen, or "" when the member cancelled.
std::string RunDownloadChooser(const PendingDownload& pending, WindowId shown, const std::string& name,
                               const std::string& folder) {
    GtkWidget* top = shown != kNoWindow ? gtk::TopLevelWidget(TopLevelOf(shown)) : nullptr;
    GtkWindow* owner = top && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
    GtkWidget* dialog =
        gtk_file_chooser_dialog_new(("下載「" + name + "」").c_str(), owner, GTK_FILE_CHOOSER_ACTION_SAVE, "取消",
                                    GTK_RESPONSE_CANCEL, "儲存", GTK_RESPONSE_ACCEPT, nullptr);
    // The chooser checks a typed name before it answers, then answers with
    // the default response.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    gtk_window_set_transient_for(GTK_WINDOW(dialog), owner);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    // Replacing a file is asked by the program itself, after the answer.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, FALSE);
    GtkWidget* note = gtk_label_new(("「" + pending.site + "」要下載檔案「" + pending.name +
                                     "」。\n選擇儲存的位置並按「儲存」；按「取消」就不下載。")
                                        .c_str());
    gtk_label_set_xalign(GTK_LABEL(note), 0);
    gtk_label_set_line_wrap(GTK_LABEL(note), TRUE);
    gtk_file_chooser_set_extra_widget(chooser, note);
    gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    gtk_file_chooser_set_current_name(chooser, name.c_str());
    const guint settled = gtk::FileChooserSettledHolders(dialog);
    gint response = GTK_RESPONSE_NONE;
    gtk_widget_show_all(dialog);
    // Sized once shown (the chooser sizes itself when mapped), so it fits a
    // small main window: GTK's own size is taller than 1000x650.
    gtk_window_resize(GTK_WINDOW(dialog), kDownloadDialogWidth, kDownloadDialogHeight);
    const bool answered = gtk::AwaitDialogAnswer(dialog, response);
    std::string path;
    if (answered && response == GTK_RESPONSE_ACCEPT) {
        gchar* chosen = gtk_file_chooser_get_filename(chooser);
        path = chosen ? chosen : "";
        g_free(chosen);
    }
    gtk::DestroyFileChooserOnceSettled(dialog, settled);
    return path;
}

// The questions of AskForDownloadPath, with the top-level window of `shown`
// disabled.
std::string AskForDownloadPathOwned(const PendingDownload& pending, WindowId shown, bool& replace) {
    std::string name = pending.name;
    std::string folder = FirstDownloadFolder();
    for (;;) {
        const std::string chosen = RunDownloadChooser(pending, shown, name, folder);
        if (chosen.empty()) return {};
        gchar* base = g_path_get_basename(chosen.c_str());
        gchar* parent = g_path_get_dirname(chosen.c_str());
        name = base;
        folder = parent;
        g_free(base);
        g_free(parent);
        struct stat info {};
        if (name.starts_with('.')) {
            MessageBox(pending.window, "下載的檔案不能存成隱藏檔（名稱以「.」開頭）。請換一個名稱。", kDownloadCaption,
                       MB_OK | MB_ICONWARNING);
            name = DownloadProposedName(name);
        } else if (::lstat(chosen.c_str(), &info) != 0) {
            replace = false;
            return chosen;
        } else if (!S_ISREG(info.st_mode)) {
            MessageBox(pending.window, "「" + name + "」不是一般的檔案，不能取代。請換一個名稱。", kDownloadCaption,
                       MB_OK | MB_ICONWARNING);
        } else if (MessageBox(pending.window, "「" + name + "」已經存在。要用下載的檔案取代它嗎？", kDownloadCaption,
                              MB_YESNO | MB_ICONWARNING) == IDYES) {
            replace = true;
            return chosen;
        }
    }
}

// Asks until the member cancels or picks a place the download may take: no
// hidden file, nothing but a regular file replaced, and that only after a
// second question (`replace` then true). Runs on the program's owned modal
// road, as every dialog does: the view's top-level window is disabled until
// the answer, so a close of it from outside meanwhile brings the question to
// the front and is dropped.
std::string AskForDownloadPath(const PendingDownload& pending, bool& replace) {
    std::string path;
    RunOwnedNativeModal(pending.window,
                        [&](WindowId shown) { path = AskForDownloadPathOwned(pending, shown, replace); });
    return path;
}

// Runs after the decision has returned: the download waits for its
// destination meanwhile.
gboolean AskAboutDownload(gpointer data) {
    std::unique_ptr<PendingDownload> pending(static_cast<PendingDownload*>(data));
    WebKitWebView* view = ViewOf(pending->window);
    bool replace = false;
    const std::string path = view && g_object_get_data(G_OBJECT(view), kDownloadsKey)
                                 ? AskForDownloadPath(*pending, replace)
                                 : std::string();
    const std::string destination = path.empty() ? std::string() : FileUriFromPath(path);
    if (destination.empty()) {
        webkit_download_cancel(pending->download);
    } else {
        gchar* folder = g_path_get_dirname(path.c_str());
        lastDownloadFolder = folder;
        g_free(folder);
        // Without leave to replace, a file that appeared meanwhile fails the download.
        webkit_download_set_allow_overwrite(pending->download, replace);
        webkit_download_set_destination(pending->download, destination.c_str());
    }
    // The page under the closed dialog stays grey until the view is drawn again.
    if (WebKitWebView* shown = ViewOf(pending->window)) gtk_widget_queue_draw(GTK_WIDGET(shown));
    downloadAsked = false;
    return G_SOURCE_REMOVE;
}

// WebKit would otherwise save the file by itself into the download folder.
gboolean OnDecideDestination(WebKitDownload* download, gchar* suggested, gpointer) {
    WebKitWebView* view = webkit_download_get_web_view(download);
    const WindowId window = view ? gtk::OwnerOf(GTK_WIDGET(view)) : kNoWindow;
    if (window == kNoWindow || !g_object_get_data(G_OBJECT(view), kDownloadsKey) || downloadAsked) {
        webkit_download_cancel(download);
        return TRUE;
    }
    downloadAsked = true;
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    const char* page = webkit_web_view_get_uri(view);
    auto* pending = new PendingDownload{WEBKIT_DOWNLOAD(g_object_ref(download)), window,
                                        DownloadProposedName(suggested ? suggested : ""),
                                        DownloadSite(uri ? uri : "", page ? page : "")};
    g_idle_add(AskAboutDownload, pending);
    return TRUE;
}

void OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(OnDecideDestination), nullptr);
}

// The context of pages from the network, made on first use and kept for the
// life of the process.
WebKitWebContext* PageContext() {
    static WebKitWebContext* context = MakeWebContext("pages", G_CALLBACK(OnDownloadStarted));
    return context;
}

// A view that is never shown, kept for the life of the process in the
// context of local files. Each view of a local file is made related to it and
// so runs in its web process: a report opens without starting a web process
// of its own, and never in the process of a page from the network.
WebKitWebView* LocalFilesAnchor() {
    static WebKitWebView* anchor = [] {
        WebKitWebContext* context = MakeWebContext("reports", G_CALLBACK(OnDownloadStarted));
        auto* view = WEBKIT_WEB_VIEW(g_object_ref_sink(webkit_web_view_new_with_context(context)));
        g_object_unref(context);  // the view holds it
        return view;
    }();
    return anchor;
}

// On a view: the address of the last Navigate.
constexpr char kRequestedKey[] = "tarnwick-requested";

// ---- The bar above the page ----

// On the box that holds a view: its bar, the bar's text, its button that
// loads the page again and the one that closes the bar.
constexpr char kBarKey[] = "tarnwick-notice-bar";
constexpr char kBarTextKey[] = "tarnwick-notice-text";
constexpr char kBarReloadKey[] = "tarnwick-notice-reload";
constexpr char kBarCloseKey[] = "tarnwick-notice-close";

// What the bar offers besides its text.
enum class BarButtons { Close, ReloadAndClose, None };

GtkWidget* BoxPart(GtkWidget* box, const char* key) {
    return box ? GTK_WIDGET(g_object_get_data(G_OBJECT(box), key)) : nullptr;
}

// The box of the view (its parent).
GtkWidget* BoxOf(WebKitWebView* view) { return gtk_widget_get_parent(GTK_WIDGET(view)); }

void HideNotice(GtkWidget* box) {
    if (GtkWidget* bar = BoxPart(box, kBarKey)) gtk_widget_hide(bar);
}

// Shows `text` in the bar with `buttons`; a newer notice replaces the one
// shown.
void ShowNotice(GtkWidget* box, const std::string& text, BarButtons buttons) {
    GtkWidget* bar = BoxPart(box, kBarKey);
    if (!bar) return;
    gtk_label_set_text(GTK_LABEL(BoxPart(box, kBarTextKey)), text.c_str());
    gtk_widget_set_visible(BoxPart(box, kBarReloadKey), buttons == BarButtons::ReloadAndClose);
    gtk_widget_set_visible(BoxPart(box, kBarCloseKey), buttons != BarButtons::None);
    gtk_widget_show(bar);
}

void ReloadShownPage(GtkButton*, gpointer box) {
    auto* view = static_cast<WebKitWebView*>(g_object_get_data(G_OBJECT(box), kViewKey));
    if (!view) return;
    HideNotice(GTK_WIDGET(box));
    const char* shown = webkit_web_view_get_uri(view);
    const char* requested = static_cast<const char*>(g_object_get_data(G_OBJECT(view), kRequestedKey));
    if (const char* uri = shown && *shown ? shown : requested) webkit_web_view_load_uri(view, uri);
}

void CloseNotice(GtkButton*, gpointer box) { HideNotice(GTK_WIDGET(box)); }

// The program's colours: text (41,43,97) on the bar colour (229,229,235)
// above a border (147,148,174).
void StyleBar(GtkWidget* bar) {
    static GtkCssProvider* style = [] {
        GtkCssProvider* made = gtk_css_provider_new();
        gtk_css_provider_load_from_data(made,
                                        ".tarnwick-notice { background-color: #e5e5eb; color: #292b61;"
                                        " border-bottom: 1px solid #9394ae; padding: 4px 8px; }",
                                        -1, nullptr);
        return made;
    }();
    GtkStyleContext* context = gtk_widget_get_style_context(bar);
    gtk_style_context_add_provider(context, GTK_STYLE_PROVIDER(style), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    gtk_style_context_add_class(context, "tarnwick-notice");
}

// A box holding `page` (the web view, or an empty area) under a bar that is
// hidden until there is something to say; the page takes the rest.
GtkWidget* MakeBox(GtkWidget* page) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    StyleBar(bar);
    GtkWidget* text = gtk_label_new("");
    gtk_label_set_line_wrap(GTK_LABEL(text), TRUE);
    gtk_label_set_xalign(GTK_LABEL(text), 0);
    gtk_label_set_selectable(GTK_LABEL(text), TRUE);
    gtk_box_pack_start(GTK_BOX(bar), text, TRUE, TRUE, 0);
    GtkWidget* reload = gtk_button_new_with_label("重新載入");
    GtkWidget* close = gtk_button_new_with_label("關閉");
    g_signal_connect(reload, "clicked", G_CALLBACK(ReloadShownPage), box);
    g_signal_connect(close, "clicked", G_CALLBACK(CloseNotice), box);
    for (GtkWidget* button : {reload, close}) {
        gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
        gtk_box_pack_start(GTK_BOX(bar), button, FALSE, FALSE, 0);
    }
    gtk_widget_show_all(bar);
    gtk_widget_set_no_show_all(bar, TRUE);
    gtk_widget_hide(bar);
    gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), page, TRUE, TRUE, 0);
    if (WEBKIT_IS_WEB_VIEW(page)) g_object_set_data(G_OBJECT(box), kViewKey, page);
    g_object_set_data(G_OBJECT(box), kBarKey, bar);
    g_object_set_data(G_OBJECT(box), kBarTextKey, text);
    g_object_set_data(G_OBJECT(box), kBarReloadKey, reload);
    g_object_set_data(G_OBJECT(box), kBarCloseKey, close);
    return box;
}

// What a view whose web processes cannot start says, and what to do.
std::string SandboxNotice(const std::string& problem) {
    return "網頁無法顯示：WebKit 的沙箱無法啟動（" + problem +
           "），所以不啟動網頁程序。請安裝 bubblewrap 與 xdg-dbus-proxy 套件"
           "（sudo apt-get install bubblewrap xdg-dbus-proxy），並讓系統允許使用者命名空間"
           "（user namespaces），然後重新開啟程式。";
}

// The same where the web processes would get a cache folder that is not the
// program's own private one (WebKit binds it into each of them, writable).
std::string CacheNotice(const std::string& folder) {
    return "網頁無法顯示：網頁程序的快取資料夾不是本程式專用的資料夾（" + folder +
           "），所以不啟動網頁程序。請重新開啟程式。";
}

// Why no web process may start, for the member to read; "" when they may.
std::string WebProcessNotice() {
    if (const std::string& sandbox = WebSandboxProblem(); !sandbox.empty()) return SandboxNotice(sandbox);
    if (const std::string cache = WebCacheProblem(); !cache.empty()) return CacheNotice(cache);
    return {};
}

// ---- Where a view may go ----

// On a view: its WebNavigationPolicy (owned).
constexpr char kPolicyKey[] = "tarnwick-policy";
// On a view: set once a page of its current web process was committed.
constexpr char kCommittedKey[] = "tarnwick-committed";

const WebNavigationPolicy& PolicyOf(WebKitWebView* view) {
    static const WebNavigationPolicy none;
    const auto* policy = static_cast<const WebNavigationPolicy*>(g_object_get_data(G_OBJECT(view), kPolicyKey));
    return policy ? *policy : none;
}

void SetPolicy(WebKitWebView* view, const WebNavigationPolicy& policy) {
    g_object_set_data_full(G_OBJECT(view), kPolicyKey, new WebNavigationPolicy(policy),
                           [](gpointer held) { delete static_cast<WebNavigationPolicy*>(held); });
}

// A navigation of the page or one of its frames: shown, handed to the
// member's browser or refused, as the view's policy decides; the bar says
// what became of a navigation that was not shown.
gboolean OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const std::string uri = request && webkit_uri_request_get_uri(request) ? webkit_uri_request_get_uri(request) : "";
    const char* requested = static_cast<const char*>(g_object_get_data(G_OBJECT(view), kRequestedKey));
    // A link the member clicked, not a redirect the server made of it.
    const bool clicked = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
                         webkit_navigation_action_is_user_gesture(action) &&
                         !webkit_navigation_action_is_redirect(action);
    const WebNavigationPolicy& policy = PolicyOf(view);
    const WebNavigation verdict = DecideWebNavigation(policy, uri, requested ? requested : "", clicked);
    if (verdict == WebNavigation::Show) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    const std::string site = DownloadSite(uri, "");
    std::string notice;
    if (verdict == WebNavigation::OpenInBrowser) {
        notice = OpenWithShell(uri) ? "已在您的瀏覽器開啟「" + site + "」的連結。"
                                    : "無法開啟您的瀏覽器，沒有前往「" + site + "」。";
    } else {
        notice = "已擋下「" + site + "」的頁面" + (policy.scope.empty() ? "。" : "：這裡只顯示" + policy.scope + "。");
    }
    ShowNotice(BoxOf(view), notice, BarButtons::Close);
    return TRUE;
}

// A web process that ended: every view it showed says so, and offers to load
// its page again (which starts a new process).
void OnWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
    const bool committed = g_object_get_data(G_OBJECT(view), kCommittedKey) != nullptr;
    g_object_set_data(G_OBJECT(view), kCommittedKey, nullptr);
    std::string notice;
    if (reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT) {
        notice = "網頁用掉太多記憶體，顯示它的網頁程序已被結束。按「重新載入」再試一次。";
    } else if (!committed) {
        notice = "網頁程序無法啟動，頁面無法顯示。請確認已安裝 bubblewrap 與 xdg-dbus-proxy，"
                 "且系統允許使用者命名空間（user namespaces），再按「重新載入」。";
    } else {
        notice = "顯示這個頁面的網頁程序意外結束了。按「重新載入」再試一次；一再發生時，請重新開啟程式。";
    }
    ShowNotice(BoxOf(view), notice, BarButtons::ReloadAndClose);
}

// A page loaded once more (its certificate accepted against the CA file, or
// its load cancelled by nobody here) is loaded from the end of the failed
// load: a load started from inside the failure would race with that end. The
// address waits on the view until then.
constexpr char kRetryKey[] = "tarnwick-retry";
// How often the page of the last Navigate was loaded once more, until a page
// is shown; the next failure after the last of them is final.
constexpr char kRetriesKey[] = "tarnwick-retries";
constexpr int kMaxRetries = 3;
// Set while an accepted certificate is on its way to WebKit's network
// process, and when the failed load ended meanwhile: the retry waits for it.
constexpr char kAllowancePendingKey[] = "tarnwick-allowance-pending";
constexpr char kRetryDueKey[] = "tarnwick-retry-due";

void SetViewText(WebKitWebView* view, const char* key, const char* text) {
    g_object_set_data_full(G_OBJECT(view), key, text ? g_strdup(text) : nullptr, g_free);
}

bool ViewTextIs(WebKitWebView* view, const char* key, const char* text) {
    const char* held = static_cast<const char*>(g_object_get_data(G_OBJECT(view), key));
    return held && text && std::strcmp(held, text) == 0;
}

void ForgetRetries(WebKitWebView* view) {
    SetViewText(view, kRetryKey, nullptr);
    g_object_set_data(G_OBJECT(view), kRetriesKey, nullptr);
    g_object_set_data(G_OBJECT(view), kRetryDueKey, nullptr);
}

void StartRetry(WebKitWebView* view) {
    const char* retry = static_cast<const char*>(g_object_get_data(G_OBJECT(view), kRetryKey));
    if (!retry) return;
    const std::string uri = retry;
    SetViewText(view, kRetryKey, nullptr);
    webkit_web_view_load_uri(view, uri.c_str());
}

// The network process answers a request in the order it was sent, so the
// answer to a request sent after the accepted certificate means that the
// certificate is in effect; a retry sent before could still be refused.
void OnAllowanceStored(GObject* manager, GAsyncResult* result, gpointer data) {
    WebKitWebView* view = WEBKIT_WEB_VIEW(data);
    GList* items = webkit_website_data_manager_fetch_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager), result, nullptr);
    g_list_free_full(items, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
    g_object_set_data(G_OBJECT(view), kAllowancePendingKey, nullptr);
    if (g_object_get_data(G_OBJECT(view), kRetryDueKey)) {
        g_object_set_data(G_OBJECT(view), kRetryDueKey, nullptr);
        StartRetry(view);
    }
    g_object_unref(view);
}

void AllowCertificate(WebKitWebView* view, GTlsCertificate* certificate, const std::string& host) {
    WebKitWebContext* context = webkit_web_view_get_context(view);
    webkit_web_context_allow_tls_certificate_for_host(context, certificate, host.c_str());
    g_object_set_data(G_OBJECT(view), kAllowancePendingKey, GINT_TO_POINTER(1));
    webkit_website_data_manager_fetch(webkit_web_context_get_website_data_manager(context),
                                      WEBKIT_WEBSITE_DATA_COOKIES, nullptr, OnAllowanceStored, g_object_ref(view));
}

// Queues one more load of `uri` for the end of the failing load; false when
// the retries are used up.
bool QueueRetry(WebKitWebView* view, const char* uri) {
    const int retries = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(view), kRetriesKey));
    if (retries >= kMaxRetries) return false;
    g_object_set_data(G_OBJECT(view), kRetriesKey, GINT_TO_POINTER(retries + 1));
    SetViewText(view, kRetryKey, uri);
    return true;
}

// The failed load's end starts the retry; only a page that is shown reports
// WVN_LOADED.
void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer window) {
    if (event == WEBKIT_LOAD_COMMITTED) {
        ForgetRetries(view);
        g_object_set_data(G_OBJECT(view), kCommittedKey, GINT_TO_POINTER(1));
        HideNotice(BoxOf(view));  // a new page: what the bar said was about the one before
    }
    if (event != WEBKIT_LOAD_FINISHED) return;
    if (g_object_get_data(G_OBJECT(view), kRetryKey)) {
        if (g_object_get_data(G_OBJECT(view), kAllowancePendingKey)) {
            g_object_set_data(G_OBJECT(view), kRetryDueKey, GINT_TO_POINTER(1));
        } else {
            StartRetry(view);
        }
        return;
    }
    NotifyParent(IdOf(window), WVN_LOADED);
}

// Links and scripts that ask for a new window open nothing.
GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer window) {
    NotifyParent(IdOf(window), WVN_WINDOWREFUSED);
    return nullptr;
}

// The page asked for by the last Navigate, cancelled by the network layer
// (GIO's cancel, not WebKit's): nothing here cancels a load and a newer
// Navigate replaces the address, but WebKit's network process may end a load
// to a host whose certificate it does not trust that way, without the
// certificate signal. It is loaded once more, with no error page.
gboolean OnLoadFailed(WebKitWebView* view, WebKitLoadEvent, gchar* failingUri, GError* error, gpointer) {
    if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) || !ViewTextIs(view, kRequestedKey, failingUri)) {
        return FALSE;
    }
    return QueueRetry(view, failingUri) ? TRUE : FALSE;
}

gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return TRUE;
}

// A certificate the system does not trust is accepted for its host only when
// it verifies, for that host, against the CA file the environment names.
gboolean OnTlsErrors(WebKitWebView* view, gchar* failingUri, GTlsCertificate* certificate, GTlsCertificateFlags,
                     gpointer) {
    const std::optional<std::string> caFile = Setting("TARNWICK_CA_FILE");
    if (!caFile || caFile->empty()) return FALSE;
    GUri* uri = g_uri_parse(failingUri, G_URI_FLAGS_NONE, nullptr);
    if (!uri) return FALSE;
    const std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
    const int port = g_uri_get_port(uri);
    g_uri_unref(uri);
    GTlsCertificate* ca = g_tls_certificate_new_from_file(caFile->c_str(), nullptr);
    if (!ca || host.empty()) {
        if (ca) g_object_unref(ca);
        return FALSE;
    }
    GSocketConnectable* identity = g_network_address_new(host.c_str(), static_cast<guint16>(port > 0 ? port : 443));
    const GTlsCertificateFlags problems = g_tls_certificate_verify(certificate, identity, ca);
    g_object_unref(identity);
    g_object_unref(ca);
    if (problems != 0) return FALSE;
    if (!QueueRetry(view, failingUri)) return FALSE;
    AllowCertificate(view, certificate, host);
    return TRUE;
}

void OnPrintFinished(WebKitPrintOperation* operation, gpointer window) {
    if (!g_object_get_data(G_OBJECT(operation), "failed")) NotifyParent(IdOf(window), WVN_PRINTED);
    g_object_unref(operation);
}

void OnPrintFailed(WebKitPrintOperation* operation, GError*, gpointer window) {
    g_object_set_data(G_OBJECT(operation), "failed", GINT_TO_POINTER(1));
    NotifyParent(IdOf(window), WVN_PRINTFAILED);
}

class GtkWebView final : public WebViewBackend {
public:
    bool CreateControl(WindowId window, const CreateParams& params) override {
        if (!gtk::ClientContainer(window)) return false;
        // No web process where the sandbox cannot start (WebKit would end
        // the program at the first one) or would get a cache folder not of
        // the program's own. The view says why instead.
        if (const std::string notice = WebProcessNotice(); !notice.empty()) {
            GtkWidget* box = MakeBox(gtk_event_box_new());
            gtk::EmbedControl(window, box, box);
            ShowNotice(box, notice, BarButtons::None);  // nothing else to show
            return true;
        }
        GtkWidget* view = params.kind == NativeKind::LocalWebView
                              ? webkit_web_view_new_with_related_view(LocalFilesAnchor())
                              : webkit_web_view_new_with_context(PageContext());
        WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
        webkit_settings_set_enable_javascript(settings, TRUE);
        webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);  // every request reaches "create", which refuses it
        webkit_settings_set_enable_developer_extras(settings, FALSE);
        webkit_settings_set_print_backgrounds(settings, TRUE);
        g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), IdData(window));
        g_signal_connect(view, "create", G_CALLBACK(OnCreate), IdData(window));
        g_signal_connect(view, "decide-policy", G_CALLBACK(OnDecidePolicy), nullptr);
        g_signal_connect(view, "web-process-terminated", G_CALLBACK(OnWebProcessTerminated), nullptr);
        g_signal_connect(view, "context-menu", G_CALLBACK(OnContextMenu), nullptr);
        g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(OnTlsErrors), nullptr);
        g_signal_connect(view, "load-failed", G_CALLBACK(OnLoadFailed), nullptr);
        gtk::EmbedControl(window, MakeBox(view), view);
        return true;
    }
    void DestroyControl(WindowId) override {}

    void Navigate(WindowId window, const std::string& uri) override {
        if (WebKitWebView* view = ViewOf(window)) {
            ForgetRetries(view);
            SetViewText(view, kRequestedKey, uri.c_str());
            webkit_web_view_load_uri(view, uri.c_str());
        }
    }
    std::string Uri(WindowId window) override {
        WebKitWebView* view = ViewOf(window);
        const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
        return uri ? std::string(uri) : std::string();
    }

    void SetNavigationPolicy(WindowId window, const WebNavigationPolicy& policy) override {
        if (WebKitWebView* view = ViewOf(window)) SetPolicy(view, policy);
    }
    std::string Notice(WindowId window) override {
        GtkWidget* box = gtk::EmbeddedControl(window);
        GtkWidget* bar = BoxPart(box, kBarKey);
        if (!bar || !gtk_widget_get_visible(bar)) return {};
        return gtk_label_get_text(GTK_LABEL(BoxPart(box, kBarTextKey)));
    }

    bool PrintToPdf(WindowId window, const std::string& path, bool landscape) override {
        WebKitWebView* view = ViewOf(window);
        const std::string target = FileUriFromPath(path);
        if (!view || target.empty()) return false;
        const GtkPageOrientation orientation = landscape ? GTK_PAGE_ORIENTATION_LANDSCAPE : GTK_PAGE_ORIENTATION_PORTRAIT;
        GtkPrintSettings* settings = gtk_print_settings_new();
        // The file printer's name is in GTK's language.
        gtk_print_settings_set_printer(settings, g_dgettext("gtk30", "Print to File"));
        gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
        gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, target.c_str());
        gtk_print_settings_set_orientation(settings, orientation);
        GtkPageSetup* page = gtk_page_setup_new();
        gtk_page_setup_set_orientation(page, orientation);
        // The operation holds itself until it has finished.
        WebKitPrintOperation* operation = webkit_print_operation_new(view);
        webkit_print_operation_set_print_settings(operation, settings);
        webkit_print_operation_set_page_setup(operation, page);
        g_object_unref(settings);
        g_object_unref(page);
        g_signal_connect(operation, "failed", G_CALLBACK(OnPrintFailed), IdData(window));
        g_signal_connect(operation, "finished", G_CALLBACK(OnPrintFinished), IdData(window));
        webkit_print_operation_print(operation);
        return true;
    }

    void AllowDownloads(WindowId window, bool allowed) override {
        if (WebKitWebView* view = ViewOf(window))
            g_object_set_data(G_OBJECT(view), kDownloadsKey, GINT_TO_POINTER(allowed ? 1 : 0));
    }
    bool DownloadsAllowed(WindowId window) override {
        WebKitWebView* view = ViewOf(window);
        return view && g_object_get_data(G_OBJECT(view), kDownloadsKey);
    }
};

}  // namespace

WebViewBackend* GetWebViewBackend() {
    static GtkWebView webView;
    return &webView;
}

}  // namespace plat::detail
