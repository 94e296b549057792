// A canvas on the recording device with the fixed-metrics font, owned by a
// bare rectangle: at the fixture's font size 10 every character below U+1100
// is 5 pixels wide and every other one (CJK) 10, all 10 pixels high.
#pragma once

#include "canvas/Canvas.h"
#include "Lumo/support/FixedMetricsDevice.h"
#include "render/RecordingRenderDevice.h"

#include <gtest/gtest.h>

#include <vector>

// The recording device, also noting the texture's blend mode at each draw.
class BlendNotingDevice : public RecordingRenderDevice {
public:
    bool DrawTexture(Texture* texture, const RenderRect* source, const RenderRect* destination) override {
        blendModes.push_back(texture != nullptr ? texture->GetBlendMode() : -1);
        return RecordingRenderDevice::DrawTexture(texture, source, destination);
    }
    std::vector<int> blendModes;
};

class CanvasTest : public ::testing::Test {
protected:
    static constexpr int kFontSize = 10;
    static constexpr int kNarrow = 5;
    static constexpr int kWide = 10;

    void SetUp() override {
        UseWithFixedMetrics(device_, 640, 480);
        canvas_.Font.Size = kFontSize;
    }
    void TearDown() override { RenderDevice::SetCurrent(nullptr); }

    BlendNotingDevice device_;
    ControlGeometry owner_;
    Canvas canvas_{&owner_};
};
