#include "editor/HiddenCharacters.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <string>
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
    // How Python reads on at the line's start (StringState::Key): the strings
    // and replacement fields earlier lines left open; empty for code.
    std::string start;
    // Stretches of ink outside comments (code and strings) with no blank
    // inside, in characters from the text's start: [first, second).
    std::vector<std::pair<int, int>> inked;
    bool holdsCode = false;  // code or a string outside comments
    bool comment = false;
    bool startsInString = false;  // the line begins inside a string an earlier line opened
    std::size_t commentAt = std::string_view::npos;  // the byte of the line its comment starts at
    // The line's code outside strings and comments, blanks kept, each string
    // (or a string's part on this line) written as kStringMark, an f-string's
    // replacement field's code between kFieldOpen and kFieldClose.
    std::u32string code;
    bool noOp = false;  // its code does nothing (StatementJudge)
};

// Stand for a string and for where an f-string's replacement field opens and
// ends in CodeLine::code (non-characters: no text holds them as code).
constexpr char32_t kStringMark = 0xFFFF;
constexpr char32_t kFieldOpen = 0xFDD0;
constexpr char32_t kFieldClose = 0xFDD1;

bool IsBlank(char32_t code) { return code == ' ' || code == '\t' || code == '\f'; }
bool IsAsciiDigit(char32_t c) { return c >= '0' && c <= '9'; }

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

// A string Python is reading: its quote, written once or three times, its
// prefix, and the replacement fields open in it (an f-string's), innermost
// last.
struct OpenString {
    struct Field {
        bool spec = false;  // its format spec (or conversion) is being read: text, where `{` opens a field
        int depth = 0;      // brackets open in its code
    };
    char32_t quote = 0;
    bool triple = false;
    std::string prefix;  // lower case, in order: "", "b", "br", "f", "fr", "r", "rb", "u", …
    std::vector<Field> fields;

    bool Format() const { return prefix.find('f') != std::string::npos; }
    // In the string's text (or a field's format spec), not in a field's code.
    bool InText() const { return fields.empty() || fields.back().spec; }
};

// Reads code a character at a time as Python does, into CodeLines.
class CodeReader {
public:
    // One character (never a line break) at character `offset` and byte
    // `byte` of its line, and the bytes from it on; `at` and `offset` move
    // past a triple quote's rest.
    void Add(char32_t code, std::string_view rest, std::size_t byte, std::size_t& at, int& offset) {
        if (comment_) return;
        const bool text = InText();
        if (plat::DrawsNoInk(code)) {
            EndStretch();
            escaped_ = namedEscape_ = false;
            if (!text) {
                line_.code += ' ';
                name_.clear();  // a blank parts a name from a quote: no prefix
            }
            return;
        }
        if (!text && strings_.empty() && code == '#') {
            comment_ = line_.comment = true;
            line_.commentAt = byte;
            EndStretch();
            return;
        }
        const int first = offset;
        line_.holdsCode = true;
        const bool triple = rest.size() >= 3 && rest[1] == rest[0] && rest[2] == rest[0];
        if (!text && (code == '\'' || code == '"')) {
            OpenStringHere(code, triple);
            if (triple) at += 2, offset += 2;
        } else if (!text) {
            AddFieldCode(code, rest);
        } else {
            AddText(code, rest, triple, at, offset);
        }
        Stretch(first, offset);
        const bool nameGoesOn = !InText() && IsNameCharacter(code);
        name_ = !nameGoesOn ? std::u32string() : name_.size() < 3 ? name_ + code : name_;
    }

    // What is open when the next line starts: strings, their prefixes and
    // their replacement fields. Empty for code.
    std::string Key() const {
        std::string key;
        for (const OpenString& open : strings_) {
            key += open.prefix + std::string(open.triple ? 3 : 1, static_cast<char>(open.quote));
            for (const OpenString::Field& field : open.fields)
                key += (field.spec ? "{:" : "{") + std::to_string(field.depth);
        }
        return key;
    }

    // Ends the line.
    CodeLine EndLine(int line) {
        EndStretch();
        comment_ = false;
        // A string written with one quote ends with its line (Python refuses
        // it) unless a backslash carries it on.
        const bool carried = !strings_.empty() && !strings_.back().triple && escaped_;
        while (!carried && !strings_.empty() && !strings_.back().triple) strings_.pop_back();
        escaped_ = namedEscape_ = inUnicodeName_ = false;
        name_.clear();
        CodeLine ended = std::move(line_);
        ended.line = line;
        line_ = CodeLine{};
        line_.start = Key();
        // The next line goes on with the string this one left open.
        if (!strings_.empty()) {
            line_.startsInString = true;
            line_.code += InText() ? kStringMark : kFieldOpen;
        }
        return ended;
    }

private:
    bool InText() const { return !strings_.empty() && strings_.back().InText(); }

