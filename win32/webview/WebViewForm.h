// WebViewForm: a window that shows one web page (the service's page, or a
// backtest report on disk) in the platform's web view, and prints it to PDF.
// Without the web view run time it stays empty and offers the run time's
// download page.
#pragma once

#include <string>

#include "plat/webview.h"
#include "winform/WinForm.h"

class WebViewForm : public WinForm {
public:
    // What the window shows decides where its page runs: files on disk (the
    // reports) share a web process among themselves, apart from the pages
    // from the network.
    enum class Content { NetworkPages, LocalFiles };

    explicit WebViewForm(Content shown = Content::NetworkPages);

    std::string ClassName() const override { return "WebViewForm"; }
    // Plain (an empty window) when the web view run time is missing.
    plat::NativeKind WindowKind() const override;

    // Shows the address.
    void Navigate(const std::string& address);
    // Shows a file, by its file: address.
    void NavigateToFile(const std::string& path);
    // The path of the file shown, "" for a page that is no file.
    std::string GetFilePath() const;
    // Asks for a PDF file name (proposed: `proposedName` + ".pdf"; the dialog
    // opens in `folder` when given) and prints the page into it. False when
    // cancelled or printing cannot start; `chosen` gets the name asked for.
    bool SaveAsPdf(const std::string& proposedName, bool landscape, const std::string& folder = {},
                   std::string* chosen = nullptr);
    // Whether the page's downloads are offered to the member in a save
    // dialog; until then (and without the run time) every download is
    // cancelled.
    void AllowDownloads(bool allowed);
    // Navigates to `url` under the view's navigation policy; without the run
    // time shows the missing-run-time message instead. False when nothing was
    // loaded.
    bool InitWebView();
    // Where the view may go besides `url`: a report only to itself (links to
    // the web open in the member's browser), the service's page within the
    // service's own origins of the active server table.
    plat::WebNavigationPolicy NavigationPolicy() const;

    std::string url;

private:
    Content content_;
};
