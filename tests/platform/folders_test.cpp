// The process's current folder through the platform layer.
#include <dlfcn.h>
#include <elf.h>
#include <gnu/libc-version.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

extern char** environ;
// GLib's, which the platform layer links (its header is the platform layer's alone).
extern "C" const char* g_get_user_cache_dir(void);
extern "C" int g_mkdir_with_parents(const char* path, int mode);

#include "plat/debug.h"
#include "plat/environment.h"
#include "plat/folders.h"
#include "support/ElfProgram.h"
#include "support/ScopedSetting.h"

namespace {

namespace fs = std::filesystem;

class CurrentFolder : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "tarnwick-folders-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = fs::canonical(pattern);
        saved_ = fs::current_path();
    }
    void TearDown() override {
        fs::current_path(saved_);
        fs::remove_all(root_);
    }
    fs::path root_;
    fs::path saved_;
};

TEST_F(CurrentFolder, ReadsPathsLongerThanAFirstGuessAndEntersRelativeFolders) {
    fs::path deep = root_;
    for (int i = 0; i < 12; ++i) deep /= std::string(40, static_cast<char>('a' + i));  // ~500 bytes
    fs::create_directories(deep / "next");
    ASSERT_TRUE(plat::SetCurrentFolder(deep.string()));
    std::string folder;
    ASSERT_TRUE(plat::GetCurrentFolder(folder));
    EXPECT_EQ(folder, deep.string());
    ASSERT_TRUE(plat::SetCurrentFolder("next"));
    ASSERT_TRUE(plat::GetCurrentFolder(folder));
    EXPECT_EQ(folder, (deep / "next").string());
}

TEST_F(CurrentFolder, FailsForMissingAndRemovedFolders) {
    EXPECT_FALSE(plat::SetCurrentFolder((root_ / "missing").string()));
    fs::create_directory(root_ / "gone");
    ASSERT_TRUE(plat::SetCurrentFolder((root_ / "gone").string()));
    fs::remove(root_ / "gone");
    std::string folder = "unchanged";
    EXPECT_FALSE(plat::GetCurrentFolder(folder));
    EXPECT_EQ(folder, "unchanged");
}

}  // namespace

