/*
 * Draws 2D shapes, textures and vertex lists through OpenGL ES 2, from vertex arrays in client
 * memory and with three shader programs. A draw call works out its geometry, feeds it to the frame
 * digest and, in a dry frame, stops there; otherwise it goes on to issue GL calls. Init has to run
 * with a GL context current before anything can be drawn, and Clear starts the digest afresh.
 * Between draws the textured program stays in use, since SetColor and ApplyViewport set its
 * uniforms; a draw that switches programs switches back. Clip, viewport and colour are recorded
 * even in a dry frame, while the matching GL state is left alone.
 */
#include "render/GLES2RenderDevice.h"

#include "controls/RangeMath.h"
#include "render/GLES2Shaders.h"
#include "render/GLES2Texture.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace {

// Shared by all devices in the process and atomic, so the static getters can be called from any
// thread. Until SetTextureLimits runs they read false and 0.
std::atomic<bool> nonPowerOfTwoSupported{false};
std::atomic<int> maxTextureSize{0};

// Attribute slots, which have to agree with the layouts ShaderProgram links with. Slot 1 also
// carries the colours in DrawColoredVertices.
constexpr GLint kTexturePositions = 0;
constexpr GLint kTextureCoordinates = 1;
constexpr GLint kMaskCoordinates = 2;

// A texture this device can draw: one of its own kind that holds a GL texture.
GLES2Texture* Drawable(Texture* texture) {
    // A null texture passes through dynamic_cast as null, so callers need no check of their own.
    // Name 0 is GL's "no texture".
    auto* gles = dynamic_cast<GLES2Texture*>(texture);
    return gles != nullptr && gles->GetName() != 0 ? gles : nullptr;
}

// Acts on whatever texture is bound to the active unit, so callers bind first. The setting belongs
// to the texture object and outlasts the draw.
void SetFilter(GLint filter) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
}

// Mode 1 mixes by source alpha, mode 2 adds the source scaled by its alpha, and other values
// overwrite the target.
void SetBlending(int blendMode) {
    if (blendMode == 1 || blendMode == 2) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, blendMode == 2 ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glDisable(GL_BLEND);
    }
}

std::unique_ptr<ShaderProgram> BuildProgram(const char* vertex, const char* fragment, int layout) {
    auto program = std::make_unique<ShaderProgram>();
    program->Compile(ShaderProgram::kVertexShader, vertex);
    program->Compile(ShaderProgram::kFragmentShader, fragment);
    program->Link(layout);
    return program;
}

struct TexCoords {
    float u0, v0, u1, v1;
};

// Texture coordinates of the source rectangle (the whole picture without one)
// over the texture's allocated size less `inset`, flipped for device textures,
// whose rows are stored bottom-up.
TexCoords CoordinatesOf(const GLES2Texture& texture, const RenderRect* source, float inset) {
    // With 64 allocated columns, a 50 pixel wide picture and an inset of 0.5, u1 is 50 / 63.5,
    // about 0.787. The allocated size is the divisor because a picture may fill just part of its
    // texture.
    const float w = static_cast<float>(texture.GetAllocatedWidth()) - inset;
    const float h = static_cast<float>(texture.GetAllocatedHeight()) - inset;
    TexCoords c{};
    if (source != nullptr) {
        c = {source->left / w, source->top / h, source->right / w, source->bottom / h};
    } else {
        c = {0.0f, 0.0f, texture.GetWidth() / w, texture.GetHeight() / h};
    }
    if (texture.GetDevice() != nullptr) {
        // Top and bottom swap ends: rows from 0 to 0.25 become 1 to 0.75.
        c.v0 = 1.0f - c.v0;
        c.v1 = 1.0f - c.v1;
    }
    return c;
}

void QuadCoordinates(const TexCoords& c, float out[8]) {
    // Top left, bottom left, top right, bottom right: the strip order of QuadPositions. Both must
    // change together or the picture is twisted.
    const float values[8] = {c.u0, c.v0, c.u0, c.v1, c.u1, c.v0, c.u1, c.v1};
    std::copy(values, values + 8, out);
}

