// The control frame benchmark's two frames draw exactly the same calls, so
// the benchmark compares like with like.
#include "Lumo/support/ControlFrameScene.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::string> Describe(const RecordingRenderDevice& device) {
    std::vector<std::string> lines;
    for (const auto& call : device.Calls()) {
        std::string line = call.name + " " + call.text + " " + std::to_string(call.color);
        for (int value : call.values) line += " " + std::to_string(value);
        line += " clip " + std::to_string(call.clip.left) + "," + std::to_string(call.clip.top) + "," +
                std::to_string(call.clip.right) + "," + std::to_string(call.clip.bottom);
        lines.push_back(line);
    }
    return lines;
}

TEST(ControlFrame, DirectLoopIssuesTheControlsCalls) {
    ControlFrameScene scene;
    scene.DrawControls();
    const auto controls = Describe(scene.device);
    scene.device.ClearCalls();
    scene.DrawDirect();
    const auto direct = Describe(scene.device);
    EXPECT_GT(controls.size(), 3000u);
    ASSERT_EQ(controls.size(), direct.size());
    for (std::size_t i = 0; i < controls.size(); ++i) ASSERT_EQ(controls[i], direct[i]) << i;

    // A second frame lays nothing out again and draws the same.
    scene.device.ClearCalls();
    scene.DrawControls();
    EXPECT_EQ(Describe(scene.device), controls);
}

}  // namespace
