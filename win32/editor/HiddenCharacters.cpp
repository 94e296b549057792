#include "editor/HiddenCharacters.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "plat/dialog.h"
#include "plat/editor.h"
#include "plat/unicode.h"
#include "strings/TextLines.h"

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

// One line as Python reads it, for FindRunOnLines and the allowances.
struct CodeLine {
    int line = 0;  // from 1
    // Stretches of ink outside comments (code and strings) with no blank
    // inside, in characters from the text's start: [first, second).
    std::vector<std::pair<int, int>> inked;
    int ink = 0;             // characters that draw ink outside comments
    bool holdsCode = false;  // code or a string outside comments
    bool comment = false;
    bool startsInString = false;  // the line begins inside a string an earlier line opened
    // The line's code outside strings and comments, blanks kept, each string
    // (or a string's part on this line) written as kStringMark.
    std::u32string code;
    bool noOp = false;  // whole on the line, its code does nothing: `...`, `pass`, lone constants (IsNoOpCode)
};

// Stands for a string in CodeLine::code.
constexpr char32_t kStringMark = 0xFFFF;

bool IsBlank(char32_t code) { return code == ' ' || code == '\t' || code == '\f'; }

std::u32string_view Trimmed(std::u32string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

bool IsAsciiDigit(char32_t c) { return c >= '0' && c <= '9'; }
bool IsAsciiLetter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A number as Python writes one, a sign before it allowed: 7, -1.5e-3, 0x1F, 1_000, 2j.
bool IsNumber(std::u32string_view text) {
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) text = Trimmed(text.substr(1));
    if (text.empty() || !(IsAsciiDigit(text[0]) || (text[0] == '.' && text.size() > 1 && IsAsciiDigit(text[1]))))
        return false;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char32_t c = text[i];
        const bool exponentSign = (c == '-' || c == '+') && (text[i - 1] == 'e' || text[i - 1] == 'E');
        if (!IsAsciiDigit(c) && !IsAsciiLetter(c) && c != '_' && c != '.' && !exponentSign) return false;
    }
    return true;
}

// One statement that does nothing: `...`, `pass`, None, True, False, a
// number, or strings alone (written next to each other they are one).
bool IsNoOpStatement(std::u32string_view statement) {
    statement = Trimmed(statement);
    if (statement == U"..." || statement == U"pass" || statement == U"None" || statement == U"True" ||
        statement == U"False" || IsNumber(statement))
        return true;
    return !statement.empty() && std::all_of(statement.begin(), statement.end(), [](char32_t c) {
        return c == kStringMark || IsBlank(c);
    });
}

// A line's code (CodeLine::code) that holds no-op statements only, split at
// ';'. A string with a replacement field (an f-string's code) is no no-op.
bool IsNoOpCode(std::u32string_view code) {
    bool any = false;
    for (std::size_t start = 0; start <= code.size();) {
        const std::size_t end = std::min(code.find(';', start), code.size());
        const std::u32string_view statement = Trimmed(code.substr(start, end - start));
        if (!statement.empty()) {
            if (!IsNoOpStatement(statement)) return false;
            any = true;
        }
        start = end + 1;
    }
    return any;
}

