#include "canvas/Canvas.h"

#include "controls/RangeMath.h"
#include "image/Image.h"
#include "render/Texture.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace {

RenderDevice* Device() { return RenderDevice::GetCurrent(); }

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

// The picture's colour packed for the device, and its alpha: the bitmap's
// colour (times `tint` when given) with its alpha times `opacity`.
inline std::uint32_t PictureColor(const ColorRGBA& color, const ColorRGBA* tint, float opacity,
                                  float& alpha) {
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

ColorRGBA WithAlpha(ColorRGBA color, float alpha) {
    color.A = alpha;
    return color;
}

// A bevel's edge colours, packed in the order light, light inner, dark, dark
// inner. Light is the colour raised by half and dark lowered by half (swapped
// when sunken); the outer edges have half its alpha, the inner ones three
// quarters of that.
void PackBevelColors(const ColorRGBA& c, bool sunken, std::uint32_t (&packed)[4]) {
    const float shift = sunken ? -0.5f : 0.5f;
#if defined(__SSE2__)
    // Alpha takes a shift of 0 (no change) and is then scaled; red, green and
    // blue are scaled by 1.
    const __m128 color = _mm_set_ps(c.A, c.B, c.G, c.R);
    const __m128 shiftRgb = _mm_set_ps(0.0f, shift, shift, shift);
    const __m128 outer = _mm_set_ps(0.5f, 1.0f, 1.0f, 1.0f);
    const __m128 inner = _mm_set_ps(0.75f, 1.0f, 1.0f, 1.0f);
    const __m128 light = _mm_mul_ps(_mm_add_ps(color, shiftRgb), outer);
    const __m128 dark = _mm_mul_ps(_mm_sub_ps(color, shiftRgb), outer);
    PackRgbaLanes4(light, _mm_mul_ps(light, inner), dark, _mm_mul_ps(dark, inner), packed);
#else
    const float alpha = c.A * 0.5f;
    const ColorRGBA light{c.R + shift, c.G + shift, c.B + shift, alpha};
    const ColorRGBA dark{c.R - shift, c.G - shift, c.B - shift, alpha};
    packed[0] = PackRgba(light);
    packed[1] = PackRgba(WithAlpha(light, alpha * 0.75f));
    packed[2] = PackRgba(dark);
    packed[3] = PackRgba(WithAlpha(dark, alpha * 0.75f));
#endif
}

// Puts the texture's blend mode, the device's scale and its rotation back
// when the draw is done, whichever way it went. Only what the draw changes is
// saved and put back, so a plain draw costs no state round trip.
class DrawStateGuard {
public:
    DrawStateGuard(RenderDevice& device, Texture& texture) : device_(device), texture_(texture) {}
    ~DrawStateGuard() {
        if (blendSaved_) texture_.SetBlendMode(blendMode_);
        if (transformSaved_) {
            device_.SetScale(scaleX_, scaleY_);
            device_.SetRotation(degrees_, centerX_, centerY_);
        }
    }
    DrawStateGuard(const DrawStateGuard&) = delete;
    DrawStateGuard& operator=(const DrawStateGuard&) = delete;

    void SetBlendMode(int mode) {
        if (!blendSaved_) {
            blendMode_ = texture_.GetBlendMode();
            blendSaved_ = true;
        }
        texture_.SetBlendMode(mode);
    }
    void SetTransform(float scaleX, float scaleY, float degrees, float centerX, float centerY) {
        if (!transformSaved_) {
            device_.GetScale(scaleX_, scaleY_);
            device_.GetRotation(degrees_, centerX_, centerY_);
            transformSaved_ = true;
        }
        device_.SetScale(scaleX, scaleY);
        device_.SetRotation(degrees, centerX, centerY);
    }

private:
    RenderDevice& device_;
    Texture& texture_;
    bool blendSaved_ = false;
    bool transformSaved_ = false;
    int blendMode_ = 0;
    float scaleX_ = 1.0f;
    float scaleY_ = 1.0f;
    float degrees_ = 0.0f;
    float centerX_ = 0.0f;
    float centerY_ = 0.0f;
};

}  // namespace

bool Canvas::Drawable() const { return Color.A > 0.0f && Opacity > 0.0f && Device() != nullptr; }

void Canvas::LineTo(int x, int y) {
    if (!Drawable()) return;
    ApplyColor();
    const int toX = range_math::SatSum(x, owner_->Left);
    const int toY = range_math::SatSum(y, owner_->Top);
    Device()->DrawLine(pen_.X, pen_.Y, toX, toY);
    SetPen(toX, toY);
}

