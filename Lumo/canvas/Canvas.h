// The drawing context every control owns: a pen, a colour, an opacity and a
// font. Coordinates are relative to the owner's corner (Left, Top) and are
// moved into desktop coordinates before they reach the current render device.
// With no current device nothing is drawn and nothing is measured.
#pragma once

#include "canvas/ControlGeometry.h"
#include "canvas/PackedColor.h"
#include "controls/RangeMath.h"
#include "designer/DesignerBitmap.h"
#include "designer/FontDesc.h"
#include "render/RenderDevice.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

class Image;

// A part's source rectangle in texture pixels, worked out beforehand for a
// texture of TextureWidth x TextureHeight, and its size on screen for a
// picture of PictureWidth x PictureHeight: a sprite sheet's frames never
// change, so these are worked out once, when the sheet is read.
struct PartSource {
    RenderRect Rect{0, 0, 0, 0};
    // -1: worked out for no texture, so never used.
    int TextureWidth = -1;
    int TextureHeight = -1;
    // (0, 0, width, height): an unstretched part's destination is the pen
    // plus this. The draw's own sum, trunc(pen + picture size * part size)
    // in float, gives the same whenever the product is a whole number and
    // it and the pen lie within 2^23 of 0, where every step is exact;
    // PictureWidth and PictureHeight are -1 when the product is not such a
    // number, so the extent is never used.
    RenderRect Extent{0, 0, 0, 0};
    int PictureWidth = -1;
    int PictureHeight = -1;

    bool operator==(const PartSource&) const = default;
};

// A picture's draw worked out once for drawing it at many places in a frame
// (a layout template stamped once per row): its texture, source rectangle
// and colour. Valid while the current device, the bitmap, its image and the
// canvas's opacity stay as they were when it was prepared.
struct PreparedPicture {
    // Null when the draw would draw nothing (no device, image or texture).
    const DesignerBitmap* Bitmap = nullptr;
    RenderDevice* Device = nullptr;
    ::Texture* Texture = nullptr;
    RenderRect Source{0, 0, 0, 0};
    std::uint32_t Color = 0;
    float Alpha = 0.0f;
};

class Canvas {
public:
    // The owner is not owned and must outlive the canvas; a control binds its
    // canvas to itself.
    explicit Canvas(const ControlGeometry* owner) : owner_(owner) {}
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

private:
    // Ahead of the font, beside the colour and opacity: every draw reads
    // them, and a font is large enough to put them on other cache lines.
    const ControlGeometry* owner_;
    struct Pen {
        int X;
        int Y;
    };
    Pen pen_{0, 0};
    // Both pen coordinates in one 8-byte store. Draws read them together (one
    // load where the compiler merges the two), and a load that spans two
    // separate 4-byte stores still in flight waits for both to reach the
    // cache instead of taking them from the stores.
    std::uint64_t PenBits() const {
        std::uint64_t both;
        std::memcpy(&both, &pen_, sizeof(both));
        return both;
    }
    void SetPen(int x, int y) {
        const auto both = std::bit_cast<std::uint64_t>(Pen{x, y});
        std::memcpy(&pen_, &both, sizeof(both));
    }

public:
    // Colour of lines, rectangles, polygons and untinted textures.
    ColorRGBA Color{0.0f, 0.0f, 0.0f, 1.0f};
    // Multiplies the alpha of images and text; 0 or less also stops shapes.
    float Opacity = 1.0f;
    FontDesc Font;

    const ControlGeometry& Owner() const { return *owner_; }
    // The pen in desktop coordinates.
    int PenX() const { return pen_.X; }
    int PenY() const { return pen_.Y; }

