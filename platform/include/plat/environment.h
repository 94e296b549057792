// The program's settings from the environment, and what its children inherit.
//
// Secrets: every setting whose name ends in KEY, PASSWORD, SECRET or TOKEN
// (as are the member's password TVK_PWD and any TARNWICK_ or TVK_ variable
// whose name holds TOKEN): the settings key, the SDK's cipher keys and log
// password, tokens and app secrets. The program's own children (the
// backtest's Python, xdg-open) run code the member did not write, so they
// inherit none of these but those their starter names (the backtest's Python
// gets the SDK's own keys); every other variable reaches them unchanged.
//
// Web processes: WebKit starts them with the process environment as it is at
// that moment, and offers no way to give them another. So at start-up the
// program keeps in its process environment only what a web process needs
// (the display, locale, XDG folders, D-Bus, fontconfig, GTK/GDK, GLib, Mesa
// and GL, GStreamer and WebKit settings: IsWebProcessVariable) and holds
// everything else in memory: a database password, a proxy with its password
// or a setting of another program never reaches a web page's process,
// whatever its name. The program reads its own settings through Setting, and
// its own children still get the whole environment less the secrets.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// True for the names of the program's secret settings.
bool IsSecretSetting(std::string_view name);

// True when a web process may see the variable: its name is on the allow
// list, it is no secret setting, and its value holds no address with a
// password ("scheme://user:password@host").
bool IsWebProcessVariable(std::string_view name, std::string_view value);

// The environment a child is given, as "NAME=value" entries: the process
// environment and what HoldEnvironment holds (a variable set again since
// then has its new value), without the secret settings but for those named
// in `passedSecrets`.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& passedSecrets = {});

// Moves every variable that is no web process variable out of the process
// environment into the program's memory, so that no process a library starts
// later (the web view's) inherits it; a secret's value is also wiped from
// the environment block the process started with (/proc/PID/environ). Call
// once at start-up, before any thread.
void HoldEnvironment();

// Sets `name` to `value` in the process environment for the program itself
// (and the web processes that inherit it); its children get the member's own
// value back, or none when the member had it unset.
void ReplaceForProgram(const std::string& name, const std::string& value);
// The member's value of a setting: the one ReplaceForProgram replaced, else
// as Setting reads it.
std::optional<std::string> MembersSetting(std::string_view name);

// A setting's value: the process environment's when it is set there (after
// HoldEnvironment only when set again), else the held copy; nothing when it
// is set in neither.
std::optional<std::string> Setting(std::string_view name);

// The proxies the environment names, as libcurl reads them: for http
// (http_proxy), https (https_proxy, else HTTPS_PROXY), every scheme
// (all_proxy, else ALL_PROXY), and the hosts reached directly (no_proxy, else
// NO_PROXY; comma-separated). Empty when unset. They are held like any
// setting no web process needs, so whoever connects takes them from here.
struct Proxies {
    std::string http, https, all, direct;
};
Proxies EnvironmentProxies();

// Keeps the process's memory (and so the secrets in it) out of core dumps
// and away from debuggers attaching to it (the process is made not
// dumpable). Children started later are not affected.
void KeepMemoryOutOfCoreDumps();

}  // namespace plat
