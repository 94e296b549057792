// Child processes with pipes. A child is started from an argument list (never
// through a shell) in a given folder with the program's environment less its
// secret settings (plat/environment.h). Pipe ends that the program keeps are
// never inherited by children.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// A pipe end; -1 when not open.
using PipeEnd = int;
inline constexpr PipeEnd kNoPipe = -1;

// The exit code reported while a child still runs.
inline constexpr int kStillActive = 259;

// Creates a pipe. False (both ends kNoPipe) when the system refuses one.
bool CreatePipe(PipeEnd& readEnd, PipeEnd& writeEnd);
// Asks the system to let the pipe hold up to `bytes` (it may grant less);
// false when it refuses every change.
bool SetPipeCapacity(PipeEnd end, std::size_t bytes);
// Closes the end when open and sets it to kNoPipe.
void ClosePipe(PipeEnd& end);
// Bytes waiting in the pipe, without reading or blocking; 0 on error.
std::size_t PipeBytesAvailable(PipeEnd readEnd);
// Waits up to `timeoutMs` for bytes (or the pipe's end) to read; true when
// a read would not block.
bool WaitPipeReadable(PipeEnd readEnd, std::uint32_t timeoutMs);
// True when every write end of the pipe has been closed and nothing is left
// to read: the writer's output has ended. Never blocks.
bool PipeAtEnd(PipeEnd readEnd);
// Reads up to `size` bytes; -1 on error, 0 at the end of the pipe. Blocks when
// nothing is waiting.
long ReadPipe(PipeEnd readEnd, void* buffer, std::size_t size);
// Writes all bytes unless an error occurs; false then.
bool WritePipe(PipeEnd writeEnd, const void* data, std::size_t size);

struct SpawnRequest {
    // argv[0] is the program: a path, or a name searched on PATH.
    std::vector<std::string> argv;
    // The child's working folder; empty keeps the program's current folder.
    std::string folder;
    // The child's standard input, output and error; kNoPipe leaves that one
    // connected to /dev/null.
    PipeEnd input = kNoPipe;
    PipeEnd output = kNoPipe;
    PipeEnd error = kNoPipe;
    // The names of the secret settings the child inherits (none unless its
    // starter names them: the backtest's Python gets the SDK's keys).
    std::vector<std::string> secrets{};
};

// A started child. The child runs in a process group of its own, so ending it
// also ends what it started.
class Process {
public:
    Process() = default;
    ~Process();  // ends a child still running (exit code 1)
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // False when the program cannot be started (not found, not executable,
    // folder missing, no process left).
    bool Spawn(const SpawnRequest& request);
    bool IsStarted() const { return id_ > 0; }
    int Id() const { return id_; }

    // Waits up to `timeoutMs` for the child to end; true when it has ended.
    bool WaitForExit(std::uint32_t timeoutMs);
    // The exit code, or kStillActive while it runs. A child ended by a signal
    // reports 128 + the signal number, except one ended by Terminate, which
    // reports the code given there. False when no child was started.
    bool ExitCode(int& code);
    // Ends the child (and its process group) at once and reaps it.
    void Terminate(int exitCode);
    // Forgets the child; one still running is terminated with exit code 1.
    void Release();

private:
    bool Reap(bool block);

    int id_ = 0;
    bool ended_ = false;
    int exitCode_ = 0;
};

// Opens a web address or a file with the desktop's default program
// (xdg-open, started directly with the target as its one argument, no shell).
// False when xdg-open cannot be started; its own result is not awaited.
bool OpenWithShell(const std::string& target);

}  // namespace plat