// Compares sizes and not places, so a picture that is moved but not scaled does not count as
// different.
bool SizeDiffers(const RenderRect& a, const RenderRect& b) {
    return a.Width() != b.Width() || a.Height() != b.Height();
}

// The kinds of draw call in a frame's digest.
enum DrawKind { kClearKind = 1, kShapeKind, kTextureKind, kMaskedKind, kTexturedVerticesKind, kColoredVerticesKind };

// `size` bytes of each of `count` vertices, `stride` bytes apart.
void DigestStrided(FrameDigest& digest, const void* values, int stride, std::size_t size, int count) {
    const auto* at = static_cast<const unsigned char*>(values);
    // Bytes between one vertex's values and the next are skipped, so unrelated fields in an
    // interleaved vertex do not alter the digest.
    for (int i = 0; i < count; ++i, at += stride) digest.Add(at, size);
}

}  // namespace

GLES2RenderDevice::~GLES2RenderDevice() { Release(); }

bool GLES2RenderDevice::NonPowerOfTwoSupported() { return nonPowerOfTwoSupported.load(); }

int GLES2RenderDevice::MaxTextureSize() { return maxTextureSize.load(); }

void GLES2RenderDevice::SetTextureLimits(bool nonPowerOfTwo, int maxSize) {
    nonPowerOfTwoSupported.store(nonPowerOfTwo);
    maxTextureSize.store(maxSize);
}

bool GLES2RenderDevice::Init(void* nativeWindow) {
    // Drops what an earlier Init built, so a second call does not leak its programs and white
    // texture.
    Release();
    textured_ = BuildProgram(gles2_shaders::kTexturedVertex, gles2_shaders::kTexturedFragment,
                             ShaderProgram::kTexturedLayout);
    textured_->Use();
    masked_ = BuildProgram(gles2_shaders::kMaskedVertex, gles2_shaders::kMaskedFragment,
                           ShaderProgram::kMaskedLayout);
    vertexColor_ = BuildProgram(gles2_shaders::kVertexColorVertex, gles2_shaders::kVertexColorFragment,
                                ShaderProgram::kVertexColorLayout);
    // GL sets uniforms on the program in use, and SetViewport below sends the projection to this
    // one.
    textured_->Use();
    MakeWhiteTexture();
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    SetTextureLimits(ProbeNonPowerOfTwo(), maxSize);
    ResetFonts(128, 128, 200);
    int width = 0;
    int height = 0;
    // Without a query, or when it fails, the size stays as it was. The viewport follows the size
    // because ApplyViewport flips its y with height_.
    if (windowSizeQuery_ && windowSizeQuery_(nativeWindow, width, height)) SetSize(width, height);
    SetViewport(nullptr);
    SetClip(nullptr);
    return true;
}

