/*
 * Checks how a machine id file becomes a GUID and which version block is read after each way of
 * setting it. The id cases write a file, read it by its path and remove it.
 */
#include "plat/sysinfo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/TempFolder.h"

namespace {

// The id files live in a folder of the test's own.
const testsupport::TempFolder& IdFolder() {
    // Made on first use and shared by the tests until the program ends.
    static const testsupport::TempFolder folder;
    return folder;
}

std::string WriteIdFile(const std::string& name, const std::string& contents) {
    return IdFolder().Write(name, contents);
}

}  // namespace

TEST(SysInfo, MachineIdBecomesLowerCaseGuid) {
    std::string guid;
    // The 32 digits are grouped 8-4-4-4-12 and lowered, and the line break is dropped.
    const std::string path = WriteIdFile("good", "3D1219C7c4c5404aaa1f6d2a48adfda4\n");
    ASSERT_TRUE(plat::ReadMachineGuid(guid, path.c_str()));
    EXPECT_EQ(guid, "3d1219c7-c4c5-404a-aa1f-6d2a48adfda4");
    std::filesystem::remove(path);
}

TEST(SysInfo, UnreadableOrMalformedMachineIdLeavesTextUnchanged) {
    // In turn: nothing, 31 digits, a last character that is not hexadecimal, and an id that
    // already has its dashes.
    const std::string cases[] = {"", "3d1219c7c4c5404aaa1f6d2a48adfda", "3d1219c7c4c5404aaa1f6d2a48adfdaz",
                                 "3d1219c7-c4c5-404a-aa1f-6d2a48adfda4"};
    int n = 0;
    for (const std::string& contents : cases) {
        SCOPED_TRACE(contents);
        const std::string path = WriteIdFile("bad" + std::to_string(n++), contents);
        std::string guid = "kept";
        EXPECT_FALSE(plat::ReadMachineGuid(guid, path.c_str()));
        EXPECT_EQ(guid, "kept");
        std::filesystem::remove(path);
    }
    std::string guid = "kept";
    EXPECT_FALSE(plat::ReadMachineGuid(guid, "/nonexistent/machine-id"));
    EXPECT_EQ(guid, "kept");
}

TEST(SysInfo, VersionBlockOverrideAndBuiltIn) {
    plat::VersionBlock block;
    plat::OverrideVersionBlock(std::nullopt);
    EXPECT_FALSE(plat::ReadVersionBlock(block));
    plat::OverrideVersionBlock(plat::VersionBlock{u"Name", "9.9"});
    ASSERT_TRUE(plat::ReadVersionBlock(block));
    EXPECT_EQ(block.productName, u"Name");
    EXPECT_EQ(block.productVersion, "9.9");
    // Called last, so that the override does not outlast this test.
    plat::UseBuiltInVersionBlock();
    ASSERT_TRUE(plat::ReadVersionBlock(block));
    EXPECT_TRUE(block.productName.has_value());
}
