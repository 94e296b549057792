#include "mainframe/InterpreterCheck.h"

#include <chrono>
#include <utility>

#include "mainframe/ProgramFolders.h"

InterpreterCheck& InterpreterCheck::Program() {
    static InterpreterCheck check;
    return check;
}

InterpreterCheck::~InterpreterCheck() { WaitForCheck(); }

InterpreterCheck::Checked InterpreterCheck::Check(const std::string& interpreter) {
    Checked checked{interpreter, {}, {}};
    checked.problem = InterpreterProblem(interpreter, checked.stamps);
    return checked;
}

void InterpreterCheck::WaitForCheck() {
    if (pending_.valid()) pending_.wait();
}

InterpreterCheck::Verdict InterpreterCheck::Problem(const std::string& interpreter) {
    if (pending_.valid()) {
        if (pending_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return {{}, true};
        kept_ = pending_.get();
        haveKept_ = true;
        if (kept_.interpreter == interpreter) return {kept_.problem, false};
    }
    if (!haveKept_ || kept_.interpreter != interpreter) return {CheckNow(interpreter), false};
    // A walk that found a fault stopped there, so its stamps do not cover what was at fault:
    // such a verdict is walked again each time, as is one whose stamps changed.
    if (kept_.problem.empty() && plat::StampsHold(kept_.stamps)) return {{}, false};
    pending_ = std::async(std::launch::async, &InterpreterCheck::Check, interpreter);
    return {{}, true};
}

std::string InterpreterCheck::CheckNow(const std::string& interpreter) {
    WaitForCheck();
    if (pending_.valid()) pending_.get();
    kept_ = Check(interpreter);
    haveKept_ = true;
    return kept_.problem;
}
