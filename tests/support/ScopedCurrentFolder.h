// Makes a folder the process's current folder for one scope, and goes back to
// the folder it left when the scope ends, however the scope ends (a failed
// ASSERT returns early): the cases that share a process never see another
// case's folder.
#pragma once

#include <filesystem>
#include <system_error>

namespace testsupport {

class ScopedCurrentFolder {
public:
    explicit ScopedCurrentFolder(const std::filesystem::path& folder) : saved_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ScopedCurrentFolder(const ScopedCurrentFolder&) = delete;
    ScopedCurrentFolder& operator=(const ScopedCurrentFolder&) = delete;
    ~ScopedCurrentFolder() {
        std::error_code ignored;
        std::filesystem::current_path(saved_, ignored);
    }

private:
    std::filesystem::path saved_;
};

}  // namespace testsupport
