// The control frame benchmark's two frames draw exactly the same calls, so
// the benchmark compares like with like.
#include "Lumo/support/CallLog.h"
#include "Lumo/support/ControlFrameScene.h"

#include <gtest/gtest.h>

namespace {

TEST(ControlFrame, DirectLoopIssuesTheControlsCalls) {
    ControlFrameScene scene;
    scene.DrawControls();
    const auto controls = DescribeCalls(scene.device);
    scene.device.ClearCalls();
    scene.DrawDirect();
    const auto direct = DescribeCalls(scene.device);
    EXPECT_GT(controls.size(), 3000u);
    ASSERT_EQ(controls.size(), direct.size());
    for (std::size_t i = 0; i < controls.size(); ++i) ASSERT_EQ(controls[i], direct[i]) << i;

    // A second frame lays nothing out again and draws the same.
    scene.device.ClearCalls();
    scene.DrawControls();
    EXPECT_EQ(DescribeCalls(scene.device), controls);
}

}  // namespace
