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

// The word without a plural's S ("KEYS" gives KEY; "PASS", "ACCESS" stay).
std::string_view Singular(std::string_view word) {
    return word.size() > 2 && word.ends_with('S') && !word.ends_with("SS") ? word.substr(0, word.size() - 1) : word;
}

// Words that say a name holds a credential wherever they stand in it, and
// their plurals (API_KEYS, DB_PASSWORDS). A data source's name (ODBC_DSN) is
// none: a DSN that carries a password shows it in its value.
constexpr std::string_view kSecretWords[] = {
    "PASS",   "PASSWD", "PASSWORD", "PASSPHRASE", "PWD",    "TOKEN",  "SECRET", "KEY",
    "APIKEY", "PAT",    "CREDENTIAL", "CREDENTIALS", "CREDS", "AUTH", "COOKIE", "JWT",
    "WEBHOOK", "BEARER",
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
// A name whose last word is one of these names a setting about a secret, not
// the secret ("JWT_ALGORITHM=HS256", "TOKEN_TTL", "KEY_LENGTH").
constexpr std::string_view kPropertyWords[] = {"ALGORITHM", "ALG",      "ISSUER", "AUDIENCE", "TTL",  "EXPIRY",
                                               "EXPIRES",   "LIFETIME", "LEEWAY", "LENGTH",   "SIZE", "TYPE"};
// Words before KEY that make it a key of data, not a credential ("sortKey",
// "FOREIGN_KEY", a public key). Only words that seldom name an account's key
// are here: PRIMARY, SECONDARY, MASTER, CACHE, GROUP and HOT name one as often
// as data ("AZURE_STORAGE_PRIMARY_KEY", "REDIS_CACHE_KEY", "GROUP_KEY"), and a
// leaked key costs more than a child missing a key of data.
constexpr std::string_view kDataKeyWords[] = {"SORT",  "FOREIGN", "PARTITION", "ROW",      "RANGE",  "INDEX",
                                              "ORDER", "LOOKUP",  "SHORTCUT",  "PUBLIC",   "UNIQUE", "IDEMPOTENCY"};
// A name whose last word is one of these names an address, a name or an id,
// not the secret ("OS_AUTH_URL", "SESSION_COOKIE_NAME", "GPG_KEY_ID"): its
// value is judged by what it holds.
constexpr std::string_view kReferenceWords[] = {"URL", "URI", "ENDPOINT", "HOST", "HOSTNAME", "ADDR", "ADDRESS",
                                                "NAME", "ID"};
// But these are secrets themselves: a hook's address is the right to post
// ("MATTERMOST_WEBHOOK_URL"), and a secret's id is the password of a login by
// role ("VAULT_SECRET_ID").
bool IsSecretReference(const std::vector<std::string>& words) {
    const auto has = [&](std::string_view word) { return std::find(words.begin(), words.end(), word) != words.end(); };
    return has("WEBHOOK") || (words.size() > 1 && Singular(words.back()) == "ID" && words[words.size() - 2] == "SECRET");
}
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
    const auto secret = [](std::string_view w) {
        return IsOneOf(w, kSecretWords) || (EndsWithOneOf(w, kSecretEndings) && !EndsWithOneOf(w, kPlainWordEndings));
    };
    return secret(word) || secret(Singular(word));
}

// Word `at` is a key of data: KEY after a word of kDataKeyWords, or run
// together with one ("SORTKEY").
bool IsDataKey(const std::vector<std::string>& words, std::size_t at) {
    const std::string_view word = Singular(words[at]);
    if (word == "KEY") return at > 0 && IsOneOf(Singular(words[at - 1]), kDataKeyWords);
    return word.ends_with("KEY") && IsOneOf(word.substr(0, word.size() - 3), kDataKeyWords);
}

