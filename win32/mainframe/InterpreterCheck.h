// The backtest interpreter's verdict (InterpreterProblem), kept between runs.
// Walking the interpreter's trees reads thousands of entries; the verdict is
// kept with the stamps of what the walk looked at (the interpreter, the
// folders above it, its venv configuration, the loader's cache, every folder
// of its trees), and a run only compares those stamps. When one changed, the
// walk runs again on a worker thread and the run waits for its verdict: the
// UI thread never walks a tree while the program runs.
#pragma once

#include <future>
#include <string>
#include <vector>

#include "plat/folders.h"

class InterpreterCheck {
public:
    struct Verdict {
        std::string problem;    // InterpreterProblem's line; "" when the interpreter may run
        bool checking = false;  // the walk runs again: no verdict yet
    };

    // The one check of the program: start-up fills it, both code windows ask it.
    static InterpreterCheck& Program();

    // The verdict on `interpreter`. With none kept for this interpreter yet, a
    // walk here and now (CheckNow). A kept pass while every stamp holds.
    // Otherwise (a stamp changed, or the kept verdict is a fault, whose walk
    // stopped at it) `checking`, while a walk on a worker thread gives the
    // new verdict, which the first call after it ends returns.
    Verdict Problem(const std::string& interpreter);

    // Walks now, on the calling thread, and keeps the verdict (the start-up's
    // gate, which must not pass while a check is under way).
    std::string CheckNow(const std::string& interpreter);

    // Waits for a walk on the worker thread to end (tests, exit).
    void WaitForCheck();

    ~InterpreterCheck();

private:
    struct Checked {
        std::string interpreter, problem;
        std::vector<plat::PathStamp> stamps;
    };
    static Checked Check(const std::string& interpreter);

    Checked kept_;
    bool haveKept_ = false;
    std::future<Checked> pending_;
};
