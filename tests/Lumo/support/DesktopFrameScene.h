// 300 attached top-level BitPanels (colour fill, raised bevel, glyph) on a
// device of the caller's choice, and the same frame drawn two ways: through
// the desktop manager's DrawFrame, and as a plain loop issuing the same device
// calls (clip, packed colours, fill, lines, texture) computed inline. The
// desktop frame benchmark times both on a device that only counts; a test
// checks on the recording device that their call logs are equal.
#pragma once

#include "controls/BitPanel.h"
#include "desktop/DesktopManager.h"
#include "image/Image.h"
#include "render/RecordingRenderDevice.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace desktop_frame {

constexpr int kPanels = 300;

// A 16 x 16 RGB BMP in the temporary folder, one per process (benchmarks and
// tests may run side by side).
inline std::string GlyphFile() {
    const std::string name = "desktop-frame-glyph-" + std::to_string(getpid()) + ".bmp";
    const std::string path = (std::filesystem::temp_directory_path() / name).string();
    const int size = 16;
    const int rowBytes = size * 3;
    const int pixelBytes = rowBytes * size;
    unsigned char header[54] = {'B', 'M'};
    auto put32 = [&header](int at, int value) {
        for (int i = 0; i < 4; ++i) header[at + i] = static_cast<unsigned char>(value >> (8 * i));
    };
    put32(2, 54 + pixelBytes);
    put32(10, 54);
    put32(14, 40);
    put32(18, size);
    put32(22, size);
    header[26] = 1;
    header[28] = 24;
    put32(34, pixelBytes);
    std::vector<unsigned char> pixels(static_cast<std::size_t>(pixelBytes), 0x80);
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(header, 1, sizeof header, file);
        std::fwrite(pixels.data(), 1, pixels.size(), file);
        std::fclose(file);
    }
    return path;
}

template <typename Device>
struct DesktopScene {
    Device device;
    std::string glyphPath = GlyphFile();
    Image glyph;
    std::unique_ptr<DesktopManager> desktop;
    std::vector<BitPanel*> panels;  // back to front

    DesktopScene() {
        device.SetSize(1280, 1024);
        device.SetViewport(nullptr);
        RenderDevice::SetCurrent(&device);
        glyph.LoadFile(glyphPath, InfoOnly);
        glyph.GetTexture();
        desktop = std::make_unique<DesktopManager>();
        for (int i = 0; i < kPanels; ++i) {
            auto* panel = new BitPanel;
            panel->Left = (i % 20) * 64;
            panel->Top = (i / 20) * 64;
            panel->Width = 60;
            panel->Height = 60;
            panel->BevelStyle = Panel::BEVEL_RAISED;
            panel->Glyph.Image = &glyph;
            desktop->AttachControl(panel);
            panels.push_back(panel);  // each new one is front-most, so drawn last
        }
    }
    ~DesktopScene() {
        desktop.reset();
        RenderDevice::SetCurrent(nullptr);
        std::error_code ignored;
        std::filesystem::remove(glyphPath, ignored);
    }
};

inline void Line(RenderDevice& device, std::uint32_t color, int x1, int y1, int x2, int y2) {
    device.SetColor(color);
    device.DrawLine(x1, y1, x2, y2);
}

// The panels' frame issued directly through the current device, as drawing
// code reaches it: real calls, not ones the compiler could inline.
template <typename Device>
void DrawDirect(const DesktopScene<Device>& scene) {
    RenderDevice& device = *RenderDevice::GetCurrent();
    for (const BitPanel* panel : scene.panels) {
        const int x = panel->Left;
        const int y = panel->Top;
        const int w = panel->Width;
        const int h = panel->Height;
        const RenderRect clip{x, y, x + w + 1, y + h + 1};
        device.SetClip(&clip);
        const ColorRGBA& c = panel->Color;
        device.SetColor(PackColor(c));
        device.FillRect(x, y, w, h);
        const DesignerBitmap& glyph = panel->Glyph;
        Texture* texture = glyph.Image->GetTexture();  // a released texture is made again
        device.SetColor(PackRgba(glyph.Color));
        const int tw = texture->GetWidth();
        const int th = texture->GetHeight();
        const RenderRect source{TruncateToInt(glyph.UV.U * tw), TruncateToInt(glyph.UV.V * th),
                                TruncateToInt((glyph.UV.U + glyph.UV.Width) * tw + 0.5f),
                                TruncateToInt((glyph.UV.V + glyph.UV.Height) * th + 0.5f)};
        const RenderRect destination{x, y, TruncateToInt(x + glyph.Image->GetWidth() * glyph.UV.Width),
                                     TruncateToInt(y + glyph.Image->GetHeight() * glyph.UV.Height)};
        device.DrawTexture(texture, &source, &destination);
        const std::uint32_t light = PackColor(ColorRGBA{c.R + 0.5f, c.G + 0.5f, c.B + 0.5f, c.A * 0.5f});
        const std::uint32_t lightInner = PackColor(ColorRGBA{c.R + 0.5f, c.G + 0.5f, c.B + 0.5f, c.A * 0.375f});
        const std::uint32_t dark = PackColor(ColorRGBA{c.R - 0.5f, c.G - 0.5f, c.B - 0.5f, c.A * 0.5f});
        const std::uint32_t darkInner = PackColor(ColorRGBA{c.R - 0.5f, c.G - 0.5f, c.B - 0.5f, c.A * 0.375f});
        Line(device, light, x, y + h, x, y);
        Line(device, light, x, y, x + w, y);
        Line(device, lightInner, x + 1, y + h - 1, x + 1, y + 1);
        Line(device, lightInner, x + 1, y + 1, x + w - 1, y + 1);
        Line(device, dark, x + w, y, x + w, y + h);
        Line(device, dark, x + w, y + h, x, y + h);
        Line(device, darkInner, x + w - 1, y + 1, x + w - 1, y + h - 1);
        Line(device, darkInner, x + w - 1, y + h - 1, x + 1, y + h - 1);
    }
    device.SetClip(nullptr);
}

}  // namespace desktop_frame
