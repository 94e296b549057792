#include "mainframe/ProgramFolders.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "plat/folders.h"

namespace fs = std::filesystem;

namespace {

bool WriteMarker(const fs::path& folder) {
    std::FILE* file = std::fopen((folder / kTempFolderMarker).c_str(), "wbx");
    if (file == nullptr) return false;
    return std::fclose(file) == 0;
}

// Ours: a real folder of this user holding our marker (a regular file of this
// user). A folder others could read or write is closed again before use.
bool IsMarked(const fs::path& folder) {
    return plat::IsOwnFolder(folder.string()) && plat::IsOwnFile((folder / kTempFolderMarker).string()) &&
           plat::EnsurePrivateFolder(folder.string());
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

// The line for the member that names what is wrong with a path; "" when
// nothing is.
std::string Describe(const plat::PathTrust& trust) {
    switch (trust.issue) {
        case plat::TrustIssue::None: return std::string();
        case plat::TrustIssue::Unreadable: return "「" + trust.path + "」無法讀取";
        case plat::TrustIssue::OtherOwner: return "「" + trust.path + "」屬於其他使用者";
        case plat::TrustIssue::OthersMayWrite: return "「" + trust.path + "」可由其他使用者寫入";
    }
    return std::string();
}

bool Exists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

}  // namespace

std::string BaseFolderProblem(const std::string& base) {
    const fs::path folder = base;
    std::string problem = Describe(plat::CheckTrustedPath(base));
    // Every file below them is run or loaded: the interpreter's modules, the SDK.
    for (const char* name : {"python", "KestoLocal"}) {
        if (problem.empty() && Exists(folder / name)) problem = Describe(plat::CheckTrustedTree(folder / name));
    }
    // The interpreter itself where it really lives (a venv's links lead out of `python`).
    if (problem.empty() && Exists(folder / kInterpreterPath))
        problem = Describe(plat::CheckTrustedPath(folder / kInterpreterPath));
    return problem;
}

// The member's strategies and settings are for the member alone.
bool PrepareSaveFolder(const std::string& base, std::string& saveFolder) {
    saveFolder = base + "/save";
    std::error_code error;
    return plat::EnsurePrivateFolder(saveFolder) || fs::is_directory(saveFolder, error);
}

std::string PrepareTempFolder(const std::string& base, bool& isPrivate) {
    isPrivate = false;
    const fs::path folder = fs::path(base) / "temp";
    std::error_code error;
    if (!fs::exists(fs::symlink_status(folder, error))) {
        if (plat::EnsurePrivateFolder(folder.string()) && WriteMarker(folder)) return folder.string();
    } else if (IsMarked(folder) && EmptyMarkedFolder(folder)) {
        return folder.string();
    }
    isPrivate = true;
    return plat::MakePrivateTempFolder("tarnwick-temp-");
}

void RemovePrivateTempFolder(const std::string& folder) {
    if (folder.empty()) return;
    std::error_code error;
    fs::remove_all(folder, error);
}