bool IsNameCharacter(char32_t code) {
    return code == '_' || (code >= '0' && code <= '9') || (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z') ||
           code >= 0x80;
}

// A string prefix: at most two of r, b, u, f in either case.
bool IsStringPrefix(const std::u32string& name) {
    return !name.empty() && name.size() <= 2 &&
           std::all_of(name.begin(), name.end(),
                       [](char32_t c) { return std::u32string_view(U"rRbBuUfF").find(c) != std::u32string_view::npos; });
}

// A string prefix that makes an f-string.
bool IsFormatPrefix(const std::u32string& name) {
    return IsStringPrefix(name) && (name.find(U'f') != std::u32string::npos || name.find(U'F') != std::u32string::npos);
}

// Reads code a character at a time as Python does, into CodeLines.
class CodeReader {
public:
    // One character (never a line break) at character `offset`, and the
    // bytes from it on; `at` and `offset` move past a triple quote's rest.
    void Add(char32_t code, std::string_view rest, std::size_t& at, int& offset) {
        if (context_ == Context::Comment) return;
        const bool ink = !plat::DrawsNoInk(code);
        if (!ink) {
            EndStretch();
            escaped_ = false;
            if (context_ == Context::Code) {
                line_.code += ' ';
                name_.clear();  // a blank parts a name from a quote: no prefix
            }
            return;
        }
        if (context_ == Context::Code && code == '#') {
            context_ = Context::Comment;
            line_.comment = true;
            EndStretch();
            return;
        }
        const int first = offset;
        ++line_.ink;
        line_.holdsCode = true;
        const bool triple = rest.size() >= 3 && rest[1] == rest[0] && rest[2] == rest[0];
        if (context_ == Context::Code && (code == '\'' || code == '"')) {
            if (!inField_) format_ = IsFormatPrefix(name_);
            if (IsStringPrefix(name_)) line_.code.resize(line_.code.size() - name_.size());
            line_.code += kStringMark;
            context_ = triple ? Context::TripleQuoted : Context::SingleQuoted;
            quote_ = code;
            if (triple) at += 2, offset += 2, line_.ink += 2;
        } else if (context_ == Context::Code) {
            line_.code += code;
            if (inField_ && (code == '{' || code == '[' || code == '(')) ++depth_;
            if (inField_ && (code == '}' || code == ']' || code == ')') && --depth_ == 0) {
                // The replacement field's closing brace: its f-string goes on.
                inField_ = false;
                context_ = field_.context;
                quote_ = field_.quote;
            }
        } else if (escaped_) {
            escaped_ = false;
        } else if (code == '\\') {
            escaped_ = true;
        } else if (format_ && !inField_ && code == '{') {
            if (rest.size() >= 2 && rest[1] == '{') {
                ++at, ++offset, ++line_.ink;  // a brace written twice is the brace itself
            } else {
                // A replacement field: code until its closing brace.
                field_ = {context_, quote_};
                context_ = Context::Code;
                inField_ = true;
                depth_ = 1;
            }
        } else if (code == quote_ && (context_ == Context::SingleQuoted || triple)) {
            if (context_ == Context::TripleQuoted) at += 2, offset += 2, line_.ink += 2;
            context_ = Context::Code;
            if (!inField_) format_ = false;
        }
        Stretch(first, offset);
        const bool nameGoesOn = context_ == Context::Code && IsNameCharacter(code);
        name_ = !nameGoesOn ? std::u32string() : name_.size() < 3 ? name_ + code : name_;
    }

    // Ends the line.
    CodeLine EndLine(int line) {
        EndStretch();
        if (context_ == Context::Comment || (context_ == Context::SingleQuoted && !escaped_)) {
            context_ = Context::Code;
            inField_ = false;
        }
        escaped_ = false;
        name_.clear();
        CodeLine ended = std::move(line_);
        ended.line = line;
        // A string that spans lines shows its text, not nothing: only
        // statements whole on the line count.
        ended.noOp = !ended.startsInString && context_ == Context::Code && IsNoOpCode(ended.code);
        line_ = CodeLine{};
        // The next line goes on with the string this one left open.
        if (context_ != Context::Code) {
            line_.startsInString = true;
            line_.code += kStringMark;
        }
        return ended;
    }

private:
    enum class Context { Code, Comment, SingleQuoted, TripleQuoted };

    // Characters [first, last] draw ink: the open stretch goes on to them.
    void Stretch(int first, int last) {
        if (stretchOpen_) line_.inked.back().second = last + 1;
        else line_.inked.emplace_back(first, last + 1);
        stretchOpen_ = true;
    }
    void EndStretch() { stretchOpen_ = false; }

    Context context_ = Context::Code;
    char32_t quote_ = 0;
    struct {
        Context context = Context::Code;
        char32_t quote = 0;
    } field_;  // the f-string a replacement field stands in
    bool escaped_ = false;  // the character before was a backslash inside a string
    bool format_ = false;   // the open string is an f-string
    bool inField_ = false;  // reading an f-string's replacement field
    int depth_ = 0;         // open brackets of the field
    bool stretchOpen_ = false;
    std::u32string name_;  // the name right before (its first 3 characters): a string's prefix when a quote follows
    CodeLine line_;
};

std::vector<CodeLine> ReadCodeLines(std::string_view utf8) {
    std::vector<CodeLine> lines;
    CodeReader reader;
    int line = 1, offset = 0;
    for (std::size_t at = 0; at < utf8.size();) {
        char32_t code = 0;
        const std::size_t length = plat::DecodeUtf8(utf8.substr(at), code);
        const std::string_view rest = utf8.substr(at);
        at += std::max<std::size_t>(length, 1);
        if (length == 0) continue;
        if (code == '\r' && at < utf8.size() && utf8[at] == '\n') {
            ++offset;  // the LF ends the line
        } else if (code == '\n' || code == '\r') {
            lines.push_back(reader.EndLine(line++));
            ++offset;
        } else {
            reader.Add(code, rest, at, offset);
            ++offset;
        }
    }
    lines.push_back(reader.EndLine(line));
    return lines;
}

}  // namespace

