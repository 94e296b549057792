// The process's current folder. There is one for the whole process: every
// thread sees a change at once (the toolkit's folder stack serialises the
// threads that change it).
#pragma once

#include <string>

namespace plat {

// The current folder as an absolute path; false, with `folder` unchanged,
// when it cannot be read (it was removed, or a parent cannot be searched).
bool GetCurrentFolder(std::string& folder);

// Makes `folder` (relative to the current folder, or absolute) current; false
// when it does not exist or cannot be entered.
bool SetCurrentFolder(const std::string& folder);

// The file: address of an absolute path (every byte that needs it
// percent-encoded: spaces, '#', '%', non-ASCII); "" for a relative path.
std::string FileUriFromPath(const std::string& path);
// The path of a file: address, decoded; "" for any other address.
std::string PathFromFileUri(const std::string& uri);

// The user's cache folder: $XDG_CACHE_HOME, else $HOME/.cache; "" when neither
// is set to an absolute path.
std::string UserCacheFolder();
// The user's configuration folder: $XDG_CONFIG_HOME, else $HOME/.config; ""
// when neither is set to an absolute path.
std::string UserConfigFolder();
// Makes `folder` and missing parents; the folder itself gets mode 0700. True
// only when it is then a real folder (no symbolic link) owned by this user and
// closed to everybody else.
bool EnsurePrivateFolder(const std::string& folder);

}  // namespace plat
