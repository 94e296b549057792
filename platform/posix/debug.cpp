/*
 * Strips control characters from log text and hands it to the installed sink, or to stderr when
 * none is set. One mutex guards the sink, and both are built on first use, so static initializers
 * elsewhere can log too.
 */
#include "plat/debug.h"

#include <cstdio>
#include <mutex>

#include "plat/unicode.h"

namespace plat {
namespace {

std::mutex& SinkLock() {
    static std::mutex lock;
    return lock;
}

std::function<void(std::string_view)>& Sink() {
    static std::function<void(std::string_view)> sink;
    return sink;
}

// C0 controls but line feed and tab, DEL, and the C1 controls.
bool IsControl(char32_t code) {
    return (code < 0x20 && code != '\n' && code != '\t') || (code >= 0x7F && code <= 0x9F);
}

}  // namespace

std::string PrintableLogText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        char32_t code = 0;
        const std::size_t length = DecodeUtf8(text.substr(at), code);
        if (length == 0) {  // a raw C1 byte among them, which some terminals act on
            out += '?';
            ++at;
            continue;
        }
        // Only the control itself goes: of ESC followed by "[0m", the "[0m" stays.
        if (!IsControl(code)) out.append(text, at, length);
        at += length;
    }
    return out;
}

void DebugOutput(std::string_view text) {
    const std::string printable = PrintableLogText(text);
    std::lock_guard<std::mutex> hold(SinkLock());
    if (Sink()) {
        // Runs with the lock held, so a sink must not call DebugOutput or SetDebugSink.
        Sink()(printable);
        return;
    }
    std::fwrite(printable.data(), 1, printable.size(), stderr);
}

void SetDebugSink(std::function<void(std::string_view)> sink) {
    std::lock_guard<std::mutex> hold(SinkLock());
    // An empty function brings stderr back.
    Sink() = std::move(sink);
}

}  // namespace plat
