// Records of the in-memory input method (library plat_fake): every call of
// plat/ime.h, in order.
#pragma once

#include <vector>

#include "plat/ime.h"

namespace plat::fake {

struct ImeCall {
    enum Kind { Font, Window, Open } kind = Font;
    WindowId window = kNoWindow;
    ImeFont font;
    Point point;
    bool open = false;
};

const std::vector<ImeCall>& ImeCalls();
void ClearImeCalls();
// While false, no window has an input context (default true).
void SetImeAvailable(bool available);

}  // namespace plat::fake
