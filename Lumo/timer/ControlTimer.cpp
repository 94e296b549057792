#include "timer/ControlTimer.h"

#include "plat/clock.h"

#include <algorithm>

ControlTimer::ControlTimer() : lastReading_(plat::TimeGetTime()) {}

void ControlTimer::FireOnce() {
    OnTimer();
    Running = false;
    StoppedByHandler = false;
}

void ControlTimer::FireRepeating() {
    // The usual firing, less than two intervals due: one step, without the
    // division and conversions of the catch-up count (twice the interval is
    // exact in float; a total just under it, whose quotient would round up
    // to 2, fires once and keeps a remainder that is not negative).
    if (accumulated_ < Interval + Interval) {
        accumulated_ -= Interval;
        if (!OnTimer()) {
            StoppedByHandler = true;
            Running = false;
        }
        return;
    }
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
