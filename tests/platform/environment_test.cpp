// The program's secret settings never reach a child, whichever way it is
// started; the rest of the environment does. The held secrets stay readable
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

// Secret (true) and ordinary variables: SDK settings such as the log
// password belong to the child's SDK and must still reach it.
const std::map<std::string, bool> kVariables = {
    {"TVK_PWD", true},           {"TARNWICK_SETTINGS_KEY", true}, {"TARNWICK_AUTH_TOKEN", true},
    {"TVK_REFRESH_TOKEN", true}, {"TVK_UID", false},              {"TVK_LOG_PASSWORD", false},
    {"TARNWICK_CA_FILE", false}, {"OTHER_TOKEN", false},
};

std::map<std::string, std::string> ValuesOfVariables() {
    std::map<std::string, std::string> values;
    for (const auto& [name, secret] : kVariables) values[name] = "value-of-" + name;
    return values;
}

// Which of the variables an `env` listing shows, by name.
void ExpectOnlyOrdinaryVariables(const std::string& listing, const char* child) {
    for (const auto& [name, secret] : kVariables) {
        const bool shown = listing.find(name + "=value-of-" + name + "\n") != std::string::npos;
        EXPECT_EQ(shown, !secret) << child << ": " << name;
        if (secret) {
            EXPECT_EQ(listing.find("value-of-" + name), std::string::npos) << child;
        }
    }
}

std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(ChildEnvironment, ChildrenGetEverythingButTheProgramsSecrets) {
    ScopedVariables variables(ValuesOfVariables());
    // A spawned program prints its environment.
    plat::PipeEnd readEnd, writeEnd;
    ASSERT_TRUE(plat::CreatePipe(readEnd, writeEnd));
    plat::Process child;
    ASSERT_TRUE(child.Spawn(plat::SpawnRequest{{"env"}, "", plat::kNoPipe, writeEnd, plat::kNoPipe}));
    plat::ClosePipe(writeEnd);
    std::string listing;
    char buffer[4096];
    for (long got; (got = plat::ReadPipe(readEnd, buffer, sizeof buffer)) > 0;) listing.append(buffer, static_cast<std::size_t>(got));
    plat::ClosePipe(readEnd);
    ExpectOnlyOrdinaryVariables(listing, "spawned");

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
    ExpectOnlyOrdinaryVariables(ReadWhole(log), "xdg-open");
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
