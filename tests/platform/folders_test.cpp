// The process's current folder through the platform layer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "plat/folders.h"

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
