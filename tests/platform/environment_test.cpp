// The program's secret settings never reach a child, whichever way it is
// started, but for the SDK's own keys in a backtest; the rest of the
// environment does. The held secrets stay readable
// by the program, and a not dumpable process writes no core file.
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "plat/environment.h"
#include "plat/process.h"
#include "support/LoadRule.h"

namespace {

namespace fs = std::filesystem;

// Sets variables for one test and restores them afterwards.
class ScopedVariables {
public:
    explicit ScopedVariables(const std::map<std::string, std::string>& values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
            setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~ScopedVariables() {
        for (const auto& [name, value] : saved_) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

// What a child may see of each variable.
enum class Kind {
    Ordinary,   // every child
    Secret,     // no child
    SdkSecret,  // a backtest's Python only: the SDK reads it
};

const std::map<std::string, Kind> kVariables = {
    {"TVK_PWD", Kind::Secret},
    {"TARNWICK_SETTINGS_KEY", Kind::Secret},
    {"TARNWICK_AUTH_TOKEN", Kind::Secret},
    {"TVK_REFRESH_TOKEN", Kind::Secret},
    {"TVK_TOKEN_URL", Kind::Secret},  // ours and holding TOKEN
    {"OTHER_TOKEN", Kind::Secret},
    {"CLOUD_API_KEY", Kind::Secret},
    {"APP_SECRET", Kind::Secret},
    {"db_password", Kind::Secret},
    {"TVK_CONFIG_KEY", Kind::SdkSecret},
    {"TVK_TABLE_KEY", Kind::SdkSecret},
    {"TVK_VENDOR_AES_KEY", Kind::SdkSecret},
    {"TVK_LOG_PASSWORD", Kind::SdkSecret},
    {"TVK_UID", Kind::Ordinary},
    {"TARNWICK_CA_FILE", Kind::Ordinary},
    {"KEYBOARD_LAYOUT", Kind::Ordinary},
    {"TOKENS_FOLDER", Kind::Ordinary},  // not ours: only the end of the name counts
};

std::map<std::string, std::string> ValuesOfVariables() {
    std::map<std::string, std::string> values;
    for (const auto& [name, kind] : kVariables) values[name] = "value-of-" + name;
    return values;
}

// Which of the variables an `env` listing shows, by name.
void ExpectOnlyVariablesFor(const std::string& listing, const char* child, plat::ChildSecrets secrets) {
    for (const auto& [name, kind] : kVariables) {
        const bool shown = listing.find(name + "=value-of-" + name + "\n") != std::string::npos;
        const bool allowed =
            kind == Kind::Ordinary || (kind == Kind::SdkSecret && secrets == plat::ChildSecrets::Sdk);
        EXPECT_EQ(shown, allowed) << child << ": " << name;
        if (!allowed) {
            EXPECT_EQ(listing.find("value-of-" + name), std::string::npos) << child;
        }
    }
}

std::string SpawnedEnvironment(plat::ChildSecrets secrets) {
    plat::PipeEnd readEnd, writeEnd;
    if (!plat::CreatePipe(readEnd, writeEnd)) return {};
    plat::Process child;
    plat::SpawnRequest request{{"env"}, "", plat::kNoPipe, writeEnd, plat::kNoPipe};
    request.secrets = secrets;
    const bool started = child.Spawn(request);
    plat::ClosePipe(writeEnd);
    std::string listing;
    char buffer[4096];
    for (long got; started && (got = plat::ReadPipe(readEnd, buffer, sizeof buffer)) > 0;)
        listing.append(buffer, static_cast<std::size_t>(got));
    plat::ClosePipe(readEnd);
    return listing;
}

std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(ChildEnvironment, ChildrenGetEverythingButTheProgramsSecrets) {
    ScopedVariables variables(ValuesOfVariables());
    // A spawned program prints its environment; a backtest's also has the SDK's keys.
    ExpectOnlyVariablesFor(SpawnedEnvironment(plat::ChildSecrets::None), "spawned", plat::ChildSecrets::None);
    ExpectOnlyVariablesFor(SpawnedEnvironment(plat::ChildSecrets::Sdk), "backtest", plat::ChildSecrets::Sdk);

    // The opener of files and addresses writes its environment into a file.
    std::string pattern = (fs::temp_directory_path() / "tarnwick-env-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path folder = pattern;
    const fs::path log = folder / "env";
    std::ofstream(folder / "xdg-open") << "#!/bin/sh\nenv > " << log << ".tmp && mv " << log << ".tmp " << log << "\n";
    fs::permissions(folder / "xdg-open", fs::perms::owner_all);
    const std::string savedPath = std::getenv("PATH");
    setenv("PATH", (folder.string() + ":" + savedPath).c_str(), 1);
    const bool opened = plat::OpenWithShell("https://example.test/");
    setenv("PATH", savedPath.c_str(), 1);
    ASSERT_TRUE(opened);
    for (load_rule::Deadline deadline{std::chrono::seconds(5)}; !fs::exists(log) && !deadline.Passed();) usleep(10000);
    ExpectOnlyVariablesFor(ReadWhole(log), "xdg-open", plat::ChildSecrets::None);
    fs::remove_all(folder);
}

// Held secrets leave the process environment (so libraries' children never
// see them) and stay readable by the program; a value set again wins.
TEST(ChildEnvironment, HeldSecretsLeaveTheEnvironmentButStayReadable) {
    ScopedVariables variables({{"TARNWICK_SETTINGS_KEY", "0123456789abcdef"}, {"TVK_UID", "member"}});
    plat::HoldSecretSettings();
    EXPECT_EQ(std::getenv("TARNWICK_SETTINGS_KEY"), nullptr);
    EXPECT_STREQ(std::getenv("TVK_UID"), "member");
    EXPECT_EQ(plat::SecretSetting("TARNWICK_SETTINGS_KEY"), "0123456789abcdef");
    setenv("TARNWICK_SETTINGS_KEY", "fedcba9876543210", 1);
    EXPECT_EQ(plat::SecretSetting("TARNWICK_SETTINGS_KEY"), "fedcba9876543210");
    EXPECT_EQ(plat::SecretSetting("TVK_PWD"), std::nullopt);
}

// Held out of the environment, the SDK's keys still reach a backtest, and
// only a backtest.
TEST(ChildEnvironment, HeldSdkKeysReachOnlyABacktest) {
    ScopedVariables variables({{"TVK_TABLE_KEY", "value-of-TVK_TABLE_KEY"}, {"APP_SECRET", "value-of-APP_SECRET"}});
    plat::HoldSecretSettings();
    ASSERT_EQ(std::getenv("TVK_TABLE_KEY"), nullptr);
    const std::string backtest = SpawnedEnvironment(plat::ChildSecrets::Sdk);
    EXPECT_NE(backtest.find("\nTVK_TABLE_KEY=value-of-TVK_TABLE_KEY\n"), std::string::npos) << backtest;
    EXPECT_EQ(backtest.find("value-of-APP_SECRET"), std::string::npos);
    EXPECT_EQ(SpawnedEnvironment(plat::ChildSecrets::None).find("value-of-TVK_TABLE_KEY"), std::string::npos);
}

TEST(ChildEnvironment, MemoryKeptOutOfCoreDumpsMakesTheProcessNotDumpable) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        plat::KeepMemoryOutOfCoreDumps();
        _exit(prctl(PR_GET_DUMPABLE) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(prctl(PR_GET_DUMPABLE), 1) << "the test process itself stays dumpable";
}

}  // namespace
