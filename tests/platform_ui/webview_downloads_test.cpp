// The name and the site a download is offered under.
#include <gtest/gtest.h>

#include <string>

#include "plat/webview.h"

namespace {

TEST(DownloadOffer, ProposedNameIsAPlainVisibleFileName) {
    struct Case {
        std::string suggested;
        std::string proposed;
    } cases[] = {
        {"report.csv", "report.csv"},
        {"報表 2024.xlsx", "報表 2024.xlsx"},
        {".bashrc", "bashrc"},                       // never a hidden file
        {"...  .profile", "profile"},
        {"../../.ssh/authorized_keys", "authorized_keys"},  // only the last part of a path
        {"C:\\Users\\x\\evil.exe", "evil.exe"},
        {"invoice\u202Etxt.exe", "invoicetxt.exe"},  // a reordering control would show "exe.txt"
        {"a\tb\nc\x7f" "d\xc2\x85" "e", "abcde"},     // controls, C1 too
        {"name\xff.txt", "name.txt"},                // a byte that is no UTF-8
        {"", "download"},
        {"/", "download"},
        {" . ", "download"},
        {"trailing blanks  ", "trailing blanks"},
    };
    for (const Case& c : cases) EXPECT_EQ(plat::DownloadProposedName(c.suggested), c.proposed) << c.suggested;
}

TEST(DownloadOffer, SiteIsTheOriginOfTheFileOrOfItsPage) {
    struct Case {
        const char* uri;
        const char* page;
        const char* site;
    } cases[] = {
        {"https://example.com/files/a.zip?x=1", "https://other.test/", "https://example.com"},
        {"http://user:secret@127.0.0.1:8080/a#b", "", "http://127.0.0.1:8080"},
        {"HTTPS://Example.com", "", "https://Example.com"},
        {"blob:https://app.test/0f1e-22", "https://page.test/", "https://app.test"},
        {"data:text/plain,hello", "https://page.test/list", "https://page.test"},
        {"data:text/plain,hello", "", "未知的網站"},
        {"file:///home/m/report.html", "https://page.test/", "本機檔案"},
        {"data:,x", "file:///tmp/page.html", "本機檔案"},
    };
    for (const Case& c : cases) EXPECT_EQ(plat::DownloadSite(c.uri, c.page), c.site) << c.uri;
}

}  // namespace
