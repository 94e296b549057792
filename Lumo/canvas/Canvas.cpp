#include "canvas/Canvas.h"

#include "controls/RangeMath.h"
#include "image/Image.h"
#include "render/Texture.h"

#include <utility>
#include <vector>

namespace {

RenderDevice* Device() { return RenderDevice::GetCurrent(); }

ColorRGBA WithAlpha(ColorRGBA color, float alpha) {
    color.A = alpha;
    return color;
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

void Canvas::MoveTo(int x, int y) {
    penX_ = range_math::SatSum(x, owner_->Left);
    penY_ = range_math::SatSum(y, owner_->Top);
}

void Canvas::LineTo(int x, int y) {
    if (!Drawable()) return;
    ApplyColor();
    const int toX = range_math::SatSum(x, owner_->Left);
    const int toY = range_math::SatSum(y, owner_->Top);
    Device()->DrawLine(penX_, penY_, toX, toY);
    penX_ = toX;
    penY_ = toY;
}

void Canvas::SetClipRect(const RenderRect* rect) {
    RenderDevice* device = Device();
    if (device == nullptr) return;
    if (rect == nullptr) {
        device->SetClip(nullptr);
        return;
    }
    const RenderRect moved{range_math::SatSum(rect->left, owner_->Left), range_math::SatSum(rect->top, owner_->Top),
                           range_math::SatSum(rect->right, owner_->Left),
                           range_math::SatSum(rect->bottom, owner_->Top)};
    device->SetClip(&moved);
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

RenderDevice* Canvas::ShapeDevice() {
    if (!(Color.A > 0.0f && Opacity > 0.0f)) return nullptr;
    RenderDevice* device = Device();
    if (device != nullptr) device->SetColor(PackColor(Color));
    return device;
}

void Canvas::FillRect(int w, int h) {
    if (RenderDevice* device = ShapeDevice()) device->FillRect(penX_, penY_, w, h);
}

void Canvas::FrameRect(int w, int h) {
    if (RenderDevice* device = ShapeDevice()) device->FrameRect(penX_, penY_, w, h);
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
    const ColorRGBA& c = Color;
    ColorRGBA light{c.R + 0.5f, c.G + 0.5f, c.B + 0.5f, c.A * 0.5f};
    ColorRGBA dark{c.R - 0.5f, c.G - 0.5f, c.B - 0.5f, c.A * 0.5f};
    if (sunken) std::swap(light, dark);

    // Each edge is two lines in one colour: the outer edges in full, the
    // inner ones at three quarters of their alpha. A colour whose alpha
    // comes out 0 draws nothing, as a line drawn through the pen would.
    const int x = owner_->Left;
    const int y = owner_->Top;
    using range_math::SatSum;
    auto edge = [&](const ColorRGBA& color, std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2,
                    std::int64_t x3, std::int64_t y3) {
        if (!(color.A > 0.0f)) return;
        device->SetColor(PackColor(color));
        device->DrawLine(SatSum(x, x1), SatSum(y, y1), SatSum(x, x2), SatSum(y, y2));
        device->DrawLine(SatSum(x, x2), SatSum(y, y2), SatSum(x, x3), SatSum(y, y3));
    };
    const std::int64_t w1 = std::int64_t{w} - 1;
    const std::int64_t h1 = std::int64_t{h} - 1;
    edge(light, 0, h, 0, 0, w, 0);
    edge(WithAlpha(light, light.A * 0.75f), 1, h1, 1, 1, w1, 1);
    edge(dark, w, 0, w, h, 0, h);
    edge(WithAlpha(dark, dark.A * 0.75f), w1, 1, w1, h1, 1, h1);
    // The pen ends where the last line ended.
    penX_ = SatSum(x, 1);
    penY_ = SatSum(y, h1);
}

void Canvas::DrawTexture(int w, int h, Image* image) {
    RenderDevice* device = Device();
    if (device == nullptr || image == nullptr) return;
    Texture* texture = image->GetTexture();
    if (texture == nullptr) return;
    ApplyColor();
    const RenderRect destination{penX_, penY_, range_math::SatSum(penX_, w), range_math::SatSum(penY_, h)};
    device->DrawTexture(texture, nullptr, &destination);
}

void Canvas::DrawImage(const DesignerBitmap& bitmap, bool tint) {
    DrawBitmap(bitmap, tint, owner_->Width, owner_->Height);
}

void Canvas::DrawImageSized(int w, int h, const DesignerBitmap& bitmap, bool tint) { DrawBitmap(bitmap, tint, w, h); }

void Canvas::DrawBitmap(const DesignerBitmap& bitmap, bool tint, int stretchWidth, int stretchHeight) {
    RenderDevice* device = Device();
    if (device == nullptr || bitmap.Image == nullptr) return;
    Image& image = *bitmap.Image;
    Texture* texture = image.GetTexture();
    if (texture == nullptr) return;

    ColorRGBA color = bitmap.Color;
    if (tint) color = ColorRGBA{color.R * Color.R, color.G * Color.G, color.B * Color.B, color.A * Color.A};
    const float alpha = color.A * Opacity;
    device->SetColor(PackRgba(WithAlpha(color, alpha)));

    DrawStateGuard guard(*device, *texture);
    if (alpha < 1.0f) guard.SetBlendMode(1);
    if (bitmap.Brightness) guard.SetBlendMode(2);

    const UVRect& uv = bitmap.UV;
    const int textureWidth = texture->GetWidth();
    const int textureHeight = texture->GetHeight();
    const RenderRect source{TruncateToInt(uv.U * textureWidth), TruncateToInt(uv.V * textureHeight),
                            TruncateToInt((uv.U + uv.Width) * textureWidth + 0.5f),
                            TruncateToInt((uv.V + uv.Height) * textureHeight + 0.5f)};
    RenderRect destination{penX_, penY_, 0, 0};
    if (bitmap.Stretch) {
        destination.right = range_math::SatSum(penX_, stretchWidth);
        destination.bottom = range_math::SatSum(penY_, stretchHeight);
    } else {
        destination.right = TruncateToInt(penX_ + image.GetWidth() * uv.Width);
        destination.bottom = TruncateToInt(penY_ + image.GetHeight() * uv.Height);
    }

    if (bitmap.Flip == 0 && bitmap.Rotation == 0.0f) {
        device->DrawTexture(texture, &source, &destination);
        return;
    }
    const float scaleX = bitmap.Flip == 1 ? -1.0f : 1.0f;
    const float scaleY = bitmap.Flip == 2 ? -1.0f : 1.0f;
    guard.SetTransform(scaleX, scaleY, bitmap.Rotation,
                       static_cast<float>(destination.left + destination.right) / 2.0f,
                       static_cast<float>(destination.top + destination.bottom) / 2.0f);
    device->DrawTexture(texture, &source, &destination);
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

    int x = penX_;
    int y = penY_;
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
