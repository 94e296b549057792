// A shared surfaceless GL context for the pixel tests, and picture helpers.
#pragma once

#include "Lumo/support/FixedMetricsDevice.h"
#include "render/GLES2RenderDevice.h"
#include "support/SurfacelessGl.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

class GlTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;

    static void SetUpTestSuite() { gl_ = std::make_unique<SurfacelessGl>(kWidth, kHeight); }
    static void TearDownTestSuite() { gl_.reset(); }
    void SetUp() override { ASSERT_TRUE(gl_->Ok()) << gl_->Error(); }

    static SurfacelessGl::Rgba Pixel(int x, int y) { return gl_->Pixel(x, y); }

    static inline std::unique_ptr<SurfacelessGl> gl_;
};

// Controls drawn on the OpenGL ES 2 device at the context's size, current
// with the fixed-metrics font, cleared to black and inside a frame.
class GlControlTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        device_.SetWindowSizeQuery([](void*, int& w, int& h) {
            w = kWidth;
            h = kHeight;
            return true;
        });
        ASSERT_TRUE(device_.Init(nullptr));
        UseWithFixedMetrics(device_, kWidth, kHeight);
        device_.Clear(0xFF000000);
        device_.BeginFrame();
    }
    void TearDown() override { RenderDevice::SetCurrent(nullptr); }

    GLES2RenderDevice device_;
};

// Whether two pixels differ by at most `tolerance` in every channel.
inline bool Near(const SurfacelessGl::Rgba& a, const SurfacelessGl::Rgba& b, int tolerance) {
    for (int c = 0; c < 4; ++c) {
        if (std::abs(a[c] - b[c]) > tolerance) return false;
    }
    return true;
}

inline ::testing::AssertionResult PixelNear(const SurfacelessGl::Rgba& actual, const SurfacelessGl::Rgba& expected,
                                            int tolerance = 2) {
    if (Near(actual, expected, tolerance)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << int(actual[0]) << "," << int(actual[1]) << ","
                                         << int(actual[2]) << "," << int(actual[3]) << ") expected ("
                                         << int(expected[0]) << "," << int(expected[1]) << "," << int(expected[2])
                                         << "," << int(expected[3]) << ")";
}
