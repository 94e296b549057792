#include "plat/debug.h"

#include <cstdio>
#include <mutex>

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

// The length of the well-formed UTF-8 character at the start of `text`
// (shortest form, no surrogate, at most U+10FFFF); 0 when there is none.
std::size_t WellFormedLength(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    return length;
}

bool IsControl(std::string_view character) {
    const auto lead = static_cast<unsigned char>(character[0]);
    if (character.size() == 1) return (lead < 0x20 && lead != '\n' && lead != '\t') || lead == 0x7F;
    // U+0080 to U+009F.
    return character.size() == 2 && lead == 0xC2 && static_cast<unsigned char>(character[1]) <= 0x9F;
}

}  // namespace

std::string PrintableLogText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = WellFormedLength(text.substr(at));
        if (length == 0) {  // a raw C1 byte among them, which some terminals act on
            out += '?';
            ++at;
            continue;
        }
        const std::string_view character = text.substr(at, length);
        if (!IsControl(character)) out += character;
        at += length;
    }
    return out;
}

void DebugOutput(std::string_view text) {
    const std::string printable = PrintableLogText(text);
    std::lock_guard<std::mutex> hold(SinkLock());
    if (Sink()) {
        Sink()(printable);
        return;
    }
    std::fwrite(printable.data(), 1, printable.size(), stderr);
}

void SetDebugSink(std::function<void(std::string_view)> sink) {
    std::lock_guard<std::mutex> hold(SinkLock());
    Sink() = std::move(sink);
}

}  // namespace plat
