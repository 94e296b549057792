// The screens' line batch and vertex-level drawing operations: everything
// reaches the render device through its vertex calls.
#include "screens/CustomUI.h"

#include "controls/BitPanel.h"
#include "controls/ControlBase.h"
#include "image/Image.h"
#include "render/Texture.h"
#include "rtcontext/RTContext.h"

#include <cmath>

namespace {

// Turns requests for lines, rectangles and polygons into vertex arrays and hands them to the
// current render device; without a device nothing is drawn. A line batch runs in a fixed order:
// BeginLines picks the mode and empties the shared buffers, AddLineSegment fills them, FlushLines
// draws them. Because the buffers and the mode are members, one batch must be flushed before the
// next begins. A cached polyline takes the same path once, then replays its own buffers. The last
// two functions need no device: one edits image pixels, the other computes a rectangle.
RenderDevice* Device() { return RenderDevice::GetCurrent(); }

float ViewScaleX() {
    const RTContext* context = RTContext::Get();
    return context != nullptr ? context->GetScaleX() : 1.0f;
}

// Clears the top byte, the alpha, and keeps the colour bits, so a band fading to this value
// changes in opacity but not in hue: 0xFF336699 becomes 0x00336699.
std::uint32_t Transparent(std::uint32_t color) { return color & 0x00FFFFFFu; }

}  // namespace

void CustomUI::SetDrawColor(const ColorRGBA& color) {
    drawColor_ = PackRgba(color);
    if (RenderDevice* device = Device()) device->SetColor(drawColor_);
}

void CustomUI::SetLineMode(bool polyline, float width, float scale) {
    lineWidth_ = width * scale;
    featherOuter_ = (lineWidth_ + std::max(1.0f, scale)) / 2.0f;
    const bool thick = lineWidth_ > 1.0f;
    lineMode_ = thick ? (polyline ? kThickPolyline : kThickLines) : (polyline ? kThinPolyline : kThinLines);
}

void CustomUI::BeginLines(bool polyline, float width) {
    SetLineMode(polyline, width, ViewScaleX());
    solid_.clear();
    feather_.clear();
    final_.clear();
}

// One side's feather band: from the solid edge (inner) out to the outer
// edge, where the colour's alpha reaches 0.
void CustomUI::FeatherSide(float ax, float ay, float bx, float by, float nx, float ny, float inner, float outer,
                           std::uint32_t color) {
    const std::uint32_t clear = Transparent(color);
    const ColoredVertex a0{ax + nx * inner, ay + ny * inner, color};
    const ColoredVertex b0{bx + nx * inner, by + ny * inner, color};
    const ColoredVertex a1{ax + nx * outer, ay + ny * outer, clear};
    const ColoredVertex b1{bx + nx * outer, by + ny * outer, clear};
    feather_.insert(feather_.end(), {a0, b0, a1, a1, b0, b1});
}

// Thin modes collect bare end points in final_; thick modes build six solid vertices and two
// feather bands per segment, with no extra geometry where segments meet.
void CustomUI::AddLineSegment(float x1, float y1, float x2, float y2, std::uint32_t color) {
    const float dx = x2 - x1;
    const float dy = y2 - y1;
    const float length = std::sqrt(dx * dx + dy * dy);
    // Written as a negated test so that a NaN length is refused too; a zero length would divide by
    // zero in the normal below.
    if (!(length > 0.0f)) return;
    if (lineMode_ == kThinLines || lineMode_ == kThinPolyline) {
        // A polyline's shared corner is stored once: the points A, B, C arrive as A-B and B-C but
        // leave three vertices, not four. The exact float comparison works because both segments
        // are given the same stored values.
        const bool joined = lineMode_ == kThinPolyline && !final_.empty() && final_.back().x == x1 &&
                            final_.back().y == y1;
        if (!joined) final_.push_back(ColoredVertex{x1, y1, color});
        final_.push_back(ColoredVertex{x2, y2, color});
        return;
    }
    // The unit normal, the direction turned by a quarter. For (0,0) to (10,0) at width 4 it is
    // (0,1) and half is 2, so the solid corners lie at y = 2 and y = -2.
    const float nx = -dy / length;
    const float ny = dx / length;
    const float half = lineWidth_ / 2.0f;
    const float outer = featherOuter_;
    const ColoredVertex a{x1 + nx * half, y1 + ny * half, color};
    const ColoredVertex b{x2 + nx * half, y2 + ny * half, color};
    const ColoredVertex c{x1 - nx * half, y1 - ny * half, color};
    const ColoredVertex d{x2 - nx * half, y2 - ny * half, color};
    solid_.insert(solid_.end(), {a, b, c, c, b, d});
    FeatherSide(x1, y1, x2, y2, nx, ny, half, outer, color);
    FeatherSide(x1, y1, x2, y2, -nx, -ny, half, outer, color);
}

