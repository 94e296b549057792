#include "mainframe/ProgramFolders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool IsRealFolder(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() == fs::file_type::directory;
}

bool OwnedByUs(const fs::path& path, mode_t type) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == type && info.st_uid == ::geteuid();
}

// Ours: a real folder of this user holding our marker (a regular file of this
// user). A folder others could read or write is closed again before use.
bool IsMarked(const fs::path& folder) {
    if (!OwnedByUs(folder, S_IFDIR) || !OwnedByUs(folder / kTempFolderMarker, S_IFREG)) return false;
    struct stat info {};
    return ::lstat(folder.c_str(), &info) == 0 && ((info.st_mode & 0077) == 0 || ::chmod(folder.c_str(), 0700) == 0);
}

bool WriteMarker(const fs::path& folder) {
    std::FILE* file = std::fopen((folder / kTempFolderMarker).c_str(), "wbx");
    if (file == nullptr) return false;
    return std::fclose(file) == 0;
}

// Removes every entry but the marker; remove_all deletes a link, never what it
// points to.
bool EmptyMarkedFolder(const fs::path& folder) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return false;
    bool whole = true;
    for (const fs::directory_entry& entry : entries) {
        if (entry.path().filename() == kTempFolderMarker) continue;
        std::error_code removeError;
        fs::remove_all(entry.path(), removeError);
        if (removeError) whole = false;
    }
    return whole;
}

std::string MakePrivateFolder() {
    std::error_code error;
    fs::path system = fs::temp_directory_path(error);
    if (error) system = "/tmp";
    std::string pattern = (system / "tarnwick-temp-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return std::string();
    return pattern;
}

}  // namespace

bool PrepareSaveFolder(const std::string& base, std::string& saveFolder) {
    saveFolder = base + "/save";
    std::error_code error;
    fs::create_directory(saveFolder, error);
    return IsRealFolder(saveFolder) || fs::is_directory(saveFolder, error);
}

std::string PrepareTempFolder(const std::string& base, bool& isPrivate) {
    isPrivate = false;
    const fs::path folder = fs::path(base) / "temp";
    std::error_code error;
    if (!fs::exists(fs::symlink_status(folder, error))) {
        if (::mkdir(folder.c_str(), 0700) == 0 && WriteMarker(folder)) return folder.string();
    } else if (IsMarked(folder) && EmptyMarkedFolder(folder)) {
        return folder.string();
    }
    isPrivate = true;
    return MakePrivateFolder();
}

void RemovePrivateTempFolder(const std::string& folder) {
    if (folder.empty()) return;
    std::error_code error;
    fs::remove_all(folder, error);
}
