// 200 Animation controls sharing one 64-frame sprite sheet on the recording
// device, and the same frame drawn two ways: through the controls, and as a
// plain loop that works each control's frame index out of the elapsed time
// and issues the same DrawTexture calls with the same source rectangles. The
// sprite frame benchmark times both; a test checks that their call logs are
// equal.
#pragma once

#include "Lumo/image/ImageFixtures.h"
#include "Lumo/support/FixedMetricsDevice.h"
#include "controls/Animation.h"
#include "image/Image.h"
#include "plat/clock.h"
#include "render/RecordingRenderDevice.h"
#include "texturecache/TextureCache.h"

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace sprite_frame {

constexpr int kControls = 200;
constexpr int kFrames = 64;
constexpr int kCell = 32;     // an 8 x 8 grid of 32 x 32 frames
constexpr int kFps = 25;      // a frame every 40 ms
constexpr int kFrameMs = 16;  // one drawn frame of the view

class SpriteScene {
public:
    SpriteScene() {
        folder_ = std::filesystem::temp_directory_path() / ("lumo-bench-sprites-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder_);
        original_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_);
        WriteSheet();
        UseWithFixedMetrics(device, 1280, 1024);
        device.SetClip(nullptr);
        plat::SetManualClock(1000);
        for (int i = 0; i < kControls; ++i) {
            auto animation = std::make_unique<Animation>();
            animation->Left = (i % 20) * 64;
            animation->Top = (i / 20) * 64;
            animation->Width = kCell;
            animation->Height = kCell;
            animation->JsonFile = "walk.json";
            animation->LoadSpriteSheet();
            animation->FrameCount = kFrames;
            animation->FPS = static_cast<float>(kFps);
            controls.push_back(std::move(animation));
        }
        texture = controls.front()->Bitmap.Image->GetTexture();
        for (const Animation::Frame& frame : controls.front()->Frames()) {
            const float w = static_cast<float>(texture->GetWidth());
            const float h = static_cast<float>(texture->GetHeight());
            sources.push_back(RenderRect{TruncateToInt(frame.UV.U * w), TruncateToInt(frame.UV.V * h),
                                         TruncateToInt((frame.UV.U + frame.UV.Width) * w + 0.5f),
                                         TruncateToInt((frame.UV.V + frame.UV.Height) * h + 0.5f)});
        }
    }
    ~SpriteScene() {
        controls.clear();
        cache_.reset();
        RenderDevice::SetCurrent(nullptr);
        plat::UseRealClock();
        std::error_code ignored;
        std::filesystem::current_path(original_, ignored);
        std::filesystem::remove_all(folder_, ignored);
    }
    SpriteScene(const SpriteScene&) = delete;
    SpriteScene& operator=(const SpriteScene&) = delete;

    void DrawControls() {
        for (auto& control : controls) control->Draw();
    }

    // What the controls draw, worked out from the elapsed time.
    void DrawDirect(std::uint64_t elapsedMs) {
        const int frame = static_cast<int>(elapsedMs * kFps / 1000 % kFrames);
        const RenderRect& source = sources[static_cast<std::size_t>(frame)];
        for (const auto& control : controls) {
            const RenderRect destination{control->Left, control->Top, control->Left + kCell, control->Top + kCell};
            device.SetColor(0xFFFFFFFFu);
            device.DrawTexture(texture, &source, &destination);
        }
    }

    RecordingRenderDevice device;
    std::vector<std::unique_ptr<Animation>> controls;
    Texture* texture = nullptr;
    std::vector<RenderRect> sources;

private:
    void WriteSheet() {
        const int side = kCell * 8;
        fixtures::Picture sheet = fixtures::Pattern(side, side, 4);
        fixtures::WritePngPicture((folder_ / "walk.png").string(), sheet);
        std::string json = "{\"frames\":[";
        for (int i = 0; i < kFrames; ++i) {
            if (i > 0) json += ",";
            const std::string name = (i < 10 ? "walk0" : "walk") + std::to_string(i);
            json += "{\"filename\":\"" + name + "\",\"frame\":{\"x\":" + std::to_string(i % 8 * kCell) +
                    ",\"y\":" + std::to_string(i / 8 * kCell) + ",\"w\":32,\"h\":32},\"spriteSourceSize\":{\"x\":0,\"y\":0}}";
        }
        json += "],\"meta\":{\"image\":\"walk.png\",\"size\":{\"w\":" + std::to_string(side) +
                ",\"h\":" + std::to_string(side) + "}}}";
        fixtures::WriteFile((folder_ / "walk.json").string(), fixtures::Bytes(json.begin(), json.end()));
    }

    std::filesystem::path folder_;
    std::filesystem::path original_;
    std::unique_ptr<TextureCache> cache_ = std::make_unique<TextureCache>();
};

}  // namespace sprite_frame