    void MoveTo(int x, int y) {
        SetPen(range_math::SatSum(x, owner_->Left), range_math::SatSum(y, owner_->Top));
    }
    void LineTo(int x, int y);
    // Clips the device to the rectangle relative to the owner; none: the
    // whole viewport.
    void SetClipRect(const RenderRect* rect) {
        RenderDevice* device = RenderDevice::GetCurrent();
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
    // The device's clip relative to the owner; empty without a device.
    RenderRect GetClipRect() const;
    // Inline: every text and shape draw starts with it.
    void ApplyColor() {
        if (RenderDevice* device = RenderDevice::GetCurrent()) device->SetColor(PackColor(Color));
    }

    // Shapes at the pen in Color; drawn only while Color's alpha and Opacity
    // are above 0.
    void FillRect(int w, int h) {
        if (RenderDevice* device = ShapeDevice()) device->FillRect(pen_.X, pen_.Y, w, h);
    }
    void FrameRect(int w, int h);
    // Points relative to the owner; nothing for a count of 0 or less.
    void FillPolygon(const RenderPoint* points, int count);
    // Light top-left and dark bottom-right edges, swapped when sunken.
    void DrawBevel(int w, int h, bool sunken);

    // The image's whole texture stretched to w x h at the pen.
    void DrawTexture(int w, int h, Image* image);
    // The bitmap at the pen, tinted with Color when `tint`; stretched
    // bitmaps cover the owner's size.
    void DrawImage(const DesignerBitmap& bitmap, bool tint) {
        DrawBitmap(bitmap, bitmap.UV, tint, owner_->Width, owner_->Height);
    }
    // The same with `part` of the image in place of the bitmap's own UV (an
    // animation's current frame) and `source`, the part's source and extent
    // worked out beforehand (SourceOf). They are taken when the texture and
    // the picture have the sizes they were worked out for; otherwise the
    // rectangles are worked out from `part` as DrawImage does.
    // Defined in canvas/PictureDraw.h, which its callers include: a running
    // animation draws this way every frame, and inlined into its draw the
    // picture's work shares the draw's registers instead of a call frame.
    [[gnu::always_inline]] inline void DrawImagePart(const DesignerBitmap& bitmap, const UVRect& part,
                                                     const PartSource& source, bool tint);
    // DrawImage(bitmap, false) worked out as far as it goes before the pen.
    PreparedPicture PreparePicture(const DesignerBitmap& bitmap) const;
    // MoveTo(0, 0) and DrawImage of the prepared bitmap, untinted: the same
    // device calls, with only the destination worked out per draw. Defined
    // in canvas/PictureDraw.h, which its callers include: it is drawn once
    // per row of a long list.
    [[gnu::always_inline]] inline void DrawPreparedPicture(const PreparedPicture& picture);
    // The source rectangle DrawImage takes for `part` of a texture of the
    // size, and the part's extent for a picture of that size.
    static PartSource SourceOf(const UVRect& part, int textureWidth, int textureHeight);
    // The same with a stretched size of w x h.
    void DrawImageSized(int w, int h, const DesignerBitmap& bitmap, bool tint) {
        DrawBitmap(bitmap, bitmap.UV, tint, w, h);
    }

    // The text's size in Font (bold, italic and underline count). False, with
    // `width` and `height` untouched, without a device or when the device has
    // no font for it.
    bool MeasureText(std::string_view text, int& width, int& height);
    bool GetCharSize(int& width, int& height);
    // The text at the pen, placed by Font's alignments. The empty text and a
    // single space draw nothing and answer true; false without a device.
    bool DrawText(std::string_view text);

private:
    bool Drawable() const;
    // The current device with Color applied, or null when a shape in Color
    // would not show (no device, alpha or opacity 0 or less).
    RenderDevice* ShapeDevice() {
        if (!(Color.A > 0.0f && Opacity > 0.0f)) return nullptr;
        RenderDevice* device = RenderDevice::GetCurrent();
        if (device != nullptr) device->SetColor(PackColor(Color));
        return device;
    }
    void DrawBitmap(const DesignerBitmap& bitmap, const UVRect& uv, bool tint, int stretchWidth,
                    int stretchHeight);
    // The last step of both picture draws, with the rectangles and colour
    // worked out: the colour set and the texture drawn, through
    // DrawWithState when the picture needs the device's state changed.
    // Defined in canvas/PictureDraw.h.
    [[gnu::always_inline]] static inline void DrawPictureAt(RenderDevice& device, Texture& texture,
                                                            const DesignerBitmap& bitmap, std::uint32_t color,
                                                            float alpha, const RenderRect& source,
                                                            const RenderRect& destination);
    // DrawBitmap's draw of a blended, brightened, mirrored or rotated
    // picture: the texture's and the device's state changed around it.
    static void DrawWithState(RenderDevice& device, Texture& texture, const DesignerBitmap& bitmap,
                              float alpha, const RenderRect& source, const RenderRect& destination);
};
