// Text input on the recording device with the fixed-metrics font (size 10:
// ASCII 5 px, CJK 10 px, lines 12 px apart).
//
// Memo frame: a 400 x 400 memo of 10,000 wrapped lines scrolled to the
// middle, one Update + Draw with the log cleared, against a loop issuing the
// same device calls for the visible lines only. Goal within 2x.
//
// Rich edit typing: 2,000 characters (CJK and ASCII, a line break every 80)
// typed into a paragraph of a 400-px rich edit holding 500 lines, one Update
// per key, against inserting each character into the line's text and
// wrapping it again with WrapLine. Goal within 2x.
//
// Caret from x: a click on an edit holding 1k, 8k or 64k characters (ASCII
// with a CJK character now and then), three quarters along the text, against
// a straight scan adding each character's measured width until x is passed.
// Goal within 1.5x, and time linear in the length.
#include "Lumo/support/FixedMetricsDevice.h"
#include "canvas/PackedColor.h"
#include "controls/Edit.h"
#include "controls/Memo.h"
#include "controls/RichEdit.h"
#include "render/RecordingRenderDevice.h"
#include "stringlist/WordWrap.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kFontSize = 10;
constexpr int kLineHeight = 12;
constexpr int kWidth = 400;

// A device made current with the fixed-metrics font for the benchmark's life.
struct Device {
    Device() {
        UseWithFixedMetrics(device, 1280, 1024, 2000);
        device.SetClip(nullptr);
    }
    ~Device() { RenderDevice::SetCurrent(nullptr); }
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    RecordingRenderDevice device;
};

// Paragraphs of words that wrap into about four lines each at 400 px.
std::string Paragraphs(int count) {
    std::string text;
    for (int p = 0; p < count; ++p) {
        for (int w = 0; w < 48; ++w) text += "word" + std::to_string((p + w) % 97) + " ";
        text += "end\n";
    }
    return text;
}

struct MemoScene {
    MemoScene() {
        memo.Left = 20;
        memo.Top = 30;
        memo.Width = kWidth;
        memo.Height = 400;
        memo.Font.Size = kFontSize;
        memo.Color = ColorRGBA{0.0f, 0.0f, 0.0f, 0.0f};  // no background or frame: the lines alone
        memo.AutoScroll = false;
        std::string text = Paragraphs(2600);
        SplitLines(memo.Lines, text, false);
        memo.Update();
        memo.WrapAll();
        memo.Lines.items.resize(10000);
        memo.VScrollBar->Position = 5000 * kLineHeight;
        memo.Update();
        memo.Draw();
        env.device.ClearCalls();
    }

    // The memo's visible lines drawn by hand with the calls the memo makes.
    void DrawDirect() {
        RenderDevice& device = env.device;
        const int position = memo.VScrollBar->Position;
        const int first = std::max(0, position / kLineHeight - 1);
        const std::uint32_t color = PackColor(memo.Canvas.Color);
        const std::uint32_t textColor = PackColor(memo.Font.Color);
        const std::uint32_t shadowColor = PackColor(memo.Font.ShadowColor);
        for (int i = first; i < static_cast<int>(memo.Lines.items.size()); ++i) {
            const int y = i * kLineHeight - position + 1;
            if (y > memo.Height) break;
            if (y + kLineHeight < 0) continue;
            std::string_view line = memo.Lines.items[static_cast<std::size_t>(i)];
            if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
            if (line.empty()) continue;
            device.SetColor(color);
            device.SelectFont("", kFontSize, 0);
            int w = 0;
            int h = 0;
            device.MeasureText(line, w, h);
            device.SetTextColors(textColor, shadowColor);
            device.DrawText(line, memo.Left + 1, memo.Top + y);
        }
    }

    Device env;
    Memo memo;
};

void MemoFrameLumo(benchmark::State& state) {
    MemoScene scene;
    for (auto _ : state) {
        scene.env.device.ClearCalls();
        scene.memo.Update();
        scene.memo.Draw();
        benchmark::DoNotOptimize(scene.env.device.Calls().data());
    }
}

void MemoFrameDirect(benchmark::State& state) {
    MemoScene scene;
    for (auto _ : state) {
        scene.env.device.ClearCalls();
        scene.DrawDirect();
        benchmark::DoNotOptimize(scene.env.device.Calls().data());
    }
}

// ---- typing

constexpr int kTypedCharacters = 2000;
constexpr int kBreakEvery = 80;
constexpr int kTypingLine = 250;

// The typed characters: ASCII words with a CJK character now and then.
std::vector<std::string> Keystrokes() {
    const std::string cjk = "\xE4\xB8\xAD";
    std::vector<std::string> keys;
    for (int i = 1; i <= kTypedCharacters; ++i) {
        if (i % kBreakEvery == 0) {
            keys.emplace_back("\n");
        } else if (i % 7 == 0) {
            keys.emplace_back(" ");
        } else if (i % 11 == 0) {
            keys.push_back(cjk);
        } else {
            keys.emplace_back(1, static_cast<char>('a' + i % 26));
        }
    }
    return keys;
}

std::vector<std::string> TypingLines() {
    std::vector<std::string> lines;
    for (int i = 0; i < 500; ++i) lines.push_back("line " + std::to_string(i) + "\n");
    return lines;
}

