// The OpenGL ES 2 render device: draws into the surface the host has made
// current (EGL set-up and buffer swaps are the host's) with three small GLSL
// programs (textured, masked, vertex colour), a 1 x 1 white texture for
// untextured shapes, and client-side vertex arrays, one draw call per shape.
// It keeps a digest of each frame (what reaches the GL's draw calls: the
// vertices as transformed, the textures' contents, colour, blending, scissor,
// viewport and line width), and draws dry frames (RenderDevice).
#pragma once

#include "render/RenderDevice.h"
#include "render/ShaderProgram.h"

#include <GLES2/gl2.h>

#include <functional>
#include <memory>

class GLES2RenderDevice : public RenderDevice {
public:
    // Answers the native window's client size for Init; the host installs it.
    using WindowSizeQuery = std::function<bool(void* window, int& width, int& height)>;

    GLES2RenderDevice() = default;
    ~GLES2RenderDevice() override;

    // Builds the programs and the white texture, probes the GL's texture
    // limits, sets up fonts (128 x 128 glyph bitmaps, 200 cached texts) and
    // takes the window's size from the host's size query (the size stays
    // as set without one). Releases an earlier Init first.
    bool Init(void* nativeWindow) override;
    void Release() override;
    void Reserved() override {}
    void SetViewport(const RenderRect* rect) override;
    void Clear(std::uint32_t color) override;
    void BeginFrame() override;
    void EndFrame() override;
    bool DrawTexture(Texture* texture, const RenderRect* source, const RenderRect* destination) override;
    bool DrawTextureAt(Texture* texture, int x, int y) override;
    bool SetClip(const RenderRect* rect) override;
    void SetDamage(const RenderRect* rect) override;
    // Blending is on for a colour with alpha below 255, with the standard alpha
    // blend function (so a shape after an additive draw is not additive).
    void SetColor(std::uint32_t color) override;
    void DrawLine(int x1, int y1, int x2, int y2) override;
    void DrawLineLoop(const RenderPoint* points, int count) override;
    void FillRect(int x, int y, int w, int h) override;
    void FillPolygon(const RenderPoint* points, int count) override;
    Texture* CreateTexture() override;
    void DrawColoredVertices(const ColoredVertex* vertices, int count, int mode) override;
    void DrawTexturedVertices(Texture* texture, const TexturedVertex* vertices, int count, int mode,
                              std::uint32_t tint) override;
    void SetLineWidth(float width) override;
    bool BeginDryFrame() override;
    void EndDryFrame() override;

    // The texture's colour with its alpha also taken from the mask, whose
    // coordinates turn by maskAngle degrees about their centre.
    virtual bool DrawTextureMasked(Texture* texture, const RenderRect* source, Texture* mask,
                                   const RenderRect* maskRect, float maskAngle, const RenderRect* destination);
    // Untransformed vertices with texture coordinates (the white texture
    // without a texture), drawn as one primitive of the given GL mode.
    virtual bool DrawTexturedVertices(Texture* texture, const float* positions, int positionStride,
                                      const float* coordinates, int coordinateStride, int count, GLenum mode);
    // Untransformed vertices with a colour each (4 bytes R, G, B, A).
    virtual bool DrawColoredVertices(const float* positions, int positionStride, const std::uint8_t* colors,
                                     int colorStride, int count, GLenum mode);

    void SetWindowSizeQuery(WindowSizeQuery query) { windowSizeQuery_ = std::move(query); }

    // The GL's texture limits, probed by Init and read by every texture
    // upload. Tests and hosts may set them to take the padding and size-cut
    // paths on a GL that would not need them.
    static bool NonPowerOfTwoSupported();
    static int MaxTextureSize();
    static void SetTextureLimits(bool nonPowerOfTwo, int maxTextureSize);

    ShaderProgram* GetTexturedProgram() const { return textured_.get(); }
    ShaderProgram* GetMaskedProgram() const { return masked_.get(); }
    ShaderProgram* GetVertexColorProgram() const { return vertexColor_.get(); }
    GLuint GetWhiteTexture() const { return whiteTexture_; }

protected:
    bool KeepsFrameDigest() const override { return true; }

private:
    void ReleaseObjects();
    // A draw call of the kind into the digest with the state it meets.
    void DigestDraw(int kind);
    // The destination's corners in strip order through the current transform.
    void QuadPositions(const RenderRect& destination, float out[8]) const;
    void ApplyViewport();
    // The scissor of the clip (when one is set) within the frame's damage.
    void ApplyScissor();
    void SetProjection(ShaderProgram* program);
    void MakeWhiteTexture();
    static bool ProbeNonPowerOfTwo();
    // Untextured shape through the current transform.
    void DrawShape(float* points, int count, GLenum mode);
    void DrawVertexArrays(const float* positions, int positionStride, GLint components, GLenum type,
                          const void* values, int valueStride, int count, GLenum mode);

    GLuint whiteTexture_ = 0;
    // The scissor test is on (a clip was set), and its value before a dry frame.
    bool scissorOn_ = false;
    bool scissorBeforeDry_ = false;
    std::unique_ptr<ShaderProgram> textured_;
    std::unique_ptr<ShaderProgram> masked_;
    std::unique_ptr<ShaderProgram> vertexColor_;
    WindowSizeQuery windowSizeQuery_;
};
