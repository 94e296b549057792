// A screen event: a code and two values with an optional target screen. The
// codes are the host's conventions; the manager delivers them unchanged.
// Several codes carry pointers in their values (the pointer position, the
// typed text, a control), so the values are pointer-sized.
#pragma once

#include <cstdint>

class UI;

// A pointer position in desktop pixels, as the pointer events point to it.
struct UIPoint {
    int x = 0;
    int y = 0;
};

struct UIEvent {
    int code = 0;
    std::intptr_t value1 = 0;
    std::intptr_t value2 = 0;
    UI* target = nullptr;
};

// The event codes the host sends and posts.
namespace ui_event {
constexpr int kButtonDown = 5;     // button, UIPoint*
constexpr int kPointerMove = 6;    // 0, UIPoint*
constexpr int kButtonUp = 7;       // button, UIPoint*
constexpr int kWheel = 9;          // UIPoint*, notches x 100
constexpr int kKeyDown = 10;       // virtual-key code, 0
constexpr int kKeyUp = 11;         // virtual-key code, 0
constexpr int kChar = 12;          // const char* UTF-8 text, 0
constexpr int kFocusChanged = 13;  // control that got the focus or 0, control that lost it or 0
constexpr int kServiceReply = 16;  // window message number, its wParam
constexpr int kScreenNotice = 17;  // the posting screen's own data
}  // namespace ui_event

// The input codes of UIManager::DispatchInput.
namespace ui_input {
constexpr int kLeftDown = 0;
constexpr int kLeftUp = 1;
constexpr int kLeftDoubleClick = 2;
constexpr int kRightDown = 3;
constexpr int kRightUp = 4;
constexpr int kRightDoubleClick = 5;
constexpr int kPointerMove = 6;
constexpr int kKeyDown = 7;
constexpr int kKeyUp = 8;
constexpr int kChar = 9;
}  // namespace ui_input
