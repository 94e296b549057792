// The building-block canvas's links: 1,000 polylines of 51 points, 2 pixels
// wide at view scale 1.25 (thick and feathered), drawn through
// CustomUI::DrawPolyline into a device that only counts vertices, against a
// bare loop that builds the same triangles in one reserved array and makes
// the same device calls.
#include "bench_scratch.h"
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
// 51 points make 50 segments per polyline, and each point is stored as two floats, so a link holds
// 102 values.
constexpr int kPoints = 51;
constexpr float kWidth = 2.0f;
constexpr float kScale = 1.25f;

// Drawing calls other than DrawColoredVertices do nothing here, and those with a result report
// success, so the timed cost is building the vertices and making the calls. CreateTexture returns
// null, so code run on this device must not need a real texture.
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
    // Adds the vertex count and makes the pointer visible to the optimizer, which keeps the arrays
    // built by the callers from being removed as unused.
    void DrawColoredVertices(const ColoredVertex* vertices, int count, int) override {
        vertices_ += count;
        benchmark::DoNotOptimize(vertices);
    }
    // Running total over the device's whole life. It is not reset between iterations, so the
    // benchmarks divide it by the iteration count at the end.
    long long vertices_ = 0;
};

class LinkScreen : public CustomUI {
public:
    const char* ClassName() const override { return "LinkScreen"; }
    UI* Create() const override { return new LinkScreen(); }
};

// Builds the same input for both link benchmarks as flat x, y pairs: a sine curve of amplitude 40
// running from x 10 to x 810.
std::vector<std::vector<float>> MakeLinks() {
    std::vector<std::vector<float>> links(kLinks);
    for (int link = 0; link < kLinks; ++link) {
        for (int point = 0; point < kPoints; ++point) {
            // Dividing by kPoints - 1 lets t run from 0 to exactly 1: point 0 gives 0, point 25
            // gives 0.5 and point 50 gives 1.
            const float t = static_cast<float>(point) / (kPoints - 1);
            links[link].push_back(10.0f + 800.0f * t);
            // The base height wraps at 700, so link 700 lies exactly on link 0 and the last 300
            // links repeat earlier ones.
            links[link].push_back(static_cast<float>(link % 700) + 40.0f * std::sin(6.0f * t));
        }
    }
    return links;
}

