/*
 * Implements the render device on plain memory: textures hold their bytes in vectors, and drawing
 * calls end in Record, which feeds the frame digest and then, outside a dry frame, appends to the
 * log. Viewport, clip, colour and transform come from the base class, so a logged call shows the
 * state at that moment. Calls with vertices put these into the digest before Record, because the
 * log entry itself carries only the mode and the count.
 */
#include "render/RecordingRenderDevice.h"

#include "controls/RangeMath.h"

#include <cstring>

namespace {

// Points (1,2) and (3,4) become 1, 2, 3, 4; null points or a count of 0 give an empty list.
std::vector<int> Flatten(const RenderPoint* points, int count) {
    std::vector<int> values;
    if (points == nullptr) return values;
    for (int i = 0; i < count; ++i) {
        values.push_back(points[i].x);
        values.push_back(points[i].y);
    }
    return values;
}

}  // namespace

bool MemoryTexture::Upload(const std::uint8_t* pixels, int width, int height, bool hasAlpha) {
    // Released before the checks, so a failed upload leaves the texture empty instead of keeping
    // the old picture.
    Release();
    // The cast requires that a texture's device, when it has one, is a RecordingRenderDevice.
    auto* device = static_cast<RecordingRenderDevice*>(device_);
    if (pixels == nullptr || width <= 0 || height <= 0 || (device && device->FailUploads())) return false;
    const std::size_t size = static_cast<std::size_t>(width) * height * (hasAlpha ? 4 : 3);
    pixels_.assign(pixels, pixels + size);
    width_ = width;
    height_ = height;
    hasAlpha_ = hasAlpha;
    ++uploads_;
    NewContent();
    return true;
}

void MemoryTexture::Release() {
    pixels_.clear();
    // clear alone keeps the vector's capacity, so this asks for the memory back as well.
    pixels_.shrink_to_fit();
    width_ = 0;
    height_ = 0;
}

bool MemoryTexture::ReadPixels(void* buffer) {
    if (buffer == nullptr || pixels_.empty()) return false;
    std::memcpy(buffer, pixels_.data(), pixels_.size());
    return true;
}

bool RecordingRenderDevice::Init(void*) {
    // Logged before the two calls below, so this entry carries the clip from before Init. The
    // viewport has to precede the clip, because a null clip takes the viewport's size.
    Record("Init", {});
    SetViewport(nullptr);
    SetClip(nullptr);
    return true;
}

void RecordingRenderDevice::Release() {
    Record("Release", {});
    ReleaseFonts();
    ClearFonts();
}

void RecordingRenderDevice::Clear(std::uint32_t color) {
    // A clear starts the digest afresh, dropping what was drawn before it. The size goes in first,
    // so the same calls on surfaces of different sizes give different input.
    ResetDigest();
    digest_.Add(width_);
    digest_.Add(height_);
    Record("Clear", {static_cast<int>(color)});
}

void RecordingRenderDevice::SetDamage(const RenderRect* rect) {
    RenderDevice::SetDamage(rect);
    if (IsDryFrame()) return;
    // Not a drawing call: kept out of the frame's digest.
    Call call;
    call.name = "Damage";
    if (rect != nullptr) call.values = {rect->left, rect->top, rect->right, rect->bottom};
    calls_.push_back(std::move(call));
}

void RecordingRenderDevice::BeginFrame() { Record("BeginFrame", {}); }

void RecordingRenderDevice::EndFrame() { Record("EndFrame", {}); }

bool RecordingRenderDevice::DrawTexture(Texture* texture, const RenderRect* source, const RenderRect* destination) {
    // A released texture has width 0 and is refused here without a log entry.
    if (texture == nullptr || texture->GetWidth() <= 0) return false;
    const RenderRect src = source ? *source : RenderRect{0, 0, texture->GetWidth(), texture->GetHeight()};
    const RenderRect dst = destination ? *destination : RenderRect{0, 0, viewport_.Width(), viewport_.Height()};
    Record("DrawTexture", {src.left, src.top, src.right, src.bottom, dst.left, dst.top, dst.right, dst.bottom}, texture);
    return true;
}

