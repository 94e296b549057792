// The web view control: a window made with NativeKind::WebView (a page from
// the network) or NativeKind::LocalWebView (a local file, such as a report)
// that shows one web page. Views of local files share one web process and
// their own web data, apart from the pages from the network.
//
// The page cannot open windows of its own: each request for one (a link with
// a new-window target, window.open) is refused and reported to the parent as
// WM_COMMAND with code WVN_WINDOWREFUSED. A finished load sends WVN_LOADED,
// a finished or failed PDF print WVN_PRINTED or WVN_PRINTFAILED. Developer
// tools and the context menu are off. Web data is kept in the user's own
// cache folder ($XDG_CACHE_HOME/tarnwick/webview, and .../tarnwick/reports for
// local files; mode 0700).
//
// A page over https whose certificate the system does not trust is still
// shown when the certificate verifies against the CA file named by the
// environment variable TARNWICK_CA_FILE (for that page's host only): the
// page is loaded once more when the refused load has ended, and only that
// second load sends WVN_LOADED. A load of the address last navigated to that
// the network layer ends as cancelled is sent again (at most three times).
//
// Backends: WebKitGTK 4.1 (platform/gtk), the recording fake (plat/fake.h).
//
// UI thread only.
#pragma once

#include <cstdint>
#include <string>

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

}  // namespace plat
