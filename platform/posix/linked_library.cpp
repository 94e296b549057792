// Which shared library a program file loads: its ELF dynamic section names
// the libraries it needs and where to look (RPATH, RUNPATH), and the lookup
// follows the dynamic loader's order, its cache (/etc/ld.so.cache) included. Only what a check of the program's
// trees needs is read: 64-bit little-endian files; anything else, or any
// offset or size that leads outside the file, gives no library.
#include <elf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "plat/environment.h"
#include "plat/folders.h"

namespace plat {

namespace {

// Bounds that no real program comes near; a file beyond them is not read.
constexpr std::uint64_t kMaxSegments = 4096;
constexpr std::uint64_t kMaxDynamicEntries = 65536;
constexpr std::uint64_t kMaxStringTable = std::uint64_t{16} << 20;

class ElfFile {
public:
    explicit ElfFile(const std::string& path) : in_(path, std::ios::binary) {
        in_.seekg(0, std::ios::end);
        size_ = in_ ? static_cast<std::uint64_t>(in_.tellg()) : 0;
    }

    // `count` records of type T from `offset`; nothing when they lie outside the file.
    template <typename T>
    std::optional<std::vector<T>> Read(std::uint64_t offset, std::uint64_t count) {
        if (count > (size_ / sizeof(T)) || offset > size_ - count * sizeof(T)) return std::nullopt;
        std::vector<T> records(static_cast<std::size_t>(count));
        in_.seekg(static_cast<std::streamoff>(offset));
        in_.read(reinterpret_cast<char*>(records.data()), static_cast<std::streamsize>(count * sizeof(T)));
        if (!in_) return std::nullopt;
        return records;
    }

private:
    std::ifstream in_;
    std::uint64_t size_ = 0;
};

struct DynamicNames {
    std::vector<std::string> needed;
    std::string rpath, runpath;
};

bool IsLittleEndian64(const Elf64_Ehdr& header) {
    return std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 && header.e_ident[EI_CLASS] == ELFCLASS64 &&
           header.e_ident[EI_DATA] == ELFDATA2LSB && header.e_phentsize == sizeof(Elf64_Phdr);
}

// The file offset of a virtual address inside a loaded segment.
std::optional<std::uint64_t> FileOffset(const std::vector<Elf64_Phdr>& segments, std::uint64_t address) {
    for (const Elf64_Phdr& segment : segments) {
        if (segment.p_type == PT_LOAD && address >= segment.p_vaddr && address - segment.p_vaddr < segment.p_filesz)
            return address - segment.p_vaddr + segment.p_offset;
    }
    return std::nullopt;
}

std::string StringAt(const std::vector<char>& table, std::uint64_t offset) {
    if (offset >= table.size()) return {};
    const char* start = table.data() + offset;
    return std::string(start, strnlen(start, table.size() - offset));
}

std::optional<DynamicNames> ReadDynamicNames(const std::string& program) {
    ElfFile file(program);
    const auto header = file.Read<Elf64_Ehdr>(0, 1);
    if (!header || !IsLittleEndian64((*header)[0]) || (*header)[0].e_phnum > kMaxSegments) return std::nullopt;
    const auto segments = file.Read<Elf64_Phdr>((*header)[0].e_phoff, (*header)[0].e_phnum);
    if (!segments) return std::nullopt;
    const Elf64_Phdr* dynamic = nullptr;
    for (const Elf64_Phdr& segment : *segments)
        if (segment.p_type == PT_DYNAMIC) dynamic = &segment;
    if (dynamic == nullptr) return DynamicNames{};  // a static program needs no library
    const std::uint64_t count = dynamic->p_filesz / sizeof(Elf64_Dyn);
    if (count > kMaxDynamicEntries) return std::nullopt;
    const auto entries = file.Read<Elf64_Dyn>(dynamic->p_offset, count);
    if (!entries) return std::nullopt;
    std::uint64_t tableAddress = 0, tableSize = 0;
    std::vector<std::uint64_t> needed;
    std::optional<std::uint64_t> rpath, runpath;
    for (const Elf64_Dyn& entry : *entries) {
        if (entry.d_tag == DT_NULL) break;
        if (entry.d_tag == DT_NEEDED) needed.push_back(entry.d_un.d_val);
        if (entry.d_tag == DT_RPATH) rpath = entry.d_un.d_val;
        if (entry.d_tag == DT_RUNPATH) runpath = entry.d_un.d_val;
        if (entry.d_tag == DT_STRTAB) tableAddress = entry.d_un.d_ptr;
        if (entry.d_tag == DT_STRSZ) tableSize = entry.d_un.d_val;
    }
    const auto tableOffset = FileOffset(*segments, tableAddress);
    if (!tableOffset || tableSize > kMaxStringTable) return std::nullopt;
    const auto table = file.Read<char>(*tableOffset, tableSize);
    if (!table) return std::nullopt;
    DynamicNames names;
    for (std::uint64_t offset : needed) names.needed.push_back(StringAt(*table, offset));
    if (rpath) names.rpath = StringAt(*table, *rpath);
    if (runpath) names.runpath = StringAt(*table, *runpath);
    return names;
}

std::vector<std::string> SplitFolders(const std::string& list) {
    std::vector<std::string> folders;
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(':', start), list.size());
        if (end > start) folders.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return folders;
}

// `folder` with $ORIGIN and ${ORIGIN} replaced by `origin`.
std::string ExpandOrigin(std::string folder, const std::string& origin) {
    for (const char* token : {"${ORIGIN}", "$ORIGIN"}) {
        for (std::size_t at; (at = folder.find(token)) != std::string::npos;)
            folder.replace(at, std::strlen(token), origin);
    }
    return folder;
}

// The system's library folders, as the loader's default search and cache cover them.
const std::vector<std::string>& SystemFolders() {
#if defined(__x86_64__)
#define TARNWICK_MULTIARCH "x86_64-linux-gnu"
#elif defined(__aarch64__)
#define TARNWICK_MULTIARCH "aarch64-linux-gnu"
#else
#define TARNWICK_MULTIARCH "unknown-linux-gnu"
#endif
    static const std::vector<std::string> folders = {
        "/usr/local/lib/" TARNWICK_MULTIARCH, "/usr/local/lib", "/lib/" TARNWICK_MULTIARCH,
        "/usr/lib/" TARNWICK_MULTIARCH, "/lib64", "/usr/lib64", "/lib", "/usr/lib"};
#undef TARNWICK_MULTIARCH
    return folders;
}

// The loader's cache as glibc writes it ("glibc-ld.so.cache1.1", on its own
// or after the old format's table): a header, then entries of flags, name and
// path (offsets into the file from the new header), an OS version and hwcap.
// The cache is read as a file rather than by running ldconfig -p or asking
// the loader (dlopen would run the library's code): no child, no search path,
// and the same answer the loader will find at the interpreter's start.
constexpr char kOldCacheMagic[] = "ld.so-1.7.0";
constexpr char kNewCacheMagic[] = "glibc-ld.so.cache1.1";
constexpr std::size_t kNewHeaderSize = 48, kNewEntrySize = 24, kOldHeaderSize = 16, kOldEntrySize = 12;
constexpr std::uint64_t kMaxCacheSize = std::uint64_t{64} << 20;
// An entry's flags for this machine's libraries: an ELF libc6 library of this
// architecture (or of any, flags 1), as the loader itself takes them.
#if defined(__x86_64__)
constexpr std::int32_t kCacheMachineFlags = 0x0303;
#elif defined(__aarch64__)
constexpr std::int32_t kCacheMachineFlags = 0x0a03;
#else
constexpr std::int32_t kCacheMachineFlags = 0x0003;
#endif

template <typename T>
T ReadAt(const std::string& bytes, std::size_t at) {
    T value;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

std::string CachedLibrary(const std::string& name, const std::string& cachePath) {
    std::ifstream in(cachePath, std::ios::binary);
    std::string bytes;
    if (!in) return {};
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    if (bytes.size() > kMaxCacheSize) return {};
    std::size_t header = 0;
    if (bytes.compare(0, sizeof kOldCacheMagic - 1, kOldCacheMagic) == 0 && bytes.size() >= kOldHeaderSize) {
        // The new table follows the old one, aligned to 8 bytes.
        header = (kOldHeaderSize + std::size_t{ReadAt<std::uint32_t>(bytes, 12)} * kOldEntrySize + 7) & ~std::size_t{7};
    }
    if (header > bytes.size() || bytes.size() - header < kNewHeaderSize ||
        bytes.compare(header, sizeof kNewCacheMagic - 1, kNewCacheMagic) != 0)
        return {};
    const std::size_t count = ReadAt<std::uint32_t>(bytes, header + 20);
    if (count > (bytes.size() - header - kNewHeaderSize) / kNewEntrySize) return {};
    const auto text = [&](std::uint32_t offset) {
        const std::size_t at = header + offset;
        if (at >= bytes.size()) return std::string();
        return std::string(bytes.c_str() + at, strnlen(bytes.c_str() + at, bytes.size() - at));
    };
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = header + kNewHeaderSize + i * kNewEntrySize;
        const std::int32_t flags = ReadAt<std::int32_t>(bytes, entry);
        if ((flags != kCacheMachineFlags && flags != 1) || text(ReadAt<std::uint32_t>(bytes, entry + 4)) != name) continue;
        const std::string path = text(ReadAt<std::uint32_t>(bytes, entry + 8));
        if (!path.empty()) return path;
    }
    return {};
}

bool IsFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string FindLibrary(const std::string& name, const DynamicNames& names, const std::string& origin,
                        const std::string& loaderCache) {
    if (name.find('/') != std::string::npos) return IsFile(name) ? name : std::string();
    std::vector<std::string> folders;
    // DT_RPATH counts only when the program has no DT_RUNPATH; LD_LIBRARY_PATH comes between them.
    if (names.runpath.empty())
        for (const std::string& folder : SplitFolders(names.rpath)) folders.push_back(ExpandOrigin(folder, origin));
    // Read as a setting: at start-up the program holds it out of its own environment, but its
    // children (the interpreter among them) still get it.
    if (const std::optional<std::string> extra = Setting("LD_LIBRARY_PATH"))
        for (const std::string& folder : SplitFolders(*extra)) folders.push_back(folder);
    for (const std::string& folder : SplitFolders(names.runpath)) folders.push_back(ExpandOrigin(folder, origin));
    for (const std::string& folder : folders) {
        const std::string path = folder + "/" + name;
        if (IsFile(path)) return path;
    }
    // Then the loader's cache (which covers the folders of /etc/ld.so.conf), then its default folders.
    if (const std::string cached = CachedLibrary(name, loaderCache); !cached.empty() && IsFile(cached)) return cached;
    for (const std::string& folder : SystemFolders()) {
        const std::string path = folder + "/" + name;
        if (IsFile(path)) return path;
    }
    return {};
}

}  // namespace

NeededLibrary FindNeededLibrary(const std::string& program, const std::string& namePrefix,
                                const std::string& loaderCache) {
    const std::optional<DynamicNames> names = ReadDynamicNames(program);
    if (!names) return {};
    for (const std::string& name : names->needed) {
        if (name.rfind(namePrefix, 0) != 0) continue;
        char real[PATH_MAX];
        if (realpath(program.c_str(), real) == nullptr) return {true, {}};
        const std::string origin = std::string(real).substr(0, std::string(real).rfind('/'));
        return {true, FindLibrary(name, *names, origin.empty() ? "/" : origin, loaderCache)};
    }
    return {};
}

std::string LinkedLibraryPath(const std::string& program, const std::string& namePrefix) {
    return FindNeededLibrary(program, namePrefix).path;
}

}  // namespace plat
