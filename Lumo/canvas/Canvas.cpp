#include "canvas/Canvas.h"

#include "canvas/PictureDraw.h"
#include "controls/RangeMath.h"
#include "image/Image.h"
#include "render/Texture.h"

#include <cstdint>
#include <vector>

using namespace canvas_picture;

namespace {

RenderDevice* Device() { return RenderDevice::GetCurrent(); }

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
    int width = 0;
    int height = 0;
    if (WholeExactProduct(textureWidth, part.Width, width) &&
        WholeExactProduct(textureHeight, part.Height, height)) {
        source.Extent = RenderRect{0, 0, width, height};
        source.PictureWidth = textureWidth;
        source.PictureHeight = textureHeight;
    }
    return source;
}

void Canvas::DrawBitmap(const DesignerBitmap& bitmap, const UVRect& uv, bool tint, int stretchWidth,
                        int stretchHeight) {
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
    SourceRect(uv, texture->GetWidth(), texture->GetHeight(), source);
    RenderRect destination;
    DestinationRect(pen_.X, pen_.Y, bitmap.Stretch, stretchWidth, stretchHeight, image, uv, destination);
    DrawPictureAt(*device, *texture, bitmap, color, alpha, source, destination);
}

PreparedPicture Canvas::PreparePicture(const DesignerBitmap& bitmap) const {
    PreparedPicture picture;
    RenderDevice* device = Device();
    if (device == nullptr || bitmap.Image == nullptr) return picture;
    Texture* texture = bitmap.Image->GetTexture();
    if (texture == nullptr) return picture;
    picture.Bitmap = &bitmap;
    picture.Device = device;
    picture.Texture = texture;
    picture.Color = PictureColor(bitmap.Color, nullptr, Opacity, picture.Alpha);
    SourceRect(bitmap.UV, texture->GetWidth(), texture->GetHeight(), picture.Source);
    return picture;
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
