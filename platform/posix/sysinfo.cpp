/*
 * Reports the program's version block, the machine's id and the kernel release, each through a
 * bool that says whether the output can be used. The version block comes from build-time constants
 * unless an override is active; the override is shared state, read and changed under
 * override_lock.
 */
#include "plat/sysinfo.h"

#include <sys/utsname.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string_view>

#include "version_block.h"

namespace plat {
namespace {

std::mutex override_lock;
bool override_active = false;
std::optional<VersionBlock> override_block;

bool BuiltInVersionBlock(VersionBlock& block) {
    constexpr std::u16string_view name = TARNWICK_PRODUCT_NAME;
    constexpr std::string_view version = TARNWICK_PRODUCT_VERSION;
    if (name.empty() && version.empty()) return false;  // built without a version block
    block = VersionBlock{};
    if (!name.empty()) block.productName = std::u16string(name);
    if (!version.empty()) block.productVersion = std::string(version);
    return true;
}

bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

bool ReadVersionBlock(VersionBlock& block) {
    {
        std::lock_guard<std::mutex> guard(override_lock);
        if (override_active) {
            // An active override with no block makes the read fail, which differs from having no
            // override at all.
            if (!override_block) return false;
            block = *override_block;
            return true;
        }
    }
    return BuiltInVersionBlock(block);
}

void OverrideVersionBlock(std::optional<VersionBlock> block) {
    std::lock_guard<std::mutex> guard(override_lock);
    override_active = true;
    override_block = std::move(block);
}

void UseBuiltInVersionBlock() {
    std::lock_guard<std::mutex> guard(override_lock);
    override_active = false;
    override_block.reset();
}

bool ReadMachineGuid(std::string& guid, const char* idFile) {
    std::ifstream file(idFile);
    std::string id;
    if (!file || !std::getline(file, id)) return false;
    if (id.size() != 32) return false;
    std::string formatted;
    for (std::size_t i = 0; i < id.size(); ++i) {
        if (!IsHexDigit(id[i])) return false;
        // Dashes go in before digits 8, 12, 16 and 20, counted from 0, giving groups of 8, 4, 4, 4
        // and 12.
        if (i == 8 || i == 12 || i == 16 || i == 20) formatted += '-';
        formatted += static_cast<char>(std::tolower(static_cast<unsigned char>(id[i])));
    }
    // Written only after all 32 characters passed, so a failed read leaves the caller's guid
    // alone.
    guid = formatted;
    return true;
}

bool GetOsVersion(int& major, int& minor) {
    major = minor = 0;
    utsname name{};
    if (uname(&name) != 0) return false;
    int readMajor = 0, readMinor = 0;
    // A release of "6.8.0-generic" gives 6 and 8; the rest is ignored.
    if (std::sscanf(name.release, "%d.%d", &readMajor, &readMinor) != 2) return false;
    major = readMajor;
    minor = readMinor;
    return true;
}

}  // namespace plat
