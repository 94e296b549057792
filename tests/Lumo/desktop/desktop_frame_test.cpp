// The desktop frame benchmark's two frames draw exactly the same calls (on
// the recording device rather than the benchmark's counting one), so the
// benchmark compares like with like.
#include "Lumo/support/CallLog.h"
#include "Lumo/support/DesktopFrameScene.h"

#include <gtest/gtest.h>

namespace {

TEST(DesktopFrame, DirectLoopIssuesTheDesktopsCalls) {
    desktop_frame::DesktopScene<RecordingRenderDevice> scene;
    scene.device.ClearCalls();
    scene.desktop->DrawFrame();
    const auto desktop = DescribeCalls(scene.device);
    scene.device.ClearCalls();
    desktop_frame::DrawDirect(scene);
    const auto direct = DescribeCalls(scene.device);
    // A fill, a texture and eight lines a panel.
    EXPECT_EQ(desktop.size(), static_cast<std::size_t>(desktop_frame::kPanels) * 10);
    ASSERT_EQ(desktop.size(), direct.size());
    for (std::size_t i = 0; i < desktop.size(); ++i) ASSERT_EQ(desktop[i], direct[i]) << i;
    EXPECT_EQ(scene.device.GetClip().right, 1280);  // the whole viewport again
}

}  // namespace
