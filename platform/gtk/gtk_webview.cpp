// The web view capability of the GTK backend: one WebKitGTK 4.1 view per
// window, sharing one web context whose data lives in the user's private
// cache folder.
#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string>

#include "gtk_host.h"
#include "native_controls.h"
#include "plat/folders.h"
#include "plat/webview.h"

namespace plat::detail {
namespace {

gpointer IdData(WindowId window) { return reinterpret_cast<gpointer>(window); }
WindowId IdOf(gpointer data) { return reinterpret_cast<WindowId>(data); }

WebKitWebView* ViewOf(WindowId window) {
    GtkWidget* control = gtk::EmbeddedControl(window);
    return control ? WEBKIT_WEB_VIEW(control) : nullptr;
}

// The program's one web context, made on first use and kept for the life of
// the process. Its data and cache go to $XDG_CACHE_HOME/tarnwick/webview,
// created 0700 and refused when it is not the user's own folder (then WebKit
// keeps the data in memory only).
WebKitWebContext* SharedContext() {
    static WebKitWebContext* context = [] {
        const std::string cache = UserCacheFolder();
        const std::string folder = cache.empty() ? std::string() : cache + "/tarnwick/webview";
        WebKitWebsiteDataManager* data =
            !folder.empty() && EnsurePrivateFolder(folder)
                ? webkit_website_data_manager_new("base-data-directory", folder.c_str(), "base-cache-directory",
                                                  folder.c_str(), nullptr)
                : webkit_website_data_manager_new_ephemeral();
        WebKitWebContext* made = webkit_web_context_new_with_website_data_manager(data);
        g_object_unref(data);
        webkit_web_context_set_cache_model(made, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        return made;
    }();
    return context;
}

void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer window) {
    if (event == WEBKIT_LOAD_FINISHED) NotifyParent(IdOf(window), WVN_LOADED);
}

// Links and scripts that ask for a new window open nothing.
GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer window) {
    NotifyParent(IdOf(window), WVN_WINDOWREFUSED);
    return nullptr;
}

gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
    return TRUE;
}

// A certificate the system does not trust is accepted for its host only when
// it verifies, for that host, against the CA file the environment names.
gboolean OnTlsErrors(WebKitWebView* view, gchar* failingUri, GTlsCertificate* certificate, GTlsCertificateFlags,
                     gpointer) {
    const char* caFile = std::getenv("TARNWICK_CA_FILE");
    if (!caFile || !*caFile) return FALSE;
    GUri* uri = g_uri_parse(failingUri, G_URI_FLAGS_NONE, nullptr);
    if (!uri) return FALSE;
    const std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
    const int port = g_uri_get_port(uri);
    g_uri_unref(uri);
    GTlsCertificate* ca = g_tls_certificate_new_from_file(caFile, nullptr);
    if (!ca || host.empty()) {
        if (ca) g_object_unref(ca);
        return FALSE;
    }
    GSocketConnectable* identity = g_network_address_new(host.c_str(), static_cast<guint16>(port > 0 ? port : 443));
    const GTlsCertificateFlags problems = g_tls_certificate_verify(certificate, identity, ca);
    g_object_unref(identity);
    g_object_unref(ca);
    if (problems != 0) return FALSE;
    webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(view), certificate, host.c_str());
    webkit_web_view_load_uri(view, failingUri);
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
    bool CreateControl(WindowId window, const CreateParams&) override {
        if (!gtk::ClientContainer(window)) return false;
        GtkWidget* view = webkit_web_view_new_with_context(SharedContext());
        WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
        webkit_settings_set_enable_javascript(settings, TRUE);
        webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);  // every request reaches "create", which refuses it
        webkit_settings_set_enable_developer_extras(settings, FALSE);
        webkit_settings_set_print_backgrounds(settings, TRUE);
        g_signal_connect(view, "load-changed", G_CALLBACK(OnLoadChanged), IdData(window));
        g_signal_connect(view, "create", G_CALLBACK(OnCreate), IdData(window));
        g_signal_connect(view, "context-menu", G_CALLBACK(OnContextMenu), nullptr);
        g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(OnTlsErrors), nullptr);
        gtk::EmbedControl(window, view, view);
        return true;
    }
    void DestroyControl(WindowId) override {}

    void Navigate(WindowId window, const std::string& uri) override {
        if (WebKitWebView* view = ViewOf(window)) webkit_web_view_load_uri(view, uri.c_str());
    }
    std::string Uri(WindowId window) override {
        WebKitWebView* view = ViewOf(window);
        const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
        return uri ? std::string(uri) : std::string();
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
};

}  // namespace

WebViewBackend* GetWebViewBackend() {
    static GtkWebView webView;
    return &webView;
}

}  // namespace plat::detail
