#include "plat/folders.h"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace plat {

bool GetCurrentFolder(std::string& folder) {
    std::string buffer(256, '\0');
    for (;;) {
        if (getcwd(buffer.data(), buffer.size()) != nullptr) {
            folder.assign(buffer.c_str());
            return true;
        }
        if (errno != ERANGE) return false;
        buffer.resize(buffer.size() * 2);
    }
}

bool SetCurrentFolder(const std::string& folder) { return chdir(folder.c_str()) == 0; }

namespace {

std::string TakeGString(gchar* text) {
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

bool IsAbsolute(const char* path) { return path && path[0] == '/'; }

}  // namespace

std::string FileUriFromPath(const std::string& path) {
    if (!IsAbsolute(path.c_str())) return {};
    return TakeGString(g_filename_to_uri(path.c_str(), nullptr, nullptr));
}

std::string PathFromFileUri(const std::string& uri) {
    if (uri.rfind("file:", 0) != 0) return {};
    return TakeGString(g_filename_from_uri(uri.c_str(), nullptr, nullptr));
}

// The folder an XDG setting names, else its default below $HOME.
static std::string XdgFolder(const char* setting, const char* belowHome) {
    const char* folder = std::getenv(setting);
    if (IsAbsolute(folder)) return folder;
    const char* home = std::getenv("HOME");
    if (IsAbsolute(home)) return std::string(home) + belowHome;
    return {};
}

std::string UserCacheFolder() { return XdgFolder("XDG_CACHE_HOME", "/.cache"); }

std::string UserConfigFolder() { return XdgFolder("XDG_CONFIG_HOME", "/.config"); }

std::string UserDocumentsFolder() {
    struct stat info {};
    const auto isFolder = [&info](const std::string& path) {
        return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    };
    if (const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS); documents && isFolder(documents))
        return documents;
    const char* home = std::getenv("HOME");
    if (!IsAbsolute(home)) return {};
    const std::string below = std::string(home) + "/Documents";
    return isFolder(below) ? below : std::string(home);
}

bool EnsurePrivateFolder(const std::string& folder) {
    if (folder.empty()) return false;
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) return false;
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) return false;
    if ((info.st_mode & 0077) != 0 && chmod(folder.c_str(), 0700) != 0) return false;
    return true;
}

namespace {

bool IsOwn(const std::string& path, mode_t type) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == type && info.st_uid == geteuid();
}

// The fault of one path as `info` describes it; a sticky folder may be open
// to others when `stickyMayBeOpen`.
TrustIssue IssueOf(const struct stat& info, bool stickyMayBeOpen) {
    if (info.st_uid != geteuid() && info.st_uid != 0) return TrustIssue::OtherOwner;
    const bool open = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (open && !(stickyMayBeOpen && S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX) != 0))
        return TrustIssue::OthersMayWrite;
    return TrustIssue::None;
}

}  // namespace

bool IsOwnFolder(const std::string& path) { return IsOwn(path, S_IFDIR); }

bool IsOwnFile(const std::string& path) { return IsOwn(path, S_IFREG); }

std::string MakePrivateTempFolder(const std::string& prefix) {
    std::error_code error;
    std::filesystem::path system = std::filesystem::temp_directory_path(error);
    if (error) system = "/tmp";
    std::string pattern = (system / (prefix + "XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

PathTrust CheckTrustedPath(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return {TrustIssue::Unreadable, path};
    if (const TrustIssue issue = IssueOf(info, false); issue != TrustIssue::None) return {issue, path};
    char real[PATH_MAX];
    if (realpath(path.c_str(), real) == nullptr) return {TrustIssue::Unreadable, path};
    for (std::filesystem::path above = std::filesystem::path(real).parent_path();;
         above = above.parent_path()) {
        if (stat(above.c_str(), &info) != 0) return {TrustIssue::Unreadable, above.string()};
        if (const TrustIssue issue = IssueOf(info, true); issue != TrustIssue::None) return {issue, above.string()};
        if (above == above.parent_path()) break;
    }
    return {};
}

PathTrust CheckTrustedTree(const std::string& folder) {
    PathTrust trust = CheckTrustedPath(folder);
    if (trust.issue != TrustIssue::None) return trust;
    namespace fs = std::filesystem;
    std::error_code error;
    fs::recursive_directory_iterator entries(folder, fs::directory_options::skip_permission_denied, error);
    if (error) return {TrustIssue::Unreadable, folder};
    for (const fs::recursive_directory_iterator end; entries != end;) {
        struct stat info {};
        // A link that leads nowhere gives nothing to run or load.
        if (stat(entries->path().c_str(), &info) == 0) {
            if (const TrustIssue issue = IssueOf(info, false); issue != TrustIssue::None)
                return {issue, entries->path().string()};
        }
        entries.increment(error);
        if (error) return {TrustIssue::Unreadable, folder};
    }
    return {};
}

}  // namespace plat
