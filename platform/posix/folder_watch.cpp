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


bool FolderWatch::Watch(const std::string& folder, int& watch) {
    if (changed_) return false;
    watch = inotify_add_watch(events_, folder.c_str(), kTrustEvents | IN_ONLYDIR);
    if (watch < 0) {
        changed_ = true;
        ranOut_ = errno == ENOSPC;
        return false;
    }
    // A folder already watched gives the same watch again, and costs none.
    if (watches_.contains(watch)) return true;
    watches_.emplace(watch, std::set<std::string>());
    ++liveWatches;
    if (OverTestLimit()) {
        inotify_rm_watch(events_, watch);
        watches_.erase(watch);
        --liveWatches;
        changed_ = ranOut_ = true;
        return false;
    }
    return true;
}

void FolderWatch::Add(const std::string& folder) {
    int watch = -1;
    if (Watch(folder, watch)) watches_[watch].reset();
}

void FolderWatch::AddEntry(const std::string& folder, const std::string& name) {
    int watch = -1;
    if (!Watch(folder, watch)) return;
    // A folder whose every entry counts keeps counting every entry.
    if (std::optional<std::set<std::string>>& names = watches_[watch]) names->insert(name);
}

bool FolderWatch::Counts(const inotify_event& event) const {
    // A lost event, a watch gone with its folder, the folder itself moved or gone.
    if ((event.mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) != 0) return true;
    const auto found = watches_.find(event.wd);
    if (found == watches_.end() || !found->second || event.len == 0) return true;
    return found->second->contains(std::string(event.name));
}

bool FolderWatch::Changed() {
    // Reads every event waiting (an empty queue answers EAGAIN at once).
    alignas(inotify_event) char buffer[4096];
    while (!changed_) {
        const ssize_t got = read(events_, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN) break;
        if (got <= 0) {
            changed_ = true;
            break;
        }
        for (ssize_t at = 0; at < got && !changed_;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            changed_ = Counts(*event);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    return changed_;
}

std::size_t FolderWatch::LiveWatches() { return liveWatches.load(); }

void FolderWatch::LimitWatchesForTests(std::size_t limit) { watchLimit = limit; }

}  // namespace plat
