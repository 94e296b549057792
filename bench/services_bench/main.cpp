// services_bench: the program's services against a named peer doing the same
// work in the same run. Each case runs as NAME/Ours and NAME/PEER; after the
// usual table the program prints Ours' time over the peer's for every pair.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            // With --benchmark_repetitions the median stands for the case.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type != Run::RT_Iteration && !median) continue;
            const std::string name = run.run_name.function_name;
            const std::size_t slash = name.find('/');
            if (slash == std::string::npos) continue;
            auto& time = times_[name.substr(0, slash)][name.substr(slash + 1)];
            if (median || run.repetitions <= 1) time = run.GetAdjustedRealTime();
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-22s %-14s %10s\n", "case", "peer", "Ours/peer");
        for (const auto& [name, sides] : times_) {
            const auto ours = sides.find("Ours");
            if (ours == sides.end()) continue;
            for (const auto& [peer, time] : sides) {
                if (peer == "Ours" || time <= 0) continue;
                std::printf("%-22s %-14s %9.2fx\n", name.c_str(), peer.c_str(), ours->second / time);
            }
        }
    }

private:
    std::map<std::string, std::map<std::string, double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
