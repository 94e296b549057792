/*
 * Changes the count atomically; a failed exchange reloads `seen`, so AddRef retries until it
 * succeeds or finds no living object.
 */
#include "asynctask/RefCountable.h"

bool RefCountable::AddRef() {
    std::int32_t seen = count.load(std::memory_order_relaxed);
    while (seen > 0) {
        if (count.compare_exchange_weak(seen, seen + 1, std::memory_order_acq_rel, std::memory_order_relaxed)) {
            return true;
        }
    }
    return false;
}

void RefCountable::Release() {
    if (count.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}
