// The web view control: a window made with NativeKind::WebView that shows one
// web page.
//
// Backends: the recording fake (plat/fake.h) now; the GTK backend has no web
// view yet (WebViewAvailable answers false and CreateWindow of the kind
// fails). Events (navigation finished, new windows refused), scripts and
// printing to PDF are added here as the web view window comes to use them.
//
// UI thread only.
#pragma once

#include <string>

#include "plat/window.h"

namespace plat {

// True when the web view run time is present: without it the program offers
// the run time's download page instead of a page.
bool WebViewAvailable();

// Starts loading `uri` (http:, https: or file:). False when the window is no
// web view.
bool WebViewNavigate(WindowId view, const std::string& uri);
// The address of the page shown or being loaded ("" before the first one).
std::string WebViewGetUri(WindowId view);

}  // namespace plat
