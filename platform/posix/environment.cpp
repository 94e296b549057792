#include "plat/environment.h"

#include <sys/prctl.h>

#include <cctype>
#include <cstdlib>
#include <map>

extern char** environ;

namespace plat {
namespace {

// The values HoldSecretSettings took out of the environment.
std::map<std::string, std::string, std::less<>>& HeldSecrets() {
    static std::map<std::string, std::string, std::less<>> held;
    return held;
}

std::string_view NameOf(std::string_view entry) { return entry.substr(0, entry.find('=')); }

// The secret settings the SDK reads in a backtest (sdk/tvkmaxpy/settings.py):
// its cipher keys and its logger's password. The member's password is not
// among them: a session in the child needs the id only.
constexpr const char* kSdkSecretSettings[] = {"TVK_CONFIG_KEY", "TVK_TABLE_KEY", "TVK_VENDOR_AES_KEY",
                                              "TVK_LOG_PASSWORD"};

}  // namespace

bool IsSecretSetting(std::string_view name) {
    if (name == "TVK_PWD") return true;
    std::string upper(name);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string_view text = upper;
    const bool ours = text.starts_with("TARNWICK_") || text.starts_with("TVK_");
    return text.ends_with("KEY") || text.ends_with("PASSWORD") || text.ends_with("SECRET") ||
           text.ends_with("TOKEN") || (ours && text.find("TOKEN") != std::string_view::npos);
}

std::vector<std::string> ChildEnvironment(ChildSecrets secrets) {
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (!IsSecretSetting(NameOf(*entry))) entries.emplace_back(*entry);
    }
    if (secrets == ChildSecrets::Sdk) {
        for (const char* name : kSdkSecretSettings) {
            if (const std::optional<std::string> value = SecretSetting(name))
                entries.push_back(std::string(name) + "=" + *value);
        }
    }
    return entries;
}

void HoldSecretSettings() {
    std::vector<std::string> secrets;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text = *entry;
        const std::string_view name = NameOf(text);
        if (!IsSecretSetting(name)) continue;
        const std::string_view value = name.size() < text.size() ? text.substr(name.size() + 1) : std::string_view();
        HeldSecrets()[std::string(name)] = std::string(value);
        secrets.emplace_back(name);
    }
    // Removed after the walk: unsetenv moves the entries the walk reads.
    for (const std::string& name : secrets) ::unsetenv(name.c_str());
}

std::optional<std::string> SecretSetting(std::string_view name) {
    if (const char* value = std::getenv(std::string(name).c_str())) return std::string(value);
    const auto held = HeldSecrets().find(name);
    if (held == HeldSecrets().end()) return std::nullopt;
    return held->second;
}

// A process that is not dumpable gets no core file, whatever the core
// pattern or the size limit says; a program it starts is dumpable again.
void KeepMemoryOutOfCoreDumps() { ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); }

}  // namespace plat
