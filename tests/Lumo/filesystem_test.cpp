/*
 * Checks the file system object behind GetFileSystem() and the free functions for paths, working
 * folders and text files, using real files. The pure path functions run through tables of cases,
 * while the other tests share a fixture whose temporary folder is the working folder, so bare
 * names such as in.txt land there. Files that are written must be closed before they are read
 * back, since buffered bytes may reach the disk only then. The working folder belongs to the whole
 * process, which is why the push and pop tests also involve a second thread.
 */
#include "filesystem/FileSystem.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Asks std::filesystem directly, so expected values do not depend on the functions under test.
std::string WorkingFolder() { return fs::current_path().string(); }

// Each test runs in a fresh temporary folder and puts the working folder back.
class FileSystemTest : public ::testing::Test {
protected:
    void WriteBytes(const std::string& name, const std::string& bytes) { temp_.Write(name, bytes); }
    std::string ReadBytes(const std::string& name) { return temp_.Read(name); }
    // ReadTextFile on a file holding `bytes`; `text` starts as "unchanged".
    bool ReadText(const std::string& bytes, std::string& text) {
        WriteBytes("in.txt", bytes);
        FileHandle file = GetFileSystem()->Open("in.txt", "rb");
        // ASSERT_NE works only in functions returning void, so a failed open is noted here without
        // ending the helper.
        EXPECT_NE(file, nullptr);
        // The preset text tells a result left alone from one that was emptied, a difference the
        // failing cases rely on.
        text = "unchanged";
        const bool ok = ReadTextFile(file, text);
        EXPECT_EQ(GetFileSystem()->Close(file), 0);
        return ok;
    }

    testsupport::TempFolder temp_{testsupport::TempFolder::kMakeCurrent};
    // Must stay below temp_: members are initialised in the order of their declaration, and this
    // one reads temp_.
    const fs::path root_ = temp_.Root();
};

TEST(SplitPath, SplitsAtTheLastSeparatorOfEitherKind) {
    struct Case {
        const char* path;
        const char* folder;
        const char* file;
    };
    // The separator itself is dropped, so "\\b" and a bare name both give an empty folder.
    const Case cases[] = {
        {"C:\\a\\b.txt", "C:\\a", "b.txt"},
        {"a/b\\c", "a/b", "c"},
        {"b.txt", "", "b.txt"},
        {"\\b", "", "b"},
        {"a/", "a", ""},
    };
    for (const Case& c : cases) {
        std::string folder = "x", file = "y";
        // Both outputs start out non-empty, so a part that should be empty has to be cleared by
        // the call.
        SplitPath(c.path, folder, file);
        EXPECT_EQ(folder, c.folder) << c.path;
        EXPECT_EQ(file, c.file) << c.path;
    }
}

