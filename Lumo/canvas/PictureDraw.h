// The helpers a picture draw works its rectangles and colour out with, and
// Canvas::DrawImagePart, the draw of a part whose source and extent were
// worked out beforehand. In a header of its own so that a control drawing a
// part every frame (an animation's current frame) has that draw inlined.
#pragma once

#include "canvas/Canvas.h"
#include "canvas/PackedColor.h"
#include "controls/RangeMath.h"
#include "image/Image.h"
#include "render/Texture.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace canvas_picture {

// Rectangles go to the device in one 16-byte store each: the device may read
// a rectangle back whole, and a load spanning several smaller stores still in
// flight waits for them to reach the cache instead of taking them from the
// stores.
#if defined(__SSE2__)
static_assert(sizeof(RenderRect) == 4 * sizeof(int), "a RenderRect is stored as four int lanes");

// Four floats truncated as TruncateToInt truncates each. They go together
// when all are inside the int range (the usual case for texture
// rectangles); NaN or a value outside it takes the scalar path.
inline __m128i TruncateLanes(__m128 values) {
    const __m128 inRange = _mm_and_ps(_mm_cmpgt_ps(values, _mm_set1_ps(-2147483648.0f)),
                                      _mm_cmplt_ps(values, _mm_set1_ps(2147483648.0f)));
    if (_mm_movemask_ps(inRange) == 0xF) [[likely]]
        return _mm_cvttps_epi32(values);
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, values);
    return _mm_setr_epi32(TruncateToInt(lanes[0]), TruncateToInt(lanes[1]), TruncateToInt(lanes[2]),
                          TruncateToInt(lanes[3]));
}

inline void StoreRect(__m128i lanes, RenderRect& rect) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&rect), lanes);
}
#endif

// The texture pixels the part `uv` covers: left = trunc(u * width), top =
// trunc(v * height), right = trunc((u + uw) * width + 0.5), bottom likewise.
inline void SourceRect(const UVRect& uv, int textureWidth, int textureHeight, RenderRect& source) {
#if defined(__SSE2__)
    // (u, v, uw, vh) plus (0, 0, u, v), times the size, plus (0, 0, 0.5, 0.5):
    // the scalar form's single-precision steps, four at once.
    const __m128 part = _mm_loadu_ps(&uv.U);
    const __m128 ends = _mm_add_ps(part, _mm_movelh_ps(_mm_setzero_ps(), part));
    const __m128 size =
        _mm_cvtepi32_ps(_mm_setr_epi32(textureWidth, textureHeight, textureWidth, textureHeight));
    StoreRect(TruncateLanes(_mm_add_ps(_mm_mul_ps(ends, size), _mm_setr_ps(0.0f, 0.0f, 0.5f, 0.5f))), source);
#else
    const float width = static_cast<float>(textureWidth);
    const float height = static_cast<float>(textureHeight);
    source = RenderRect{TruncateToInt(uv.U * width), TruncateToInt(uv.V * height),
                        TruncateToInt((uv.U + uv.Width) * width + 0.5f),
                        TruncateToInt((uv.V + uv.Height) * height + 0.5f)};
#endif
}

// The destination from the pen: stretched to stretchWidth x stretchHeight,
// or at the part's own size, right = trunc(pen x + image width * uw) and
// bottom = trunc(pen y + image height * vh).
inline void DestinationRect(int penX, int penY, bool stretch, int stretchWidth, int stretchHeight,
                            const Image& image, const UVRect& uv, RenderRect& destination) {
#if defined(__SSE2__)
    const __m128i pen = _mm_setr_epi32(penX, penY, 0, 0);
    __m128i corner;
    if (stretch) {
        const int right = range_math::SatSum(penX, stretchWidth);
        const int bottom = range_math::SatSum(penY, stretchHeight);
        corner = _mm_setr_epi32(right, bottom, 0, 0);
    } else {
        const __m128 size = _mm_cvtepi32_ps(_mm_setr_epi32(image.GetWidth(), image.GetHeight(), 0, 0));
        const __m128 part = _mm_loadu_ps(&uv.U);
        corner = TruncateLanes(_mm_add_ps(_mm_cvtepi32_ps(pen), _mm_mul_ps(size, _mm_movehl_ps(part, part))));
    }
    StoreRect(_mm_unpacklo_epi64(pen, corner), destination);
#else
    destination = RenderRect{penX, penY, 0, 0};
    if (stretch) {
        destination.right = range_math::SatSum(penX, stretchWidth);
        destination.bottom = range_math::SatSum(penY, stretchHeight);
    } else {
        destination.right = TruncateToInt(penX + image.GetWidth() * uv.Width);
        destination.bottom = TruncateToInt(penY + image.GetHeight() * uv.Height);
    }
#endif
}

