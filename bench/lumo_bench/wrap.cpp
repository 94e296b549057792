// Word wrap of a 4 KB Traditional Chinese and Latin text to 320 pixels:
// SplitLines + WrapLines through a canvas on the recording device with the
// program font (16 pixel em) against a Pango layout on FreeType with the same
// font file and size, wrapping at words and characters.
#include "canvas/Canvas.h"
#include "font/ShapeFontWin32Ex.h"
#include "render/RecordingRenderDevice.h"
#include "stringlist/WordWrap.h"

#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangofc-fontmap.h>
#include <pango/pangoft2.h>

#include <memory>
#include <string>

namespace {

// WrapLines is passed no width, so this value reaches it as the owner's Width; Pango gets it
// through pango_layout_set_width. Both sides must use it for the line counts to be comparable.
constexpr int kWrapWidth = 320;
constexpr int kEmPixels = 16;
constexpr int kFontPoints = 12;  // the program font's em is points * 16 / 12 pixels
constexpr std::size_t kTextBytes = 4096;

// Paragraphs of mixed Traditional Chinese and Latin text cut to 4 KB at a
// character boundary.
std::string SampleText() {
    static const char* const paragraphs[] = {
        "台積電今日收盤上漲百分之二，外資連續三日買超，the strategy buys on a golden cross of the 5 and 20 day "
        "moving averages and exits when the RSI crosses 70. ",
        "回測期間自二〇一八年起至今，年化報酬率與最大回落如下表所示。Backtest settings: initial capital "
        "1,000,000 TWD, fee 0.1425% with a 60% discount, tax 0.3%.\n",
        "停損條件：跌破季線或虧損超過百分之八即出場；停利條件：獲利達百分之二十分批出場。"
        "Filters keep stocks whose monthly revenue grew year over year for three months.\n\n",
    };
    std::string text;
    for (int i = 0; text.size() < kTextBytes; ++i) text += paragraphs[i % 3];
    std::size_t cut = kTextBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
    return text;
}

// Holds what the canvas needs to measure text. The constructor makes this device the current one
// and the destructor clears that global setting, so two setups must not overlap in time.
struct LumoSetup {
    RecordingRenderDevice device;
    ShapeFontWin32Ex* font = nullptr;
    ControlGeometry owner;
    // Takes the address of owner, so owner has to be declared before it.
    Canvas canvas{&owner};

    LumoSetup() {
        font = NewShapeFontWin32Ex();
        device.AddFont(font);
        device.ResetFonts(256, 256, 500);
        RenderDevice::SetCurrent(&device);
        owner.Width = kWrapWidth;
        canvas.Font.Size = kFontPoints;
        int w = 0;
        int h = 0;
        canvas.MeasureText("W", w, h);  // makes the face, so the font file is known
    }
    // Runs before the members are destroyed, so the current device pointer is cleared while device
    // still exists.
    ~LumoSetup() { RenderDevice::SetCurrent(nullptr); }
};

void BM_WrapLines_Lumo(benchmark::State& state) {
    LumoSetup lumo;
    if (lumo.font->CurrentFile().empty()) return state.SkipWithError("no Traditional Chinese font installed");
    const std::string text = SampleText();
    std::size_t lines = 0;
    for (auto _ : state) {
        // WrapLines changes the list in place, so each pass needs a freshly split one.
        StringList list;
        SplitLines(list, text, false);
        WrapLines(list, lumo.canvas);
        lines = list.items.size();
        benchmark::DoNotOptimize(list.items.data());
    }
    state.counters["lines"] = static_cast<double>(lines);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.SetLabel(lumo.font->CurrentFile());
}

// A Pango font map that sees only the given font file.
struct PangoSetup {
    PangoFontMap* fontMap = nullptr;
    PangoContext* context = nullptr;
    PangoFontDescription* description = nullptr;

    explicit PangoSetup(const std::string& fontFile) {
        // A configuration from FcConfigCreate holds no system fonts, so Pango cannot fall back to
        // another font for missing characters.
        FcConfig* config = FcConfigCreate();
        // On failure the three pointers stay null; the caller tests context, and the destructor
        // skips what was not made.
        if (!FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(fontFile.c_str()))) {
            FcConfigDestroy(config);
            return;
        }
        std::string family;
        FcFontSet* fonts = FcConfigGetFonts(config, FcSetApplication);
        FcChar8* name = nullptr;
        if (fonts != nullptr && fonts->nfont > 0 && FcPatternGetString(fonts->fonts[0], FC_FAMILY, 0, &name) == FcResultMatch) {
            // The name belongs to the configuration's pattern, so it is copied here.
            family = reinterpret_cast<const char*>(name);
        }
        fontMap = pango_ft2_font_map_new();
        pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(fontMap), config);
        // The font map holds its own reference to the configuration; this drops only ours.
        FcConfigDestroy(config);
        context = pango_font_map_create_context(fontMap);
        description = pango_font_description_new();
        pango_font_description_set_family(description, family.c_str());
        // An absolute size is in device units, here 16 * 1024 = 16384, so no screen resolution
        // enters into it as it would with points.
        pango_font_description_set_absolute_size(description, kEmPixels * PANGO_SCALE);
    }
    ~PangoSetup() {
        if (description != nullptr) pango_font_description_free(description);
        if (context != nullptr) g_object_unref(context);
        if (fontMap != nullptr) g_object_unref(fontMap);
    }
};

void BM_WrapLines_Pango(benchmark::State& state) {
    std::string fontFile;
    {
        LumoSetup lumo;
        fontFile = lumo.font->CurrentFile();
    }
    if (fontFile.empty()) return state.SkipWithError("no Traditional Chinese font installed");
    PangoSetup pango(fontFile);
    if (pango.context == nullptr) return state.SkipWithError("Pango cannot load the font file");
    const std::string text = SampleText();
    int lines = 0;
    for (auto _ : state) {
        // A layout caches its lines, so reusing one would measure the wrapping only once.
        PangoLayout* layout = pango_layout_new(pango.context);
        pango_layout_set_font_description(layout, pango.description);
        pango_layout_set_width(layout, kWrapWidth * PANGO_SCALE);
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
        // Pango lays text out lazily; asking for the line count is what makes it wrap.
        lines = pango_layout_get_line_count(layout);
        g_object_unref(layout);
    }
    state.counters["lines"] = lines;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.SetLabel(fontFile);
}

}  // namespace

BENCHMARK(BM_WrapLines_Lumo)->Name("BM_WrapLines/Lumo")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WrapLines_Pango)->Name("BM_WrapLines/Pango")->Unit(benchmark::kMicrosecond);
