// The building-block canvas's links: 1,000 polylines of 51 points, 2 pixels
// wide at view scale 1.25 (thick and feathered), drawn through
// CustomUI::DrawPolyline into a device that only counts vertices, against a
// bare loop that builds the same triangles in one reserved array and makes
// the same device calls.
#include "render/RenderDevice.h"
#include "rtcontext/RTContext.h"
#include "screens/CustomUI.h"
#include "controls/Edit.h"
#include "controls/ListBox.h"
#include "globals/ProgramValues.h"
#include "screens/StockGroupEditUI.h"
#include "wickcenter/StockNameTable.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <memory>
#include <vector>

namespace {

constexpr int kLinks = 1000;
constexpr int kPoints = 51;
constexpr float kWidth = 2.0f;
constexpr float kScale = 1.25f;

class CountingDevice : public RenderDevice {
public:
    bool Init(void*) override { return true; }
    void Release() override {}
    void Reserved() override {}
    void Clear(std::uint32_t) override {}
    void BeginFrame() override {}
    void EndFrame() override {}
    bool DrawTexture(Texture*, const RenderRect*, const RenderRect*) override { return true; }
    bool DrawTextureAt(Texture*, int, int) override { return true; }
    void DrawLine(int, int, int, int) override {}
    void DrawLineLoop(const RenderPoint*, int) override {}
    void FillRect(int, int, int, int) override {}
    void FillPolygon(const RenderPoint*, int) override {}
    Texture* CreateTexture() override { return nullptr; }
    void DrawColoredVertices(const ColoredVertex* vertices, int count, int) override {
        vertices_ += count;
        benchmark::DoNotOptimize(vertices);
    }
    long long vertices_ = 0;
};

class LinkScreen : public CustomUI {
public:
    const char* ClassName() const override { return "LinkScreen"; }
    UI* Create() const override { return new LinkScreen(); }
};

std::vector<std::vector<float>> MakeLinks() {
    std::vector<std::vector<float>> links(kLinks);
    for (int link = 0; link < kLinks; ++link) {
        for (int point = 0; point < kPoints; ++point) {
            const float t = static_cast<float>(point) / (kPoints - 1);
            links[link].push_back(10.0f + 800.0f * t);
            links[link].push_back(static_cast<float>(link % 700) + 40.0f * std::sin(6.0f * t));
        }
    }
    return links;
}

struct Bench {
    Bench() {
        auto owned = std::make_unique<CountingDevice>();
        device = owned.get();
        context = new RTContext(0, 0, std::move(owned));
        context->SetScale(kScale, kScale);
        context->MakeCurrent();
    }
    ~Bench() { context->Release(); }
    CountingDevice* device;
    RTContext* context;
};

void BM_LinkLines_Ours(benchmark::State& state) {
    Bench bench;
    const auto links = MakeLinks();
    LinkScreen screen;
    for (auto _ : state) {
        screen.SetDrawColor(ColorRGBA{0.2f, 0.3f, 0.8f, 1.0f});
        for (const auto& link : links) screen.DrawPolyline(link, kWidth);
    }
    state.counters["vertices/iter"] =
        static_cast<double>(bench.device->vertices_) / static_cast<double>(state.iterations());
}

// The same solid quads and feather bands, built straight into two reserved
// arrays per polyline.
void BM_LinkLines_BareLoop(benchmark::State& state) {
    Bench bench;
    const auto links = MakeLinks();
    const std::uint32_t color = PackRgba(ColorRGBA{0.2f, 0.3f, 0.8f, 1.0f});
    const std::uint32_t clear = color & 0x00FFFFFFu;
    const float width = kWidth * kScale;
    const float half = width / 2.0f;
    const float outer = (width + std::max(1.0f, kScale)) / 2.0f;
    std::vector<ColoredVertex> solid;
    std::vector<ColoredVertex> feather;
    solid.reserve(6 * kPoints);
    feather.reserve(12 * kPoints);
    for (auto _ : state) {
        bench.device->SetColor(color);
        for (const auto& link : links) {
            solid.clear();
            feather.clear();
            for (std::size_t i = 0; i + 3 < link.size(); i += 2) {
                const float x1 = link[i], y1 = link[i + 1], x2 = link[i + 2], y2 = link[i + 3];
                const float dx = x2 - x1, dy = y2 - y1;
                const float length = std::sqrt(dx * dx + dy * dy);
                if (!(length > 0.0f)) continue;
                const float nx = -dy / length, ny = dx / length;
                const ColoredVertex a{x1 + nx * half, y1 + ny * half, color}, b{x2 + nx * half, y2 + ny * half, color};
                const ColoredVertex c{x1 - nx * half, y1 - ny * half, color}, d{x2 - nx * half, y2 - ny * half, color};
                solid.insert(solid.end(), {a, b, c, c, b, d});
                for (const float side : {1.0f, -1.0f}) {
                    const float sx = nx * side, sy = ny * side;
                    const ColoredVertex a0{x1 + sx * half, y1 + sy * half, color};
                    const ColoredVertex b0{x2 + sx * half, y2 + sy * half, color};
                    const ColoredVertex a1{x1 + sx * outer, y1 + sy * outer, clear};
                    const ColoredVertex b1{x2 + sx * outer, y2 + sy * outer, clear};
                    feather.insert(feather.end(), {a0, b0, a1, a1, b0, b1});
                }
            }
            bench.device->DrawColoredVertices(solid.data(), static_cast<int>(solid.size()), render_mode::kTriangles);
            bench.device->DrawColoredVertices(feather.data(), static_cast<int>(feather.size()),
                                              render_mode::kTriangles);
        }
    }
    state.counters["vertices/iter"] =
        static_cast<double>(bench.device->vertices_) / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(BM_LinkLines_Ours)->Name("BM_LinkLines/Ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LinkLines_BareLoop)->Name("BM_LinkLines/BareLoop")->Unit(benchmark::kMicrosecond);

// ---- the AI strategy chat: appending to a long conversation, and a long
// message of the member collapsed at seven lines against its full layout.
// The real layout and pictures of win32/res on the recording device with
// fixed glyph metrics.
#include "controls/RichEdit.h"
#include "font/FixedMetricsFont.h"
#include "globals/ProgramValues.h"
#include "render/RecordingRenderDevice.h"
#include "screens/StrategyChatUI.h"

#include <filesystem>
#include <string>

namespace {

struct ChatBench {
    ChatBench() {
        const std::filesystem::path resources = std::filesystem::path(TARNWICK_SOURCE_DIR) / "win32" / "res";
        previousFolder = std::filesystem::current_path();
        std::filesystem::current_path(resources);
        previousBase = BaseFolder;
        BaseFolder = resources.string();
        RTContext::MakeFont() = [] { return static_cast<ShapeFont*>(new FixedMetricsFont); };
        context = new RTContext(0, 0, std::make_unique<RecordingRenderDevice>());
        context->MakeCurrent();
        context->CreateStartScreens(1840, 900, 0);
        chat = new StrategyChatUI();
        ready = chat->Load(true);
    }
    ~ChatBench() {
        context->Release();
        RTContext::MakeFont() = nullptr;
        BaseFolder = previousBase;
        std::filesystem::current_path(previousFolder);
    }
    void Say(const std::string& text) {
        auto* edit = dynamic_cast<RichEdit*>(chat->FindControl("ChatEdit"));
        edit->Lines.items = {text};
        chat->Send(nullptr);
    }
    // Lays the one item out again and draws a frame.
    void Relayout(std::size_t index) {
        chat->GetItems()[index]->needsLayout = true;
        chat->LayoutItems();
    }

    std::filesystem::path previousFolder;
    std::string previousBase;
    RTContext* context = nullptr;
    StrategyChatUI* chat = nullptr;
    bool ready = false;
};

const std::string kMessage = "幫我找出 <b>均線多頭排列</b> 且成交量放大兩倍的股票，持有五天後出場";

void BM_ChatAppend_Ours(benchmark::State& state) {
    ChatBench bench;
    if (!bench.ready) return state.SkipWithError("no chat layout");
    for (int k = 0; k < state.range(0); ++k) bench.Say(kMessage);
    bench.context->Tick();
    for (auto _ : state) {
        bench.Say(kMessage);
        bench.context->Tick();
    }
}

void BM_ChatAppend_OneItem(benchmark::State& state) {
    ChatBench bench;
    if (!bench.ready) return state.SkipWithError("no chat layout");
    bench.Say(kMessage);
    for (auto _ : state) {
        bench.Relayout(0);
        bench.context->Tick();
    }
}

std::string LongMessage(int lines) {
    std::string text;
    for (int k = 0; k < lines; ++k) text += "第 " + std::to_string(k + 1) + " 行的條件<br>";
    return text;
}

void BM_LongMessage(benchmark::State& state, bool expanded) {
    ChatBench bench;
    if (!bench.ready) return state.SkipWithError("no chat layout");
    bench.Say(LongMessage(5000));
    bench.chat->GetItems()[0]->expanded = expanded;
    for (auto _ : state) bench.Relayout(0);
}

}  // namespace

BENCHMARK(BM_ChatAppend_Ours)->Name("BM_ChatAppend/Ours")->Arg(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChatAppend_OneItem)->Name("BM_ChatAppend/OneItem")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LongMessage, collapsed, false)->Name("BM_LongMessage/Collapsed")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LongMessage, full, true)->Name("BM_LongMessage/FullLayout")->Unit(benchmark::kMicrosecond);

// The stock group editor's search: typing "2" (a code prefix) then "台" (a
// name substring) into StockEdit over a 4,000-entry code-to-name table, each
// change refilling SearchListBox, against a bare loop over the same map that
// pushes the matching lines into a vector.
namespace {

struct SearchBench {
    SearchBench() {
        folder = std::filesystem::temp_directory_path() / ("tarnwick-search-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        std::ofstream table(folder / "names.json");
        table << "{\"Data\":[";
        const char* const names[] = {"台積電", "鴻海", "聯發科", "中華電", "台塑", "國泰金", "元大台灣50", "統一"};
        for (int i = 0; i < 4000; ++i) {
            table << (i ? "," : "") << "[\"" << 1000 + i * 2 << "\",\"" << names[i % 8] << i << "\"]";
        }
        table << "]}";
        table.close();
        ProgramStockNames().LoadFile((folder / "names.json").string());
        std::ofstream(folder / "stockgroupeditui.xml")
            << "<?xml version=\"1.0\"?><RZProject><Objects>"
               "<Object><Name>StockEdit</Name><Type>11</Type><Property><Left>0</Left><Top>0</Top><Width>300</Width>"
               "<Height>30</Height><MaxLength>1000</MaxLength></Property></Object>"
               "<Object><Name>SearchListBox</Name><Type>8</Type><Property><Left>0</Left><Top>40</Top><Width>300</Width>"
               "<Height>300</Height></Property></Object></Objects></RZProject>";
        savedBase = BaseFolder;
        BaseFolder = folder.string();
    }
    ~SearchBench() {
        BaseFolder = savedBase;
        std::filesystem::remove_all(folder);
    }
    Bench base;
    std::filesystem::path folder;
    std::string savedBase;
};

void BM_StockSearch_Ours(benchmark::State& state) {
    SearchBench bench;
    auto* screen = new StockGroupEditUI();
    if (!screen->Load(false)) {
        state.SkipWithError("layout not loaded");
        return;
    }
    auto* edit = dynamic_cast<Edit*>(screen->GetControl("StockEdit"));
    auto* list = dynamic_cast<ListBox*>(screen->GetControl("SearchListBox"));
    std::size_t lines = 0;
    for (auto _ : state) {
        edit->SetText("2");
        lines += list->Items.items.size();
        edit->SetText("台");
        lines += list->Items.items.size();
    }
    state.counters["lines/iter"] = static_cast<double>(lines) / static_cast<double>(state.iterations());
    screen->Destroy();
}

void BM_StockSearch_BareScan(benchmark::State& state) {
    SearchBench bench;
    const auto names = ProgramStockNames().Snapshot();
    std::vector<std::string> found;
    std::size_t lines = 0;
    for (auto _ : state) {
        for (const std::string text : {"2", "台"}) {
            found.clear();
            const bool byCode = text[0] >= '0' && text[0] <= '9';
            for (const auto& [code, name] : *names) {
                if (byCode ? code.starts_with(text) : name.find(text) != std::string::npos) {
                    found.push_back(code + " " + name);
                }
            }
            lines += found.size();
            benchmark::DoNotOptimize(found.data());
        }
    }
    state.counters["lines/iter"] = static_cast<double>(lines) / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(BM_StockSearch_Ours)->Name("BM_StockSearch/Ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StockSearch_BareScan)->Name("BM_StockSearch/BareScan")->Unit(benchmark::kMicrosecond);
