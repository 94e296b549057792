#include "mainframe/EditableFinders.h"

#include <dirent.h>

#include <algorithm>
#include <set>

#include "plat/unicode.h"
#include "strings/TextLines.h"

namespace {

constexpr std::string_view kFinderPrefix = "__editable___";
constexpr std::string_view kFinderSuffix = "_finder";
// Other build tools' finders, which map modules in code of their own: hatchling's
// (the editables library's "_editable_impl_<project>") and meson-python's
// ("_<project>_editable_loader"). They are found so that they are refused.
constexpr std::string_view kOtherFinderPrefix = "_editable_impl_";
constexpr std::string_view kOtherFinderSuffix = "_editable_loader";

// A byte of a Python name: ASCII letters, digits, "_", and every byte of a
// non-ASCII character (setuptools keeps letters of other scripts).
bool IsNameByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || byte == '_' || (byte >= '0' && byte <= '9') || ((byte | 0x20) >= 'a' && (byte | 0x20) <= 'z');
}

bool IsFinderName(std::string_view name) {
    const bool other = (name.size() > kOtherFinderPrefix.size() && name.starts_with(kOtherFinderPrefix)) ||
                       (name.size() > kOtherFinderSuffix.size() + 1 && name.starts_with('_') &&
                        name.ends_with(kOtherFinderSuffix));
    return IsSetuptoolsFinder(name) || other;
}

// Reads the literals of Python's repr of a dict of strings (or of lists of
// strings) from a text, as the interpreter would take them; any other form
// fails the whole read.
class LiteralReader {
public:
    explicit LiteralReader(std::string_view text) : text_(text) {}

    // A dict literal at the reader's place; its values strings (`lists`
    // false) or lists of strings. Adds every value string to `values`.
    bool ReadDict(bool lists, std::vector<std::string>& values) {
        if (!Take('{')) return false;
        for (bool first = true; !Take('}'); first = false) {
            if (!first && !Take(',')) return false;
            if (!first && Take('}')) return true;  // a trailing comma
            std::string key;
            if (!ReadString(key) || !Take(':')) return false;
            if (lists ? !ReadList(values) : !ReadValue(values)) return false;
        }
        return true;
    }

private:
    bool ReadValue(std::vector<std::string>& values) {
        std::string value;
        if (!ReadString(value)) return false;
        values.push_back(std::move(value));
        return true;
    }

    bool ReadList(std::vector<std::string>& values) {
        if (!Take('[')) return false;
        for (bool first = true; !Take(']'); first = false) {
            if (!first && !Take(',')) return false;
            if (!first && Take(']')) return true;
            if (!ReadValue(values)) return false;
        }
        return true;
    }

