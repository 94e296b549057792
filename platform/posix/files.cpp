#include "plat/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace plat {
namespace {

bool WriteAll(int fd, const void* bytes, std::size_t length) {
    const char* next = static_cast<const char*>(bytes);
    while (length > 0) {
        const ssize_t written = ::write(fd, next, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        next += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

void SyncFolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

bool ReplaceFile(const std::string& path, const void* bytes, std::size_t length, FileSync sync) {
    std::string target = path;
    std::replace(target.begin(), target.end(), '\\', '/');
    if (target.empty() || target.back() == '/') return false;

    // mkstemp creates the file with mode 0600 and a name nobody else holds.
    std::string temporary = target + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool written = WriteAll(fd, bytes, length) && (sync == FileSync::None || ::fsync(fd) == 0);
    written = (::close(fd) == 0) && written;
    if (written && ::rename(temporary.c_str(), target.c_str()) == 0) {
        // The new name is on disk too once the folder is: a crash right after
        // the rename then finds the new file, never the old one again.
        if (sync == FileSync::ToDisk) SyncFolderOf(target);
        return true;
    }
    ::unlink(temporary.c_str());
    return false;
}

}  // namespace plat
