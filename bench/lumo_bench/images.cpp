// Picture decoding and scaling against stb_image and stb_image_resize on the
// same inputs. Each of our cases also runs the stb peer for as many
// iterations and reports the time ratio as the counter "x_stb" (below 1:
// faster than stb).
#include "../../tests/Lumo/image/ImageFixtures.h"
#include "bench_scratch.h"
#include "image/ImageReaders.h"
#include "image/ImageScaler.h"

#include <benchmark/benchmark.h>

#include <stb_image.h>
#include <stb_image_resize.h>

#include <chrono>
#include <filesystem>
#include <memory>

namespace {

using namespace fixtures;

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

// A smooth picture with some texture, like a screenshot or a photo.
Picture Scene(int channels) {
    Picture picture{kWidth, kHeight, channels, {}};
    picture.pixels.reserve(static_cast<std::size_t>(kWidth) * kHeight * channels);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // Between 0 and 4. Added to the two gradients it can pass 255 at the far edge, where
            // the cast wraps it: 1023 / 4 + 4 = 259 is stored as 3.
            const int noise = (x * 7 + y * 13) % 5;
            picture.pixels.push_back(static_cast<std::uint8_t>(x / 4 + noise));
            picture.pixels.push_back(static_cast<std::uint8_t>(y / 3 + noise));
            picture.pixels.push_back(static_cast<std::uint8_t>((x + y) / 8));
            // Alpha falls from 255 at the left edge to 255 - 127 = 128 at the right, so the
            // picture is partly transparent without reaching zero.
            if (channels == 4) picture.pixels.push_back(static_cast<std::uint8_t>(255 - x / 8));
        }
    }
    return picture;
}

// The input files, written once into the run's temporary folder.
struct Inputs {
    std::filesystem::path folder;
    std::string bmp, tga, tgaRle, gif;
    // A member initialiser, so the picture is ready before the constructor body writes it to a
    // file. The scaling cases read it from memory.
    Picture rgba = Scene(4);

    Inputs() {
        folder = bench::MakeScratchFolder("images-");
        const Picture rgb = Scene(3);
        bmp = (folder / "scene.bmp").string();
        WriteFile(bmp, MakeBmp(kWidth, kHeight, BmpOptions{}, &rgb));
        tga = (folder / "scene.tga").string();
        // The plain TGA holds four channels, while the run-length one below holds three.
        WriteFile(tga, MakeTga(rgba, TgaOptions{}));
        tgaRle = (folder / "scene_rle.tga").string();
        TgaOptions rle;
        rle.runLength = true;
        WriteFile(tgaRle, MakeTga(rgb, rle));
        // 256 colours in bands, as GIF screenshots and diagrams have them.
        std::vector<int> indices;
        Bytes palette;
        // Entry i is the triple (i, 255 - i, i / 2), so entry 10 is 10, 245, 5.
        for (int i = 0; i < 256; ++i) palette.insert(palette.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i / 2)});
        for (int y = 0; y < kHeight; ++y) {
            // Bands 16 pixels wide that shift by one index every 24 rows. The largest index is 63
            // + 31 = 94, so the picture uses 95 of the palette's 256 entries and the modulo does
            // not take effect at this size.
            for (int x = 0; x < kWidth; ++x) indices.push_back((x / 16 + y / 24) % 256);
        }
        gif = (folder / "scene.gif").string();
        WriteFile(gif, MakeGif(kWidth, kHeight, indices, palette));
    }
    // Runs at normal process exit, as the one instance is a static in GetInputs.
    ~Inputs() { std::filesystem::remove_all(folder); }
};

// The files are written on the first call. Benchmarks call this in their body ahead of the timing
// loop, so neither registration nor the measured time includes the writing.
Inputs& GetInputs() {
    static Inputs inputs;
    return inputs;
}

template <typename Run>
double SecondsFor(benchmark::IterationCount iterations, Run run) {
    const auto start = std::chrono::steady_clock::now();
    for (benchmark::IterationCount i = 0; i < iterations; ++i) run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Times ours under the framework, then the peer for the same iterations.
template <typename Ours, typename Peer>
void Compare(benchmark::State& state, Ours ours, Peer peer) {
    // A clock of its own around the loop, because the ratio needs our seconds as a number here.
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) ours();
    const double oursSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Runs after the framework's loop has ended, so the peer's time is left out of the reported
    // time, though the case takes longer to run.
    const double peerSeconds = SecondsFor(state.iterations(), peer);
    // Equal iteration counts make the totals comparable: 2 s for ours against 4 s for the peer
    // gives 0.5. A peer time of zero reports 0 instead of dividing.
    state.counters["x_stb"] = peerSeconds > 0 ? oursSeconds / peerSeconds : 0;
}

