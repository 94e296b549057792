// A texture of the OpenGL ES 2 device. Its GL texture may be larger than the
// picture (padded to powers of two where the GL needs them); rows are stored
// bottom-up as uploaded, and the device flips them when drawing.
#pragma once

#include "render/Texture.h"

#include <GLES2/gl2.h>

class GLES2Texture final : public Texture {
public:
    explicit GLES2Texture(RenderDevice* device) : Texture(device) {}
    // Releases the GL texture; the GL context must be current.
    ~GLES2Texture() override;

    // Needs pixels and a positive size. The GL texture is the picture's size
    // where non-power-of-two textures work, else the next powers of two (the
    // picture in the first columns of the last rows, the rest zero); a size
    // above the maximum texture size is cut to it, the picture resampled.
    bool Upload(const std::uint8_t* pixels, int width, int height, bool hasAlpha) override;
    bool UploadFrom(const void*, bool) override { return false; }
    void Release() override;

    GLuint GetName() const { return name_; }
    int GetAllocatedWidth() const { return allocatedWidth_; }
    int GetAllocatedHeight() const { return allocatedHeight_; }

    // The smallest power of two not below the size; 0 for 0 or less.
    static int NextPowerOfTwo(int size);

private:
    GLuint name_ = 0;
    int allocatedWidth_ = 0;
    int allocatedHeight_ = 0;
};
