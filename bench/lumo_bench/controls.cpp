// One frame of 400 top-level controls (captioned buttons, check boxes,
// bevelled panels, wrapped labels) on the recording device: Update + Draw of
// every control against a plain loop issuing the identical device calls from
// values worked out once (the control frame test checks both logs are equal).
// The log is cleared before each frame. An unchanged caption must cost no new
// layout, so the controls should stay within 1.5x of the plain loop.
#include "Lumo/support/ControlFrameScene.h"

#include <benchmark/benchmark.h>

namespace {

void ControlFrameLumo(benchmark::State& state) {
    ControlFrameScene scene;
    for (auto _ : state) {
        scene.device.ClearCalls();
        scene.DrawControls();
        benchmark::DoNotOptimize(scene.device.Calls().data());
    }
    state.SetItemsProcessed(state.iterations() * ControlFrameScene::kControls);
}

void ControlFrameDirect(benchmark::State& state) {
    ControlFrameScene scene;
    for (auto _ : state) {
        scene.device.ClearCalls();
        scene.DrawDirect();
        benchmark::DoNotOptimize(scene.device.Calls().data());
    }
    state.SetItemsProcessed(state.iterations() * ControlFrameScene::kControls);
}

BENCHMARK(ControlFrameLumo)->Name("BM_ControlFrame/Lumo");
BENCHMARK(ControlFrameDirect)->Name("BM_ControlFrame/Direct");

}  // namespace