namespace {

// The code points of UTF-8 text; false when a byte is no UTF-8.
bool DecodeAll(std::string_view utf8, std::u32string& out) {
    for (std::size_t at = 0; at < utf8.size();) {
        char32_t code = 0;
        const std::size_t length = plat::DecodeUtf8(utf8.substr(at), code);
        if (length == 0) return false;
        out += code;
        at += length;
    }
    return true;
}

// The code point of `digits` hexadecimal digits at the start of `text`.
bool ReadHex(std::string_view text, std::size_t digits, char32_t& code) {
    if (text.size() < digits) return false;
    code = 0;
    for (std::size_t i = 0; i < digits; ++i) {
        const char c = text[i];
        const int value = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (value < 0) return false;
        code = code * 16 + static_cast<char32_t>(value);
    }
    return code <= 0x10FFFF;
}

// The value of the plain string literal (no prefix, one line) that `text`
// starts with, reading the escapes Python's repr writes; `end` is the byte
// after its closing quote. False for anything else.
bool ReadStringLiteral(std::string_view text, std::u32string& value, std::size_t& end) {
    if (text.empty() || (text[0] != '\'' && text[0] != '"')) return false;
    const char quote = text[0];
    for (std::size_t at = 1; at < text.size();) {
        if (text[at] == quote) {
            end = at + 1;
            return true;
        }
        char32_t code = 0;
        if (text[at] != '\\') {
            const std::size_t length = plat::DecodeUtf8(text.substr(at), code);
            if (length == 0) return false;
            value += code;
            at += length;
            continue;
        }
        if (at + 1 >= text.size()) return false;
        const char escape = text[at + 1];
        const std::string_view digits = text.substr(at + 2);
        std::size_t length = 2;
        switch (escape) {
        case '\\': case '\'': case '"': code = static_cast<char32_t>(escape); break;
        case 'n': code = '\n'; break;
        case 'r': code = '\r'; break;
        case 't': code = '\t'; break;
        case 'x': length += 2; if (!ReadHex(digits, 2, code)) return false; break;
        case 'u': length += 4; if (!ReadHex(digits, 4, code)) return false; break;
        case 'U': length += 8; if (!ReadHex(digits, 8, code)) return false; break;
        default: return false;
        }
        value += code;
        at += length;
    }
    return false;  // no closing quote on the line
}

}  // namespace

bool IsStrategyNameLine(std::string_view line, std::string_view strategyName) {
    constexpr std::string_view kStart = "NAME = ";
    std::u32string name, value;
    std::size_t end = 0;
    if (strategyName.empty() || !line.starts_with(kStart) || !DecodeAll(strategyName, name) ||
        !ReadStringLiteral(line.substr(kStart.size()), value, end))
        return false;
    const std::string_view after = line.substr(kStart.size() + end);
    return value == name && after.find_first_not_of(" \t") == std::string_view::npos;
}

