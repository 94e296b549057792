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

}  // namespace

void DebugOutput(std::string_view text) {
    std::lock_guard<std::mutex> hold(SinkLock());
    if (Sink()) {
        Sink()(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
}

void SetDebugSink(std::function<void(std::string_view)> sink) {
    std::lock_guard<std::mutex> hold(SinkLock());
    Sink() = std::move(sink);
}

}  // namespace plat
