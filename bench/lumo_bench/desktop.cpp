// DrawFrame of 300 attached top-level BitPanels (colour fill, raised bevel,
// glyph) on a device whose drawing calls only count, against a plain loop
// issuing the same device calls (clip, packed colours, fill, lines, texture)
// computed inline. Goal: the desktop manager within 1.5x of the plain loop.
#include "Lumo/support/DesktopFrameScene.h"

#include <benchmark/benchmark.h>

namespace {

using desktop_frame::DesktopScene;

class CountingDevice final : public RenderDevice {
public:
    bool Init(void*) override { return true; }
    void Release() override {}
    void Reserved() override {}
    void Clear(std::uint32_t) override {}
    void BeginFrame() override {}
    void EndFrame() override {}
    bool DrawTexture(Texture*, const RenderRect*, const RenderRect*) override { return ++draws > 0; }
    bool DrawTextureAt(Texture*, int, int) override { return ++draws > 0; }
    void DrawLine(int, int, int, int) override { ++draws; }
    void DrawLineLoop(const RenderPoint*, int) override { ++draws; }
    void FillRect(int, int, int, int) override { ++draws; }
    void FillPolygon(const RenderPoint*, int) override { ++draws; }
    Texture* CreateTexture() override { return new MemoryTexture(this); }

    long long draws = 0;
};

void DesktopFrameLumo(benchmark::State& state) {
    DesktopScene<CountingDevice> scene;
    for (auto _ : state) scene.desktop->DrawFrame();
    state.counters["draws/frame"] = static_cast<double>(scene.device.draws) / static_cast<double>(state.iterations());
}

void DesktopFrameDirect(benchmark::State& state) {
    DesktopScene<CountingDevice> scene;
    for (auto _ : state) {
        desktop_frame::DrawDirect(scene);
        benchmark::ClobberMemory();
    }
    state.counters["draws/frame"] = static_cast<double>(scene.device.draws) / static_cast<double>(state.iterations());
}

BENCHMARK(DesktopFrameLumo)->Name("BM_DesktopFrame/Lumo");
BENCHMARK(DesktopFrameDirect)->Name("BM_DesktopFrame/DirectDevice");

}  // namespace
