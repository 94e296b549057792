// 200 Animation controls sharing one 64-frame sprite sheet, each drawn once
// per frame with the millisecond clock moved on 16 ms, on the recording device
// (log cleared per frame), against a plain loop that works each control's
// frame index out of the elapsed time and issues the same DrawTexture calls
// with the same source rectangles. Goal: the controls within 1.3x of the loop.
#include "Lumo/support/SpriteFrameScene.h"

#include <benchmark/benchmark.h>

namespace {

using sprite_frame::kControls;
using sprite_frame::kFrameMs;
using sprite_frame::SpriteScene;

void SpriteFrameLumo(benchmark::State& state) {
    SpriteScene scene;
    for (auto _ : state) {
        plat::AdvanceManualClock(kFrameMs);
        scene.device.ClearCalls();
        scene.DrawControls();
        benchmark::DoNotOptimize(scene.device.Calls().data());
    }
    state.SetItemsProcessed(state.iterations() * kControls);
}

void SpriteFrameDirect(benchmark::State& state) {
    SpriteScene scene;
    std::uint64_t elapsed = 0;
    for (auto _ : state) {
        plat::AdvanceManualClock(kFrameMs);
        elapsed += kFrameMs;
        scene.device.ClearCalls();
        scene.DrawDirect(elapsed);
        benchmark::DoNotOptimize(scene.device.Calls().data());
    }
    state.SetItemsProcessed(state.iterations() * kControls);
}

BENCHMARK(SpriteFrameLumo)->Name("BM_SpriteFrame/Lumo");
BENCHMARK(SpriteFrameDirect)->Name("BM_SpriteFrame/Direct");

}  // namespace
