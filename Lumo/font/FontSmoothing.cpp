/*
 * One atomic flag, so threads can share it without a lock.
 */
#include "font/FontSmoothing.h"

#include <atomic>

namespace {

std::atomic<bool> smoothing{true};

}  // namespace

bool GetFontSmoothing() { return smoothing.load(); }

void SetFontSmoothing(bool on) { smoothing.store(on); }