// Whether a name, or a key in a value, says its value is a credential.
bool NamesASecret(std::string_view name) {
    const std::vector<std::string> words = NameWords(name);
    if (words.empty()) return false;
    const std::string_view last = Singular(words.back());
    if (IsOneOf(last, kLocationWords) || IsOneOf(last, kPropertyWords)) return false;
    if (IsOneOf(last, kReferenceWords) && !IsSecretReference(words)) return false;
    // A name ending in KEY was a secret before names were split into words ("MONKEY" too).
    if (last.ends_with("KEY") && !IsDataKey(words, words.size() - 1)) return true;
    for (std::size_t at = 0; at < words.size(); ++at)
        if (IsSecretWord(words[at]) && !IsDataKey(words, at)) return true;
    return false;
}

// Whether a variable's name says it holds a credential. The shell's folders
// are exempt by their names only: "PWD=x" in a value is a password.
bool IsSecretName(std::string_view name) { return !IsOneOf(name, kShellFolderNames) && NamesASecret(name); }

bool IsSignatureKey(std::string_view key) {
    const std::vector<std::string> words = NameWords(key);
    return std::any_of(words.begin(), words.end(), [](const std::string& word) { return IsOneOf(word, kSignatureWords); });
}

std::string LowerCase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// Each address in the text ("scheme://user@host/path?query"): its scheme
// (lower case), its user part, found as a client finds it (up to the last '@'
// before the first '/', so a password may hold ',', ';', '#' or '?'; empty
// when there is none), and the address up to the first blank, quote or list
// separator.
struct Address {
    std::string scheme;
    std::string_view user, whole;
};

std::vector<Address> AddressesIn(std::string_view value) {
    std::vector<Address> addresses;
    for (std::size_t at = value.find("://"); at != std::string_view::npos; at = value.find("://", at + 3)) {
        std::size_t schemeStart = at;
        while (schemeStart > 0 && (std::isalnum(static_cast<unsigned char>(value[schemeStart - 1])) ||
                                   std::string_view("+-.").find(value[schemeStart - 1]) != std::string_view::npos))
            --schemeStart;
        const std::string_view rest = value.substr(at + 3);
        const std::string_view authority = rest.substr(0, rest.find_first_of("/ \t\n\"'"));
        const std::size_t userEnd = authority.rfind('@');
        addresses.push_back({LowerCase(value.substr(schemeStart, at - schemeStart)),
                             userEnd == std::string_view::npos ? std::string_view() : authority.substr(0, userEnd),
                             rest.substr(0, rest.find_first_of(" \t\n\"',;"))});
    }
    return addresses;
}

// Schemes whose user part alone is a login name, not a credential: the keys
// or the password are asked for elsewhere ("ssh://git@host/…").
constexpr std::string_view kLoginSchemes[] = {"ssh",     "sftp", "scp",  "git+ssh", "ssh+git",
                                              "svn+ssh", "ftp",  "ftps", "rsync"};

// A user part that carries a credential: a password ("user:password", ":password"),
// or a token standing alone where a login name would ("https://ghp_…@github.com"),
// except an anonymous login or a login to a scheme of kLoginSchemes.
bool IsCredentialUser(const Address& address) {
    const std::size_t colon = address.user.find(':');
    if (colon != std::string_view::npos && colon + 1 < address.user.size()) return true;
    const std::string_view login = address.user.substr(0, colon);
    return !login.empty() && LowerCase(login) != "anonymous" && !IsOneOf(address.scheme, kLoginSchemes);
}

// Credentials in an address (IsCredentialUser), or a hook's address, which
// is itself the right to post ("hooks.slack.com/services/…",
// "discord.com/api/webhooks/…").
bool HoldsAddressWithCredentials(std::string_view value) {
    for (const Address& address : AddressesIn(value)) {
        if (IsCredentialUser(address)) return true;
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

bool IsTokenCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) ||
           std::string_view("-._~+/=").find(c) != std::string_view::npos;
}

// Whether a header's value may start at `at`: the text's start, or after a
// ':' or '=' (blanks and quotes between).
bool StartsHeaderValue(std::string_view text, std::size_t at) {
    while (at > 0 && std::string_view(" \t\"'").find(text[at - 1]) != std::string_view::npos) --at;
    return at == 0 || text[at - 1] == ':' || text[at - 1] == '=';
}

