// The render device on a surfaceless Mesa context (llvmpipe): a frame of
// textured quads through GLES2RenderDevice against the same quads drawn by a
// loop of plain GLES2 calls, and the text cache with the program's font at
// the host's settings (256 x 256 glyph bitmaps, 500 cached texts).
// Every frame ends with glFinish, so the times include the rasterising.
#include "../../tests/support/SurfacelessGl.h"
#include "font/ShapeFontWin32Ex.h"
#include "render/GLES2RenderDevice.h"
#include "render/GLES2Shaders.h"
#include "render/GLES2Texture.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kQuadSize = 16;
// Quads picks cells with % 4 and / 4, so the atlas side has to stay four times kQuadSize: 4 x 4
// cells of 16 pixels fill 64 x 64.
constexpr int kAtlasSize = 64;

// The context is made on the first call, inside a running benchmark rather than at registration,
// and is then shared by the later ones. Callers test Ok() before they issue GL calls.
SurfacelessGl& Context() {
    static SurfacelessGl gl(kWidth, kHeight);
    return gl;
}

// Source is in atlas pixels, destination in window pixels, with right and bottom one past the last
// pixel. The colour keeps red in its low byte, as the raw loop unpacks it.
struct Quad {
    RenderRect source;
    RenderRect destination;
    std::uint32_t color;
};

// Depends on the index alone, so both frame benchmarks draw identical quads. For i = 5 the cell is
// column 1, row 1, giving source {16, 16, 32, 32} and destination {185, 265, 201, 281}.
std::vector<Quad> Quads(int count) {
    std::vector<Quad> quads;
    for (int i = 0; i < count; ++i) {
        const int cell = i % 16;
        const RenderRect source{(cell % 4) * kQuadSize, (cell / 4) * kQuadSize, (cell % 4 + 1) * kQuadSize,
                                (cell / 4 + 1) * kQuadSize};
        // Taking the remainder by 624 and 464 keeps the far edges at 639 and 479 at most, so no
        // quad is clipped by the window.
        const int x = (i * 37) % (kWidth - kQuadSize);
        const int y = (i * 53) % (kHeight - kQuadSize);
        // The product wraps in unsigned arithmetic and its low 24 bits become the colour under a
        // full alpha byte: i = 1 gives 0xFF3779B1.
        const std::uint32_t color = 0xFF000000u | (static_cast<std::uint32_t>(i * 2654435761u) & 0xFFFFFF);
        quads.push_back(Quad{source, {x, y, x + kQuadSize, y + kQuadSize}, color});
    }
    return quads;
}

std::vector<std::uint8_t> Atlas() {
    std::vector<std::uint8_t> pixels(kAtlasSize * kAtlasSize * 4);
    for (int i = 0; i < kAtlasSize * kAtlasSize; ++i) {
        pixels[i * 4] = static_cast<std::uint8_t>(i * 3);
        pixels[i * 4 + 1] = static_cast<std::uint8_t>(i / 7);
        pixels[i * 4 + 2] = static_cast<std::uint8_t>(255 - i);
        // Alpha runs from 128 to 255, so blending has a visible effect and no texel vanishes.
        pixels[i * 4 + 3] = static_cast<std::uint8_t>(128 + (i & 127));
    }
    return pixels;
}

// Needs the shared context to exist already. There is no window, so the size query answers with
// the constants and Init gets a null handle.
std::unique_ptr<GLES2RenderDevice> MakeDevice() {
    auto device = std::make_unique<GLES2RenderDevice>();
    device->SetWindowSizeQuery([](void*, int& w, int& h) {
        w = kWidth;
        h = kHeight;
        return true;
    });
    device->Init(nullptr);
    return device;
}

// Frames drawn before timing: llvmpipe compiles its shader variants and grows
// its buffers during the first frames.
constexpr int kWarmUpFrames = 5;

void FrameGles2(benchmark::State& state, int count) {
    if (!Context().Ok()) return state.SkipWithError(Context().Error().c_str());
    auto device = MakeDevice();
    const std::vector<std::uint8_t> atlasPixels = Atlas();
    // Declared after the device, so the texture is destroyed before it.
    std::unique_ptr<Texture> atlas(device->CreateTexture());
    atlas->Upload(atlasPixels.data(), kAtlasSize, kAtlasSize, true);
    atlas->SetBlendMode(1);
    const std::vector<Quad> quads = Quads(count);
    auto frame = [&] {
        device->Clear(0xFF202020);
        device->BeginFrame();
        for (const Quad& quad : quads) {
            device->SetColor(quad.color);
            device->DrawTexture(atlas.get(), &quad.source, &quad.destination);
        }
        device->EndFrame();
        glFinish();
    };
    for (int i = 0; i < kWarmUpFrames; ++i) frame();
    for (auto _ : state) frame();
    state.SetItemsProcessed(state.iterations() * count);
}

