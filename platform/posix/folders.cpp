#include "plat/folders.h"

#include "plat/environment.h"

#include <dirent.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

namespace plat {

bool GetCurrentFolder(std::string& folder) {
    std::string buffer(256, '\0');
    for (;;) {
        if (getcwd(buffer.data(), buffer.size()) != nullptr) {
            folder.assign(buffer.c_str());
            return true;
        }
        if (errno != ERANGE) return false;
        buffer.resize(buffer.size() * 2);
    }
}

bool SetCurrentFolder(const std::string& folder) { return chdir(folder.c_str()) == 0; }

namespace {

std::string TakeGString(gchar* text) {
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

bool IsAbsolute(const char* path) { return path && path[0] == '/'; }

}  // namespace

std::string FileUriFromPath(const std::string& path) {
    if (!IsAbsolute(path.c_str())) return {};
    return TakeGString(g_filename_to_uri(path.c_str(), nullptr, nullptr));
}

std::string PathFromFileUri(const std::string& uri) {
    if (uri.rfind("file:", 0) != 0) return {};
    return TakeGString(g_filename_from_uri(uri.c_str(), nullptr, nullptr));
}

// The folder an XDG setting names (the member's, where the program set its
// own: plat::ReplaceForProgram), else its default below $HOME.
static std::string XdgFolder(const char* setting, const char* belowHome) {
    const std::optional<std::string> folder = MembersSetting(setting);
    if (folder && IsAbsolute(folder->c_str())) return *folder;
    const char* home = std::getenv("HOME");
    if (IsAbsolute(home)) return std::string(home) + belowHome;
    return {};
}

std::string UserCacheFolder() { return XdgFolder("XDG_CACHE_HOME", "/.cache"); }

std::string UseOwnCacheFolders() {
    // WebKit binds the cache folder, read and write, into every sandboxed web
    // process: the program's is a 0700 folder of its own below its data
    // folder, beside the web data (which no web process sees), and never the
    // member's, which unsandboxed programs read (the backtest's Python
    // packages, its plotting library's font list).
    const std::string data = UserDataFolder();
    const std::string own = data.empty() ? std::string() : data + "/tarnwick";
    std::string webCache = own.empty() ? std::string() : own + "/web/cache";
    if (!EnsurePrivateFolder(webCache)) webCache = MakePrivateTempFolder("tarnwick-cache-");
    if (webCache.empty()) return {};
    ReplaceForProgram("XDG_CACHE_HOME", webCache);
    // The program's own view keeps its compiled shaders out of that folder:
    // a web process could otherwise plant what the view's GL driver loads.
    if (!MembersSetting("MESA_SHADER_CACHE_DIR")) {
        std::string shaders = own.empty() ? std::string() : own + "/shader-cache";
        if (!EnsurePrivateFolder(shaders)) shaders = MakePrivateTempFolder("tarnwick-shaders-");
        if (!shaders.empty()) ReplaceForProgram("MESA_SHADER_CACHE_DIR", shaders);
    }
    return webCache;
}

std::string UserDataFolder() { return XdgFolder("XDG_DATA_HOME", "/.local/share"); }

std::string UserConfigFolder() { return XdgFolder("XDG_CONFIG_HOME", "/.config"); }

std::string UserDocumentsFolder() {
    struct stat info {};
    const auto isFolder = [&info](const std::string& path) {
        return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    };
    if (const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS); documents && isFolder(documents))
        return documents;
    const char* home = std::getenv("HOME");
    if (!IsAbsolute(home)) return {};
    const std::string below = std::string(home) + "/Documents";
    return isFolder(below) ? below : std::string(home);
}

bool EnsurePrivateFolder(const std::string& folder) {
    if (folder.empty()) return false;
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) return false;
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) return false;
    if ((info.st_mode & 0077) != 0 && chmod(folder.c_str(), 0700) != 0) return false;
    return true;
}

namespace {

bool IsOwn(const std::string& path, mode_t type) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == type && info.st_uid == geteuid();
}

// The fault of one path as `info` describes it; a sticky folder may be open
// to others when `stickyMayBeOpen`.
TrustIssue IssueOf(const struct stat& info, bool stickyMayBeOpen) {
    if (info.st_uid != geteuid() && info.st_uid != 0) return TrustIssue::OtherOwner;
    const bool open = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (open && !(stickyMayBeOpen && S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0))
        return TrustIssue::OthersMayWrite;
    return TrustIssue::None;
}

}  // namespace

bool IsOwnFolder(const std::string& path) { return IsOwn(path, S_IFDIR); }

bool IsOwnFile(const std::string& path) { return IsOwn(path, S_IFREG); }

