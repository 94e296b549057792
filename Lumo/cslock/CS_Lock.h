// CS_Lock: the program's one mutual-exclusion type, a recursive lock (the
// thread that holds it may lock it again and must unlock it as often).
// Every lock site passes its own source location; it has no effect on locking
// but names the site when a lock is inspected in a debugger.
#pragma once

#include <memory>
#include <mutex>

class CS_Lock {
public:
    CS_Lock();
    ~CS_Lock();
    CS_Lock(const CS_Lock&) = delete;
    CS_Lock& operator=(const CS_Lock&) = delete;

    void Lock(const char* file, int line);
    void Unlock();

private:
    // The section lives in a holder of its own, as the lock is never copied or
    // moved each holder belongs to exactly one lock.
    std::unique_ptr<std::recursive_mutex> section_;
};

// Holds a CS_Lock for the lifetime of a scope.
class CS_ScopedLock {
public:
    CS_ScopedLock(CS_Lock& lock, const char* file, int line) : lock_(lock) { lock_.Lock(file, line); }
    ~CS_ScopedLock() { lock_.Unlock(); }
    CS_ScopedLock(const CS_ScopedLock&) = delete;
    CS_ScopedLock& operator=(const CS_ScopedLock&) = delete;

private:
    CS_Lock& lock_;
};

#define CS_LOCK_CONCAT_INNER(a, b) a##b
#define CS_LOCK_CONCAT(a, b) CS_LOCK_CONCAT_INNER(a, b)
#define CS_LOCK_SCOPE(lock) CS_ScopedLock CS_LOCK_CONCAT(cs_scoped_lock_, __LINE__)((lock), __FILE__, __LINE__)
