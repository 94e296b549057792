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

// Mode 0700 for a folder others could read or enter.
bool CloseToOthers(const fs::path& folder) {
    struct stat info {};
    return ::lstat(folder.c_str(), &info) == 0 && ((info.st_mode & 0077) == 0 || ::chmod(folder.c_str(), 0700) == 0);
}

// Ours: a real folder of this user holding our marker (a regular file of this
// user). A folder others could read or write is closed again before use.
bool IsMarked(const fs::path& folder) {
    return OwnedByUs(folder, S_IFDIR) && OwnedByUs(folder / kTempFolderMarker, S_IFREG) && CloseToOthers(folder);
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

// What stops the program from trusting `path`: another owner than this user
// or root, or write permission for the group or others. "" when nothing (or
// when an optional path is missing).
std::string TrustProblem(const fs::path& path, bool optional) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return optional ? std::string() : "「" + path.string() + "」無法讀取";
    if (info.st_uid != ::geteuid() && info.st_uid != 0) return "「" + path.string() + "」屬於其他使用者";
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "「" + path.string() + "」可由其他使用者寫入";
    return std::string();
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

std::string BaseFolderProblem(const std::string& base) {
    const fs::path folder = base;
    std::string problem = TrustProblem(folder, false);
    for (const char* name : {"python", "KestoLocal"}) {
        if (problem.empty()) problem = TrustProblem(folder / name, true);
    }
    return problem;
}

// The member's strategies and settings are for the member alone.
bool PrepareSaveFolder(const std::string& base, std::string& saveFolder) {
    saveFolder = base + "/save";
    if (::mkdir(saveFolder.c_str(), 0700) != 0 && OwnedByUs(saveFolder, S_IFDIR)) CloseToOthers(saveFolder);
    std::error_code error;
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
