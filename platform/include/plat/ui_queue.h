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
//   * A message may carry a heap object in lParam (the service replies do).
//     Posted with a drop function, the object is freed by it whenever the
//     message does not reach a procedure: the window was gone at the post, it
//     went away before dispatch, or the queue was cleared. A procedure that
//     receives the message owns the object. PostOwned does this for one
//     object of a known type.
//
// The pump (PeekMessage) first lets the native toolkit handle its pending
// events (with GTK: g_main_context_iteration without blocking, until nothing is
// left). Native input is turned into messages and sent to the procedures right
// there. Then it takes one posted message or one due timer.
//
// PumpMessages takes only what was queued when it started, and each due timer
// at most once, so a worker that posts faster than the UI thread dispatches
// cannot keep the main loop from its frame update or starve the timers; what
// arrives meanwhile waits for the next pass.
//
// The program's main loop is built from this:
//     for (;;) {
//         bool quit = PumpMessages();   // drain: native events, then posted
//         if (quit) break;
//         mainForm->Update();
//         plat::WaitMessage(10);        // up to 10 ms; input ends it at once
//     }
// Modal loops (dialogs, message boxes; plat/dialog.h) pump the same queue, so
// posted service replies still reach their windows while a dialog is open, as
// on Windows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "plat/window.h"

namespace plat {

// Frees what a message carries when the message is dropped.
using DropPayload = void (*)(std::uint32_t message, WParam wParam, LParam lParam);

struct Message {
    WindowId window = kNoWindow;
    std::uint32_t message = WM_NULL;
    WParam wParam = 0;
    LParam lParam = 0;
    DropPayload drop = nullptr;
};

// Any thread. Queues the message for the window. False when the window is 0
// or no longer exists (the message is then discarded, and `drop` called at
// once on the calling thread); the window may still go away before the
// message is dispatched, which drops it then.
bool PostMessage(WindowId window, std::uint32_t message, WParam wParam, LParam lParam,
                 DropPayload drop = nullptr);

// Any thread. Posts `payload` in lParam; the receiving procedure takes it back
// with std::unique_ptr<T>(reinterpret_cast<T*>(lParam)). A dropped message
// deletes it.
template <typename T>
bool PostOwned(WindowId window, std::uint32_t message, WParam wParam, std::unique_ptr<T> payload) {
    return PostMessage(window, message, wParam, reinterpret_cast<LParam>(payload.release()),
                       [](std::uint32_t, WParam, LParam lParam) { delete reinterpret_cast<T*>(lParam); });
}

// Any thread. Queues WM_QUIT with the exit code in wParam.
void PostQuitMessage(int exitCode);

// UI thread. Handles pending native events, then takes the next posted message
// or due timer into `out`. False when there is nothing. A message taken here
// must be handed to DispatchMessage, which frees a dropped payload.
bool PeekMessage(Message& out);

// UI thread. Calls the procedure of the message's window and returns its
// result; 0 for WM_QUIT and for windows that no longer exist (the message's
// drop function is then called).
LResult DispatchMessage(const Message& message);

// UI thread. Handles pending native events and dispatches the messages that
// were queued when it started and the timers due meanwhile, each timer once.
// WM_QUIT is not dispatched; when one was seen the result is true and
// `exitCode` (if given) receives its wParam.
bool PumpMessages(int* exitCode = nullptr);

// UI thread. Blocks until a message is posted, a native event arrives, a timer
// falls due or `timeoutMs` passes. True when something may be ready.
bool WaitMessage(std::uint32_t timeoutMs);

// UI thread. Whether native events (the user's keys and pointer among them)
// wait to be handled, without handling any.
bool NativeInputPending();

// Number of queued posted messages (tests and diagnostics).
std::size_t PendingMessageCount();

}  // namespace plat
