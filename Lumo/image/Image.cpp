/*
 * Turns a picture file into a texture of the current render device, going through decoded pixels
 * when the texture does not read the file itself. LoadFile settles the path, Load picks between
 * the texture's own loader and ReadPicture, and GetTexture comes back to Load through LoadTexture
 * when neither texture nor pixels are at hand. While pixels_ is not empty it must match width_ x
 * height_ x (4 with alpha, else 3), so those members change together under lock_. Public methods
 * call each other while holding that lock, so it has to admit its own thread again.
 */
#include "image/Image.h"

#include "filesystem/FileSystem.h"
#include "image/ImageReaders.h"
#include "image/ImageScaler.h"
#include "image/PixelOps.h"
#include "render/RenderDevice.h"
#include "render/Texture.h"
#include "texturecache/TextureCache.h"

#include <utility>

namespace {

// Folds only A to Z, whatever the locale; other bytes, such as those of UTF-8 letters, must match
// exactly.
bool EqualIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// A colon anywhere makes the path absolute, so "C:a.png" is not resolved against the working
// folder. Callers rule out an empty path first.
bool IsRelativePath(const std::string& path) {
    return path[0] != '/' && path[0] != '\\' && path.find(':') == std::string::npos;
}

}  // namespace

Image::Image() = default;

Image::~Image() {
    Clear();
    if (owner_) owner_->Detach(this);
}

// Keeps name_ and path_, so a later GetTexture can still load the same file.
void Image::Clear() {
    CS_LOCK_SCOPE(lock_);
    DeleteTexture();
    FreePixels();
    width_ = 0;
    height_ = 0;
    format_ = ImageFormatUnknown;
    hasAlpha_ = true;
    blendMode_ = 0;
}

bool Image::LoadFile(const std::string& path, ImageLoadMode mode) {
    if (path.empty()) return false;
    std::string folder;
    std::string file;
    SplitPath(path, folder, file);
    // path_ holds the resolved path, so a repeated absolute path skips this block and keeps the
    // current texture until Load has a replacement.
    if (!EqualIgnoringCase(path, path_) || !EqualIgnoringCase(file, name_)) {
        std::string resolved = path;
        if (IsRelativePath(path)) {
            PushCurrentDirectory();
            const bool entered = folder.empty() || GetFileSystem()->SetCurrentDirectory(folder) == 0;
            // A folder that cannot be entered must not make a same-named file of
            // the working folder stand in for the picture.
            resolved = GetCurrentDirectoryWithSlash() + (entered ? file : path);
            PopCurrentDirectory();
        }
        CS_LOCK_SCOPE(lock_);
        name_ = file;
        path_ = resolved;
        // A failure remembered for the previous file says nothing about this one.
        failedStamp_.reset();
        DeleteTexture();
        FreePixels();
    }
    const ImageFormat format = ImageFormatFromExtension(file);
    if (format == ImageFormatUnknown) return false;
    return Load(path_, format, mode);
}

bool Image::Load(const std::string& path, ImageFormat format, ImageLoadMode mode) {
    if (path.empty()) return false;
    CS_LOCK_SCOPE(lock_);
    // Header reads need no device; decoding for a texture without one still
    // decodes, and simply makes no texture.
    RenderDevice* device = RenderDevice::GetCurrent();
    // Created up front and held locally, so texture_ stays in place until the new picture is
    // ready.
    Texture* texture = (mode != InfoOnly && device) ? device->CreateTexture() : nullptr;
    bool ok = false;
    if (texture && format != ImageFormatGif && texture->LoadFile(path)) {
        width_ = texture->GetWidth();
        height_ = texture->GetHeight();
        hasAlpha_ = texture->HasAlpha();
        format_ = format;
        // The pixels belong to the picture being replaced and would no longer match the new size.
        FreePixels();
        DeleteTexture();
        // The swap follows DeleteTexture, so the local pointer becomes null and the delete below
        // does nothing. On the other paths that delete disposes of a texture that was not used.
        std::swap(texture_, texture);
        ok = true;
    } else {
        ok = ReadPicture(path, format, mode == InfoOnly);
        if (ok && mode != InfoOnly && !pixels_.empty() && texture) {
            texture->Upload(pixels_.data(), width_, height_, hasAlpha_);
            DeleteTexture();
            std::swap(texture_, texture);
        }
    }
    delete texture;
    if (mode != TextureAndPixels) FreePixels();
    // Replaces a blend mode set earlier: 1 for a picture with alpha, 0 without.
    SetBlendMode(hasAlpha_ ? 1 : 0);
    return ok;
}

