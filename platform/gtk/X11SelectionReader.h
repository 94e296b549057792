// Reads another program's X11 selection as text on a private X connection.
//
// GTK reads a selection by running a nested main loop until the owner answers,
// and that loop hands the program's windows their input and paint messages in
// the middle of whatever asked for the text. This reader opens a connection of
// its own, asks the owner there and waits on that connection's socket only,
// so nothing else in the program runs meanwhile, and every wait is bounded:
// an owner that never answers costs one timeout, not a hang.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace plat::detail {

// Clipboard text as readers get it: up to its first zero byte, with every
// ill-formed UTF-8 sequence replaced by U+FFFD.
std::string WellFormedClipboardText(const std::string& bytes);

// The bounds of one read: each wait for the owner, the whole read, and the
// size of the text.
struct SelectionReadLimits {
    std::chrono::milliseconds step{2000};
    std::chrono::milliseconds total{10000};
    std::size_t maxBytes = std::size_t{64} << 20;
};

class X11SelectionReader {
public:
    // Opens the private connection to the display of that name (as
    // XOpenDisplay takes it). Without a server every read fails.
    explicit X11SelectionReader(const char* displayName);
    ~X11SelectionReader();
    X11SelectionReader(const X11SelectionReader&) = delete;
    X11SelectionReader& operator=(const X11SelectionReader&) = delete;

    // The CLIPBOARD selection as UTF-8, asked for as UTF8_STRING and, when the
    // owner refuses that, as Latin-1 STRING. Large answers arrive in INCR
    // steps; each wait for the owner (its answer, each step) is bounded by
    // `limits.step`, the whole read by `limits.total` and the text by
    // `limits.maxBytes`, so an owner that never ends its transfer cannot
    // hold the program or fill its memory. False when there is no owner, the
    // owner refuses both forms, stays silent or passes a bound. The result is
    // cut at its first zero byte; ill-formed UTF-8 becomes U+FFFD.
    bool ReadClipboardText(std::string& utf8, const SelectionReadLimits& limits);

private:
    enum class Answer { Text, Refused, Silent };
    using Clock = std::chrono::steady_clock;
    Answer Convert(unsigned long target, std::string& bytes, unsigned long& type, const SelectionReadLimits& limits,
                   Clock::time_point end);
    bool ReadIncrements(std::string& bytes, unsigned long& type, const SelectionReadLimits& limits,
                        Clock::time_point end);

    // Xlib's Display* and ids, kept opaque so X11's macros stay out of this header.
    void* display_ = nullptr;
    unsigned long window_ = 0;
    unsigned long clipboard_ = 0, utf8String_ = 0, incr_ = 0, property_ = 0;
};

}  // namespace plat::detail
