// A timer polled from per-frame code on the millisecond clock. Nothing runs by
// itself: the owner calls Update every frame, and the timer calls its OnTimer
// once its interval has passed. Intervals are measured with unsigned 32-bit
// clock differences, so the clock's wrap-around costs nothing.
#pragma once

#include "plat/clock.h"

#include <cstdint>

class ControlTimer {
public:
    ControlTimer();
    virtual ~ControlTimer() = default;

    // Takes a clock reading: Elapsed and Rate then describe the time since the
    // previous reading. Owners use it to measure frame time without firing.
    void Tick() {
        const std::uint32_t now = plat::TimeGetTime();
        const std::uint32_t difference = now - lastReading_;  // wraps correctly
        lastReading_ = now;
        if (difference != 0) [[likely]] rateDifference_ = difference;
        elapsed_ = static_cast<float>(difference) / 1000.0f;
    }

    // Advances a running timer and fires it when due. A repeating timer fires
    // once per whole interval passed (catching up after missed frames) and keeps
    // the remainder; a one-shot timer fires once and stops.
    // Inline: every animated control updates its timer every frame, and most
    // updates fire nothing.
    virtual void Update() {
        if (!Running || Interval <= 0.0f) return;
        Tick();
        accumulated_ += elapsed_;
        if (!(accumulated_ >= Interval)) return;
        if (Repeat == 1) {
            FireRepeating();
        } else {
            FireOnce();
        }
    }
    // Starts counting from now, with nothing accumulated.
    virtual void Start();
    virtual void Stop();
    // Continues from now; the time since Pause does not count.
    virtual void Resume();
    virtual void Pause();
    // The timer's action. A repeating timer stops when it answers false.
    virtual bool OnTimer() = 0;

    // Seconds between the last two readings.
    float Elapsed() const { return elapsed_; }
    // Readings per second for the last two readings (unchanged when they fell
    // in the same millisecond).
    // Worked out when asked: most owners never ask, and a division on every
    // reading is not free.
    float Rate() const { return rateDifference_ != 0 ? 1000.0f / static_cast<float>(rateDifference_) : 0.0f; }
    // Seconds counted towards the next firing.
    float Accumulated() const { return accumulated_; }

    // 1: repeating with catch-up; any other value: one-shot.
    int Repeat = 0;
    // Seconds between firings; a timer with Interval <= 0 never fires.
    float Interval = 0.0f;
    // Set when a repeating timer's OnTimer answered false.
    bool StoppedByHandler = false;
    bool Running = false;

private:
    // Update's firing steps, once the interval has passed.
    void FireOnce();
    void FireRepeating();

    std::uint32_t lastReading_;
    // The last non-zero difference between readings; 0 before there is one.
    std::uint32_t rateDifference_ = 0;
    float elapsed_ = 0.0f;
    float accumulated_ = 0.0f;
};