// One opaque white texel lets plain shapes go through the textured program: sampling it gives 1 in
// every channel, wherever the coordinates fall.
void GLES2RenderDevice::MakeWhiteTexture() {
    glGenTextures(1, &whiteTexture_);
    if (whiteTexture_ == 0) return;
    static constexpr std::uint8_t kWhite[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    glBindTexture(GL_TEXTURE_2D, whiteTexture_);
    // No filter needs setting: the single level of a 1 x 1 texture is already a full mipmap chain,
    // so GL's default filter accepts it. A larger texture would need one.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, kWhite);
}

// Finds out by trying: uploads a 3 x 5 texture, neither side a power of two, and asks GL whether
// it objected. Null pixels reserve storage without copying anything.
bool GLES2RenderDevice::ProbeNonPowerOfTwo() {
    GLuint probe = 0;
    glGenTextures(1, &probe);
    glBindTexture(GL_TEXTURE_2D, probe);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    SetFilter(GL_NEAREST);
    // Clears an error left by earlier calls, which would otherwise be taken for a failed upload.
    glGetError();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 3, 5, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    const bool supported = glGetError() == GL_NO_ERROR;
    glDeleteTextures(1, &probe);
    return supported;
}

void GLES2RenderDevice::ReleaseObjects() {
    textured_.reset();
    masked_.reset();
    vertexColor_.reset();
    if (whiteTexture_ != 0) glDeleteTextures(1, &whiteTexture_);
    // The zeroed name keeps a repeated release from deleting a texture name that GL may have
    // handed out again.
    whiteTexture_ = 0;
}

void GLES2RenderDevice::Release() {
    ReleaseObjects();
    ReleaseFonts();
    ClearFonts();
}

bool GLES2RenderDevice::BeginDryFrame() {
    if (!RenderDevice::BeginDryFrame()) return false;
    // A dry frame's SetClip changes the flag but not GL, so the flag is saved to match GL again
    // afterwards. A refused start leaves the saved value alone.
    scissorBeforeDry_ = scissorOn_;
    return true;
}

void GLES2RenderDevice::EndDryFrame() {
    // Without this check a stray call would overwrite the current flag with an old saved one.
    if (!IsDryFrame()) return;
    RenderDevice::EndDryFrame();
    scissorOn_ = scissorBeforeDry_;
}

void GLES2RenderDevice::QuadPositions(const RenderRect& destination, float out[8]) const {
    const auto left = static_cast<float>(destination.left);
    const auto top = static_cast<float>(destination.top);
    const auto right = static_cast<float>(destination.right);
    const auto bottom = static_cast<float>(destination.bottom);
    const float corners[8] = {left, top, left, bottom, right, top, right, bottom};
    std::copy(corners, corners + 8, out);
    // The corners are transformed here on the CPU, so rotation and the like show up in the
    // positions that callers digest.
    TransformPoints(out, 4, 2 * sizeof(float));
}

// What every draw adds first. The kind keeps two different calls with equal values apart, and the
// state catches a change of clip or drawing state between otherwise equal draws.
void GLES2RenderDevice::DigestDraw(int kind) {
    digest_.Add(kind);
    digest_.Add(scissorOn_);
    DigestDrawingState();
}

void GLES2RenderDevice::SetViewport(const RenderRect* rect) {
    RenderDevice::SetViewport(rect);
    if (!IsDryFrame()) ApplyViewport();
}

void GLES2RenderDevice::ApplyViewport() {
    // GL counts rows from the bottom. In a 600 high target a viewport from 100 to 300 starts at GL
    // row 300 and is 200 high.
    glViewport(viewport_.left, height_ - viewport_.bottom, viewport_.Width(), viewport_.Height());
    // The other two programs get their projection at each draw, once they are in use.
    SetProjection(textured_.get());
}

// Viewport pixels to clip space: x' = 2x / w - 1, y' = 1 - 2y / h.
void GLES2RenderDevice::SetProjection(ShaderProgram* program) {
    const float w = static_cast<float>(viewport_.Width());
    const float h = static_cast<float>(viewport_.Height());
    // An empty viewport keeps the previous matrix and avoids dividing by zero.
    if (program == nullptr || w <= 0 || h <= 0) return;
    // Stored column by column, so the shift of -1, 1 sits in the last four values. For a width of
    // 800, x = 400 lands at 0, the middle of clip space.
    const GLfloat matrix[16] = {2.0f / w, 0, 0, 0, 0, -2.0f / h, 0, 0, 0, 0, 0, 0, -1, 1, 0, 1};
    program->SetUniformMatrix("myPMVMatrix", matrix, 4, 1, false);
}

void GLES2RenderDevice::Clear(std::uint32_t color) {
    // The digest restarts here and not in BeginFrame, so drawing done before Clear leaves no trace
    // in it.
    ResetDigest();
    digest_.Add(int{kClearKind});
    digest_.Add(color);
    digest_.Add(width_);
    digest_.Add(height_);
    if (IsDryFrame()) return;
    // glClear obeys the scissor box. Turning the clip off for a moment lets the clear cover the
    // whole viewport or, when there is damage, the damaged part of it; the second ApplyScissor
    // brings the clip back.
    const bool clipped = scissorOn_;
    scissorOn_ = false;
    ApplyScissor();
    scissorOn_ = clipped;
    // Red is the lowest byte and alpha the highest, so 0xFF0000FF is opaque red.
    glClearColor((color & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f, ((color >> 16) & 0xFF) / 255.0f,
                 (color >> 24) / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    ApplyScissor();
}

void GLES2RenderDevice::BeginFrame() {
    if (!textured_ || IsDryFrame()) return;
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    textured_->Use();
    const GLint unit = 0;
    textured_->SetUniformInts("sampler2d", &unit, 1, 1);
    glActiveTexture(GL_TEXTURE0);
    // With a buffer bound, GL would read the vertex pointers of the draw calls as offsets into
    // that buffer instead of as client memory.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Sends the recorded viewport and projection again, in case GL's state changed between frames.
    ApplyViewport();
    glGetError();
}

void GLES2RenderDevice::EndFrame() {
    if (IsDryFrame()) return;
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    // The test goes off but scissorOn_ keeps its value, so the next ApplyScissor, such as the one
    // in Clear, restores the clip.
    glDisable(GL_SCISSOR_TEST);
    glGetError();
}

bool GLES2RenderDevice::SetClip(const RenderRect* rect) {
    RenderDevice::SetClip(rect);
    // Tracked in dry frames too, because DigestDraw reads it.
    scissorOn_ = rect != nullptr;
    if (!IsDryFrame()) ApplyScissor();
    return true;
}

void GLES2RenderDevice::SetDamage(const RenderRect* rect) {
    RenderDevice::SetDamage(rect);
    if (!IsDryFrame()) ApplyScissor();
}

// Merges clip and damage into GL's one scissor box. Both are taken relative to the viewport's top
// left corner; with neither set, the test is off.
void GLES2RenderDevice::ApplyScissor() {
    const RenderRect* damage = GetDamage();
    if (!scissorOn_ && damage == nullptr) {
        glDisable(GL_SCISSOR_TEST);
        return;
    }
    RenderRect box = scissorOn_ ? clip_ : RenderRect{0, 0, viewport_.Width(), viewport_.Height()};
    if (damage != nullptr) {
        box.left = std::max(box.left, damage->left);
        box.top = std::max(box.top, damage->top);
        // Keeps the box from turning inside out, as glScissor rejects a negative size. A clip of 0
        // to 50 and damage of 80 to 120 give left 80 and right 80: nothing is drawn.
        box.right = std::max(box.left, std::min(box.right, damage->right));
        box.bottom = std::max(box.top, std::min(box.bottom, damage->bottom));
    }
    glEnable(GL_SCISSOR_TEST);
    // Flipped to GL's bottom-up rows: with height 600, viewport top 100 and a box from 20 to 60,
    // the box starts at GL row 440 and is 40 high.
    glScissor(viewport_.left + box.left, height_ - viewport_.top - box.bottom, box.Width(), box.Height());
}

void GLES2RenderDevice::SetColor(std::uint32_t color) {
    RenderDevice::SetColor(color);
    if (IsDryFrame()) return;
    // An opaque colour needs no mixing with the target, so blending is on just for alpha below
    // 255.
    if ((color >> 24) < 255) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glDisable(GL_BLEND);
    }
    if (!textured_) return;
    const GLfloat rgba[4] = {(color & 0xFF) / 255.0f, ((color >> 8) & 0xFF) / 255.0f,
                             ((color >> 16) & 0xFF) / 255.0f, (color >> 24) / 255.0f};
    textured_->SetUniformFloats("myVertexColor", rgba, 4, 1);
}

// Overwrites `points` with the transformed positions, so callers pass a scratch array. GL reads it
// during glDrawArrays, and it need not live longer.
void GLES2RenderDevice::DrawShape(float* points, int count, GLenum mode) {
    TransformPoints(points, count, 2 * sizeof(float));
    DigestDraw(kShapeKind);
    digest_.Add(mode);
    digest_.Add(points, static_cast<std::size_t>(count) * 2 * sizeof(float));
    if (IsDryFrame()) return;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, whiteTexture_);
    glVertexAttribPointer(kTexturePositions, 2, GL_FLOAT, GL_FALSE, 2 * sizeof(float), points);
    glEnableVertexAttribArray(kTexturePositions);
    glDrawArrays(mode, 0, count);
    glDisableVertexAttribArray(kTexturePositions);
}

void GLES2RenderDevice::DrawLine(int x1, int y1, int x2, int y2) {
    // The half pixel puts the line through pixel centres instead of along their edges.
    float points[4] = {x1 + 0.5f, y1 + 0.5f, x2 + 0.5f, y2 + 0.5f};
    // A loop of two points runs there and back. GL leaves out a segment's last pixel, and the way
    // back covers it.
    DrawShape(points, 2, GL_LINE_LOOP);
}

void GLES2RenderDevice::DrawLineLoop(const RenderPoint* points, int count) {
    if (points == nullptr || count <= 0) return;
    std::vector<float> values(static_cast<std::size_t>(count) * 2);
    for (int i = 0; i < count; ++i) {
        values[2 * i] = points[i].x + 0.5f;
        values[2 * i + 1] = points[i].y + 0.5f;
    }
    // The loop also joins the last point to the first, so callers need not repeat it.
    DrawShape(values.data(), count, GL_LINE_LOOP);
}

void GLES2RenderDevice::FillRect(int x, int y, int w, int h) {
    // No half pixel here, since a filled area is bounded by pixel edges: x = 10 and w = 5 span 10
    // to 15 and cover pixels 10 to 14. The saturating sum keeps a huge width from wrapping to a
    // negative edge.
    const auto right = static_cast<float>(range_math::SatSum(x, w));
    const auto bottom = static_cast<float>(range_math::SatSum(y, h));
    float points[8] = {static_cast<float>(x), static_cast<float>(y), static_cast<float>(x), bottom,
                       right,                 static_cast<float>(y), right,                 bottom};
    DrawShape(points, 4, GL_TRIANGLE_STRIP);
}

void GLES2RenderDevice::FillPolygon(const RenderPoint* points, int count) {
    if (points == nullptr || count <= 0) return;
    std::vector<float> values(static_cast<std::size_t>(count) * 2);
    for (int i = 0; i < count; ++i) {
        values[2 * i] = static_cast<float>(points[i].x);
        values[2 * i + 1] = static_cast<float>(points[i].y);
    }
    // A fan joins every triangle to the first point, so the outline has to be convex, or at least
    // wholly visible from that point.
    DrawShape(values.data(), count, GL_TRIANGLE_FAN);
}

bool GLES2RenderDevice::DrawTexture(Texture* texture, const RenderRect* source, const RenderRect* destination) {
    GLES2Texture* gles = Drawable(texture);
    if (gles == nullptr) return false;
    const RenderRect dst = destination ? *destination : RenderRect{0, 0, viewport_.Width(), viewport_.Height()};
    float coordinates[8];
    QuadCoordinates(CoordinatesOf(*gles, source, 0.5f), coordinates);
    const RenderRect src = source ? *source : RenderRect{0, 0, gles->GetWidth(), gles->GetHeight()};
    // At original size and without rotation, nearest sampling copies texels exactly; otherwise
    // linear sampling smooths the result.
    const bool filtered = SizeDiffers(src, dst) || rotation_ != 0.0f;
    float positions[8];
    QuadPositions(dst, positions);
    DigestDraw(kTextureKind);
    digest_.Add(gles->GetContentId());
    digest_.Add(gles->GetBlendMode());
    digest_.Add(filtered);
    digest_.Add(coordinates, sizeof coordinates);
    digest_.Add(positions, sizeof positions);
    // Returns what the real draw would, so callers take the same path in a dry frame.
    if (IsDryFrame()) return true;

    SetBlending(gles->GetBlendMode());
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, gles->GetName());
    glVertexAttribPointer(kTexturePositions, 2, GL_FLOAT, GL_FALSE, 0, positions);
    glVertexAttribPointer(kTextureCoordinates, 2, GL_FLOAT, GL_FALSE, 0, coordinates);
    glEnableVertexAttribArray(kTexturePositions);
    glEnableVertexAttribArray(kTextureCoordinates);
    if (filtered) SetFilter(GL_LINEAR);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // Put back because the filter stays with the texture and would blur a later draw at original
    // size.
    if (filtered) SetFilter(GL_NEAREST);
    glDisableVertexAttribArray(kTexturePositions);
    glDisableVertexAttribArray(kTextureCoordinates);
    glDisable(GL_BLEND);
    return true;
}