// Members other than lastError_ change only once a reader succeeds, and format_ then records the
// decoder that worked, not the extension.
bool Image::ReadPicture(const std::string& path, ImageFormat format, bool headerOnly) {
    DecodedPicture picture;
    switch (format) {
    case ImageFormatBmp:
    case ImageFormatTga:
    case ImageFormatGif: {
        const bool ok = format == ImageFormatBmp   ? ReadBmp(path, headerOnly, picture)
                        : format == ImageFormatTga ? ReadTga(path, headerOnly, picture)
                                                   : ReadGif(path, headerOnly, picture);
        if (!ok) {
            lastError_ = picture.error;
            return false;
        }
        TakePicture(picture, format);
        return true;
    }
    case ImageFormatPng:
        // The extension may lie about PNG versus JPEG; try the other one too.
        if (ReadPng(path, headerOnly, true, picture)) {
            TakePicture(picture, ImageFormatPng);
            return true;
        }
        return ReadJpegPicture(path, headerOnly);
    case ImageFormatJpeg:
        if (ReadJpegPicture(path, headerOnly)) return true;
        if (!ReadPng(path, headerOnly, true, picture)) return false;
        TakePicture(picture, ImageFormatPng);
        return true;
    case ImageFormatWebp:
        if (!ReadWebp(path, headerOnly, true, picture)) return false;
        TakePicture(picture, ImageFormatWebp);
        return true;
    default:
        return false;
    }
}

// Reports the same size for both kinds of read. A 4000 x 3000 file with orientation 6 comes out as
// 3000 x 4000: a full read turns the pixels, while a header read has none to turn, so it swaps the
// sides by hand.
bool Image::ReadJpegPicture(const std::string& path, bool headerOnly) {
    DecodedPicture picture;
    if (!ReadJpeg(path, headerOnly, true, picture)) return false;
    TakePicture(picture, ImageFormatJpeg);
    if (headerOnly) {
        if (picture.orientation >= 5 && picture.orientation <= 8) std::swap(width_, height_);
    } else {
        ApplyOrientation(picture.orientation);
    }
    return true;
}

// A header read brings an empty buffer, so the move also drops pixels of an earlier picture.
void Image::TakePicture(DecodedPicture& picture, ImageFormat format) {
    width_ = picture.width;
    height_ = picture.height;
    hasAlpha_ = picture.channels == 4;
    format_ = format;
    pixels_ = std::move(picture.pixels);
}

// Must run after TakePicture, since Flip and Rotate work on pixels_. The order within a case
// matters: for 5, the clockwise turn followed by the mirror exchanges rows and columns.
void Image::ApplyOrientation(int orientation) {
    switch (orientation) {
    case 2: Flip(1); break;
    case 3: Flip(3); break;
    case 4: Flip(2); break;
    case 5: Rotate(1); Flip(1); break;
    case 6: Rotate(1); break;
    case 7: Rotate(3); Flip(1); break;
    case 8: Rotate(3); break;
    default: break;
    }
}

// The image keeps ownership; the pointer dies with the next reload, rescale or release.
Texture* Image::GetTexture() {
    CS_LOCK_SCOPE(lock_);
    if (texture_ == nullptr && !LoadTexture()) return nullptr;
    return texture_;
}

// The error_code overloads keep a missing file from throwing; it simply has no stamp.
std::optional<Image::FileStamp> Image::StampOf(const std::string& path) {
    std::error_code error;
    const std::filesystem::path file(path);
    FileStamp stamp;
    stamp.time = std::filesystem::last_write_time(file, error);
    if (error) return std::nullopt;
    stamp.size = std::filesystem::file_size(file, error);
    if (error) return std::nullopt;
    return stamp;
}

bool Image::LoadTexture() {
    CS_LOCK_SCOPE(lock_);
    if (texture_) return true;
    if (!pixels_.empty()) return UploadNewTexture();
    // Taken before decoding, so a file rewritten meanwhile differs from the remembered stamp and
    // gets another try. A file without a stamp is never remembered as failed, so each call tries
    // it again.
    const std::optional<FileStamp> stamp = StampOf(path_);
    if (failedStamp_ && failedStamp_ == stamp) return false;
    const bool decoded = Load(path_, ImageFormatFromExtension(path_), TextureAndPixels);
    // Only a failed decode is remembered; without a device there is simply no
    // texture yet.
    failedStamp_ = decoded ? std::nullopt : stamp;
    if (!decoded || texture_ == nullptr) {
        FreePixels();
        return false;
    }
    // The pixels are still held during this call, so the owner can use them without another
    // decode.
    if (owner_) owner_->Notify(0, this);
    FreePixels();
    return true;
}

void Image::ReleaseTexture() {
    CS_LOCK_SCOPE(lock_);
    DeleteTexture();
}

