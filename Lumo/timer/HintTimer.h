// The desktop manager's tooltip timer: a one-shot ControlTimer whose firing
// turns Shown on. Start and Stop turn it off again.
#pragma once

#include "timer/ControlTimer.h"

class HintTimer : public ControlTimer {
public:
    // The value Shown takes on Start and Stop, and the value it takes on firing.
    explicit HintTimer(bool resetValue = false, bool firingValue = true)
        : Shown(resetValue), resetValue_(resetValue), firingValue_(firingValue) {}

    void Start() override;
    void Stop() override;
    bool OnTimer() override;

    bool Shown;

private:
    const bool resetValue_;
    const bool firingValue_;
};
