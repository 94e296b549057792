// The sprite frame benchmark's two frames draw exactly the same calls, frame
// after frame while the animations play, so the benchmark compares like with
// like.
#include "Lumo/support/CallLog.h"
#include "Lumo/support/SpriteFrameScene.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(SpriteFrame, DirectLoopIssuesTheControlsCalls) {
    sprite_frame::SpriteScene scene;
    std::set<std::string> sourcesSeen;
    // The controls start playing at their first draw, so the loop counts the
    // time from there.
    std::uint64_t sinceStart = 0;
    for (int frame = 0; frame < 300; ++frame) {
        plat::AdvanceManualClock(sprite_frame::kFrameMs);
        scene.device.ClearCalls();
        scene.DrawControls();
        const auto controls = DescribeCalls(scene.device);
        scene.device.ClearCalls();
        scene.DrawDirect(sinceStart);
        const auto direct = DescribeCalls(scene.device);
        ASSERT_EQ(controls.size(), static_cast<std::size_t>(sprite_frame::kControls)) << frame;
        ASSERT_EQ(controls, direct) << "frame " << frame;
        sourcesSeen.insert(controls.front().substr(0, controls.front().find(" clip")));
        sinceStart += sprite_frame::kFrameMs;
    }
    // 300 frames of 16 ms at 25 frames a second run through all 64 frames.
    EXPECT_EQ(sourcesSeen.size(), static_cast<std::size_t>(sprite_frame::kFrames));
}

}  // namespace
