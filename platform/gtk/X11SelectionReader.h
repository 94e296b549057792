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
#include <string>

namespace plat::detail {

// Clipboard text as readers get it: up to its first zero byte, with every
// ill-formed UTF-8 sequence replaced by U+FFFD.
std::string WellFormedClipboardText(const std::string& bytes);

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
    // `stepTimeout`. False when there is no owner, the owner refuses both
    // forms or stays silent. The result is cut at its first zero byte;
    // ill-formed UTF-8 becomes U+FFFD.
    bool ReadClipboardText(std::string& utf8, std::chrono::milliseconds stepTimeout);

private:
    enum class Answer { Text, Refused, Silent };
    Answer Convert(unsigned long target, std::string& bytes, unsigned long& type,
                   std::chrono::milliseconds stepTimeout);
    bool ReadIncrements(std::string& bytes, unsigned long& type, std::chrono::milliseconds stepTimeout);

    // Xlib's Display* and ids, kept opaque so X11's macros stay out of this header.
    void* display_ = nullptr;
    unsigned long window_ = 0;
    unsigned long clipboard_ = 0, utf8String_ = 0, incr_ = 0, property_ = 0;
};

}  // namespace plat::detail