// Draws without emptying the buffers; the next BeginLines does that.
void CustomUI::FlushLines() { DrawLineBuffers(solid_, feather_, final_); }

// Thin lines are drawn 1 pixel wide by the device; thick ones are triangles.
void CustomUI::DrawLineBuffers(const std::vector<ColoredVertex>& solid, const std::vector<ColoredVertex>& feather,
                               const std::vector<ColoredVertex>& final) {
    RenderDevice* device = Device();
    if (device == nullptr) return;
    if (lineMode_ == kThinLines || lineMode_ == kThinPolyline) device->SetLineWidth(1.0f);
    DrawTriangles(solid);
    DrawTriangles(feather);
    // lineMode_ goes to the device as the vertex mode, so it must still be the mode the buffers
    // were built in. A thick batch leaves final empty, and a thin one leaves the two triangle
    // buffers empty.
    if (!final.empty()) DrawVertices(final.data(), static_cast<int>(final.size()), lineMode_);
}

void CustomUI::DrawLine(float x1, float y1, float x2, float y2, float width) {
    BeginLines(false, width);
    AddLineSegment(x1, y1, x2, y2, drawColor_);
    FlushLines();
}

void CustomUI::DrawLines(const std::vector<float>& segments, float width) {
    if (segments.size() < 2) return;
    BeginLines(false, width);
    // Four floats make one segment, and an incomplete group at the end is ignored: 10 floats draw
    // two segments. Adding to i, rather than subtracting from the unsigned size, avoids wrapping
    // on short input.
    for (std::size_t i = 0; i + 3 < segments.size(); i += 4) {
        AddLineSegment(segments[i], segments[i + 1], segments[i + 2], segments[i + 3], drawColor_);
    }
    FlushLines();
}

void CustomUI::DrawColoredLines(const std::vector<ColoredVertex>& pairs, float width) {
    if (pairs.size() < 2) return;
    BeginLines(false, width);
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
        // Each segment takes the colour of its first vertex; the second vertex's colour is not
        // used.
        AddLineSegment(pairs[i].x, pairs[i].y, pairs[i + 1].x, pairs[i + 1].y, pairs[i].color);
    }
    FlushLines();
}

// Steps by one point but reads two, so neighbouring segments overlap: three points (6 floats) give
// two segments.
void CustomUI::AddPolylineSegments(const std::vector<float>& points) {
    for (std::size_t i = 0; i + 3 < points.size(); i += 2) {
        AddLineSegment(points[i], points[i + 1], points[i + 2], points[i + 3], drawColor_);
    }
}

void CustomUI::DrawPolyline(const std::vector<float>& points, float width) {
    if (points.size() < 4) return;
    BeginLines(true, width);
    AddPolylineSegments(points);
    FlushLines();
}

void CustomUI::DrawPolyline(const std::vector<float>& points, float width, PolylineMesh& mesh) {
    if (points.size() < 4) return;
    const float scale = ViewScaleX();
    if (mesh.Matches(points, width, scale, drawColor_)) {
        // On a match the geometry is kept, but lineMode_ may have been changed by another line
        // drawn since, and DrawLineBuffers depends on it.
        SetLineMode(true, width, scale);
    } else {
        BeginLines(true, width);
        AddPolylineSegments(points);
        // The built buffers go to the mesh; the mesh's old ones are reused
        // by the next line batch.
        mesh.solid.swap(solid_);
        mesh.feather.swap(feather_);
        mesh.final.swap(final_);
        // These values are the key the next call is matched against, so they have to be stored
        // together with the buffers built from them.
        mesh.points = points;
        mesh.width = width;
        mesh.scale = scale;
        mesh.color = drawColor_;
        mesh.built = true;
    }
    DrawLineBuffers(mesh.solid, mesh.feather, mesh.final);
}

void CustomUI::DrawVertices(const ColoredVertex* vertices, int count, int mode) {
    // Lets callers pass an empty vector, whose data pointer may be null.
    if (vertices == nullptr || count <= 0) return;
    if (RenderDevice* device = Device()) device->DrawColoredVertices(vertices, count, mode);
}

void CustomUI::DrawTriangles(const std::vector<ColoredVertex>& vertices) {
    DrawVertices(vertices.data(), static_cast<int>(vertices.size()), render_mode::kTriangles);
}

void CustomUI::FillRectVertices(float x, float y, float w, float h) {
    RenderDevice* device = Device();
    if (device == nullptr) return;
    const std::uint32_t color = device->GetColor();
    // Corners go in zigzag order, top left, bottom left, top right, bottom right, so the strip's
    // two triangles share a diagonal and fill the rectangle. The colour is the device's current
    // one, not drawColor_.
    const ColoredVertex strip[4] = {{x, y, color}, {x, y + h, color}, {x + w, y, color}, {x + w, y + h, color}};
    DrawVertices(strip, 4, render_mode::kTriangleStrip);
}

