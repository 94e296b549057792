// The UI thread's message queue and pump.
//
// One program-wide FIFO of posted messages, shared by every window:
//   * PostMessage may be called from any thread (the thread pool's completion
//     functions post the service replies 0x800-0x908 this way). It pushes under
//     a mutex and wakes the UI thread (with GTK: g_main_context_wakeup).
//   * Only the UI thread takes messages out, in the order they were posted,
//     and dispatches each to its window's procedure. A message whose window was
//     destroyed in the meantime is dropped; ids are never reused, so it cannot
//     reach a newer window by accident.
//   * PostQuitMessage goes through the same queue, so messages posted before it
//     are dispatched first, and so can messages behind it (the main loop keeps
//     draining after it has seen WM_QUIT).
//   * WM_TIMER is made when the queue is empty and a timer is due.
//
// The pump (PeekMessage) first lets the native toolkit handle its pending
// events (with GTK: g_main_context_iteration without blocking, until nothing is
// left). Native input is turned into messages and sent to the procedures right
// there. Then it takes one posted message or one due timer.
//
// The program's main loop is built from this:
//     for (;;) {
//         bool quit = PumpMessages();   // drain: native events, then posted
//         if (quit) break;
//         mainForm->Update();
//         plat::SleepMs(10);
//     }
// Modal loops (dialogs, message boxes; plat/dialog.h) pump the same queue, so
// posted service replies still reach their windows while a dialog is open, as
// on Windows.
#pragma once

#include <cstdint>

#include "plat/window.h"

namespace plat {

struct Message {
    WindowId window = kNoWindow;
    std::uint32_t message = WM_NULL;
    WParam wParam = 0;
    LParam lParam = 0;
};

// Any thread. Queues the message for the window. False when the window is 0
// or no longer exists (the message is then discarded); the window may still go
// away before the message is dispatched, which drops it then.
bool PostMessage(WindowId window, std::uint32_t message, WParam wParam, LParam lParam);

// Any thread. Queues WM_QUIT with the exit code in wParam.
void PostQuitMessage(int exitCode);

// UI thread. Handles pending native events, then takes the next posted message
// or due timer into `out`. False when there is nothing.
bool PeekMessage(Message& out);

// UI thread. Calls the procedure of the message's window and returns its
// result; 0 for WM_QUIT and for windows that no longer exist.
LResult DispatchMessage(const Message& message);

// UI thread. Drains everything now pending (PeekMessage and DispatchMessage
// until PeekMessage finds nothing). WM_QUIT is not dispatched; when one was
// seen the result is true and `exitCode` (if given) receives its wParam.
bool PumpMessages(int* exitCode = nullptr);

// UI thread. Blocks until a message is posted, a native event arrives, a timer
// falls due or `timeoutMs` passes. True when something may be ready.
bool WaitMessage(std::uint32_t timeoutMs);

// Number of queued posted messages (tests and diagnostics).
std::size_t PendingMessageCount();

}  // namespace plat
