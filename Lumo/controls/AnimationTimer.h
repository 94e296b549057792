// The frame counter of an animated image: a repeating ControlTimer (so missed
// frames are caught up) that moves the current frame by Step from First
// towards Last at every firing. Past Last it wraps back to First when Wrap is
// set, otherwise it stays on Last and the timer stops (StoppedByHandler).
#pragma once

#include "timer/ControlTimer.h"

class AnimationTimer : public ControlTimer {
public:
    AnimationTimer() { Repeat = 1; }

    // Both also put the counter back on First.
    void Start() override;
    void Stop() override;
    bool OnTimer() override;

    int Current = 0;
    int First = 0;
    int Last = 0;
    int Step = 1;
    bool Wrap = false;
};