// Makes a context current at the test scale and keeps a plain pointer to its device for reading
// the counter. The context owns the device, so the pointer must not be used after Release.
struct Bench {
    Bench() {
        auto owned = std::make_unique<CountingDevice>();
        // The pointer has to be taken before the move, because owned is empty once it has been
        // handed to the context.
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
    // Declared after bench, so the screen is destroyed first, while the context is still there.
    LinkScreen screen;
    for (auto _ : state) {
        // The colour is set once per iteration, before the 1,000 polylines, just as the bare loop
        // makes one SetColor call for all its links.
        screen.SetDrawColor(ColorRGBA{0.2f, 0.3f, 0.8f, 1.0f});
        for (const auto& link : links) screen.DrawPolyline(link, kWidth);
    }
    // The fixture is built anew for each run of the function, so the total covers this run and the
    // quotient is the vertices of one iteration.
    state.counters["vertices/iter"] =
        static_cast<double>(bench.device->vertices_) / static_cast<double>(state.iterations());
}

// The same solid quads and feather bands, built straight into two reserved
// arrays per polyline.
void BM_LinkLines_BareLoop(benchmark::State& state) {
    Bench bench;
    const auto links = MakeLinks();
    const std::uint32_t color = PackRgba(ColorRGBA{0.2f, 0.3f, 0.8f, 1.0f});
    // Keeps the lower three bytes and zeroes the top one, so the outer edge of a feather band has
    // the line's colour with the top byte at zero.
    const std::uint32_t clear = color & 0x00FFFFFFu;
    // The width is scaled by hand here: 2.0 times 1.25 gives 2.5, so half is 1.25.
    const float width = kWidth * kScale;
    const float half = width / 2.0f;
    // The outer edge lies half a feather beyond the solid edge. With width 2.5 and feather 1.25 it
    // is (2.5 + 1.25) / 2 = 1.875, which makes each band 0.625 wide.
    const float outer = (width + std::max(1.0f, kScale)) / 2.0f;
    std::vector<ColoredVertex> solid;
    std::vector<ColoredVertex> feather;
    // Six solid and twelve feather vertices per segment. Reserving for 51 points covers the 50
    // segments, so no insert reallocates, and clear() keeps the capacity for the next link.
    solid.reserve(6 * kPoints);
    feather.reserve(12 * kPoints);
    for (auto _ : state) {
        bench.device->SetColor(color);
        for (const auto& link : links) {
            solid.clear();
            feather.clear();
            // Steps one point at a time and reads two, so the last start is i = 98, which uses
            // values 98 to 101. The bound i + 3 also keeps a link of fewer than two points from
            // being read.
            for (std::size_t i = 0; i + 3 < link.size(); i += 2) {
                const float x1 = link[i], y1 = link[i + 1], x2 = link[i + 2], y2 = link[i + 3];
                const float dx = x2 - x1, dy = y2 - y1;
                const float length = std::sqrt(dx * dx + dy * dy);
                // Leaves out segments of zero length, which would divide by zero in the normal.
                // Written as a negation, the test also rejects a NaN length.
                if (!(length > 0.0f)) continue;
                // The unit normal, the direction turned by 90 degrees. For a segment going right,
                // dx = 10 and dy = 0, it is (0, 1).
                const float nx = -dy / length, ny = dx / length;
                const ColoredVertex a{x1 + nx * half, y1 + ny * half, color}, b{x2 + nx * half, y2 + ny * half, color};
                const ColoredVertex c{x1 - nx * half, y1 - ny * half, color}, d{x2 - nx * half, y2 - ny * half, color};
                // Two triangles that share the edge from b to c form the quad: a and b lie on the
                // positive side of the normal, c and d on the negative side.
                solid.insert(solid.end(), {a, b, c, c, b, d});
                // One band per side of the line: the sign flips the normal, and the same code then
                // runs outward from the solid edge on the other side.
                for (const float side : {1.0f, -1.0f}) {
                    const float sx = nx * side, sy = ny * side;
                    const ColoredVertex a0{x1 + sx * half, y1 + sy * half, color};
                    const ColoredVertex b0{x2 + sx * half, y2 + sy * half, color};
                    const ColoredVertex a1{x1 + sx * outer, y1 + sy * outer, clear};
                    const ColoredVertex b1{x2 + sx * outer, y2 + sy * outer, clear};
                    feather.insert(feather.end(), {a0, b0, a1, a1, b0, b1});
                }
            }
            // One call for the solid part and one for the feather per link. With no segment left
            // out that is 50 * 6 + 50 * 12 = 900 vertices a link, or 900,000 an iteration.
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

}  // namespace

// A 1840 x 900 view on the recording device with fixed glyph metrics, with
// win32/res as the base and working folder while it lives.
struct RealLayoutView {
    // The order matters: the old folder and base are saved before they are overwritten, and both
    // paths and the font factory are in place before the context creates its start screens.
    // Changing to a resource folder that does not exist throws.
    RealLayoutView() {
        const std::filesystem::path resources = std::filesystem::path(TARNWICK_SOURCE_DIR) / "win32" / "res";
        previousFolder = std::filesystem::current_path();
        std::filesystem::current_path(resources);
        previousBase = BaseFolder;
        BaseFolder = resources.string();
        // MakeFont() gives access to a stored factory, so this replaces the fonts for contexts
        // used from here on. Fixed metrics keep text widths, and so the layout, independent of the
        // fonts installed on the machine.
        RTContext::MakeFont() = [] { return static_cast<ShapeFont*>(new FixedMetricsFont); };
        context = new RTContext(0, 0, std::make_unique<RecordingRenderDevice>());
        context->MakeCurrent();
        context->CreateStartScreens(1840, 900, 0);
    }
    ~RealLayoutView() {
        // The context goes first, while the base and working folder still point at the resources.
        // The global settings are put back after it.
        context->Release();
        RTContext::MakeFont() = nullptr;
        BaseFolder = previousBase;
        std::filesystem::current_path(previousFolder);
    }
    // A copy would release the same context a second time and restore the folders twice, so
    // copying is ruled out.
    RealLayoutView(const RealLayoutView&) = delete;
    RealLayoutView& operator=(const RealLayoutView&) = delete;

    std::filesystem::path previousFolder;
    std::string previousBase;
    RTContext* context = nullptr;
};

namespace {

// A chat screen on the real layout. The callers check ready before using the other methods,
// because those use controls that come from the loaded layout.
struct ChatBench {
    ChatBench() {
        chat = new StrategyChatUI();
        ready = chat->Load(true);
    }
    // Sends one message the way the screen does: the edit's lines are replaced as a whole, so
    // nothing of an earlier text is left, and then the send handler is called directly. ChatEdit
    // must exist, so ready has to be true.
    void Say(const std::string& text) {
        auto* edit = dynamic_cast<RichEdit*>(chat->FindControl("ChatEdit"));
        edit->Lines.items = {text};
        chat->Send(nullptr);
    }
    // One frame; the recording device's log is emptied after it, so a long
    // run does not measure the log's growth.
    void Frame() {
        view.context->Tick();
        // The cast holds because RealLayoutView gives its context a RecordingRenderDevice.
        static_cast<RecordingRenderDevice*>(view.context->GetRenderDevice())->ClearCalls();
    }
    // Lays the one item out again and draws a frame.
    void Relayout(std::size_t index) {
        // The flag is set anew before each pass so that LayoutItems has this item to do again. The
        // index must be that of an existing item.
        chat->GetItems()[index]->needsLayout = true;
        chat->LayoutItems();
    }

    // Declared first, so the context exists before the constructor body creates the chat, and it
    // is torn down after the other members.
    RealLayoutView view;
    StrategyChatUI* chat = nullptr;
    bool ready = false;
};

constexpr int kChatMessages = 500;

// The bold tags and the mixed text make each bubble go through markup handling and not just plain
// characters.
const std::string kMessage = "幫我找出 <b>均線多頭排列</b> 且成交量放大兩倍的股票，持有五天後出場";

// A conversation of state.range(0) messages of the member (a full screen of
// bubbles and more), then one message and one frame per iteration.
void AppendAndDraw(benchmark::State& state, int messages) {
    // Filling the conversation and the first frame happen outside the timed loop, so the layout of
    // the starting messages is not charged to the first iteration.
    ChatBench bench;
    if (!bench.ready) return state.SkipWithError("no chat layout");
    for (int k = 0; k < messages; ++k) bench.Say(kMessage);
    bench.Frame();
    // Each pass leaves one more message behind. With 400 iterations a conversation of 500 ends at
    // 900 and one of 5,000 ends at 5,400.
    for (auto _ : state) {
        bench.Say(kMessage);
        bench.Frame();
    }
}

void BM_ChatAppend_Ours(benchmark::State& state) { AppendAndDraw(state, static_cast<int>(state.range(0))); }

// Registered without an argument, so the message count is passed in here and state.range is not
// read.
void BM_ChatFrame_Ours(benchmark::State& state) { AppendAndDraw(state, kChatMessages); }

// One frame of a 500-message conversation without an append: what the append
// adds to a frame is BM_ChatFrame/Ours over this.
void BM_ChatFrame_NoAppend(benchmark::State& state) {
    ChatBench bench;
    if (!bench.ready) return state.SkipWithError("no chat layout");
    for (int k = 0; k < kChatMessages; ++k) bench.Say(kMessage);
    // Draws once before timing, so the loop measures frames of a conversation that no longer
    // changes.
    bench.Frame();
    for (auto _ : state) bench.Frame();
}

// Joins numbered lines, counted from 1, each closed by a break tag, the last one included. The
// numbers make the lines differ from one another.
std::string LongMessage(int lines) {
    std::string text;
    for (int k = 0; k < lines; ++k) text += "第 " + std::to_string(k + 1) + " 行的條件<br>";
    return text;
}

// Both variants use the same message of 5,000 lines and differ in the expanded flag alone, so the
// gap between them is what the full layout costs.
void BM_LongMessage(benchmark::State& state, bool expanded) {
    ChatBench bench;
    if (!bench.ready) return state.SkipWithError("no chat layout");
    bench.Say(LongMessage(5000));
    // Set once before the loop; Relayout then marks item 0, the message just sent, as needing
    // layout in every iteration.
    bench.chat->GetItems()[0]->expanded = expanded;
    for (auto _ : state) bench.Relayout(0);
}

}  // namespace

// Appending does not grow with the conversation: /Ours/500 against /Ours/5000.
// A fixed number of iterations, so both conversations grow by the same count.
BENCHMARK(BM_ChatAppend_Ours)->Name("BM_ChatAppend/Ours")->Arg(kChatMessages)->Arg(10 * kChatMessages)->Iterations(400)->Unit(benchmark::kMicrosecond);
// The same 400 iterations as the append benchmark, so its conversation also grows from 500 to 900
// messages while being timed.
BENCHMARK(BM_ChatFrame_Ours)->Name("BM_ChatFrame/Ours")->Iterations(400)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChatFrame_NoAppend)->Name("BM_ChatFrame/NoAppend")->Unit(benchmark::kMicrosecond);
// The macro passes the last argument on after state, so false and true here become the expanded
// parameter.
BENCHMARK_CAPTURE(BM_LongMessage, collapsed, false)->Name("BM_LongMessage/Collapsed")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LongMessage, full, true)->Name("BM_LongMessage/FullLayout")->Unit(benchmark::kMicrosecond);

// The stock group editor's search: typing "2" (a code prefix) then "台" (a
// name substring) into StockEdit over a 4,000-entry code-to-name table, each
// change refilling SearchListBox, against a bare loop over the same map that
// pushes the matching lines into a vector.
namespace {

// Writes a name table and a small layout with just the two controls the search needs into a
// scratch folder, loads the names into the program-wide table and points BaseFolder at the folder.
// Both search benchmarks use it, so they work on the same entries.
struct SearchBench {
    SearchBench() {
        folder = bench::MakeScratchFolder("search-");
        std::ofstream table(folder / "names.json");
        table << "{\"Data\":[";
        const char* const names[] = {"台積電", "鴻海", "聯發科", "中華電", "台塑", "國泰金", "元大台灣50", "統一"};
        for (int i = 0; i < 4000; ++i) {
            // Codes are the even numbers from 1000 to 8998, so none repeats. The index after the
            // name makes each name differ too: entry 9 has code 1018 and the second name followed
            // by 9. The comma is left out before entry 0 to keep the JSON valid.
            table << (i ? "," : "") << "[\"" << 1000 + i * 2 << "\",\"" << names[i % 8] << i << "\"]";
        }
        table << "]}";
        // Closing writes out what is still buffered. Without it LoadFile could read a cut-off
        // file.
        table.close();
        ProgramStockNames().LoadFile((folder / "names.json").string());
        // The stream is a temporary that is destroyed at the end of this statement, so the layout
        // file is complete before any screen loads it.
        std::ofstream(folder / "stockgroupeditui.xml")
            << "<?xml version=\"1.0\"?><RZProject><Objects>"
               "<Object><Name>StockEdit</Name><Type>11</Type><Property><Left>0</Left><Top>0</Top><Width>300</Width>"
               "<Height>30</Height><MaxLength>1000</MaxLength></Property></Object>"
               "<Object><Name>SearchListBox</Name><Type>8</Type><Property><Left>0</Left><Top>40</Top><Width>300</Width>"
               "<Height>300</Height></Property></Object></Objects></RZProject>";
        // The old base is saved before the change so the destructor can put it back; benchmarks
        // later in the same process depend on it.
        savedBase = BaseFolder;
        BaseFolder = folder.string();
    }
    ~SearchBench() {
        BaseFolder = savedBase;
        std::filesystem::remove_all(folder);
    }
    // Supplies the current context for the screen. As a member it is released after the destructor
    // body has restored the base folder and removed the files.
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
        // The two texts alternate, also from one iteration to the next, so every SetText is a real
        // change and not a repeat of the text already there.
        edit->SetText("2");
        // Read straight after SetText, so the count relies on the list being refilled within that
        // call. Adding it up also gives the lines/iter counter to hold against the bare scan.
        lines += list->Items.items.size();
        edit->SetText("台");
        lines += list->Items.items.size();
    }
    state.counters["lines/iter"] = static_cast<double>(lines) / static_cast<double>(state.iterations());
    // The screen was created with new and is ended through Destroy, while the fixture and its
    // context are still alive.
    screen->Destroy();
}

void BM_StockSearch_BareScan(benchmark::State& state) {
    SearchBench bench;
    // Taken once before timing, so the loop measures the scan and the line building but not the
    // cost of getting the table.
    const auto names = ProgramStockNames().Snapshot();
    std::vector<std::string> found;
    std::size_t lines = 0;
    for (auto _ : state) {
        for (const std::string text : {"2", "台"}) {
            // Keeps the capacity, so after the first rounds the vector itself no longer allocates
            // and what remains is the cost of the strings.
            found.clear();
            // The first byte decides: a digit means a code prefix, anything else a name substring.
            // The lead byte of a multi-byte UTF-8 character is not a digit, so the second text
            // goes to the names.
            const bool byCode = text[0] >= '0' && text[0] <= '9';
            for (const auto& [code, name] : *names) {
                // In the generated table 500 codes start with 2, the even ones from 2000 to 2998.
                // Three of the eight base names hold the second text, which gives 1,500 entries,
                // so a round over both texts finds 2,000 lines.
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

// ---- the building-block canvas: 500 cards of 4 nodes with 3 options each
// and 1,000 links on the real layout (win32/res/mainui.xml). The hit test
// (FindRegion and FindDropCard at 1,000 points) against a reverse scan of
// plain rectangles; the frame (DrawCanvas through the templates) against a
// replay of the same device calls from geometry captured once. The device
// counts its calls and draws nothing.
#include "font/FixedMetricsFont.h"
#include "globals/ProgramValues.h"
#include "render/RecordingRenderDevice.h"
#include "screens/MainUI.h"

#include <filesystem>
#include <string>

namespace {

constexpr int kCanvasCards = 500;
constexpr int kCanvasNodes = 4;
constexpr int kCanvasLinks = 1000;
constexpr int kCanvasPoints = 1000;
// 500 cards in 25 columns make 20 rows.
constexpr int kCanvasColumns = 25;

// Counts the drawing calls; while capturing it also keeps each call with its
// arguments, so the same calls can be made again without the screen.
class CanvasDevice : public RecordingRenderDevice {
public:
    enum Kind { kTexture, kTextureAt, kFill, kText, kColoured, kTextured, kColour, kClip, kFont, kLineWidth, kLine, kLineLoop, kPolygon };
    // One captured call. The fields are shared between the kinds, so source is not always a
    // rectangle: it also carries a position, a width and height, line end points, or a font's size
    // and style. Add and Replay must agree on the meaning for each kind.
    struct Op {
        Kind kind = kTexture;
        // A plain pointer, not owned. The texture has to outlive the captured list, because Replay
        // passes it on again.
        Texture* texture = nullptr;
        RenderRect source{};
        RenderRect destination{};
        // Tells a null rectangle from an empty one, so Replay can pass null again. For kClip it
        // marks whether a clip rectangle was given at all.
        bool hasSource = false;
        bool hasDestination = false;
        // The colour for kColour, the primitive mode for kColoured and the tint for kTextured.
        std::uint32_t value = 0;
        std::string text;
        std::vector<ColoredVertex> vertices;
        std::vector<TexturedVertex> texturedVertices;
        std::vector<RenderPoint> points;
        float width = 0.0f;
    };

    bool DrawTexture(Texture* texture, const RenderRect* source, const RenderRect* destination) override {
        ++calls;
        if (capture) {
            Op& op = Add(kTexture);
            op.texture = texture;
            // The assignment inside the condition is intended: it stores whether a rectangle was
            // given, and the copy is made only then, so a null pointer is not read.
            if ((op.hasSource = source != nullptr)) op.source = *source;
            if ((op.hasDestination = destination != nullptr)) op.destination = *destination;
        }
        return true;
    }
    bool DrawTextureAt(Texture* texture, int x, int y) override {
        ++calls;
        if (capture) Add(kTextureAt, RenderRect{x, y, 0, 0}).texture = texture;
        return true;
    }
    void FillRect(int x, int y, int w, int h) override {
        ++calls;
        if (capture) Add(kFill, RenderRect{x, y, w, h});
    }
    bool DrawText(std::string_view text, int x, int y) override {
        ++calls;
        if (capture) {
            Add(kText, RenderRect{x, y, 0, 0}).text = std::string(text);
        }
        return true;
    }
    void DrawColoredVertices(const ColoredVertex* vertices, int count, int mode) override {
        ++calls;
        benchmark::DoNotOptimize(vertices);
        if (capture) {
            Op& op = Add(kColoured);
            // The vertices are copied, since the caller may reuse its array as soon as the call
            // returns.
            op.vertices.assign(vertices, vertices + count);
            op.value = static_cast<std::uint32_t>(mode);
        }
    }
    void DrawTexturedVertices(Texture* texture, const TexturedVertex* vertices, int count, int mode,
                              std::uint32_t tint) override {
        ++calls;
        benchmark::DoNotOptimize(vertices);
        if (capture) {
            // The mode travels in source.left because value is taken by the tint; Replay reads it
            // back from there.
            Op& op = Add(kTextured, RenderRect{mode, 0, 0, 0});
            op.texture = texture;
            op.texturedVertices.assign(vertices, vertices + count);
            op.value = tint;
        }
    }
    void SetLineWidth(float width) override {
        // Calls the base RenderDevice directly, past RecordingRenderDevice, so the device keeps
        // its line width without going through the recording class. The colour, clip and font
        // setters below do the same.
        RenderDevice::SetLineWidth(width);
        ++calls;
        if (capture) Add(kLineWidth).width = width;
    }
    void DrawLine(int x1, int y1, int x2, int y2) override {
        ++calls;
        if (capture) Add(kLine, RenderRect{x1, y1, x2, y2});
    }
    void DrawLineLoop(const RenderPoint* points, int count) override {
        ++calls;
        if (capture) Add(kLineLoop).points.assign(points, points + count);
    }
    void FillPolygon(const RenderPoint* points, int count) override {
        ++calls;
        if (capture) Add(kPolygon).points.assign(points, points + count);
    }

    void SetColor(std::uint32_t color) override {
        RenderDevice::SetColor(color);
        ++calls;
        if (capture) {
            Add(kColour).value = color;
        }
    }
    bool SetClip(const RenderRect* rect) override {
        ++calls;
        if (capture) {
            Op& op = Add(kClip);
            if ((op.hasSource = rect != nullptr)) op.source = *rect;
        }
        // The result comes from the base class, so the drawing code sees the base device's answer
        // and not a fixed true.
        return RenderDevice::SetClip(rect);
    }
    bool SelectFont(std::string_view face, int size, int style) override {
        ++calls;
        if (capture) {
            // The face name goes into text, the size into source.left and the style into
            // source.top.
            Add(kFont, RenderRect{size, style, 0, 0}).text = std::string(face);
        }
        return RenderDevice::SelectFont(face, size, style);
    }

    // The reference points into the vector and is good only until the next Add, which may move the
    // elements. The callers fill in the rest of the op at once.
    Op& Add(Kind kind, RenderRect place = {}) {
        Op& op = ops.emplace_back();
        op.kind = kind;
        op.source = place;
        return op;
    }

    // Makes the captured calls again.
    void Replay() {
        for (const Op& op : ops) {
            switch (op.kind) {
                case kTexture:
                    DrawTexture(op.texture, op.hasSource ? &op.source : nullptr,
                                op.hasDestination ? &op.destination : nullptr);
                    break;
                case kTextureAt: DrawTextureAt(op.texture, op.source.left, op.source.top); break;
                // For a fill, right and bottom hold the width and height as they were passed in,
                // not the far corner.
                case kFill: FillRect(op.source.left, op.source.top, op.source.right, op.source.bottom); break;
                case kText: DrawText(op.text, op.source.left, op.source.top); break;
                case kColoured:
                    DrawColoredVertices(op.vertices.data(), static_cast<int>(op.vertices.size()),
                                        static_cast<int>(op.value));
                    break;
                case kTextured:
                    DrawTexturedVertices(op.texture, op.texturedVertices.data(),
                                         static_cast<int>(op.texturedVertices.size()), op.source.left, op.value);
                    break;
                case kLineWidth: SetLineWidth(op.width); break;
                case kLine: DrawLine(op.source.left, op.source.top, op.source.right, op.source.bottom); break;
                case kLineLoop: DrawLineLoop(op.points.data(), static_cast<int>(op.points.size())); break;
                case kPolygon: FillPolygon(op.points.data(), static_cast<int>(op.points.size())); break;
                case kColour: SetColor(op.value); break;
                case kClip: SetClip(op.hasSource ? &op.source : nullptr); break;
                case kFont: SelectFont(op.text, op.source.left, op.source.top); break;
            }
        }
    }

    bool capture = false;
    long long calls = 0;
    // Grows as long as capture is on and is not cleared here, so capturing one frame means
    // switching capture on for exactly one DrawCanvas.
    std::vector<Op> ops;
};

// Each block has three parameters, so each node three options.
// The screen with its canvas lists reachable, to fill them without a rebuild.
class CanvasScreen : public MainUI {
public:
    BlockCardList& Cards() { return cards_; }
    BlockCardLinkList& Links() { return links_; }
};

// Makes a block whose description has three placeholders, each with a parameter list of three
// options and a chosen value. The index goes into the id, so index 7 gives B7.
RefHolder<WickCenter::StrategyBlock> MakeCanvasBlock(int index) {
    auto block = RefHolder<WickCenter::StrategyBlock>::Adopt(new WickCenter::StrategyBlock());
    block->id = "B" + std::to_string(index);
    block->description = "收盤價突破 ${a} 日均線且量大於 ${b} 張，${c}";
    for (const char* key : {"a", "b", "c"}) {
        block->parameter[key] = {"5:5日", "20:20日", "60:60日"};
        // The chosen value is spelled exactly like the second of the three options set on the line
        // above.
        block->parameterMatch[key] = "20:20日";
    }
    return block;
}

// Builds the full canvas on the real layout with a CanvasDevice and draws it once. All four canvas
// benchmarks start from this state; they check ready first, because without a layout the canvas
// stays unfilled.
struct CanvasBench {
    CanvasBench() {
        const std::filesystem::path resources = std::filesystem::path(TARNWICK_SOURCE_DIR) / "win32" / "res";
        previousFolder = std::filesystem::current_path();
        std::filesystem::current_path(resources);
        previousBase = BaseFolder;
        BaseFolder = resources.string();
        RTContext::MakeFont() = [] { return static_cast<ShapeFont*>(new FixedMetricsFont); };
        auto owned = std::make_unique<CanvasDevice>();
        device = owned.get();
        context = new RTContext(0, 0, std::move(owned));
        context->MakeCurrent();
        context->CreateStartScreens(1840, 900, 0);
        screen = new CanvasScreen();
        ready = screen->Load(true);
        // Leaving early is enough: the object counts as constructed, so the destructor still
        // releases the context and restores the folders.
        if (!ready) return;
        screen->SetZoom(1.0f);
        Fill();
        // Layout comes after the cards and links are in, and one untimed draw follows, so the
        // regions read later belong to the filled canvas and first-time work stays out of the
        // measurements.
        screen->LayoutCanvas();
        screen->DrawCanvas(nullptr);
    }
    ~CanvasBench() {
        context->Release();
        RTContext::MakeFont() = nullptr;
        BaseFolder = previousBase;
        std::filesystem::current_path(previousFolder);
    }

    void Fill() {
        BlockCardList& cards = screen->Cards();
        for (int c = 0; c < kCanvasCards; ++c) {
            auto card = RefHolder<BlockCard>::Adopt(new BlockCard(kCardEntry));
            card->addBlockLabel = "新增積木";
            // Numbers the blocks through all cards: node 3 of card 2 is 2 * 4 + 3 = 11. The
            // temporary holder is gone at the end of the statement, so from then on the block
            // depends on the reference the card keeps.
            for (int n = 0; n < kCanvasNodes; ++n) card->AddNode(MakeCanvasBlock(c * kCanvasNodes + n).Get(), true);
            // The remainder gives the column and the quotient the row. Card 27 sits in column 2 of
            // row 1, at x = 40 + 680 = 720 and y = 40 + 900 = 940.
            card->x = 40.0f + static_cast<float>((c % kCanvasColumns) * 340);
            card->y = 40.0f + static_cast<float>((c / kCanvasColumns) * 900);
            cards.push_back(card);
        }
        for (int l = 0; l < kCanvasLinks; ++l) {
            BlockCard* from = cards[static_cast<std::size_t>(l % kCanvasCards)].Get();
            // Spreads the targets over the canvas: link 3 goes from card 3 to card 22. No link
            // joins a card to itself, and since the pattern repeats after 500, each pair of cards
            // is linked twice.
            BlockCard* to = cards[static_cast<std::size_t>((l * 7 + 1) % kCanvasCards)].Get();
            screen->Links().push_back(RefHolder<BlockCardLink>::Adopt(new BlockCardLink(from, to)));
        }
    }

    // Points spread over the drawn regions' bounding box (a fixed sequence).
    std::vector<std::pair<int, int>> Points() const {
        const HitRegion bounds = RegionBounds(screen->GetRegions());
        const int x0 = bounds.x0;
        const int y0 = bounds.y0;
        const int x1 = bounds.x1;
        const int y1 = bounds.y1;
        std::vector<std::pair<int, int>> points;
        // A fixed start value gives both hit-test benchmarks the same points, as long as the
        // region bounds are the same.
        std::uint32_t seed = 12345;
        // The unsigned product wraps, which is well defined. The shift drops the low eight bits,
        // so the values have 24 bits.
        const auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
        for (int k = 0; k < kCanvasPoints; ++k) {
            // The remainder keeps x between x0 and x1 - 1, and y likewise. The bounds must have a
            // width and height above zero, because the remainder by zero is undefined.
            points.emplace_back(x0 + static_cast<int>(next() % static_cast<std::uint32_t>(x1 - x0)),
                                y0 + static_cast<int>(next() % static_cast<std::uint32_t>(y1 - y0)));
        }
        return points;
    }

    std::filesystem::path previousFolder;
    std::string previousBase;
    CanvasDevice* device = nullptr;
    RTContext* context = nullptr;
    CanvasScreen* screen = nullptr;
    bool ready = false;
};

void BM_CanvasHitTest_Ours(benchmark::State& state) {
    CanvasBench bench;
    if (!bench.ready) return state.SkipWithError("no canvas layout");
    const auto points = bench.Points();
    long long hits = 0;
    for (auto _ : state) {
        for (const auto& [x, y] : points) {
            // Each point asks two questions and can add up to two hits, so an iteration counts at
            // most 2,000. The sum keeps the lookups from being optimized away.
            hits += bench.screen->FindRegion(x, y) != nullptr ? 1 : 0;
            hits += bench.screen->FindDropCard(x, y) != nullptr ? 1 : 0;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["regions"] = static_cast<double>(bench.screen->GetRegions().size());
    state.counters["hits/iter"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}

// The same questions on a list of bare rectangles with a flag for the
// frames of cards that take blocks.
void BM_CanvasHitTest_NaiveScan(benchmark::State& state) {
    CanvasBench bench;
    if (!bench.ready) return state.SkipWithError("no canvas layout");
    const auto points = bench.Points();
    struct Rect {
        int x0, y0, x1, y1;
        bool dropFrame;
    };
    std::vector<Rect> rects;
    // The two frame controls are found once by name; after that a region is recognised as a card
    // frame by comparing pointers.
    const ControlBase* frame1 = bench.screen->GetControl("CardFramePanel1");
    const ControlBase* frame2 = bench.screen->GetControl("CardFramePanel2");
    for (const HitRegion& region : bench.screen->GetRegions()) {
        const bool frame = region.control == frame1 || region.control == frame2;
        // Copied in region order, which the reverse scan depends on to find the topmost rectangle
        // first.
        rects.push_back({region.x0, region.y0, region.x1, region.y1, frame});
    }
    // Returns the last rectangle in the list that holds the point, or null. The right and bottom
    // edges are outside: a rectangle from 10 to 20 takes 10 to 19. The pointer stays valid because
    // rects no longer changes.
    const auto find = [&rects](int x, int y) -> const Rect* {
        for (auto rect = rects.rbegin(); rect != rects.rend(); ++rect) {
            if (x >= rect->x0 && x < rect->x1 && y >= rect->y0 && y < rect->y1) return &*rect;
        }
        return nullptr;
    };
    long long hits = 0;
    for (auto _ : state) {
        for (const auto& [x, y] : points) {
            hits += find(x, y) != nullptr ? 1 : 0;
            // The search is run a second time on purpose, to match the two separate lookups of the
            // other benchmark.
            const Rect* drop = find(x, y);
            // A drop counts only if the topmost rectangle is itself a frame. A node lying above
            // the frame hides it, and the point then gives no drop hit.
            hits += drop != nullptr && drop->dropFrame ? 1 : 0;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits/iter"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}

void BM_CanvasFrame_Ours(benchmark::State& state) {
    CanvasBench bench;
    if (!bench.ready) return state.SkipWithError("no canvas layout");
    // The fixture has already drawn once, so the counter goes back to zero before the timed
    // frames.
    bench.device->calls = 0;
    for (auto _ : state) bench.screen->DrawCanvas(nullptr);
    state.counters["calls/iter"] = static_cast<double>(bench.device->calls) / static_cast<double>(state.iterations());
}

void BM_CanvasFrame_DirectCalls(benchmark::State& state) {
    CanvasBench bench;
    if (!bench.ready) return state.SkipWithError("no canvas layout");
    // Records exactly one frame, then turns capture off before the replay and clears the calls
    // counted while recording. The ops list is empty before this, since capture starts out off.
    bench.device->capture = true;
    bench.screen->DrawCanvas(nullptr);
    bench.device->capture = false;
    bench.device->calls = 0;
    for (auto _ : state) bench.device->Replay();
    state.counters["calls/iter"] = static_cast<double>(bench.device->calls) / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(BM_CanvasHitTest_Ours)->Name("BM_CanvasHitTest/Ours/500Cards")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CanvasHitTest_NaiveScan)->Name("BM_CanvasHitTest/NaiveScan/500Cards")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CanvasFrame_Ours)->Name("BM_CanvasFrame/Ours/500Cards")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CanvasFrame_DirectCalls)->Name("BM_CanvasFrame/DirectCalls/500Cards")->Unit(benchmark::kMicrosecond);

// ---- the side panel's catalogue search: one category of 10 groups, each of
// 10 sub-groups of 30 blocks (3,000 block rows, 3,110 rows in all), on the
// real layout (win32/res/mainui.xml). Each iteration types two search texts
// and refreshes the list (rows laid out, visibility, the list box's item
// count), against a bare loop that finds the same texts in the same labels.
#include "controls/Edit.h"
#include "wickcenter/WickCenter.h"

namespace {

// 10 groups of 10 sub-groups of 30 blocks are 3,000 blocks; with 100 sub-group rows and 10 group
// rows that makes 3,110.
constexpr int kSearchGroups = 10;
constexpr int kSearchSubs = 10;
constexpr int kSearchBlocks = 30;
// The first text is in every fifth label, 600 in all. The second needs a number starting with 7
// after its word and matches 22 labels: 71, 76 and the twenty from 701 to 796 that end in 1 or 6.
const char* const kSearchTexts[] = {"均線", "量增 7"};

// Five phrases take turns and the index follows after a space, so no two labels are equal. Index 7
// takes the third phrase, since 7 % 5 is 2.
std::string CatalogueLabel(int index) {
    const char* const words[] = {"收盤價突破均線", "量增", "KD 黃金交叉", "MACD 翻正", "布林通道上緣"};
    return std::string(words[index % 5]) + " " + std::to_string(index);
}

struct CatalogueBench {
    CatalogueBench() {
        // The catalogue data is complete before the screen is created and loaded, and
        // BuildCatalogue runs only after the layout has loaded.
        Fill();
        screen = new MainUI();
        ready = screen->Load(true);
        if (!ready) return;
        screen->BuildCatalogue();
        edit = dynamic_cast<Edit*>(screen->GetControl("SearchEdit"));
        list = dynamic_cast<ListBox*>(screen->GetControl("BlockListBox"));
        // Besides the two controls this checks the row count, so a catalogue built only in part is
        // reported as an error instead of being timed as a faster search.
        ready = edit != nullptr && list != nullptr && screen->GetCatalogueRows().size() == 3110u;
    }
    void Fill() {
        auto category = RefHolder<WickCenter::StrategyBlockGroupList>::Adopt(new WickCenter::StrategyBlockGroupList());
        category->name = "進場";
        int index = 0;
        for (int g = 0; g < kSearchGroups; ++g) {
            auto group = RefHolder<WickCenter::StrategyBlockGroup>::Adopt(new WickCenter::StrategyBlockGroup());
            group->name = "群組 " + std::to_string(g);
            for (int s = 0; s < kSearchSubs; ++s) {
                auto sub = RefHolder<WickCenter::StrategyBlockSubGroup>::Adopt(new WickCenter::StrategyBlockSubGroup());
                sub->name = "子群組 " + std::to_string(s);
                // The index runs on through all groups and is not reset per sub-group, so ids and
                // labels go from 0 to 2999 without repeats.
                for (int b = 0; b < kSearchBlocks; ++b, ++index) {
                    auto block = RefHolder<WickCenter::StrategyBlock>::Adopt(new WickCenter::StrategyBlock());
                    block->id = std::to_string(index);
                    block->descriptionMatch = CatalogueLabel(index);
                    // Keeps a copy of each label in block order, so the bare search looks through
                    // the same 3,000 texts without touching the catalogue.
                    labels.push_back(block->descriptionMatch);
                    sub->blocks.Append(block.Get());
                }
                // Each level is appended to its parent after its own children are in. The local
                // holder ends with the loop body, so from there the parent's list has to keep the
                // object.
                group->subs.Append(sub.Get());
            }
            category->tags.Append(group.Get());
        }
        center.blockGroupLists.Append(category.Get());
    }

    // Declared before center and so destroyed after it: the context and the resource folders are
    // there for as long as the catalogue data is.
    RealLayoutView view;
    WickCenter center{nullptr};
    MainUI* screen = nullptr;
    Edit* edit = nullptr;
    ListBox* list = nullptr;
    std::vector<std::string> labels;
    bool ready = false;
};

void BM_CatalogueSearch_Ours(benchmark::State& state) {
    CatalogueBench bench;
    if (!bench.ready) {
        state.SkipWithError("catalogue not built");
        return;
    }
    std::size_t shown = 0;
    for (auto _ : state) {
        for (const char* text : kSearchTexts) {
            // Sets the text field directly and then calls the handler, so the refresh timed here
            // is the one started on the next line.
            bench.edit->Text = text;
            bench.screen->OnSearchChanged(bench.edit);
            shown += bench.list->Items.items.size();
        }
    }
    benchmark::DoNotOptimize(shown);
}

void BM_CatalogueSearch_BareFind(benchmark::State& state) {
    CatalogueBench bench;
    std::size_t shown = 0;
    for (auto _ : state) {
        // Makes a string from each search text once per pass, inside the timed loop; the cost is
        // small next to the 3,000 searches that follow.
        for (const std::string text : kSearchTexts) {
            // Needs only the labels, which Fill stores before the screen loads, so this loop does
            // not depend on ready. One iteration adds 600 + 22 = 622.
            for (const std::string& label : bench.labels) shown += label.find(text) != std::string::npos ? 1 : 0;
        }
    }
    benchmark::DoNotOptimize(shown);
}

}  // namespace

BENCHMARK(BM_CatalogueSearch_Ours)->Name("BM_CatalogueSearch/Ours/3000Rows")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CatalogueSearch_BareFind)->Name("BM_CatalogueSearch/BareFind/3000Rows")->Unit(benchmark::kMicrosecond);
