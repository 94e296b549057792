/*
 * Starts child processes on Linux, joins their standard streams to pipes, and tracks a child until
 * its exit status is collected. The pipe functions work on plain descriptors, with kNoPipe for
 * "none", and such ends can go into a SpawnRequest. SpawnSetup and ChildEnvironmentBlock gather
 * what posix_spawnp needs and live only around that call. Afterwards Process asks about its child
 * through Reap alone, so the status is collected once and remembered in ended_ and exitCode_.
 */
#include "plat/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "plat/environment.h"

namespace plat {

bool CreatePipe(PipeEnd& readEnd, PipeEnd& writeEnd) {
    int ends[2];
    // Both ends are close-on-exec, so a child keeps only the ends that SpawnSetup duplicates for
    // it. A write end left open in some other child would keep the reader from seeing the end.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        readEnd = writeEnd = kNoPipe;
        return false;
    }
    readEnd = ends[0];
    writeEnd = ends[1];
    return true;
}

void ClosePipe(PipeEnd& end) {
    if (end != kNoPipe) ::close(end);
    end = kNoPipe;
}

bool SetPipeCapacity(PipeEnd end, std::size_t bytes) {
    return end != kNoPipe && ::fcntl(end, F_SETPIPE_SZ, static_cast<int>(bytes)) >= 0;
}

std::size_t PipeBytesAvailable(PipeEnd readEnd) {
    int available = 0;
    if (readEnd == kNoPipe || ::ioctl(readEnd, FIONREAD, &available) != 0 || available < 0) return 0;
    return static_cast<std::size_t>(available);
}

bool WaitPipeReadable(PipeEnd readEnd, std::uint32_t timeoutMs) {
    if (readEnd == kNoPipe) return false;
    pollfd entry{readEnd, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&entry, 1, static_cast<int>(timeoutMs));
    } while (ready < 0 && errno == EINTR);
    // poll reports a hang-up or error even though only POLLIN was asked for, so true does not
    // promise bytes; PipeAtEnd builds on that.
    return ready > 0;
}

bool PipeAtEnd(PipeEnd readEnd) {
    // Readable (bytes or a hang-up) and then nothing waits: only a hang-up
    // makes a pipe readable with no bytes, and nothing arrives after it.
    return readEnd != kNoPipe && WaitPipeReadable(readEnd, 0) && PipeBytesAvailable(readEnd) == 0;
}

long ReadPipe(PipeEnd readEnd, void* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = ::read(readEnd, buffer, size);
        // For a non-zero size, 0 means every write end is closed and -1 an error; a positive count
        // may be less than size.
        if (got >= 0 || errno != EINTR) return static_cast<long>(got);
    }
}

bool WritePipe(PipeEnd writeEnd, const void* data, std::size_t size) {
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t put = ::write(writeEnd, next, size);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write may take only part: with 10 bytes and put at 4, the next round sends the
        // remaining 6. False can therefore come after some bytes went out.
        next += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

namespace {

// File actions and attributes of one spawn, released on every path.
class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attributes_);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    bool Prepare(const SpawnRequest& request) {
        const PipeEnd ends[3] = {request.input, request.output, request.error};
        for (int target = 0; target < 3; ++target) {
            // The duplicate made on 0, 1 or 2 is not close-on-exec, so it survives into the
            // program while the original closes. A missing end becomes /dev/null rather than the
            // parent's own stream.
            const int result = ends[target] != kNoPipe
                ? posix_spawn_file_actions_adddup2(&actions_, ends[target], target)
                : posix_spawn_file_actions_addopen(&actions_, target, "/dev/null", target == 0 ? O_RDONLY : O_WRONLY, 0);
            if (result != 0) return false;
        }
        if (!request.folder.empty() && posix_spawn_file_actions_addchdir_np(&actions_, request.folder.c_str()) != 0) {
            return false;
        }
        // Default signal handling in the child, in a process group of its own.
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attributes_, &none);
        posix_spawnattr_setsigdefault(&attributes_, &all);
        posix_spawnattr_setpgroup(&attributes_, 0);
        // The settings above take effect only through these flags. Group 0 means a group numbered
        // like the child's own id, which Terminate relies on when it signals -id_.
        return posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                                          POSIX_SPAWN_SETPGROUP) == 0;
    }

    const posix_spawn_file_actions_t* Actions() const { return &actions_; }
    const posix_spawnattr_t* Attributes() const { return &attributes_; }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

