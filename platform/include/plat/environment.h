// The program's settings from the environment, and what its children inherit.
//
// Secrets: one rule (IsSecretVariable) says which variables hold one, by
// their name (a word such as PASS, PWD, TOKEN, SECRET, KEY, PAT, CREDENTIAL,
// AUTH or JWT, or its plural, or a word ending in PASS or PWD: MYSQL_PWD,
// SMTP_PASS, DBPASS, GITHUB_PAT, CI_JOB_JWT, API_KEYS, the member's password
// TVK_PWD, the settings key, the SDK's cipher keys and log password) or by
// their value (an address with credentials, DATABASE_URL=postgres://app:pw@db
// or a token before the host, SENTRY_DSN=https://key@host/1; a hook's
// address; a "password=" or "PWD=" pair, a "sig=" that signs an address, a
// JSON "password" member; an authorization header or a bearer token; a
// password option, "-pSECRET", "--user app:pw", "--password x"). The same
// rule decides what the hold keeps from web processes, what is wiped from the
// start block and what the program's own children miss.
// Those children (the backtest's Python, xdg-open) run code the member did
// not write, so they inherit no secret but those their starter names (the
// backtest's Python gets the SDK's own keys and the proxy settings, a
// proxy's password included: ProxyVariableNames);
// every other variable reaches them unchanged. A child that needs a secret of
// its own is best given the path of a file that holds it: a name ending in
// FILE, PATH, DIR, FOLDER or SOCK(ET) names a place, not a secret
// (BRISKO_GATEWAY_TOKEN_FILE reaches the backtest).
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

// True when the variable holds a secret: a word of its name says so (see
// above; the variables PWD and OLDPWD, the askpass helpers, words such as
// COMPASS and BYPASS, names of places, names of a secret's settings such as
// JWT_ALGORITHM, keys of data such as SORT_KEY, and names that end in an
// address, a name or an id such as OS_AUTH_URL or GPG_KEY_ID excepted; but
// PRIMARY_KEY, CACHE_KEY, a WEBHOOK_URL and a SECRET_ID are secrets), or its
// value carries credentials ("scheme://user:password@host", the user part read
// up to the last '@' before the first '/'; "https://token@host", but not a login
// name alone to ssh, sftp or ftp, nor an anonymous one; "user:password@host"
// and "user/password@host" without a scheme; a webhook's address;
// a "password=x", "PWD=x", "access_token=x" or "sig=x" pair; a
// {"password": "x"} member; "Authorization: ...", "Bearer x" where a header's
// value starts; "-px", "--user a:b", "-U a%b", "--password x", "sshpass -p x",
// "ldapsearch -w x").
bool IsSecretVariable(std::string_view name, std::string_view value);

// True when a web process may see the variable: its name is on the allow
// list and it is no secret (IsSecretVariable).
bool IsWebProcessVariable(std::string_view name, std::string_view value);

// The environment a child is given, as "NAME=value" entries: the process
// environment and what HoldEnvironment holds (a variable set again since
// then has its new value), without the secrets but for those named in
// `passedSecrets`.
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

// The names of the proxy settings as the member's tools read them (libcurl,
// Python's urllib and requests), in both cases: http_proxy, https_proxy,
// all_proxy, ftp_proxy and no_proxy. One with a password in its address is a
// secret like any other (kept from the web processes, wiped from the start
// block, never logged); a child that reaches the network as the program does
// (the backtest's Python) is passed them by name, as the member set them.
const std::vector<std::string>& ProxyVariableNames();

// Keeps the process's memory (and so the secrets in it) out of core dumps
// and away from debuggers attaching to it (the process is made not
// dumpable). Children started later are not affected.
void KeepMemoryOutOfCoreDumps();

}  // namespace plat
