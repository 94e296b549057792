// The names and sites a download is offered under (plat/webview.h).
#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include "plat/unicode.h"
#include "plat/web_address.h"
#include "plat/webview.h"

namespace plat {
namespace {

// Characters a file name offered to the member must not hold: controls and
// characters that hide text or reorder it (a name could show "txt.exe" as
// "exe.txt").
bool IsUnfitInName(char32_t code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F) || IsHiddenCharacter(code); }

}  // namespace

std::string DownloadProposedName(std::string_view suggested) {
    const std::size_t slash = suggested.find_last_of("/\\");
    if (slash != std::string_view::npos) suggested.remove_prefix(slash + 1);
    std::string name;
    for (std::size_t at = 0; at < suggested.size();) {
        char32_t code = 0;
        const std::size_t length = DecodeUtf8(suggested.substr(at), code);
        if (length != 0 && !IsUnfitInName(code)) name.append(suggested, at, length);
        at += std::max<std::size_t>(length, 1);
    }
    // No hidden file, and no name of blanks only.
    name.erase(0, name.find_first_not_of(". "));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name.empty() ? "download" : name;
}

std::string DownloadSite(std::string_view uri, std::string_view pageUri) {
    const std::size_t colon = uri.find(':');
    std::string scheme(uri.substr(0, colon == std::string_view::npos ? 0 : colon));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    if (scheme == "file") return "本機檔案";
    // A blob's address carries the origin that made it.
    if (scheme == "blob") return DownloadSite(uri.substr(colon + 1), pageUri);
    const std::optional<detail::SchemeAndAuthority> parts = detail::SplitAddress(uri);
    if (!parts || parts->authority.empty()) {
        return pageUri.empty() || pageUri == uri ? std::string("未知的網站") : DownloadSite(pageUri, {});
    }
    return parts->scheme + "://" + std::string(parts->authority);
}

}  // namespace plat
