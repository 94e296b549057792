#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "plat/folders.h"
#include "plat/sysinfo.h"

namespace plat {
namespace {

constexpr char kShowRequest[] = "show\n";
constexpr char kShowAnswer[] = "ok\n";
constexpr std::uint32_t kPeerTimeoutMs = 1000;

void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Our own folder: a real directory (not a link), owned by us, open to nobody
// else. One that exists in any other form is refused, never repaired.
bool IsPrivateFolder(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 0077) == 0;
}

bool FillAddress(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool WaitFor(int fd, short events, std::uint32_t timeoutMs) {
    pollfd entry{fd, events, 0};
    for (;;) {
        const int ready = poll(&entry, 1, static_cast<int>(timeoutMs));
        if (ready >= 0) return ready > 0 && (entry.revents & events) != 0;
        if (errno != EINTR) return false;
    }
}

// Reads until `expected` arrived whole, a mismatch, the end or the time-out.
bool ReadExactly(int fd, const char* expected, std::uint32_t timeoutMs) {
    const std::size_t length = std::strlen(expected);
    std::size_t have = 0;
    char buffer[16];
    while (have < length) {
        if (!WaitFor(fd, POLLIN, timeoutMs)) return false;
        const ssize_t got = read(fd, buffer, length - have);
        if (got <= 0) return false;
        if (std::memcmp(buffer, expected + have, static_cast<std::size_t>(got)) != 0) return false;
        have += static_cast<std::size_t>(got);
    }
    return true;
}

bool WriteAll(int fd, const char* text) {
    const std::size_t length = std::strlen(text);
    std::size_t sent = 0;
    while (sent < length) {
        const ssize_t put = send(fd, text + sent, length - sent, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        sent += static_cast<std::size_t>(put);
    }
    return true;
}

bool PeerIsSameUser(int fd) {
    ucred peer{};
    socklen_t size = sizeof(peer);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return false;
    return peer.uid == geteuid();
}

}  // namespace

std::string TitleHash(const std::string& title) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char c : title) {
        hash ^= c;
        hash *= 0x100000001b3ull;
    }
    char text[17];
    std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

std::string PrivateRuntimeFolder(const std::string& title) {
    // In the member's own data folder no other account can make the folder
    // first: a name fixed in the shared temporary folder could be taken by
    // anyone, leaving the program without its lock.
    if (const std::string data = UserDataFolder(); !data.empty()) return data + "/tarnwick/run";
    std::error_code error;
    std::string temp = std::filesystem::temp_directory_path(error).string();
    if (error || temp.empty()) temp = "/tmp";
    return temp + "/tarnwick-" + std::to_string(geteuid()) + "-" + TitleHash(title);
}

SingleInstance::SingleInstance(const std::string& title, const std::string& folder, const std::string& baseFolder) {
    const std::string name = "tarnwick-" + TitleHash(title);
    if (!baseFolder.empty()) baseLockPath_ = baseFolder + "/" + kBaseLockName;
    if (!folder.empty()) {
        folder_ = folder;
    } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
               runtime && *runtime == '/' && IsPrivateFolder(runtime)) {
        // The session's runtime folder, when it is the user's own and closed to
        // others; one named by anybody else's setting is not trusted.
        folder_ = runtime;
    } else {
        folder_ = PrivateRuntimeFolder(title);
    }
    lockPath_ = folder_ + "/" + name + ".lock";
    socketPath_ = folder_ + "/" + name + ".sock";
}

SingleInstance::~SingleInstance() {
    StopListening();
    if (ownsSocket_) unlink(socketPath_.c_str());
    CloseFd(listenFd_);
    CloseFd(lockFd_);  // gives up the lock
    CloseFd(baseLockFd_);
}

bool SingleInstance::ClaimBaseFolder() {
    if (baseLockPath_.empty() || baseLockFd_ >= 0) return true;
    // Never follows a link or blocks on a pipe put under the name.
    const int fd = open(baseLockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) return true;  // a base folder this user cannot write: the title's lock alone
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
        close(fd);
        return true;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        close(fd);
        return !held;
    }
    baseLockFd_ = fd;
    return true;
}

bool SingleInstance::PrepareFolder() {
    // The folder in the data folder may be the first of the program's there.
    const std::string parent = std::filesystem::path(folder_).parent_path().string();
    if (!parent.empty() && g_mkdir_with_parents(parent.c_str(), 0700) != 0) return false;
    if (mkdir(folder_.c_str(), 0700) == 0) return true;
    if (errno != EEXIST) return false;
    return IsPrivateFolder(folder_);
}

InstanceClaim SingleInstance::Claim() {
    if (lockFd_ >= 0) return InstanceClaim::First;
    // The base folder's lock first: a start of the same folder in another environment runs.
    if (!ClaimBaseFolder()) return InstanceClaim::Running;
    if (!PrepareFolder()) return InstanceClaim::Failed;
    const int fd = open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return InstanceClaim::Failed;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        close(fd);
        return held ? InstanceClaim::Running : InstanceClaim::Failed;
    }
    lockFd_ = fd;

    // Holding the lock, the socket file of any earlier instance is stale.
    sockaddr_un address{};
    if (!FillAddress(socketPath_, address)) return InstanceClaim::First;
    unlink(socketPath_.c_str());
    listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const mode_t oldMask = umask(0077);
    const bool bound = listenFd_ >= 0 && bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    umask(oldMask);
    if (bound && listen(listenFd_, 4) == 0) {
        ownsSocket_ = true;
    } else {
        CloseFd(listenFd_);  // still the one instance, only unreachable for a second start
    }
    return InstanceClaim::First;
}

bool SingleInstance::AskRunningToShow(std::uint32_t timeoutMs) {
    sockaddr_un address{};
    if (!FillAddress(socketPath_, address)) return false;
    // The running instance may still be binding its socket: try a few times.
    constexpr std::uint32_t kStepMs = 50;
    for (std::uint32_t waited = 0;; waited += kStepMs) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
            const bool answered = WriteAll(fd, kShowRequest) && ReadExactly(fd, kShowAnswer, timeoutMs);
            close(fd);
            return answered;
        }
        close(fd);
        if (waited >= timeoutMs) return false;
        usleep(kStepMs * 1000);
    }
}

bool SingleInstance::ListenForShowRequests(std::function<void()> onShow) {
    if (listenFd_ < 0 || listener_.joinable()) return false;
    if (pipe2(stopFd_, O_CLOEXEC) != 0) return false;
    onShow_ = std::move(onShow);
    listener_ = std::thread([this] { Listen(); });
    return true;
}

void SingleInstance::Listen() {
    for (;;) {
        pollfd entries[2] = {{listenFd_, POLLIN, 0}, {stopFd_[0], POLLIN, 0}};
        if (poll(entries, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (entries[1].revents != 0) return;
        if ((entries[0].revents & POLLIN) == 0) continue;
        int peer = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0) continue;
        if (PeerIsSameUser(peer) && ReadExactly(peer, kShowRequest, kPeerTimeoutMs)) {
            if (onShow_) onShow_();
            WriteAll(peer, kShowAnswer);
        }
        close(peer);
    }
}

void SingleInstance::StopListening() {
    if (listener_.joinable()) {
        const char stop = 1;
        while (write(stopFd_[1], &stop, 1) < 0 && errno == EINTR) {
        }
        listener_.join();
    }
    CloseFd(stopFd_[0]);
    CloseFd(stopFd_[1]);
}

}  // namespace plat
