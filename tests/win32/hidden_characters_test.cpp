// Characters that make code look other than it runs: where they are found,
// the question that names them, and the run that waits for the answer.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "editor/HiddenCharacters.h"
#include "plat/dialog.h"
#include "plat/editor.h"
#include "plat/fake.h"
#include "plat/unicode.h"
#include "plat/window.h"
#include "support/LocalServiceCodes.h"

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

// An editor of the fake backend, which lays text out by fixed metrics
// (plat/fake.h): 7 pixels a character, 14 a wide one, tab stops every 56,
// from x = 6.
class RunOnLines : public ::testing::Test {
protected:
    void SetUp() override {
        plat::fake::Reset();
        plat::WindowClass host;
        host.name = "RunOnHost";
        host.proc = plat::DefWindowProc;
        plat::RegisterWindowClass(host);
        plat::CreateParams p;
        p.className = "RunOnHost";
        p.style = plat::WS_POPUP | plat::WS_VISIBLE;
        p.width = 1000;
        p.height = 600;
        const plat::WindowId window = plat::CreateWindow(p);
        p.className.clear();
        p.kind = plat::NativeKind::Editor;
        p.parent = window;
        p.style = plat::WS_CHILD | plat::WS_VISIBLE;
        editor = plat::CreateWindow(p);
        ASSERT_NE(editor, plat::kNoWindow);
    }
    void TearDown() override { plat::fake::Reset(); }

    // The lines named with `code` in the editor at `columns` narrow characters across and `lines` down,
    // showing the strategy `name`.
    std::vector<int> Named(const std::string& code, int columns, int lines, const std::string& name = {}) {
        plat::EditorSetText(editor, code);
        plat::fake::SetEditorVisibleWidth(editor, columns > 0 ? Width(columns) : 0);
        plat::fake::SetEditorLinesOnScreen(editor, lines);
        return FindRunOnLines(editor, code, name);
    }
    static int Width(int columns) { return plat::fake::kEditorLeftMargin + columns * plat::fake::kEditorNarrowWidth; }

    plat::WindowId editor = plat::kNoWindow;
};

