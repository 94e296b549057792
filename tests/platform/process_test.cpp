/*
 * Runs real child programs and pipes through the plat layer and checks what comes back. RunToEnd
 * serves the cases that need only the output and the exit code: it spawns the child on a pipe,
 * reads to the end and then waits. The other cases call plat directly, because they look at the
 * state between steps.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "plat/process.h"
#include "support/LoadRule.h"
#include "support/ScopedSetting.h"

namespace {

// Runs argv with stdout and stderr on one pipe; the output read to its end
// and the exit code.
struct Ran {
    bool started = false;
    std::string output;
    int exitCode = -1;
};

// A child that cannot start leaves the output empty and the exit code at -1.
Ran RunToEnd(const std::vector<std::string>& argv, const std::string& folder = "") {
    Ran ran;
    plat::PipeEnd readEnd, writeEnd;
    EXPECT_TRUE(plat::CreatePipe(readEnd, writeEnd));
    plat::Process child;
    plat::SpawnRequest request{argv, folder, plat::kNoPipe, writeEnd, writeEnd};
    ran.started = child.Spawn(request);
    // The parent's own write end has to go before the reading starts: a pipe reports its end only
    // once no writer is left, so the loop would otherwise never finish.
    plat::ClosePipe(writeEnd);
    char buffer[4096];
    long got;
    while (ran.started && (got = plat::ReadPipe(readEnd, buffer, sizeof buffer)) > 0) {
        ran.output.append(buffer, static_cast<std::size_t>(got));
    }
    plat::ClosePipe(readEnd);
    // Waiting comes after reading, since a child with more output than the pipe holds would block
    // until somebody reads.
    if (ran.started && child.WaitForExit(5000)) child.ExitCode(ran.exitCode);
    return ran;
}

TEST(Process, ArgumentsReachTheProgramAsTheyAreWithoutAShell) {
    const Ran ran = RunToEnd({"printf", "%s|%s", "a b; echo injected", "$HOME `id`"});
    ASSERT_TRUE(ran.started);
    EXPECT_EQ(ran.output, "a b; echo injected|$HOME `id`");
    EXPECT_EQ(ran.exitCode, 0);
}

TEST(Process, RunsInTheGivenFolder) {
    const std::string folder = std::filesystem::temp_directory_path().string();
    const Ran ran = RunToEnd({"pwd"}, folder);
    // The temporary folder may be reached through a link, so the expected path is resolved as
    // well.
    EXPECT_EQ(ran.output, std::filesystem::canonical(folder).string() + "\n");
}

TEST(Process, ReportsExitCodesAndSignals) {
    EXPECT_EQ(RunToEnd({"sh", "-c", "exit 7"}).exitCode, 7);
    // A death by signal is reported as 128 plus its number: SIGTERM is 15, so 143.
    EXPECT_EQ(RunToEnd({"sh", "-c", "kill -TERM $$"}).exitCode, 128 + 15);
}

TEST(Process, RefusesWhatCannotStart) {
    plat::Process child;
    plat::SpawnRequest missing, noFolder;
    missing.argv = {"/no/such/program"};
    noFolder.argv = {"true"};
    noFolder.folder = "/no/such/folder";
    EXPECT_FALSE(child.Spawn(missing));
    EXPECT_FALSE(child.Spawn(noFolder));
    EXPECT_FALSE(child.Spawn(plat::SpawnRequest{}));
    int code = 0;
    // After refused spawns the object has no child, so there is neither a code nor an end to wait
    // for.
    EXPECT_FALSE(child.ExitCode(code));
    EXPECT_FALSE(child.WaitForExit(10));
}

TEST(Process, TerminateEndsARunningChildWithTheGivenCode) {
    plat::Process child;
    plat::SpawnRequest sleeper;
    sleeper.argv = {"sleep", "30"};
    ASSERT_TRUE(child.Spawn(sleeper));
    int code = 0;
    ASSERT_TRUE(child.ExitCode(code));
    // ExitCode also succeeds while the child runs; kStillActive tells the two states apart.
    EXPECT_EQ(code, plat::kStillActive);
    EXPECT_FALSE(child.WaitForExit(50));
    child.Terminate(1);
    // With a wait of 0 the child must already have ended when Terminate returns.
    EXPECT_TRUE(child.WaitForExit(0));
    ASSERT_TRUE(child.ExitCode(code));
    EXPECT_EQ(code, 1);
}

TEST(Pipe, ReportsWaitingBytesWithoutReading) {
    plat::PipeEnd readEnd, writeEnd;
    ASSERT_TRUE(plat::CreatePipe(readEnd, writeEnd));
    EXPECT_EQ(plat::PipeBytesAvailable(readEnd), 0u);
    ASSERT_TRUE(plat::WritePipe(writeEnd, "hello", 5));
    EXPECT_EQ(plat::PipeBytesAvailable(readEnd), 5u);
    char buffer[8];
    EXPECT_EQ(plat::ReadPipe(readEnd, buffer, sizeof buffer), 5);
    plat::ClosePipe(writeEnd);
    EXPECT_EQ(plat::ReadPipe(readEnd, buffer, sizeof buffer), 0);
    plat::ClosePipe(readEnd);
    EXPECT_EQ(readEnd, plat::kNoPipe);
}

}  // namespace

namespace {

// xdg-open gets the target as its one argument, untouched by any shell.
TEST(OpenWithShell, StartsXdgOpenWithTheTargetAsItsOnlyArgument) {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarnwick-open-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path folder = pattern;
    const std::string log = (folder / "args").string();
    {
        std::ofstream script(folder / "xdg-open");
        // The rename makes the log appear complete, because the loop below waits only for the file
        // to exist.
        script << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > " << log << ".tmp && mv " << log << ".tmp " << log << "\n";
    }
    std::filesystem::permissions(folder / "xdg-open", std::filesystem::perms::owner_all);
    const std::string target = "https://example.test/a b?x=1&y=$(touch " + (folder / "pwn").string() + ");z";
    const bool started = [&] {
        // The test's folder stands first in PATH, so its script is found before an installed
        // xdg-open.
        const testsupport::ScopedSetting path("PATH", (folder.string() + ":" + std::getenv("PATH")).c_str());
        return plat::OpenWithShell(target);
    }();
    ASSERT_TRUE(started);
    for (load_rule::Deadline deadline{std::chrono::seconds(5)}; !std::filesystem::exists(log) && !deadline.Passed();) {
        usleep(10000);
    }
    std::ifstream in(log);
    std::string args((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(args, "1|" + target + "|");
    EXPECT_FALSE(std::filesystem::exists(folder / "pwn"));
    std::filesystem::remove_all(folder);
}

}  // namespace
