// The origin of a web address, and the navigation rule's fixed parts: the
// address navigated to and the empty frames are always shown.
#include <gtest/gtest.h>

#include <string>

#include "plat/webview.h"

namespace {

TEST(WebNavigation, OriginIsSchemeHostAndAPortOfItsOwn) {
    struct Case {
        const char* uri;
        const char* origin;
    } cases[] = {
        {"https://www.example.com/a/b?c#d", "https://www.example.com"},
        {"HTTPS://WWW.Example.COM", "https://www.example.com"},
        {"https://example.com:443/", "https://example.com"},  // the scheme's own port
        {"http://example.com:80/", "http://example.com"},
        {"https://example.com:8443/", "https://example.com:8443"},
        {"http://127.0.0.1:0080/", "http://127.0.0.1"},
        {"https://user:pw@example.com/", "https://example.com"},
        {"https://example.com@evil.example/", "https://evil.example"},  // the host is after the last @
        {"http://[::1]:8080/x", "http://[::1]:8080"},
        {"http://[::1]/x", "http://[::1]"},
        {"blob:https://example.com/4f2a", "https://example.com"},
        {"https://example.com:99999/", ""},
        {"https://example.com:80x/", ""},
        {"https:///path", ""},
        {"file:///tmp/report.html", ""},
        {"ftp://example.com/", ""},
        {"data:text/html,x", ""},
        {"about:blank", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(plat::WebOrigin(c.uri), c.origin) << c.uri;
}

TEST(WebNavigation, TheAddressNavigatedToAndEmptyFramesAreAlwaysShown) {
    using plat::WebNavigation;
    const plat::WebNavigationPolicy none;
    const std::string report = "file:///tmp/r/report.html";
    struct Case {
        const char* uri;
        bool clicked;
        WebNavigation expected;
    } cases[] = {
        {"file:///tmp/r/report.html", false, WebNavigation::Show},
        {"file:///tmp/r/report.html#trades", true, WebNavigation::Show},
        {"about:blank", false, WebNavigation::Show},
        {"about:srcdoc", false, WebNavigation::Show},
        {"file:///tmp/r/other.html", true, WebNavigation::Refuse},
        {"https://example.com/", false, WebNavigation::Refuse},
        {"https://example.com/", true, WebNavigation::OpenInBrowser},
        {"http:///nohost", true, WebNavigation::Refuse},
        {"mailto:someone@example.com", true, WebNavigation::Refuse},
    };
    for (const Case& c : cases)
        EXPECT_EQ(plat::DecideWebNavigation(none, c.uri, report, c.clicked), c.expected) << c.uri << " " << c.clicked;
    // With nothing navigated to yet, nothing but the empty frames.
    EXPECT_EQ(plat::DecideWebNavigation(none, "", "", false), WebNavigation::Refuse);
    EXPECT_EQ(plat::DecideWebNavigation(none, "about:blank", "", false), WebNavigation::Show);
}

}  // namespace
