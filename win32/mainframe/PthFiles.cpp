#include "mainframe/PthFiles.h"

#include "mainframe/EditableFinders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>

#include "plat/environment.h"
#include "plat/unicode.h"
#include "strings/TextLines.h"

namespace {

// str.isspace: what str.strip and str.rstrip drop.
bool IsPythonSpace(char32_t code) {
    return (code >= 0x09 && code <= 0x0D) || (code >= 0x1C && code <= 0x20) || code == 0x85 || code == 0xA0 ||
           code == 0x1680 || (code >= 0x2000 && code <= 0x200A) || code == 0x2028 || code == 0x2029 ||
           code == 0x202F || code == 0x205F || code == 0x3000;
}

// The length of `line` without the white space at its end; 0 when it holds
// nothing else. A byte that starts no UTF-8 character is no white space.
std::size_t LengthWithoutEndSpace(std::string_view line) {
    std::size_t keep = 0;
    for (std::size_t at = 0; at < line.size();) {
        char32_t code = 0;
        const std::size_t length = plat::DecodeUtf8(line.substr(at), code);
        at += std::max<std::size_t>(length, 1);
        if (length == 0 || !IsPythonSpace(code)) keep = at;
    }
    return keep;
}

// The names `site` reads in a site folder, in its order (sorted): every name
// ending in ".pth". Python 3.11 reads hidden ones too; later versions skip
// them, so all of them are a reading one of the versions makes.
std::vector<std::string> PthNames(const std::string& folder) {
    std::vector<std::string> names;
    DIR* entries = opendir(folder.c_str());
    if (entries == nullptr) return names;
    while (const dirent* entry = readdir(entries)) {
        const std::string_view name = entry->d_name;
        if (name.ends_with(".pth")) names.emplace_back(name);
    }
    closedir(entries);
    std::sort(names.begin(), names.end());
    return names;
}

// The whole text of the .pth file `path`; nothing when it is no regular file
// or cannot be read (`site` skips it), and `tooLarge` set past kMostPthBytes.
std::optional<std::string> ReadPth(const std::string& path, bool& tooLarge) {
    tooLarge = false;
    // Never blocks on a pipe planted under the name.
    const int file = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file < 0) return std::nullopt;
    struct stat info {};
    std::optional<std::string> text;
    if (fstat(file, &info) == 0 && S_ISREG(info.st_mode)) {
        text.emplace();
        char buffer[8192];
        for (;;) {
            const ssize_t got = read(file, buffer, sizeof buffer);
            if (got <= 0) {
                if (got < 0) text.reset();
                break;
            }
            text->append(buffer, static_cast<std::size_t>(got));
            if (text->size() > kMostPthBytes) {
                tooLarge = true;
                break;
            }
        }
    }
    close(file);
    return text;
}

// Whether every byte of `text` is part of a well-formed UTF-8 character.
bool IsUtf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        char32_t code = 0;
        const std::size_t length = plat::DecodeUtf8(text.substr(at), code);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The member's character locale (LC_ALL, else LC_CTYPE, else LANG, which the
// backtest's interpreter inherits) when Python 3.11 may read a .pth file in
// another encoding than UTF-8 under it; "" for a locale that reads UTF-8:
// none, C and POSIX (the interpreter then runs in UTF-8 mode) and every name
// whose codeset is UTF-8 ("zh_TW.UTF-8", "C.utf8"). Told by the name, as the
// C library's own reading could not say more: a name without a codeset
// ("zh_TW", Big5) or with another ("en_US.ISO-8859-1") counts as another
// encoding, also where the system lacks it (the interpreter would fall back
// to UTF-8 mode), which only refuses more.
std::string LocaleOtherThanUtf8() {
    std::string name;
    for (const char* setting : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const std::optional<std::string> value = plat::Setting(setting);
        if (value && !value->empty()) {
            name = *value;
            break;
        }
    }
    if (name.empty() || name == "C" || name == "POSIX") return {};
    const std::size_t dot = name.find('.');
    std::string codeset = dot == std::string::npos ? std::string() : name.substr(dot + 1, name.find('@', dot) - dot - 1);
    std::erase(codeset, '-');
    for (char& c : codeset) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return codeset == "utf8" ? std::string() : name;
}

