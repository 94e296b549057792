// Text on the system clipboard, as UTF-8.
//
// Both window backends implement this header:
//   * plat_gtk: the X11 CLIPBOARD selection. Setting makes the program its
//     owner through GTK, which answers other programs' requests while the
//     program pumps its messages (plat/ui_queue.h). Reading answers the
//     program's own text from memory, asks another part of the program
//     through GTK in-process, and reads another program's selection on a
//     private X connection of its own with a bounded wait. No native event is
//     handled while it waits, so no window receives a message (input, paint)
//     in the middle of a read.
//   * plat_fake: a clipboard in memory, with test controls in
//     plat/fake_clipboard.h.
// UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

// How long a read waits for another program's answer, in milliseconds.
inline constexpr std::uint32_t kClipboardReadTimeoutMs = 2000;

// The defaults of the bounds on a whole read of another program's text: its
// size in bytes, and the time a transfer in many steps may take altogether.
inline constexpr std::size_t kClipboardReadMaxBytes = std::size_t{64} << 20;
inline constexpr std::uint32_t kClipboardReadTotalTimeoutMs = 10000;

// Sets those bounds for later reads; 0 for either restores its default. A
// text above the size or not complete within the time is not read (false).
void SetClipboardReadLimits(std::size_t maxBytes, std::uint32_t totalTimeoutMs);

// The clipboard's text. False, leaving `utf8` unchanged, when the clipboard is
// empty, holds no text (an image only, say), or its owner refuses or does not
// answer within kClipboardReadTimeoutMs (each step of a long transfer has the
// same bound). The text ends before its first zero byte; the GTK backend
// hands back well-formed UTF-8 (ill-formed sequences of another program's text
// become U+FFFD).
bool GetClipboardText(std::string& utf8);

// Puts the text on the clipboard in place of what it held; an empty text is a
// valid clipboard text. Callers hand UTF-8; the GTK backend replaces any
// ill-formed sequence by U+FFFD before the text reaches GTK. False when the
// clipboard cannot be taken (no display, the server refused the selection).
bool SetClipboardText(const std::string& utf8);

}  // namespace plat