bool Image::Rescale(int width, int height, bool resample) {
    CS_LOCK_SCOPE(lock_);
    if (!resample) {
        width_ = width;
        height_ = height;
        // The old pixels would no longer fit the reported size.
        FreePixels();
        return true;
    }
    if ((width == width_ && height == height_) || !ImageSizeAllowed(width, height)) return false;
    // This also puts width_ and height_ back to the file's size, which ScaleImage needs as its
    // source size.
    if (pixels_.empty()) Load(path_, format_, TextureAndPixels);
    if (pixels_.empty()) return false;
    const int channels = hasAlpha_ ? 4 : 3;
    std::vector<std::uint8_t> scaled;
    if (!AllocatePixels(scaled, width, height, channels)) return false;
    ScaleImage(width_, height_, channels, pixels_.data(), width, height, scaled.data());
    pixels_ = std::move(scaled);
    width_ = width;
    height_ = height;
    // UploadNewTexture overwrites texture_ without deleting it, so the old one has to go first.
    DeleteTexture();
    return UploadNewTexture();
}

bool Image::SetPixels(std::vector<std::uint8_t> pixels, int width, int height, bool withAlpha) {
    CS_LOCK_SCOPE(lock_);
    if (!ImageSizeAllowed(width, height)) return false;
    // For 2 x 2 this is 16 bytes with alpha and 12 without. The size check above keeps the product
    // small.
    const std::size_t expected = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * (withAlpha ? 4 : 3);
    if (pixels.size() != expected) return false;
    pixels_ = std::move(pixels);
    width_ = width;
    height_ = height;
    hasAlpha_ = withAlpha;
    DeleteTexture();
    return UploadNewTexture();
}

// Works on pixels_ only and builds no new texture. The result goes into a second buffer, so a
// failed allocation leaves the picture as it was.
bool Image::ConvertFormat(bool withAlpha) {
    CS_LOCK_SCOPE(lock_);
    if (pixels_.empty()) return false;
    if (withAlpha == hasAlpha_) return true;
    const std::size_t count = static_cast<std::size_t>(width_) * height_;
    std::vector<std::uint8_t> converted;
    if (!AllocatePixels(converted, width_, height_, withAlpha ? 4 : 3)) return false;
    const int from = hasAlpha_ ? 4 : 3;
    const int to = withAlpha ? 4 : 3;
    for (std::size_t i = 0; i < count; ++i) {
        for (int c = 0; c < 3; ++c) converted[i * to + c] = pixels_[i * from + c];
        if (withAlpha) converted[i * to + 3] = 255;
    }
    pixels_ = std::move(converted);
    hasAlpha_ = withAlpha;
    return true;
}

void Image::SetBlendMode(int mode) {
    CS_LOCK_SCOPE(lock_);
    blendMode_ = mode;
    if (texture_) texture_->SetBlendMode(mode);
}

// Mode 3 runs both steps, which equals a half turn. Without pixels it answers false; an unknown
// mode changes nothing and answers true.
bool Image::Flip(int mode) {
    CS_LOCK_SCOPE(lock_);
    if (pixels_.empty()) return false;
    const int channels = hasAlpha_ ? 4 : 3;
    if (mode == 1 || mode == 3) MirrorRows(pixels_.data(), width_, height_, channels);
    if (mode == 2 || mode == 3) ReverseRows(pixels_.data(), static_cast<std::size_t>(width_) * channels, height_);
    return true;
}

bool Image::Rotate(int mode) {
    CS_LOCK_SCOPE(lock_);
    if (pixels_.empty()) return false;
    if (mode == 2) return Flip(3);
    if (mode != 1 && mode != 3) return true;
    pixels_ = RotateQuarter(pixels_.data(), width_, height_, hasAlpha_ ? 4 : 3, mode == 1);
    // The sides swap only after RotateQuarter has read the old ones: 4 x 2 becomes 2 x 4.
    std::swap(width_, height_);
    return true;
}

// Swapping with an empty vector gives the memory back, where clear() would keep the capacity.
void Image::FreePixels() {
    std::vector<std::uint8_t>().swap(pixels_);
}

void Image::DeleteTexture() {
    delete texture_;
    texture_ = nullptr;
}

// Callers must have texture_ null and pixels_ filled. The stored blend mode is applied again
// because the new texture has not received it.
bool Image::UploadNewTexture() {
    RenderDevice* device = RenderDevice::GetCurrent();
    if (device == nullptr) return false;
    texture_ = device->CreateTexture();
    if (texture_ == nullptr || !texture_->Upload(pixels_.data(), width_, height_, hasAlpha_)) return false;
    SetBlendMode(blendMode_);
    return true;
}
