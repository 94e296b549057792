#include "editor/HiddenCharacters.h"

#include <algorithm>
#include <cstdio>

#include "plat/dialog.h"
#include "plat/editor.h"
#include "plat/unicode.h"

namespace {

// Lines named one by one in the question; the rest are counted.
constexpr std::size_t kLinesNamed = 8;
// Characters named per line; the rest are counted.
constexpr std::size_t kCodesNamedPerLine = 4;

// Blanks as Python and the eye take them: spaces, tabs, form feeds and the
// other Unicode spaces (a string can hold those).
bool IsBlank(char32_t code) {
    return code == ' ' || code == '\t' || code == '\f' || code == '\v' || code == 0xA0 || code == 0x1680 ||
           (code >= 0x2000 && code <= 0x200A) || code == 0x202F || code == 0x205F || code == 0x3000;
}

// East Asian wide and full-width characters take two columns.
bool IsWide(char32_t code) {
    return (code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0xA4CF && code != 0x303F) ||
           (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
           (code >= 0xFE30 && code <= 0xFE4F) || (code >= 0xFF00 && code <= 0xFF60) ||
           (code >= 0xFFE0 && code <= 0xFFE6) || (code >= 0x1F300 && code <= 0x1F64F) ||
           (code >= 0x1F900 && code <= 0x1F9FF) || (code >= 0x20000 && code <= 0x3FFFD);
}

// Where a character stands in Python's reading of the text.
enum class Context { Code, Comment, SingleQuoted, TripleQuoted };

std::string CodeName(char32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code));
    return text;
}

}  // namespace

std::vector<HiddenCharacter> FindHiddenCharacters(std::string_view utf8) {
    std::vector<HiddenCharacter> found;
    int line = 1;
    for (std::size_t at = 0; at < utf8.size();) {
        char32_t code = 0;
        const std::size_t length = plat::DecodeUtf8(utf8.substr(at), code);
        at += std::max<std::size_t>(length, 1);
        if (length == 0) continue;
        const bool crBeforeLf = code == '\r' && at < utf8.size() && utf8[at] == '\n';
        if (code == '\n' || (code == '\r' && !crBeforeLf)) {
            ++line;
        } else if (plat::IsHiddenCharacter(code)) {
            found.push_back(HiddenCharacter{line, code});
        }
    }
    return found;
}

std::vector<int> FindRunOnLines(std::string_view utf8) {
    std::vector<int> lines;
    int line = 1, column = 0, blankRun = 0;
    Context context = Context::Code;
    char32_t quote = 0;
    bool escaped = false;  // the character before was a backslash inside a string
    const auto startLine = [&] {
        ++line;
        column = blankRun = 0;
        if (context == Context::Comment || (context == Context::SingleQuoted && !escaped)) context = Context::Code;
        escaped = false;
    };
    for (std::size_t at = 0; at < utf8.size();) {
        char32_t code = 0;
        const std::size_t length = plat::DecodeUtf8(utf8.substr(at), code);
        const std::string_view rest = utf8.substr(at);
        at += std::max<std::size_t>(length, 1);
        if (length == 0) continue;
        if (code == '\r' && at < utf8.size() && utf8[at] == '\n') continue;  // the LF ends the line
        if (code == '\n' || code == '\r') {
            startLine();
            continue;
        }
        const int width = code == '\t' ? 8 - column % 8 : IsWide(code) ? 2 : 1;
        if (IsBlank(code)) {
            column += width;
            blankRun += width;
            continue;
        }
        if (context == Context::Code && code == '#') context = Context::Comment;
        if (context != Context::Comment && (blankRun >= kLongBlankRun || column >= kFarColumn) &&
            (lines.empty() || lines.back() != line))
            lines.push_back(line);
        column += width;
        blankRun = 0;
        if (context == Context::Code && (code == '\'' || code == '"')) {
            const bool triple = rest.size() >= 3 && rest[1] == rest[0] && rest[2] == rest[0];
            context = triple ? Context::TripleQuoted : Context::SingleQuoted;
            quote = code;
            if (triple) at += 2, column += 2;
        } else if (context == Context::SingleQuoted || context == Context::TripleQuoted) {
            if (escaped) {
                escaped = false;
            } else if (code == '\\') {
                escaped = true;
            } else if (code == quote && context == Context::SingleQuoted) {
                context = Context::Code;
            } else if (code == quote && rest.size() >= 3 && rest[1] == rest[0] && rest[2] == rest[0]) {
                context = Context::Code;
                at += 2, column += 2;
            }
        }
    }
    return lines;
}

namespace {

// Names the lines of `found` one by one (the first kLinesNamed), each with
// what `describe` says of its entries, then counts the rest.
template <typename Entry, typename LineOf, typename Describe>
std::string NameLines(const std::vector<Entry>& found, LineOf lineOf, Describe describe) {
    std::string text;
    std::size_t lines = 0;
    for (std::size_t at = 0; at < found.size();) {
        std::size_t end = at;
        while (end < found.size() && lineOf(found[end]) == lineOf(found[at])) ++end;
        if (++lines <= kLinesNamed) text += "\n第 " + std::to_string(lineOf(found[at])) + " 行" + describe(at, end);
        at = end;
    }
    if (lines > kLinesNamed) text += "\n…另有 " + std::to_string(lines - kLinesNamed) + " 行";
    return text;
}

}  // namespace

std::string HiddenCharactersQuestion(const std::vector<HiddenCharacter>& found, const std::vector<int>& runOnLines) {
    std::string text;
    if (!found.empty()) {
        text += "這段程式碼含有看不見的 Unicode 字元（雙向控制字元、零寬字元等）。"
                "編輯器顯示的程式可能和實際執行的不同，請先檢查這些位置：\n";
        text += NameLines(found, [](const HiddenCharacter& c) { return c.line; }, [&](std::size_t at, std::size_t end) {
            std::string named = "：";
            for (std::size_t i = at; i < end && i - at < kCodesNamedPerLine; ++i)
                named += (i == at ? "" : "、") + CodeName(found[i].code);
            if (end - at > kCodesNamedPerLine) named += " 等 " + std::to_string(end - at) + " 個";
            return named;
        });
    }
    if (!runOnLines.empty()) {
        if (!text.empty()) text += "\n\n";
        text += "這段程式碼有些行在一長串空白之後、或遠在視窗寬度之外還有程式碼，"
                "編輯器裡不捲動就看不到，請先向右捲動檢查這些行：\n";
        text += NameLines(runOnLines, [](int line) { return line; }, [](std::size_t, std::size_t) { return ""; });
    }
    text += "\n\n程式碼沒有被修改。仍要執行這段程式碼嗎？";
    return text;
}

bool HiddenCharacterCheck::AllowsRun(plat::WindowId owner, plat::WindowId editor, const std::string& code) {
    if (code == allowed_) return true;
    const std::vector<HiddenCharacter> found = FindHiddenCharacters(code);
    const std::vector<int> runOn = FindRunOnLines(code);
    if (found.empty() && runOn.empty()) return true;
    const int first = std::min(found.empty() ? runOn.front() : found.front().line,
                               runOn.empty() ? found.front().line : runOn.front());
    // A little of the code above the first such line stays in view.
    if (editor != plat::kNoWindow) plat::EditorScrollToLine(editor, std::max(0, first - 3));
    const int answer = plat::MessageBox(owner, HiddenCharactersQuestion(found, runOn), "警告",
                                        plat::MB_YESNO | plat::MB_ICONWARNING);
    if (answer != plat::IDYES) return false;
    allowed_ = code;
    return true;
}
