// The program's secret settings and what its children inherit.
//
// A few settings the program reads from its environment are secrets: the
// member's password (TVK_PWD), the key of the remembered password
// (TARNWICK_SETTINGS_KEY) and any token of the program's own (a TARNWICK_ or
// TVK_ variable whose name holds TOKEN). Children (the backtest's Python,
// xdg-open, the web view's processes) run code the member did not write, so
// they never inherit these; every other variable of the environment reaches
// them unchanged.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// True for the names of the program's secret settings.
bool IsSecretSetting(std::string_view name);

// The environment a child is given: the program's own, without its secrets,
// as "NAME=value" entries.
std::vector<std::string> ChildEnvironment();

// Moves the secret settings out of the process environment into the
// program's memory, so that no child started later by a library (the web
// view's processes) inherits them. Call once at start-up, before any thread.
void HoldSecretSettings();

// A secret setting's value: the environment's when it is set there (after
// HoldSecretSettings only when set again), else the held copy; nothing when
// it is set in neither.
std::optional<std::string> SecretSetting(std::string_view name);

// Keeps the process's memory (and so the secrets in it) out of core dumps
// and away from debuggers attaching to it (the process is made not
// dumpable). Children started later are not affected.
void KeepMemoryOutOfCoreDumps();

}  // namespace plat
