/*
 * Switches Shown between its two fixed values as the base timer starts, stops and fires.
 */
#include "timer/HintTimer.h"

void HintTimer::Start() {
    Shown = resetValue_;
    ControlTimer::Start();
}

void HintTimer::Stop() {
    Shown = resetValue_;
    ControlTimer::Stop();
}

bool HintTimer::OnTimer() {
    Shown = firingValue_;
    return false;
}