// The length of the line break at `at` as str.splitlines finds them; 0 when
// none starts there. U+0085, U+2028 and U+2029 are matched as their UTF-8
// bytes, which no other character holds.
std::size_t SplitlinesBreakAt(std::string_view text, std::size_t at) {
    switch (text[at]) {
        case '\r': return text.substr(at).starts_with("\r\n") ? 2 : 1;
        case '\n': case '\v': case '\f': case '\x1c': case '\x1d': case '\x1e': return 1;
        default: break;
    }
    const std::string_view rest = text.substr(at);
    if (rest.starts_with("\xC2\x85")) return 2;
    if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) return 3;
    return 0;
}

// The lines of Python 3.13's and later's reading: the text decoded as
// utf-8-sig (a byte-order mark at its start dropped), then str.splitlines.
std::vector<std::string_view> SplitlinesLines(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = SplitlinesBreakAt(text, at);
        if (length == 0) {
            ++at;
            continue;
        }
        lines.push_back(text.substr(start, at - start));
        at += length;
        start = at;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

struct PthLines {
    std::vector<std::string> paths;
    std::vector<std::string> imports;
};

// Both readings of a .pth file's text (PthPathLines), each line once.
PthLines ReadPthLines(std::string_view text) {
    PthLines found;
    std::set<std::string_view> seenPaths, seenImports;
    for (const std::vector<std::string_view>& reading : {TextLines(text), SplitlinesLines(text)}) {
        for (const std::string_view line : reading) {
            if (line.starts_with('#')) continue;
            const std::size_t length = LengthWithoutEndSpace(line);
            if (length == 0) continue;
            if (line.starts_with("import ") || line.starts_with("import\t")) {
                if (seenImports.insert(line).second) found.imports.emplace_back(line);
                continue;
            }
            const std::string_view path = line.substr(0, length);
            if (path.find('\0') == std::string_view::npos && seenPaths.insert(path).second)
                found.paths.emplace_back(path);
        }
    }
    return found;
}

}  // namespace

std::vector<std::string> PthPathLines(std::string_view text) { return ReadPthLines(text).paths; }

std::vector<std::string> PthImportLines(std::string_view text) { return ReadPthLines(text).imports; }

std::string SitePathOf(const std::string& siteFolder, const std::string& line) {
    const std::string joined = line.starts_with('/') ? line : siteFolder + "/" + line;
    std::vector<std::string_view> names;
    for (std::string_view rest = joined; !rest.empty();) {
        const std::size_t slash = std::min(rest.find('/'), rest.size());
        const std::string_view name = rest.substr(0, slash);
        rest.remove_prefix(std::min(slash + 1, rest.size()));
        if (name == "..") {
            if (!names.empty()) names.pop_back();
        } else if (!name.empty() && name != ".") {
            names.push_back(name);
        }
    }
    std::string path;
    for (const std::string_view name : names) path.append("/").append(name);
    return path.empty() ? "/" : path;
}