bool GLES2RenderDevice::DrawTextureAt(Texture* texture, int x, int y) {
    // Needed before DrawTexture's own check, because the size is read here first.
    if (texture == nullptr) return false;
    const RenderRect destination{x, y, range_math::SatSum(x, texture->GetWidth()),
                                 range_math::SatSum(y, texture->GetHeight())};
    return DrawTexture(texture, nullptr, &destination);
}

bool GLES2RenderDevice::DrawTextureMasked(Texture* texture, const RenderRect* source, Texture* mask,
                                          const RenderRect* maskRect, float maskAngle,
                                          const RenderRect* destination) {
    GLES2Texture* gles = Drawable(texture);
    if (gles == nullptr) return false;
    GLES2Texture* maskTexture = Drawable(mask);
    // Without a usable mask the picture is drawn plain. The result is true whatever DrawTexture
    // returned, and this path works even without the masked program.
    if (maskTexture == nullptr) {
        DrawTexture(texture, source, destination);
        return true;
    }
    if (!masked_) return false;
    const RenderRect dst = destination ? *destination : RenderRect{0, 0, viewport_.Width(), viewport_.Height()};
    float colorCoordinates[8];
    QuadCoordinates(CoordinatesOf(*gles, source, 0.0f), colorCoordinates);
    const TexCoords m = CoordinatesOf(*maskTexture, maskRect, 0.0f);
    float maskCoordinates[8];
    QuadCoordinates(m, maskCoordinates);
    if (maskAngle != 0.0f) {
        // The TransformPoints rule at scale 1, about the coordinates' centre.
        const double theta = maskAngle * 3.1415927 / 180.0;
        const float c = static_cast<float>(std::cos(theta));
        const float s = static_cast<float>(std::sin(theta));
        const float cu = (m.u0 + m.u1) / 2;
        const float cv = (m.v0 + m.v1) / 2;
        for (int i = 0; i < 4; ++i) {
            // At 90 degrees c is 0 and s is 1, so a corner at (0.5, 0) from the centre moves to
            // (0, -0.5).
            const float du = maskCoordinates[2 * i] - cu;
            const float dv = maskCoordinates[2 * i + 1] - cv;
            maskCoordinates[2 * i] = cu + (du * c + dv * s);
            maskCoordinates[2 * i + 1] = cv + (dv * c - du * s);
        }
    }
    const RenderRect maskSource =
        maskRect ? *maskRect : RenderRect{0, 0, maskTexture->GetWidth(), maskTexture->GetHeight()};
    // Judged by the mask's size and not the picture's, because SetFilter below reaches the mask,
    // the texture bound to the active unit.
    const bool filtered = SizeDiffers(maskSource, dst) || rotation_ != 0.0f || maskAngle != 0.0f;

    float positions[8];
    QuadPositions(dst, positions);
    DigestDraw(kMaskedKind);
    digest_.Add(gles->GetContentId());
    digest_.Add(maskTexture->GetContentId());
    digest_.Add(filtered);
    digest_.Add(colorCoordinates, sizeof colorCoordinates);
    digest_.Add(maskCoordinates, sizeof maskCoordinates);
    digest_.Add(positions, sizeof positions);
    if (IsDryFrame()) return true;

    masked_->Use();
    // Projection and colour are sent again here, as SetViewport and SetColor update just the
    // textured program.
    SetProjection(masked_.get());
    const GLfloat rgba[4] = {(color_ & 0xFF) / 255.0f, ((color_ >> 8) & 0xFF) / 255.0f,
                             ((color_ >> 16) & 0xFF) / 255.0f, (color_ >> 24) / 255.0f};
    masked_->SetUniformFloats("myVertexColor", rgba, 4, 1);
    const GLint colorUnit = 0;
    const GLint maskUnit = 1;
    masked_->SetUniformInts("samplerColor", &colorUnit, 1, 1);
    masked_->SetUniformInts("samplerMask", &maskUnit, 1, 1);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, gles->GetName());
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, maskTexture->GetName());
    glVertexAttribPointer(kTexturePositions, 2, GL_FLOAT, GL_FALSE, 0, positions);
    glVertexAttribPointer(kTextureCoordinates, 2, GL_FLOAT, GL_FALSE, 0, colorCoordinates);
    glVertexAttribPointer(kMaskCoordinates, 2, GL_FLOAT, GL_FALSE, 0, maskCoordinates);
    glEnableVertexAttribArray(kTexturePositions);
    glEnableVertexAttribArray(kTextureCoordinates);
    glEnableVertexAttribArray(kMaskCoordinates);
    if (filtered) SetFilter(GL_LINEAR);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    if (filtered) SetFilter(GL_NEAREST);
    glDisableVertexAttribArray(kTexturePositions);
    glDisableVertexAttribArray(kTextureCoordinates);
    glDisableVertexAttribArray(kMaskCoordinates);
    glDisable(GL_BLEND);
    glActiveTexture(GL_TEXTURE1);
    // Leaves unit 0 active, so later code that binds a texture without choosing a unit does not
    // replace the mask on unit 1.
    glActiveTexture(GL_TEXTURE0);
    if (textured_) textured_->Use();
    return true;
}