TEST(RelativeFolder, Cases) {
    struct Case {
        const char* target;
        const char* base;
        const char* relative;
    };
    // Results are in lower case with single forward slashes and, unless empty, a closing slash.
    // Whole folder names are compared, not characters: abc and abd share "ab" but still give
    // "../abc/". With no common start, each part of the base costs one "../": c: and prog make
    // two, and the full target follows.
    const Case cases[] = {
        {"C:\\Prog\\Data", "c:/prog/", "data/"},
        {"c:/abc/", "c:/abd/", "../abc/"},
        {"c:/x/", "c:/x/y/", "../"},
        {"c:/x/", "C:\\X", ""},
        {"c:/a//b/", "c:/", "a/b/"},
        {"d:/pics", "c:/prog/", "../../d:/pics/"},
        {"", "c:/x/", "../../"},
        {"c:/x", "", "c:/x/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RelativeFolder(c.target, c.base), c.relative) << c.target << " from " << c.base;
    }
}

TEST_F(FileSystemTest, MakeRelativePathKeepsTheCaseSoThePathStillOpens) {
    fs::create_directories(root_ / "Base" / "Pics");
    fs::current_path(root_ / "Base");
    std::ofstream(root_ / "Base" / "Pics" / "Img.PNG") << "x";
    const std::string relative = MakeRelativePath(WorkingFolder() + "/Pics/Img.PNG");
    // RelativeFolder lowers the case, which would break the path on a file system that tells Pics
    // from pics.
    EXPECT_EQ(relative, "Pics/Img.PNG");
    EXPECT_TRUE(fs::exists(relative));
    // Neither Other nor A.png exists, so the result comes from the text of the paths alone.
    EXPECT_EQ(MakeRelativePath(root_.string() + "/Other/A.png"), "../Other/A.png");
    EXPECT_EQ(MakeRelativePath("Img.PNG"), "Img.PNG");
}

TEST_F(FileSystemTest, CurrentDirectoryWithSlash) {
    EXPECT_EQ(GetCurrentDirectoryWithSlash(), WorkingFolder() + "/");
    // The root already ends in a slash, and a second one must not be added.
    fs::current_path("/");
    EXPECT_EQ(GetCurrentDirectoryWithSlash(), "/");
}

TEST_F(FileSystemTest, CurrentDirectoryThatDoesNotFitFails) {
    const std::string folder = WorkingFolder();
    char buffer[1024];
    ASSERT_EQ(GetFileSystem()->GetCurrentDirectory(buffer, sizeof buffer), buffer);
    EXPECT_EQ(std::string(buffer), folder);

    char exact[64];
    // Filled with x so that the zero checked below can only have come from the failing call.
    std::memset(exact, 'x', sizeof exact);
    // The size has to include the closing zero: the bare length is one too small, and one more
    // just fits.
    EXPECT_EQ(GetFileSystem()->GetCurrentDirectory(exact, folder.size()), nullptr);
    EXPECT_EQ(exact[0], '\0');
    EXPECT_EQ(GetFileSystem()->GetCurrentDirectory(exact, folder.size() + 1), exact);
    EXPECT_EQ(std::string(exact), folder);
}

TEST_F(FileSystemTest, OpenAndChangeFolderAcceptBackslashes) {
    fs::create_directories(root_ / "sub" / "deeper");
    WriteBytes("sub/deeper/f.txt", "x");
    // On POSIX systems a backslash is an ordinary character in a name, so this opens the file only
    // if the separators are converted first.
    FileHandle file = GetFileSystem()->Open("sub\\deeper\\f.txt", "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(GetFileSystem()->GetChar(file), 'x');
    EXPECT_EQ(GetFileSystem()->GetChar(file), EOF);
    // Checked after the read that returned EOF: as with C streams, reaching the last byte does not
    // set the end mark, but reading past it does.
    EXPECT_NE(GetFileSystem()->IsEof(file), 0);
    EXPECT_EQ(GetFileSystem()->Close(file), 0);
    EXPECT_EQ(GetFileSystem()->Open("missing.txt", "rb"), nullptr);

    EXPECT_EQ(ChangeToFileFolder("sub\\deeper\\f.txt"), "f.txt");
    EXPECT_EQ(fs::current_path(), root_ / "sub" / "deeper");
    EXPECT_EQ(ChangeToFileFolder("g.txt"), "g.txt");  // empty folder: unchanged
    EXPECT_EQ(fs::current_path(), root_ / "sub" / "deeper");
    // A folder that cannot be entered still yields the file name, so the return value does not
    // show the failure; the working folder simply stays put.
    EXPECT_EQ(ChangeToFileFolder("nowhere/g.txt"), "g.txt");
    EXPECT_EQ(fs::current_path(), root_ / "sub" / "deeper");
    EXPECT_EQ(GetFileSystem()->SetCurrentDirectory("nowhere"), -1);
}

TEST_F(FileSystemTest, NestedPushesRestoreInOrder) {
    fs::create_directories(root_ / "a" / "b");
    // Saved folders form a stack: root_ goes in first, then a, and the pops return them in
    // reverse.
    PushCurrentDirectory();
    ChangeToFileFolder("a/file");
    PushCurrentDirectory();
    ChangeToFileFolder("b/file");
    EXPECT_EQ(fs::current_path(), root_ / "a" / "b");
    PopCurrentDirectory();
    EXPECT_EQ(fs::current_path(), root_ / "a");
    PopCurrentDirectory();
    EXPECT_EQ(fs::current_path(), root_);
    PopCurrentDirectory();  // nothing saved: nothing changes
    EXPECT_EQ(fs::current_path(), root_);
}

TEST_F(FileSystemTest, PushHoldsTheFolderForItsThreadUntilThePop) {
    fs::create_directories(root_ / "a");
    PopCurrentDirectory();  // an unmatched pop must not release anything
    PushCurrentDirectory();
    ChangeToFileFolder("a/file");

    std::atomic<bool> otherPushed{false};
    std::string otherSaw;
    std::thread other([&] {
        PushCurrentDirectory();
        otherPushed = true;
        otherSaw = WorkingFolder();
        PopCurrentDirectory();
    });
    // Gives the other thread time to arrive at its push. If it starts late, the flag is still
    // false and the check holds anyway.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(otherPushed) << "another thread must wait while this one works in a changed folder";
    PopCurrentDirectory();
    // After the join, otherSaw, a plain string, can be read without a race.
    other.join();
    EXPECT_TRUE(otherPushed);
    EXPECT_EQ(otherSaw, root_.string()) << "the folder is restored before the lock is released";
}

TEST_F(FileSystemTest, FolderTooLongToSaveStillPairsPushAndPop) {
    fs::path deep = root_;
    while (deep.string().size() <= 1100) deep /= std::string(100, 'd');
    fs::create_directories(deep);
    fs::current_path(deep);
    EXPECT_EQ(GetCurrentDirectoryWithSlash(), "");

    // The push cannot save this folder but must still count as one, so that the pop below gives
    // back the lock and does not take an outer push's entry.
    PushCurrentDirectory();
    fs::current_path(root_);
    PopCurrentDirectory();  // the folder could not be saved: it stays as it is
    EXPECT_EQ(fs::current_path(), root_);

    // Pushes nest within one thread, so only another thread can show that the lock was released.
    std::thread other([] {
        PushCurrentDirectory();
        PopCurrentDirectory();
    });
    other.join();  // would hang if the lock were still held
}

TEST_F(FileSystemTest, ReadTextFileHandlesMarks) {
    struct Case {
        const char* name;
        std::string bytes;
        bool ok;
        std::string text;
    };
    // Strings holding zeros carry an explicit length, and literals are split after \xBF so that a
    // following letter is not read as part of the hex escape. In the UTF-16 pair D83D DE00, 3D
    // shifted left by 10 plus 200 plus 10000, all in hex, makes 1F600. A lone low half fails and
    // leaves the text alone, while a lone high half becomes the replacement character. Two bytes
    // of the UTF-8 mark are plain text.
    const Case cases[] = {
        {"plain", "abc\r\n", true, "abc\r\n"},
        {"plain up to zero", std::string("abc\0def", 7), true, "abc"},
        {"empty file", "", true, ""},
        {"zero first", std::string("\0abc", 4), false, ""},
        {"utf8 mark only", "\xEF\xBB\xBF", true, ""},
        {"utf8 with surrogate form", "\xEF\xBB\xBF" "A\xED\xA0\xBD\xED\xB8\x80", true, "A\xF0\x9F\x98\x80"},
        {"utf8 malformed", "\xEF\xBB\xBF" "A\x80", false, "unchanged"},
        {"utf8 up to zero", std::string("\xEF\xBB\xBF" "ab\0c", 7), true, "ab"},
        {"utf16 mark only", "\xFF\xFE", true, ""},
        {"utf16 pair", std::string("\xFF\xFE" "A\0\x3D\xD8\x00\xDE", 8), true, "A\xF0\x9F\x98\x80"},
        {"utf16 lone low", std::string("\xFF\xFE" "A\0\x00\xDC", 6), false, "unchanged"},
        {"utf16 lone high", std::string("\xFF\xFE\x00\xD8" "A\0", 6), true, "\xEF\xBF\xBD" "A"},
        {"short file", "\xEF\xBB", true, "\xEF\xBB"},
    };
    for (const Case& c : cases) {
        std::string text;
        EXPECT_EQ(ReadText(c.bytes, text), c.ok) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
    }
}

TEST_F(FileSystemTest, WriteTextFileWritesMarkAndSurrogateForm) {
    struct Case {
        std::string text;
        bool asUtf8;
        std::string bytes;
    };
    // A character beyond 16 bits is written as two three-byte halves: 1F600 splits into D83D,
    // giving ED A0 BD, and DE00, giving ED B8 80. The mark is written even for empty text. Without
    // asUtf8 the bytes go out as given, zeros included.
    const Case cases[] = {
        {"", true, "\xEF\xBB\xBF"},
        {"A\xF0\x9F\x98\x80", true, "\xEF\xBB\xBF" "A\xED\xA0\xBD\xED\xB8\x80"},
        {"\xC3\xA9", true, "\xEF\xBB\xBF\xC3\xA9"},
        {std::string("a\0b", 3), false, std::string("a\0b", 3)},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        // Opening with "wb" empties the file, so nothing of the previous case remains.
        FileHandle file = GetFileSystem()->Open("out.txt", "wb");
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(WriteTextFile(file, c.text, c.asUtf8));
        EXPECT_EQ(GetFileSystem()->Close(file), 0);
        EXPECT_EQ(ReadBytes("out.txt"), c.bytes);
    }
}

TEST_F(FileSystemTest, TextSurvivesWriteAndRead) {
    // Holds a three-byte and a four-byte character; the latter is split in two on writing and must
    // be joined again on reading.
    const std::string text = "line \xE4\xB8\xAD \xF0\x9F\x98\x80\n";
    FileHandle file = GetFileSystem()->Open("round.txt", "wb");
    ASSERT_TRUE(WriteTextFile(file, text, true));
    ASSERT_EQ(GetFileSystem()->Close(file), 0);
    std::string back;
    file = GetFileSystem()->Open("round.txt", "rb");
    EXPECT_TRUE(ReadTextFile(file, back));
    GetFileSystem()->Close(file);
    EXPECT_EQ(back, text);
}

TEST_F(FileSystemTest, FailedWritesReportFailure) {
    WriteBytes("readonly.txt", "x");
    // The handle is open for reading only, so writes through it fail with and without the mark.
    FileHandle file = GetFileSystem()->Open("readonly.txt", "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(WriteTextFile(file, "abc", false));
    EXPECT_FALSE(WriteTextFile(file, "abc", true));
    GetFileSystem()->Close(file);

    // A full device takes buffered data and refuses it on the flush at close.
    file = GetFileSystem()->Open("/dev/full", "wb");
    if (file == nullptr) GTEST_SKIP() << "/dev/full is not available";
    // The result is not checked, because a text this short may just sit in the buffer and appear
    // to succeed.
    WriteTextFile(file, "abc", false);
    EXPECT_NE(GetFileSystem()->Close(file), 0);
}

TEST_F(FileSystemTest, SeekTellAndRead) {
    WriteBytes("data.bin", "0123456789");
    FileSystem* fsys = GetFileSystem();
    FileHandle file = fsys->Open("data.bin", "rb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(fsys->Seek(file, 0, 2), 0);
    EXPECT_EQ(fsys->Tell(file), 10);
    EXPECT_EQ(fsys->Seek(file, -3, 2), 0);
    char buffer[8] = {};
    // Asks for 8 but only 3 bytes are left. The zeroed buffer then closes the string after "789".
    EXPECT_EQ(fsys->Read(buffer, 1, sizeof buffer, file), 3u);
    EXPECT_EQ(std::string(buffer), "789");
    EXPECT_EQ(fsys->Seek(file, 2, 0), 0);
    // Origin 1 counts from the current position: 2 + 1 = 3, so the next character is '3'.
    EXPECT_EQ(fsys->Seek(file, 1, 1), 0);
    EXPECT_EQ(fsys->GetChar(file), '3');
    EXPECT_NE(fsys->Seek(file, 0, 7), 0);
    EXPECT_FALSE(fsys->HasPrivateCurrentDirectory());
    fsys->Close(file);
}

}  // namespace
