// The process's current folder (there is one for the whole process: every
// thread sees a change at once; the toolkit's folder stack serialises the
// threads that change it), the user's folders, private folders and the
// checks on folders the program runs or loads code from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

struct inotify_event;

namespace plat {

// The current folder as an absolute path; false, with `folder` unchanged,
// when it cannot be read (it was removed, or a parent cannot be searched).
bool GetCurrentFolder(std::string& folder);

// Makes `folder` (relative to the current folder, or absolute) current; false
// when it does not exist or cannot be entered.
bool SetCurrentFolder(const std::string& folder);

// The file: address of an absolute path (every byte that needs it
// percent-encoded: spaces, '#', '%', non-ASCII); "" for a relative path.
std::string FileUriFromPath(const std::string& path);
// The path of a file: address, decoded; "" for any other address.
std::string PathFromFileUri(const std::string& uri);

// The member's cache folder: $XDG_CACHE_HOME, else $HOME/.cache; "" when neither
// is set to an absolute path.
std::string UserCacheFolder();
// Keeps every cache folder the program reads out of the web processes'
// reach. WebKit binds GLib's cache folder (g_get_user_cache_dir, which GLib
// reads once) read and write into every web process, and GLib's users in the
// program read it unsandboxed (GIO's thumbnails, shown as a file chooser's
// icons; GTK's compose caches): GLib gets a folder that cannot exist,
// <data folder>/tarnwick/web/no-cache, a link to a name procfs never holds
// (in a private temporary folder when it cannot be made there), so nothing is
// bound and nothing read. The process's $XDG_CACHE_HOME, which its
// own fontconfig and Pango (and the web processes, which inherit it, to no use
// inside their sandbox) read, names <data folder>/tarnwick/cache, and its own
// GL shader cache <data folder>/tarnwick/shader-cache, unless the member names
// one; each a private temporary folder when it cannot be made. The folder a
// former version handed GLib, web/cache, is removed. Children get the member's
// values back. Call before GTK, WebKit or anything else asks GLib for the
// cache folder. Returns GLib's folder; "" when the folders could not be made
// or GLib had already read its cache folder (the program's $XDG_CACHE_HOME is
// its own then all the same), which the debugger output tells, and
// WebCacheProblem then names.
std::string UseOwnCacheFolders();
// After UseOwnCacheFolders: GLib's cache folder when it is not the one that
// cannot exist (GLib had read another before, or none could be made); WebKit
// would bind that folder into every web process, so no web process may start. "" when it is, or when UseOwnCacheFolders never ran.
std::string WebCacheProblem();
// The user's data folder: $XDG_DATA_HOME, else $HOME/.local/share; "" when
// neither is set to an absolute path.
std::string UserDataFolder();
// The user's configuration folder: $XDG_CONFIG_HOME, else $HOME/.config; ""
// when neither is set to an absolute path.
std::string UserConfigFolder();
// The user's documents folder: the XDG documents folder when it exists, else
// $HOME/Documents when it exists, else $HOME; "" without an absolute $HOME.
std::string UserDocumentsFolder();
// Makes `folder` and missing parents; the folder itself gets mode 0700. True
// only when it is then a real folder (no symbolic link) owned by this user and
// closed to everybody else.
bool EnsurePrivateFolder(const std::string& folder);

// A real folder (not a symbolic link) owned by this user.
bool IsOwnFolder(const std::string& path);
// A regular file (not a symbolic link) owned by this user.
bool IsOwnFile(const std::string& path);
// A new folder of mode 0700 in the system's temporary folder, its name
// `prefix` and random characters; "" when none could be made.
std::string MakePrivateTempFolder(const std::string& prefix);

// What keeps a path from being trusted with code the program runs or loads.
enum class TrustIssue {
    None,
    Unreadable,      // missing, or its information cannot be read
    OtherOwner,      // belongs to another user than this one or root
    OthersMayWrite,  // the group or others may write it
    LeadsNowhere,    // a link whose road ends at nothing (or goes round in circles)
    OthersMayCreate, // not there, and another user may make it
};
struct PathTrust {
    TrustIssue issue = TrustIssue::None;
    std::string path;  // the path at fault
};
// `path` (links followed) must belong to this user or root and be writable
// by nobody else, and so must everything on the road to it, as the kernel
// resolves it one name at a time: every folder passed (the folders above the
// real path, and those a link on the way leads through) and every link on
// the way must belong to this user or root, and no folder passed may be
// writable by others unless its sticky bit keeps them from replacing what is
// not theirs (/tmp). A road that ends at nothing is LeadsNowhere, the link
// that took it there named.
PathTrust CheckTrustedPath(const std::string& path);
// CheckTrustedPath of `folder`, then every entry below it: each must belong
// to this user or root and be writable by nobody else; a link is judged by
// its whole road (the link itself, every folder and link it leads through,
// what it ends at), a link that leads nowhere is a fault, and a link to a
// folder is walked into. Each real folder is walked once, so a cycle of links
// ends; folders this user cannot read are skipped. The first fault found.
PathTrust CheckTrustedTree(const std::string& folder);

// What a later look at a path compares to tell whether it changed since it
// was checked: its device, inode, type and mode, owner, and the times of its
// last content and status change (links followed; all zero when it cannot be
// read). A folder's change time moves when an entry is added, removed or
// renamed in it, or its mode or owner changes.
struct PathStamp {
    std::string path;
    std::uint64_t device = 0, inode = 0;
    std::uint32_t mode = 0, owner = 0;
    std::int64_t modified = 0, changed = 0;  // nanoseconds since the epoch
    bool statusOnly = false;                 // the times are left out (both 0)

