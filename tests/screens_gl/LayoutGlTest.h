// Screens of the real layouts on the OpenGL ES 2 device: the program's base
// folder and the working folder are win32/res (the layouts name their
// pictures from there) and a root screen manager of the surface's size is
// current, until the test ends.
#pragma once

#include "render_gl/GlTestSupport.h"

#include "globals/ProgramValues.h"
#include "texturecache/TextureCache.h"
#include "ui/UIManager.h"

#include <filesystem>
#include <string>

class LayoutGlTest : public GlControlTest {
protected:
    void SetUp() override {
        GlControlTest::SetUp();
        savedBase_ = BaseFolder;
        savedFolder_ = std::filesystem::current_path();
        BaseFolder = std::string(TARNWICK_SOURCE_DIR) + "/win32/res";
        std::filesystem::current_path(BaseFolder);
        UIManager::SetCurrent(&manager_);
        manager_.Resize(kWidth, kHeight);
    }
    void TearDown() override {
        manager_.CloseAll(true);
        std::filesystem::current_path(savedFolder_);
        BaseFolder = savedBase_;
        GlControlTest::TearDown();
    }

    TextureCache cache_;  // before the screens, after the base's device
    UIManager manager_;
    std::string savedBase_;
    std::filesystem::path savedFolder_;
};
