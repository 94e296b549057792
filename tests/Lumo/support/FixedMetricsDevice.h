// Makes a device current with the fixed-metrics font as its only glyph
// source, sized width x height with the viewport covering it: the set-up of
// the canvas and control tests, the control frame benchmark and the pixel
// tests.
#pragma once

#include "font/FixedMetricsFont.h"
#include "render/RenderDevice.h"

inline void UseWithFixedMetrics(RenderDevice& device, int width, int height, int textCacheLimit = 200) {
    device.SetSize(width, height);
    device.SetViewport(nullptr);
    device.AddFont(new FixedMetricsFont);
    device.ResetFonts(64, 32, textCacheLimit);
    RenderDevice::SetCurrent(&device);
}
