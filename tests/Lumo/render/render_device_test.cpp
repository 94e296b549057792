// The drawing state every device shares, on the recording device.
#include "render/RecordingRenderDevice.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Gives each test a fresh recording device with a 640 x 480 surface, so expected rectangles can be
// written as plain numbers.
class RenderDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        device_.SetSize(640, 480);
        // Set after the size, because a null rectangle stands for the whole surface and the tests
        // expect that to be 640 x 480.
        device_.SetViewport(nullptr);
    }
    RecordingRenderDevice device_;
};

TEST_F(RenderDeviceTest, ViewportWithoutARectangleIsTheWholeSurface) {
    EXPECT_EQ(device_.GetViewport(), (RenderRect{0, 0, 640, 480}));
    const RenderRect inset{0, 30, 640, 460};
    device_.SetViewport(&inset);
    EXPECT_EQ(device_.GetViewport(), inset);
}

// The edges are clamped one by one, and right and bottom are not let below left and top. A
// rectangle wholly outside, such as 700,500 to 800,900, therefore becomes an empty one at the
// corner 640,480 instead of being refused, and SetClip still answers true.
TEST_F(RenderDeviceTest, ClipIsClampedIntoTheViewport) {
    struct Case {
        RenderRect given;
        RenderRect clip;
    };
    const Case cases[] = {
        {{-5, -5, 10000, 10000}, {0, 0, 640, 480}},
        {{10, 20, 110, 70}, {10, 20, 110, 70}},
        {{100, 50, 40, 60}, {100, 50, 100, 60}},   // right left of left: zero width at the left
        {{700, 500, 800, 900}, {640, 480, 640, 480}},
        {{20, 90, 30, 10}, {20, 90, 30, 90}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(device_.SetClip(&c.given));
        EXPECT_EQ(device_.GetClip(), c.clip) << c.given.left << "," << c.given.top << "," << c.given.right << "," << c.given.bottom;
    }
    device_.SetClip(nullptr);
    EXPECT_EQ(device_.GetClip(), (RenderRect{0, 0, 640, 480}));
}

TEST_F(RenderDeviceTest, RotationKeepsTheRemainderWithTheAnglesSign) {
    float angle = 0;
    float cx = 0;
    float cy = 0;
    device_.SetRotation(370, 1, 2);
    device_.GetRotation(angle, cx, cy);
    EXPECT_FLOAT_EQ(angle, 10);
    EXPECT_FLOAT_EQ(cx, 1);
    EXPECT_FLOAT_EQ(cy, 2);
    device_.SetRotation(-30, 0, 0);
    device_.GetRotation(angle, cx, cy);
    EXPECT_FLOAT_EQ(angle, -30);
    // One full turn is dropped from -390 and the sign stays, so the result is -30 and not 330.
    device_.SetRotation(-390, 0, 0);
    device_.GetRotation(angle, cx, cy);
    EXPECT_FLOAT_EQ(angle, -30);
}

TEST_F(RenderDeviceTest, TransformPointsAppliesScaleAndRotationAboutTheCentre) {
    struct Vertex {
        float x, y, u, v;  // a stride of 16 bytes; u and v must stay untouched
    };
    Vertex points[2] = {{10, 0, 7, 8}, {5, 5, 7, 8}};
    device_.TransformPoints(&points[0].x, 2, sizeof(Vertex));
    EXPECT_FLOAT_EQ(points[0].x, 10);  // identity: nothing changes

    // The first point lies at dx = 5, dy = -5 from the centre, so x' = 5 + (0 - 5) = 0 and y' = 5
    // + (0 - 5) = 0. The second point is the centre itself and must not move.
    device_.SetRotation(90, 5, 5);
    device_.TransformPoints(&points[0].x, 2, sizeof(Vertex));
    // x' = cx + (dx c + dy s), y' = cy + (dy c - dx s) with c = 0, s = 1.
    EXPECT_NEAR(points[0].x, 0, 1e-4);
    EXPECT_NEAR(points[0].y, 0, 1e-4);
    EXPECT_FLOAT_EQ(points[1].x, 5);
    EXPECT_FLOAT_EQ(points[1].y, 5);
    EXPECT_EQ(points[0].u, 7);
    EXPECT_EQ(points[1].v, 8);

    device_.SetRotation(0, 50, 0);
    device_.SetScale(-1, 1);  // a horizontal mirror about x = 50
    float mirrored[2] = {60, 3};
    // Two packed floats make a stride of 8. The point is 10 right of the centre, the scale turns
    // that into -10, and 50 - 10 gives 40.
    device_.TransformPoints(mirrored, 1, 8);
    EXPECT_FLOAT_EQ(mirrored[0], 40);
    EXPECT_FLOAT_EQ(mirrored[1], 3);
}

TEST_F(RenderDeviceTest, FrameRectDrawsAClosedOutlineThroughTheCorners) {
    device_.SetColor(0x80FF0000);
    device_.FrameRect(1, 2, 10, 20);
    ASSERT_EQ(device_.Calls().size(), 1u);
    const auto& call = device_.Calls()[0];
    EXPECT_EQ(call.name, "DrawLineLoop");
    // The arguments are left, top, width and height, so the far corner is 1 + 10, 2 + 20. The
    // corners run down the left side first and the loop closes itself from 11,2 back to 1,2.
    EXPECT_EQ(call.values, (std::vector<int>{1, 2, 1, 22, 11, 22, 11, 2}));
    EXPECT_EQ(call.color, 0x80FF0000u);
}

TEST_F(RenderDeviceTest, TexturesKeepTheirPixelsAndDrawAtTheirSize) {
    // The caller owns the texture that CreateTexture returns.
    std::unique_ptr<Texture> texture(device_.CreateTexture());
    EXPECT_EQ(texture->GetFrameIndex(), -1);
    EXPECT_EQ(texture->GetBlendMode(), 0);
    EXPECT_EQ(texture->GetDevice(), &device_);
    EXPECT_FALSE(device_.DrawTextureAt(texture.get(), 0, 0));  // nothing uploaded
    const std::uint8_t pixels[2 * 2 * 4] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ASSERT_TRUE(texture->Upload(pixels, 2, 2, true));
    EXPECT_TRUE(texture->HasAlpha());
    std::uint8_t back[16] = {};
    ASSERT_TRUE(texture->ReadPixels(back));
    EXPECT_EQ(back[15], 16);
    ASSERT_TRUE(device_.DrawTextureAt(texture.get(), 5, 6));
    // The first four values are the source rectangle, the last four the target: 5,6 plus the 2 x 2
    // size ends at 7,8.
    EXPECT_EQ(device_.Calls().back().values, (std::vector<int>{0, 0, 2, 2, 5, 6, 7, 8}));
    texture->Release();
    EXPECT_EQ(texture->GetWidth(), 0);
    EXPECT_FALSE(texture->LoadFile("x.png"));
    EXPECT_FALSE(texture->UploadFrom(nullptr, false));
}

TEST(RenderDeviceCurrent, ADestroyedCurrentDeviceIsNoLongerCurrent) {
    // The current device is shared by the whole process, so whatever an earlier test left there is
    // cleared first.
    RenderDevice::SetCurrent(nullptr);
    {
        // The inner scope destroys the device while it is still current, and the pointer must then
        // read null instead of dangling.
        RecordingRenderDevice device;
        RenderDevice::SetCurrent(&device);
        EXPECT_EQ(RenderDevice::GetCurrent(), &device);
    }
    EXPECT_EQ(RenderDevice::GetCurrent(), nullptr);
}

}  // namespace
