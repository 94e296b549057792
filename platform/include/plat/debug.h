// The program's debugger output: diagnostic lines that are never shown to the
// user. They go to standard error unless a sink is installed (tests capture
// them that way). Callers must not pass secrets (passwords, tokens,
// Authorization headers, request bodies) nor what the member or a service
// wrote (chat text): log codes and lengths instead. Whatever is passed reaches
// the terminal or the journal as printable text only (PrintableLogText).
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace plat {

void DebugOutput(std::string_view text);

// `text` without what a terminal or a journal would act on: control
// characters other than line feed and tab (C0, DEL and C1) are removed, and a
// byte that starts no well-formed UTF-8 character (a raw C1 byte too) becomes
// '?'.
std::string PrintableLogText(std::string_view text);

// Replaces where DebugOutput writes; an empty function restores standard
// error. Safe to call while other threads write.
void SetDebugSink(std::function<void(std::string_view)> sink);

}  // namespace plat
