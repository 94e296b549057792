// The program's debugger output: diagnostic lines that are never shown to the
// user. They go to standard error unless a sink is installed (tests capture
// them that way). Callers must not pass secrets (passwords, tokens,
// Authorization headers, request bodies).
#pragma once

#include <functional>
#include <string_view>

namespace plat {

void DebugOutput(std::string_view text);

// Replaces where DebugOutput writes; an empty function restores standard
// error. Safe to call while other threads write.
void SetDebugSink(std::function<void(std::string_view)> sink);

}  // namespace plat
