// A picture held by a render device. Only a device makes textures
// (RenderDevice::CreateTexture); whoever asked for one owns it and deletes it
// through the virtual destructor while the device still lives.
//
// Pixel buffers handed to Upload are 8-bit RGB or RGBA, rows tightly packed,
// the first row in memory being the bottom row of the picture.
#pragma once

#include <cstdint>
#include <string>

class RenderDevice;

class Texture {
public:
    virtual ~Texture() = default;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    // Fills the texture from another pixel source; no device supports it yet.
    virtual bool UploadFrom(const void* source, bool hasAlpha);
    // Creates or refills the texture from a bottom-up pixel buffer.
    virtual bool Upload(const std::uint8_t* pixels, int width, int height, bool hasAlpha) = 0;
    // Loads a picture file by the device itself; no device does, so images
    // decode their files on their own.
    virtual bool LoadFile(const std::string& name);
    // Frees the device storage; width and height become 0.
    virtual void Release() = 0;
    virtual void SetFrameIndex(int index);
    virtual bool Reserved6(int a, int b, int c, int d);
    // Copies the texture's pixels into a buffer; devices that cannot answer false.
    virtual bool ReadPixels(void* buffer);

    // 0 no blending, 1 alpha blending, 2 additive.
    int GetBlendMode() const { return blendMode_; }
    void SetBlendMode(int mode) { blendMode_ = mode; }
    // The size of the pixels last uploaded.
    int GetWidth() const { return width_; }
    int GetHeight() const { return height_; }
    // Whether the last upload had four channels.
    bool HasAlpha() const { return hasAlpha_; }
    int GetFrameIndex() const { return frameIndex_; }
    RenderDevice* GetDevice() const { return device_; }
    // Names the pixels of the last upload: every upload of any texture gets a
    // new one, so a frame's digest can tell a refilled texture from the
    // same texture drawn again. 0 before the first.
    std::uint64_t GetContentId() const { return contentId_; }

protected:
    explicit Texture(RenderDevice* device) : device_(device) {}
    // An upload succeeded: the texture holds new pixels.
    void NewContent();

    int blendMode_ = 0;
    int width_ = 0;
    int height_ = 0;
    bool hasAlpha_ = false;
    int frameIndex_ = -1;
    RenderDevice* device_ = nullptr;
    std::uint64_t contentId_ = 0;
};