void CustomUI::DrawDashedLine(float x1, float y1, float x2, float y2, int dashes) {
    RenderDevice* device = Device();
    if (device == nullptr || dashes <= 0) return;
    const std::uint32_t color = device->GetColor();
    const int count = 2 * dashes;
    std::vector<ColoredVertex> points;
    points.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Points are evenly spaced and taken in pairs, so gaps are as long as dashes and both line
        // ends are touched. Three dashes give six points at t = 0, 0.2 ... 1, drawn as 0-0.2,
        // 0.4-0.6 and 0.8-1.
        const float t = count > 1 ? static_cast<float>(i) / static_cast<float>(count - 1) : 0.0f;
        points.push_back(ColoredVertex{x1 + (x2 - x1) * t, y1 + (y2 - y1) * t, color});
    }
    DrawVertices(points.data(), count, render_mode::kLines);
}

void CustomUI::FillScaledPolygon(ControlBase* control, float x, float y, const std::vector<float>& points,
                                 const ColorRGBA& color) {
    RenderDevice* device = Device();
    if (device == nullptr || control == nullptr || points.size() < 2) return;
    auto* panel = dynamic_cast<BitPanel*>(control);
    Texture* texture = panel != nullptr && panel->Glyph.Image != nullptr ? panel->Glyph.Image->GetTexture() : nullptr;
    std::vector<TexturedVertex> vertices;
    vertices.reserve(points.size() / 2);
    for (std::size_t i = 0; i + 1 < points.size(); i += 2) {
        // Points are fractions of the control's size and serve unchanged as texture coordinates.
        // On a 200 by 100 control at (10, 20), the point (0.5, 1) lands at (110, 120). The fan
        // spreads from the first point, so the whole outline must be visible from there.
        vertices.push_back(TexturedVertex{points[i] * static_cast<float>(control->Width) + x,
                                          points[i + 1] * static_cast<float>(control->Height) + y, points[i],
                                          points[i + 1]});
    }
    device->DrawTexturedVertices(texture, vertices.data(), static_cast<int>(vertices.size()),
                                 render_mode::kTriangleFan, PackRgba(color));
}

// A channel beyond the source's bytes per pixel is refused rather than read
// from the next pixel.
bool CustomUI::CopyChannelToAlpha(Image* image, Image* source, int channel) {
    if (image == nullptr || source == nullptr) return false;
    const std::vector<std::uint8_t>& from = source->GetPixels();
    const int width = source->GetWidth();
    const int height = source->GetHeight();
    // Negative sizes are raised to 0 before the conversion, which would otherwise turn them into
    // huge unsigned counts.
    const std::size_t count = static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0));
    const std::size_t bytesPerPixel = source->HasAlpha() ? 4 : 3;
    if (count == 0 || from.size() < count * bytesPerPixel) return false;
    if (channel < 0 || static_cast<std::size_t>(channel) >= bytesPerPixel) return false;
    std::vector<std::uint8_t> pixels = image->GetPixels();
    const bool sameSize = image->GetWidth() == width && image->GetHeight() == height && image->HasAlpha() &&
                          pixels.size() == count * 4;
    // A target of another size or without alpha loses its pixels and becomes opaque white, so only
    // the copied alpha shapes it.
    if (!sameSize) pixels.assign(count * 4, 0xFF);
    for (std::size_t i = 0; i < count; ++i) pixels[i * 4 + 3] = from[i * bytesPerPixel + static_cast<std::size_t>(channel)];
    return image->SetPixels(std::move(pixels), width, height, true);
}

void CustomUI::CoverViewRect(ScreenRect& rect) {
    ScreenRect cover;
    CoverAspectRect(cover, nullptr, kDesignAspect);
    const int width = rect.Width();
    const int height = rect.Height();
    if (width <= 0 || height <= 0) return;
    // The larger ratio makes both sides reach the cover area, keeping the proportions. With a 1920
    // by 1080 cover, a 1000 by 1000 rectangle gets factor 1.92 and becomes 1920 by 1920, starting
    // 420 above the cover's top.
    const float factor = std::max(static_cast<float>(cover.Width()) / static_cast<float>(width),
                                  static_cast<float>(cover.Height()) / static_cast<float>(height));
    const int newWidth = static_cast<int>(std::lround(static_cast<float>(width) * factor));
    const int newHeight = static_cast<int>(std::lround(static_cast<float>(height) * factor));
    rect.left = cover.left + (cover.Width() - newWidth) / 2;
    rect.top = cover.top + (cover.Height() - newHeight) / 2;
    rect.right = rect.left + newWidth;
    rect.bottom = rect.top + newHeight;
}
