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

namespace {

// Reads code a line at a time as Python and the code window take it, for
// FindRunOnLines.
class RunOnReader {
public:
    // One character (never a line break) and the bytes that follow it.
    void Add(char32_t code, std::string_view rest, std::size_t& at) {
        const int width = code == '\t' ? kTabColumns - column_ % kTabColumns : plat::IsWideCharacter(code) ? 2 : 1;
        column_ += width;
        const int begins = column_ - width;
        if (plat::DrawsNoInk(code)) {
            stretchEnded_ = true;
            escaped_ = false;
            return;
        }
        hasInk_ = true;
        if (context_ == Context::Comment) return;
        if (context_ == Context::Code && code == '#') {
            context_ = Context::Comment;
            return;
        }
        hasCode_ = true;
        const bool triple = rest.size() >= 3 && rest[1] == rest[0] && rest[2] == rest[0];
        if (context_ == Context::Code && (code == '\'' || code == '"')) {
            lastCode_ = begins;  // a string begins a stretch of its own
            stretchEnded_ = false;
            context_ = triple ? Context::TripleQuoted : Context::SingleQuoted;
            quote_ = code;
            if (triple) at += 2, column_ += 2;
            return;
        }
        if (stretchEnded_) lastCode_ = begins;
        stretchEnded_ = false;
        if (context_ == Context::Code) return;
        if (escaped_) {
            escaped_ = false;
        } else if (code == '\\') {
            escaped_ = true;
        } else if (code == quote_ && (context_ == Context::SingleQuoted || triple)) {
            if (context_ == Context::TripleQuoted) at += 2, column_ += 2;
            context_ = Context::Code;
            stretchEnded_ = true;  // the code after a string begins anew
        }
    }

    // Ends the line; true when its code goes on out of sight.
    bool EndLine() {
        const bool outOfSight = lastCode_ >= kColumnsShown || (hasCode_ && emptyRun_ >= kLinesShown);
        // Empty lines add to the run, comments keep it, code ends it.
        if (hasCode_) emptyRun_ = 0;
        else if (!hasInk_) ++emptyRun_;
        if (context_ == Context::Comment || (context_ == Context::SingleQuoted && !escaped_)) context_ = Context::Code;
        escaped_ = false;
        column_ = 0;
        lastCode_ = -1;
        hasCode_ = hasInk_ = false;
        stretchEnded_ = true;
        return outOfSight;
    }

private:
    Context context_ = Context::Code;
    char32_t quote_ = 0;
    bool escaped_ = false;  // the character before was a backslash inside a string
    int column_ = 0;
    int lastCode_ = -1;          // the column where the line's last stretch of code began
    bool stretchEnded_ = true;   // the next code character begins a stretch
    bool hasCode_ = false, hasInk_ = false;
    int emptyRun_ = 0;  // empty lines before this one (comment lines between them kept it)
};

}  // namespace

std::vector<int> FindRunOnLines(std::string_view utf8) {
    std::vector<int> lines;
    RunOnReader reader;
    int line = 1;
    for (std::size_t at = 0; at <= utf8.size();) {
        if (at == utf8.size()) {
            if (reader.EndLine()) lines.push_back(line);
            break;
        }
        char32_t code = 0;
        const std::size_t length = plat::DecodeUtf8(utf8.substr(at), code);
        const std::string_view rest = utf8.substr(at);
        at += std::max<std::size_t>(length, 1);
        if (length == 0) continue;
        if (code == '\r' && at < utf8.size() && utf8[at] == '\n') continue;  // the LF ends the line
        if (code == '\n' || code == '\r') {
            if (reader.EndLine()) lines.push_back(line);
            ++line;
            continue;
        }
        reader.Add(code, rest, at);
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
        text += "這段程式碼有些行在一長串空白之後、遠在視窗寬度之外、或在一長串空行之下還有程式碼，"
                "編輯器裡不捲動就看不到，請先捲動檢查這些行：\n";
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
