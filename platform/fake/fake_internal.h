// Shared between the fake backend's files.
#pragma once

#include "plat/window.h"

namespace plat::fake::internal {

void RecordCall(const char* op, WindowId window);
void ResetControls();

}  // namespace plat::fake::internal
