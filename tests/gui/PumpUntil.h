// The GUI tests' wait: run the program's loop until something holds.
#pragma once

#include <cstdint>

#include "plat/clock.h"
#include "plat/ui_queue.h"

// Pumps the queue until `ready` holds or `ms` milliseconds pass.
template <typename Pred>
bool PumpUntil(Pred ready, std::uint32_t ms = 5000) {
    const std::uint32_t start = plat::TimeGetTime();
    while (!ready()) {
        if (plat::TimeGetTime() - start > ms) return false;
        plat::PumpMessages();
        plat::WaitMessage(10);
    }
    return true;
}