    // One plain string literal in ' or " (no prefix, not triple-quoted),
    // its escapes taken as Python takes them.
    bool ReadString(std::string& out) {
        SkipSpace();
        if (at_ >= text_.size() || (text_[at_] != '\'' && text_[at_] != '"')) return false;
        const char quote = text_[at_++];
        if (text_.substr(at_).starts_with(std::string(2, quote))) return false;  // triple-quoted
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == quote) return true;
            if (c == '\n' || c == '\r') return false;
            if (c != '\\') {
                out += c;
            } else if (!ReadEscape(out)) {
                return false;
            }
        }
        return false;
    }

    bool ReadEscape(std::string& out) {
        if (at_ >= text_.size()) return false;
        const char c = text_[at_++];
        switch (c) {
            case '\\': case '\'': case '"': out += c; return true;
            case 'a': out += '\a'; return true;
            case 'b': out += '\b'; return true;
            case 'f': out += '\f'; return true;
            case 'n': out += '\n'; return true;
            case 'r': out += '\r'; return true;
            case 't': out += '\t'; return true;
            case 'v': out += '\v'; return true;
            case 'x': return ReadCode(2, out);
            case 'u': return ReadCode(4, out);
            case 'U': return ReadCode(8, out);
            default: break;
        }
        if (c >= '0' && c <= '7') {
            unsigned code = static_cast<unsigned>(c - '0');
            for (int more = 0; more < 2 && at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '7'; ++more)
                code = code * 8 + static_cast<unsigned>(text_[at_++] - '0');
            out += plat::EncodeUtf8(code);
            return true;
        }
        return false;  // \N{...}, a line continuation: no form repr writes
    }

    // `digits` hexadecimal digits: a character, or a byte Python could not
    // decode (a lone surrogate from U+DC80 to U+DCFF, os.fsencode's).
    bool ReadCode(int digits, std::string& out) {
        if (at_ + static_cast<std::size_t>(digits) > text_.size()) return false;
        char32_t code = 0;
        for (int i = 0; i < digits; ++i) {
            const char c = text_[at_++];
            const int value = c >= '0' && c <= '9' ? c - '0' : (c | 0x20) >= 'a' && (c | 0x20) <= 'f' ? (c | 0x20) - 'a' + 10 : -1;
            if (value < 0) return false;
            code = code * 16 + static_cast<char32_t>(value);
        }
        if (code >= 0xDC80 && code <= 0xDCFF) {
            out += static_cast<char>(code - 0xDC00);
            return true;
        }
        if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return false;
        out += plat::EncodeUtf8(code);
        return true;
    }

    void SkipSpace() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
            ++at_;
    }

    bool Take(char c) {
        SkipSpace();
        if (at_ >= text_.size() || text_[at_] != c) return false;
        ++at_;
        return true;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

// The literal assigned to `name` by a line of its own ("NAME = ..." or
// "NAME: type = ..."), from its value to the end of the text; nothing when
// no line assigns it.
std::optional<std::string_view> AssignedValue(std::string_view text, std::string_view name, std::size_t& lineAt) {
    for (const std::string_view line : TextLines(text)) {
        lineAt = static_cast<std::size_t>(line.data() - text.data());
        if (!line.starts_with(name)) continue;
        std::string_view rest = line.substr(name.size());
        if (rest.empty() || IsNameByte(rest.front())) continue;
        const std::size_t equals = rest.find('=');
        if (equals == std::string_view::npos) continue;
        const std::size_t start = static_cast<std::size_t>(rest.data() - text.data()) + equals + 1;
        return text.substr(start);
    }
    return std::nullopt;
}

// Names whose use lets code reach a module's globals by a text or change
// any object: a mapping changed through them is not seen by name.
constexpr std::string_view kReachingNames[] = {"globals", "vars", "locals", "__dict__", "setattr", "exec",
                                               "eval",    "compile", "__builtins__", "import_module", "__import__"};
// The methods of a dict that only read it.
constexpr std::string_view kReadingMethods[] = {"get", "items", "keys", "values"};

std::string_view SpaceSkipped(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    return text;
}

// Whether `text` ends with the whole word `word`.
bool EndsWithWord(std::string_view text, std::string_view word) {
    return text.ends_with(word) && (text.size() == word.size() || !IsNameByte(text[text.size() - word.size() - 1]));
}

// Whether `rest` (after a subscript) assigns to it: "=", "+=", "|=", ...; "==" compares.
bool AssignsTo(std::string_view rest) {
    if (rest.starts_with("==")) return false;
    if (rest.starts_with('=')) return true;
    for (const std::string_view op : {"+=", "-=", "*=", "/=", "//=", "%=", "**=", "&=", "|=", "^=", ">>=", "<<=", "@="})
        if (rest.starts_with(op)) return true;
    return false;
}

// Words after which the bare name is only tested or iterated ("in MAPPING:",
// "not NAMESPACES").
constexpr std::string_view kTestingWords[] = {"in", "not", "if", "elif", "and", "or", "while"};

// Whether the use of `name` at `at` in `text` only reads it: a subscript not
// assigned to, a reading method (kReadingMethods), or the bare name tested or
// iterated. A statement that starts with the name (a second assignment,
// "MAPPING |= ...", "MAPPING.update(...)"), "del", "global", another object's
// attribute of that name, an alias ("m = MAPPING") or the name handed to a
// call that may change it are no reads.
bool IsReadingUse(std::string_view text, std::size_t at, std::size_t length) {
    std::string_view head = text.substr(0, at);
    while (!head.empty() && (head.back() == ' ' || head.back() == '\t')) head.remove_suffix(1);
    if (head.empty() || head.ends_with('\n') || head.ends_with('\r') || head.ends_with(';') || head.ends_with('.') ||
        EndsWithWord(head, "del") || EndsWithWord(head, "global") || EndsWithWord(head, "nonlocal"))
        return false;
    std::string_view rest = SpaceSkipped(text.substr(at + length));
    if (rest.starts_with('[')) {
        std::size_t depth = 0, end = 0;
        for (; end < rest.size(); ++end) {
            if (rest[end] == '[') ++depth;
            if (rest[end] == ']' && --depth == 0) break;
        }
        if (end == rest.size()) return false;
        rest = SpaceSkipped(rest.substr(end + 1));
        return !rest.starts_with('.') && !AssignsTo(rest);  // not NAMESPACES['ns'].append(...)
    }
    if (rest.starts_with('.')) {
        rest = SpaceSkipped(rest.substr(1));
        std::size_t end = 0;
        while (end < rest.size() && IsNameByte(rest[end])) ++end;
        const std::string_view method = rest.substr(0, end);
        return std::find(std::begin(kReadingMethods), std::end(kReadingMethods), method) != std::end(kReadingMethods) &&
               SpaceSkipped(rest.substr(end)).starts_with('(');
    }
    const bool tested = std::any_of(std::begin(kTestingWords), std::end(kTestingWords),
                                    [&](std::string_view word) { return EndsWithWord(head, word); });
    return tested && (rest.empty() || std::string_view(":)]},\r\n#").find(rest.front()) != std::string_view::npos ||
                      rest.starts_with("and ") || rest.starts_with("or ") || rest.starts_with("if ") ||
                      rest.starts_with("else"));
}

// Whether every use of `name` in the text but its first assignment (the one
// at `assignedAt`) reads it: the value is then the literal's, wherever code
// stands that runs later.
bool OnlyReads(std::string_view text, std::size_t assignedAt, std::string_view name) {
    for (std::size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
        const bool whole = (at == 0 || !IsNameByte(text[at - 1])) &&
                           (at + name.size() == text.size() || !IsNameByte(text[at + name.size()]));
        if (whole && at != assignedAt && !IsReadingUse(text, at, name.size())) return false;
    }
    return true;
}

// Whether the text names something that reaches a module's globals or runs
// text as code (kReachingNames), as a whole name.
bool ReachesGlobals(std::string_view text) {
    for (const std::string_view name : kReachingNames) {
        for (std::size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
            if ((at == 0 || !IsNameByte(text[at - 1])) &&
                (at + name.size() == text.size() || !IsNameByte(text[at + name.size()])))
                return true;
        }
    }
    return false;
}

// The final name of `path` split as pathlib splits it: its stem and its
// suffix (from the last dot, unless that is the name's first or last byte).
std::string_view StemOf(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return name;
    return name.substr(0, dot);
}

}  // namespace