    void OpenStringHere(char32_t quote, bool triple) {
        OpenString open{quote, triple, {}, {}};
        if (IsStringPrefix(name_)) {
            line_.code.resize(line_.code.size() - name_.size());
            for (char32_t c : name_) open.prefix += static_cast<char>(c | 0x20);
            std::sort(open.prefix.begin(), open.prefix.end());
        }
        strings_.push_back(std::move(open));
        line_.code += kStringMark;
    }

    // A character of a replacement field's code, or of code outside strings.
    void AddFieldCode(char32_t code, std::string_view rest) {
        if (strings_.empty()) {
            line_.code += code;
            return;
        }
        OpenString::Field& field = strings_.back().fields.back();
        if (field.depth == 0 && (code == '}' || code == ':' || (code == '!' && !(rest.size() > 1 && rest[1] == '=')))) {
            // The field's code ends: at its closing brace, or where its
            // format spec or conversion begins.
            line_.code += kFieldClose;
            if (code == '}') strings_.back().fields.pop_back();
            else field.spec = true;
            return;
        }
        line_.code += code;
        if (code == '(' || code == '[' || code == '{') ++field.depth;
        if ((code == ')' || code == ']' || code == '}') && field.depth > 0) --field.depth;
    }

    // A character of a string's text (or of a field's format spec). In an
    // f-string a backslash does not keep a brace from opening or closing a
    // field; `\N{…}` names a character.
    void AddText(char32_t code, std::string_view rest, bool triple, std::size_t& at, int& offset) {
        OpenString& open = strings_.back();
        const bool unicodeName = namedEscape_ && code == '{';
        namedEscape_ = false;
        if (escaped_ && open.Format() && (code == '{' || code == '}')) escaped_ = false;
        if (inUnicodeName_) {
            inUnicodeName_ = code != '}';
        } else if (unicodeName) {
            inUnicodeName_ = true;
        } else if (escaped_) {
            escaped_ = false;
            namedEscape_ = code == 'N' && open.prefix.find('r') == std::string::npos;
        } else if (code == '\\') {
            escaped_ = true;
        } else if (code == open.quote && (!open.triple || triple)) {
            if (open.triple) at += 2, offset += 2;
            strings_.pop_back();
        } else if (open.Format()) {
            AddFormatText(code, rest, at, offset);
        }
    }

    // A character of an f-string's text or of a field's format spec.
    void AddFormatText(char32_t code, std::string_view rest, std::size_t& at, int& offset) {
        OpenString& open = strings_.back();
        const bool twice = rest.size() >= 2 && static_cast<char32_t>(rest[1]) == code;
        if (code == '{' && (open.fields.empty() ? !twice : true)) {
            open.fields.push_back({});
            line_.code += kFieldOpen;
        } else if (code == '}' && !open.fields.empty()) {
            open.fields.pop_back();  // the field whose format spec this is
        } else if ((code == '{' || code == '}') && twice) {
            ++at, ++offset;  // a brace written twice is the brace itself
        }
    }

    // Characters [first, last] draw ink: the open stretch goes on to them.
    void Stretch(int first, int last) {
        if (stretchOpen_) line_.inked.back().second = last + 1;
        else line_.inked.emplace_back(first, last + 1);
        stretchOpen_ = true;
    }
    void EndStretch() { stretchOpen_ = false; }

    std::vector<OpenString> strings_;  // the strings open here, the one Python reads on in last
    bool comment_ = false;
    bool escaped_ = false;  // the character before was a backslash inside a string
    bool namedEscape_ = false;    // the characters before were `\N`: a `{` opens a character's name
    bool inUnicodeName_ = false;  // inside `\N{…}`
    bool stretchOpen_ = false;
    std::u32string name_;  // the name right before (its first 3 characters): a string's prefix when a quote follows
    CodeLine line_;
};

