#include "plat/environment.h"

#include <sys/prctl.h>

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

}  // namespace

bool IsSecretSetting(std::string_view name) {
    if (name == "TVK_PWD" || name == "TARNWICK_SETTINGS_KEY") return true;
    const bool ours = name.starts_with("TARNWICK_") || name.starts_with("TVK_");
    return ours && name.find("TOKEN") != std::string_view::npos;
}

std::vector<std::string> ChildEnvironment() {
    std::vector<std::string> entries;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (!IsSecretSetting(NameOf(*entry))) entries.emplace_back(*entry);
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