void DecodeWithStb(const std::string& path) {
    int width = 0;
    int height = 0;
    int channels = 0;
    // The last 0 asks for the channels the file has, with no conversion to a fixed count.
    stbi_uc* pixels = stbi_load(path.c_str(), &width, &height, &channels, 0);
    // A failed decode would return early and look fast, so the whole run stops instead.
    if (pixels == nullptr) std::abort();
    benchmark::DoNotOptimize(pixels);
    stbi_image_free(pixels);
}

void DecodeWithLumo(bool (*read)(const std::string&, bool, DecodedPicture&), const std::string& path) {
    // Made inside the timed call, so allocating and freeing the pixels counts, as it does for stb.
    DecodedPicture picture;
    if (!read(path, false, picture)) std::abort();
    benchmark::DoNotOptimize(picture.pixels.data());
}

// The file is passed as a pointer to member because registration happens before Inputs exists; the
// path is looked up when the case runs. Each format gets two cases, ours with the ratio and the
// peer alone.
void RegisterDecode(const char* name, bool (*read)(const std::string&, bool, DecodedPicture&), std::string Inputs::*file) {
    const std::string base = std::string("BM_Decode/") + name;
    benchmark::RegisterBenchmark((base + "/Lumo").c_str(), [read, file](benchmark::State& state) {
        const std::string& path = GetInputs().*file;
        Compare(state, [&] { DecodeWithLumo(read, path); }, [&] { DecodeWithStb(path); });
    })->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((base + "/Stb").c_str(), [file](benchmark::State& state) {
        const std::string& path = GetInputs().*file;
        for (auto _ : state) DecodeWithStb(path);
    })->Unit(benchmark::kMicrosecond);
}

void ScaleWithStb(const Picture& source, int width, int height, std::uint8_t* out) {
    // Strides of 0 mean tightly packed rows. There are four channels with alpha at index 3, box
    // filtering, clamped edges and no sRGB conversion.
    stbir_resize_uint8_generic(source.pixels.data(), source.width, source.height, 0, out, width, height, 0, 4, 3, 0,
                               STBIR_EDGE_CLAMP, STBIR_FILTER_BOX, STBIR_COLORSPACE_LINEAR, nullptr);
}

void RegisterScale(const char* name, int width, int height) {
    // The name must be empty or end in a slash, since nothing is added between it and the suffix:
    // "Half/" gives BM_Scale/Half/Lumo.
    const std::string base = std::string("BM_Scale/") + name;
    benchmark::RegisterBenchmark((base + "Lumo").c_str(), [width, height](benchmark::State& state) {
        const Picture& source = GetInputs().rgba;
        // Allocated once outside the timing and written by both scalers in turn. The cast comes
        // first so the product is worked out in size_t.
        std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 4);
        Compare(
            state, [&] { ScaleImage(source.width, source.height, 4, source.pixels.data(), width, height, out.data()); },
            [&] { ScaleWithStb(source, width, height, out.data()); });
    })->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((base + "Stb").c_str(), [width, height](benchmark::State& state) {
        const Picture& source = GetInputs().rgba;
        std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 4);
        for (auto _ : state) ScaleWithStb(source, width, height, out.data());
    })->Unit(benchmark::kMicrosecond);
}

// The variable exists for its initialiser, which runs during static initialisation and so
// registers the cases before main starts.
const bool registered = [] {
    RegisterDecode("Bmp", ReadBmp, &Inputs::bmp);
    RegisterDecode("Gif", ReadGif, &Inputs::gif);
    RegisterDecode("Tga", ReadTga, &Inputs::tga);
    RegisterDecode("TgaRle", ReadTga, &Inputs::tgaRle);
    RegisterScale("", 333, 250);          // BM_Scale/Lumo: an awkward ratio, the general path
    // 512 x 384, exactly two source pixels to one in each direction.
    RegisterScale("Half/", kWidth / 2, kHeight / 2);
    return true;
}();

}  // namespace
