// The web contexts of the GTK web view (gtk_webview.cpp): whether WebKit's
// sandbox can start, where web data is kept and which proxies the network
// process uses. Internal to plat_gtk.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace plat::detail {

// What keeps WebKit's sandbox from starting, for the member to read: "" when
// it starts (or when WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS switches it
// off). WebKit ends the whole program when bubblewrap fails to start a web
// process, so this is asked before the first web view is made; the answer
// is found once (bubblewrap is run with the namespaces WebKit asks for) and
// kept for the life of the process.
const std::string& WebSandboxProblem();

// A web context for the views named `name` ("pages", "reports"): its web
// processes run in WebKit's sandbox, its data and HTTP cache are kept in
// $XDG_DATA_HOME/tarnwick/web/<name> (mode 0700; in memory only when that
// folder cannot be made private) but for the media keys, which WebKit opens
// to the web processes (web/media-keys/<name>), its network process uses the proxies of
// the environment the program started with, and `onDownloadStarted` is
// connected to its "download-started". Call only when WebSandboxProblem()
// is empty.
WebKitWebContext* MakeWebContext(const char* name, GCallback onDownloadStarted);

}  // namespace plat::detail
