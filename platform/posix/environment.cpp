#include "plat/environment.h"

#include <sys/prctl.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <map>
#include <set>
#include <span>
#include <sstream>

extern char** environ;

namespace plat {
namespace {

// The variables HoldEnvironment took out of the process environment.
std::map<std::string, std::string, std::less<>>& Held() {
    static std::map<std::string, std::string, std::less<>> held;
    return held;
}

std::string_view NameOf(std::string_view entry) { return entry.substr(0, entry.find('=')); }

std::string_view ValueOf(std::string_view entry) {
    const std::size_t equals = entry.find('=');
    return equals == std::string_view::npos ? std::string_view() : entry.substr(equals + 1);
}

// What a web process (and the toolkit in the program itself) reads: the
// display and its authority, the session bus and accessibility bus, locale
// and time zone, the user's folders, certificate stores, input methods.
constexpr std::string_view kWebProcessNames[] = {
    "DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "HOME", "PATH", "LANG", "LANGUAGE", "TZ", "TMPDIR",
    "DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "NO_AT_BRIDGE",
    "XMODIFIERS", "XCURSOR_THEME", "XCURSOR_SIZE", "SSL_CERT_FILE", "SSL_CERT_DIR", "DESKTOP_SESSION",
    "DRI_PRIME", "vblank_mode", "LP_NUM_THREADS", "EGL_PLATFORM", "EGL_LOG_LEVEL",
    "G_MESSAGES_DEBUG", "G_DEBUG", "G_SLICE", "G_FILENAME_ENCODING", "G_BROKEN_FILENAMES",
};

// Families of settings by their prefix: locale categories, XDG folders and
// session, GTK, GDK, GIO and GSettings, WebKit's own, Mesa and the GL
// vendors, fontconfig, GStreamer (media), Pango and Cairo.
constexpr std::string_view kWebProcessPrefixes[] = {
    "LC_",   "XDG_",  "GTK_",    "GDK_",     "GIO_",  "GSETTINGS_", "WEBKIT_",    "MESA_",
    "LIBGL_", "GALLIUM_", "__GL", "__EGL_", "GBM_", "FONTCONFIG_", "FC_", "GST_", "PANGO", "CAIRO_",
};

bool IsWebProcessName(std::string_view name) {
    if (std::find(std::begin(kWebProcessNames), std::end(kWebProcessNames), name) != std::end(kWebProcessNames))
        return true;
    return std::any_of(std::begin(kWebProcessPrefixes), std::end(kWebProcessPrefixes),
                       [&](std::string_view prefix) { return name.starts_with(prefix); });
}

// The words of a variable's name, upper-cased, without the digits that end
// them: split at every character that is no letter or digit and where a
// small letter meets a capital ("dbPassword2" gives DB and PASSWORD).
std::vector<std::string> NameWords(std::string_view name) {
    std::vector<std::string> words(1);
    for (std::size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (!std::isalnum(c)) {
            if (!words.back().empty()) words.emplace_back();
            continue;
        }
        const bool camelJoin = std::isupper(c) && i > 0 && std::islower(static_cast<unsigned char>(name[i - 1]));
        if (camelJoin && !words.back().empty()) words.emplace_back();
        words.back() += static_cast<char>(std::toupper(c));
    }
    for (std::string& word : words) {
        while (!word.empty() && std::isdigit(static_cast<unsigned char>(word.back()))) word.pop_back();
    }
    std::erase(words, std::string());
    return words;
}

// Words that say a name holds a credential wherever they stand in it.
constexpr std::string_view kSecretWords[] = {
    "PASS",   "PASSWD", "PASSWORD", "PASSPHRASE", "PWD",    "TOKEN",  "SECRET", "KEY",
    "APIKEY", "PAT",    "CREDENTIAL", "CREDENTIALS", "CREDS", "AUTH", "COOKIE", "JWT",
    "DSN",    "WEBHOOK", "BEARER",
};
// Endings that say the same of a word run together ("DBPASSWORD", "ACCESSTOKEN",
// "MAILPASS", "SMTPPWD").
constexpr std::string_view kSecretEndings[] = {"PASSWORD", "PASSWD", "SECRET", "TOKEN", "APIKEY", "JWT", "PASS", "PWD"};
// Words that end like a secret and are none: the shell's former folder, the
// askpass helpers (SSH_ASKPASS, GIT_ASKPASS name a program) and words of the
// language ("COMPASS", "BYPASS").
constexpr std::string_view kPlainWordEndings[] = {"OLDPWD",  "ASKPASS", "COMPASS",   "BYPASS",
                                                  "OVERPASS", "UNDERPASS", "SURPASS", "TRESPASS"};
// A name whose last word is one of these names where something is, not the
// thing itself ("BRISKO_GATEWAY_TOKEN_FILE" is a file's path): whoever gets
// the path still needs the right to read what lies there.
constexpr std::string_view kLocationWords[] = {"FILE", "PATH", "DIR", "FOLDER", "SOCK", "SOCKET"};
// The shell's current and former folders, whose names end in PWD.
constexpr std::string_view kShellFolderNames[] = {"PWD", "OLDPWD"};
// Keys of an address's query that sign it: whoever has the address may use
// it ("?sv=…&sig=…", "X-Amz-Signature=…").
constexpr std::string_view kSignatureWords[] = {"SIG", "SIGNATURE"};

template <std::size_t N>
bool IsOneOf(std::string_view word, const std::string_view (&list)[N]) {
    return std::find(std::begin(list), std::end(list), word) != std::end(list);
}

bool EndsWithOneOf(std::string_view word, std::span<const std::string_view> endings) {
    return std::any_of(endings.begin(), endings.end(), [&](std::string_view end) { return word.ends_with(end); });
}

bool IsSecretWord(std::string_view word) {
    if (IsOneOf(word, kSecretWords)) return true;
    return EndsWithOneOf(word, kSecretEndings) && !EndsWithOneOf(word, kPlainWordEndings);
}

// Whether a name says its value is a credential.
bool NamesASecret(std::string_view name) {
    const std::vector<std::string> words = NameWords(name);
    if (words.empty() || IsOneOf(name, kShellFolderNames) || IsOneOf(words.back(), kLocationWords)) return false;
    // A name ending in KEY was a secret before names were split into words ("MONKEY" too).
    if (words.back().ends_with("KEY")) return true;
    return std::any_of(words.begin(), words.end(), [](const std::string& word) { return IsSecretWord(word); });
}

bool IsSignatureKey(std::string_view key) {
    const std::vector<std::string> words = NameWords(key);
    return std::any_of(words.begin(), words.end(), [](const std::string& word) { return IsOneOf(word, kSignatureWords); });
}

std::string LowerCase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// Each address in the text ("scheme://authority/path?query"), up to the first
// blank, quote or list separator, with where its authority ends.
struct Address {
    std::string_view whole, authority;
};

std::vector<Address> AddressesIn(std::string_view value) {
    std::vector<Address> addresses;
    for (std::size_t at = value.find("://"); at != std::string_view::npos; at = value.find("://", at + 3)) {
        const std::string_view rest = value.substr(at + 3);
        const std::string_view whole = rest.substr(0, rest.find_first_of(" \t\n\"',;"));
        addresses.push_back({whole, whole.substr(0, whole.find_first_of("/?#"))});
    }
    return addresses;
}

// Credentials in an address: anything before the host ("user:password@",
// a token alone as in "https://ghp_…@github.com"), or a hook's address,
// which is itself the right to post ("hooks.slack.com/services/…",
// "discord.com/api/webhooks/…").
bool HoldsAddressWithCredentials(std::string_view value) {
    for (const Address& address : AddressesIn(value)) {
        const std::size_t userEnd = address.authority.rfind('@');
        if (userEnd != std::string_view::npos && userEnd > 0) return true;
        const std::string lower = LowerCase(address.whole);
        if (lower.starts_with("hooks.") || lower.find("webhook") != std::string::npos) return true;
    }
    return false;
}

// A "key=value" pair whose key names a secret or signs an address, as
// connection texts and address queries carry them: "host=db password=x",
// "Server=s;Pwd=x", "https://host/?access_token=x", "…?sv=…&sig=x".
bool HoldsSecretPair(std::string_view value) {
    constexpr std::string_view kPairEnds = " \t\n;&?,";
    for (std::size_t start = 0; start < value.size();) {
        const std::size_t end = std::min(value.find_first_of(kPairEnds, start), value.size());
        const std::string_view pair = value.substr(start, end - start);
        const std::size_t equals = pair.find('=');
        if (equals != std::string_view::npos && equals + 1 < pair.size()) {
            const std::string_view key = pair.substr(0, equals);
            if (NamesASecret(key) || IsSignatureKey(key)) return true;
        }
        start = end + 1;
    }
    return false;
}

// A quoted key with a value that is not empty, as JSON (or a Python dict)
// writes it, whose key names a secret: {"user": "m", "password": "x"}.
bool HoldsSecretMember(std::string_view value) {
    for (std::size_t open = value.find_first_of("\"'"); open != std::string_view::npos;) {
        const char quote = value[open];
        const std::size_t close = value.find(quote, open + 1);
        if (close == std::string_view::npos) break;
        const std::string_view key = value.substr(open + 1, close - open - 1);
        std::size_t at = value.find_first_not_of(" \t\n", close + 1);
        if (at != std::string_view::npos && value[at] == ':' && NamesASecret(key)) {
            at = value.find_first_not_of(" \t\n", at + 1);
            const std::string_view member = at == std::string_view::npos ? std::string_view() : value.substr(at);
            const bool quoted = !member.empty() && (member[0] == '"' || member[0] == '\'');
            const std::string_view bare = member.substr(0, member.find_first_of(",}] \t\n"));
            if (quoted ? member.size() > 1 && member[1] != member[0]
                       : !bare.empty() && bare != "null" && bare != "true" && bare != "false")
                return true;
        }
        open = value.find_first_of("\"'", close + 1);
    }
    return false;
}

// An HTTP authorization written into a setting: a header ("Authorization:
// Token x") or a bearer token on its own ("Bearer eyJ…").
bool HoldsAuthorization(std::string_view value) {
    const std::string lower = LowerCase(value);
    if (lower.find("authorization:") != std::string::npos) return true;
    for (std::size_t at = lower.find("bearer"); at != std::string::npos; at = lower.find("bearer", at + 6)) {
        const bool wordStart = at == 0 || !std::isalnum(static_cast<unsigned char>(lower[at - 1]));
        const std::size_t token = lower.find_first_not_of(" \t", at + 6);
        if (wordStart && token > at + 6 && token != std::string::npos) return true;
    }
    return false;
}

// Where the environment block the kernel gave the process at its start lies
// (/proc/self/stat's env_start and env_end); /proc/PID/environ shows these
// bytes whatever the process environment holds later. Empty when unknown.
struct AddressRange {
    std::uintptr_t begin = 0, end = 0;
};

AddressRange StartEnvironmentBlock() {
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t nameEnd = text.rfind(')');
    if (nameEnd == std::string::npos) return {};
    // Fields after the name start with the 3rd; env_start and env_end are the 50th and 51st.
    std::istringstream fields(text.substr(nameEnd + 1));
    std::string field;
    AddressRange range;
    for (int number = 3; number <= 51 && fields >> field; ++number) {
        if (number == 50) range.begin = std::strtoull(field.c_str(), nullptr, 10);
        if (number == 51) range.end = std::strtoull(field.c_str(), nullptr, 10);
    }
    return range.begin < range.end ? range : AddressRange{};
}

// Variables the program set for itself in place of the member's (its cache
// folders): the member's value, or none when the member had it unset.
std::map<std::string, std::optional<std::string>, std::less<>>& Replaced() {
    static std::map<std::string, std::optional<std::string>, std::less<>> replaced;
    return replaced;
}

// The held copies are all the program needs: a secret's value is wiped from
// the start block too, which any process of the member may read as
// /proc/PID/environ for as long as the program runs. The block is walked
// itself, not through `environ`: an entry set again before the hold points
// elsewhere while its first value stays in the block.
void WipeSecretsFromStartBlock() {
    const AddressRange block = StartEnvironmentBlock();
    char* at = reinterpret_cast<char*>(block.begin);
    char* const end = reinterpret_cast<char*>(block.end);
    while (at < end) {
        char* const entryEnd = static_cast<char*>(std::memchr(at, '\0', static_cast<std::size_t>(end - at)));
        const std::string_view entry(at, static_cast<std::size_t>((entryEnd ? entryEnd : end) - at));
        if (entry.find('=') != std::string_view::npos && IsSecretVariable(NameOf(entry), ValueOf(entry))) {
            const std::size_t valueAt = entry.find('=') + 1;
            std::memset(at + valueAt, 0, entry.size() - valueAt);
        }
        if (entryEnd == nullptr) break;
        at = entryEnd + 1;
    }
}

}  // namespace

bool IsSecretVariable(std::string_view name, std::string_view value) {
    return NamesASecret(name) || HoldsAddressWithCredentials(value) || HoldsSecretPair(value) ||
           HoldsSecretMember(value) || HoldsAuthorization(value);
}

bool IsWebProcessVariable(std::string_view name, std::string_view value) {
    return IsWebProcessName(name) && !IsSecretVariable(name, value);
}

std::vector<std::string> ChildEnvironment(const std::vector<std::string>& passedSecrets) {
    std::vector<std::string> entries;
    std::set<std::string_view> named;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view name = NameOf(*entry);
        named.insert(name);
        if (!IsSecretVariable(name, ValueOf(*entry)) && !Replaced().contains(name)) entries.emplace_back(*entry);
    }
    for (const auto& [name, value] : Held()) {
        if (!named.contains(name) && !IsSecretVariable(name, value)) entries.push_back(name + "=" + value);
    }
    // Children get the member's own value back (or none), not the program's.
    for (const auto& [name, value] : Replaced()) {
        if (value && !IsSecretVariable(name, *value)) entries.push_back(name + "=" + *value);
    }
    for (const std::string& name : passedSecrets) {
        const std::optional<std::string> value = Setting(name);
        // The others are there already.
        if (value && IsSecretVariable(name, *value)) entries.push_back(name + "=" + *value);
    }
    return entries;
}

