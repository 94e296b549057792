// Reading web addresses: the origin the web views' policies compare, and the
// scheme and authority of an address. Part of the platform layer every build
// uses, so code without a window (the program's settings) reads addresses
// the same way the web views do.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace plat {

// The origin of an http, https or blob: address: the scheme and the host in
// lower case, and the port unless it is the scheme's own
// ("https://example.com", "http://127.0.0.1:8080"); "" for any other address
// and for one without a host.
std::string WebOrigin(std::string_view uri);

namespace detail {

struct SchemeAndAuthority {
    std::string scheme;          // lower case
    std::string_view authority;  // host and port, without the user part; may be empty
};

// The scheme and authority of an address with a "//" authority part; nothing
// for one without a scheme or without "//" (data:, about:, mailto:).
std::optional<SchemeAndAuthority> SplitAddress(std::string_view uri);

}  // namespace detail

}  // namespace plat