// Tells whether what a line holds does something, as Python reads its code:
// a name looked up (the constants None, True and False and the keywords that
// only join values or lead a statement of them are none), an attribute, a
// call, a subscript, an assignment; `import` and `del x` name what they
// touch. The rest only makes values and drops them: `(0)`, `[0]`, `not 0`,
// `-(1)`, `0 if 0 else 0`, `del ()`, a string, an f-string whose fields
// hold such code. A statement's lines are read in order, as one.
class StatementJudge {
public:
    // Reads the next line's code (CodeLine::code): true when it does something.
    bool Does(std::u32string_view code) {
        bool does = false;
        continued_ = false;
        char32_t before = 0;  // the character right before, blanks included
        for (std::size_t at = 0; at < code.size();) {
            const char32_t c = code[at];
            const std::size_t start = at++;
            if (IsBlank(c)) {
                before = c;
                continue;
            }
            continued_ = false;
            if (c == kStringMark || c == kFieldClose) {
                afterValue_ = true;
            } else if (c == kFieldOpen) {
                afterValue_ = false;
            } else if (code.substr(start, 3) == U"...") {
                at = start + 3;
                afterValue_ = true;
            } else if (IsAsciiDigit(c) || (c == '.' && at < code.size() && IsAsciiDigit(code[at]))) {
                at = NumberEnd(code, start);
                afterValue_ = true;
            } else if (IsNameCharacter(c)) {
                while (at < code.size() && IsNameCharacter(code[at]) && code[at] != kStringMark &&
                       code[at] != kFieldOpen && code[at] != kFieldClose)
                    ++at;
                const std::u32string_view name = code.substr(start, at - start);
                afterValue_ = IsConstant(name);
                does = does || (!afterValue_ && !IsHarmlessKeyword(name));
            } else {
                does = Operator(c, before, at < code.size() ? code[at] : 0, at) || does;
            }
            before = code[at - 1];
        }
        return does;
    }
    // The statement goes on to the next line: brackets open, or a backslash at the line's end.
    bool Continues() const { return depth_ > 0 || continued_; }
    void NewStatement() { depth_ = 0, afterValue_ = false, continued_ = false; }

private:
    static bool IsConstant(std::u32string_view name) { return name == U"None" || name == U"True" || name == U"False"; }
    static bool IsHarmlessKeyword(std::u32string_view name) {
        static constexpr std::u32string_view kKeywords[] = {U"not", U"and", U"or", U"if", U"else", U"elif", U"in",
                                                            U"is", U"pass", U"del", U"assert", U"while", U"for",
                                                            U"with", U"try", U"except", U"finally", U"lambda"};
        return std::find(std::begin(kKeywords), std::end(kKeywords), name) != std::end(kKeywords);
    }
    // The end of the number that starts at `start`: 7, 1_000, 0x1F, 1.5e-3, 2j.
    static std::size_t NumberEnd(std::u32string_view code, std::size_t at) {
        const auto take = [&](auto isPart) {
            while (at < code.size() && isPart(code[at])) ++at;
        };
        const auto digit = [](char32_t c) { return IsAsciiDigit(c) || c == '_'; };
        if (code[at] == '0' && at + 1 < code.size() && std::u32string_view(U"xXoObB").find(code[at + 1]) != std::u32string_view::npos) {
            at += 2;
            take([](char32_t c) { return std::isxdigit(static_cast<int>(c < 0x80 ? c : 0)) || c == '_'; });
            return at;
        }
        take(digit);
        if (at < code.size() && code[at] == '.') ++at, take(digit);
        if (at < code.size() && (code[at] == 'e' || code[at] == 'E')) {
            const std::size_t sign = at + 1 < code.size() && (code[at + 1] == '+' || code[at + 1] == '-') ? 1 : 0;
            if (at + 1 + sign < code.size() && IsAsciiDigit(code[at + 1 + sign])) at += 1 + sign, take(digit);
        }
        if (at < code.size() && (code[at] == 'j' || code[at] == 'J')) ++at;
        return at;
    }
    // One operator or bracket character `c` (`before` and `next` around it,
    // `at` past it): true when it does something.
    bool Operator(char32_t c, char32_t before, char32_t next, std::size_t& at) {
        const bool afterValue = afterValue_;
        afterValue_ = false;
        switch (c) {
        case '(':
        case '[':
            ++depth_;
            return afterValue;  // a call or a subscript
        case '{': ++depth_; return false;
        case ')':
        case ']':
        case '}':
            if (depth_ > 0) --depth_;
            afterValue_ = true;
            return false;
        case '.': return true;  // an attribute
        case '\\': continued_ = true; return false;
        case '=':
            if (next == '=') {
                ++at;  // ==
                return false;
            }
            return before != '<' && before != '>' && before != '!';  // an assignment, not <=, >=, !=
        default: return false;
        }
    }

    int depth_ = 0;            // brackets open
    bool afterValue_ = false;  // the last token ends a value: a bracket after it calls or subscripts it
    bool continued_ = false;   // a backslash ended the line
};