namespace {

TEST(FileUri, EncodesWhatAnAddressCannotHoldAndDecodesItBack) {
    struct Case {
        const char* path;
        const char* uri;
    } cases[] = {
        {"/tmp/a b.html", "file:///tmp/a%20b.html"},
        {"/tmp/a#b%c.html", "file:///tmp/a%23b%25c.html"},
        {"/tmp/報告.html", "file:///tmp/%E5%A0%B1%E5%91%8A.html"},
        {"/C:/A/b.html", "file:///C:/A/b.html"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(plat::FileUriFromPath(c.path), c.uri);
        EXPECT_EQ(plat::PathFromFileUri(c.uri), c.path);
    }
    EXPECT_EQ(plat::FileUriFromPath("relative/x.html"), "");
    EXPECT_EQ(plat::PathFromFileUri("https://example.test/file:///x"), "");
    EXPECT_EQ(plat::PathFromFileUri("file://"), "");
}

class PrivateFolder : public CurrentFolder {};

TEST_F(PrivateFolder, MakesTheFolderClosedToOthersAndRefusesALink) {
    const std::string folder = (root_ / "cache/tarnwick/webview").string();
    ASSERT_TRUE(plat::EnsurePrivateFolder(folder));
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    fs::permissions(folder, fs::perms::all);  // opened up by someone: closed again
    ASSERT_TRUE(plat::EnsurePrivateFolder(folder));
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);

    fs::create_directories(root_ / "elsewhere");
    fs::create_symlink(root_ / "elsewhere", root_ / "linked");
    EXPECT_FALSE(plat::EnsurePrivateFolder((root_ / "linked").string()));
    std::ofstream((root_ / "file").string()) << "x";
    EXPECT_FALSE(plat::EnsurePrivateFolder((root_ / "file").string()));
    EXPECT_FALSE(plat::EnsurePrivateFolder(""));
}

TEST(UserFolders, FollowTheirXdgSettingThenHome) {
    struct Case {
        const char* setting;
        std::string (*folder)();
        const char* belowHome;
    } cases[] = {
        {"XDG_CACHE_HOME", plat::UserCacheFolder, "/.cache"},
        {"XDG_DATA_HOME", plat::UserDataFolder, "/.local/share"},
    };
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    for (const Case& c : cases) {
        const std::string saved = std::getenv(c.setting) ? std::getenv(c.setting) : "";
        setenv(c.setting, "/x/folder", 1);
        EXPECT_EQ(c.folder(), "/x/folder") << c.setting;
        setenv(c.setting, "relative", 1);  // not absolute: ignored
        setenv("HOME", "/home/u", 1);
        EXPECT_EQ(c.folder(), std::string("/home/u") + c.belowHome) << c.setting;
        unsetenv(c.setting);
        unsetenv("HOME");
        EXPECT_EQ(c.folder(), "") << c.setting;
        if (!saved.empty()) setenv(c.setting, saved.c_str(), 1);
    }
    if (!savedHome.empty()) setenv("HOME", savedHome.c_str(), 1);
}

// GLib's cache folder, which WebKit binds into the web processes and GIO and
// GTK in the program read (a file chooser's thumbnails, compose caches), is a
// link to a place where no folder can be: nothing is found there and nothing
// can be made there. The former folder GLib had, with a thumbnail a web
// process planted in it, is gone. The program's own cache ($XDG_CACHE_HOME,
// which its fontconfig reads) is a private folder. When GLib had read its
// folder before, nothing is handed over, the program's own setting still
// names its own, the log says so and the web view is told (WebCacheProblem
// names GLib's folder). Each case in a fresh start of this test program: GLib
// reads its folder once.
TEST_F(PrivateFolder, GLibsCacheFolderIsNowhereTheWebProcessesOrTheProgramCouldWrite) {
    const std::string data = (root_ / "data").string();
    const std::string glib = data + "/tarnwick/web/no-cache", own = data + "/tarnwick/cache";
    const std::string former = data + "/tarnwick/web/cache";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const testsupport::ScopedSetting dataHome("XDG_DATA_HOME", data.c_str());
    for (const bool glibAskedBefore : {false, true}) {
        SCOPED_TRACE(glibAskedBefore ? "GLib asked before" : "first to ask");
        EXPECT_EXIT(
            {
                int problems = plat::WebCacheProblem().empty() ? 0 : 1;  // not asked yet: no problem
                if (glibAskedBefore) g_get_user_cache_dir();
                // A thumbnail a web process planted in a former run, and a folder standing where the link goes.
                fs::create_directories(former + "/thumbnails/normal");
                std::ofstream(former + "/thumbnails/normal/0123456789abcdef0123456789abcdef.png") << "\x89PNG";
                fs::create_directories(glib + "/thumbnails/normal");
                std::string logged;
                plat::SetDebugSink([&](std::string_view text) { logged.append(text); });
                const std::string handed = plat::UseOwnCacheFolders();
                plat::SetDebugSink({});
                const auto isPrivateFolder = [](const std::string& folder) {
                    return fs::is_directory(fs::symlink_status(folder)) &&
                           (fs::status(folder).permissions() & fs::perms::all) == fs::perms::owner_all;
                };
                if (handed != (glibAskedBefore ? "" : glib)) problems |= 2;
                if (glibAskedBefore == (glib == g_get_user_cache_dir())) problems |= 4;
                if (std::string(std::getenv("XDG_CACHE_HOME")) != own) problems |= 8;
                if (!isPrivateFolder(own)) problems |= 16;
                // Told in the log and to the web view, naming GLib's folder; nothing said when all went well.
                const std::string problem = plat::WebCacheProblem();
                if (problem != (glibAskedBefore ? g_get_user_cache_dir() : "")) problems |= 32;
                const std::string said =
                    "cache: GLib had read its cache folder (" + problem + ") before the program set its own";
                if (glibAskedBefore ? logged.find(said) == std::string::npos : !logged.empty()) problems |= 64;
                // Where GIO looks for thumbnails nothing is, nor can be made; the former folder is gone.
                const std::string thumbnails = glib + "/thumbnails/normal";
                if (!glibAskedBefore &&
                    (!fs::is_symlink(glib) || fs::exists(glib) || fs::exists(former) ||
                     g_mkdir_with_parents(thumbnails.c_str(), 0700) == 0 || fs::exists(thumbnails)))
                    problems |= 128;
                std::exit(problems);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

class TrustedTree : public CurrentFolder {
protected:
    void Make(const char* folder) {
        fs::create_directories(root_ / folder);
        fs::permissions(root_ / folder, kOpen);
    }
    void Put(const char* file, fs::perms mode = kFile) {
        std::ofstream((root_ / file).string()) << "# code\n";
        fs::permissions(root_ / file, mode);
    }
    std::string Fault(const char* tree) const {
        const plat::PathTrust trust = plat::CheckTrustedTree((root_ / tree).string());
        return trust.issue == plat::TrustIssue::None ? std::string() : trust.path;
    }
    static constexpr fs::perms kOpen = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec;
    static constexpr fs::perms kFile = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                       fs::perms::others_read;
};

// A folder behind a link inside the tree is walked into, and a link's target
// is checked where it really lies; a cycle of links ends.
TEST_F(TrustedTree, FollowsFolderLinksIntoWhatTheyReachAndEndsCycles) {
    fs::permissions(root_, kOpen);
    Make("tree/sub");
    Make("shared");
    Put("tree/sub/a.py");
    Put("shared/mod.py");
    fs::create_directory_symlink(root_ / "shared", root_ / "tree/lib");
    fs::create_directory_symlink(root_ / "tree", root_ / "tree/sub/loop");    // back up the tree
    fs::create_directory_symlink("..", root_ / "tree/sub/up");                  // and relative
    fs::create_directory_symlink(root_ / "shared", root_ / "tree/lib-again");  // one folder, two links
    EXPECT_EQ(Fault("tree"), "");

    fs::permissions(root_ / "shared/mod.py", kFile | fs::perms::others_write);
    const std::string fault = Fault("tree");
    EXPECT_TRUE(fault == (root_ / "tree/lib/mod.py").string() || fault == (root_ / "tree/lib-again/mod.py").string())
        << fault;
    fs::permissions(root_ / "shared/mod.py", kFile);

    // A link whose target lies in a folder others may write (not sticky) is refused there.
    Make("open/inner");
    Put("open/inner/x.py");
    fs::permissions(root_ / "open", kOpen | fs::perms::others_write);
    fs::create_symlink(root_ / "open/inner/x.py", root_ / "tree/sub/x.py");
    EXPECT_EQ(Fault("tree"), (root_ / "open").string());
}

// A link is judged by its whole road, not only by where it ends: every link
// and folder it passes, as the kernel resolves it. A link that leads nowhere
// is a fault (whoever may make what it names decides what runs), and so is a
// road through a link or folder another user owns, or a folder others may
// write, though the end is sound. Root's links on the road (/lib on a merged
// /usr) are fine.
TEST_F(TrustedTree, ALinkIsJudgedByEveryStepOfItsRoad) {
    fs::permissions(root_, kOpen);
    Make("sound");
    Put("sound/mod.py");
    Make("sticky");
    fs::permissions(root_ / "sticky", fs::perms::all | fs::perms::sticky_bit);
    Make("wide");
    fs::permissions(root_ / "wide", fs::perms::all);
    fs::create_directory_symlink(root_ / "sound", root_ / "wide/hop");
    Make("mine");
    fs::create_directory_symlink(root_ / "sound", root_ / "mine/hop");
    const bool asRoot = geteuid() == 0;
    struct Case {
        const char* name;
        fs::path target;  // where tree/entry leads
        std::string fault;  // the path at fault, "" for none
        plat::TrustIssue issue = plat::TrustIssue::None;
        bool needsRoot = false;
    } cases[] = {
        {"a sound road through a link of ours", root_ / "mine/hop/mod.py", ""},
        {"relative, up and down again", "../sound/./mod.py", ""},
        {"through root's links", "/lib/../bin/env", ""},
        {"to nothing in a sticky folder", root_ / "sticky/planted.py", (root_ / "tree/entry").string(),
         plat::TrustIssue::LeadsNowhere},
        {"to nothing through a link", root_ / "mine/hop/missing.py", (root_ / "tree/entry").string(),
         plat::TrustIssue::LeadsNowhere},
        {"round in circles", root_ / "tree/entry", (root_ / "tree/entry").string(), plat::TrustIssue::LeadsNowhere},
        {"through a folder others may write", root_ / "wide/hop/mod.py", (root_ / "wide").string(),
         plat::TrustIssue::OthersMayWrite},
        {"through another user's link to root's folder", root_ / "sticky/theirs/bin/env",
         (root_ / "sticky/theirs").string(), plat::TrustIssue::OtherOwner, true},
        {"through another user's folder", root_ / "theirs/mod.py", (root_ / "theirs").string(),
         plat::TrustIssue::OtherOwner, true},
    };
    if (asRoot) {
        // Another account's link, in a sticky folder it may replace it in, to a folder of root's.
        fs::create_directory_symlink("/usr", root_ / "sticky/theirs");
        ASSERT_EQ(lchown((root_ / "sticky/theirs").c_str(), 65534, 65534), 0);
        Make("theirs");
        Put("theirs/mod.py");
        ASSERT_EQ(chown((root_ / "theirs").c_str(), 65534, 65534), 0);
    }
    for (const Case& c : cases) {
        if (c.needsRoot && !asRoot) continue;  // handing a file to another user needs root
        SCOPED_TRACE(c.name);
        Make("tree");
        fs::create_symlink(c.target, root_ / "tree/entry");
        const plat::PathTrust trust = plat::CheckTrustedTree((root_ / "tree").string());
        EXPECT_EQ(trust.issue, c.issue);
        EXPECT_EQ(trust.path, c.fault);
        // The same road asked about alone.
        EXPECT_EQ(plat::CheckTrustedPath((root_ / "tree/entry").string()).issue, c.issue);
        fs::remove_all(root_ / "tree");
    }
}

// The walk's watch sees what decides trust and nothing else: a file's mode,
// an entry added or removed, in the tree or in the folder of a file a link
// leads to, a link or folder on a link's road changed; a file's contents
// written are no change, nor another entry of a folder on a link's road.
TEST_F(TrustedTree, ItsWatchSeesModesAndEntriesButNotContents) {
    fs::permissions(root_, kOpen);
    Make("tree/sub");
    Make("outside");
    Put("tree/sub/a.py");
    Put("outside/linked.py");
    fs::create_symlink(root_ / "outside/linked.py", root_ / "tree/linked.py");
    // tree/via -> road/hop/linked.py, road/hop -> outside: the road passes road/ and its link.
    Make("road");
    fs::create_directory_symlink(root_ / "outside", root_ / "road/hop");
    fs::create_symlink(root_ / "road/hop/linked.py", root_ / "tree/via");
    Make("elsewhere");
    Put("elsewhere/linked.py");
    const auto openToOthers = [&](const char* file) {
        fs::permissions(root_ / file, fs::perms::group_write, fs::perm_options::add);
    };
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"a file's mode deep in the tree", [&] { openToOthers("tree/sub/a.py"); }},
        {"an entry added", [&] { Put("tree/sub/b.py"); }},
        {"an entry removed", [&] { fs::remove(root_ / "tree/sub/b.py"); }},
        {"the mode of a file a link leads to", [&] { openToOthers("outside/linked.py"); }},
        {"a folder on a link's road opened", [&] { openToOthers("road"); }},
        {"a link on a link's road pointed elsewhere", [&] {
             fs::remove(root_ / "road/hop");
             fs::create_directory_symlink(root_ / "elsewhere", root_ / "road/hop");
         }},
    };
    const auto watched = [&] {
        auto watch = std::make_unique<plat::FolderWatch>();
        std::vector<plat::PathStamp> walked;
        plat::CheckTrustedTree((root_ / "tree").string(), walked, watch.get());
        return watch;
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        const auto watch = watched();
        EXPECT_FALSE(watch->Changed());
        std::ofstream((root_ / "tree/sub/a.py").string(), std::ios::app) << "# written\n";
        EXPECT_FALSE(watch->Changed()) << "contents written";
        Put("road/unrelated.txt");
        fs::remove(root_ / "road/unrelated.txt");
        EXPECT_FALSE(watch->Changed()) << "another entry of a folder on a link's road came and went";
        change();
        EXPECT_TRUE(watch->Changed());
        EXPECT_TRUE(watch->Changed()) << "a change stays seen";
        // Closed again, so the next walk goes through the whole tree.
        for (const char* file : {"tree/sub/a.py", "outside/linked.py"}) fs::permissions(root_ / file, kFile);
        fs::permissions(root_ / "road", kOpen);
    }
}

class LinkedLibrary : public CurrentFolder {
protected:
    std::string Program(const std::vector<char>& bytes, const char* name = "inst/bin/python3.11") {
        fs::create_directories((root_ / name).parent_path());
        std::ofstream((root_ / name).string(), std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
        return (root_ / name).string();
    }
    std::string Library(const char* path) {
        fs::create_directories((root_ / path).parent_path());
        std::ofstream((root_ / path).string()) << "library";
        return (root_ / path).string();
    }
    void TearDown() override {
        if (savedPath_) setenv("LD_LIBRARY_PATH", savedPath_->c_str(), 1);
        else unsetenv("LD_LIBRARY_PATH");
        CurrentFolder::TearDown();
    }
    std::optional<std::string> savedPath_ =
        std::getenv("LD_LIBRARY_PATH") ? std::optional<std::string>(std::getenv("LD_LIBRARY_PATH")) : std::nullopt;
};

// The loader's order: RPATH (without RUNPATH), LD_LIBRARY_PATH, RUNPATH with
// $ORIGIN the program's real folder, then the system's folders.
TEST_F(LinkedLibrary, FindsTheLibraryWhereTheLoaderWould) {
    unsetenv("LD_LIBRARY_PATH");
    const std::string own = Library("inst/lib/libpython3.11.so.1.0");
    const std::string preferred = Library("preferred/libpython3.11.so.1.0");
    const std::vector<std::string> needed = {"libc.so.6", "libpython3.11.so.1.0"};
    const std::string runpath = Program(testsupport::ElfProgram(needed, "", "/nowhere:$ORIGIN/../lib"));
    EXPECT_EQ(plat::LinkedLibraryPath(runpath, "libpython"), root_.string() + "/inst/bin/../lib/libpython3.11.so.1.0");
    fs::create_directory_symlink(root_ / "inst/bin", root_ / "linked-bin");
    EXPECT_TRUE(fs::equivalent(plat::LinkedLibraryPath((root_ / "linked-bin/python3.11").string(), "libpython"), own));
    setenv("LD_LIBRARY_PATH", (root_ / "preferred").c_str(), 1);
    EXPECT_EQ(plat::LinkedLibraryPath(runpath, "libpython"), preferred);
    const std::string rpath = Program(testsupport::ElfProgram(needed, "${ORIGIN}/../lib", ""), "inst/bin/other");
    EXPECT_TRUE(fs::equivalent(plat::LinkedLibraryPath(rpath, "libpython"), own));
    unsetenv("LD_LIBRARY_PATH");
    // A library of the system's folders, where this very program has it from.
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&gnu_get_libc_version), &info), 0);
    const std::string system = plat::LinkedLibraryPath(runpath, "libc.so");
    ASSERT_FALSE(system.empty());
    EXPECT_TRUE(fs::equivalent(system, info.dli_fname)) << system << " " << info.dli_fname;
    EXPECT_EQ(plat::LinkedLibraryPath(runpath, "libssl"), "");  // not needed
    const std::string lost = Program(testsupport::ElfProgram({"libtarnwick-lost.so.1"}, "", "$ORIGIN/../lib"), "inst/bin/lost");
    EXPECT_EQ(plat::LinkedLibraryPath(lost, "libtarnwick"), "");  // needed, found nowhere
}

// The program holds LD_LIBRARY_PATH out of its own environment at start-up
// (no web process needs it), yet the interpreter it starts still gets it: the
// library looked for is the one the interpreter's loader will take.
TEST_F(LinkedLibrary, AHeldLibraryPathStillCounts) {
    const std::string preferred = Library("preferred/libpython3.11.so.1.0");
    Library("inst/lib/libpython3.11.so.1.0");
    const std::string runpath =
        Program(testsupport::ElfProgram({"libpython3.11.so.1.0"}, "", "$ORIGIN/../lib"));
    setenv("LD_LIBRARY_PATH", (root_ / "preferred").c_str(), 1);
    std::vector<std::string> saved;
    for (char** entry = environ; *entry != nullptr; ++entry) saved.emplace_back(*entry);
    plat::HoldEnvironment();
    const bool held = std::getenv("LD_LIBRARY_PATH") == nullptr;
    const std::string found = plat::LinkedLibraryPath(runpath, "libpython");
    clearenv();
    for (const std::string& entry : saved) {
        const std::size_t equals = entry.find('=');
        setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
    }
    EXPECT_TRUE(held);
    EXPECT_EQ(found, preferred);
}

// A loader cache as glibc writes it: `entries` of (flags, name, path), in the
// new format alone or behind an old-format table of `oldEntries` entries.
std::string LoaderCache(const std::vector<std::tuple<std::int32_t, std::string, std::string>>& entries,
                        std::uint32_t oldEntries = 0) {
    std::string old;
    if (oldEntries > 0) {
        old = std::string("ld.so-1.7.0") + std::string(1, '\0');
        old.append(reinterpret_cast<const char*>(&oldEntries), 4);
        old.append(oldEntries * 12, '\0');
        old.append((8 - old.size() % 8) % 8, '\0');
    }
    std::string strings;
    const std::uint32_t table = static_cast<std::uint32_t>(48 + entries.size() * 24);
    std::string records;
    for (const auto& [flags, name, path] : entries) {
        const std::uint32_t key = table + static_cast<std::uint32_t>(strings.size());
        strings += name + '\0';
        const std::uint32_t value = table + static_cast<std::uint32_t>(strings.size());
        strings += path + '\0';
        const std::uint32_t unused = 0;
        const std::uint64_t hwcap = 0;
        records.append(reinterpret_cast<const char*>(&flags), 4).append(reinterpret_cast<const char*>(&key), 4);
        records.append(reinterpret_cast<const char*>(&value), 4).append(reinterpret_cast<const char*>(&unused), 4);
        records.append(reinterpret_cast<const char*>(&hwcap), 8);
    }
    std::string header = "glibc-ld.so.cache1.1";
    const std::uint32_t count = static_cast<std::uint32_t>(entries.size()),
                        size = static_cast<std::uint32_t>(strings.size());
    header.append(reinterpret_cast<const char*>(&count), 4).append(reinterpret_cast<const char*>(&size), 4);
    header.append(48 - header.size(), '\0');
    return old + header + records + strings;
}

// A libpython the loader finds only through its cache (a folder of
// /etc/ld.so.conf) is found; one needed but found nowhere is told apart
// from one not needed.
TEST_F(LinkedLibrary, TheLoadersCacheIsRead) {
    unsetenv("LD_LIBRARY_PATH");
    // A name no system folder holds: only the cache can place it.
    const std::string library = Library("opt/python/lib/libpython9.9-cached.so.1.0");
    const std::string program = Program(testsupport::ElfProgram({"libc.so.6", "libpython9.9-cached.so.1.0"}, "", ""));
#if defined(__x86_64__)
    const std::int32_t thisMachine = 0x0303, otherMachine = 0x0a03;
#else
    const std::int32_t thisMachine = 0x0a03, otherMachine = 0x0303;
#endif
    const std::string other = Library("other/libpython9.9-cached.so.1.0");
    struct Case {
        const char* name;
        std::string cache;
        std::string found;
    } cases[] = {
        {"new format", LoaderCache({{thisMachine, "libpython9.9-cached.so", other},
                                    {thisMachine, "libpython9.9-cached.so.1.0", library}}), library},
        {"behind an old-format table", LoaderCache({{thisMachine, "libpython9.9-cached.so.1.0", library}}, 3), library},
        {"another machine's library only", LoaderCache({{otherMachine, "libpython9.9-cached.so.1.0", other}}), ""},
        {"an entry whose file is gone", LoaderCache({{thisMachine, "libpython9.9-cached.so.1.0", library + ".gone"}}), ""},
        {"cut short", LoaderCache({{thisMachine, "libpython9.9-cached.so.1.0", library}}).substr(0, 60), ""},
        {"no cache", "", ""},
    };
    for (const Case& c : cases) {
        const std::string cache = (root_ / "ld.so.cache").string();
        std::ofstream(cache, std::ios::binary | std::ios::trunc) << c.cache;
        const plat::NeededLibrary found = plat::FindNeededLibrary(program, "libpython", cache);
        EXPECT_TRUE(found.needed) << c.name;
        EXPECT_EQ(found.path, c.found) << c.name;
    }
    EXPECT_FALSE(plat::FindNeededLibrary(program, "libssl", (root_ / "ld.so.cache").string()).needed);
    // The system's own cache gives the library this very program has from it.
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&gnu_get_libc_version), &info), 0);
    const std::string system = plat::FindNeededLibrary(program, "libc.so", "/etc/ld.so.cache").path;
    EXPECT_TRUE(fs::equivalent(system, info.dli_fname)) << system;
}