namespace {

// FindRunOnLines with the text read (ReadCodeLines) and its lines (TextLines) at hand.
std::vector<int> FindRunOnLines(plat::WindowId editor, const std::vector<CodeLine>& lines,
                                const std::vector<std::string_view>& texts, std::string_view strategyName) {
    const int width = plat::EditorVisibleWidth(editor);
    const int linesShown = plat::EditorLinesOnScreen(editor);
    std::vector<int> named;
    int nearlyEmpty = 0;  // lines right above that look as if nothing happens there
    for (const CodeLine& line : lines) {
        // Below such a screenful only code that does something is named: the
        // member is sent to it, not to the next `...`.
        const bool belowEmptyScreen = nearlyEmpty >= linesShown && !line.noOp;
        bool outOfSight = line.holdsCode && (width <= 0 || linesShown <= 0 || belowEmptyScreen);
        const bool mayRunOn = IsStrategyNameLine(texts[line.line - 1], strategyName);
        for (std::size_t i = 0; i < line.inked.size() && !outOfSight && !mayRunOn; ++i)
            outOfSight = plat::EditorTextDrawsPast(editor, line.inked[i].first, line.inked[i].second, width);
        if (outOfSight) named.push_back(line.line);
        // Empty lines, comment lines, lines of a mark or two and no-op lines
        // make the screenful; any other line ends it.
        if (line.ink > kNearlyEmptyInk && !line.noOp) nearlyEmpty = 0;
        else ++nearlyEmpty;
    }
    return named;
}

}  // namespace

std::vector<int> FindRunOnLines(plat::WindowId editor, std::string_view utf8, std::string_view strategyName) {
    return FindRunOnLines(editor, ReadCodeLines(utf8), TextLines(utf8), strategyName);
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

namespace {

// What a line is where it stands: its text, and whether Python reads it as
// code, as a string's text or as a comment.
HiddenCharacterCheck::Allowance AllowanceOf(const CodeLine& line, std::string_view text) {
    using Start = HiddenCharacterCheck::LineStart;
    const Start start = line.startsInString              ? Start::String
                        : line.comment && !line.holdsCode ? Start::Comment
                                                          : Start::Code;
    return {start, std::string(text)};
}

}  // namespace

bool HiddenCharacterCheck::AllowsRun(plat::WindowId owner, plat::WindowId editor, const std::string& code,
                                     std::string_view strategyName) {
    const std::vector<std::string_view> texts = TextLines(code);
    const std::vector<CodeLine> lines = ReadCodeLines(code);
    const auto allowance = [&](int line) { return AllowanceOf(lines[line - 1], texts[line - 1]); };
    const auto allowed = [&](int line) { return allowed_.contains(allowance(line)); };
    std::vector<HiddenCharacter> found = FindHiddenCharacters(code);
    std::vector<int> runOn = FindRunOnLines(editor, lines, texts, strategyName);
    std::erase_if(found, [&](const HiddenCharacter& c) { return allowed(c.line); });
    std::erase_if(runOn, allowed);
    if (found.empty() && runOn.empty()) return true;
    const int first = std::min(found.empty() ? runOn.front() : found.front().line,
                               runOn.empty() ? found.front().line : runOn.front());
    // A little of the code above the first such line stays in view.
    if (editor != plat::kNoWindow) plat::EditorScrollToLine(editor, std::max(0, first - 3));
    // 否 is the default: Return, or a Space typed by mistake, runs nothing.
    const int answer = plat::MessageBox(owner, HiddenCharactersQuestion(found, runOn), "警告",
                                        plat::MB_YESNO | plat::MB_ICONWARNING | plat::MB_DEFBUTTON2);
    if (answer != plat::IDYES) return false;
    for (const HiddenCharacter& c : found) allowed_.insert(allowance(c.line));
    for (int line : runOn) allowed_.insert(allowance(line));
    return true;
}

void HiddenCharacterCheck::ForgetAllowed() { allowed_.clear(); }