// Pens and part sizes within 2^23 of 0 add up exactly in float: every such
// whole number, and every sum of two, is a float.
constexpr std::uint32_t kExactHalfRange = 1u << 23;

// size * part as a draw forms it in float, when that is a whole number within
// the exact range and also the exact product, so a draw that fuses the
// multiply with its sum gets the same; false otherwise.
inline bool WholeExactProduct(int size, float part, int& product) {
    const float value = static_cast<float>(size) * part;
    const bool whole = value >= -static_cast<float>(kExactHalfRange) &&
                       value < static_cast<float>(kExactHalfRange) &&
                       value == static_cast<float>(static_cast<int>(value));
    if (!whole || static_cast<double>(static_cast<float>(size)) * part != value) return false;
    product = static_cast<int>(value);
    return true;
}

// Two ints as one word, for comparing a size in one step.
inline std::uint64_t SizeBits(int width, int height) {
    return static_cast<std::uint32_t>(width) |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(height)) << 32;
}

// Whether the part's source and extent, worked out beforehand, hold for this
// texture and picture with the pen (both coordinates in one word) where it
// is: the texture and the picture have the sizes they were worked out for,
// and both pen coordinates lie in [-2^23, 2^23), where the pen plus the
// extent equals DestinationRect's float sum.
inline bool PartFits(const PartSource& part, const Texture& texture, const Image& image,
                     std::uint64_t penBits) {
    const auto penX = static_cast<std::uint32_t>(penBits);
    const auto penY = static_cast<std::uint32_t>(penBits >> 32);
    // Offset by 2^23, each is below 2^24 exactly when its bitwise or is.
    const bool penExact = ((penX + kExactHalfRange) | (penY + kExactHalfRange)) < 2 * kExactHalfRange;
    const bool textureFits =
        SizeBits(texture.GetWidth(), texture.GetHeight()) == SizeBits(part.TextureWidth, part.TextureHeight);
    const bool pictureFits =
        SizeBits(image.GetWidth(), image.GetHeight()) == SizeBits(part.PictureWidth, part.PictureHeight);
    return penExact && textureFits && pictureFits;
}

// The pen (both coordinates in one word) plus the part's extent.
inline void PenPlusExtent(std::uint64_t penBits, const RenderRect& extent, RenderRect& destination) {
#if defined(__SSE2__)
    const __m128i pen = _mm_cvtsi64_si128(static_cast<long long>(penBits));
    const __m128i size = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&extent));
    StoreRect(_mm_add_epi32(_mm_unpacklo_epi64(pen, pen), size), destination);
#else
    const auto x = static_cast<int>(static_cast<std::uint32_t>(penBits));
    const auto y = static_cast<int>(static_cast<std::uint32_t>(penBits >> 32));
    destination = RenderRect{x, y, x + extent.right, y + extent.bottom};
#endif
}

// Every channel exactly 1.
inline bool OpaqueWhite(const ColorRGBA& color) {
#if defined(__SSE2__)
    const __m128i bits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&color.R));
    return _mm_movemask_epi8(_mm_cmpeq_epi32(bits, _mm_castps_si128(_mm_set1_ps(1.0f)))) == 0xFFFF;
#else
    return color.R == 1.0f && color.G == 1.0f && color.B == 1.0f && color.A == 1.0f;
#endif
}

// The picture's colour packed for the device, and its alpha: the bitmap's
// colour (times `tint` when given) with its alpha times `opacity`.
inline std::uint32_t PictureColor(const ColorRGBA& color, const ColorRGBA* tint, float opacity,
                                  float& alpha) {
    // The usual picture, untinted opaque white at full opacity, packs to all
    // ones without the arithmetic.
    if (tint == nullptr && opacity == 1.0f && OpaqueWhite(color)) [[likely]] {
        alpha = 1.0f;
        return 0xFFFFFFFFu;
    }
#if defined(__SSE2__)
    __m128 channels = _mm_loadu_ps(&color.R);
    if (tint != nullptr) channels = _mm_mul_ps(channels, _mm_loadu_ps(&tint->R));
    // Red, green and blue times 1 stay as they are.
    channels = _mm_mul_ps(channels, _mm_setr_ps(1.0f, 1.0f, 1.0f, opacity));
    alpha = _mm_cvtss_f32(_mm_shuffle_ps(channels, channels, _MM_SHUFFLE(3, 3, 3, 3)));
    return PackRgbaLanes(channels);
#else
    ColorRGBA k = color;
    if (tint != nullptr) k = ColorRGBA{k.R * tint->R, k.G * tint->G, k.B * tint->B, k.A * tint->A};
    alpha = k.A * opacity;
    k.A = alpha;
    return PackRgba(k);
#endif
}

