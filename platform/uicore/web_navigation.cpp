// The decision where a web view may go (plat/webview.h).
#include <algorithm>
#include <string>

#include "plat/web_address.h"
#include "plat/webview.h"

namespace plat {

namespace {

std::string_view WithoutFragment(std::string_view uri) { return uri.substr(0, uri.find('#')); }

}  // namespace

WebNavigation DecideWebNavigation(const WebNavigationPolicy& policy, std::string_view uri, std::string_view requested,
                                  bool linkClicked) {
    // Empty frames, and frames whose document the page wrote itself.
    if (uri == "about:blank" || uri == "about:srcdoc") return WebNavigation::Show;
    if (!requested.empty() && WithoutFragment(uri) == WithoutFragment(requested)) return WebNavigation::Show;
    const std::string origin = WebOrigin(uri);
    if (!origin.empty() && std::find(policy.origins.begin(), policy.origins.end(), origin) != policy.origins.end())
        return WebNavigation::Show;
    const std::optional<detail::SchemeAndAuthority> parts = detail::SplitAddress(uri);
    const bool web = parts && (parts->scheme == "http" || parts->scheme == "https") && !parts->authority.empty();
    return linkClicked && web ? WebNavigation::OpenInBrowser : WebNavigation::Refuse;
}

}  // namespace plat
