// The strategy screens' test bed: a run-time context on the recording device
// with fixed glyph metrics, the manual millisecond clock and a settable wall
// clock (GetLocalNow), a temporary base folder holding a copy of win32/res
// (optionally the working folder, from which pictures load),
// input through the context's own entry points and frames through Tick.
#pragma once

#include "controls/BitPanel.h"
#include "font/FixedMetricsFont.h"
#include "globals/ProgramValues.h"
#include "image/Image.h"
#include "plat/clock.h"
#include "render/RecordingRenderDevice.h"
#include "rtcontext/CustomUIManager.h"
#include "rtcontext/RTContext.h"
#include "support/TempFolder.h"
#include "ui/UIManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#ifndef TARNWICK_SOURCE_DIR
#error "screen tests need TARNWICK_SOURCE_DIR"
#endif

namespace testsupport {

class ScreenHarness {
public:
    // A 1840 x 900 view at scale 1 unless told otherwise.
    explicit ScreenHarness(float scale = 1.0f) {
        plat::SetManualClock(1000);
        plat::SetManualWallClock(1767225600);  // 2026-01-01 00:00:00 UTC
        RTContext::MakeFont() = [] { return static_cast<ShapeFont*>(new FixedMetricsFont); };
        std::filesystem::copy(std::filesystem::path(TARNWICK_SOURCE_DIR) / "win32" / "res", folder_.Root(),
                              std::filesystem::copy_options::recursive);
        savedBaseFolder_ = BaseFolder;
        BaseFolder = folder_.Root().string();
        auto device = std::make_unique<RecordingRenderDevice>();
        device_ = device.get();
        context_ = new RTContext(0, 0, std::move(device));
        context_->SetScale(scale, scale);
        context_->MakeCurrent();
    }
    ~ScreenHarness() {
        context_->Release();
        if (!savedFolder_.empty()) std::filesystem::current_path(savedFolder_);
        BaseFolder = savedBaseFolder_;
        plat::UseRealClock();
        plat::UseRealWallClock();
        RTContext::MakeFont() = nullptr;
    }
    ScreenHarness(const ScreenHarness&) = delete;
    ScreenHarness& operator=(const ScreenHarness&) = delete;

    // Sizes the view (and makes the start screens when their hook is set).
    void Start(int width = 1840, int height = 900) { context_->CreateStartScreens(width, height, 0); }
    void Resize(int width, int height) { context_->Resize(width, height, false); }
    // One frame after `ms` milliseconds.
    void Tick(std::uint32_t ms = 16) {
        plat::AdvanceManualClock(ms);
        context_->Tick();
    }
    // Frames of 16 ms for about `ms` milliseconds.
    void Run(std::uint32_t ms) {
        for (std::uint32_t spent = 0; spent < ms; spent += 16) Tick(16);
    }
    void Press(int x, int y) { context_->OnLButtonDown(0, x, y); }
    void Move(int x, int y) { context_->OnMouseMove(0, x, y); }
    void Release(int x, int y) { context_->OnLButtonUp(0, x, y); }
    void Click(int x, int y) {
        Move(x, y);
        Press(x, y);
        Release(x, y);
    }
    // A double click in the order the system reports one: down, up, double click, up.
    void DoubleClick(int x, int y) {
        Click(x, y);
        context_->OnLButtonDblClk(0, x, y);
        Release(x, y);
    }
    bool Wheel(int x, int y, float notches) { return context_->OnMouseWheel(x, y, notches); }

    // Layouts name their pictures relative to the working folder, which the
    // program keeps at its base folder: makes the copy of win32/res the working
    // folder until the harness goes.
    void MakeFolderCurrent() {
        if (savedFolder_.empty()) savedFolder_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_.Root());
    }
    // Where `image`'s texture was drawn since the calls were last cleared, in
    // order of drawing.
    std::vector<RenderRect> PlacesOf(Image* image) const {
        std::vector<RenderRect> places;
        Texture* texture = image != nullptr ? image->GetTexture() : nullptr;
        for (const auto& call : device_->CallsNamed("DrawTexture")) {
            if (texture != nullptr && call.texture == texture) {
                places.push_back(RenderRect{call.values[4], call.values[5], call.values[6], call.values[7]});
            }
        }
        return places;
    }

    // Writes a layout file into the base folder.
    std::string WriteLayout(const std::string& name, const std::string& objects) {
        std::ofstream(folder_.Path(name)) << "<?xml version=\"1.0\"?>\n<RZProject><Objects>" << objects
                                          << "</Objects></RZProject>\n";
        return folder_.Path(name);
    }
    void RemoveFile(const std::string& name) { std::filesystem::remove(folder_.Path(name)); }

    RTContext& Context() { return *context_; }
    CustomUIManager& Manager() { return *context_->GetManager(); }
    RecordingRenderDevice& Device() { return *device_; }
    const TempFolder& Folder() const { return folder_; }

private:
    TempFolder folder_;
    std::string savedBaseFolder_;
    std::filesystem::path savedFolder_;
    RecordingRenderDevice* device_ = nullptr;
    RTContext* context_ = nullptr;
};

// A layout "Object" element with extra property elements.
inline std::string ScreenObject(const std::string& name, int kind, int left, int top, int width, int height,
                                const std::string& extra = "") {
    return "<Object><Name>" + name + "</Name><Type>" + std::to_string(kind) + "</Type><Property><Left>" +
           std::to_string(left) + "</Left><Top>" + std::to_string(top) + "</Top><Width>" + std::to_string(width) +
           "</Width><Height>" + std::to_string(height) + "</Height>" + extra + "</Property></Object>";
}

// The picture was loaded and has the control's size.
inline ::testing::AssertionResult PictureFits(const ControlBase* control, const Image* picture) {
    if (control == nullptr) return ::testing::AssertionFailure() << "no control";
    if (picture == nullptr) return ::testing::AssertionFailure() << "no picture";
    if (picture->GetWidth() != control->Width || picture->GetHeight() != control->Height) {
        return ::testing::AssertionFailure() << "a " << picture->GetWidth() << " x " << picture->GetHeight()
                                             << " picture on a " << control->Width << " x " << control->Height
                                             << " control";
    }
    return ::testing::AssertionSuccess();
}

// A picture panel's Glyph image; null for another control or no picture.
inline Image* GlyphOf(const ControlBase* control) {
    const auto* panel = dynamic_cast<const BitPanel*>(control);
    return panel != nullptr ? panel->Glyph.Image : nullptr;
}

}  // namespace testsupport