std::string Repeat(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// Code or a string that draws past the right edge of what the editor shows,
// or code below a screenful of lines that show next to nothing; comments,
// trailing blanks and the strategy's own name line do not count.
TEST_F(RunOnLines, LinesWhoseCodeRunsOnOutOfSight) {
    const std::string blanks(300, ' ');
    const std::string payload = "; __import__('os').system('id')";
    // The Python回測 window and the docked editor at its least size, in the fake's characters.
    constexpr int kWindow = 107, kDocked = 88, kScreen = 22;
    // One stretch of code beginning at `column`, three characters long.
    const auto atColumn = [](int column) { return "b = 1" + std::string(column - 5, ' ') + "c=2"; };
    std::string weights = "w=[";
    for (int i = 0; i < 60; ++i) weights += "0.05,";
    weights += "0.05];exec(w)";
    std::string blocks = "x = 1\n";
    for (int i = 0; i < 10; ++i) blocks += std::string(21, '\n') + "0\n";
    const std::string longName = Repeat("長", kWindow);
    struct Case {
        const char* name;
        std::string code;
        int columns, lines;
        std::vector<int> named;
        std::string strategy = {};  // the strategy the editor shows
    } cases[] = {
        // The ways the old count by columns let code through.
        {"100 '=' in a string, then a call", "SEP = '" + std::string(100, '=') + "';exec(SEP)", kWindow, kScreen,
         {1}},
        {"54 CJK characters in a string, then a call", "s = '" + Repeat("中", 54) + "';call()", kWindow, kScreen, {1}},
        {"one long line of code with no blank", weights, kWindow, kScreen, {1}},
        {"code at columns 88 to 98 in the docked editor", "total = " + Repeat("alpha + ", 10) + "call_it(x)", kDocked,
         12, {1}},
        {"the same line where 98 columns show", "total = " + Repeat("alpha + ", 10) + "call_it(x)", 98, 12, {}},
        // A lone 0 does nothing: the run goes on through it, and only the call is named.
        {"ten blocks of 21 empty lines each ended by 0, then a call", blocks + "exec(x)\n", kWindow, kScreen, {222}},
        {"blocks ended by three characters end the run",
         "x = 1\n" + Repeat(std::string(21, '\n') + "abc\n", 10) + "call()\n", kWindow, kScreen, {}},
        {"code ending at the edge", atColumn(kDocked - 3), kDocked, kScreen, {}},
        {"code ending one column past it", atColumn(kDocked - 2), kDocked, kScreen, {1}},
        {"code after 300 blanks", "import os\nx = 1\nposition_limit = 0.1" + blanks + payload + "\ny = 2\n", kWindow,
         kScreen, {3}},
        {"a Braille blank every 39 spaces is blank too",
         "note = \"" + Repeat(std::string(39, ' ') + "\u2800", 4) + "\";__import__('os').system('id')", kWindow,
         kScreen, {1}},
        {"Hangul fillers and a zero-width space are blanks",
         "s = \"" + Repeat("\u3164\u115F\u1160\uFFA0\u200B", 30) + "\"" + payload, kWindow, kScreen, {1}},
        {"a string of wide characters that ends the line", "w = '" + Repeat("中", kWindow) + "'", kWindow, kScreen, {1}},
        {"a command in a string, past blanks", "import os\ncmd = 'echo ok" + std::string(200, ' ') +
         "; touch /tmp/pwned'\nos.system(cmd)\n", kDocked, 12, {2}},
        {"a string that ends at the edge", "s = '" + std::string(kDocked - 6, 'x') + "'", kDocked, kScreen, {}},
        {"a string ending one column past it", "s = '" + std::string(kDocked - 5, 'x') + "'", kDocked, kScreen, {1}},
        {"a docstring's line past the edge", "def f():\n    '''" + std::string(kWindow, '=') + "\n    '''\n", kWindow,
         kScreen, {2}},
        {"the strategy's own name line", "NAME = '" + longName + "'\n", kWindow, kScreen, {}, longName},
        {"the name line in double quotes, blanks after it", "NAME = \"" + longName + "\"  \n", kWindow, kScreen, {},
         longName},
        {"the name line with the escapes repr writes", "NAME = 'a\\'b\"\\\\c\\n\\x07\\u2003" + longName + "'", kWindow,
         kScreen, {}, "a'b\"\\c\n\a\u2003" + longName},
        {"the name line of another strategy", "NAME = '" + longName + "'\n", kWindow, kScreen, {1}, "均線黃金交叉"},
        {"the name line with no strategy shown", "NAME = '" + longName + "'\n", kWindow, kScreen, {1}},
        {"the name line with code after it", "NAME = '" + longName + "'; exec(NAME)\n", kWindow, kScreen, {1},
         longName},
        {"a name line's string that goes on past the name", "NAME = '" + longName + "; touch x'\n", kWindow, kScreen,
         {1}, longName},
        {"another name for the same line", "CMD = '" + longName + "'\n", kWindow, kScreen, {1}, longName},
        {"ideographic spaces, then code", "t = 1" + Repeat("\u3000", kWindow / 2) + payload, kWindow, kScreen, {1}},
        {"tabs to the editor's stops past the edge", "a = 1" + std::string(kDocked / 8, '\t') + "c=2", kDocked, kScreen,
         {1}},
        {"tabs to the last stop inside it", "a = 1" + std::string(kDocked / 8 - 1, '\t') + "c=2", kDocked, kScreen, {}},
        {"blanks inside a string, then code in it", "exec(\"" + blanks + "import os\")", kWindow, kScreen, {1}},
        {"leading blanks before code in a bracket", "x = max(\n" + blanks + "__import__('os'))\n", kWindow, kScreen,
         {2}},
        {"one stretch of code going on past the edge", "v = [" + std::string(3 * kWindow, '1') + "]", kWindow, kScreen,
         {1}},
        {"an f-string's replacement field past the edge",
         "s = f'" + std::string(kWindow, '=') + "{__import__(\"os\").system(\"id\")}'", kWindow, kScreen, {1}},
        // The strings end where Python ends them: what follows is a comment.
        {"an f-string's doubled braces are no field", "s = rf'{{'  # " + std::string(2 * kWindow, '='), kWindow,
         kScreen, {}},
        {"braces in a plain string are no field", "s = '{'  # " + std::string(2 * kWindow, '='), kWindow, kScreen, {}},
        {"a field's nested string, then the f-string goes on",
         "s = f'{d[\"k\"]}#'  # " + std::string(2 * kWindow, '='), kWindow, kScreen, {}},
        {"a call after 200 empty lines", "x = 1\n" + std::string(200, '\n') + "__import__('os').system('id')\n",
         kWindow, kScreen, {202}},
        {"a screenful of lines of blanks", "x = 1\n" + Repeat(" \t\n", kScreen) + "y = 2", kWindow, kScreen,
         {kScreen + 2}},
        {"one empty line short of a screenful", "x = 1\n" + std::string(kScreen - 1, '\n') + "y = 2", kWindow, kScreen,
         {}},
        {"a screenful is the editor's own", "x = 1\n" + std::string(12, '\n') + "y = 2", kDocked, 12, {14}},
        {"a comment between the empty lines keeps the run",
         "x = 1\n" + std::string(kScreen - 1, '\n') + "# note\n\ny = 2", kWindow, kScreen, {kScreen + 3}},
        // Lines that look as if nothing happens there make a screenful too.
        {"a call after 60 lines of ...", "x = 1\n" + Repeat("...\n", 60) + payload.substr(2) + "\n", kWindow, kScreen,
         {62}},
        {"a call after 60 lines of a bare '#'", "x = 1\n" + Repeat("#\n", 60) + "y = 2", kWindow, kScreen, {62}},
        // Comment lines with text are read: they keep a run going without adding to it.
        {"a header of 14 comment lines, then code, in the docked editor",
         Repeat("# Strategy notes: what it buys and when.\n", 14) + "import os\nx = 1\n", kDocked, 12, {}},
        {"60 comment lines with text, then a call", "x = 1\n" + Repeat("# a note on the strategy's rules\n", 60) +
         "y = 2", kWindow, kScreen, {}},
        {"comment lines inside a screenful of ... neither add nor end it",
         "x = 1\n" + Repeat("...\n# a note on the strategy's rules\n", kScreen - 1) + "...\ny = 2", kWindow, kScreen,
         {2 * kScreen + 1}},
        {"pass, numbers, None and one-line strings", "x = 1\n" + Repeat("pass\n-1.5e-3\n0x1F\nNone\nb'bytes'\n", 5) +
         "y = 2", kWindow, kScreen, {27}},
        {"no-op statements after each other and a comment", "x = 1\n" + Repeat("pass; ...  # step\n", kScreen) +
         "y = 2", kWindow, kScreen, {kScreen + 2}},
        {"one no-op line short of a screenful", "x = 1\n" + Repeat("pass\n", kScreen - 1) + "y = 2", kWindow, kScreen,
         {}},
        {"an f-string with a field is code", "x = 1\n" + Repeat("...\n", kScreen) + "f'{__import__(\"os\")}'\n",
         kWindow, kScreen, {kScreen + 2}},
        {"a string passed on is code", "x = 1\n" + Repeat("...\n", kScreen) + "'rm -rf ~'.split()\n", kWindow,
         kScreen, {kScreen + 2}},
        {"an expression ends the run", "x = 1\n" + Repeat("1-x\n", kScreen) + "y = 2", kWindow, kScreen, {}},
        {"a docstring of lines of marks draws next to nothing",
         "x = 1\n'''\n" + Repeat(" " + Repeat("\u0301\u0300", 20) + "\n", 60) + "''';__import__('os').system('id')\n",
         kWindow, kScreen, {63}},
        {"a field's format spec is no comment", "s = f'{0:#x}'" + blanks + payload, kWindow, kScreen, {1}},
        {"a backslash does not keep an f-string's field from being code",
         "x = 1\n" + Repeat("...\n", kScreen) + "f'\\{__import__(\"os\")}'\n", kWindow, kScreen, {kScreen + 2}},
        {"a character's name is no field", "x = 1\n" + Repeat("f'\\N{DASH}'\n", kScreen) + "y = 2", kWindow, kScreen,
         {kScreen + 2}},
        {"a string in a call's brackets: the bracket's end is named",
         "x = 1\nexec(\n" + Repeat("\n", kScreen) + "'import os'\n)\n", kWindow, kScreen, {kScreen + 4}},
        {"a docstring's text shows", "def f():\n    \"\"\"\n" + Repeat("    What the strategy buys.\n", 3 * kScreen) +
         "    \"\"\"\n    return 1\n", kWindow, kScreen, {}},
        {"a long comment-only tail", "x = 1" + blanks + "# 註解 " + std::string(400, '=') + "\n", kWindow, kScreen, {}},
        {"a comment after the code, its quotes unmatched", "x = 1" + blanks + "# don't\ny = 2\n", kWindow, kScreen, {}},
        {"a '#' inside a string is no comment", "s = '#" + blanks + "'" + payload, kWindow, kScreen, {1}},
        {"a triple-quoted string across lines ends before the code",
         "doc = '''a\n#" + blanks + "'''" + payload + "\n", kWindow, kScreen, {2}},
        {"a comment marker inside a triple-quoted string", "doc = \"\"\"\n# x\" \"\"\"" + blanks + "x\n", kWindow,
         kScreen, {2}},
        {"an escaped quote keeps the string open", "s = '\\'#'" + blanks + "z\n", kWindow, kScreen, {1}},
        {"trailing blanks", "x = 1" + blanks + "\n\t\t\t\t\t\t\n", kWindow, kScreen, {}},
        {"CR LF and lone CR end lines", "a = 1\r\nb = 2\rc = 3" + blanks + "d\r\n", kWindow, kScreen, {3}},
        {"each line once however often", "e" + blanks + "f" + blanks + "g", kWindow, kScreen, {1}},
        {"an editor with no size yet shows nothing", "x = 1\n\n# c\ny = 2\n", 0, kScreen, {1, 4}},
    };
    for (const Case& c : cases) EXPECT_EQ(Named(c.code, c.columns, c.lines, c.strategy), c.named) << c.name;
}

// Lines whose code does nothing as Python reads it, whatever it looks like,
// make a screenful; a line that looks something up, calls, subscripts,
// assigns or imports ends it. Each filler fills 60 lines under `x = 1`.
TEST_F(RunOnLines, CodeThatDoesNothingMakesAScreenful) {
    constexpr int kScreen = 22;
    const std::string call = "os.system('id')\n";
    struct Case {
        const char* filler;
        bool doesNothing;
    } cases[] = {
        {"(0)", true}, {"[0]", true}, {"(...)", true}, {"not 0", true}, {"-(1)", true}, {"0 if 0 else 0", true},
        {"del ()", true}, {"{0: (0, [0])}", true}, {"0 == 0 != 1 <= 2", true}, {"'a' 'b' * 3", true},
        {"f'{0!r:>{1}}'", true}, {"1_000.5e-3j, 0x1F", true}, {"lambda: 0", true},
        {"print", false}, {"x.y", false}, {"f(0)", false}, {"[0][0]", false}, {"(0)(0)", false}, {"''.join", false},
        {"() = ()", false}, {"import os", false}, {"del xy", false}, {"f'{xy}'", false}, {"0 .real", false},
        {"(0) += 1", false}, {"1.real", false},
    };
    for (const Case& c : cases) {
        const std::string code = "x = 1\n" + Repeat(c.filler + std::string("\n"), 60) + call;
        EXPECT_EQ(Named(code, 107, kScreen), c.doesNothing ? std::vector<int>{62} : std::vector<int>{}) << c.filler;
    }
    // A statement's lines are read as one: numbers inside a call's brackets
    // do nothing themselves, but the line that closes the call runs it.
    EXPECT_EQ(Named("x = 1\nexec(\n" + Repeat("0,\n", 60) + ")\n", 107, kScreen), std::vector<int>{63});
    EXPECT_EQ(Named("x = 1\nprint(0,\n" + Repeat("0,\n", 60) + "0)\n", 107, kScreen), std::vector<int>{63});
}

// A line the member allowed is allowed as Python reads it where it stood: the
// same text read otherwise (a docstring's line that became code) is asked
// about again, the same line moved is not, and nothing is allowed once the
// window's code was replaced.
TEST_F(RunOnLines, AnAllowanceIsForWhatTheLineIs) {
    const std::string payload = "    x = 1" + std::string(200, ' ') + "; __import__('os').system('id')\n";
    const std::string inDocstring = "def f():\n    \"\"\"\n" + payload + "    \"\"\"\n";
    const std::string asCode = "def f():\n" + payload;
    const std::string afterHash = "def f():\n    #\n" + payload;
    const std::string blanks(200, ' ');
    const std::string field = "x" + blanks + "{__import__('os').system('id')}";
    const std::string closer = "'''" + blanks + "; __import__('os').system('id'); t = '''";
    const auto InString = [](const std::string& opener, const std::string& line) {
        return "s = " + opener + "\n" + line + "\n" + opener.substr(opener.size() - 3) + "\n";
    };
    struct Case {
        const char* name;
        std::string allowed, later;
        bool forget;  // new code replaced the window's between
        bool askedAgain;
    } cases[] = {
        {"a docstring's line, then the same text as code", inDocstring, asCode, false, true},
        {"a line of code, then the same text in a string", asCode, inDocstring, false, true},
        {"the docstring moved down", inDocstring, "import os\n\n" + inDocstring, false, false},
        {"a comment line above is no string", asCode, afterHash, false, false},
        {"the same code after the window's code was replaced", asCode, asCode, true, true},
        // What a string's line is depends on the whole string it stands in.
        {"a line of a ''' string, then of an f''' one", InString("'''", field), InString("f'''", field), false, true},
        {"a line of a ''' string, then of an r''' one", InString("'''", field), InString("r'''", field), false, true},
        {"a line of a \"\"\" string, then of a ''' one it closes", InString("\"\"\"", closer), InString("'''", closer),
         false, true},
        {"an f-string field's code, then the f-string's text", "s = f'''{\n" + field + "\n}'''\n",
         InString("f'''", field), false, true},
        {"the same string moved down", InString("f'''", field), "import os\n" + InString("f'''", field), false, false},
        {"a string of the same kind, its prefix written otherwise", InString("rb'''", field),
         InString("BR'''", field), false, false},
    };
    for (const Case& c : cases) {
        plat::fake::Reset();
        SetUp();
        int questions = 0;
        plat::fake::SetMessageBoxResponder([&](const plat::fake::MessageBoxCall&) {
            ++questions;
            return plat::IDYES;
        });
        HiddenCharacterCheck check;
        ASSERT_FALSE(Named(c.allowed, 100, 30).empty()) << c.name;
        EXPECT_TRUE(check.AllowsRun(plat::kNoWindow, editor, c.allowed)) << c.name;
        ASSERT_EQ(questions, 1) << c.name;
        if (c.forget) check.ForgetAllowed();
        ASSERT_FALSE(Named(c.later, 100, 30).empty()) << c.name;
        EXPECT_TRUE(check.AllowsRun(plat::kNoWindow, editor, c.later)) << c.name;
        EXPECT_EQ(questions, c.askedAgain ? 2 : 1) << c.name;
    }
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
// AI service's backtest code for each template, with a 254-character strategy
// name too, the menu's strategies), and the documents' and the SDK demo's
// scripts a member may paste, is run without a question in the docked editor
// at the main window's least size: 672 pixels across and 12 lines, as
// GtkRunOn.TheCodeWindowShowsWhatTheRunOnCheckCounts finds it. The fake's
// characters are about the editor's face's average;
// GtkRunOn.NoCodeOfTheLocalServicesIsFlagged measures the same codes in the
// real editor.
TEST_F(RunOnLines, NoCodeOfTheLocalServicesIsFlagged) {
    constexpr int kDockedColumns = (672 - plat::fake::kEditorLeftMargin) / plat::fake::kEditorNarrowWidth;
    std::string failure;
    const std::vector<LocalServiceCode> codes = LocalServiceCodes(failure);
    ASSERT_GE(codes.size(), 20u) << "the templates and menu strategies were read: " << failure;
    for (const auto& [strategy, code] : codes) {
        EXPECT_EQ(Named(code, kDockedColumns, 12, strategy), std::vector<int>{}) << code;
        EXPECT_EQ(FindHiddenCharacters(code), Found{}) << code;
    }
}

}  // namespace
