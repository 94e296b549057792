// The program's entry: one instance per user, the main window with its login,
// the main loop and the shut-down.
#pragma once

#include <cstdint>
#include <functional>

#include "plat/window.h"

class MainForm;

// The private message a second start's show request arrives as, on the
// start-up's own hidden window.
inline constexpr std::uint32_t MSG_SHOW_REQUEST = 0x0A00;

// The program: 0 when it ran (also for a second start that handed over to the
// running instance), 1 when its main window could not be made. The command
// line is not read.
int WinMain(void* instance, void* previousInstance, const char* commandLine, int show);

// Passes of the main loop until WM_QUIT: drain the queue, then `update` (the
// main window's per-frame update) and a pause of up to 10 ms that ends as
// soon as input, a posted message or a due timer is there.
void RunMessageLoop(const std::function<void()>& update);
void RunMainLoop(MainForm& form);

// Brings the running program forward: the main window restored when it is
// shown, else the login dialog raised.
void ShowRunningProgram();
