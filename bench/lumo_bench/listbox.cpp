// A 400 x 600 list of 100,000 items in 4 columns with a header, one frozen
// column and a selected row, on the recording device (the log cleared before
// each frame): one Update + Draw of the list at the top, the middle and the
// bottom against a plain loop issuing the identical device calls for the
// visible cells only (the list test checks both logs are equal). Drawing
// starts at the first visible row, so the list should stay within 1.5x of the
// loop wherever it is scrolled.
//
// Fill: Invalidate + the first Update with AutoItemWidth (every text measured
// once) against a loop measuring each text once and keeping the column
// maxima; goal within 1.3x.
#include "Lumo/support/ListBoxScene.h"

#include <benchmark/benchmark.h>

namespace {

// Where: 0 top, 1 middle, 2 bottom.
template <int Where>
void ListBoxFrameLumo(benchmark::State& state) {
    ListBoxScene scene;
    scene.ScrollTo(Where);
    for (auto _ : state) {
        scene.device.ClearCalls();
        scene.DrawList();
        benchmark::DoNotOptimize(scene.device.Calls().data());
    }
}

template <int Where>
void ListBoxFrameDirect(benchmark::State& state) {
    ListBoxScene scene;
    scene.ScrollTo(Where);
    for (auto _ : state) {
        scene.device.ClearCalls();
        scene.DrawDirect();
        benchmark::DoNotOptimize(scene.device.Calls().data());
    }
}

void ListBoxFillLumo(benchmark::State& state) {
    ListBoxScene scene;
    scene.list.AutoItemWidth = true;
    for (auto _ : state) {
        scene.list.Invalidate();
        scene.list.Update();
        benchmark::DoNotOptimize(scene.list.ColumnWidths.data());
    }
    state.SetItemsProcessed(state.iterations() * ListBoxScene::kItems);
}

void ListBoxFillDirect(benchmark::State& state) {
    ListBoxScene scene;
    RenderDevice& device = scene.device;
    const ListBox& list = scene.list;
    for (auto _ : state) {
        int widest[ListBoxScene::kColumns] = {0};
        device.SelectFont("", ListBoxScene::kFontSize, 0);
        for (std::size_t i = 0; i < list.Items.items.size(); ++i) {
            int w = 0;
            int h = 0;
            device.MeasureText(list.Items.items[i], w, h);
            int& column = widest[i % ListBoxScene::kColumns];
            column = std::max(column, w);
        }
        for (int c = 0; c < ListBoxScene::kColumns; ++c) {
            int w = 0;
            int h = 0;
            device.MeasureText(list.Headers.items[static_cast<std::size_t>(c)], w, h);
            widest[c] = std::max(widest[c], w) + 2 * list.TextPadding;
        }
        benchmark::DoNotOptimize(widest);
    }
    state.SetItemsProcessed(state.iterations() * ListBoxScene::kItems);
}

BENCHMARK(ListBoxFrameLumo<0>)->Name("BM_ListBoxTop/Lumo");
BENCHMARK(ListBoxFrameDirect<0>)->Name("BM_ListBoxTop/Direct");
BENCHMARK(ListBoxFrameLumo<1>)->Name("BM_ListBoxMiddle/Lumo");
BENCHMARK(ListBoxFrameDirect<1>)->Name("BM_ListBoxMiddle/Direct");
BENCHMARK(ListBoxFrameLumo<2>)->Name("BM_ListBoxBottom/Lumo");
BENCHMARK(ListBoxFrameDirect<2>)->Name("BM_ListBoxBottom/Direct");
BENCHMARK(ListBoxFillLumo)->Name("BM_ListBoxFill/Lumo");
BENCHMARK(ListBoxFillDirect)->Name("BM_ListBoxFill/Direct");

}  // namespace
