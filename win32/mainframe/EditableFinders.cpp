#include "mainframe/EditableFinders.h"

#include <dirent.h>

#include <algorithm>
#include <set>

#include "plat/unicode.h"
#include "strings/TextLines.h"

namespace {

constexpr std::string_view kFinderPrefix = "__editable___";
constexpr std::string_view kFinderSuffix = "_finder";

// A byte of a Python name: ASCII letters, digits, "_", and every byte of a
// non-ASCII character (setuptools keeps letters of other scripts).
bool IsNameByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x80 || byte == '_' || (byte >= '0' && byte <= '9') || ((byte | 0x20) >= 'a' && (byte | 0x20) <= 'z');
}

bool IsFinderName(std::string_view name) {
    return name.size() > kFinderPrefix.size() + kFinderSuffix.size() && name.starts_with(kFinderPrefix) &&
           name.ends_with(kFinderSuffix);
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
std::optional<std::string_view> AssignedValue(std::string_view text, std::string_view name) {
    for (const std::string_view line : TextLines(text)) {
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

// The final name of `path` split as pathlib splits it: its stem and its
// suffix (from the last dot, unless that is the name's first or last byte).
std::string_view StemOf(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return name;
    return name.substr(0, dot);
}

}  // namespace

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
    std::vector<std::string> places;
    for (const auto& [name, lists] : {std::pair{"MAPPING", false}, std::pair{"NAMESPACES", true}}) {
        const std::optional<std::string_view> value = AssignedValue(text, name);
        if (!value) return std::nullopt;
        LiteralReader reader(*value);
        if (!reader.ReadDict(lists, places)) return std::nullopt;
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
