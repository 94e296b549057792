#include "timer/ControlTimer.h"

#include "plat/clock.h"

#include <algorithm>

ControlTimer::ControlTimer() : lastReading_(plat::TimeGetTime()) {}

void ControlTimer::Fire() {
    if (Repeat == 1) {
        FireRepeating();
        return;
    }
    OnTimer();
    Running = false;
    StoppedByHandler = false;
}

void ControlTimer::FireRepeating() {
    // At most 2^32 ms can pass between readings; the clamp only guards the
    // conversion against absurdly small intervals.
    const float due = std::min(accumulated_ / Interval, 2147483647.0f);
    const long long count = static_cast<long long>(due);
    accumulated_ -= static_cast<float>(count) * Interval;
    for (long long i = 0; i < count; ++i) {
        if (!OnTimer()) {
            StoppedByHandler = true;
            Running = false;
            return;
        }
    }
}

void ControlTimer::Start() {
    accumulated_ = 0.0f;
    StoppedByHandler = false;
    Running = true;
    Tick();
}

void ControlTimer::Stop() {
    Running = false;
    StoppedByHandler = false;
    accumulated_ = 0.0f;
}

void ControlTimer::Resume() {
    Running = true;
    Tick();
}

void ControlTimer::Pause() { Running = false; }
