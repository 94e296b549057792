#include "controls/AnimationTimer.h"

void AnimationTimer::Start() {
    Current = First;
    ControlTimer::Start();
}

void AnimationTimer::Stop() {
    ControlTimer::Stop();
    Current = First;
}

bool AnimationTimer::OnTimer() {
    // A run counting down (or of one frame, First == Last) goes the other way.
    if (First < Last) {
        Current += Step;
        if (Current <= Last) return true;
    } else {
        Current -= Step;
        if (Current >= Last) return true;
    }
    if (Wrap) {
        Current = First;
        return true;
    }
    Current = Last;
    return false;
}