// Files that are no ELF program of this kind, or whose offsets lead outside
// the file, give no library and read nothing beyond it.
TEST_F(LinkedLibrary, ForeignOrBrokenFilesGiveNoLibrary) {
    Library("inst/lib/libpython3.11.so.1.0");
    const std::vector<char> whole = testsupport::ElfProgram({"libpython3.11.so.1.0"}, "", "$ORIGIN/../lib");
    ASSERT_NE(plat::LinkedLibraryPath(Program(whole), "libpython"), "");
    for (std::size_t size = 0; size < whole.size(); size += 7) {
        const std::vector<char> cut(whole.begin(), whole.begin() + static_cast<long>(size));
        EXPECT_EQ(plat::LinkedLibraryPath(Program(cut), "libpython"), "") << size;
    }
    std::vector<char> bent = whole;
    reinterpret_cast<Elf64_Ehdr*>(bent.data())->e_phoff = ~std::uint64_t{0} - 8;
    EXPECT_EQ(plat::LinkedLibraryPath(Program(bent), "libpython"), "");
    bent = whole;
    reinterpret_cast<Elf64_Phdr*>(bent.data() + sizeof(Elf64_Ehdr))[1].p_filesz = ~std::uint64_t{0};
    EXPECT_EQ(plat::LinkedLibraryPath(Program(bent), "libpython"), "");
    bent = whole;
    bent[EI_CLASS] = ELFCLASS32;
    EXPECT_EQ(plat::LinkedLibraryPath(Program(bent), "libpython"), "");
    EXPECT_EQ(plat::LinkedLibraryPath(Program({'#', '!', '/', 'b'}), "libpython"), "");
    EXPECT_EQ(plat::LinkedLibraryPath((root_ / "missing").string(), "libpython"), "");
}

}  // namespace
