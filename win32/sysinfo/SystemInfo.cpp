/*
 * Reads the program's title and version and facts about the system, and compares dotted versions
 * by turning each into one base-100 number. GetProductVersionInfo fills in the ProgramVersion that
 * IsNewerVersion compares against, so it has to run first.
 */
#include "sysinfo/SystemInfo.h"

#include <cstdint>
#include <cstdio>

#include "globals/ProgramValues.h"
#include "plat/sysinfo.h"
#include "strings/StringLists.h"

namespace {

// The version's value over `places` places. The sum is kept in unsigned
// arithmetic, where wrapping is defined, and read as a signed 32-bit number
// at the end.
std::int32_t VersionValue(const IntList& parts, std::size_t places) {
    std::uint32_t value = 0;
    for (std::size_t position = 0; position < parts.items.size(); ++position) {
        std::uint32_t weight = 1;
        // Each later place multiplies the weight by 100: "2.10.3" over three places is 20000 +
        // 1000 + 3 = 21003.
        for (std::size_t k = position + 1; k < places; ++k) weight *= 100u;
        value += static_cast<std::uint32_t>(parts.items[position]) * weight;
    }
    return static_cast<std::int32_t>(value);
}

}  // namespace

bool GetProductVersionInfo() {
    plat::VersionBlock block;
    if (!plat::ReadVersionBlock(block)) return false;
    if (!block.productName) return false;
    // Set before the version is checked, so the title is kept even when false is returned for a
    // missing version.
    SetProgramTitle(*block.productName);
    if (!block.productVersion) return false;
    SetProgramVersion(*block.productVersion);
    return true;
}

bool GetMachineGuid(std::string& guid) {
    plat::ReadMachineGuid(guid);
    return true;
}

std::string GetOsVersionText() {
    int major = 0, minor = 0;
    plat::GetOsVersion(major, minor);
    char text[32];
    std::snprintf(text, sizeof text, "%d.%d", major, minor);
    return text;
}

bool IsNewerVersion(std::string_view version) {
    IntList own, other;
    SplitToInts(own, ProgramVersion, '.');
    SplitToInts(other, version, '.');
    // Both versions need the same number of places: "1.2" against "1.2.1" compares 10200 with
    // 10201, while "2.0" over its own two places would be 200 and lose to "1.9.9" at 10909.
    const std::size_t places = own.items.size() > other.items.size() ? own.items.size() : other.items.size();
    return VersionValue(own, places) < VersionValue(other, places);
}
