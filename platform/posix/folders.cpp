#include "plat/folders.h"

#include "plat/debug.h"
#include "plat/environment.h"

#include <dirent.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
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

namespace {

// A 0700 folder `name` below the program's own data folder `own`, else a
// private temporary one; "" when neither can be had.
std::string PrivateFolderOr(const std::string& own, const char* name, const char* tempPrefix) {
    std::string folder = own.empty() ? std::string() : own + "/" + name;
    if (!EnsurePrivateFolder(folder)) folder = MakePrivateTempFolder(tempPrefix);
    return folder;
}

// What WebCacheProblem names, found by UseOwnCacheFolders: GLib's cache
// folder when it is not the one made for the web processes; "" when it is,
// or when UseOwnCacheFolders never ran (GLib's own then stands).
std::string& WebCacheProblemFound() {
    static std::string folder;
    return folder;
}

// Where GLib's cache folder leads: a name procfs never holds, so no folder
// can be made there, by the program or anyone else.
constexpr const char* kNowhere = "/proc/tarnwick-no-cache";

// GLib's cache folder: <folder>/no-cache in the private folder `folder`, a
// link to kNowhere. Nothing is found below it, a folder made there fails
// (it exists, as a link), and bubblewrap skips a bind from below it as a
// path that is not there. Whatever stands at the link's name otherwise is
// replaced (a link is removed, not followed), and the folder a former
// version handed GLib there, <folder>/cache, goes with all a web process may
// have left in it. "" when the link cannot be made.
std::string UnmakeableFolderIn(const std::string& folder) {
    if (folder.empty()) return {};
    std::error_code error;
    std::filesystem::remove_all(folder + "/cache", error);
    const std::string link = folder + "/no-cache";
    if (std::filesystem::read_symlink(link, error) == kNowhere && !error) return link;
    std::filesystem::remove_all(link, error);
    std::filesystem::create_symlink(kNowhere, link, error);
    return error ? std::string() : link;
}

}  // namespace

std::string UseOwnCacheFolders() {
    // WebKit binds the cache folder GLib names (g_get_user_cache_dir, read
    // once and kept) read and write into every sandboxed web process, and the
    // program reads from that folder itself, unsandboxed: GIO the thumbnails
    // a file chooser shows as icons (thumbnails/normal/<md5>.png, decoded by
    // the image loaders), GTK its compose tables' caches. GLib is handed a
    // folder that cannot exist (UnmakeableFolderIn), so WebKit binds nothing
    // of it and the program finds nothing there; GTK saves no compose cache
    // (it says it could not make the folder) and reads the member's table. The web processes lose nothing: they read their
    // cache folder from $XDG_CACHE_HOME, which names a folder not bound into
    // them.
    const std::string data = UserDataFolder();
    const std::string own = data.empty() ? std::string() : data + "/tarnwick";
    std::string glibFolder = UnmakeableFolderIn(!own.empty() && EnsurePrivateFolder(own + "/web") ? own + "/web" : "");
    if (glibFolder.empty()) glibFolder = UnmakeableFolderIn(MakePrivateTempFolder("tarnwick-no-cache-"));
    // The program's own caches, which it parses unsandboxed (fontconfig's, and
    // Pango's through it), go to a folder no web process sees.
    const std::string programCache = PrivateFolderOr(own, "cache", "tarnwick-cache-");
    if (glibFolder.empty() || programCache.empty()) {
        WebCacheProblemFound() = g_get_user_cache_dir();
        DebugOutput("cache: no private cache folder could be made; the web view stays off\n");
        return {};
    }
    ReplaceForProgram("XDG_CACHE_HOME", glibFolder);
    // GLib reads it now, once: unless something asked it before.
    const std::string glibCache = g_get_user_cache_dir();
    ReplaceForProgram("XDG_CACHE_HOME", programCache);
    WebCacheProblemFound() = glibCache == glibFolder ? std::string() : glibCache;
    if (glibCache != glibFolder) {
        DebugOutput("cache: GLib had read its cache folder (" + glibCache +
                    ") before the program set its own; the web view stays off\n");
        return {};
    }
    // The program's own view keeps its compiled shaders out of the web
    // processes' reach too.
    if (!MembersSetting("MESA_SHADER_CACHE_DIR")) {
        const std::string shaders = PrivateFolderOr(own, "shader-cache", "tarnwick-shaders-");
        if (!shaders.empty()) ReplaceForProgram("MESA_SHADER_CACHE_DIR", shaders);
    }
    return glibFolder;
}