bool GLES2RenderDevice::DrawTexturedVertices(Texture* texture, const float* positions, int positionStride,
                                             const float* coordinates, int coordinateStride, int count,
                                             GLenum mode) {
    if (positions == nullptr || coordinates == nullptr || coordinateStride == 0 || count <= 0) return false;
    // Unlike in DrawTexture, an unusable texture does not end the call: the vertices are drawn
    // with the white texture, and the digest records content 0.
    GLES2Texture* gles = Drawable(texture);
    DigestDraw(kTexturedVerticesKind);
    digest_.Add(gles != nullptr ? gles->GetContentId() : 0);
    digest_.Add(texture != nullptr ? texture->GetBlendMode() : 0);
    digest_.Add(mode);
    digest_.Add(count);
    // Positions go to the digest and to GL as given, without TransformPoints.
    DigestStrided(digest_, positions, positionStride, 2 * sizeof(float), count);
    DigestStrided(digest_, coordinates, coordinateStride, 2 * sizeof(float), count);
    if (IsDryFrame()) return true;
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, texture != nullptr && texture->GetBlendMode() == 2 ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
    glActiveTexture(GL_TEXTURE0);
    if (gles != nullptr) {
        glBindTexture(GL_TEXTURE_2D, gles->GetName());
        SetFilter(GL_LINEAR);
    } else {
        glBindTexture(GL_TEXTURE_2D, whiteTexture_);
    }
    DrawVertexArrays(positions, positionStride, 2, GL_FLOAT, coordinates, coordinateStride, count, mode);
    return true;
}

