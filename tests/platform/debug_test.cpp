// The debugger output reaches a terminal or the journal as printable text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plat/debug.h"

namespace {

TEST(DebugOutput, OnlyPrintableTextIsWritten) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"plain line\n", "plain line\n"},
        {"tab\tand 中文\n", "tab\tand 中文\n"},
        {"\x1b[2J\x1b]0;title\x07" "cleared\r\n", "[2J]0;titlecleared\n"},  // ESC, BEL and CR go
        {"del\x7f and nul" + std::string(1, '\0') + "!", "del and nul!"},
        {"c1 \xc2\x9b" "31m as UTF-8", "c1 31m as UTF-8"},                 // U+009B (CSI) goes
        {"raw \x9b" "31m byte", "raw ?31m byte"},                           // no UTF-8: marked
        {"cut \xe4\xb8", "cut ??"},
        {"overlong \xc0\xaf and surrogate \xed\xa0\x80", "overlong ?? and surrogate ???"},
        {"\xc2\xa0 no-break space stays", "\xc2\xa0 no-break space stays"},
    };
    std::vector<std::string> written;
    plat::SetDebugSink([&](std::string_view text) { written.emplace_back(text); });
    for (const Case& c : cases) plat::DebugOutput(c.in);
    plat::SetDebugSink({});
    ASSERT_EQ(written.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(written[i], cases[i].out) << cases[i].in;
}

}  // namespace