bool RecordingRenderDevice::DrawTextureAt(Texture* texture, int x, int y) {
    if (texture == nullptr) return false;
    const RenderRect destination{x, y, range_math::SatSum(x, texture->GetWidth()),
                                 range_math::SatSum(y, texture->GetHeight())};
    return DrawTexture(texture, nullptr, &destination);
}

void RecordingRenderDevice::DrawLine(int x1, int y1, int x2, int y2) { Record("DrawLine", {x1, y1, x2, y2}); }

void RecordingRenderDevice::DrawLineLoop(const RenderPoint* points, int count) {
    Record("DrawLineLoop", Flatten(points, count));
}

void RecordingRenderDevice::FillRect(int x, int y, int w, int h) { Record("FillRect", {x, y, w, h}); }

void RecordingRenderDevice::FillPolygon(const RenderPoint* points, int count) {
    Record("FillPolygon", Flatten(points, count));
}

void RecordingRenderDevice::DrawColoredVertices(const ColoredVertex* vertices, int count, int mode) {
    if (vertices == nullptr || count <= 0) return;
    // Without the vertices, two meshes of equal mode and count would look the same to the digest.
    for (int i = 0; i < count; ++i) {
        digest_.Add(vertices[i].x);
        digest_.Add(vertices[i].y);
        digest_.Add(vertices[i].color);
    }
    // A dry frame leaves the vertices of the last real call in place.
    if (!IsDryFrame()) lastColored_.assign(vertices, vertices + count);
    Record("DrawColoredVertices", {mode, count});
}

void RecordingRenderDevice::DrawTexturedVertices(Texture* texture, const TexturedVertex* vertices, int count, int mode,
                                                 std::uint32_t tint) {
    if (vertices == nullptr || count <= 0) return;
    for (int i = 0; i < count; ++i) {
        digest_.Add(vertices[i].x);
        digest_.Add(vertices[i].y);
        digest_.Add(vertices[i].u);
        digest_.Add(vertices[i].v);
    }
    if (!IsDryFrame()) lastTextured_.assign(vertices, vertices + count);
    // Record reads color_, so the tint stands in for it during the call and the current colour
    // comes back afterwards.
    const std::uint32_t kept = color_;
    color_ = tint;
    Record("DrawTexturedVertices", {mode, count}, texture);
    color_ = kept;
}

void RecordingRenderDevice::SetLineWidth(float width) {
    RenderDevice::SetLineWidth(width);
    // Reads the width back after the base class has raised it to at least 1: 0.5 is logged as 100
    // and 1.5 as 150.
    Record("SetLineWidth", {static_cast<int>(GetLineWidth() * 100.0f + 0.5f)});
}

bool RecordingRenderDevice::DrawText(std::string_view text, int x, int y) {
    // Logged before the text is drawn, so the entry stays even if drawing fails, and its colour is
    // the one from before DrawEntry sets the text's.
    Record("DrawText", {x, y}, nullptr, text);
    return RenderDevice::DrawText(text, x, y);
}

std::vector<RecordingRenderDevice::Call> RecordingRenderDevice::CallsNamed(std::string_view name) const {
    std::vector<Call> found;
    for (const Call& call : calls_) {
        if (call.name == name) found.push_back(call);
    }
    return found;
}

Texture* RecordingRenderDevice::CreateTexture() {
    ++texturesCreated_;
    // The caller owns the new texture.
    return new MemoryTexture(this);
}

void RecordingRenderDevice::Record(const char* name, std::vector<int> values, Texture* texture,
                                   std::string_view text) {
    digest_.Add(std::string_view(name));
    digest_.Add(values.data(), values.size() * sizeof(int));
    // The content id goes into the digest, not the address, so a new picture in the same texture
    // object counts as a change.
    digest_.Add(texture != nullptr ? texture->GetContentId() : 0);
    digest_.Add(text);
    DigestDrawingState();
    digest_.Add(scaleX_);
    digest_.Add(scaleY_);
    digest_.Add(rotation_);
    digest_.Add(GetTextColor());
    if (IsDryFrame()) return;
    // values is moved from here, so it has to be digested above. The texture pointer is not owned
    // and dangles once the texture is deleted.
    calls_.push_back(Call{name, std::move(values), texture, color_, std::string(text), clip_, scaleX_, scaleY_, rotation_,
                          GetTextColor()});
}