RenderRect Canvas::GetClipRect() const {
    const RenderDevice* device = Device();
    if (device == nullptr) return RenderRect{0, 0, 0, 0};
    const RenderRect& clip = device->GetClip();
    return RenderRect{range_math::SatSub(clip.left, owner_->Left), range_math::SatSub(clip.top, owner_->Top),
                      range_math::SatSub(clip.right, owner_->Left), range_math::SatSub(clip.bottom, owner_->Top)};
}

void Canvas::ApplyColor() {
    if (RenderDevice* device = Device()) device->SetColor(PackColor(Color));
}

void Canvas::FrameRect(int w, int h) {
    if (RenderDevice* device = ShapeDevice()) device->FrameRect(pen_.X, pen_.Y, w, h);
}

void Canvas::FillPolygon(const RenderPoint* points, int count) {
    if (points == nullptr || count <= 0 || !Drawable()) return;
    std::vector<RenderPoint> moved(points, points + count);
    for (RenderPoint& point : moved) {
        point.x = range_math::SatSum(point.x, owner_->Left);
        point.y = range_math::SatSum(point.y, owner_->Top);
    }
    ApplyColor();
    Device()->FillPolygon(moved.data(), count);
}

void Canvas::DrawBevel(int w, int h, bool sunken) {
    if (!(Color.A > 0.0f && Opacity > 0.0f)) return;
    RenderDevice* device = Device();
    if (device == nullptr) return;
    const float alpha = Color.A * 0.5f;
    const float innerAlpha = alpha * 0.75f;
    std::uint32_t packed[4];
    PackBevelColors(Color, sunken, packed);
    enum { kLight, kLightInner, kDark, kDarkInner };

    // The corners in desktop coordinates, each sum clamped once, before any
    // device call (the device could not then be assumed to leave the owner's
    // geometry alone, so it would be read again for every line).
    using range_math::SatSum;
    const int left = owner_->Left;
    const int top = owner_->Top;
    const int right = SatSum(left, w);
    const int bottom = SatSum(top, h);
    const int innerLeft = SatSum(left, 1);
    const int innerTop = SatSum(top, 1);
    const int innerRight = SatSum(left, w, -1);
    const int innerBottom = SatSum(top, h, -1);

    // Each edge is two lines in one colour. A colour whose alpha comes out 0
    // draws nothing, as a line drawn through the pen would.
    auto edge = [device](std::uint32_t color, float edgeAlpha, int x1, int y1, int x2, int y2, int x3, int y3) {
        if (!(edgeAlpha > 0.0f)) return;
        device->SetColor(color);
        device->DrawLine(x1, y1, x2, y2);
        device->DrawLine(x2, y2, x3, y3);
    };
    edge(packed[kLight], alpha, left, bottom, left, top, right, top);
    edge(packed[kLightInner], innerAlpha, innerLeft, innerBottom, innerLeft, innerTop, innerRight, innerTop);
    edge(packed[kDark], alpha, right, top, right, bottom, left, bottom);
    edge(packed[kDarkInner], innerAlpha, innerRight, innerTop, innerRight, innerBottom, innerLeft, innerBottom);
    // The pen ends where the last line ended.
    SetPen(innerLeft, innerBottom);
}

void Canvas::DrawTexture(int w, int h, Image* image) {
    RenderDevice* device = Device();
    if (device == nullptr || image == nullptr) return;
    Texture* texture = image->GetTexture();
    if (texture == nullptr) return;
    ApplyColor();
    const RenderRect destination{pen_.X, pen_.Y, range_math::SatSum(pen_.X, w),
                                 range_math::SatSum(pen_.Y, h)};
    device->DrawTexture(texture, nullptr, &destination);
}

PartSource Canvas::SourceOf(const UVRect& part, int textureWidth, int textureHeight) {
    PartSource source;
    SourceRect(part, textureWidth, textureHeight, source.Rect);
    source.TextureWidth = textureWidth;
    source.TextureHeight = textureHeight;
    return source;
}

void Canvas::DrawBitmap(const DesignerBitmap& bitmap, const UVRect& uv, bool tint, int stretchWidth,
                        int stretchHeight) {
    DrawPicture(bitmap, uv, tint, stretchWidth, stretchHeight, nullptr);
}

