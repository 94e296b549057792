// One instance per user: the lock, its folder and the show request of a
// second start. Two SingleInstance objects in one process stand for two
// starts: flock locks of separate opens exclude each other.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "plat/sysinfo.h"
#include "support/ScopedSetting.h"
#include "support/TempFolder.h"

namespace {

const std::string kTitle = "策略積木";

TEST(SingleInstance, SecondStartFindsTheFirstAndAsksItToShow) {
    testsupport::TempFolder folder;
    plat::SingleInstance first(kTitle, folder.Path("run"));
    ASSERT_EQ(first.Claim(), plat::InstanceClaim::First);
    std::atomic<int> shows{0};
    ASSERT_TRUE(first.ListenForShowRequests([&] { ++shows; }));

    plat::SingleInstance second(kTitle, folder.Path("run"));
    EXPECT_EQ(second.Claim(), plat::InstanceClaim::Running);
    EXPECT_TRUE(second.AskRunningToShow());
    EXPECT_TRUE(second.AskRunningToShow());
    EXPECT_EQ(shows.load(), 2);

    // Another title is another program.
    plat::SingleInstance other("another title", folder.Path("run"));
    EXPECT_EQ(other.Claim(), plat::InstanceClaim::First);
}

TEST(SingleInstance, LockFolderAndSocketArePrivate) {
    testsupport::TempFolder folder;
    plat::SingleInstance first(kTitle, folder.Path("run"));
    ASSERT_EQ(first.Claim(), plat::InstanceClaim::First);
    struct stat info {};
    ASSERT_EQ(stat(folder.Path("run").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(first.SocketPath().c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0077, 0u);
    EXPECT_NE(first.LockPath().find(plat::TitleHash(kTitle)), std::string::npos);
}

TEST(SingleInstance, EndedInstanceFreesTheLockAndItsStaleSocketIsReplaced) {
    testsupport::TempFolder folder;
    std::string socketPath;
    {
        plat::SingleInstance first(kTitle, folder.Path("run"));
        ASSERT_EQ(first.Claim(), plat::InstanceClaim::First);
        socketPath = first.SocketPath();
    }
    EXPECT_FALSE(std::filesystem::exists(socketPath));
    // A crashed instance leaves its socket file behind.
    const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    close(stale);

    plat::SingleInstance next(kTitle, folder.Path("run"));
    ASSERT_EQ(next.Claim(), plat::InstanceClaim::First);
    std::atomic<int> shows{0};
    ASSERT_TRUE(next.ListenForShowRequests([&] { ++shows; }));
    plat::SingleInstance second(kTitle, folder.Path("run"));
    EXPECT_EQ(second.Claim(), plat::InstanceClaim::Running);
    EXPECT_TRUE(second.AskRunningToShow());
    EXPECT_EQ(shows.load(), 1);
}

TEST(SingleInstance, FolderThatIsNotPrivatelyOursIsRefused) {
    testsupport::TempFolder folder;
    ASSERT_EQ(mkdir(folder.Path("open").c_str(), 0777), 0);
    ASSERT_EQ(chmod(folder.Path("open").c_str(), 0777), 0);
    ASSERT_EQ(mkdir(folder.Path("target").c_str(), 0700), 0);
    ASSERT_EQ(symlink(folder.Path("target").c_str(), folder.Path("link").c_str()), 0);
    for (const char* name : {"open", "link"}) {
        SCOPED_TRACE(name);
        plat::SingleInstance instance(kTitle, folder.Path(name));
        EXPECT_EQ(instance.Claim(), plat::InstanceClaim::Failed);
        EXPECT_FALSE(std::filesystem::exists(folder.Path(name) + "/" + "tarnwick-" + plat::TitleHash(kTitle) + ".lock"));
    }
}

// Two starts of one base folder, one with the session's runtime folder and
// one without (two lock folders here), meet at the base folder's lock; a
// start of another base folder does not. A lock file there that is not this
// user's own regular file (a link, another account's) is left alone: the
// title's lock holds alone then.
TEST(SingleInstance, EveryStartOfOneBaseFolderMeetsOneLock) {
    testsupport::TempFolder folder;
    const std::string base = folder.Path("base"), otherBase = folder.Path("other");
    for (const std::string& each : {base, otherBase}) ASSERT_EQ(mkdir(each.c_str(), 0700), 0);
    {
        plat::SingleInstance first(kTitle, folder.Path("runtime"), base);
        ASSERT_EQ(first.Claim(), plat::InstanceClaim::First);
        EXPECT_EQ(first.BaseLockPath(), base + "/" + plat::kBaseLockName);
        struct stat info {};
        ASSERT_EQ(lstat(first.BaseLockPath().c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0600u);

        plat::SingleInstance withoutRuntime(kTitle, folder.Path("data-run"), base);
        EXPECT_EQ(withoutRuntime.Claim(), plat::InstanceClaim::Running);
        plat::SingleInstance elsewhere(kTitle, folder.Path("elsewhere-run"), otherBase);
        EXPECT_EQ(elsewhere.Claim(), plat::InstanceClaim::First);
    }
    plat::SingleInstance afterwards(kTitle, folder.Path("data-run"), base);
    EXPECT_EQ(afterwards.Claim(), plat::InstanceClaim::First) << "the lock went with the first";

    const std::string planted = folder.Path("planted");
    ASSERT_EQ(mkdir(planted.c_str(), 0700), 0);
    const std::string lock = planted + "/" + plat::kBaseLockName;
    ASSERT_EQ(symlink(folder.Path("elsewhere").c_str(), lock.c_str()), 0);
    plat::SingleInstance throughLink(kTitle, folder.Path("link-run"), planted);
    EXPECT_EQ(throughLink.Claim(), plat::InstanceClaim::First);
    EXPECT_FALSE(std::filesystem::exists(folder.Path("elsewhere"))) << "the link is not followed";
    if (geteuid() != 0) return;  // handing a file to another account needs root
    ASSERT_EQ(unlink(lock.c_str()), 0);
    std::ofstream(lock).put('x');
    ASSERT_EQ(chown(lock.c_str(), 65534, 65534), 0);
    plat::SingleInstance theirs(kTitle, folder.Path("theirs-run"), planted);
    EXPECT_EQ(theirs.Claim(), plat::InstanceClaim::First);
    plat::SingleInstance second(kTitle, folder.Path("theirs-run-2"), planted);
    EXPECT_EQ(second.Claim(), plat::InstanceClaim::First) << "their file holds no lock of ours";
}

TEST(SingleInstance, NoRunningInstanceAnswersFalse) {
    testsupport::TempFolder folder;
    plat::SingleInstance lone(kTitle, folder.Path("run"));
    EXPECT_FALSE(lone.AskRunningToShow(100));
}

// Points the folder settings the default lock folder follows at a test's own
// folders for one test, and puts them back after it.
class DefaultFolderSettings {
public:
    explicit DefaultFolderSettings(const testsupport::TempFolder& folder)
        : runtime_("XDG_RUNTIME_DIR", nullptr),
          data_("XDG_DATA_HOME", folder.Path("data").c_str()),
          temp_("TMPDIR", folder.Path("tmp").c_str()) {
        mkdir(folder.Path("tmp").c_str(), 0700);
    }

private:
    testsupport::ScopedSetting runtime_, data_, temp_;
};

TEST(SingleInstance, DefaultFolderIsAPrivateRuntimeFolderElseAPrivateOneInTheDataFolder) {
    testsupport::TempFolder folder;
    DefaultFolderSettings settings(folder);
    const std::string ownFolder = folder.Path("data") + "/tarnwick/run";
    EXPECT_EQ(plat::PrivateRuntimeFolder(kTitle), ownFolder);
    const std::string lockName = "tarnwick-" + plat::TitleHash(kTitle) + ".lock";
    ASSERT_EQ(mkdir(folder.Path("runtime").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(folder.Path("open").c_str(), 0700), 0);
    ASSERT_EQ(chmod(folder.Path("open").c_str(), 0777), 0);
    ASSERT_EQ(mkdir(folder.Path("group").c_str(), 0700), 0);
    ASSERT_EQ(chmod(folder.Path("group").c_str(), 0750), 0);
    ASSERT_EQ(symlink(folder.Path("runtime").c_str(), folder.Path("link").c_str()), 0);
    // The runtime folder is taken only when it is a real folder of the user's closed to others; any
    // other (open, readable by the group, a link, missing, relative) leaves the lock in our own.
    const struct {
        const char* setting;
        bool taken;
    } cases[] = {{"runtime", true}, {"open", false}, {"group", false}, {"link", false}, {"missing", false},
                 {nullptr, false}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.setting ? each.setting : "unset");
        testsupport::ScopedSetting runtime("XDG_RUNTIME_DIR", each.setting ? folder.Path(each.setting).c_str() : nullptr);
        plat::SingleInstance instance(kTitle);
        if (each.taken) {
            EXPECT_EQ(instance.LockPath(), folder.Path(each.setting) + "/" + lockName);
        } else {
            EXPECT_EQ(instance.LockPath(), ownFolder + "/" + lockName);
        }
        if (each.setting && !each.taken) {
            EXPECT_EQ(instance.Claim(), plat::InstanceClaim::First);
            EXPECT_FALSE(std::filesystem::exists(folder.Path(each.setting) + "/" + lockName));
        }
    }
    struct stat info {};
    ASSERT_EQ(lstat(ownFolder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_NE(plat::TitleHash(kTitle), plat::TitleHash("another title"));
    {
        testsupport::ScopedSetting relative("XDG_RUNTIME_DIR", folder.Path("relative-is-not-taken").substr(1).c_str());
        EXPECT_EQ(plat::SingleInstance(kTitle).LockPath(), ownFolder + "/" + lockName);
    }
    // Without a data folder, the temporary folder holds a folder named by the user and the title.
    testsupport::ScopedSetting noData("XDG_DATA_HOME", nullptr), noHome("HOME", nullptr);
    const std::string tempFolder = plat::PrivateRuntimeFolder(kTitle);
    EXPECT_EQ(tempFolder, folder.Path("tmp") + "/tarnwick-" + std::to_string(geteuid()) + "-" + plat::TitleHash(kTitle));
}

// With no runtime folder, the lock's folder had a fixed name in the shared
// temporary folder: another account that made it first (or left it open)
// left the program without its lock, and a second start ran beside the first.
// The lock now lies in the member's own data folder, whatever stands there.
TEST(SingleInstance, AFolderSomeoneElseMadeInTheTemporaryFolderLeavesTheLockWhole) {
    testsupport::TempFolder folder;
    DefaultFolderSettings settings(folder);
    const std::string oldPlace =
        folder.Path("tmp") + "/tarnwick-" + std::to_string(geteuid()) + "-" + plat::TitleHash(kTitle);
    const bool asRoot = geteuid() == 0;
    const struct {
        const char* name;
        uid_t owner;  // nobody's (65534), or ours
        mode_t mode;
        bool needsRoot;
    } cases[] = {{"another account's", 65534, 0700, true}, {"open to others", geteuid(), 0777, false}};
    for (const auto& each : cases) {
        if (each.needsRoot && !asRoot) continue;  // handing a folder to another account needs root
        SCOPED_TRACE(each.name);
        ASSERT_EQ(mkdir(oldPlace.c_str(), 0700), 0);
        ASSERT_EQ(chmod(oldPlace.c_str(), each.mode), 0);
        ASSERT_EQ(chown(oldPlace.c_str(), each.owner, each.owner), 0);

        plat::SingleInstance first(kTitle);
        ASSERT_EQ(first.Claim(), plat::InstanceClaim::First);
        std::atomic<int> shows{0};
        ASSERT_TRUE(first.ListenForShowRequests([&] { ++shows; }));
        plat::SingleInstance second(kTitle);
        EXPECT_EQ(second.Claim(), plat::InstanceClaim::Running);
        EXPECT_TRUE(second.AskRunningToShow());
        EXPECT_EQ(shows.load(), 1);
        EXPECT_EQ(std::filesystem::directory_iterator(oldPlace), std::filesystem::directory_iterator())
            << "nothing of ours in their folder";
        std::filesystem::remove(oldPlace);
    }
}

}  // namespace