// An HTTP authorization written into a setting: a header ("Authorization:
// Token x") or a bearer token ("Bearer eyJ…", "X-Api: bearer x"): the word
// where a header's value starts, then one token that ends the value, a
// quoted text or an item. "The bearer of" and "Bearer of the note" are prose.
bool HoldsAuthorization(std::string_view value) {
    const std::string lower = LowerCase(value);
    if (lower.find("authorization:") != std::string::npos) return true;
    for (std::size_t at = lower.find("bearer"); at != std::string::npos; at = lower.find("bearer", at + 6)) {
        const std::size_t token = lower.find_first_not_of(" \t", at + 6);
        if (!StartsHeaderValue(lower, at) || token == at + 6 || token == std::string::npos) continue;
        std::size_t end = token;
        while (end < lower.size() && IsTokenCharacter(lower[end])) ++end;
        const std::size_t after = lower.find_first_not_of(" \t", end);
        const bool valueEnds =
            after == std::string::npos || std::string_view("\"',;\r\n").find(lower[after]) != std::string_view::npos;
        if (end > token && valueEnds) return true;
    }
    return false;
}

// The words of a command line, at blanks, each without the quotes around it.
std::vector<std::string_view> CommandWords(std::string_view value) {
    std::vector<std::string_view> words;
    for (std::size_t start = value.find_first_not_of(" \t\n"); start != std::string_view::npos;) {
        const std::size_t end = std::min(value.find_first_of(" \t\n", start), value.size());
        std::string_view word = value.substr(start, end - start);
        while (!word.empty() && (word.front() == '"' || word.front() == '\'')) word.remove_prefix(1);
        while (!word.empty() && (word.back() == '"' || word.back() == '\'')) word.remove_suffix(1);
        if (!word.empty()) words.push_back(word);
        start = value.find_first_not_of(" \t\n", end);
    }
    return words;
}

bool AllDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// "user:password" as curl's --user takes it, or "user%password" as Samba's
// tools take it (smbclient -U); "1000:1000" is a user and group.
bool IsUserAndPassword(std::string_view text) {
    const std::size_t colon = text.find_first_of(":%");
    if (colon == std::string_view::npos || colon + 1 >= text.size()) return false;
    return !(AllDigits(text.substr(0, colon)) && AllDigits(text.substr(colon + 1)));
}

// A user name and a password before a host, written without a scheme: Go's
// MySQL form "app:pw@tcp(db:3306)/x" and Oracle's "scott/tiger@db:1521/orcl".
// The user is a plain name (a path, an npm scope "@scope/pkg@1.2" or an
// image's digest "org/app@sha256:…" is none), the password is not empty, and
// a host follows the '@'. A user and password that are both digits ("10:30@x")
// are no login, nor is "mailto:a@b".
bool IsPlainUserName(std::string_view user, bool slashForm) {
    const std::string_view allowed = slashForm ? "_$#-" : "_$#-.";
    return !user.empty() && std::all_of(user.begin(), user.end(), [&](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || allowed.find(c) != std::string_view::npos;
    });
}

bool HoldsLoginBeforeHost(std::string_view value) {
    constexpr std::string_view kWordEnds = " \t\n\"',;=@<>()[]{}";
    for (std::size_t at = value.find('@'); at != std::string_view::npos; at = value.find('@', at + 1)) {
        std::size_t start = at;
        while (start > 0 && kWordEnds.find(value[start - 1]) == std::string_view::npos) --start;
        if (start > 0 && value[start - 1] == '@') continue;  // an npm scope's package
        const std::string_view login = value.substr(start, at - start);
        const std::size_t split = login.find_first_of(":/");
        if (split == std::string_view::npos || login.find("://") != std::string_view::npos) continue;
        const bool slashForm = login[split] == '/';
        const std::string_view user = login.substr(0, split), password = login.substr(split + 1);
        if (!IsPlainUserName(user, slashForm) || password.empty()) continue;
        if (slashForm ? password.find('/') != std::string_view::npos : !IsUserAndPassword(login)) continue;
        if (LowerCase(user) == "mailto") continue;
        const std::string_view host = value.substr(at + 1);
        if (host.empty() || !(std::isalnum(static_cast<unsigned char>(host[0])) || host[0] == '[')) continue;
        const std::string lowerHost = LowerCase(host.substr(0, 7));
        if (lowerHost.starts_with("sha256:") || lowerHost.starts_with("sha512:")) continue;
        return true;
    }
    return false;
}

