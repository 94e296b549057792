// One frame of the OpenGL view with a screen of 200 controls (100 captioned
// Labels, 100 coloured Panels) on GTK with EGL, run under xvfb-run.
// Ours: GameForm::DrawFrame after a message the view turned into toolkit
// work (the frame through the screen manager, the desktop manager and every
// control, then the swap). DeviceOnly: the very device calls that frame
// made, recorded once, issued straight to the same GLES2RenderDevice, then
// eglSwapBuffers on the same surface.
// BM_ViewIdleFrame: the redraw timer's frame on a page where nothing
// changes. Ours: GameForm::DrawFrame as the timer runs it (drawn dry and
// compared with the frame the window shows; nothing is drawn). Drawn: the
// same frame drawn and swapped, as every timer frame was before.
#include <benchmark/benchmark.h>
#include <EGL/egl.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench_scratch.h"
#include "gameform/EglViewSurface.h"
#include "gameform/GameForm.h"
#include "plat/ui_queue.h"
#include "plat/window.h"
#include "render/GLES2RenderDevice.h"
#include "rtcontext/RTContext.h"
#include "ui/UI.h"
#include "winform/WinForm.h"

namespace {

namespace fs = std::filesystem;

// The OpenGL ES 2 device, noting each drawing call the frame makes from
// outside the device (calls it makes to itself are not noted twice).
class NotingDevice : public GLES2RenderDevice {
public:
    using Call = std::function<void(GLES2RenderDevice&)>;

    // A call is noted first and then forwarded to GLES2RenderDevice, so the recorded frame is also
    // drawn normally. The overrides below follow the same pattern.
    void Clear(std::uint32_t color) override {
        // The qualified name binds the call statically, so a replay on a NotingDevice skips this
        // override: drawnFrames stays as it was and the call is not offered to Note again.
        Note([=](GLES2RenderDevice& d) { d.GLES2RenderDevice::Clear(color); });
        // The count goes up once for each Clear outside a dry frame. BM_ViewIdleFrame_Ours
        // compares it before and after its loop to learn whether a frame was really drawn.
        if (!IsDryFrame()) ++drawnFrames;
        GLES2RenderDevice::Clear(color);
    }
    void BeginFrame() override {
        Note([](GLES2RenderDevice& d) { d.GLES2RenderDevice::BeginFrame(); });
        GLES2RenderDevice::BeginFrame();
    }
    void EndFrame() override {
        Note([](GLES2RenderDevice& d) { d.GLES2RenderDevice::EndFrame(); });
        GLES2RenderDevice::EndFrame();
    }
    bool SetClip(const RenderRect* rect) override {
        // The caller's rectangle need not outlive the call, so the closure takes a copy. The flag
        // keeps null apart from a real rectangle, since the copy is an empty RenderRect in the
        // null case.
        const bool whole = rect == nullptr;
        const RenderRect copy = whole ? RenderRect{} : *rect;
        Note([=](GLES2RenderDevice& d) { d.GLES2RenderDevice::SetClip(whole ? nullptr : &copy); });
        // The guard comes after Note. Raised before it, the depth would already be 1 and the outer
        // call itself would be dropped from the list.
        Guard guard(depth_);
        return GLES2RenderDevice::SetClip(rect);
    }
    void SetColor(std::uint32_t color) override {
        Note([=](GLES2RenderDevice& d) { d.GLES2RenderDevice::SetColor(color); });
        GLES2RenderDevice::SetColor(color);
    }
    void FillRect(int x, int y, int w, int h) override {
        Note([=](GLES2RenderDevice& d) { d.GLES2RenderDevice::FillRect(x, y, w, h); });
        Guard guard(depth_);
        GLES2RenderDevice::FillRect(x, y, w, h);
    }
    bool SelectFont(std::string_view face, int size, int style) override {
        // A string_view does not own its characters, so the closure needs a string of its own to
        // be replayed after the frame has ended.
        const std::string name(face);
        Note([=](GLES2RenderDevice& d) { d.GLES2RenderDevice::SelectFont(name, size, style); });
        Guard guard(depth_);
        return GLES2RenderDevice::SelectFont(face, size, style);
    }
    void SetTextColors(std::uint32_t text, std::uint32_t shadow) override {
        Note([=](GLES2RenderDevice& d) { d.GLES2RenderDevice::SetTextColors(text, shadow); });
        GLES2RenderDevice::SetTextColors(text, shadow);
    }
    bool DrawText(std::string_view text, int x, int y) override {
        const std::string copy(text);
        Note([=](GLES2RenderDevice& d) { d.GLES2RenderDevice::DrawText(copy, x, y); });
        Guard guard(depth_);
        return GLES2RenderDevice::DrawText(text, x, y);
    }
    bool DrawTexture(Texture* texture, const RenderRect* source, const RenderRect* destination) override {
        const bool hasSource = source != nullptr, hasDestination = destination != nullptr;
        // Both rectangles are held by value and turned back into null or a pointer at replay. The
        // texture is held as a bare pointer, so it must stay alive for as long as the list is
        // replayed.
        const RenderRect s = hasSource ? *source : RenderRect{}, t = hasDestination ? *destination : RenderRect{};
        Note([=](GLES2RenderDevice& d) {
            d.GLES2RenderDevice::DrawTexture(texture, hasSource ? &s : nullptr, hasDestination ? &t : nullptr);
        });
        Guard guard(depth_);
        return GLES2RenderDevice::DrawTexture(texture, source, destination);
    }
    void DrawLine(int x1, int y1, int x2, int y2) override {
        Note([=](GLES2RenderDevice& d) { d.GLES2RenderDevice::DrawLine(x1, y1, x2, y2); });
        Guard guard(depth_);
        GLES2RenderDevice::DrawLine(x1, y1, x2, y2);
    }
    void DrawLineLoop(const RenderPoint* points, int count) override {
        // The array belongs to the caller; the closure keeps its own vector, and count stays equal
        // to that vector's size.
        std::vector<RenderPoint> copy(points, points + count);
        Note([=](GLES2RenderDevice& d) { d.GLES2RenderDevice::DrawLineLoop(copy.data(), count); });
        Guard guard(depth_);
        GLES2RenderDevice::DrawLineLoop(points, count);
    }

