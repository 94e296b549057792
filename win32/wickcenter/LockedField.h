// LockedField<T>: one of WickCenter's texts or reply holders. Completion
// functions on several pool workers write these while the UI thread reads
// them, so every access goes through the owner's one field lock: readers get
// a copy, writers swap the value in. The value a write replaces is dropped
// after the lock is left, so a record's destructor (which takes its own
// GCArray locks) never runs under the field lock.
#pragma once

#include <utility>

#include "cslock/CS_Lock.h"

template <class T>
class LockedField {
public:
    explicit LockedField(CS_Lock& lock) : lock_(lock) {}
    LockedField(const LockedField&) = delete;
    LockedField& operator=(const LockedField&) = delete;

    T Get() const {
        CS_LOCK_SCOPE(lock_);
        return value_;
    }

    void Set(T value) {
        {
            CS_LOCK_SCOPE(lock_);
            std::swap(value_, value);
        }
        // `value` now holds the old contents and is dropped here, unlocked.
    }

private:
    CS_Lock& lock_;
    T value_{};
};
