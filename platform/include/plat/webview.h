// The web view control: a window made with NativeKind::WebView (a page from
// the network) or NativeKind::LocalWebView (a local file, such as a report)
// that shows one web page. Views of local files share one web process and
// their own web data, apart from the pages from the network.
//
// Where a view may go (WebNavigationPolicy): its main frame and its frames
// show the address the program last navigated it to (and about:blank and
// about:srcdoc), and pages of the policy's origins; nothing else. A link the
// member clicks to another http or https address opens in the member's own
// browser instead; any other way elsewhere (a script, a redirect, a form, a
// frame) is refused. Either way the view says so in a bar above the page
// (WebViewNotice), naming the site. Without a policy a view shows only the
// address navigated to.
//
// The page cannot open windows of its own: each request for one (a link with
// a new-window target, window.open) is refused and reported to the parent as
// WM_COMMAND with code WVN_WINDOWREFUSED. A finished load sends WVN_LOADED,
// a finished or failed PDF print WVN_PRINTED or WVN_PRINTFAILED. Developer
// tools and the context menu are off.
//
// Every web process runs in WebKit's sandbox (bubblewrap; xdg-dbus-proxy for
// the buses). Before the first view is made the program checks that the
// sandbox can start (WebKit ends the whole program when it cannot); where it
// cannot, no web process is started and every view says in its bar what
// failed and what to do. A web process that ends (it crashed, ran out of
// memory or was killed) leaves a bar that says so and offers to load the
// page again. Web data (cache, storage, cookies, HSTS) is kept in a private
// folder of the program's own, $XDG_DATA_HOME/tarnwick/web/pages (and
// .../reports for local files; mode 0700), outside the cache folder WebKit
// opens to every sandboxed web process; a former folder below
// $XDG_CACHE_HOME/tarnwick is removed. Proxies come from the environment the
// program started with (plat::EnvironmentProxies).
//
// A page over https whose certificate the system does not trust is still
// shown when the certificate verifies against the CA file named by the
// setting TARNWICK_CA_FILE (for that page's host only): the
// page is loaded once more when the refused load has ended, and only that
// second load sends WVN_LOADED. A load of the address last navigated to that
// the network layer ends as cancelled is sent again (at most three times).
//
// Downloads: a page (the view's own, a frame of it, a page it was sent to)
// saves nothing by itself. While the view allows downloads, each one is
// offered to the member in a save dialog (modal, above the view's window)
// that names the file and the site it comes from; nothing is written until
// the member picks a place, an existing file is replaced only after a second
// question, and the file is never written as a hidden file (a name that
// starts with ".") nor outside the folder chosen. One download is asked
// about at a time: a download that starts meanwhile, a download from a view
// that does not allow them (the default) and one whose view is gone are
// cancelled.
//
// Backends: WebKitGTK 4.1 (platform/gtk), the recording fake (plat/fake.h).
//
// UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plat/web_address.h"
#include "plat/window.h"

namespace plat {

constexpr std::uint16_t WVN_LOADED = 1;
constexpr std::uint16_t WVN_WINDOWREFUSED = 2;
constexpr std::uint16_t WVN_PRINTED = 3;
constexpr std::uint16_t WVN_PRINTFAILED = 4;

// True when the web view run time is present: without it the program offers
// the run time's download page instead of a page.
bool WebViewAvailable();

// Starts loading `uri` (http:, https: or file:). False when the window is no
// web view.
bool WebViewNavigate(WindowId view, const std::string& uri);
// The address of the page shown or being loaded ("" before the first one).
std::string WebViewGetUri(WindowId view);
// Prints the page shown into a PDF file at `path` (portrait unless
// `landscape`, backgrounds printed), without a dialog. False when printing
// cannot start; the result arrives as WVN_PRINTED or WVN_PRINTFAILED.
bool WebViewPrintToPdf(WindowId view, const std::string& path, bool landscape);
// Whether the view's downloads are offered to the member (see above). False
// when the window is no web view.
bool WebViewAllowDownloads(WindowId view, bool allowed);
bool WebViewDownloadsAllowed(WindowId view);

// Where a view's pages and frames may come from, besides the address the
// program navigated it to.
struct WebNavigationPolicy {
    // Origins as WebOrigin gives them ("https://www.example.com:8443").
    std::vector<std::string> origins;
    // What the view shows, as the bar of a refused navigation says it
    // ("服務網站的頁面").
    std::string scope;
};
// Gives the view its policy, for every navigation from now on. False when
// the window is no web view.
bool WebViewSetNavigationPolicy(WindowId view, const WebNavigationPolicy& policy);
// The text of the bar above the page; "" when none is shown.
std::string WebViewNotice(WindowId view);

enum class WebNavigation { Show, OpenInBrowser, Refuse };
// The decision for a page or frame that would show `uri`, in a view last
// navigated to `requested`; `linkClicked` when the member clicked a link.
WebNavigation DecideWebNavigation(const WebNavigationPolicy& policy, std::string_view uri, std::string_view requested,
                                  bool linkClicked);

// The name a download is first proposed under: the part of the name the site
// suggested after its last '/' or '\\', without control characters and
// without leading dots and blanks; "download" when nothing is left.
std::string DownloadProposedName(std::string_view suggested);
// Where a download comes from, as the member is shown it: the scheme, host
// and port of its address ("https://example.com", "http://127.0.0.1:8080");
// for an address without a host (data:, blob:, file:) that of the page
// `pageUri`, or "本機檔案" for a file on this computer.
std::string DownloadSite(std::string_view uri, std::string_view pageUri);

}  // namespace plat