std::vector<CodeLine> ReadCodeLines(std::string_view utf8) {
    std::vector<CodeLine> lines;
    CodeReader reader;
    int line = 1, offset = 0;
    std::size_t lineStart = 0;
    for (std::size_t at = 0; at < utf8.size();) {
        char32_t code = 0;
        const std::size_t length = plat::DecodeUtf8(utf8.substr(at), code);
        const std::string_view rest = utf8.substr(at);
        const std::size_t byte = at - lineStart;
        at += std::max<std::size_t>(length, 1);
        if (length == 0) continue;
        if (code == '\r' && at < utf8.size() && utf8[at] == '\n') {
            ++offset;  // the LF ends the line
        } else if (code == '\n' || code == '\r') {
            lines.push_back(reader.EndLine(line++));
            lineStart = at;
            ++offset;
        } else {
            reader.Add(code, rest, byte, at, offset);
            ++offset;
        }
    }
    lines.push_back(reader.EndLine(line));
    // Judge each line's code, a statement's lines as one: the line that ends
    // a statement doing something does something too (the call whose
    // arguments came on the lines before runs there).
    StatementJudge judge;
    bool statementDoes = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        CodeLine& read = lines[i];
        const bool does = judge.Does(read.code);
        statementDoes = statementDoes || does;
        const bool ends = !judge.Continues() && (i + 1 == lines.size() || !lines[i + 1].startsInString);
        // A string's text across lines (a docstring) shows: it is judged by its ink.
        read.noOp = read.holdsCode && !read.startsInString && !does && !(ends && statementDoes);
        if (ends) {
            statementDoes = false;
            judge.NewStatement();
        }
    }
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

// How a line counts towards a screenful where nothing seems to happen.
enum class ScreenfulPart {
    Adds,   // shows next to nothing, or its code does nothing
    Keeps,  // a comment line with text: read, but no code
    Ends,   // code, or a string's text, that shows
};

// The text that draws next to nothing: at most the ink of two digits.
constexpr const char* kNextToNothing = "00";

ScreenfulPart PartOf(plat::WindowId editor, const CodeLine& line, std::string_view text, int nothingInk) {
    const bool drawsNothing = plat::EditorInkWidth(editor, std::string(text.substr(0, line.commentAt))) <= nothingInk;
    if (!line.holdsCode) {
        if (!line.comment) return ScreenfulPart::Adds;
        return plat::EditorInkWidth(editor, std::string(text)) <= nothingInk ? ScreenfulPart::Adds : ScreenfulPart::Keeps;
    }
    return line.noOp || drawsNothing ? ScreenfulPart::Adds : ScreenfulPart::Ends;
}

// FindRunOnLines with the text read (ReadCodeLines) and its lines (TextLines) at hand.
std::vector<int> FindRunOnLines(plat::WindowId editor, const std::vector<CodeLine>& lines,
                                const std::vector<std::string_view>& texts, std::string_view strategyName) {
    const int width = plat::EditorVisibleWidth(editor);
    const int linesShown = plat::EditorLinesOnScreen(editor);
    const int nothingInk = plat::EditorInkWidth(editor, kNextToNothing);
    std::vector<int> named;
    int nothingShown = 0;  // lines right above that look as if nothing happens there
    for (const CodeLine& line : lines) {
        const std::string_view text = texts[line.line - 1];
        const ScreenfulPart part = PartOf(editor, line, text, nothingInk);
        // Below such a screenful only code that does something is named (a
        // string's text that draws next to nothing is none): the member is
        // sent to it, not to the next `...`.
        const bool belowEmptyScreen = nothingShown >= linesShown && !line.noOp &&
                                      !(line.startsInString && part == ScreenfulPart::Adds);
        bool outOfSight = line.holdsCode && (width <= 0 || linesShown <= 0 || belowEmptyScreen);
        const bool mayRunOn = IsStrategyNameLine(text, strategyName);
        for (std::size_t i = 0; i < line.inked.size() && !outOfSight && !mayRunOn; ++i)
            outOfSight = plat::EditorTextDrawsPast(editor, line.inked[i].first, line.inked[i].second, width);
        if (outOfSight) named.push_back(line.line);
        switch (part) {
        case ScreenfulPart::Adds: ++nothingShown; break;
        case ScreenfulPart::Keeps: break;
        case ScreenfulPart::Ends: nothingShown = 0; break;
        }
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

// What a line is where it stands: its text, and what Python reads on at its
// start (the strings and f-string fields earlier lines left open).
HiddenCharacterCheck::Allowance AllowanceOf(const CodeLine& line, std::string_view text) {
    return {line.start, std::string(text)};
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
