// The web view capability of the GTK backend. WebKitGTK is not built in yet:
// the capability is missing, WebViewAvailable answers false and windows of
// the WebView kind cannot be made.
#include "native_controls.h"

namespace plat::detail {

WebViewBackend* GetWebViewBackend() { return nullptr; }

}  // namespace plat::detail
