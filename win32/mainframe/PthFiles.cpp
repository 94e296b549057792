#include "mainframe/PthFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <set>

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

// The names `site` reads in a site folder, in its order (sorted).
std::vector<std::string> PthNames(const std::string& folder) {
    std::vector<std::string> names;
    DIR* entries = opendir(folder.c_str());
    if (entries == nullptr) return names;
    while (const dirent* entry = readdir(entries)) {
        const std::string_view name = entry->d_name;
        if (name.ends_with(".pth") && !name.starts_with(".")) names.emplace_back(name);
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

}  // namespace

std::vector<std::string> PthPathLines(std::string_view text) {
    std::vector<std::string> paths;
    for (const std::string_view line : TextLines(text)) {
        if (line.starts_with('#')) continue;
        const std::size_t length = LengthWithoutEndSpace(line);
        if (length == 0) continue;
        if (line.starts_with("import ") || line.starts_with("import\t")) continue;
        const std::string_view path = line.substr(0, length);
        if (path.find('\0') == std::string_view::npos) paths.emplace_back(path);
    }
    return paths;
}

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

PthFault PthFilesProblem(const std::vector<std::string>& siteFolders, std::vector<plat::PathStamp>& checked,
                         plat::FolderWatch* watch) {
    std::set<std::string> judged;  // a path listed twice is judged once
    for (const std::string& folder : siteFolders) {
        // A site folder made later changes its stamp; one there is watched for a file added.
        // Its stamp's mode tells a folder (links followed; 0 when it cannot be read).
        const plat::PathStamp stamp = plat::StatusStampOf(folder);
        checked.push_back(stamp);
        if (!S_ISDIR(stamp.mode)) continue;
        if (watch != nullptr) watch->Add(folder);
        for (const std::string& name : PthNames(folder)) {
            const std::string file = folder + "/" + name;
            checked.push_back(plat::StampOf(file));
            if (plat::PathTrust trust = plat::CheckTrustedPath(file); trust.issue != plat::TrustIssue::None)
                return {trust, file};
            bool tooLarge = false;
            const std::optional<std::string> text = ReadPth(file, tooLarge);
            if (tooLarge) return {{}, file, false, true};
            if (!text) continue;
            const std::vector<std::string> lines = PthPathLines(*text);
            if (lines.size() > kMostPthPaths) return {{}, file, false, true};
            for (const std::string& line : lines) {
                const std::string path = SitePathOf(folder, line);
                if (!judged.insert(path).second) continue;
                const plat::PathTrust trust = plat::CheckTrustedSearchPath(path, checked, watch);
                if (trust.issue != plat::TrustIssue::None) return {trust, file, true};
            }
        }
    }
    return {};
}
