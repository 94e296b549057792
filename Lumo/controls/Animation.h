// An image control that plays the frames of a sprite sheet: a JSON file
// (JsonFile) naming the sheet's picture, its pixel size and each frame's
// rectangle and drawing offset. Frames play in the byte order of their names.
#pragma once

#include "controls/AnimatedImage.h"

#include <memory>
#include <string>
#include <vector>

class Animation : public AnimatedImage {
public:
    struct Frame {
        std::string Name;
        UVRect UV;
        int OffsetX = 0;
        int OffsetY = 0;
        // UV's rectangle in a texture of the sheet's own size.
        PartSource Source;

        bool operator==(const Frame& other) const;
    };

    Animation();
    ~Animation() override = default;

    // JsonFile is taken relative to the current folder, which is the
    // layout's folder while a layout loads.
    void LoadProperties(DesignerObject& source, std::string_view prefix) override;
    void SaveProperties(PropertyList& target, std::string_view prefix) override;
    void Draw() override;

    // Reads JsonFile unless it is the name read last (a failed name is not
    // retried). A sheet without "meta", or whose "meta" size is not positive,
    // gives no frames.
    void LoadSpriteSheet();
    // The bitmap cut to the frame and the frame's offsets; the whole bitmap
    // at 0, 0 for an index outside the frame list.
    DesignerBitmap GetFrame(int index, int& offsetX, int& offsetY) const;

    // The frames in play order. Controls that read equal sheets share one
    // list, so many copies of an animation keep one set of frames in cache.
    const std::vector<Frame>& Frames() const { return *frames_; }

private:
    // First of the members, beside the frame timer that a draw reads with it.
    std::shared_ptr<const std::vector<Frame>> frames_;

public:
    std::string JsonFile;

private:
    void ClearFrames();

    std::string loadedSheet_;
};
