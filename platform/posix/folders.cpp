#include "plat/folders.h"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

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

bool EnsurePrivateFolder(const std::string& folder) {
    if (folder.empty()) return false;
    if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) return false;
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) return false;
    if ((info.st_mode & 0077) != 0 && chmod(folder.c_str(), 0700) != 0) return false;
    return true;
}

}  // namespace plat