std::string MakePrivateTempFolder(const std::string& prefix) {
    std::error_code error;
    std::filesystem::path system = std::filesystem::temp_directory_path(error);
    if (error) system = "/tmp";
    std::string pattern = (system / (prefix + "XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

PathTrust CheckTrustedPath(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return {TrustIssue::Unreadable, path};
    if (const TrustIssue issue = IssueOf(info, false); issue != TrustIssue::None) return {issue, path};
    char real[PATH_MAX];
    if (realpath(path.c_str(), real) == nullptr) return {TrustIssue::Unreadable, path};
    for (std::filesystem::path above = std::filesystem::path(real).parent_path();;
         above = above.parent_path()) {
        if (stat(above.c_str(), &info) != 0) return {TrustIssue::Unreadable, above.string()};
        if (const TrustIssue issue = IssueOf(info, true); issue != TrustIssue::None) return {issue, above.string()};
        if (above == above.parent_path()) break;
    }
    return {};
}

namespace {

// The real folders a tree walk has entered, by device and inode: a folder
// reached again (through a link back up the tree, or a second link to it) is
// not walked twice, so a cycle of links ends.
class VisitedFolders {
public:
    // True the first time a folder is offered.
    bool Enter(const struct stat& info) { return seen_.insert({info.st_dev, info.st_ino}).second; }

private:
    std::set<std::pair<dev_t, ino_t>> seen_;
};

// The fault of one entry of a tree: a link is checked where it leads (the
// target and every folder above its real path), anything else as it is.
PathTrust CheckEntry(const std::string& path, const struct stat& own, struct stat& target) {
    if (S_ISLNK(own.st_mode)) {
        // A link that leads nowhere gives nothing to run or load.
        if (stat(path.c_str(), &target) != 0) return {};
        return CheckTrustedPath(path);
    }
    target = own;
    if (const TrustIssue issue = IssueOf(own, false); issue != TrustIssue::None) return {issue, path};
    return {};
}

// Watches the real folder of the file a link leads to (a link to a folder is
// walked into, and so watched, instead).
void WatchLinkedFile(const std::string& link, FolderWatch& watch) {
    char real[PATH_MAX];
    struct stat target {};
    if (realpath(link.c_str(), real) == nullptr || stat(real, &target) != 0 || S_ISDIR(target.st_mode)) return;
    watch.Add(std::filesystem::path(real).parent_path().string());
}

}  // namespace

PathStamp StampOf(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return {path};
    const auto nanoseconds = [](const timespec& at) { return std::int64_t{at.tv_sec} * 1000000000 + at.tv_nsec; };
    return {path, info.st_dev, info.st_ino, info.st_mode, info.st_uid, nanoseconds(info.st_mtim),
            nanoseconds(info.st_ctim)};
}

PathStamp StatusStampOf(const std::string& path) {
    PathStamp stamp = StampOf(path);
    stamp.modified = stamp.changed = 0;
    stamp.statusOnly = true;
    return stamp;
}

bool StampsHold(const std::vector<PathStamp>& stamps) {
    return std::all_of(stamps.begin(), stamps.end(), [](const PathStamp& stamp) {
        return (stamp.statusOnly ? StatusStampOf(stamp.path) : StampOf(stamp.path)) == stamp;
    });
}

PathTrust CheckTrustedTree(const std::string& folder) {
    std::vector<PathStamp> ignored;
    return CheckTrustedTree(folder, ignored);
}

PathTrust CheckTrustedTree(const std::string& folder, std::vector<PathStamp>& walked, FolderWatch* watch) {
    PathTrust trust = CheckTrustedPath(folder);
    if (trust.issue != TrustIssue::None) return trust;
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return {};
    VisitedFolders visited;
    visited.Enter(info);
    std::vector<std::string> pending{folder};
    while (!pending.empty()) {
        const std::string current = std::move(pending.back());
        pending.pop_back();
        walked.push_back(StampOf(current));
        // Watched before it is read: a change after this is the watch's to see, one before the walk's.
        if (watch != nullptr) watch->Add(current);
        DIR* entries = opendir(current.c_str());
        if (entries == nullptr) {
            // A folder this user cannot read is skipped: nothing in it is run or loaded for this user.
            if (errno == EACCES) continue;
            return {TrustIssue::Unreadable, current};
        }
        bool whole = true;
        for (;;) {
            errno = 0;  // readdir's end and its failure differ only here
            const dirent* entry = readdir(entries);
            if (entry == nullptr) {
                whole = errno == 0;
                break;
            }
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            const std::string path = current + "/" + name;
            struct stat own {}, target {};
            if (lstat(path.c_str(), &own) != 0) continue;  // gone while walked
            // A link to a file: the file's status lives in its real folder, which is watched too.
            if (watch != nullptr && S_ISLNK(own.st_mode)) WatchLinkedFile(path, *watch);
            trust = CheckEntry(path, own, target);
            if (trust.issue != TrustIssue::None) {
                closedir(entries);
                return trust;
            }
            // Folders are walked into, a folder behind a link too, each real folder once.
            if (target.st_ino != 0 && S_ISDIR(target.st_mode) && visited.Enter(target)) pending.push_back(path);
        }
        closedir(entries);
        if (!whole) return {TrustIssue::Unreadable, current};
    }
    return {};
}

}  // namespace plat