// Flip 0 and Rotation +0, read as one 64-bit word.
inline bool FlipAndRotationZero(const DesignerBitmap& bitmap) {
    static_assert(offsetof(DesignerBitmap, Rotation) == offsetof(DesignerBitmap, Flip) + sizeof(int),
                  "Flip and Rotation are adjacent");
    std::uint64_t bits = 0;
    std::memcpy(&bits, reinterpret_cast<const char*>(&bitmap) + offsetof(DesignerBitmap, Flip), sizeof(bits));
    return bits == 0;
}

}  // namespace canvas_picture

inline void Canvas::DrawImagePart(const DesignerBitmap& bitmap, const UVRect& part, const PartSource& source,
                                  bool tint) {
    RenderDevice* device = RenderDevice::GetCurrent();
    Image* image = bitmap.Image;
    if (device == nullptr || image == nullptr) return;
    Texture* texture = image->GetTexture();
    if (texture == nullptr) return;
    const std::uint64_t pen = PenBits();
    // Anything else (a stretched or tinted part, a texture or picture of
    // another size, a pen far out) takes the general draw, which works the
    // same rectangles out from the part itself.
    if (tint || bitmap.Stretch || !canvas_picture::PartFits(source, *texture, *image, pen)) [[unlikely]] {
        DrawBitmap(bitmap, part, tint, owner_->Width, owner_->Height);
        return;
    }
    float alpha = 0.0f;
    const std::uint32_t color = canvas_picture::PictureColor(bitmap.Color, nullptr, Opacity, alpha);
    RenderRect destination;
    canvas_picture::PenPlusExtent(pen, source.Extent, destination);
    DrawPictureAt(*device, *texture, bitmap, color, alpha, source.Rect, destination);
}

inline void Canvas::DrawPictureAt(RenderDevice& device, Texture& texture, const DesignerBitmap& bitmap,
                                  std::uint32_t color, float alpha, const RenderRect& source,
                                  const RenderRect& destination) {
    device.SetColor(color);
    // An opaque, unblended, untransformed picture (the usual one) leaves the
    // texture and the device as they are. Flip and Rotation are tested as
    // one word of zero bits; a Rotation of -0 goes the long way, which draws
    // it untransformed too.
    if (alpha >= 1.0f && !bitmap.Brightness && canvas_picture::FlipAndRotationZero(bitmap)) [[likely]] {
        device.DrawTexture(&texture, &source, &destination);
        return;
    }
    DrawWithState(device, texture, bitmap, alpha, source, destination);
}

inline void Canvas::DrawPreparedPicture(const PreparedPicture& picture) {
    // MoveTo(0, 0): the owner's corner itself, as 0 plus an int never
    // saturates.
    const int left = owner_->Left;
    const int top = owner_->Top;
    SetPen(left, top);
    if (picture.Bitmap == nullptr) return;
    const DesignerBitmap& bitmap = *picture.Bitmap;
    RenderDevice* device = RenderDevice::GetCurrent();
    // Prepared for another device: the whole draw, as DrawImage makes it.
    if (device != picture.Device) [[unlikely]] {
        DrawBitmap(bitmap, bitmap.UV, false, owner_->Width, owner_->Height);
        return;
    }
    RenderRect destination;
    if (bitmap.Stretch) {
        destination = RenderRect{left, top, range_math::SatSum(left, owner_->Width),
                                 range_math::SatSum(top, owner_->Height)};
    } else {
        canvas_picture::DestinationRect(left, top, false, 0, 0, *bitmap.Image, bitmap.UV, destination);
    }
    DrawPictureAt(*device, *picture.Texture, bitmap, picture.Color, picture.Alpha, picture.Source, destination);
}
