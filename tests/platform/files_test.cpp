// Whole-file replacement: the new bytes under the name, owner-only, or, when
// any step fails, the old file as it was and no temporary file left behind.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "plat/files.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

std::size_t EntriesIn(const std::string& folder) {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) count += entry.exists() ? 1 : 0;
    return count;
}

TEST(ReplaceFile, PutsTheNewBytesUnderTheNameOwnerOnly) {
    testsupport::TempFolder folder;
    const std::string path = folder.Write("tree.json", "old");
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    const std::string bytes = std::string("new\0bytes", 9);
    ASSERT_TRUE(plat::ReplaceFile(path, bytes.data(), bytes.size()));
    EXPECT_EQ(folder.Read("tree.json"), bytes);
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(EntriesIn(folder.Path("")), 1u);
}

// A write that fails half-way (the file size limit stands for a full disk)
// and a name that cannot be taken (a folder holds it) leave what was there.
TEST(ReplaceFile, AFailedWriteLeavesTheOldFileAndNoTemporaryOne) {
    testsupport::TempFolder folder;
    const std::string path = folder.Write("tree.json", "old tree");
    const std::string big(4096, 'x');

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = plat::ReplaceFile(path, big.data(), big.size());
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(written);
    EXPECT_EQ(folder.Read("tree.json"), "old tree");
    EXPECT_EQ(EntriesIn(folder.Path("")), 1u);

    fs::create_directory(folder.Path("taken"));
    EXPECT_FALSE(plat::ReplaceFile(folder.Path("taken"), big.data(), big.size()));
    EXPECT_TRUE(fs::is_directory(folder.Path("taken")));
    EXPECT_FALSE(plat::ReplaceFile(folder.Path("missing/tree.json"), big.data(), big.size()));
    EXPECT_EQ(EntriesIn(folder.Path("")), 2u);
}

}  // namespace
