// HandleTable: the adapters a kind of handle may name. Every exported call
// looks its handle up here first, so a stale, foreign or made-up handle is
// refused instead of being dereferenced.
#pragma once

#include <map>
#include <memory>
#include <mutex>

namespace brisko {

template <class Adapter>
class HandleTable {
public:
    void* Add(std::shared_ptr<Adapter> adapter) {
        void* handle = adapter.get();
        std::lock_guard lock(mutex_);
        adapters_.emplace(handle, std::move(adapter));
        return handle;
    }

    std::shared_ptr<Adapter> Find(void* handle) const {
        std::lock_guard lock(mutex_);
        const auto found = adapters_.find(handle);
        return found == adapters_.end() ? nullptr : found->second;
    }

    std::shared_ptr<Adapter> Remove(void* handle) {
        std::lock_guard lock(mutex_);
        const auto found = adapters_.find(handle);
        if (found == adapters_.end()) return nullptr;
        std::shared_ptr<Adapter> adapter = std::move(found->second);
        adapters_.erase(found);
        return adapter;
    }

private:
    mutable std::mutex mutex_;
    std::map<void*, std::shared_ptr<Adapter>> adapters_;
};

// The process's table for one adapter kind. It is never destroyed: adapters
// (and their event threads) live until the process ends, and nothing may join
// those threads from a static destructor while the host is shutting down.
template <class Adapter>
HandleTable<Adapter>& Handles() {
    static auto* table = new HandleTable<Adapter>;
    return *table;
}

}  // namespace brisko
