/*
 * Turns pictures in memory into GL textures on the current context. Upload replaces the earlier
 * texture, takes its allocated size from the device's static limits, sends the pixels directly,
 * padded or resampled, and falls back to Release when allocation or GL fails.
 */
#include "render/GLES2Texture.h"

#include "image/ImageScaler.h"
#include "render/GLES2RenderDevice.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <memory>

GLES2Texture::~GLES2Texture() { Release(); }

// Doubles from 1, so 5 gives 8 and 64 stays 64. The second bound ends the shifting at 1 << 30, the
// largest power of two an int holds.
int GLES2Texture::NextPowerOfTwo(int size) {
    if (size <= 0) return 0;
    int power = 1;
    while (power < size && power <= (1 << 29)) power <<= 1;
    return power;
}

bool GLES2Texture::Upload(const std::uint8_t* pixels, int width, int height, bool hasAlpha) {
    if (pixels == nullptr || width <= 0 || height <= 0) return false;
    // Takes an error left by earlier calls, which the check at the end would otherwise blame on
    // this upload.
    glGetError();
    glActiveTexture(GL_TEXTURE0);
    // Rows are tightly packed: at the default alignment of 4, a 5 pixel RGB row of 15 bytes would
    // be read as 16.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const GLenum format = hasAlpha ? GL_RGBA : GL_RGB;
    const int channels = hasAlpha ? 4 : 3;

    Release();
    glGenTextures(1, &name_);
    glBindTexture(GL_TEXTURE_2D, name_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The default minifying filter needs mipmaps; without them the texture would be incomplete and
    // sample as black.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

    int allocatedWidth = GLES2RenderDevice::NonPowerOfTwoSupported() ? width : NextPowerOfTwo(width);
    int allocatedHeight = GLES2RenderDevice::NonPowerOfTwoSupported() ? height : NextPowerOfTwo(height);
    const int maxSize = GLES2RenderDevice::MaxTextureSize();
    if (maxSize > 0) {
        allocatedWidth = std::min(allocatedWidth, maxSize);
        allocatedHeight = std::min(allocatedHeight, maxSize);
    }

    if (allocatedWidth == width && allocatedHeight == height) {
        glTexImage2D(GL_TEXTURE_2D, 0, format, width, height, 0, format, GL_UNSIGNED_BYTE, pixels);
    } else {
        const std::size_t rowBytes = static_cast<std::size_t>(allocatedWidth) * channels;
        std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[rowBytes * allocatedHeight]());
        if (!buffer) {
            Release();
            return false;
        }
        // One side over the limit resamples both to the allocated size, and the reported size
        // follows.
        if (width > allocatedWidth || height > allocatedHeight) {
            ScaleImage(width, height, channels, pixels, allocatedWidth, allocatedHeight, buffer.get());
            width = allocatedWidth;
            height = allocatedHeight;
        } else {
            const std::size_t pictureRow = static_cast<std::size_t>(width) * channels;
            for (int row = 0; row < height; ++row) {
                // Padding goes before the picture: with 100 rows in 128, row 0 lands in row 28.
                std::memcpy(buffer.get() + rowBytes * (row + allocatedHeight - height), pixels + pictureRow * row,
                            pictureRow);
            }
        }
        glTexImage2D(GL_TEXTURE_2D, 0, format, allocatedWidth, allocatedHeight, 0, format, GL_UNSIGNED_BYTE,
                     buffer.get());
    }
    hasAlpha_ = hasAlpha;
    width_ = width;
    height_ = height;
    allocatedWidth_ = allocatedWidth;
    allocatedHeight_ = allocatedHeight;
    if (glGetError() != GL_NO_ERROR) {
        Release();
        return false;
    }
    NewContent();
    return true;
}

void GLES2Texture::Release() {
    if (name_ != 0) glDeleteTextures(1, &name_);
    name_ = 0;
    width_ = height_ = 0;
    allocatedWidth_ = allocatedHeight_ = 0;
}