void HoldEnvironment() {
    std::vector<std::string> held;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text = *entry;
        const std::string_view name = NameOf(text);
        if (IsWebProcessVariable(name, ValueOf(text))) continue;
        Held()[std::string(name)] = std::string(ValueOf(text));
        held.emplace_back(name);
    }
    // Removed after the walk: unsetenv moves the entries the walk reads.
    for (const std::string& name : held) ::unsetenv(name.c_str());
    WipeSecretsFromStartBlock();
}

void ReplaceForProgram(const std::string& name, const std::string& value) {
    if (!Replaced().contains(name)) Replaced()[name] = Setting(name);
    ::setenv(name.c_str(), value.c_str(), 1);
}

std::optional<std::string> MembersSetting(std::string_view name) {
    const auto replaced = Replaced().find(name);
    return replaced != Replaced().end() ? replaced->second : Setting(name);
}

std::optional<std::string> Setting(std::string_view name) {
    if (const char* value = std::getenv(std::string(name).c_str())) return std::string(value);
    const auto held = Held().find(name);
    if (held == Held().end()) return std::nullopt;
    return held->second;
}

const std::vector<std::string>& ProxyVariableNames() {
    static const std::vector<std::string> names = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                                   "all_proxy",  "ALL_PROXY",  "ftp_proxy",   "FTP_PROXY",
                                                   "no_proxy",   "NO_PROXY"};
    return names;
}

Proxies EnvironmentProxies() {
    const auto first = [](std::initializer_list<std::string_view> names) {
        for (const std::string_view name : names) {
            if (std::optional<std::string> value = Setting(name); value && !value->empty()) return *value;
        }
        return std::string();
    };
    return {first({"http_proxy"}), first({"https_proxy", "HTTPS_PROXY"}), first({"all_proxy", "ALL_PROXY"}),
            first({"no_proxy", "NO_PROXY"})};
}

// A process that is not dumpable gets no core file, whatever the core
// pattern or the size limit says; a program it starts is dumpable again.
void KeepMemoryOutOfCoreDumps() { ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); }

}  // namespace plat
