// Saving and loading the user's strategies in "tarnwick.xml": WickCenter's
// SaveSettings followed by a fresh WickCenter's LoadSettings (which also reads
// "earn.xml" and "loss.xml" for every strategy it makes), against pugixml
// parsing the same file and writing it back. 200 strategies x 4 block lists
// x 8 blocks, each block with two parameters of four choices.
#include <benchmark/benchmark.h>

#include <pugixml.hpp>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench_scratch.h"
#include "globals/ProgramValues.h"
#include "wickcenter/WickCenter.h"

namespace {

namespace fs = std::filesystem;

constexpr int kBlocksPerList = 8;

RefHolder<WickCenter::StrategyBlock> MakeBlock(int strategy, int list, int number) {
    auto block = RefHolder<WickCenter::StrategyBlock>::Adopt(new WickCenter::StrategyBlock());
    block->id = "B" + std::to_string(strategy) + "-" + std::to_string(list) + "-" + std::to_string(number);
    block->description = "收盤價突破 ${days} 日均線且漲幅大於 ${percent}";
    block->descriptionMatch = "收盤價突破 20日 日均線且漲幅大於 5%";
    block->parameter["days"] = {"5:5日", "10:10日", "20:20日", "60:60日"};
    block->parameter["percent"] = {"3:3%", "5:5%", "8:8%", "10:10%"};
    block->parameterMatch["days"] = "20:20日";
    block->parameterMatch["percent"] = "5:5%";
    return block;
}

// Points the program's base folder at `folder` for one scope, so the other
// benchmarks of this program keep theirs.
class ScopedBaseFolder {
public:
    explicit ScopedBaseFolder(const fs::path& folder) : saved_(BaseFolder) { BaseFolder = folder.string(); }
    ~ScopedBaseFolder() { BaseFolder = saved_; }
    ScopedBaseFolder(const ScopedBaseFolder&) = delete;
    ScopedBaseFolder& operator=(const ScopedBaseFolder&) = delete;

private:
    std::string saved_;
};

// The bench's base folder, with the program's two exit-block files, and a
// WickCenter holding `count` saved strategies whose settings path lies there.
struct SavedStrategies {
    fs::path folder;
    WickCenter center{nullptr};

    explicit SavedStrategies(int count) {
        folder = bench::MakeScratchFolder("settings-" + std::to_string(count) + "-");
        for (const char* name : {"earn.xml", "loss.xml"}) {
            fs::copy_file(fs::path(TARNWICK_SOURCE_DIR) / "win32" / "res" / name, folder / name,
                          fs::copy_options::overwrite_existing);
        }
        const ScopedBaseFolder base(folder);
        center.settingsPath = (folder / "tarnwick.xml").string();
        for (int s = 0; s < count; ++s) {
            auto assembly = RefHolder<WickCenter::StrategyBlockAssembly>::Adopt(new WickCenter::StrategyBlockAssembly());
            assembly->name = "策略 " + std::to_string(s);
            assembly->description = "均線突破，量增";
            assembly->startDate = "2023/01/02";
            assembly->endDate = "2024/01/02";
            assembly->UpdateExitValue(true);
            assembly->UpdateExitValue(false);
            assembly->pool = {"2330", "2317", "2454"};
            for (std::size_t list : {0, 1, 2, 5}) {
                for (int b = 0; b < kBlocksPerList; ++b) {
                    assembly->categories[list].Append(MakeBlock(s, static_cast<int>(list), b).Get());
                }
            }
            center.myAssemblies.Append(assembly.Get());
        }
        if (!center.SaveSettings()) std::fprintf(stderr, "cannot write %s\n", center.settingsPath.c_str());
    }
};

SavedStrategies& Saved(int count) {
    static SavedStrategies saved(count);
    return saved;
}

void BM_StrategySaveLoad_Ours(benchmark::State& state) {
    SavedStrategies& saved = Saved(static_cast<int>(state.range(0)));
    const ScopedBaseFolder base(saved.folder);
    for (auto _ : state) {
        if (!saved.center.SaveSettings()) state.SkipWithError("save failed");
        WickCenter fresh(nullptr);
        if (!fresh.LoadSettings(saved.center.settingsPath)) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(fresh.myAssemblies.Size());
    }
    state.counters["bytes"] = static_cast<double>(fs::file_size(saved.center.settingsPath));
}

void BM_StrategySaveLoad_Pugixml(benchmark::State& state) {
    SavedStrategies& saved = Saved(static_cast<int>(state.range(0)));
    const std::string copy = (saved.folder / "pugixml.xml").string();
    for (auto _ : state) {
        pugi::xml_document document;
        if (!document.load_file(saved.center.settingsPath.c_str(), pugi::parse_default | pugi::parse_comments)) {
            state.SkipWithError("parse failed");
        }
        if (!document.save_file(copy.c_str(), "  ", pugi::format_default, pugi::encoding_utf8)) {
            state.SkipWithError("write failed");
        }
        benchmark::DoNotOptimize(document.first_child());
    }
}

}  // namespace

BENCHMARK(BM_StrategySaveLoad_Ours)->Name("BM_StrategySaveLoad/Ours")->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrategySaveLoad_Pugixml)->Name("BM_StrategySaveLoad/Pugixml")->Arg(200)->Unit(benchmark::kMillisecond);
