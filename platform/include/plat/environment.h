// The program's secret settings and what its children inherit.
//
// Every setting whose name ends in KEY, PASSWORD, SECRET or TOKEN is a
// secret (as are the member's password TVK_PWD and any TARNWICK_ or TVK_
// variable whose name holds TOKEN): the settings key, the SDK's cipher keys
// and log password, tokens and app secrets. Children (the backtest's Python,
// xdg-open, the web view's processes) run code the member did not write, so
// they inherit none of these, except that the backtest's Python gets the
// SDK's own (ChildSecrets::Sdk); every other variable of the environment
// reaches them unchanged.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// True for the names of the program's secret settings.
bool IsSecretSetting(std::string_view name);

// Which secret settings a child is given.
enum class ChildSecrets {
    None,
    Sdk,  // those the SDK reads (its cipher keys and log password): a backtest's Python
};

// The environment a child is given: the program's own, without its secrets
// (but those `secrets` names, from the environment or held), as "NAME=value"
// entries.
std::vector<std::string> ChildEnvironment(ChildSecrets secrets = ChildSecrets::None);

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