    // True just around the second DrawFrame in the ViewScene constructor. It must be off during a
    // replay: a device method that calls another virtual method would otherwise append to the list
    // being looped over.
    bool noting = false;
    // The calls of one frame in the order they were issued. Replay depends on that order, because
    // colour, font and clip set by one call apply to later ones.
    std::vector<Call> calls;
    // Frames drawn for real (a dry frame is only compared).
    int drawnFrames = 0;

private:
    // Raises the depth for the length of one forwarded call and lowers it on scope exit, which
    // also covers the overrides that return the device's result.
    struct Guard {
        explicit Guard(int& depth) : depth_(depth) { ++depth_; }
        ~Guard() { --depth_; }
        int& depth_;
    };
    // Takes a call just when it comes from outside the device. FillRect called by a control
    // arrives at depth 0 and is kept; a virtual call made while that FillRect runs arrives at
    // depth 1 and is dropped, since replaying FillRect makes it again.
    void Note(Call call) {
        if (noting && depth_ == 0) calls.push_back(std::move(call));
    }
    int depth_ = 0;
};

// The top-level window that serves as parent of the GameForm.
class BenchFrame : public WinForm {
public:
    std::string ClassName() const override { return "BenchViewFrame"; }
};

class BenchScreen : public UI {
public:
    BenchScreen() : UI("bench") {}
    const char* GetClassName() const override { return "BenchScreen"; }
    UI* CreateInstance() const override { return nullptr; }
};

// 100 Labels and 100 Panels in a grid on a 1280 x 720 view.
std::string ScreenLayout() {
    std::string objects;
    for (int i = 0; i < 200; ++i) {
        // Twenty columns by ten rows. The last control, i = 199, lands at x = 19 * 62 + 10 = 1188
        // and y = 9 * 70 + 10 = 640, so with its 58 x 30 size it ends at 1246 x 670, inside the
        // view. The pitch leaves gaps, so no two controls overlap.
        const int x = (i % 20) * 62 + 10, y = (i / 20) * 70 + 10;
        const std::string place = "<Left>" + std::to_string(x) + "</Left><Top>" + std::to_string(y) +
                                  "</Top><Width>58</Width><Height>30</Height>";
        // Even numbers become Labels and odd ones Panels. With 20 controls to a row the two kinds
        // form alternating columns.
        if (i % 2 == 0) {
            objects += "<Object><Name>l" + std::to_string(i) + "</Name><Type>10</Type><Property>" + place +
                       "<Caption>策略 " + std::to_string(i) + "</Caption></Property></Object>";
        } else {
            // The first colour component is i itself, as i stays below 200, so each panel has a
            // colour of its own.
            objects += "<Object><Name>p" + std::to_string(i) + "</Name><Type>2</Type><Property>" + place +
                       "<Color>" + std::to_string(i % 255) + " 120 200 255</Color></Property></Object>";
        }
    }
    return "<?xml version=\"1.0\"?>\n<RZProject><Objects>" + objects + "</Objects></RZProject>\n";
}

// The window, view, device and loaded screen that the four benchmarks share. The constructor runs
// in a fixed order: windows first, then the layout, then one frame to fill caches, then the noted
// frame.
struct ViewScene {
    ViewScene() {
        folder = bench::MakeScratchFolder("view-");
        frame = new BenchFrame();
        frame->Create(plat::kNoWindow, 2);
        frame->SetBounds(0, 0, 1282, 722);
        frame->Show(true);
        auto owned = std::make_unique<NotingDevice>();
        // The raw pointer is taken before the move below empties the unique_ptr. The view gets the
        // ownership; this pointer is for reading counts and replaying.
        device = owned.get();
        device->SetWindowSizeQuery(&ViewClientSize);
        view = new GameForm(frame->Handle(), nullptr, std::move(owned));
        view->SetBounds(0, 0, 1280, 720);
        plat::ShowWindow(view->Handle(), plat::SW_SHOW);
        for (int i = 0; i < 50; ++i) plat::PumpMessages();
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // flushed and closed before LoadLayout opens it.
        std::ofstream(folder + "/bench.xml") << ScreenLayout();
        auto* screen = new BenchScreen();
        screen->LoadLayout(folder + "/bench.xml");
        screen->SetVisible(true);
        view->DrawFrame();  // the first frame renders and caches the captions
        device->noting = true;
        // The same pair of calls that the drawn benchmarks time, so the noted list belongs to the
        // frame they measure. DrawFrame alone is the idle path.
        view->MakeCurrent();
        view->DrawFrame();
        // From here on the list stays fixed at one frame, however many frames the benchmarks draw.
        device->noting = false;
    }
    ~ViewScene() {
        view->Close();
        frame->Close();
        plat::PumpMessages();
        fs::remove_all(folder);
    }
    // An empty list would make the DeviceOnly loop time nothing but the swap, so it counts as not
    // ready.
    bool Ready() const { return view->GetSurface()->IsSetUp() && !device->calls.empty(); }

