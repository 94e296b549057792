/*
 * Splits paths at their last separator and builds relative ones. Both relative forms go through
 * FolderPath, which brings the two folders into one notation, measures the leading folders they
 * share, climbs out of what is left of the base and appends what is left of the target.
 */
#include "filesystem/FileSystem.h"

#include <algorithm>

namespace {

enum class FolderCase { Lower, Kept };

// "/" separators, a closing "/" unless empty, and lower-cased (A-Z only)
// when asked.
std::string NormalisedFolder(std::string folder, FolderCase letters) {
    for (char& c : folder) {
        if (letters == FolderCase::Lower && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c == '\\') c = '/';
    }
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

// Length of the leading folders that target and base share.
std::size_t CommonFolderLength(const std::string& target, const std::string& base) {
    std::size_t pos = 0;
    while (pos < base.size() && pos < target.size() && target[pos] == base[pos]) ++pos;
    // The base is empty or ends in "/", so a full match stops on a folder boundary. Otherwise the
    // match may end inside a name: "a/bc/" and "a/bd/" agree for 3 characters, which falls back to
    // 2, the length of "a/".
    if (pos == base.size()) return pos;
    while (pos > 0 && base[pos - 1] != '/') --pos;
    return pos;
}

}  // namespace

// Neither part keeps the separator. `path` is read again after `folder` is set, so the outputs
// must be other strings.
void SplitPath(const std::string& path, std::string& folder, std::string& file) {
    const std::size_t separator = path.find_last_of("\\/");
    if (separator == std::string::npos) {
        folder.clear();
        file = path;
        return;
    }
    folder = path.substr(0, separator);
    file = path.substr(separator + 1);
}

std::string ChangeToFileFolder(const std::string& path) {
    std::string folder, file;
    SplitPath(path, folder, file);
    GetFileSystem()->SetCurrentDirectory(folder);
    return file;
}

namespace {

// The path from folder `base` to folder `target`, ending in "/".
std::string FolderPath(const std::string& target, const std::string& base, FolderCase letters) {
    const std::string to = NormalisedFolder(target, letters);
    const std::string from = NormalisedFolder(base, letters);
    const std::size_t common = CommonFolderLength(to, from);

    std::string result;
    // Each slash left in the base is one folder to climb: from "a/bd/" to "a/bc/" gives "../bc/".
    const auto ups = std::count(from.begin() + static_cast<std::ptrdiff_t>(common), from.end(), '/');
    for (std::ptrdiff_t i = 0; i < ups; ++i) result += "../";

    std::size_t start = common;
    // `to` ends in "/", so find succeeds on each turn; the empty part between doubled slashes is
    // dropped.
    while (start < to.size()) {
        const std::size_t slash = to.find('/', start);
        if (slash > start) result.append(to, start, slash - start + 1);
        start = slash + 1;
    }
    return result;
}

}  // namespace

// The folder keeps its case: file systems here tell "Pics" from "pics".
std::string MakeRelativePath(const std::string& path) {
    std::string folder, file;
    SplitPath(path, folder, file);
    if (folder.empty()) return file;
    return FolderPath(folder, GetCurrentDirectoryWithSlash(), FolderCase::Kept) + file;
}

// The result is cut from the lower-cased target, so it is lower-case too.
std::string RelativeFolder(const std::string& target, const std::string& base) {
    return FolderPath(target, base, FolderCase::Lower);
}