    bool operator==(const PathStamp&) const = default;
};
PathStamp StampOf(const std::string& path);
// The stamp without the times: it holds while the path leads to the same
// file with the same type, mode and owner, whatever is added to a folder.
PathStamp StatusStampOf(const std::string& path);
// True when every path of `stamps` still has its stamp.
bool StampsHold(const std::vector<PathStamp>& stamps);

// Tells whether anything that decides a folder's trust may have changed since
// the folder was watched: an entry added to it, removed from it or renamed in
// it, or the mode, owner, links or times of the folder or of any entry in it
// changed (a file's mode changes no folder's stamp). Writes into a file's
// contents do not count. Built on inotify; once a change is seen, it stays
// seen. A folder that cannot be watched (no inotify, the user's limit of
// watches reached) counts as changed, as does a lost event.
// One thread at a time; it may be handed from thread to thread.
class FolderWatch {
public:
    FolderWatch();
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Watches `folder` (links followed) and every entry in it from now on.
    void Add(const std::string& folder);
    // Watches the folder `folder` itself and its entry `name` only: a folder
    // a link's road passes, where other entries may come and go all day (a
    // home folder, /tmp) without changing where the road leads.
    void AddEntry(const std::string& folder, const std::string& name);
    // Whether a watched folder changed since it was added; reads the events
    // waiting, never waits for one.
    bool Changed();
    // Whether a folder went unwatched for want of watches (the user's limit
    // of inotify watches or instances): Changed() stays true then, and a
    // watch made again soon would run out the same way.
    bool RanOut() const { return ranOut_; }

    // The watches all FolderWatch objects of the process hold now.
    static std::size_t LiveWatches();
    // Tests: the most watches the process may hold at once, as the kernel's
    // limit would have it; 0 restores the kernel's own.
    static void LimitWatchesForTests(std::size_t limit);

private:
    // Watches `folder`; false when it could not be.
    bool Watch(const std::string& folder, int& watch);
    // Whether `event` tells of a change that counts.
    bool Counts(const struct inotify_event& event) const;

    int events_ = -1;
    bool changed_ = false;
    bool ranOut_ = false;
    // The distinct watches this object added, each with the names of the
    // entries that count in it (none kept: every entry counts).
    std::unordered_map<int, std::optional<std::set<std::string>>> watches_;
};

// CheckTrustedTree that also adds the stamp of every real folder it walked
// (the tree's own first) to `walked`. With `watch`, every folder it walks is
// watched before it is read, and so is every folder the road of a link in
// it passes (for the entry the road takes from it: AddEntry, before that
// entry is read), so a change the walk could not see is seen by the watch.
PathTrust CheckTrustedTree(const std::string& folder, std::vector<PathStamp>& walked, FolderWatch* watch = nullptr);

// A path a program takes code from only when it is there (a folder a path
// line of Python's .pth files names). When it is there, it is judged as
// CheckTrustedTree judges a folder: its road, then every entry below it.
// When it is not (or cannot be looked up), nobody else may be able to make
// it: the last folder its road reached must belong to this user or root and
// be writable by nobody else, sticky or not (a sticky /tmp lets anybody make
// a new name in it), else OthersMayCreate names the path. With `watch`, each
// folder on its road is watched for the entry the road takes there before
// that entry is read, so the path appearing is seen, and its tree as
// CheckTrustedTree watches one.
PathTrust CheckTrustedSearchPath(const std::string& path, std::vector<PathStamp>& walked,
                                 FolderWatch* watch = nullptr);

// Tests: `passed` is called with each folder or link a road has just passed
// sound, before it goes on; an empty function ends it. Set it while no walk runs.
void OnRoadStepForTests(std::function<void(const std::string& passed)> passed);

// The path the dynamic loader would map for the first shared library that the
// program file `program` (an ELF executable) names as needed and whose name
// begins with `namePrefix`, looked up as the loader does: the program's
// RPATH (when it has no RUNPATH), LD_LIBRARY_PATH, its RUNPATH ($ORIGIN is
// the folder of the program's real path), the loader's cache, then the
// system's library folders.
// "" when the program needs no such library, it is nowhere to be found, or
// the file is no ELF file this reader knows.
std::string LinkedLibraryPath(const std::string& program, const std::string& namePrefix);

// The same lookup, telling a library the program needs but that is found
// nowhere (`needed` set, `path` "") from one it does not need. `loaderCache`
// is the loader's cache file.
struct NeededLibrary {
    bool needed = false;
    std::string path;
};
inline constexpr const char* kLoaderCache = "/etc/ld.so.cache";
NeededLibrary FindNeededLibrary(const std::string& program, const std::string& namePrefix,
                                const std::string& loaderCache = kLoaderCache);

}  // namespace plat
