// What the program learns about itself and its machine: its version block
// (product name and version), the machine's identifier, the operating
// system's version, and whether another instance of it already runs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace plat {

// The program's version block. ProductName is wide text (UTF-16), as the
// program keeps its title; either entry may be missing.
struct VersionBlock {
    std::optional<std::u16string> productName;
    std::optional<std::string> productVersion;
};

// Fills `block` from the program's version block; false when the program has
// none. The block is fixed when the program is built.
bool ReadVersionBlock(VersionBlock& block);

// Tests: answer ReadVersionBlock with `block` (std::nullopt: a program built
// without a version block) until UseBuiltInVersionBlock is called.
void OverrideVersionBlock(std::optional<VersionBlock> block);
void UseBuiltInVersionBlock();

inline constexpr const char* kMachineIdFile = "/etc/machine-id";

// The machine's identifier from `idFile` (32 hexadecimal digits) in GUID
// form: 8-4-4-4-12 lower-case digits. False, with `guid` unchanged, when the
// file cannot be read or does not hold such an identifier.
bool ReadMachineGuid(std::string& guid, const char* idFile = kMachineIdFile);

// The operating system's major and minor version (the kernel release); false,
// with both 0, when it cannot be read.
bool GetOsVersion(int& major, int& minor);

}  // namespace plat

// ---- One running instance per user ----

namespace plat {

enum class InstanceClaim {
    First,    // this process is the running instance
    Running,  // another process of the same title, or of the same base folder, runs for this user
    Failed,   // the title's lock or its folder could not be made safely (a base folder's lock taken still holds)
};

// The program runs once per user and title. The running instance holds an
// exclusive lock (flock) on a file in the user's runtime folder
// ($XDG_RUNTIME_DIR when it is a real folder of the user's with mode 0700,
// else a 0700 folder of ours in the data folder: PrivateRuntimeFolder); the
// file's name comes from a hash of the title, so any title makes a safe name.
// Beside the lock it listens on a Unix socket of the same name, on which a
// second start asks it to bring its main window to the front; where that
// socket's path is longer than a socket address holds (107 bytes; a data
// folder deeper than about 50 characters), the lock still holds and a second
// start ends without bringing the first to the front.
//
// The lock goes with the process, so a crashed instance never blocks the next
// start; its stale socket file is replaced by the next first instance.
//
// The runtime folder differs with the start's environment (one started with
// $XDG_RUNTIME_DIR, one without): given the program's base folder, whose
// temp folder every start empties, the instance also holds a lock on a file
// of that folder (kBaseLockName, mode 0600, made when missing), so every
// start of one base folder meets the same lock whatever its environment. A
// base folder where that file cannot be had (one this user cannot write, a
// file there that is not this user's regular file) leaves only the title's lock.
inline constexpr const char* kBaseLockName = ".tarnwick-instance.lock";

class SingleInstance {
public:
    // `folder` empty: the user's runtime folder as above. `baseFolder` empty:
    // no lock in a base folder.
    explicit SingleInstance(const std::string& title, const std::string& folder = "",
                            const std::string& baseFolder = "");
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;
    // Stops listening and gives the lock up.
    ~SingleInstance();

    InstanceClaim Claim();
    // Second start: asks the running instance to show its window. False when
    // it does not answer within `timeoutMs` (it may be starting or ending).
    bool AskRunningToShow(std::uint32_t timeoutMs = 2000);
    // First instance: from now on each request of a second start calls
    // `onShow` on a listener thread of its own. A caller that touches windows
    // posts from there (plat/ui_queue.h). Requests come only from processes
    // of the same user.
    bool ListenForShowRequests(std::function<void()> onShow);

    const std::string& LockPath() const { return lockPath_; }
    // The lock file in the base folder; "" without a base folder.
    const std::string& BaseLockPath() const { return baseLockPath_; }
    const std::string& SocketPath() const { return socketPath_; }

private:
    bool PrepareFolder();
    // Takes the base folder's lock: false when another start holds it.
    bool ClaimBaseFolder();
    void Listen();
    void StopListening();

    std::string folder_;
    std::string lockPath_;
    std::string socketPath_;
    std::string baseLockPath_;
    int lockFd_ = -1;
    int baseLockFd_ = -1;
    int listenFd_ = -1;
    int stopFd_[2] = {-1, -1};
    bool ownsSocket_ = false;
    std::function<void()> onShow_;
    std::thread listener_;
};

// The per-user folder for the lock of `title` when $XDG_RUNTIME_DIR is unset
// or not privately the user's: <data folder>/tarnwick/run (plat::UserDataFolder),
// made 0700 with any missing parents at the claim; only without a data folder
// (neither $XDG_DATA_HOME nor $HOME absolute) <temporary folder>/tarnwick-<uid>-<hash of title>.
// A folder there that is not privately ours (another account's, open to
// others, a link) is refused: the program then runs without the lock.
std::string PrivateRuntimeFolder(const std::string& title);
// 64-bit FNV-1a of the title as 16 lower-case hexadecimal digits.
std::string TitleHash(const std::string& title);

}  // namespace plat
