// Origins and parts of web addresses (plat/web_address.h).
#include "plat/web_address.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <iterator>

namespace plat {
namespace detail {

// Accepts only addresses with "//" right after the scheme's colon. The scheme comes back in lower
// case, while the authority keeps its case.
std::optional<SchemeAndAuthority> SplitAddress(std::string_view uri) {
    const std::size_t colon = uri.find(':');
    if (colon == std::string_view::npos || colon == 0) return std::nullopt;
    std::string scheme(uri.substr(0, colon));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    const std::string_view rest = uri.substr(colon + 1);
    if (!rest.starts_with("//")) return std::nullopt;
    // The search starts past the "//" but its result counts from the start of rest, hence the - 2.
    // With no match, npos - 2 is still far beyond the text and substr stops at its end.
    std::string_view authority = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
    // Everything up to the last '@' is user information: "u@v@Host:8080" leaves "Host:8080".
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    return SchemeAndAuthority{std::move(scheme), authority};
}

}  // namespace detail

// Puts scheme, host and port into one spelling, so letter case and a spelled-out default port make
// no difference; an empty result means no usable http or https origin.
std::string WebOrigin(std::string_view uri) {
    if (uri.size() > 5 && std::equal(uri.begin(), uri.begin() + 5, "blob:", [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == b;
        }))
        return WebOrigin(uri.substr(5));  // a blob's address carries the origin that made it
    const std::optional<detail::SchemeAndAuthority> parts = detail::SplitAddress(uri);
    if (!parts || (parts->scheme != "http" && parts->scheme != "https")) return {};
    std::string_view host = parts->authority;
    std::string_view port;
    // A port follows the last ':' unless that lies inside an IPv6 address's brackets.
    if (const std::size_t colon = host.rfind(':'); colon != std::string_view::npos && host.find(']', colon) == std::string_view::npos) {
        // "[a:b]:8080" gives host "[a:b]" and port "8080"; "[a:b]" alone has a ']' after its last
        // ':' and stays whole.
        port = host.substr(colon + 1);
        host = host.substr(0, colon);
    }
    if (host.empty()) return {};
    std::string origin = parts->scheme + "://";
    std::transform(host.begin(), host.end(), std::back_inserter(origin),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (!port.empty()) {
        unsigned number = 0;
        const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
        // from_chars stops at the first non-digit without an error, so the end check is what turns
        // down "80x".
        if (error != std::errc() || end != port.data() + port.size() || number > 65535) return {};
        if (number != (parts->scheme == "https" ? 443u : 80u)) origin += ":" + std::to_string(number);
    }
    return origin;
}

}  // namespace plat
