// The drawing device everything in the toolkit draws through: it keeps the
// drawing state callers set before they draw (surface size, viewport, clip,
// colour, a 2-D scale and rotation, the selected font and text colours),
// makes the textures pictures live in, and turns text into textures through
// its glyph sources (ShapeFont), caching each rendered string. A concrete
// device (OpenGL ES 2 in the program, an in-memory recorder in the tests)
// supplies the pure virtual operations.
//
// Coordinates are integer pixels from the viewport's top-left corner, x right
// and y down. Colours are packed 0xAABBGGRR (red in the lowest byte).
#pragma once

#include "font/ShapeFont.h"
#include "plat/window.h"
#include "render/FrameDigest.h"
#include "render/TextCache.h"
#include "render/TextMeasureCache.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class Texture;

// Rectangles are left, top, right, bottom (right and bottom exclusive); the
// toolkit shares the platform layer's plain rectangle and point.
using RenderRect = plat::Rect;

// The smallest rectangle holding both.
inline RenderRect BoundingRect(const RenderRect& a, const RenderRect& b) {
    return RenderRect{a.left < b.left ? a.left : b.left, a.top < b.top ? a.top : b.top,
                      a.right > b.right ? a.right : b.right, a.bottom > b.bottom ? a.bottom : b.bottom};
}
using RenderPoint = plat::Point;

// A vertex of a coloured primitive: a position in viewport pixels and a
// packed colour.
struct ColoredVertex {
    float x = 0.0f;
    float y = 0.0f;
    std::uint32_t color = 0;
};

// A vertex of a textured primitive: a position and texture coordinates (0-1).
struct TexturedVertex {
    float x = 0.0f;
    float y = 0.0f;
    float u = 0.0f;
    float v = 0.0f;
};

// Primitive modes of the vertex operations (the OpenGL ES numbering).
namespace render_mode {
constexpr int kPoints = 0;
constexpr int kLines = 1;
constexpr int kLineLoop = 2;
constexpr int kLineStrip = 3;
constexpr int kTriangles = 4;
constexpr int kTriangleStrip = 5;
constexpr int kTriangleFan = 6;
}  // namespace render_mode

class RenderDevice {
public:
    RenderDevice() { NewMeasureEpoch(); }
    // ReleaseFonts, then ClearFonts.
    virtual ~RenderDevice();
    RenderDevice(const RenderDevice&) = delete;
    RenderDevice& operator=(const RenderDevice&) = delete;

    // The toolkit's current device, read by images and canvases; null until the
    // host sets one. A device that is destroyed while current clears it.
    // Inline: every canvas operation asks for it.
    static RenderDevice* GetCurrent() { return current_.load(std::memory_order_acquire); }
    static void SetCurrent(RenderDevice* device);

    virtual bool Init(void* nativeWindow) = 0;
    // Frees every device resource.
    virtual void Release() = 0;
    virtual void Reserved() = 0;
    virtual void SetSize(int width, int height);
    // With none the viewport is the whole surface.
    virtual void SetViewport(const RenderRect* rect);
    virtual void Clear(std::uint32_t color) = 0;
    virtual void BeginFrame() = 0;
    virtual void EndFrame() = 0;
    // Draws the source part of the texture (all of it with none) into the
    // destination (the whole viewport with none).
    virtual bool DrawTexture(Texture* texture, const RenderRect* source, const RenderRect* destination) = 0;
    // The whole texture at its own size.
    virtual bool DrawTextureAt(Texture* texture, int x, int y) = 0;
    // Clamps the clip into the viewport (none: the whole viewport). Always true.
    virtual bool SetClip(const RenderRect* rect);
    virtual void SetColor(std::uint32_t color);
    virtual void SetScale(float sx, float sy);
    // The angle is kept as its remainder modulo 360, with the angle's sign.
    virtual void SetRotation(float degrees, float centerX, float centerY);
    // The current font becomes the first of the list that accepts the face
    // and size; false when none does.
    virtual bool SelectFont(std::string_view face, int size, int style);
    virtual void SetTextColors(std::uint32_t textColor, std::uint32_t shadowColor);
    // x multiplies every font size when a font is made; y is only kept.
    virtual void SetTextScale(float sx, float sy);
    // Takes ownership; a font already in the list moves to its front, a new
    // one goes to the front with the device's glyph bitmap size.
    virtual void AddFont(ShapeFont* font);
    // Deletes every font; no font is current afterwards.
    virtual void ClearFonts();
    virtual void DrawLine(int x1, int y1, int x2, int y2) = 0;
    // A closed outline through the points.
    virtual void DrawLineLoop(const RenderPoint* points, int count) = 0;
    virtual void FrameRect(int x, int y, int w, int h);
    virtual void FillRect(int x, int y, int w, int h) = 0;
    // A convex fan from the first point.
    virtual void FillPolygon(const RenderPoint* points, int count) = 0;
    // Draws the text with its top-left corner at (x, y) in the current font
    // and text colour, rendering it first when it is not cached. False when
    // nothing was drawn (no font, or a text the font cannot measure).
    virtual bool DrawText(std::string_view text, int x, int y);
    // The text's size in the current font (the height positive).
    virtual bool MeasureText(std::string_view text, int& width, int& height);
    virtual Texture* CreateTexture() = 0;
    // Vertices with their own colours as one primitive of the mode; nothing
    // for a count of 0 or less or an unknown mode. A device that cannot draw
    // primitives draws nothing.
    virtual void DrawColoredVertices(const ColoredVertex* vertices, int count, int mode);
    // Vertices textured with the texture, multiplied by the tint (packed).
    virtual void DrawTexturedVertices(Texture* texture, const TexturedVertex* vertices, int count, int mode,
                                      std::uint32_t tint);
    // The width of the line primitives, in pixels (at least 1).
    virtual void SetLineWidth(float width);
    float GetLineWidth() const { return lineWidth_; }