bool IsSetuptoolsFinder(std::string_view module) {
    return module.size() > kFinderPrefix.size() + kFinderSuffix.size() && module.starts_with(kFinderPrefix) &&
           module.ends_with(kFinderSuffix);
}

std::vector<std::string> EditableFinderModules(std::string_view line) {
    std::vector<std::string> modules;
    for (std::size_t at = 0; at < line.size();) {
        if (!IsNameByte(line[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < line.size() && IsNameByte(line[end])) ++end;
        const std::string_view name = line.substr(at, end - at);
        if (IsFinderName(name) && std::find(modules.begin(), modules.end(), name) == modules.end())
            modules.emplace_back(name);
        at = end;
    }
    return modules;
}

std::optional<std::vector<std::string>> EditableFinderPlaces(std::string_view text) {
    if (ReachesGlobals(text)) return std::nullopt;
    std::vector<std::string> places;
    for (const auto& [name, lists] : {std::pair{"MAPPING", false}, std::pair{"NAMESPACES", true}}) {
        std::size_t assignedAt = 0;
        const std::optional<std::string_view> value = AssignedValue(text, name, assignedAt);
        if (!value) return std::nullopt;
        LiteralReader reader(*value);
        if (!reader.ReadDict(lists, places) || !OnlyReads(text, assignedAt, name)) return std::nullopt;
    }
    for (const std::string& place : places)
        if (!place.starts_with('/')) return std::nullopt;
    return places;
}

std::vector<std::string> FinderCandidates(const std::string& given) {
    // pathlib drops a slash at the end.
    std::string place = given;
    while (place.size() > 1 && place.ends_with('/')) place.pop_back();
    std::vector<std::string> candidates{place};
    const std::size_t slash = place.rfind('/');
    const std::string folder = slash == 0 ? "/" : place.substr(0, slash);
    const std::string_view stem = StemOf(std::string_view(place).substr(slash + 1));
    const std::string prefix = (folder == "/" ? "" : folder) + "/";
    candidates.push_back(prefix + std::string(stem) + ".py");
    std::set<std::string> names;
    if (DIR* entries = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(entries)) {
            const std::string_view name = entry->d_name;
            if (name.size() > stem.size() + 1 && name.starts_with(stem) && name[stem.size()] == '.') names.emplace(name);
        }
        closedir(entries);
    }
    for (const std::string& name : names)
        if (prefix + name != candidates[1] && prefix + name != place) candidates.push_back(prefix + name);
    return candidates;
}
