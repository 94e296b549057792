/*
 * Implements the file system as thin calls to the C runtime, with folder changes going through
 * plat. Names have their separators converted on the way in, while handles pass straight through.
 * One shared instance serves the callers of GetFileSystem, and its current folder belongs to the
 * whole process.
 */
#include "filesystem/FileSystem.h"

#include <algorithm>
#include <cstring>

#include "plat/folders.h"

namespace {

// Stored names may use Windows separators; the C runtime here wants "/".
std::string WithSlashes(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

class StandardFileSystem final : public FileSystem {
public:
    FileHandle Open(const std::string& name, const char* mode) override {
        return std::fopen(WithSlashes(name).c_str(), mode);
    }
    long Tell(FileHandle file) override { return std::ftell(file); }
    int Seek(FileHandle file, long offset, int origin) override {
        static constexpr int kOrigins[] = {SEEK_SET, SEEK_CUR, SEEK_END};
        // Checked before it is used as an index. The table is needed because the values of the
        // SEEK_ constants are up to the C runtime.
        if (origin < 0 || origin > 2) return -1;
        return std::fseek(file, offset, kOrigins[origin]);
    }
    std::size_t Read(void* buffer, std::size_t size, std::size_t count, FileHandle file) override {
        return std::fread(buffer, size, count, file);
    }
    std::size_t Write(const void* buffer, std::size_t size, std::size_t count, FileHandle file) override {
        return std::fwrite(buffer, size, count, file);
    }
    int GetChar(FileHandle file) override { return std::fgetc(file); }
    // Turns true only after a read has run into the end, so test it after reading, not before.
    int IsEof(FileHandle file) override { return std::feof(file); }
    int Close(FileHandle file) override { return std::fclose(file); }

    int SetCurrentDirectory(const std::string& folder) override {
        return plat::SetCurrentFolder(WithSlashes(folder)) ? 0 : -1;
    }

    char* GetCurrentDirectory(char* buffer, std::size_t size) override {
        if (buffer == nullptr || size == 0) return nullptr;
        std::string folder;
        // An equal size is too long as well, since the terminating zero needs a byte: a 1024-byte
        // buffer holds a folder of at most 1023.
        if (!plat::GetCurrentFolder(folder) || folder.size() >= size) {
            buffer[0] = '\0';
            return nullptr;
        }
        std::memcpy(buffer, folder.c_str(), folder.size() + 1);
        return buffer;
    }

    // This answer makes PushCurrentDirectory keep the directory lock until the matching pop.
    bool HasPrivateCurrentDirectory() override { return false; }

    int Rename(const std::string& from, const std::string& to) override {
        return std::rename(WithSlashes(from).c_str(), WithSlashes(to).c_str()) == 0 ? 0 : -1;
    }
    int Remove(const std::string& name) override { return std::remove(WithSlashes(name).c_str()) == 0 ? 0 : -1; }
};

}  // namespace

int FileSystem::Rename(const std::string&, const std::string&) { return -1; }
int FileSystem::Remove(const std::string&) { return -1; }

FileSystem* GetFileSystem() {
    // Built once, on the first call, even when threads race; callers must not delete it.
    static StandardFileSystem standard;
    return &standard;
}
