#include "webview/WebViewForm.h"

#include "plat/dialog.h"
#include "plat/folders.h"
#include "plat/process.h"
#include "plat/webview.h"
#include "plat/widgets.h"

namespace {

constexpr const char* kRuntimeMissing =
    "缺少WebView2執行階段元件，請按「確定」下載安裝檔\n並進行安裝「MicrosoftEdgeWebview2Setup」";
constexpr const char* kRuntimeMissingCaption = "WebView";

}  // namespace

WebViewForm::WebViewForm() {
    quitWhenLast = false;
}

plat::NativeKind WebViewForm::WindowKind() const {
    return plat::WebViewAvailable() ? plat::NativeKind::WebView : plat::NativeKind::Plain;
}

void WebViewForm::Navigate(const std::string& address) {
    url = address;
    InitWebView();
}

void WebViewForm::NavigateToFile(const std::string& path) {
    std::string absolute = path;
    std::string folder;
    if (!path.empty() && path[0] != '/' && plat::GetCurrentFolder(folder)) absolute = folder + "/" + path;
    url = plat::FileUriFromPath(absolute);
    InitWebView();
}

std::string WebViewForm::GetFilePath() const { return plat::PathFromFileUri(url); }

bool WebViewForm::InitWebView() {
    if (!plat::WebViewAvailable()) {
        if (plat::MessageBox(plat::kNoWindow, kRuntimeMissing, kRuntimeMissingCaption, plat::MB_OKCANCEL) ==
            plat::IDOK)
            plat::OpenWithShell(kRuntimeDownloadPage);
        return false;
    }
    return plat::WebViewNavigate(window, url);
}

bool WebViewForm::SaveAsPdf(const std::string& proposedName, bool landscape) {
    const std::string path = plat::SaveFileDialog(plat::kNoWindow, "PDF File", "*.pdf", proposedName + ".pdf");
    if (path.empty()) return false;
    return plat::WebViewPrintToPdf(window, path, landscape);
}