    void GetSize(int& width, int& height) const;
    const RenderRect& GetViewport() const { return viewport_; }
    // Relative to the viewport's top-left corner.
    const RenderRect& GetClip() const { return clip_; }
    std::uint32_t GetColor() const { return color_; }
    void GetScale(float& sx, float& sy) const;
    void GetRotation(float& degrees, float& centerX, float& centerY) const;
    void GetTextScale(float& sx, float& sy) const;
    // Changes whenever a measured text's size may have changed with it (a font
    // added, removed or set up again, another text scale); no two devices
    // share a value. Callers that keep measured widths check it.
    std::uint64_t MeasureEpoch() const { return measureEpoch_; }

    // Empties the text cache, keeps the limit (0 or less: no limit) and gives
    // every font a glyph bitmap of the given size; then registers the private
    // font file "qmf.dat" of the current folder and, when that worked, switches
    // font smoothing on until ReleaseFonts. Always true.
    bool ResetFonts(int glyphWidth, int glyphHeight, int cacheLimit);
    // Frees the text cache; unregisters the private font file and puts the
    // earlier font smoothing back. The fonts stay in the list.
    void ReleaseFonts();

    const std::string& GetFontFace() const { return fontFace_; }
    int GetFontSize() const { return fontSize_; }
    int GetFontStyle() const { return fontStyle_; }
    ShapeFont* GetCurrentFont() const { return currentFont_; }
    std::size_t GetFontCount() const { return fonts_.size(); }
    std::uint32_t GetTextColor() const { return textColor_; }
    std::uint32_t GetShadowColor() const { return shadowColor_; }
    const TextCache& GetTextCache() const { return textCache_; }
    int GetTextCacheLimit() const { return textCacheLimit_; }
    // The most pixel bytes the text cache's strips may hold; 0: no bound.
    void SetTextCacheByteLimit(std::size_t bytes) { textCacheByteLimit_ = bytes; }
    std::size_t GetTextCacheByteLimit() const { return textCacheByteLimit_; }
    static constexpr std::size_t kDefaultTextCacheBytes = std::size_t{64} << 20;
    bool IsPrivateFontRegistered() const { return privateFontRegistered_; }

    // Applies the current scale and rotation in place to `count` float (x, y)
    // pairs, `stride` bytes apart.
    void TransformPoints(float* points, int count, int stride) const;

    // Dry frames. A device that keeps a digest of what each frame draws (from
    // its Clear on) can draw a frame dry: until EndDryFrame its drawing calls
    // reach the digest and nothing else (textures are still made and
    // filled), and afterwards its drawing state (viewport, clip, colour,
    // scale, rotation, line width) is what it was before. A host that
    // compares a dry frame's digest with the last frame it drew need not
    // draw a frame that shows nothing new. BeginDryFrame answers false, and
    // changes nothing, on a device without a digest.
    // The part of the window a frame redraws (viewport pixels); none: all of
    // it. The drawing calls still run (and reach the digest) but change no
    // pixel outside it, so a frame that changes a small box costs that box.
    virtual void SetDamage(const RenderRect* rect);
    const RenderRect* GetDamage() const { return hasDamage_ ? &damage_ : nullptr; }

