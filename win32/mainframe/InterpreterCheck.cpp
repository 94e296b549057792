#include "mainframe/InterpreterCheck.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

#include "asynctask/AsyncTask.h"
#include "asynctask/AsyncTaskScheduler.h"
#include "mainframe/ProgramFolders.h"
#include "plat/debug.h"
#include "plat/ui_queue.h"

// The walk's verdict, handed from the task's worker to the UI thread. A task
// the scheduler drops unrun (it stopped) leaves `ended` set with no verdict.
struct InterpreterCheck::Walk {
    std::mutex lock;
    std::condition_variable endedSignal;
    bool ended = false;
    std::optional<Checked> checked;

    void End(std::optional<Checked> result) {
        {
            std::lock_guard<std::mutex> hold(lock);
            if (ended) return;
            checked = std::move(result);
            ended = true;
        }
        endedSignal.notify_all();
    }
};

namespace {

// One walk on a worker of the scheduler; the scheduler owns it and drops it
// when it ends or is dropped.
class WalkTask : public AsyncTask {
public:
    WalkTask(std::shared_ptr<InterpreterCheck::Walk> walk, std::string interpreter, std::string base,
             plat::WindowId notify, bool watching)
        : walk_(std::move(walk)),
          interpreter_(std::move(interpreter)),
          base_(std::move(base)),
          notify_(notify),
          watching_(watching) {
        releaseWhenDone = true;
    }
    // Dropped unrun: whoever waits stops waiting.
    ~WalkTask() override { walk_->End(std::nullopt); }

    bool Run() override {
        walk_->End(InterpreterCheck::Check(interpreter_, base_, watching_));
        if (notify_ != plat::kNoWindow) plat::PostMessage(notify_, MSG_INTERPRETER_VERDICT, 0, 0);
        return false;
    }

private:
    std::shared_ptr<InterpreterCheck::Walk> walk_;
    std::string interpreter_, base_;
    plat::WindowId notify_;
    bool watching_;
};

}  // namespace

InterpreterCheck& InterpreterCheck::Program() {
    static InterpreterCheck check;
    return check;
}

InterpreterCheck::~InterpreterCheck() { WaitForCheck(); }

InterpreterCheck::Checked InterpreterCheck::Check(const std::string& interpreter, const std::string& base,
                                                  bool watching) {
    Checked checked{interpreter, base, {}, {}, watching ? std::make_shared<plat::FolderWatch>() : nullptr};
    checked.problem = CodeFoldersProblem(base, interpreter, checked.stamps, checked.watch.get());
    return checked;
}

void InterpreterCheck::Keep(Checked checked) {
    kept_ = std::move(checked);
    haveKept_ = true;
    if (watchesRanOut_ || !kept_.watch || !kept_.watch->RanOut()) return;
    // Another walk would only run out again: from now on each run walks, unwatched.
    watchesRanOut_ = true;
    kept_.watch.reset();
    plat::DebugOutput("backtest check: the user's inotify watches ran out (fs.inotify.max_user_watches); "
                      "the interpreter's folders are walked again before every run\n");
}

void InterpreterCheck::WaitForCheck() {
    if (!pending_) return;
    std::unique_lock<std::mutex> hold(pending_->lock);
    pending_->endedSignal.wait(hold, [&] { return pending_->ended; });
}

// A fault stopped its walk there, so its stamps do not cover what was at fault: such a verdict
// is walked again each time, as is one whose stamps or watch tell of a change.
bool InterpreterCheck::StillHolds() {
    return kept_.problem.empty() && plat::StampsHold(kept_.stamps) && kept_.watch && !kept_.watch->Changed();
}

InterpreterCheck::Verdict InterpreterCheck::Problem(const std::string& interpreter, const std::string& base,
                                                    plat::WindowId notify) {
    const auto isKept = [&] { return haveKept_ && kept_.interpreter == interpreter && kept_.base == base; };
    if (pending_) {
        std::optional<Checked> checked;
        {
            std::lock_guard<std::mutex> hold(pending_->lock);
            if (!pending_->ended) return {{}, true};
            checked = std::move(pending_->checked);
        }
        pending_.reset();
        if (checked) {
            Keep(std::move(*checked));
            if (isKept()) return {kept_.problem, false};
        }
    }
    if (!isKept()) return {CheckNow(interpreter, base), false};
    if (StillHolds()) return {{}, false};
    AsyncTaskScheduler* scheduler = GlobalScheduler;
    if (scheduler == nullptr || !scheduler->IsStarted()) return {CheckNow(interpreter, base), false};
    // The kept watches go before the walk makes its own: holding both could
    // take twice the watches the trees need, past the user's limit.
    kept_.watch.reset();
    auto walk = std::make_shared<Walk>();
    // The scheduler takes the task's first reference; a task it refuses is ours to drop.
    auto* task = new WalkTask(walk, interpreter, base, notify, !watchesRanOut_);
    if (!scheduler->Add(task)) {
        task->Release();
        return {CheckNow(interpreter, base), false};
    }
    pending_ = std::move(walk);
    return {{}, true};
}

std::string InterpreterCheck::CheckNow(const std::string& interpreter, const std::string& base) {
    WaitForCheck();
    pending_.reset();
    kept_.watch.reset();
    Keep(Check(interpreter, base, !watchesRanOut_));
    return kept_.problem;
}
