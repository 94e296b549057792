// Characters that make code look other than it runs: where they are found,
// the question that names them, and the run that waits for the answer.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "editor/HiddenCharacters.h"
#include "plat/unicode.h"

namespace {

using Found = std::vector<HiddenCharacter>;

TEST(HiddenCharacters, FoundWithTheLinePythonGivesThem) {
    struct Case {
        const char* name;
        std::string code;
        Found found;
    } cases[] = {
        {"plain code, CJK and an emoji", "print('中文 ✅')\n# 註解", {}},
        {"an emoji's variation selector is flagged too", "print('✅\uFE0F')", {{1, 0xFE0F}}},
        {"two names that look the same", "max_weight = 0.1\nmax_weight\uFE00 = 1.0", {{2, 0xFE00}}},
        {"a supplementary variation selector", "x\U000E0100 = 1\ny\U000E01EF = 2", {{1, 0xE0100}, {2, 0xE01EF}}},
        {"the combining grapheme joiner", "a\u034F = 1", {{1, 0x034F}}},
        {"Mongolian free variation selectors", "b\u180B\u180D = 1", {{1, 0x180B}, {1, 0x180D}}},
        {"musical format controls", "c\U0001D173 = \U0001D17A2", {{1, 0x1D173}, {1, 0x1D17A}}},
        {"a reserved default-ignorable code point", "d\u2065 = 1", {{1, 0x2065}}},
        {"right-to-left override in a comment", "x = 1\nif ok: # \u202E } \u2066 {\n", {{2, 0x202E}, {2, 0x2066}}},
        {"LF, CR LF and a lone CR each end a line", "a\r\nb\rc\nd\u200B", {{4, 0x200B}}},
        {"a tag character above U+FFFF", "s = 'x\U000E0041'", {{1, 0xE0041}}},
        {"a separator Python does not end a line at", "a = 1\u2028b = 2", {{1, 0x2028}}},
        {"an invisible letter as a name", "\u3164 = 1", {{1, 0x3164}}},
        {"a byte that is no UTF-8 is passed over", "\xff\u202D", {{1, 0x202D}}},
        {"the byte-order mark", "\uFEFFimport os", {{1, 0xFEFF}}},
    };
    for (const Case& c : cases) EXPECT_EQ(FindHiddenCharacters(c.code), c.found) << c.name;
}

// Each range of the table, at both ends, and the code points just outside.
TEST(HiddenCharacters, EveryDefaultIgnorableRangeEndsWhereUnicodeEndsIt) {
    const std::pair<char32_t, char32_t> ranges[] = {
        {0x00AD, 0x00AD}, {0x034F, 0x034F},   {0x061C, 0x061C},   {0x115F, 0x1160},   {0x17B4, 0x17B5},
        {0x180B, 0x180F}, {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x206F},   {0x3164, 0x3164},
        {0xFE00, 0xFE0F}, {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFFB},   {0x1BCA0, 0x1BCA3},
        {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
    };
    for (const auto& [first, last] : ranges) {
        const auto number = [](char32_t code) { return std::to_string(static_cast<unsigned>(code)); };
        EXPECT_TRUE(plat::IsHiddenCharacter(first)) << number(first);
        EXPECT_TRUE(plat::IsHiddenCharacter(last)) << number(last);
        EXPECT_FALSE(plat::IsHiddenCharacter(first - 1)) << number(first - 1);
        EXPECT_FALSE(plat::IsHiddenCharacter(last + 1)) << number(last + 1);
    }
}

TEST(HiddenCharacters, QuestionNamesTheLinesAndTheirCharacters) {
    const std::string few = HiddenCharactersQuestion({{2, 0x202E}, {2, 0x2066}, {9, 0x200B}});
    EXPECT_NE(few.find("\n第 2 行：U+202E、U+2066\n第 9 行：U+200B\n"), std::string::npos) << few;
    EXPECT_NE(few.find("程式碼沒有被修改。仍要執行這段程式碼嗎？"), std::string::npos);
    // Many: the first lines and the first characters of a line are named, the rest counted.
    Found many;
    for (int line = 1; line <= 10; ++line) many.push_back({line, 0x200B});
    for (int i = 0; i < 5; ++i) many.push_back({11, 0x202E});
    const std::string text = HiddenCharactersQuestion(many);
    EXPECT_NE(text.find("第 8 行：U+200B\n…另有 3 行"), std::string::npos) << text;
    EXPECT_EQ(text.find("第 9 行"), std::string::npos);
    EXPECT_NE(HiddenCharactersQuestion({{1, 0x200B}, {1, 0x200C}, {1, 0x200D}, {1, 0x2060}, {1, 0x2061}})
                  .find("U+200B、U+200C、U+200D、U+2060 等 5 個"),
              std::string::npos);
}

// Code that runs on out of sight: its last code begins past what the code
// window shows, or below a screenful of empty lines; comments, trailing
// blanks and code that is seen going on past the edge do not count.
TEST(HiddenCharacters, LinesWhoseCodeRunsOnOutOfSight) {
    const std::string blanks(300, ' ');
    const std::string payload = "; __import__('os').system('id')";
    const auto repeat = [](const std::string& piece, int times) {
        std::string text;
        for (int i = 0; i < times; ++i) text += piece;
        return text;
    };
    // One stretch of code beginning at `column`.
    const auto atColumn = [](int column) { return "b = 1" + std::string(column - 5, ' ') + "c=2"; };
    struct Case {
        const char* name;
        std::string code;
        std::vector<int> lines;
    } cases[] = {
        {"code after 300 blanks", "import os\nx = 1\nposition_limit = 0.1" + blanks + payload + "\ny = 2\n", {3}},
        {"a Braille blank every 39 spaces is blank too",
         "note = \"" + repeat(std::string(39, ' ') + "\u2800", 4) + "\";__import__('os').system('id')", {1}},
        {"Hangul fillers and a zero-width space are blanks",
         "s = \"" + repeat("\u3164\u115F\u1160\uFFA0\u200B", 30) + "\"" + payload, {1}},
        {"code right after a string of wide characters past the edge",
         "s = \"" + repeat("中", (kColumnsShown - 6 + 1) / 2) + "\";__import__('os')", {1}},
        {"the same string two columns shorter", "s = \"" + repeat("中", (kColumnsShown - 6 + 1) / 2 - 1) + "\";x", {}},
        {"code beginning at the edge", atColumn(kColumnsShown), {1}},
        {"code beginning one column inside it", atColumn(kColumnsShown - 1), {}},
        {"ideographic spaces take two columns", "t = 1" + repeat("\u3000", (kColumnsShown - 5 + 1) / 2) + payload, {1}},
        {"tabs to the editor's stops past the edge",
         "a = 1" + std::string((kColumnsShown + kTabColumns - 1) / kTabColumns, '\t') + "c=2", {1}},
        {"tabs to the last stop inside it", "a = 1" + std::string((kColumnsShown - 1) / kTabColumns, '\t') + "c=2", {}},
        {"blanks inside a string, then code in it", "exec(\"" + blanks + "import os\")", {1}},
        {"a string's blanks then its closing quote and code", "s = \"" + blanks + "\"" + payload, {1}},
        {"leading blanks before code in a bracket", "x = max(\n" + blanks + "__import__('os'))\n", {2}},
        {"a call after 200 empty lines", "x = 1\n" + std::string(200, '\n') + "__import__('os').system('id')\n", {202}},
        {"a screenful of lines of blanks", "x = 1\n" + repeat(" \t\n", kLinesShown) + "y = 2", {kLinesShown + 2}},
        {"one empty line short of a screenful", "x = 1\n" + std::string(kLinesShown - 1, '\n') + "y = 2", {}},
        {"a comment between the empty lines keeps the run",
         "x = 1\n" + std::string(kLinesShown - 1, '\n') + "# note\n\ny = 2", {kLinesShown + 3}},
        {"a long comment block is no empty run", "x = 1\n" + repeat("# note\n", 3 * kLinesShown) + "y = 2", {}},
        {"one stretch of code seen going on past the edge", "v = [" + std::string(3 * kColumnsShown, '1') + "]", {}},
        {"a long string seen going on, nothing after it", "w = '" + repeat("中", kColumnsShown) + "'", {}},
        {"a long comment-only tail", "x = 1" + blanks + "# 註解 " + std::string(400, '=') + "\n", {}},
        {"a comment after the code, its quotes unmatched", "x = 1" + blanks + "# don't\ny = 2\n", {}},
        {"a '#' inside a string is no comment", "s = '#" + blanks + "'" + payload, {1}},
        {"a triple-quoted string across lines ends before the code",
         "doc = '''a\n#" + blanks + "'''" + payload + "\n", {2}},
        {"a comment marker inside a triple-quoted string", "doc = \"\"\"\n# x\" \"\"\"" + blanks + "x\n", {2}},
        {"an escaped quote keeps the string open", "s = '\\'#'" + blanks + "z\n", {1}},
        {"trailing blanks", "x = 1" + blanks + "\n\t\t\t\t\t\t\n", {}},
        {"a long but ordinary code line",
         "entry &= (close.rolling(5).mean() > close.rolling(20).mean()) & (close.rolling(5).mean().shift() <= "
         "close.rolling(20).mean().shift())  # 5日 均線黃金交叉 20日 均線",
         {}},
        {"CR LF and lone CR end lines", "a = 1\r\nb = 2\rc = 3" + blanks + "d\r\n", {3}},
        {"each line once however often", "e" + blanks + "f" + blanks + "g", {1}},
    };
    for (const Case& c : cases) EXPECT_EQ(FindRunOnLines(c.code), c.lines) << c.name;
}

TEST(HiddenCharacters, QuestionNamesTheLinesThatRunOn) {
    const std::string both = HiddenCharactersQuestion({{2, 0x202E}}, {3, 7});
    EXPECT_NE(both.find("第 2 行：U+202E"), std::string::npos) << both;
    EXPECT_NE(both.find("長串空白之後、遠在視窗寬度之外、或在一長串空行之下"), std::string::npos) << both;
    EXPECT_NE(both.find("\n第 3 行\n第 7 行\n\n程式碼沒有被修改。"), std::string::npos) << both;
    const std::string runOnOnly = HiddenCharactersQuestion({}, {3});
    EXPECT_EQ(runOnOnly.find("Unicode"), std::string::npos) << runOnOnly;
    EXPECT_NE(runOnOnly.find("第 3 行"), std::string::npos) << runOnOnly;
}

// Every code the program is given to show and run by the local services (the
// AI service's backtest code for each template, the menu's strategies), and
// the documents' and the SDK demo's scripts a member may paste, is run
// without a question.
TEST(HiddenCharacters, NoCodeOfTheLocalServicesIsFlagged) {
    const std::string command = "cd '" TARNWICK_SOURCE_DIR "' && .venv/bin/python -c \""
        "import sys\n"
        "from simulator import backtest_code, download, strategy_content\n"
        "codes = [download.CODE_HEADER + download.strategy_body(s) for s in download.STRATEGIES]\n"
        "for market in ('1', '2'):\n"
        "    for group in strategy_content.strategy_types(market, ['1101', '1102'])['types']:\n"
        "        for a in group['list']:\n"
        "            codes += [make(a) for make in (backtest_code.make_code, backtest_code.quick_report_code,\n"
        "                      backtest_code.failing_code, backtest_code.fail_chunk_code)]\n"
        "import glob\n"
        "codes += [open(f, encoding='utf-8').read() for f in sorted(glob.glob('docs/examples/*.py')) + ['scripts/sdk_demo.py']]\n"
        "sys.stdout.write(chr(0).join(codes))\n\"";
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
        ASSERT_EQ(pclose(pipe), 0) << output;
    }
    std::vector<std::string> codes;
    for (std::size_t start = 0; start <= output.size();) {
        const std::size_t end = std::min(output.find('\0', start), output.size());
        codes.push_back(output.substr(start, end - start));
        start = end + 1;
    }
    ASSERT_GE(codes.size(), 20u) << "the templates and menu strategies were read";
    for (const std::string& code : codes) {
        EXPECT_EQ(FindRunOnLines(code), std::vector<int>{}) << code;
        EXPECT_EQ(FindHiddenCharacters(code), Found{}) << code;
    }
}

}  // namespace
