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

bool IsMarked(const fs::path& folder) {
    std::error_code error;
    return IsRealFolder(folder) &&
           fs::symlink_status(folder / kTempFolderMarker, error).type() == fs::file_type::regular;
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