void RichEditTypingLumo(benchmark::State& state) {
    Device env;
    const std::vector<std::string> keys = Keystrokes();
    for (auto _ : state) {
        state.PauseTiming();
        auto rich = std::make_unique<RichEdit>();
        rich->Width = kWidth;
        rich->Height = 300;
        rich->Font.Size = kFontSize;
        rich->Lines.items = TypingLines();
        rich->Update();
        rich->LineEditor->SetCurrentLine(kTypingLine, 100);
        rich->Update();
        state.ResumeTiming();
        RichLineEditor& editor = *rich->LineEditor;
        for (const std::string& key : keys) {
            if (key == "\n") {
                editor.OnKeyDown(RichLineEditor::KEY_ENTER);
            } else {
                editor.OnChar(key.c_str());
            }
            rich->Update();
        }
        benchmark::DoNotOptimize(rich->Lines.items.data());
        state.PauseTiming();
        rich.reset();
        env.device.ClearCalls();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kTypedCharacters);
}

// The paragraph's line edited by hand: insert, wrap the line again, follow
// the caret onto the next line when the text moved on.
void RichEditTypingDirect(benchmark::State& state) {
    Device env;
    const std::vector<std::string> keys = Keystrokes();
    for (auto _ : state) {
        state.PauseTiming();
        BitPanel owner;
        owner.Width = kWidth;
        owner.Canvas.Font.Size = kFontSize;
        StringList list;
        list.items = TypingLines();
        int current = kTypingLine;
        int caret = static_cast<int>(list.items[kTypingLine].size()) - 1;
        state.ResumeTiming();
        for (const std::string& key : keys) {
            std::string& line = list.items[static_cast<std::size_t>(current)];
            if (key == "\n") {
                std::string tail = line.substr(static_cast<std::size_t>(caret));
                line.resize(static_cast<std::size_t>(caret));
                line += '\n';
                list.items.insert(list.items.begin() + current + 1, std::move(tail));
                ++current;
                caret = 0;
                continue;
            }
            line.insert(static_cast<std::size_t>(caret), key);
            caret += static_cast<int>(key.size());
            if (WrapLine(list, owner, current) > 0) {
                const int length = static_cast<int>(list.items[static_cast<std::size_t>(current)].size());
                if (caret >= length) {
                    caret -= length;
                    ++current;
                }
            }
        }
        benchmark::DoNotOptimize(list.items.data());
        state.PauseTiming();
        env.device.ClearCalls();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kTypedCharacters);
}

// ---- caret from x

std::string LongFieldText(int characters) {
    const std::string cjk = "\xE4\xB8\xAD";
    std::string text;
    for (int i = 1; i <= characters; ++i) {
        if (i % 13 == 0) {
            text += cjk;
        } else {
            text += i % 7 == 0 ? ' ' : static_cast<char>('a' + i % 26);
        }
    }
    return text;
}

struct CaretScene {
    explicit CaretScene(int characters) {
        edit.Width = kWidth;
        edit.Font.Size = kFontSize;
        edit.MaxLength = 0;
        edit.SetText(LongFieldText(characters));
        int width = 0;
        int height = 0;
        edit.Canvas.Font.CopyFrom(edit.Font);
        edit.Canvas.MeasureText(edit.Text, width, height);
        x = width / 4 * 3;
    }
    Device env;
    Edit edit;
    int x = 0;
};

template <int Characters>
void CaretFromXLumo(benchmark::State& state) {
    CaretScene scene(Characters);
    for (auto _ : state) benchmark::DoNotOptimize(scene.edit.CaretFromX(scene.x));
    state.SetItemsProcessed(state.iterations() * Characters);
}

// Each character measured on its own and added up until x is passed.
template <int Characters>
void CaretFromXScan(benchmark::State& state) {
    CaretScene scene(Characters);
    Canvas& canvas = scene.edit.Canvas;
    const std::string& text = scene.edit.Text;
    for (auto _ : state) {
        canvas.Font.CopyFrom(scene.edit.Font);
        int sum = 0;
        int offset = 0;
        for (int length = CharLengthAt(text, offset); length > 0 && sum < scene.x;
             length = CharLengthAt(text, offset)) {
            int width = 0;
            int height = 0;
            canvas.MeasureText(std::string_view(text).substr(static_cast<std::size_t>(offset),
                                                            static_cast<std::size_t>(length)),
                               width, height);
            sum += width;
            offset += length;
        }
        benchmark::DoNotOptimize(offset);
    }
    state.SetItemsProcessed(state.iterations() * Characters);
}

BENCHMARK(MemoFrameLumo)->Name("BM_MemoFrame/Lumo");
BENCHMARK(MemoFrameDirect)->Name("BM_MemoFrame/Direct");
BENCHMARK(RichEditTypingLumo)->Name("BM_RichEditTyping/Lumo")->Unit(benchmark::kMillisecond);
BENCHMARK(RichEditTypingDirect)->Name("BM_RichEditTyping/Direct")->Unit(benchmark::kMillisecond);
BENCHMARK(CaretFromXLumo<1000>)->Name("BM_CaretFromX_1k/Lumo");
BENCHMARK(CaretFromXScan<1000>)->Name("BM_CaretFromX_1k/Scan");
BENCHMARK(CaretFromXLumo<8000>)->Name("BM_CaretFromX_8k/Lumo");
BENCHMARK(CaretFromXScan<8000>)->Name("BM_CaretFromX_8k/Scan");
BENCHMARK(CaretFromXLumo<64000>)->Name("BM_CaretFromX_64k/Lumo");
BENCHMARK(CaretFromXScan<64000>)->Name("BM_CaretFromX_64k/Scan");

}  // namespace
