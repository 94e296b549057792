// Long lines on the program's font (size 12): a line of 1,000 or 16,000
// characters, ASCII or CJK, rendered the way the device renders a text into
// its cache, strip by strip into 256 x 32 glyph bitmaps, against a single
// pass over the glyphs: the whole line into one bitmap as wide as the line.
// Both fill and colour the same number of pixels. Goal within 1.5x, and time
// linear in the length.
#include "font/ShapeFontWin32Ex.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr int kFontSize = 12;
constexpr int kStripWidth = 256;
constexpr int kRows = 32;

std::string LongLine(int characters, bool cjk) {
    static const char* han[] = {"台", "積", "電", "鴻", "海", "聯", "發", "科", "富", "邦", "金", "中", "華"};
    const std::string ascii = "The quick brown fox jumps over the lazy dog, 0123456789. ";
    std::string text;
    for (int i = 0; i < characters; ++i) {
        if (cjk) {
            text += han[i % 13];
        } else {
            text += ascii[static_cast<std::size_t>(i) % ascii.size()];
        }
    }
    return text;
}

int LineWidth(const std::string& text) {
    ShapeFontWin32Ex font;
    font.SetBitmapSize(kStripWidth, kRows);
    int width = 0;
    int height = 0;
    if (!font.CreateFont("", kFontSize, 0) || !font.Measure(text, width, height)) return 0;
    return width;
}

// One texture's worth of work per strip, as the device cuts a text.
void StripsLumo(benchmark::State& state, int characters, bool cjk) {
    const std::string text = LongLine(characters, cjk);
    ShapeFontWin32Ex font;
    font.SetBitmapSize(kStripWidth, kRows);
    if (!font.CreateFont("", kFontSize, 0)) return state.SkipWithError("no program font");
    for (auto _ : state) {
        int width = 0;
        int height = 0;
        font.BeginText(text, width, height);
        for (int offset = 0; offset > -width; offset -= kStripWidth) {
            font.RenderStrip(offset);
            benchmark::DoNotOptimize(font.GetBits());
        }
        font.EndText();
    }
    state.SetItemsProcessed(state.iterations() * characters);
}

void SinglePass(benchmark::State& state, int characters, bool cjk) {
    const std::string text = LongLine(characters, cjk);
    ShapeFontWin32Ex font;
    font.SetBitmapSize(LineWidth(text), kRows);
    if (!font.CreateFont("", kFontSize, 0)) return state.SkipWithError("no program font");
    for (auto _ : state) {
        int width = 0;
        int height = 0;
        font.BeginText(text, width, height);
        font.RenderStrip(0);
        benchmark::DoNotOptimize(font.GetBits());
        font.EndText();
    }
    state.SetItemsProcessed(state.iterations() * characters);
}

const bool registered = [] {
    for (int characters : {1000, 16000}) {
        for (bool cjk : {false, true}) {
            const std::string family =
                "BM_LongLineDraw_" + std::to_string(characters / 1000) + "k" + (cjk ? "_CJK" : "_ASCII");
            benchmark::RegisterBenchmark((family + "/Lumo").c_str(), StripsLumo, characters, cjk)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark((family + "/SinglePass").c_str(), SinglePass, characters, cjk)
                ->Unit(benchmark::kMillisecond);
        }
    }
    return true;
}();

}  // namespace