void Canvas::DrawImagePart(const DesignerBitmap& bitmap, const UVRect& part, const PartSource& source,
                           bool tint) {
    DrawPicture(bitmap, part, tint, owner_->Width, owner_->Height, &source);
}

inline void Canvas::DrawPicture(const DesignerBitmap& bitmap, const UVRect& uv, bool tint, int stretchWidth,
                                int stretchHeight, const PartSource* knownSource) {
    RenderDevice* device = Device();
    if (device == nullptr || bitmap.Image == nullptr) return;
    Image& image = *bitmap.Image;
    Texture* texture = image.GetTexture();
    if (texture == nullptr) return;

    // Both rectangles and the colour are worked out before the first device
    // call, so little has to live across it.
    float alpha = 0.0f;
    const std::uint32_t color = PictureColor(bitmap.Color, tint ? &Color : nullptr, Opacity, alpha);
    RenderRect source;
    const int textureWidth = texture->GetWidth();
    const int textureHeight = texture->GetHeight();
    if (knownSource != nullptr && knownSource->TextureWidth == textureWidth &&
        knownSource->TextureHeight == textureHeight) [[likely]] {
        source = knownSource->Rect;
    } else {
        SourceRect(uv, textureWidth, textureHeight, source);
    }
    RenderRect destination;
    DestinationRect(pen_.X, pen_.Y, bitmap.Stretch, stretchWidth, stretchHeight, image, uv, destination);
    device->SetColor(color);

    // An opaque, unblended, untransformed picture (the usual one) leaves the
    // texture and the device as they are. Flip and Rotation are tested as
    // one word of zero bits; a Rotation of -0 goes the long way, which draws
    // it untransformed too.
    if (alpha >= 1.0f && !bitmap.Brightness && FlipAndRotationZero(bitmap)) {
        device->DrawTexture(texture, &source, &destination);
        return;
    }
    DrawWithState(*device, *texture, bitmap, alpha, source, destination);
}

void Canvas::DrawWithState(RenderDevice& device, Texture& texture, const DesignerBitmap& bitmap, float alpha,
                           const RenderRect& source, const RenderRect& destination) {
    DrawStateGuard guard(device, texture);
    if (alpha < 1.0f) guard.SetBlendMode(1);
    if (bitmap.Brightness) guard.SetBlendMode(2);
    if (bitmap.Flip != 0 || bitmap.Rotation != 0.0f) {
        const float scaleX = bitmap.Flip == 1 ? -1.0f : 1.0f;
        const float scaleY = bitmap.Flip == 2 ? -1.0f : 1.0f;
        // The centre's sums in 64 bits: edges near the int range's ends
        // would overflow an int.
        guard.SetTransform(scaleX, scaleY, bitmap.Rotation,
                           static_cast<float>(std::int64_t{destination.left} + destination.right) / 2.0f,
                           static_cast<float>(std::int64_t{destination.top} + destination.bottom) / 2.0f);
    }
    device.DrawTexture(&texture, &source, &destination);
}

bool Canvas::MeasureText(std::string_view text, int& width, int& height) {
    RenderDevice* device = Device();
    if (device == nullptr) return false;
    device->SelectFont(Font.Face, Font.Size, Font.MeasureStyle());
    return device->MeasureText(text, width, height);
}

bool Canvas::GetCharSize(int& width, int& height) { return MeasureText("W", width, height); }

bool Canvas::DrawText(std::string_view text) {
    if (text.empty() || text == " ") return true;
    RenderDevice* device = Device();
    if (device == nullptr) return false;
    ApplyColor();
    device->SelectFont(Font.Face, Font.Size, Font.StyleBits());
    int width = 0;
    int height = 0;
    // Only an alignment other than left and top needs the text's size.
    const bool aligned = Font.HAlign == 1 || Font.HAlign == 2 || Font.VAlign == 2 || Font.VAlign == 3;
    if (aligned) device->MeasureText(text, width, height);

    int x = pen_.X;
    int y = pen_.Y;
    if (Font.HAlign == 1) x -= width;
    if (Font.HAlign == 2) x -= width / 2;
    if (Font.VAlign == 2) {
        y -= height;
    } else if (Font.VAlign == 3 || (Font.VAlign == 0 && Font.HAlign == 2)) {
        y -= height / 2;
    }
    device->SetTextColors(PackColor(WithAlpha(Font.Color, Font.Color.A * Opacity)),
                          PackColor(WithAlpha(Font.ShadowColor, Font.ShadowColor.A * Opacity)));
    return device->DrawText(text, x, y);
}
