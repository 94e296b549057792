// A document on the recording device with the fixed-metrics font: at the
// document's size 12 every character below U+1100 is 6 pixels wide, every
// other one (CJK) 12, all 12 pixels high; "W" is 6 by 12. The estimate of a
// run is 15 pixels high and bytes x 10.5 wide.
#pragma once

#include "font/FixedMetricsFont.h"
#include "html/HtmlDocument.h"
#include "render/RecordingRenderDevice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

class HtmlTest : public ::testing::Test {
protected:
    static constexpr int kNarrow = 6;
    static constexpr int kWide = 12;
    static constexpr int kLineHeight = 12;

    void SetUp() override {
        device_.SetSize(800, 600);
        device_.SetViewport(nullptr);
        device_.AddFont(new FixedMetricsFont);
        device_.ResetFonts(256, 256, 500);
        RenderDevice::SetCurrent(&device_);
    }
    void TearDown() override { RenderDevice::SetCurrent(nullptr); }

    // Parses into the fixture's document at the given layout width.
    HtmlDocument& Parse(const std::string& html, int width = 800, int maxLines = 0) {
        doc_.width = width;
        doc_.Parse(html, maxLines);
        return doc_;
    }

    // Each line's item texts joined, one entry per line.
    std::vector<std::string> LineTexts() const {
        std::vector<std::string> texts;
        for (const auto& line : doc_.lines) {
            std::string text;
            for (const HtmlItem& item : line->items) text += item.text;
            texts.push_back(text);
        }
        return texts;
    }

    // Every character shown, in order.
    std::string AllText() const {
        std::string text;
        for (const std::string& line : LineTexts()) text += line;
        return text;
    }

    // The first text run holding `text`, or null.
    const HtmlItem* RunWith(const std::string& text) {
        for (HtmlItem* item : doc_.CollectItems()) {
            if (item->kind == HI_TEXT && item->text.find(text) != std::string::npos) return item;
        }
        return nullptr;
    }

    std::vector<const HtmlItem*> ItemsOfKind(std::uint32_t kind) {
        std::vector<const HtmlItem*> found;
        for (HtmlItem* item : doc_.CollectItems()) {
            if (item->kind == kind) found.push_back(item);
        }
        return found;
    }

    RecordingRenderDevice device_;
    HtmlDocument doc_;
};