// The same quads with plain GLES2 calls: one program, state set once per
// frame, per quad the colour, the two client arrays and the draw.
void FrameRawGles2(benchmark::State& state, int count) {
    if (!Context().Ok()) return state.SkipWithError(Context().Error().c_str());
    // Both stages must be compiled before Link, and uniform locations exist only once the program
    // is linked. The glUniform calls act on the program in use, hence glUseProgram first.
    ShaderProgram program;
    program.Compile(ShaderProgram::kVertexShader, gles2_shaders::kTexturedVertex);
    program.Compile(ShaderProgram::kFragmentShader, gles2_shaders::kTexturedFragment);
    program.Link(ShaderProgram::kTexturedLayout);
    const GLuint name = program.GetProgram();
    glUseProgram(name);
    const GLint colorLocation = glGetUniformLocation(name, "myVertexColor");
    // Column-major, mapping window pixels to clip space with y pointing down: x becomes 2x / 640 -
    // 1 and y becomes 1 - 2y / 480, so (320, 120) lands on (0, 0.5).
    const GLfloat projection[16] = {2.0f / kWidth, 0, 0, 0, 0, -2.0f / kHeight, 0, 0, 0, 0, 0, 0, -1, 1, 0, 1};
    glUniformMatrix4fv(glGetUniformLocation(name, "myPMVMatrix"), 1, GL_FALSE, projection);
    glUniform1i(glGetUniformLocation(name, "sampler2d"), 0);

    const std::vector<std::uint8_t> atlasPixels = Atlas();
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Only level 0 is uploaded. The default minifying filter expects mipmaps and would leave the
    // texture incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kAtlasSize, kAtlasSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, atlasPixels.data());

    const std::vector<Quad> quads = Quads(count);
    glViewport(0, 0, kWidth, kHeight);
    auto frame = [&] {
        // 0.125 * 255 is 31.875, which rounds to the 0x20 grey that FrameGles2 clears to.
        glClearColor(0.125f, 0.125f, 0.125f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        for (const Quad& quad : quads) {
            const std::uint32_t c = quad.color;
            glUniform4f(colorLocation, (c & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, ((c >> 16) & 0xFF) / 255.0f,
                        1.0f);
            const RenderRect& d = quad.destination;
            const RenderRect& s = quad.source;
            // Strip order is top left, bottom left, top right, bottom right; the coordinates below
            // must follow the same order.
            const float positions[8] = {float(d.left), float(d.top),  float(d.left), float(d.bottom),
                                        float(d.right), float(d.top), float(d.right), float(d.bottom)};
            // The divisor is 63.5, and v falls as the source row grows. Source {16, 16, 32, 32}
            // gives u from 0.252 to 0.504 and v from 0.748 to 0.496.
            const float u0 = s.left / (kAtlasSize - 0.5f);
            const float u1 = s.right / (kAtlasSize - 0.5f);
            const float v0 = 1.0f - s.top / (kAtlasSize - 0.5f);
            const float v1 = 1.0f - s.bottom / (kAtlasSize - 0.5f);
            const float coordinates[8] = {u0, v0, u0, v1, u1, v0, u1, v1};
            // Client arrays are read during glDrawArrays, so these locals need only outlive that
            // call. With a buffer bound to GL_ARRAY_BUFFER the pointers would be taken as offsets.
            glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, positions);
            glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, coordinates);
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        }
        glDisableVertexAttribArray(0);
        glDisableVertexAttribArray(1);
        glDisable(GL_BLEND);
        glFinish();
    };
    for (int i = 0; i < kWarmUpFrames; ++i) frame();
    for (auto _ : state) frame();
    // The context outlives this benchmark, so the texture has to be released by hand.
    glDeleteTextures(1, &texture);
    state.SetItemsProcessed(state.iterations() * count);
}

// Labels that look like a screen's: prices, codes and Chinese names.
std::string Label(long i) {
    static const char* names[] = {"台積電", "鴻海", "聯發科", "富邦金", "中華電", "Apple", "NVIDIA", "加權指數"};
    return std::string(names[i % 8]) + " " + std::to_string(1000 + i) + "." + std::to_string(i % 100);
}

// Hit: the same strings every frame (all rendered before timing). Miss:
// strings never drawn before, so each one is rendered and uploaded.
void TextFrames(benchmark::State& state, bool hit, long count) {
    if (!Context().Ok()) return state.SkipWithError(Context().Error().c_str());
    auto device = MakeDevice();
    device->AddFont(NewShapeFontWin32Ex());
    device->ResetFonts(256, 256, 500);
    device->SelectFont("", 12, 0);
    device->SetTextColors(0xFF202020, 0xFF000000);
    // Index of the first label of the frame; it stays 0 for hits and moves on by count for misses.
    long next = 0;
    auto frame = [&](long first) {
        device->Clear(0xFFF9F9F9);
        device->BeginFrame();
        for (long i = 0; i < count; ++i) {
            // Positions come from i, not from the label, so hit and miss frames share one layout.
            device->DrawText(Label(first + i), static_cast<int>((i * 97) % 560), static_cast<int>((i * 29) % 460));
        }
        device->EndFrame();
        glFinish();
    };
    // For misses with count 400 the warm-up frames start at 400, 800 and so on to 2000, and the
    // first timed frame at 2400, so no label comes back.
    for (int i = 0; i < kWarmUpFrames; ++i) frame(hit ? 0 : (next += count));
    for (auto _ : state) {
        if (!hit) next += count;
        frame(next);
    }
    state.SetItemsProcessed(state.iterations() * count);
    state.counters["cached"] = static_cast<double>(device->GetTextCache().Size());
}

// The initialiser runs before main, which registers the benchmarks in time; the bool merely gives
// the lambda a place to run.
const bool registered = [] {
    for (int quads : {300, 3000}) {
        const std::string suffix = std::to_string(quads) + "Quads";
        benchmark::RegisterBenchmark(("BM_Frame/Gles2/" + suffix).c_str(), FrameGles2, quads)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("BM_Frame/RawGles2/" + suffix).c_str(), FrameRawGles2, quads)
            ->Unit(benchmark::kMicrosecond);
    }
    // 400 labels fit within the 500 passed to ResetFonts and 600 do not, so the two counts lie on
    // either side of that limit.
    for (long strings : {400L, 600L}) {
        const std::string suffix = std::to_string(strings);
        benchmark::RegisterBenchmark(("BM_TextCache/Hit/" + suffix).c_str(), TextFrames, true, strings)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("BM_TextCache/Miss/" + suffix).c_str(), TextFrames, false, strings)
            ->Unit(benchmark::kMicrosecond);
    }
    return true;
}();

}  // namespace