std::string WebCacheProblem() { return WebCacheProblemFound(); }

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

namespace {

// How many links one road may pass before it counts as going round in
// circles (the kernel's own limit).
constexpr int kMostLinksOnARoad = 40;

// The names of `path` between its slashes, in order ("." and empty ones left out).
std::deque<std::string> NamesOf(const std::string& path) {
    std::deque<std::string> names;
    for (std::size_t at = 0; at <= path.size();) {
        const std::size_t slash = std::min(path.find('/', at), path.size());
        std::string name = path.substr(at, slash - at);
        if (!name.empty() && name != ".") names.push_back(std::move(name));
        at = slash + 1;
    }
    return names;
}

// Tests' look at each step of a road (OnRoadStepForTests).
std::function<void(const std::string&)>& RoadStepHook() {
    static std::function<void(const std::string&)> hook;
    return hook;
}

// One road walked the way the kernel resolves a path, a name at a time from
// a real folder already judged, each name judged as it is passed.
class Road {
public:
    // `named`: what a fault at the road's end, or a road to nothing, is told
    // of (the path asked about, or the link in a tree); `watch` (when given)
    // watches each folder passed for the name taken there, before that name
    // is looked up. A road that `mayEndAtNothing` ends where a name is not
    // there; the folder it reached last then decides who could make it.
    Road(std::string named, FolderWatch* watch, bool mayEndAtNothing = false)
        : named_(std::move(named)), watch_(watch), mayEndAtNothing_(mayEndAtNothing) {}

    // Walks `names` on from the real folder `from` ("" for the root, which
    // is then judged first).
    PathTrust From(std::string from, std::deque<std::string> names) {
        at_ = std::move(from);
        if (at_.empty())
            if (PathTrust fault = PassFolder("/"); fault.issue != TrustIssue::None) return fault;
        names_ = std::move(names);
        while (!names_.empty() && !endedAtNothing_) {
            std::string name = std::move(names_.front());
            names_.pop_front();
            if (name == "..") {
                // Back to a folder already passed.
                at_.erase(std::min(at_.rfind('/'), at_.size()));
                continue;
            }
            if (PathTrust fault = Pass(at_ + "/" + name); fault.issue != TrustIssue::None) return fault;
        }
        return {};
    }

    // Whether the road ended where a name was not there (only a road that may).
    bool EndedAtNothing() const { return endedAtNothing_; }

private:
    PathTrust Pass(const std::string& next) {
        // Watched before it is read: a change after this is the watch's to see.
        if (watch_ != nullptr) watch_->AddEntry(at_.empty() ? "/" : at_, next.substr(at_.size() + 1));
        struct stat info {};
        if (lstat(next.c_str(), &info) != 0) {
            if (mayEndAtNothing_ && (errno == ENOENT || errno == EACCES)) return EndAtNothing();
            // Nothing there: where a link led, that link leads nowhere.
            if (errno == ENOENT && links_ > 0) return {TrustIssue::LeadsNowhere, named_};
            return {TrustIssue::Unreadable, next};
        }
        PathTrust trust = S_ISLNK(info.st_mode) ? Follow(next, info) : PassEntry(next, info);
        if (trust.issue == TrustIssue::None && !endedAtNothing_ && RoadStepHook()) RoadStepHook()(next);
        return trust;
    }

    // A folder or file on the road, or at its end.
    PathTrust PassEntry(const std::string& next, const struct stat& info) {
        if (names_.empty()) {
            if (const TrustIssue issue = IssueOf(info, false); issue != TrustIssue::None) return {issue, named_};
        } else {
            if (!S_ISDIR(info.st_mode)) return mayEndAtNothing_ ? EndAtNothing() : PathTrust{TrustIssue::Unreadable, next};
            if (PathTrust fault = PassFolder(next, &info); fault.issue != TrustIssue::None) return fault;
        }
        at_ = next;
        return {};
    }

    // The road goes no further: whoever may write the folder it reached could
    // make the rest, the sticky bit notwithstanding (it keeps others only
    // from replacing what is not theirs).
    PathTrust EndAtNothing() {
        endedAtNothing_ = true;
        const std::string folder = at_.empty() ? "/" : at_;
        struct stat info {};
        if (stat(folder.c_str(), &info) != 0) return {TrustIssue::Unreadable, folder};
        if (IssueOf(info, false) != TrustIssue::None) return {TrustIssue::OthersMayCreate, named_};
        return {};
    }

