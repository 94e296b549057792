/*
 * Checks how the program's title and version are set, how versions are compared, and what is read
 * from the system it runs on. The title and version are program-wide values that
 * GetProductVersionInfo fills from a version block. The tests swap that block for their own and
 * then look at the values, so the fixture has to put everything back. IsNewerVersion compares its
 * argument with the version set last.
 */
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <regex>

#include "globals/ControlKinds.h"
#include "globals/ProgramValues.h"
#include "plat/sysinfo.h"
#include "sysinfo/SystemInfo.h"

namespace {

// Restores the program's title, version and version block after each test.
class SystemInfo : public testing::Test {
protected:
    // InitialValues expects the start values without setting them, so it would depend on test
    // order if these were left changed.
    void TearDown() override {
        plat::UseBuiltInVersionBlock();
        SetProgramTitle(u"霽嵐策略");
        SetProgramVersion("");
    }
};

}  // namespace

TEST_F(SystemInfo, InitialValues) {
    EXPECT_EQ(ProgramTitle, u"霽嵐策略");
    EXPECT_EQ(ProgramTitle.size(), 4u);
    // The character pointer has to follow the string's current buffer, which may move when a new
    // title is assigned.
    EXPECT_EQ(ProgramTitleChars, ProgramTitle.c_str());
    EXPECT_EQ(ProgramVersion, "");
    EXPECT_EQ(std::string(Base64Alphabet).size(), 64u);
    EXPECT_EQ(ProgramCodePage, 65001);
    EXPECT_STREQ(DesignerKindName(6), "RZ_Scrollbar");
    EXPECT_STREQ(ControlKindName(6), "ScrollBar");
    EXPECT_STREQ(DesignerKindName(18), "RZ_Animation");
    EXPECT_EQ(DesignerKindName(19), nullptr);
    EXPECT_EQ(ControlKindName(-1), nullptr);
}

TEST_F(SystemInfo, WithoutVersionBlockTitleAndVersionStay) {
    plat::OverrideVersionBlock(std::nullopt);
    EXPECT_FALSE(GetProductVersionInfo());
    EXPECT_EQ(ProgramTitle, u"霽嵐策略");
    EXPECT_EQ(ProgramVersion, "");
}

TEST_F(SystemInfo, BlockWithoutVersionReplacesOnlyTheTitle) {
    plat::OverrideVersionBlock(plat::VersionBlock{u"Tarnwick", std::nullopt});
    // False means that no version was found, not that nothing changed: the title has already been
    // replaced.
    EXPECT_FALSE(GetProductVersionInfo());
    EXPECT_EQ(ProgramTitle, u"Tarnwick");
    EXPECT_EQ(ProgramTitleChars, ProgramTitle.c_str());
    EXPECT_EQ(ProgramVersion, "");
}

TEST_F(SystemInfo, FullBlockSetsTitleAndVersion) {
    plat::OverrideVersionBlock(plat::VersionBlock{u"策略", "2.3.4"});
    EXPECT_TRUE(GetProductVersionInfo());
    EXPECT_EQ(ProgramTitle, u"策略");
    EXPECT_EQ(ProgramVersion, "2.3.4");
    EXPECT_STREQ(ProgramVersionChars, "2.3.4");

    plat::UseBuiltInVersionBlock();
    EXPECT_TRUE(GetProductVersionInfo()) << "the build carries a version block";
    EXPECT_FALSE(ProgramVersion.empty());
}

TEST_F(SystemInfo, NewerVersionComparesPlaceByPlace) {
    struct Case {
        const char* own;
        const char* other;
        bool newer;
    };
    // Each place weighs 100 times the next: 1.0.99 counts 10099 and 1.1 counts 10100, so 1.1 is
    // newer. The shorter version is filled up with zeros, which makes 1.0 and 1.0.0 equal.
    const Case cases[] = {
        {"1.0.9", "1.0.10", true},
        {"1.0.99", "1.1", true},
        {"1.0", "1.0.0", false},
        {"1.0.0", "1.0", false},
        {"2.0", "1.100", false},  // 1.100 counts as much as 2.0
        {"1.100", "2.0", false},
        {"1.99", "2.0", true},
        {"", "0.0.1", true},
        {"", "0", false},
        {"3.2.1", "3.2.1", false},
        {"3.2.1", "3.2", false},
        // Over five places 22 counts 2.2e9, past the signed 32-bit limit: it
        // wraps negative and is not newer than 21.
        {"21.0.0.0.0", "22.0.0.0.0", false},
        {"22.0.0.0.0", "21.0.0.0.0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.own << " vs " << c.other);
        SetProgramVersion(c.own);
        EXPECT_EQ(IsNewerVersion(c.other), c.newer);
    }
}

TEST_F(SystemInfo, OsVersionIsMajorDotMinorOfTheKernel) {
    utsname name{};
    ASSERT_EQ(uname(&name), 0);
    const std::string text = GetOsVersionText();
    EXPECT_TRUE(std::regex_match(text, std::regex("[0-9]+\\.[0-9]+")));
    // Searching from position 0 makes this a prefix test. The added dot keeps a cut-off minor
    // number, such as 5.1 for 5.15, from matching.
    EXPECT_EQ(std::string(name.release).rfind(text + ".", 0), 0u) << name.release;
}

TEST_F(SystemInfo, MachineGuidHasRegistryForm) {
    std::string guid = "unchanged";
    EXPECT_TRUE(GetMachineGuid(guid));
    std::string expected = "unchanged";
    plat::ReadMachineGuid(expected);
    EXPECT_EQ(guid, expected);
    // The call reports true even if the text was left as it was, so the form is checked only when
    // an id was read.
    if (guid != "unchanged") {
        EXPECT_TRUE(std::regex_match(guid, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")));
    }
}
