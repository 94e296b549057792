// URL text helpers of the HTTP client (narrow text, bytes as they are).
#pragma once

#include <string>

// Letters, digits and "-_.~" stay; a space becomes "%20" (spaceAsPercent) or
// "+"; every other byte becomes '%' and two upper-case hex digits.
std::string UrlEncode(const std::string& text, bool spaceAsPercent);
// The text after the first "://" up to the next "/"; empty when either is
// missing.
std::string UrlHost(const std::string& url);
// The text before the first "://"; the whole URL when there is none.
std::string UrlScheme(const std::string& url);
// The URL as debug lines may show it: without user name, password or query.
std::string UrlForLog(const std::string& url);
