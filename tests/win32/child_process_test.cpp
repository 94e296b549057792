/*
 * Runs real Python children through ChildProcess and checks what a caller sees of their output,
 * exit code and lifetime. The usual path is Start, then repeated reads that return at once, with
 * IsFinished supplying the short waits between them. A finished child may leave unread output, so
 * the helpers read once more after the end before they stop. Other tests cover splitting a command
 * line into arguments and a second Start ending the child of another runner.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "process/ChildProcess.h"
#include "support/LoadRule.h"

namespace {

using namespace std::chrono_literals;

// With -u Python does not hold output back, so text arrives while the child still runs and both
// streams keep the order of writing. Passing a list of arguments means that the script's quotes
// and line breaks need no escaping.
std::vector<std::string> Python(const std::string& script) { return {"python3", "-u", "-c", script}; }

// Reads the child's output until it has ended and nothing more waits.
std::string ReadAll(ChildProcess& runner, int* calls = nullptr) {
    std::string all, chunk;
    // The bound turns a child that never ends into a failed comparison instead of an endless loop.
    // Rounds that read something count too, and a quiet one can take the 100 ms that IsFinished
    // waits.
    for (int rounds = 0; rounds < 2000; ++rounds) {
        if (runner.ReadOutput(chunk)) {
            all += chunk;
            // Counts the reads made in the normal course; a chunk picked up after the child's end
            // is added below without being counted.
            if (calls != nullptr) ++*calls;
            continue;
        }
        if (!runner.IsFinished()) continue;  // waited up to 100 ms
        // Ended: what it wrote last may still wait in the pipe.
        if (!runner.ReadOutput(chunk)) break;
        all += chunk;
    }
    return all;
}

// Signal 0 delivers nothing and only asks whether the process exists. A child that has ended but
// has not been waited for still exists in this sense, so a true result for one's own child also
// means it was reaped.
bool ProcessGone(int pid) { return ::kill(pid, 0) != 0; }

TEST(SplitCommandLine, FollowsTheWindowsQuotingRules) {
    // Backslashes matter only before a quote. In the third line two of them before a quote become
    // one and the quote opens a quoted part, giving "c\d e", while the two in "f\\g" both stay. In
    // the fourth line a doubled quote inside quotes yields one literal quote, and an empty pair
    // still counts as an argument.
    struct Case {
        const char* line;
        std::vector<std::string> arguments;
    } cases[] = {
        {"python\\python.exe -u C:\\base\\temp\\test.py", {"python\\python.exe", "-u", "C:\\base\\temp\\test.py"}},
        {"  a   \"b c\"\td ", {"a", "b c", "d"}},
        {"\"a\\\"b\" c\\\\\"d e\" f\\\\g", {"a\"b", "c\\d e", "f\\\\g"}},
        {"\"\" x \"a\"\"b\"", {"", "x", "a\"b"}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.arguments) << c.line;
}

TEST(ChildProcess, WithoutAChildNothingIsFinishedAndNoCodeIsRead) {
    ChildProcess runner;
    // Close is allowed before any Start.
    runner.Close();
    int code = 0;
    std::string text = "kept";
    EXPECT_FALSE(runner.IsFinished());
    EXPECT_FALSE(runner.GetExitCode(code));
    EXPECT_FALSE(runner.ReadOutput(text));
    // A read that returns false leaves the caller's string as it was, so a loop must append only
    // after a true result.
    EXPECT_EQ(text, "kept");
    EXPECT_FALSE(runner.Start("/no/such/program -x"));
}

TEST(ChildProcess, ReadsNothingWithoutBlockingWhileTheChildIsQuiet) {
    ChildProcess runner;
    ASSERT_TRUE(runner.Start(Python("import time; time.sleep(5)")));
    std::string text = "kept";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(runner.ReadOutput(text));
    // A blocking read would wait out the child's 5 s; the bound leaves room for a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms);
    EXPECT_EQ(text, "kept");
    int code = 0;
    // GetExitCode also succeeds while the child runs and then gives kStillActive. Callers must
    // compare the code, not just the return value, to learn that the child has ended.
    ASSERT_TRUE(runner.GetExitCode(code));
    EXPECT_EQ(code, plat::kStillActive);
    const auto waited = std::chrono::steady_clock::now();
    EXPECT_FALSE(runner.IsFinished());  // waits up to 100 ms
    // The 90 ms bound leaves some tolerance below the nominal 100 ms wait.
    EXPECT_GE(std::chrono::steady_clock::now() - waited, 90ms);
}

TEST(ChildProcess, OutputBeyondThePipeBufferArrivesOverSeveralReads) {
    ChildProcess runner;
    const std::size_t size = 3 * 1024 * 1024;  // beyond the 1 MB output pipe
    // The child cannot finish writing 3145728 bytes until someone drains the pipe, so waiting for
    // its end before reading would hang both sides.
    ASSERT_TRUE(runner.Start(Python("import sys; sys.stdout.write('x' * " + std::to_string(size) + ")")));
    int calls = 0;
    const std::string output = ReadAll(runner, &calls);
    EXPECT_EQ(output.size(), size);
    EXPECT_EQ(output.find_first_not_of('x'), std::string::npos);
    EXPECT_GT(calls, 1);
    int code = -1;
    ASSERT_TRUE(runner.GetExitCode(code));
    EXPECT_EQ(code, 0);
}

TEST(ChildProcess, StandardErrorIsInterleavedWithOutputAsWritten) {
    ChildProcess runner;
    ASSERT_TRUE(runner.Start(Python("import sys\n"
                                     "for i in range(3):\n"
                                     "    print('out', i)\n"
                                     "    print('err', i, file=sys.stderr)\n"
                                     "sys.exit(3)\n")));
    // By default both streams share one pipe, which is what preserves their relative order. The
    // exit code can still be read after the output is drained.
    EXPECT_EQ(ReadAll(runner), "out 0\nerr 0\nout 1\nerr 1\nout 2\nerr 2\n");
    int code = 0;
    ASSERT_TRUE(runner.GetExitCode(code));
    EXPECT_EQ(code, 3);
}

TEST(ChildProcess, SeparateErrorsKeepStandardOutputApart) {
    ChildProcess runner;
    // The choice is made before Start, when the child's streams are set up.
    runner.SeparateErrors(true);
    ASSERT_TRUE(runner.Start(Python("import sys\n"
                                     "for i in range(3):\n"
                                     "    print('out', i)\n"
                                     "    print('err', i, file=sys.stderr)\n")));
    std::string output, errors, out, err;
    for (int rounds = 0; rounds < 2000; ++rounds) {
        if (runner.ReadStreams(out, err)) {
            output += out, errors += err;
            continue;
        }
        if (runner.IsFinished() && !runner.ReadStreams(out, err)) break;
        output += out, errors += err;
    }
    EXPECT_EQ(output, "out 0\nout 1\nout 2\n");
    EXPECT_EQ(errors, "err 0\nerr 1\nerr 2\n");
}

// The output ends once every writer has closed it, the child and a process
// it started that outlives it, and all was read; not while either can write.
TEST(ChildProcess, OutputEndsWhenEveryWriterHasClosedIt) {
    for (const bool separate : {false, true}) {
        SCOPED_TRACE(separate ? "separate errors" : "one pipe");
        ChildProcess runner;
        runner.SeparateErrors(separate);
        // The inner process inherits the output streams and sleeps for a second, so it still holds
        // them open after the direct child has printed "early" and exited.
        ASSERT_TRUE(runner.Start(Python("import subprocess, sys\n"
                                         "subprocess.Popen([sys.executable, '-c', 'import sys, time; "
                                         "time.sleep(1); print(\"late\"); print(\"err\", file=sys.stderr)'])\n"
                                         "print('early')\n")));
        EXPECT_FALSE(runner.OutputEnded());
        std::string output, errors, out, err;
        int code = plat::kStillActive;
        // One deadline covers both loops below, so each pass has 10 s in total for the child's end
        // and the end of its output.
        load_rule::Deadline deadline{10s};
        while (runner.GetExitCode(code) && code == plat::kStillActive) {
            ASSERT_FALSE(deadline.Passed());
            if (runner.ReadStreams(out, err)) output += out, errors += err;
        }
        EXPECT_FALSE(runner.OutputEnded()) << "the child has ended, the process it started writes on";
        // The exit code is already known here, so only OutputEnded can tell that the late text is
        // complete.
        while (!runner.OutputEnded()) {
            ASSERT_FALSE(deadline.Passed());
            if (runner.ReadStreams(out, err)) output += out, errors += err;
        }
        EXPECT_EQ(output + errors, "early\nlate\nerr\n");
        EXPECT_FALSE(runner.ReadStreams(out, err));
    }
}

TEST(ChildProcess, ACommandLineIsSplitNotGivenToAShell) {
    ChildProcess runner;
    // A shell would treat the semicolon as a separator and replace $HOME; here both reach the
    // program literally, and the quotes only keep "a b" together as one argument.
    ASSERT_TRUE(runner.Start("python3 -c \"import sys; print(sys.argv[1:]); sys.exit(4)\" \"a b\" ;echo $HOME"));
    EXPECT_EQ(ReadAll(runner), "['a b', ';echo', '$HOME']\n");
    int code = 0;
    ASSERT_TRUE(runner.GetExitCode(code));
    EXPECT_EQ(code, 4);
}

TEST(ChildProcess, StartingAnotherChildEndsTheOneStillRunning) {
    ChildProcess first, second;
    ASSERT_TRUE(first.Start(Python("import os, time; print(os.getpid()); time.sleep(30)")));
    std::string pid;
    // The pid may arrive in pieces, so reading goes on until its line break. The child sleeps for
    // 30 s and would outlast the test if nothing ended it.
    for (load_rule::Deadline deadline{2500ms}; pid.find('\n') == std::string::npos && !deadline.Passed();) {
        std::string chunk;
        if (first.ReadOutput(chunk)) pid += chunk;
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_FALSE(pid.empty());
    ASSERT_TRUE(second.Start(Python("import time; time.sleep(0.2)")));
    // The check follows Start directly, so the earlier child must be ended and reaped before Start
    // returns, even though a different ChildProcess object started it.
    EXPECT_TRUE(ProcessGone(std::stoi(pid)));
    std::string more;
    EXPECT_FALSE(first.ReadOutput(more));  // the old runner's pipe stays quiet
    ReadAll(second);
    int code = -1;
    ASSERT_TRUE(second.GetExitCode(code));
    EXPECT_EQ(code, 0);
    second.Close();
    // Close forgets the child, so an exit code has to be fetched before it.
    EXPECT_FALSE(second.GetExitCode(code));
}

}  // namespace
