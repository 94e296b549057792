// A run-time context on the recording device with the manual clock, and
// screens of the screen tests loaded from layout files into its root manager:
// the set-up of the context, controller, collapsible group and view tests.
#pragma once

#include "Lumo/support/ScreenTestSupport.h"
#include "font/FixedMetricsFont.h"
#include "plat/clock.h"
#include "render/RecordingRenderDevice.h"
#include "rtcontext/CustomUIManager.h"
#include "rtcontext/RTContext.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// The context's fonts get fixed glyph metrics (font/FixedMetricsFont.h).
inline void UseFixedMetricsFonts() {
    RTContext::MakeFont() = [] { return static_cast<ShapeFont*>(new FixedMetricsFont); };
}

class ViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::SetManualClock(1000);
        UseFixedMetricsFonts();
        auto device = std::make_unique<RecordingRenderDevice>();
        device_ = device.get();
        context_ = new RTContext(0, 0, std::move(device));
        context_->MakeCurrent();
    }
    void TearDown() override {
        if (context_ != nullptr) context_->Release();
        plat::UseRealClock();
        RTContext::MakeFont() = nullptr;
    }

    std::string Layout(const std::string& objects, const std::string& name) {
        std::ofstream(folder_.Path(name)) << "<?xml version=\"1.0\"?>\n<RZProject><Objects>" << objects
                                          << "</Objects></RZProject>\n";
        return folder_.Path(name);
    }
    // A shown screen of the context's root manager, loaded from the objects.
    Screen* NewScreen(const std::string& tag, const std::string& objects) {
        auto* screen = new Screen(journal_, tag, tag);
        EXPECT_TRUE(screen->LoadLayout(Layout(objects, tag + ".xml")));
        screen->SetVisible(true);
        return screen;
    }
    Journal Take() {
        Journal lines;
        lines.swap(journal_);
        return lines;
    }
    DesktopManager& Desktop() { return *context_->GetManager()->GetDesktop(); }

    Journal journal_;
    testsupport::TempFolder folder_;
    RecordingRenderDevice* device_ = nullptr;
    RTContext* context_ = nullptr;
};

constexpr int kLabelKind = 10;
constexpr int kEditKind = 11;
constexpr int kScrollBarKind = 6;
