// The process's current folder through the platform layer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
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

}  // namespace
