/*
 * Shows pages in a window built around the platform's web view. Both ways of navigating store the
 * address in `url` and end in InitWebView, which sets the navigation policy and only then loads
 * the page. The content kind given at construction picks both the native window kind and that
 * policy. Where the web view is not available the window is a plain one, and each navigation shows
 * a message and loads nothing.
 */
#include "webview/WebViewForm.h"

#include "globals/ProgramValues.h"
#include "plat/dialog.h"
#include "plat/folders.h"
#include "plat/process.h"
#include "plat/webview.h"
#include "plat/widgets.h"
#include "wickcenter/ServerTable.h"

namespace {

// On this platform the web run time is a system package; there is no installer to download, so the
// message names the package and how to install it.
constexpr const char* kRuntimeMissing =
    "缺少網頁元件 WebKitGTK 4.1，無法顯示網頁。\n請安裝系統套件 libwebkit2gtk-4.1-0"
    "（例如：sudo apt-get install libwebkit2gtk-4.1-0）後重新開啟程式。";
constexpr const char* kRuntimeMissingCaption = "WebView";

}  // namespace

WebViewForm::WebViewForm(Content shown) : content_(shown) {
    quitWhenLast = false;
}

plat::NativeKind WebViewForm::WindowKind() const {
    if (!plat::WebViewAvailable()) return plat::NativeKind::Plain;
    return content_ == Content::LocalFiles ? plat::NativeKind::LocalWebView : plat::NativeKind::WebView;
}

void WebViewForm::Navigate(const std::string& address) {
    url = address;
    InitWebView();
}

// A relative path is completed with the current folder: "out/a.html" in "/home/u" becomes
// "/home/u/out/a.html". An empty path, or one whose current folder cannot be read, goes on
// unchanged.
void WebViewForm::NavigateToFile(const std::string& path) {
    std::string absolute = path;
    std::string folder;
    if (!path.empty() && path[0] != '/' && plat::GetCurrentFolder(folder)) absolute = folder + "/" + path;
    url = plat::FileUriFromPath(absolute);
    InitWebView();
}

std::string WebViewForm::GetFilePath() const { return plat::PathFromFileUri(url); }

void WebViewForm::AllowDownloads(bool allowed) { plat::WebViewAllowDownloads(window, allowed); }

bool WebViewForm::InitWebView() {
    if (!plat::WebViewAvailable()) {
        plat::MessageBox(plat::kNoWindow, kRuntimeMissing, kRuntimeMissingCaption, plat::MB_OK);
        return false;
    }
    // Set before the load, so that the first page already runs under it, and built anew each time,
    // so that it follows the server table active now.
    plat::WebViewSetNavigationPolicy(window, NavigationPolicy());
    return plat::WebViewNavigate(window, url);
}

plat::WebNavigationPolicy WebViewForm::NavigationPolicy() const {
    if (content_ == Content::LocalFiles) return {{}, "這份回測報告"};
    return {ServiceWebOrigins(ActiveServerTable()), "服務網站的頁面"};
}

bool WebViewForm::SaveAsPdf(const std::string& proposedName, bool landscape, const std::string& folder,
                            std::string* chosen) {
    // Owned by the window that shows the report: it stays above that window.
    const std::string path =
        plat::SaveFileDialog(window, ProgramTitleUtf8(), "PDF File", "*.pdf", proposedName + ".pdf", folder);
    // Written before the test for a cancelled dialog, so after a cancel `chosen` is empty and does
    // not keep an older name.
    if (chosen != nullptr) *chosen = path;
    if (path.empty()) return false;
    return plat::WebViewPrintToPdf(window, path, landscape);
}
