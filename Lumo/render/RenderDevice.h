// The drawing device everything in the toolkit draws through: it keeps the
// drawing state callers set before they draw (surface size, viewport, clip,
// colour, a 2-D scale and rotation) and makes the textures pictures live in.
// A concrete device (OpenGL ES 2 in the program, an in-memory recorder in the
// tests) supplies the pure virtual operations.
//
// Coordinates are integer pixels from the viewport's top-left corner, x right
// and y down. Colours are packed 0xAABBGGRR (red in the lowest byte).
#pragma once

#include "plat/window.h"

#include <cstdint>

class Texture;

// Rectangles are left, top, right, bottom (right and bottom exclusive); the
// toolkit shares the platform layer's plain rectangle and point.
using RenderRect = plat::Rect;
using RenderPoint = plat::Point;

class RenderDevice {
public:
    RenderDevice() = default;
    virtual ~RenderDevice();
    RenderDevice(const RenderDevice&) = delete;
    RenderDevice& operator=(const RenderDevice&) = delete;

    // The toolkit's current device, read by images and canvases; null until the
    // host sets one. A device that is destroyed while current clears it.
    static RenderDevice* GetCurrent();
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
    virtual void DrawLine(int x1, int y1, int x2, int y2) = 0;
    // A closed outline through the points.
    virtual void DrawLineLoop(const RenderPoint* points, int count) = 0;
    virtual void FrameRect(int x, int y, int w, int h);
    virtual void FillRect(int x, int y, int w, int h) = 0;
    // A convex fan from the first point.
    virtual void FillPolygon(const RenderPoint* points, int count) = 0;
    virtual Texture* CreateTexture() = 0;

    void GetSize(int& width, int& height) const;
    const RenderRect& GetViewport() const { return viewport_; }
    // Relative to the viewport's top-left corner.
    const RenderRect& GetClip() const { return clip_; }
    std::uint32_t GetColor() const { return color_; }
    void GetScale(float& sx, float& sy) const;
    void GetRotation(float& degrees, float& centerX, float& centerY) const;

    // Applies the current scale and rotation in place to `count` float (x, y)
    // pairs, `stride` bytes apart.
    void TransformPoints(float* points, int count, int stride) const;

protected:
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
};