    std::string folder;
    BenchFrame* frame = nullptr;
    GameForm* view = nullptr;
    NotingDevice* device = nullptr;
};

// Built on the first call and kept until the process ends. Without a display no window is created,
// and the null result is kept as well, so later cases skip too.
ViewScene* Scene() {
    static ViewScene* scene = plat::GetNativeDisplay() != nullptr ? new ViewScene() : nullptr;
    return scene;
}

// The scene, or null after marking the case skipped.
ViewScene* ReadyScene(benchmark::State& state) {
    ViewScene* scene = Scene();
    if (scene != nullptr && scene->Ready()) return scene;
    // Callers return on null before they touch the scene or enter their timing loop.
    state.SkipWithError("no X display or no EGL surface: run under xvfb-run");
    return nullptr;
}

void BM_ViewFrame_Ours(benchmark::State& state) {
    ViewScene* scene = ReadyScene(state);
    if (scene == nullptr) return;
    for (auto _ : state) {
        // Repeated for each iteration; without it DrawFrame would be the idle frame that draws
        // nothing.
        scene->view->MakeCurrent();
        scene->view->DrawFrame();
    }
    // The length of the noted list, so it is the number of calls in one frame, not a total over
    // the run.
    state.counters["device calls"] = static_cast<double>(scene->device->calls.size());
}
BENCHMARK(BM_ViewFrame_Ours)->Name("BM_ViewFrame/Ours")->Unit(benchmark::kMicrosecond);

void BM_ViewIdleFrame_Ours(benchmark::State& state) {
    ViewScene* scene = ReadyScene(state);
    if (scene == nullptr) return;
    // One drawn frame first, so the window shows the current state and the loop below compares
    // against it.
    scene->view->MakeCurrent();
    scene->view->DrawFrame();
    const int drawn = scene->device->drawnFrames;
    for (auto _ : state) scene->view->DrawFrame();
    // Checked after the loop to keep the test out of the timing. A single drawn frame turns the
    // result into an error, as the time would then mix two kinds of frame.
    if (scene->device->drawnFrames != drawn) state.SkipWithError("an unchanged frame was drawn");
}
BENCHMARK(BM_ViewIdleFrame_Ours)->Name("BM_ViewIdleFrame/Ours")->Unit(benchmark::kMicrosecond);

// The loop body matches BM_ViewFrame_Ours; it has its own name to stand beside the idle case in
// the report.
void BM_ViewIdleFrame_Drawn(benchmark::State& state) {
    ViewScene* scene = ReadyScene(state);
    if (scene == nullptr) return;
    for (auto _ : state) {
        scene->view->MakeCurrent();
        scene->view->DrawFrame();
    }
}
BENCHMARK(BM_ViewIdleFrame_Drawn)->Name("BM_ViewIdleFrame/Drawn")->Unit(benchmark::kMicrosecond);

void BM_ViewFrame_DeviceOnly(benchmark::State& state) {
    ViewScene* scene = ReadyScene(state);
    if (scene == nullptr) return;
    // The cast is unchecked, so the view's surface must be an EglViewSurface. Its display and
    // surface are needed for the swap.
    auto* surface = static_cast<EglViewSurface*>(scene->view->GetSurface());
    NotingDevice& device = *scene->device;
    for (auto _ : state) {
        // No MakeCurrent here: the replay draws with the context the scene made current on this
        // thread.
        for (const NotingDevice::Call& call : device.calls) call(device);
        eglSwapBuffers(surface->Display(), surface->Surface());
    }
}
BENCHMARK(BM_ViewFrame_DeviceOnly)->Name("BM_ViewFrame/DeviceOnly")->Unit(benchmark::kMicrosecond);

}  // namespace
