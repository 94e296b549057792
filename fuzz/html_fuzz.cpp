// Parses arbitrary bytes as a page on the recording device with the
// fixed-metrics font, in an empty temporary working folder (so no picture
// name finds a file). The first byte picks the layout width, the page height
// and whether the text is parsed whole or in two appended halves; the
// document's bounds must hold afterwards.
#include "font/FixedMetricsFont.h"
#include "html/HtmlDocument.h"
#include "render/RecordingRenderDevice.h"
#include "texturecache/TextureCache.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// The empty folder each input is parsed in; libFuzzer reads its corpus by
// relative names, so the working folder goes back after every input.
const std::filesystem::path& SetUpOnce() {
    static const std::filesystem::path folder = [] {
        std::string made = (std::filesystem::temp_directory_path() / "html-fuzz-XXXXXX").string();
        Check(mkdtemp(made.data()) != nullptr);
        auto* device = new RecordingRenderDevice;
        device->AddFont(new FixedMetricsFont);
        device->ResetFonts(256, 256, 500);
        RenderDevice::SetCurrent(device);
        new TextureCache;  // becomes the current cache
        return std::filesystem::path(made);
    }();
    return folder;
}

class InFolder {
public:
    explicit InFolder(const std::filesystem::path& folder) : saved_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~InFolder() { std::filesystem::current_path(saved_); }

private:
    std::filesystem::path saved_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path& folder = SetUpOnce();
    if (size == 0) return 0;
    const InFolder inFolder(folder);
    const std::uint8_t control = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

    HtmlDocument doc;
    doc.width = (control & 0x0f) * 40 - 40;  // includes widths of zero and below
    doc.pageHeight = (control & 0x10) ? 50 : 0;
    doc.lineSpacing = (control & 0x20) ? 3 : 0;
    const int maxLines = (control & 0x40) ? 7 : 0;
    if (control & 0x80) {
        doc.Parse(text.substr(0, text.size() / 2), maxLines);
        doc.Parse(text.substr(text.size() / 2), maxLines);
    } else {
        doc.Parse(text, maxLines);
    }

    Check(doc.openTags.size() <= HtmlDocument::kMaxOpenTags);
    Check(doc.title.size() <= HtmlDocument::kMaxCollectedText);
    Check(doc.height >= 0);
    for (const auto& line : doc.lines) {
        Check(line->items.size() <= HtmlBlock::kMaxItems);
        for (const HtmlItem& item : line->items) {
            Check(item.size <= HtmlDocument::kMaxFontSize);
            Check(item.image == nullptr);  // nothing to load in an empty folder
        }
    }
    doc.ClearOpenTags();
    doc.LayoutLines();
    return 0;
}