bool GLES2RenderDevice::DrawColoredVertices(const float* positions, int positionStride, const std::uint8_t* colors,
                                            int colorStride, int count, GLenum mode) {
    // The pointer and count checks come before the digest, so a rejected call adds nothing to it.
    if (positions == nullptr || colors == nullptr || colorStride == 0 || count <= 0 || !vertexColor_) return false;
    DigestDraw(kColoredVerticesKind);
    digest_.Add(mode);
    digest_.Add(count);
    DigestStrided(digest_, positions, positionStride, 2 * sizeof(float), count);
    DigestStrided(digest_, colors, colorStride, 4, count);
    if (IsDryFrame()) return true;
    vertexColor_->Use();
    SetProjection(vertexColor_.get());
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glActiveTexture(GL_TEXTURE0);
    DrawVertexArrays(positions, positionStride, 4, GL_UNSIGNED_BYTE, colors, colorStride, count, mode);
    return true;
}

namespace {

// The mode is cast straight to GLenum afterwards, so the render_mode numbers have to equal GL's
// own.
bool KnownMode(int mode) { return mode >= render_mode::kPoints && mode <= render_mode::kTriangleFan; }

}  // namespace

void GLES2RenderDevice::DrawColoredVertices(const ColoredVertex* vertices, int count, int mode) {
    if (vertices == nullptr || count <= 0 || !KnownMode(mode)) return;
    // The packed colour's bytes in memory are R, G, B, A.
    DrawColoredVertices(&vertices[0].x, sizeof(ColoredVertex), reinterpret_cast<const std::uint8_t*>(&vertices[0].color),
                        sizeof(ColoredVertex), count, static_cast<GLenum>(mode));
}