    // A link on the road: whoever owns it may point it elsewhere at any time.
    PathTrust Follow(const std::string& link, const struct stat& info) {
        if (info.st_uid != geteuid() && info.st_uid != 0) return {TrustIssue::OtherOwner, link};
        if (++links_ > kMostLinksOnARoad) return {TrustIssue::LeadsNowhere, named_};
        std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) + 1, '\0');
        const ssize_t length = readlink(link.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<std::size_t>(length) >= target.size()) return {TrustIssue::Unreadable, link};
        target.resize(static_cast<std::size_t>(length));
        std::deque<std::string> names = NamesOf(target);
        names.insert(names.end(), names_.begin(), names_.end());
        names_ = std::move(names);
        if (!target.empty() && target.front() == '/') {
            at_.clear();
            return PassFolder("/");
        }
        return {};
    }

    PathTrust PassFolder(const std::string& folder, const struct stat* known = nullptr) {
        struct stat info {};
        if (known != nullptr) info = *known;
        else if (stat(folder.c_str(), &info) != 0) return {TrustIssue::Unreadable, folder};
        if (const TrustIssue issue = IssueOf(info, true); issue != TrustIssue::None) return {issue, folder};
        return {};
    }

    std::string named_;
    FolderWatch* watch_;
    bool mayEndAtNothing_;
    bool endedAtNothing_ = false;
    std::string at_;  // the real folder reached so far ("" for the root)
    std::deque<std::string> names_;
    int links_ = 0;
};

// The real path of the folder `folder` as Road::From takes it ("" for the
// root); nothing when it cannot be had.
std::optional<std::string> RealFolder(const std::string& folder) {
    char real[PATH_MAX];
    if (realpath(folder.c_str(), real) == nullptr) return std::nullopt;
    return std::strcmp(real, "/") == 0 ? std::string() : std::string(real);
}

// `path` made absolute against the current folder; nothing when that cannot be read.
std::optional<std::string> Absolute(const std::string& path) {
    if (IsAbsolute(path.c_str())) return path;
    std::string current;
    if (!GetCurrentFolder(current)) return std::nullopt;
    return current + "/" + path;
}

}  // namespace

void OnRoadStepForTests(std::function<void(const std::string& passed)> passed) { RoadStepHook() = std::move(passed); }

PathTrust CheckTrustedPath(const std::string& path) {
    const std::optional<std::string> absolute = Absolute(path);
    if (!absolute) return {TrustIssue::Unreadable, path};
    return Road(path, nullptr).From({}, NamesOf(*absolute));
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

// The fault of one entry `name` of the tree folder `folder`: a link is judged
// by its whole road from the folder it lies in (whose road the walk has
// judged), each folder it passes watched with `watch` for the entry the road
// takes there; anything else as it is. `target` is what the entry leads to.
PathTrust CheckEntry(const std::string& folder, const std::string& name, const struct stat& own,
                     struct stat& target, FolderWatch* watch) {
    const std::string path = folder + "/" + name;
    if (S_ISLNK(own.st_mode)) {
        const std::optional<std::string> real = RealFolder(folder);
        if (!real) return {TrustIssue::Unreadable, folder};
        const PathTrust trust = Road(path, watch).From(*real, {name});
        if (trust.issue != TrustIssue::None) return trust;
        if (stat(path.c_str(), &target) != 0) return {TrustIssue::LeadsNowhere, path};
        return {};
    }
    target = own;
    if (const TrustIssue issue = IssueOf(own, false); issue != TrustIssue::None) return {issue, path};
    return {};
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

namespace {

// Every entry below `folder`, whose road is judged already (CheckTrustedTree).
PathTrust WalkTree(const std::string& folder, std::vector<PathStamp>& walked, FolderWatch* watch) {
    PathTrust trust;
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
            trust = CheckEntry(current, name, own, target, watch);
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

}  // namespace

PathTrust CheckTrustedTree(const std::string& folder, std::vector<PathStamp>& walked, FolderWatch* watch) {
    if (PathTrust trust = CheckTrustedPath(folder); trust.issue != TrustIssue::None) return trust;
    return WalkTree(folder, walked, watch);
}

PathTrust CheckTrustedSearchPath(const std::string& path, std::vector<PathStamp>& walked, FolderWatch* watch) {
    const std::optional<std::string> absolute = Absolute(path);
    if (!absolute) return {TrustIssue::Unreadable, path};
    Road road(path, watch, true);
    if (PathTrust trust = road.From({}, NamesOf(*absolute)); trust.issue != TrustIssue::None) return trust;
    if (road.EndedAtNothing()) return {};
    return WalkTree(path, walked, watch);
}

}  // namespace plat
