/*
 * Builds escaped URL text and cuts the scheme, the host or a loggable form out of a URL by plain
 * searches, without validating it. The functions share no state, and a missing separator gives a
 * fallback string, not an error.
 */
#include "http/UrlText.h"

namespace {

// Unreserved characters of RFC 3986, tested as ASCII ranges: the process
// locale (which GTK sets) must not change what is escaped.
bool IsUnreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == '~';
}

}  // namespace

std::string UrlEncode(const std::string& text, bool spaceAsPercent) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, a byte from 0x80 up would give a negative index into kHex;
        // unsigned, the bytes C3 A9 become "%C3%A9".
        const auto byte = static_cast<unsigned char>(c);
        if (IsUnreserved(c)) {
            encoded += c;
        } else if (c == ' ' && !spaceAsPercent) {
            encoded += '+';
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0x0F];
        }
    }
    return encoded;
}

std::string UrlHost(const std::string& url) {
    const std::size_t marker = url.find("://");
    if (marker == std::string::npos) return {};
    const std::size_t start = marker + 3;
    const std::size_t slash = url.find('/', start);
    if (slash == std::string::npos) return {};
    return url.substr(start, slash - start);
}

std::string UrlScheme(const std::string& url) {
    const std::size_t marker = url.find("://");
    return marker == std::string::npos ? url : url.substr(0, marker);
}

std::string UrlForLog(const std::string& url) {
    std::string shown = url.substr(0, url.find_first_of("?#"));
    const std::size_t marker = shown.find("://");
    const std::size_t start = marker == std::string::npos ? 0 : marker + 3;
    const std::size_t authorityEnd = std::min(shown.find('/', start), shown.size());
    const std::size_t at = shown.rfind('@', authorityEnd - 1);
    // For "/a@b" authorityEnd is 0, so the bound above wraps and the search finds the path's '@';
    // the range check rejects it.
    if (at != std::string::npos && at >= start && at < authorityEnd) shown.erase(start, at + 1 - start);
    return shown;
}
