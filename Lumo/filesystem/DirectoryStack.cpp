#include "cslock/CS_Lock.h"
#include "filesystem/FileSystem.h"

#include <map>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kFolderBufferSize = 1024;

CS_Lock& DirectoryLock() {
    static CS_Lock lock;
    return lock;
}

// Saved folders per thread, newest last. std::map keeps each list at a fixed
// address, so a thread may use its own list after releasing the lock.
std::vector<std::string>& ThreadFolders() {
    static std::map<std::thread::id, std::vector<std::string>> folders;
    return folders[std::this_thread::get_id()];
}

std::string CurrentFolder() {
    char buffer[kFolderBufferSize];
    // A folder too long for the buffer is saved as "": restoring it fails and
    // leaves the folder unchanged, but pushes and pops stay paired.
    GetFileSystem()->GetCurrentDirectory(buffer, sizeof buffer);
    return buffer;
}

}  // namespace

void PushCurrentDirectory() {
    FileSystem* fs = GetFileSystem();
    CS_Lock& lock = DirectoryLock();
    lock.Lock(__FILE__, __LINE__);
    std::vector<std::string>& folders = ThreadFolders();
    // A shared current folder keeps the lock until the matching pop.
    if (fs->HasPrivateCurrentDirectory()) lock.Unlock();
    folders.push_back(CurrentFolder());
}

void PopCurrentDirectory() {
    FileSystem* fs = GetFileSystem();
    CS_Lock& lock = DirectoryLock();
    lock.Lock(__FILE__, __LINE__);
    std::vector<std::string>& folders = ThreadFolders();
    lock.Unlock();
    if (folders.empty()) return;  // no push to match: this thread holds nothing
    fs->SetCurrentDirectory(folders.back());
    folders.pop_back();
    // Release the push's hold only after the folder is restored, so no other
    // thread sees the changed folder.
    if (!fs->HasPrivateCurrentDirectory()) lock.Unlock();
}

std::string GetCurrentDirectoryWithSlash() {
    std::string folder = CurrentFolder();
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
    return folder;
}
