// A minimal 64-bit little-endian ELF program for the tests of what a program
// file links against: one loaded segment holding a dynamic section that names
// the `needed` libraries, an optional RPATH or RUNPATH, and its string table.
// It is never run, only read.
#pragma once

#include <elf.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace testsupport {

inline std::vector<char> ElfProgram(const std::vector<std::string>& needed, const std::string& rpath,
                                          const std::string& runpath) {
    std::string strings(1, '\0');
    const auto add = [&](const std::string& text) {
        const std::size_t at = strings.size();
        strings += text + '\0';
        return at;
    };
    std::vector<Elf64_Dyn> dynamic;
    for (const std::string& name : needed) dynamic.push_back({DT_NEEDED, {add(name)}});
    if (!rpath.empty()) dynamic.push_back({DT_RPATH, {add(rpath)}});
    if (!runpath.empty()) dynamic.push_back({DT_RUNPATH, {add(runpath)}});
    constexpr std::uint64_t kBase = 0x400000;
    const std::uint64_t dynamicAt = sizeof(Elf64_Ehdr) + 2 * sizeof(Elf64_Phdr);
    const std::uint64_t stringsAt = dynamicAt + (dynamic.size() + 3) * sizeof(Elf64_Dyn);
    dynamic.push_back({DT_STRTAB, {kBase + stringsAt}});
    dynamic.push_back({DT_STRSZ, {strings.size()}});
    dynamic.push_back({DT_NULL, {0}});
    Elf64_Ehdr header{};
    std::memcpy(header.e_ident, ELFMAG, SELFMAG);
    header.e_ident[EI_CLASS] = ELFCLASS64;
    header.e_ident[EI_DATA] = ELFDATA2LSB;
    header.e_ident[EI_VERSION] = EV_CURRENT;
    header.e_type = ET_EXEC;
    header.e_machine = EM_X86_64;
    header.e_version = EV_CURRENT;
    header.e_phoff = sizeof(Elf64_Ehdr);
    header.e_ehsize = sizeof(Elf64_Ehdr);
    header.e_phentsize = sizeof(Elf64_Phdr);
    header.e_phnum = 2;
    const std::uint64_t size = stringsAt + strings.size();
    const Elf64_Phdr segments[2] = {{PT_LOAD, PF_R, 0, kBase, kBase, size, size, 0x1000},
                                    {PT_DYNAMIC, PF_R, dynamicAt, kBase + dynamicAt, kBase + dynamicAt,
                                     dynamic.size() * sizeof(Elf64_Dyn), dynamic.size() * sizeof(Elf64_Dyn), 8}};
    // Each piece is copied into room made for it first: GCC 12 at -O3 takes a range insert of a
    // 64-byte header for a read past its end (-Warray-bounds) and the tests build with -Werror.
    std::vector<char> bytes;
    const auto append = [&bytes](const void* piece, std::size_t length) {
        const std::size_t at = bytes.size();
        bytes.resize(at + length);
        std::memcpy(bytes.data() + at, piece, length);
    };
    append(&header, sizeof header);
    append(segments, sizeof segments);
    append(dynamic.data(), dynamic.size() * sizeof(Elf64_Dyn));
    append(strings.data(), strings.size());
    return bytes;
}

}  // namespace testsupport