    virtual bool BeginDryFrame();
    virtual void EndDryFrame();
    bool IsDryFrame() const { return dry_; }
    // The digest of everything the frame drew, its carets included.
    std::uint64_t GetFrameDigest() const;

    // Text carets. The drawing between BeginCaretDraw and EndCaretDraw is a
    // blinking caret whose own rectangle (desktop pixels) is `rect`: it
    // reaches a digest of its own, so that a host learns from one frame
    // whether it differs from another in its carets alone, and which part of
    // the window they changed (the carets' rectangles of both frames).
    void BeginCaretDraw(const RenderRect& rect);
    void EndCaretDraw();
    // The digest of the frame without its carets.
    std::uint64_t GetDigestWithoutCarets() const { return digest_.Value(); }
    // The smallest rectangle holding every caret the frame drew; false when
    // it drew none.
    bool GetCaretRect(RenderRect& rect) const;

protected:
    virtual bool KeepsFrameDigest() const { return false; }
    // A new frame's digests (at its Clear): nothing drawn, no caret.
    void ResetDigest();
    // The drawing state a draw call meets, into the digest.
    void DigestDrawingState();
    FrameDigest digest_;
    // The carets' drawing, and the frame's digest kept aside while a caret
    // is drawn.
    FrameDigest caretDigest_;
    FrameDigest outsideCaret_;
    bool drawingCaret_ = false;
    // The colour a caret's drawing found, given back after it: the draws
    // after a caret meet the same state whether it showed or not.
    std::uint32_t colorBeforeCaret_ = 0;
    bool hasCaret_ = false;
    RenderRect caretRect_;

    int width_ = 0;
    int height_ = 0;
    RenderRect viewport_;
    RenderRect clip_;
    std::uint32_t color_ = 0xFFFFFFFF;
    float scaleX_ = 1.0f;
    float scaleY_ = 1.0f;
    float rotation_ = 0.0f;
    float rotationCenterX_ = 0.0f;
    float rotationCenterY_ = 0.0f;
    float lineWidth_ = 1.0f;

private:
    struct DrawingState {
        RenderRect viewport;
        RenderRect clip;
        std::uint32_t color = 0;
        float scaleX = 1.0f;
        float scaleY = 1.0f;
        float rotation = 0.0f;
        float rotationCenterX = 0.0f;
        float rotationCenterY = 0.0f;
        float lineWidth = 1.0f;
    };
    bool dry_ = false;
    DrawingState beforeDry_;
    bool hasDamage_ = false;
    RenderRect damage_;

    TextEntry* FindText(std::string_view text);
    // Renders the text with the current font; null when the font cannot.
    std::unique_ptr<TextEntry> RenderText(std::string_view text);
    void CutIntoStrips(ShapeFont& font, TextEntry& entry);
    void DrawEntry(const TextEntry& entry, int x, int y);
    int ScaledFontSize() const;

    std::string fontFace_;
    int fontSize_ = 0;
    int fontStyle_ = 0;
    std::uint32_t textColor_ = 0xFFFFFFFF;
    std::uint32_t shadowColor_ = 0xFF000000;
    float textScaleX_ = 1.0f;
    float textScaleY_ = 1.0f;
    ShapeFont* currentFont_ = nullptr;
    std::vector<std::unique_ptr<ShapeFont>> fonts_;
    int glyphWidth_ = 0;
    int glyphHeight_ = 0;
    int textCacheLimit_ = 200;
    std::size_t textCacheByteLimit_ = kDefaultTextCacheBytes;
    TextCache textCache_;
    // Cleared whenever a font is added, removed or set up again.
    TextMeasureCache measured_;
    void NewMeasureEpoch();
    std::uint64_t measureEpoch_ = 0;
    static inline std::atomic<std::uint64_t> lastMeasureEpoch_{0};
    bool privateFontRegistered_ = false;
    std::string privateFontPath_;
    bool savedFontSmoothing_ = true;

    static inline std::atomic<RenderDevice*> current_{nullptr};
};
