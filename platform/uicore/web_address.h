// The parts of a web address that the web view's decisions read.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace plat::detail {

struct SchemeAndAuthority {
    std::string scheme;          // lower case
    std::string_view authority;  // host and port, without the user part; may be empty
};

// The scheme and authority of an address with a "//" authority part; nothing
// for one without a scheme or without "//" (data:, about:, mailto:).
std::optional<SchemeAndAuthority> SplitAddress(std::string_view uri);

}  // namespace plat::detail