// The environment of a child as posix_spawn takes it; the entries live as
// long as this object.
class ChildEnvironmentBlock {
public:
    explicit ChildEnvironmentBlock(const std::vector<std::string>& passedSecrets)
        : entries_(ChildEnvironment(passedSecrets)) {
        // These point into the strings of entries_, so entries_ must not change afterwards; a null
        // pointer ends the list.
        for (std::string& entry : entries_) pointers_.push_back(entry.data());
        pointers_.push_back(nullptr);
    }
    char** Get() { return pointers_.data(); }

private:
    std::vector<std::string> entries_;
    std::vector<char*> pointers_;
};

int ExitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child killed by SIGKILL, signal 9, reports 137, as shells do.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

}  // namespace

Process::~Process() { Release(); }

bool Process::Spawn(const SpawnRequest& request) {
    // Ends and forgets any earlier child first, so one that still runs is killed even when the new
    // request then fails.
    Release();
    if (request.argv.empty()) return false;
    SpawnSetup setup;
    if (!setup.Prepare(request)) return false;
    std::vector<char*> argv;
    for (const std::string& argument : request.argv) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    ChildEnvironmentBlock environment(request.secrets);
    if (posix_spawnp(&child, argv[0], setup.Actions(), setup.Attributes(), argv.data(), environment.Get()) != 0)
        return false;
    id_ = child;
    ended_ = false;
    exitCode_ = 0;
    return true;
}

bool Process::Reap(bool block) {
    if (id_ <= 0) return false;
    if (ended_) return true;
    int status = 0;
    pid_t result;
    do {
        // With WNOHANG a running child gives 0, which matches neither branch below and leaves
        // ended_ false. Until it is collected, an ended child keeps its id, so id_ cannot come to
        // name another process.
        result = ::waitpid(id_, &status, block ? 0 : WNOHANG);
    } while (result < 0 && errno == EINTR);
    if (result == id_) {
        ended_ = true;
        exitCode_ = ExitCodeOf(status);
    } else if (result < 0) {
        // Reaped elsewhere (or never ours): nothing more to learn.
        ended_ = true;
        exitCode_ = 1;
    }
    return ended_;
}

bool Process::WaitForExit(std::uint32_t timeoutMs) {
    if (id_ <= 0) return false;
    if (Reap(false)) return true;
    // A process descriptor becomes readable when the child ends, so poll sleeps until then or
    // until the time-out.
    const int watch = static_cast<int>(::syscall(SYS_pidfd_open, id_, 0));
    if (watch >= 0) {
        pollfd entry{watch, POLLIN, 0};
        int ready;
        do {
            ready = ::poll(&entry, 1, static_cast<int>(timeoutMs));
        } while (ready < 0 && errno == EINTR);
        ::close(watch);
        return Reap(false);
    }
    // Without process descriptors: look again every millisecond.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (Reap(false)) return true;
    }
    return false;
}

bool Process::ExitCode(int& code) {
    if (id_ <= 0) return false;
    code = Reap(false) ? exitCode_ : kStillActive;
    return true;
}

void Process::Terminate(int exitCode) {
    // A child that already ended keeps its own exit code and gets no signal, since its id may be
    // in use again.
    if (id_ <= 0 || Reap(false)) return;
    ::kill(-id_, SIGKILL);
    ::kill(id_, SIGKILL);
    // Blocks until the child is collected. Reap stores 137 for a child that died of the kill, and
    // the next line replaces it with the caller's code.
    Reap(true);
    exitCode_ = exitCode;
}

void Process::Release() {
    Terminate(1);
    id_ = 0;
    ended_ = false;
    exitCode_ = 0;
}

bool OpenWithShell(const std::string& target) {
    std::string program = "xdg-open";
    std::string argument = target;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    ChildEnvironmentBlock environment({});
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environment.Get()) != 0) return false;
    // Reaped in the background so no zombie stays; the opener's result is not ours.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

}  // namespace plat
