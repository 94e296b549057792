// A backtest's output on its way to the report tab: a child writes 2 MB of
// lines and then the report line. Ours: the code editor window on GTK polls
// the child as the main loop does, fills the console and opens the report tab.
// BareRead: posix_spawn of the same child, a read(2) loop and strstr for the
// marker. Run under xvfb-run.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench_scratch.h"
#include "editor/PythonForm.h"
#include "globals/ProgramValues.h"
#include "globals/Resources.h"
#include "plat/ui_queue.h"
#include "plat/window.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The child's code: 2 MB of output lines, then the report line.
constexpr const char* kChildCode =
    "import sys\n"
    "line = 'bar 2024-01-02 close 101.25 volume 35000 signal buy\\n'\n"
    "sys.stdout.write(line * (2 * 1024 * 1024 // len(line)))\n"
    "# rp.dashboard(\n";

// A base folder with the interpreter and stand-ins for the header's imports.
struct BenchFolder {
    BenchFolder() {
        path = bench::MakeScratchFolder("backtest-");
        fs::create_directories(path + "/KestoLocal");
        fs::create_directories(path + "/python/bin");
        fs::create_directories(path + "/report");
        fs::create_symlink("/usr/bin/python3", path + "/python/bin/python3");
        std::ofstream(path + "/KestoLocal/tvkmaxpy.py") << "class _K:\n    kvtb_to_dic = None\n"
                                                           "class Robot:\n    KVTB = _K()\n    USKVTB = _K()\n";
        std::ofstream(path + "/KestoLocal/numpy.py");
        std::ofstream(path + "/KestoLocal/pandas.py");
        // Each run writes a report of its own: only a file the run created opens.
        code = std::string(kChildCode) + "import os\np = '" + path +
               "/report/dash_%d.html' % os.getpid()\n"
               "open(p, 'w').write('<html><body>report</body></html>')\n"
               "print('Dashboard saved to ' + p)\n";
    }
    ~BenchFolder() { fs::remove_all(path); }
    std::string path, code;
};

void BM_BacktestOutput_Ours(benchmark::State& state) {
    if (plat::GetNativeDisplay() == nullptr) {
        state.SkipWithError("no X display: run under xvfb-run");
        return;
    }
    BenchFolder folder;
    BaseFolder = folder.path;
    TempFolder = folder.path;
    // The running dialog's pictures: without them the dialog is not made.
    ResourceRoot = std::string(TARNWICK_SOURCE_DIR) + "/win32/res";
    auto form = std::make_unique<PythonForm>(plat::kNoWindow);
    form->Show(true);
    form->SetCode(folder.code);
    auto runUntilTheReportOpens = [&] {
        if (!form->WriteBacktestScript()) return false;
        while (form->reportTabs.empty()) {
            form->PollPythonOutput();
            plat::PumpMessages();
        }
        return true;
    };
    auto closeTheRun = [&] {
        form->CloseReportTabs(false);
        form->process.Close();
        plat::PumpMessages();
    };
    // The first web view starts WebKit's helper processes; the program has
    // them running long before a backtest (its main window shows a web page).
    if (!runUntilTheReportOpens()) {
        state.SkipWithError("the backtest did not start");
        return;
    }
    closeTheRun();
    for (auto _ : state) {
        runUntilTheReportOpens();
        state.PauseTiming();
        closeTheRun();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * 2 * 1024 * 1024);
    form.reset();
    plat::PumpMessages();
}
BENCHMARK(BM_BacktestOutput_Ours)->Name("BM_BacktestOutput/Ours")->Unit(benchmark::kMillisecond);

void BM_BacktestOutput_BareRead(benchmark::State& state) {
    BenchFolder folder;
    const std::string script = folder.path + "/test.py";
    std::ofstream(script, std::ios::binary) << PythonForm::ScriptHeader(folder.path) << folder.code;
    const std::string interpreter = folder.path + "/python/bin/python3";
    std::string argv0 = interpreter, unbuffered = "-u", scriptArg = script;
    char* argv[] = {argv0.data(), unbuffered.data(), scriptArg.data(), nullptr};
    const char* marker = "Dashboard saved to ";
    std::string buffer(65536, '\0');
    for (auto _ : state) {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) break;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
        posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
        pid_t child = 0;
        posix_spawn(&child, argv0.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(pipeEnds[1]);
        // The tail of the previous read goes before the next one, so a
        // marker split between reads is still found.
        std::string window;
        bool found = false;
        while (!found) {
            const ssize_t got = read(pipeEnds[0], buffer.data(), buffer.size() - 1);
            if (got <= 0) break;
            window.append(buffer.data(), static_cast<std::size_t>(got));
            found = std::strstr(window.c_str(), marker) != nullptr;
            if (window.size() > 64) window.erase(0, window.size() - 64);
        }
        benchmark::DoNotOptimize(found);
        close(pipeEnds[0]);
        state.PauseTiming();
        int status = 0;
        waitpid(child, &status, 0);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * 2 * 1024 * 1024);
}
BENCHMARK(BM_BacktestOutput_BareRead)->Name("BM_BacktestOutput/BareRead")->Unit(benchmark::kMillisecond);

}  // namespace
