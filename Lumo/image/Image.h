// A picture file's image: its name, size, format, optional pixels and the
// texture made from them by the current render device. Images from the
// texture cache load only their header; the pixels are decoded the first time
// the texture is asked for, uploaded, and dropped again.
#pragma once

#include "cslock/CS_Lock.h"
#include "image/ImageFormat.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class Texture;
class TextureCache;

class Image {
public:
    Image();
    virtual ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // Drops the texture and the pixels; size and format go back to nothing.
    void Clear();
    // Remembers the file (an absolute path) and loads it in the given mode.
    bool LoadFile(const std::string& path, ImageLoadMode mode);
    // Decodes a file of a known format.
    bool Load(const std::string& path, ImageFormat format, ImageLoadMode mode);
    // The texture, made from the file on first use; null when that fails.
    Texture* GetTexture();
    bool LoadTexture();
    // Drops the texture only; the next GetTexture decodes the file again.
    void ReleaseTexture();
    // Without resampling only the reported size changes (the texture keeps
    // the file's pixels); with it the pixels are resampled and uploaded again.
    bool Rescale(int width, int height, bool resample);
    // Takes the pixels (width x height, bottom-up, 4 bytes each with alpha,
    // else 3) and uploads them as a new texture; false for a wrong size or a
    // failed upload.
    bool SetPixels(std::vector<std::uint8_t> pixels, int width, int height, bool withAlpha);
    // RGB to RGBA (alpha 255) or RGBA to RGB.
    bool ConvertFormat(bool withAlpha);
    void SetBlendMode(int mode);
    // 1 mirrors left to right, 2 top to bottom, 3 both.
    bool Flip(int mode);
    // 1 a quarter turn clockwise, 3 counter-clockwise, 2 a half turn.
    bool Rotate(int mode);

    int GetWidth() const { return width_; }
    int GetHeight() const { return height_; }
    ImageFormat GetFormat() const { return format_; }
    bool HasAlpha() const { return hasAlpha_; }
    int GetBlendMode() const { return blendMode_; }
    const std::string& GetName() const { return name_; }
    const std::string& GetPath() const { return path_; }
    const std::string& GetLastError() const { return lastError_; }
    // Empty unless the image keeps its pixels (bottom-up RGB or RGBA).
    const std::vector<std::uint8_t>& GetPixels() const { return pixels_; }
    TextureCache* GetOwner() const { return owner_; }
    void SetOwner(TextureCache* owner) { owner_ = owner; }
    // A picture drawn at its file's size whatever the display scale (the
    // host leaves it alone when it rescales freshly loaded images).
    bool IsScaleExempt() const { return scaleExempt_; }
    void SetScaleExempt(bool exempt) { scaleExempt_ = exempt; }

private:
    bool ReadPicture(const std::string& path, ImageFormat format, bool headerOnly);
    bool ReadJpegPicture(const std::string& path, bool headerOnly);
    void TakePicture(struct DecodedPicture& picture, ImageFormat format);
    void ApplyOrientation(int orientation);
    void FreePixels();
    void DeleteTexture();
    // A new texture of the current device holding the pixels; false without a
    // device or when the upload fails.
    bool UploadNewTexture();
    // The file's modification time and size, to tell whether it changed.
    struct FileStamp {
        std::filesystem::file_time_type time;
        std::uintmax_t size = 0;
        bool operator==(const FileStamp&) const = default;
    };
    static std::optional<FileStamp> StampOf(const std::string& path);

    int width_ = 0;
    int height_ = 0;
    ImageFormat format_ = ImageFormatUnknown;
    bool hasAlpha_ = true;
    int blendMode_ = 0;
    Texture* texture_ = nullptr;
    std::string name_;
    std::string path_;
    std::string lastError_;
    std::vector<std::uint8_t> pixels_;
    CS_Lock lock_;
    TextureCache* owner_ = nullptr;
    bool scaleExempt_ = false;
    // The file as it was when its pixels last failed to decode: it is not
    // decoded again (nor its error reported again) until it changes.
    std::optional<FileStamp> failedStamp_;
};
