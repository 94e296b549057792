// The benchmark programs' temporary files: one private folder per run in the
// system's temporary folder (TMPDIR), "tarnwick-bench-XXXXXX", made on first
// use and removed with everything in it when the program ends, whether by
// returning from main, by an uncaught exception, or by SIGINT, SIGTERM or
// SIGHUP (the folder goes first, then the signal ends the program as it would
// have). A benchmark writes its inputs inside it: ScratchFolder() itself, or a
// folder of its own made there by MakeScratchFolder().
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

namespace bench {

namespace detail {

// The folder's path for the handlers, which may touch nothing but plain memory.
inline char scratchPath[PATH_MAX] = {};

// Removes `name` under the folder `parent` with everything in it, using only
// calls that are safe in a signal handler; true when it is gone. A folder is
// read again from its start while a pass removed something, since removing
// entries while reading a folder may skip some; a pass that removes nothing
// (an entry that cannot go) ends it.
inline bool RemoveTreeAt(int parent, const char* name, int depth) {
    if (unlinkat(parent, name, 0) == 0) return true;
    if (depth > 32) return false;
    const int folder = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) return false;
    alignas(8) char entries[4096];
    for (bool removed = true; removed;) {
        removed = false;
        if (lseek(folder, 0, SEEK_SET) != 0) break;
        for (ssize_t length; (length = getdents64(folder, entries, sizeof entries)) > 0;) {
            for (ssize_t at = 0; at < length;) {
                const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
                at += entry->d_reclen;
                if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
                if (RemoveTreeAt(folder, entry->d_name, depth + 1)) removed = true;
            }
        }
    }
    close(folder);
    return unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

inline void RemoveScratch() {
    if (scratchPath[0] != '\0') RemoveTreeAt(AT_FDCWD, scratchPath, 0);
    scratchPath[0] = '\0';
}

inline void RemoveThenDie(int number) {
    RemoveScratch();
    ::signal(number, SIG_DFL);
    ::raise(number);
}

inline void RemoveWhenEnded() {
    std::atexit(RemoveScratch);
    static const std::terminate_handler previous = std::set_terminate([] {
        RemoveScratch();
        if (previous != nullptr) previous();
        std::abort();
    });
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction current {};
        // A handler the program set itself stays.
        if (sigaction(number, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
        struct sigaction action {};
        action.sa_handler = RemoveThenDie;
        sigemptyset(&action.sa_mask);
        sigaction(number, &action, nullptr);
    }
}

}  // namespace detail

// The run's private temporary folder, made on the first call.
inline const std::string& ScratchFolder() {
    static const std::string folder = [] {
        std::error_code error;
        std::filesystem::path system = std::filesystem::temp_directory_path(error);
        if (error) system = "/tmp";
        std::string pattern = (system / "tarnwick-bench-XXXXXX").string();
        if (pattern.size() >= sizeof detail::scratchPath || mkdtemp(pattern.data()) == nullptr) {
            std::fprintf(stderr, "cannot make a folder %s\n", pattern.c_str());
            std::abort();
        }
        std::strcpy(detail::scratchPath, pattern.c_str());
        detail::RemoveWhenEnded();
        return pattern;
    }();
    return folder;
}

// A new folder "<prefix>XXXXXX" inside the run's folder.
inline std::string MakeScratchFolder(const std::string& prefix) {
    std::string pattern = ScratchFolder() + "/" + prefix + "XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "cannot make a folder %s\n", pattern.c_str());
        std::abort();
    }
    return pattern;
}

}  // namespace bench