// The compilers' options that begin with -p: no password follows them.
constexpr std::string_view kCompilerPWords[] = {"-pipe", "-pthread", "-pthreads", "-pg", "-pie", "-pedantic",
                                                "-pedantic-errors", "-pass-exit-codes", "-plugin"};

// Programs whose option takes a password, by their file's name: sshpass -p,
// and -w of the OpenLDAP tools (ldapsearch, ldapmodify, ...), whose -w of
// other programs means something else.
struct PasswordOption {
    std::string_view program;
    bool namePrefix;
    std::string_view option;
};
constexpr PasswordOption kPasswordOptions[] = {{"sshpass", false, "-p"}, {"ldap", true, "-w"}};

// The option of kPasswordOptions that `word` starts, when it names such a program.
std::optional<std::string_view> PasswordOptionOf(std::string_view word) {
    const std::string_view file = word.substr(word.rfind('/') == std::string_view::npos ? 0 : word.rfind('/') + 1);
    for (const PasswordOption& each : kPasswordOptions) {
        if (each.namePrefix ? file.starts_with(each.program) && file.size() > each.program.size()
                            : file == each.program)
            return each.option;
    }
    return std::nullopt;
}

// After a program of kPasswordOptions, its password option with a value,
// apart ("sshpass -p pw") or attached ("ldapsearch -wpw").
bool HoldsProgramsPasswordOption(const std::vector<std::string_view>& words) {
    std::optional<std::string_view> option;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (const std::optional<std::string_view> named = PasswordOptionOf(words[i])) {
            option = named;
            continue;
        }
        if (!option || !words[i].starts_with(*option)) continue;
        if (words[i].size() > option->size() || i + 1 < words.size()) return true;
    }
    return false;
}

// A password written as a program's option: mysql's "-pSECRET" (digits alone
// are a port, as ssh's -p2222, unless a user option stands beside them), a
// user with a password (curl's "--user a:b", "-u a:b", "-ua:b",
// "--proxy-user a:b", Samba's "-U alice%pw"), an option that names a secret
// with its value as the next word ("--password x", "--api-token x"), or a
// program's password option (HoldsProgramsPasswordOption).
bool HoldsSecretOption(std::string_view value) {
    const std::vector<std::string_view> words = CommandWords(value);
    if (HoldsProgramsPasswordOption(words)) return true;
    const bool userOption = std::any_of(words.begin(), words.end(), [](std::string_view w) {
        return w.starts_with("--user") || (w.starts_with("-u") && !w.starts_with("--"));
    });
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string_view word = words[i];
        const std::string_view next = i + 1 < words.size() ? words[i + 1] : std::string_view();
        if (word.starts_with("-p") && word.size() > 2 && !IsOneOf(word, kCompilerPWords) &&
            !word.starts_with("-print") && (userOption || !AllDigits(word.substr(2))))
            return true;
        const bool userWord = word == "-u" || word == "-U" || word == "--user" || word == "--proxy-user";
        if (userWord && IsUserAndPassword(next)) return true;
        const auto attached = [&](std::string_view option) {
            return word.starts_with(option) && IsUserAndPassword(word.substr(option.size()));
        };
        const bool shortOption = !word.starts_with("--");
        if (attached("--user=") || attached("--proxy-user=") || (shortOption && (attached("-u") || attached("-U"))))
            return true;
        if (word.starts_with("--") && word.find('=') == std::string_view::npos && NamesASecret(word) &&
            !next.empty() && !next.starts_with('-'))
            return true;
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
    return IsSecretName(name) || HoldsAddressWithCredentials(value) || HoldsLoginBeforeHost(value) ||
           HoldsSecretPair(value) ||
           HoldsSecretMember(value) || HoldsAuthorization(value) || HoldsSecretOption(value);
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
