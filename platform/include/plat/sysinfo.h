// What the program learns about itself and its machine: its version block
// (product name and version), the machine's identifier and the operating
// system's version.
#pragma once

#include <optional>
#include <string>

namespace plat {

// The program's version block. ProductName is wide text (UTF-16), as the
// program keeps its title; either entry may be missing.
struct VersionBlock {
    std::optional<std::u16string> productName;
    std::optional<std::string> productVersion;
};

// Fills `block` from the program's version block; false when the program has
// none. The block is fixed when the program is built.
bool ReadVersionBlock(VersionBlock& block);

// Tests: answer ReadVersionBlock with `block` (std::nullopt: a program built
// without a version block) until UseBuiltInVersionBlock is called.
void OverrideVersionBlock(std::optional<VersionBlock> block);
void UseBuiltInVersionBlock();

inline constexpr const char* kMachineIdFile = "/etc/machine-id";

// The machine's identifier from `idFile` (32 hexadecimal digits) in GUID
// form: 8-4-4-4-12 lower-case digits. False, with `guid` unchanged, when the
// file cannot be read or does not hold such an identifier.
bool ReadMachineGuid(std::string& guid, const char* idFile = kMachineIdFile);

// The operating system's major and minor version (the kernel release); false,
// with both 0, when it cannot be read.
bool GetOsVersion(int& major, int& minor);

}  // namespace plat