namespace {

// An import line of a .pth file that names an editable install's finder.
struct FinderImport {
    std::string pthFile;
    std::string module;
};

PthFault FileFault(const plat::PathTrust& trust, const std::string& pthFile) {
    PthFault fault;
    fault.trust = trust;
    fault.pthFile = pthFile;
    return fault;
}

PthFault ListedFault(const plat::PathTrust& trust, const std::string& pthFile, const std::string& finder = "") {
    PthFault fault = FileFault(trust, pthFile);
    fault.listed = true;
    fault.finder = finder;
    return fault;
}

PthFault TooLarge(const std::string& pthFile) {
    PthFault fault = FileFault({}, pthFile);
    fault.tooLarge = true;
    return fault;
}

PthFault NotUtf8(const std::string& pthFile) {
    PthFault fault = FileFault({}, pthFile);
    fault.notUtf8 = true;
    return fault;
}

PthFault ReadInLocaleEncoding(const std::string& pthFile, const std::string& locale) {
    PthFault fault = FileFault({}, pthFile);
    fault.locale = locale;
    return fault;
}

PthFault UnreadFinder(const FinderImport& import, const std::string& finder) {
    PthFault fault = FileFault({}, import.pthFile);
    fault.finder = finder;
    fault.unread = import.module;
    return fault;
}

// The fault of the places the finder file `finder` maps modules to; the
// paths judged before are in `judged`.
PthFault FinderProblem(const std::string& finder, const FinderImport& import, std::set<std::string>& judged,
                       std::vector<plat::PathStamp>& checked, plat::FolderWatch* watch) {
    checked.push_back(plat::StampOf(finder));
    bool tooLarge = false;
    const std::optional<std::string> text = ReadPth(finder, tooLarge);
    const std::optional<std::vector<std::string>> places =
        text && !tooLarge && IsUtf8(*text) ? EditableFinderPlaces(*text) : std::nullopt;
    if (!places) return UnreadFinder(import, finder);
    for (const std::string& place : *places) {
        for (const std::string& candidate : FinderCandidates(place)) {
            if (!judged.insert(candidate).second) continue;
            const plat::PathTrust trust = plat::CheckTrustedSearchPath(candidate, checked, watch);
            if (trust.issue != plat::TrustIssue::None) return ListedFault(trust, import.pthFile, finder);
        }
    }
    return {};
}

// Whether the entry `name` of a folder on the search path is a form the
// interpreter imports `module` from: a package folder, its source, its
// byte code without a source, or an extension module.
bool IsModuleForm(std::string_view name, std::string_view module) {
    if (name == module) return true;
    if (!name.starts_with(module) || name.size() <= module.size() || name[module.size()] != '.') return false;
    const std::string_view suffix = name.substr(module.size());
    return suffix == ".py" || suffix == ".pyc" || suffix.ends_with(".so");
}

// The fault of the finders the import lines in `imports` import, looked for
// in `folders` (the site folders and the paths their .pth files list): a
// `<module>.py` is read; any other form of the module there (a package, a
// compiled or extension module) cannot be read, and is a fault.
PthFault FinderImportsProblem(const std::vector<FinderImport>& imports, const std::vector<std::string>& folders,
                              std::set<std::string>& judged, std::vector<plat::PathStamp>& checked,
                              plat::FolderWatch* watch) {
    for (const FinderImport& import : imports) {
        for (const std::string& folder : folders) {
            DIR* entries = opendir(folder.c_str());
            if (entries == nullptr) continue;
            std::vector<std::string> forms;
            while (const dirent* entry = readdir(entries)) {
                const std::string_view name = entry->d_name;
                if (IsModuleForm(name, import.module)) forms.emplace_back(name);
            }
            closedir(entries);
            std::sort(forms.begin(), forms.end());
            for (const std::string& form : forms) {
                const std::string file = folder + "/" + form;
                if (form != import.module + ".py" || !IsSetuptoolsFinder(import.module))
                    return UnreadFinder(import, file);
                if (PthFault fault = FinderProblem(file, import, judged, checked, watch); !fault.pthFile.empty())
                    return fault;
            }
        }
    }
    return {};
}

}  // namespace

PthFault PthFilesProblem(const std::vector<std::string>& siteFolders, std::vector<plat::PathStamp>& checked,
                         plat::FolderWatch* watch) {
    std::set<std::string> judged;  // a path listed twice is judged once
    std::vector<std::string> searched;  // where an import line's module may come from
    std::vector<FinderImport> finderImports;
    const std::string otherLocale = LocaleOtherThanUtf8();
    for (const std::string& folder : siteFolders) {
        // A site folder made later changes its stamp; one there is watched for a file added.
        // Its stamp's mode tells a folder (links followed; 0 when it cannot be read).
        const plat::PathStamp stamp = plat::StatusStampOf(folder);
        checked.push_back(stamp);
        if (!S_ISDIR(stamp.mode)) continue;
        if (watch != nullptr) watch->Add(folder);
        searched.push_back(folder);
        for (const std::string& name : PthNames(folder)) {
            const std::string file = folder + "/" + name;
            checked.push_back(plat::StampOf(file));
            if (plat::PathTrust trust = plat::CheckTrustedPath(file); trust.issue != plat::TrustIssue::None)
                return FileFault(trust, file);
            bool tooLarge = false;
            const std::optional<std::string> text = ReadPth(file, tooLarge);
            if (tooLarge) return TooLarge(file);
            if (!text) continue;
            if (!IsUtf8(*text)) return NotUtf8(file);
            if (!otherLocale.empty() && !IsAscii(*text)) return ReadInLocaleEncoding(file, otherLocale);
            const PthLines lines = ReadPthLines(*text);
            if (lines.paths.size() > kMostPthPaths) return TooLarge(file);
            for (const std::string& line : lines.paths) {
                const std::string path = SitePathOf(folder, line);
                if (!judged.insert(path).second) continue;
                searched.push_back(path);
                const plat::PathTrust trust = plat::CheckTrustedSearchPath(path, checked, watch);
                if (trust.issue != plat::TrustIssue::None) return ListedFault(trust, file);
            }
            for (const std::string& line : lines.imports)
                for (std::string& module : EditableFinderModules(line)) finderImports.push_back({file, std::move(module)});
        }
    }
    return FinderImportsProblem(finderImports, searched, judged, checked, watch);
}
