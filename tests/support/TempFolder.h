// A fresh folder of its own for a test, below the system's temporary folder
// (mkdtemp, so tests that run at the same time never share one), removed with
// everything in it when the object goes. With kMakeCurrent it is also the
// working folder until then.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

namespace testsupport {

class TempFolder {
public:
    enum Use { kKeepCurrent, kMakeCurrent };

    explicit TempFolder(Use use = kKeepCurrent) {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarnwick-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "cannot create a temporary folder from " << pattern;
            return;
        }
        root_ = pattern;
        if (use == kMakeCurrent) {
            original_ = std::filesystem::current_path();
            std::filesystem::current_path(root_);
        }
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!original_.empty()) std::filesystem::current_path(original_, ignored);
        if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Root() const { return root_; }
    std::string Path(const std::string& name) const { return (root_ / name).string(); }
    // Writes `bytes` to a file of the folder and returns its path.
    std::string Write(const std::string& name, const std::string& bytes) const {
        std::ofstream(Path(name), std::ios::binary) << bytes;
        return Path(name);
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(Path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::filesystem::path root_;
    std::filesystem::path original_;  // the working folder to restore, when changed
};

// A GoogleTest fixture with a temporary folder of its own (`folder_`).
class TempFolderTest : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return temp_.Path(name); }
    std::string Write(const std::string& name, const std::string& bytes) const { return temp_.Write(name, bytes); }
    std::string Read(const std::string& name) const { return temp_.Read(name); }

    TempFolder temp_;
    const std::filesystem::path folder_ = temp_.Root();
};

}  // namespace testsupport
