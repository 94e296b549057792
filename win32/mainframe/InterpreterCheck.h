// The verdict on the code a backtest runs, kept between runs: the base
// folder's "python" and "KestoLocal" and the interpreter's own trees
// (InterpreterProblem). Walking them reads thousands of entries; the verdict
// is kept with the stamps of what the walk looked at (the base folder and the
// folders above it, the interpreter, its venv configuration, the loader's
// cache, every folder of the trees) and a watch on every folder it walked (a
// file's mode changes no folder's stamp), and a run only compares the stamps
// and reads the watch. When either tells of a change, the walk runs again as
// a task of the program's scheduler, which posts MSG_INTERPRETER_VERDICT to
// the window that asked once there is a verdict: the UI thread never walks a
// tree while the program runs. The kept verdict's watch is dropped before a
// walk starts (the walk watches anew, each folder before it reads it), so
// the program holds one set of watches, not two. When the user's watches run
// out, the program says so once and from then on walks at each run, with no
// watch.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plat/folders.h"
#include "plat/window.h"

// Posted to the window that asked when a walk it waits for has a verdict
// (wParam and lParam 0); the window asks again (InterpreterCheck::Problem).
inline constexpr std::uint32_t MSG_INTERPRETER_VERDICT = 0x0A01;

class InterpreterCheck {
public:
    struct Verdict {
        std::string problem;    // the line for the member; "" when the run may go
        bool checking = false;  // the walk runs again: no verdict yet
    };

    // The one check of the program: start-up fills it, both code windows ask it.
    static InterpreterCheck& Program();

    // The verdict on running `interpreter` with the code of the base folder
    // `base`. With none kept for these yet, a walk here and now (CheckNow). A
    // kept pass while every stamp holds and the watch saw nothing. Otherwise
    // (something changed, or the kept verdict is a fault, whose walk stopped
    // at it) `checking`, while a task of GlobalScheduler walks (on this thread
    // when there is no scheduler); the first call after it ends returns its
    // verdict, and `notify` (when given) is posted MSG_INTERPRETER_VERDICT.
    Verdict Problem(const std::string& interpreter, const std::string& base,
                    plat::WindowId notify = plat::kNoWindow);

    // Walks now, on the calling thread, and keeps the verdict (the start-up's
    // gate, which must not pass while a check is under way).
    std::string CheckNow(const std::string& interpreter, const std::string& base);

    // Waits for a walk handed to the scheduler to end, or to be dropped with
    // the scheduler (tests, exit).
    void WaitForCheck();

    InterpreterCheck() = default;
    InterpreterCheck(const InterpreterCheck&) = delete;
    InterpreterCheck& operator=(const InterpreterCheck&) = delete;
    ~InterpreterCheck();

    // What one walk found and what tells that it still holds.
    struct Checked {
        std::string interpreter, base, problem;
        std::vector<plat::PathStamp> stamps;
        std::shared_ptr<plat::FolderWatch> watch;
    };
    // One walk, on any thread; with `watching`, it watches what it walks.
    static Checked Check(const std::string& interpreter, const std::string& base, bool watching = true);
    // A walk handed to the scheduler, shared with its task.
    struct Walk;

private:
    bool StillHolds();
    // Keeps `checked` as the verdict, telling (once) when its watch ran out.
    void Keep(Checked checked);

    Checked kept_;
    bool haveKept_ = false;
    bool watchesRanOut_ = false;
    std::shared_ptr<Walk> pending_;
};