void GLES2RenderDevice::DrawTexturedVertices(Texture* texture, const TexturedVertex* vertices, int count, int mode,
                                             std::uint32_t tint) {
    if (vertices == nullptr || count <= 0 || !KnownMode(mode)) return;
    const std::uint32_t kept = GetColor();
    SetColor(tint);
    DrawTexturedVertices(texture, &vertices[0].x, sizeof(TexturedVertex), &vertices[0].u, sizeof(TexturedVertex), count,
                         static_cast<GLenum>(mode));
    // Restores more than the colour: the draw left blending off, and SetColor turns it on again
    // when the kept colour is translucent.
    SetColor(kept);
}

void GLES2RenderDevice::SetLineWidth(float width) {
    RenderDevice::SetLineWidth(width);
    // GL gets the width the base class reports, which need not be the one passed in.
    if (!IsDryFrame()) glLineWidth(GetLineWidth());
}

// Positions on attribute 0 and a second array on attribute 1, one draw; then
// both arrays and blending are off again and the textured program is in use.
void GLES2RenderDevice::DrawVertexArrays(const float* positions, int positionStride, GLint components, GLenum type,
                                         const void* values, int valueStride, int count, GLenum mode) {
    glVertexAttribPointer(kTexturePositions, 2, GL_FLOAT, GL_FALSE, positionStride, positions);
    // Values are not normalised, so colour bytes reach the vertex shader as 0 to 255 and any
    // scaling to 0 to 1 has to happen there.
    glVertexAttribPointer(kTextureCoordinates, components, type, GL_FALSE, valueStride, values);
    glEnableVertexAttribArray(kTexturePositions);
    glEnableVertexAttribArray(kTextureCoordinates);
    glDrawArrays(mode, 0, count);
    glDisableVertexAttribArray(kTexturePositions);
    glDisableVertexAttribArray(kTextureCoordinates);
    glDisable(GL_BLEND);
    // DrawColoredVertices arrives with its own program in use; without the switch back, the next
    // SetColor would set a uniform on the wrong program.
    if (textured_) textured_->Use();
}

// This method keeps no pointer to the new texture; the caller receives it.
Texture* GLES2RenderDevice::CreateTexture() { return new GLES2Texture(this); }
