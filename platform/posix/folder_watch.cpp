#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "plat/folders.h"

namespace plat {

namespace {

// What may change a folder's trust: its entries coming and going, and the
// status (mode, owner, links) of the folder and of each entry. IN_MODIFY
// (contents written) is left out: the interpreter writes its caches there.
constexpr std::uint32_t kTrustEvents = IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                       IN_DELETE_SELF | IN_MOVE_SELF;

// The watches the process holds, and the most it may (tests lower it; the
// kernel's per-user limit holds whatever this says).
std::atomic<std::size_t> liveWatches{0};
std::atomic<std::size_t> watchLimit{0};

bool OverTestLimit() {
    const std::size_t limit = watchLimit.load();
    return limit != 0 && liveWatches.load() > limit;
}

}  // namespace

FolderWatch::FolderWatch() : events_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    changed_ = events_ < 0;
    ranOut_ = events_ < 0 && errno == EMFILE;
}

FolderWatch::~FolderWatch() {
    if (events_ >= 0) close(events_);
    liveWatches -= watches_.size();
}

void FolderWatch::Add(const std::string& folder) {
    if (changed_) return;
    const int watch = inotify_add_watch(events_, folder.c_str(), kTrustEvents | IN_ONLYDIR);
    if (watch < 0) {
        changed_ = true;
        ranOut_ = errno == ENOSPC;
        return;
    }
    // A folder already watched gives the same watch again, and costs none.
    if (!watches_.insert(watch).second) return;
    ++liveWatches;
    if (OverTestLimit()) {
        inotify_rm_watch(events_, watch);
        watches_.erase(watch);
        --liveWatches;
        changed_ = ranOut_ = true;
    }
}

bool FolderWatch::Changed() {
    if (changed_) return true;
    // Any event at all is a change (IN_Q_OVERFLOW, lost events, included); an
    // empty queue answers EAGAIN at once.
    alignas(inotify_event) char buffer[4096];
    ssize_t got;
    do {
        got = read(events_, buffer, sizeof buffer);
    } while (got < 0 && errno == EINTR);
    if (got > 0 || (got < 0 && errno != EAGAIN)) changed_ = true;
    return changed_;
}

std::size_t FolderWatch::LiveWatches() { return liveWatches.load(); }

void FolderWatch::LimitWatchesForTests(std::size_t limit) { watchLimit = limit; }

}  // namespace plat
