// Runs a console program as a child process with its standard input on one
// pipe and its standard output and error together on another, and lets the
// owner poll that output without blocking. The program keeps only its own
// ends of the pipes, so the output ends when the child and what it started
// have closed theirs.
//
// The program has at most one child at a time, whichever runner started it:
// starting or closing any runner ends the child still running (exit code 1).
// All calls come from the UI thread.
#pragma once

#include <string>
#include <vector>

#include "plat/process.h"

class ChildProcess {
public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts the command line (program and arguments, split by the Windows
    // rules for quotes and backslashes; no shell is involved) in the
    // program's current folder. True when the child was created.
    bool Start(const std::string& commandLine);
    // The same with the arguments already split.
    bool Start(const std::vector<std::string>& arguments);
    // False when there is no child; otherwise its exit code, or
    // plat::kStillActive while it runs.
    bool GetExitCode(int& exitCode);
    // Waits up to 100 ms for the child to end; false without a child.
    bool IsFinished();
    // True once the child's output has ended: every pipe it writes to was
    // closed by it (and by whatever it started) and all was read. True
    // without pipes. Never blocks.
    bool OutputEnded() const;
    // Replaces `text` with the output waiting now; false (text unchanged)
    // when nothing waits. Never blocks. With separate errors, standard output
    // comes first, then standard error.
    bool ReadOutput(std::string& text);
    // From the next Start on, standard error goes into a pipe of its own, so
    // a caller can tell what the child printed from its error reports.
    void SeparateErrors(bool separate) { separateErrors_ = separate; }
    // Replaces `output` and `errors` with what waits on each stream (errors
    // stays empty unless they are separate); false when nothing waits.
    bool ReadStreams(std::string& output, std::string& errors);
    // Ends the child (exit code 1) and closes this runner's pipes.
    void Close();

private:
    plat::PipeEnd stdinRead_ = plat::kNoPipe;
    plat::PipeEnd stdinWrite_ = plat::kNoPipe;
    plat::PipeEnd outputRead_ = plat::kNoPipe;
    plat::PipeEnd outputWrite_ = plat::kNoPipe;
    plat::PipeEnd errorRead_ = plat::kNoPipe;
    plat::PipeEnd errorWrite_ = plat::kNoPipe;
    bool separateErrors_ = false;
};

// Splits a command line as Windows programs do: blanks separate arguments,
// double quotes group, 2n backslashes before a quote give n backslashes and
// the quote acts, 2n+1 give n and a literal quote; other backslashes stay.
std::vector<std::string> SplitCommandLine(const std::string& commandLine);
