/*
 * Keeps the state that render devices share, the bookkeeping of the frame digest, and the text
 * drawing. A text is first sought in the text cache; on a miss the selected font renders it, the
 * bitmap is cut into strip textures, and these are drawn through the derived device's DrawTexture.
 * Defaults build on each other, so the size is set before the viewport and the viewport before the
 * clip. ResetFonts and ReleaseFonts form a pair around the private font file and the font
 * smoothing setting.
 */
#include "render/RenderDevice.h"

#include "controls/RangeMath.h"
#include "font/FontSmoothing.h"
#include "font/ShapeFont.h"
#include "font/SystemFonts.h"
#include "render/Texture.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

constexpr const char* kPrivateFontFile = "qmf.dat";

}  // namespace

RenderDevice::~RenderDevice() {
    ReleaseFonts();
    ClearFonts();
    RenderDevice* self = this;
    // Clears the current device only if it is still this one, so another device made current
    // meanwhile stays. The exchange writes to its first argument on failure, hence the local copy.
    current_.compare_exchange_strong(self, nullptr);
}


void RenderDevice::SetCurrent(RenderDevice* device) { current_.store(device, std::memory_order_release); }

// The viewport keeps its old extent until SetViewport is called again.
void RenderDevice::SetSize(int width, int height) {
    width_ = width;
    height_ = height;
}

void RenderDevice::SetViewport(const RenderRect* rect) {
    viewport_ = rect ? *rect : RenderRect{0, 0, width_, height_};
}

// The clip is relative to the viewport's origin and cut to its size. In a viewport 100 wide, -10
// to 150 becomes 0 to 100, while 50 to 20 becomes the empty range 50 to 50.
bool RenderDevice::SetClip(const RenderRect* rect) {
    const int vw = viewport_.Width();
    const int vh = viewport_.Height();
    if (rect == nullptr) {
        clip_ = RenderRect{0, 0, vw, vh};
        return true;
    }
    // Clamping against a negative viewport size must not invert the range.
    const int left = std::clamp(rect->left, 0, std::max(vw, 0));
    const int top = std::clamp(rect->top, 0, std::max(vh, 0));
    clip_.left = left;
    clip_.right = rect->right < left ? left : std::min(rect->right, vw);
    clip_.top = top;
    clip_.bottom = rect->bottom < top ? top : std::min(rect->bottom, vh);
    return true;
}

void RenderDevice::SetColor(std::uint32_t color) { color_ = color; }

void RenderDevice::SetDamage(const RenderRect* rect) {
    // Null only drops the flag; damage_ keeps its old rectangle and means nothing while hasDamage_
    // is false.
    hasDamage_ = rect != nullptr;
    if (rect != nullptr) damage_ = *rect;
}

bool RenderDevice::BeginDryFrame() {
    // A second dry frame inside the first would overwrite the saved state, so it is refused, as is
    // a device without a digest.
    if (dry_ || !KeepsFrameDigest()) return false;
    // The values follow the member order of beforeDry_. Font selection and text colours are not
    // saved, so changes to them outlast the dry frame.
    beforeDry_ = {viewport_, clip_,     color_,          scaleX_,         scaleY_,
                  rotation_, rotationCenterX_, rotationCenterY_, lineWidth_};
    dry_ = true;
    return true;
}

void RenderDevice::EndDryFrame() {
    if (!dry_) return;
    dry_ = false;
    // Fields are restored directly, not through the virtual setters, so a device with state of its
    // own has to restore that in its override.
    viewport_ = beforeDry_.viewport;
    clip_ = beforeDry_.clip;
    color_ = beforeDry_.color;
    scaleX_ = beforeDry_.scaleX;
    scaleY_ = beforeDry_.scaleY;
    rotation_ = beforeDry_.rotation;
    rotationCenterX_ = beforeDry_.rotationCenterX;
    rotationCenterY_ = beforeDry_.rotationCenterY;
    lineWidth_ = beforeDry_.lineWidth;
}

std::uint64_t RenderDevice::GetFrameDigest() const {
    if (!hasCaret_) return digest_.Value();
    // The caret is added to a copy, so asking for the digest does not alter the running one.
    FrameDigest whole = digest_;
    whole.Add(caretDigest_.Value());
    return whole.Value();
}

void RenderDevice::ResetDigest() {
    digest_.Reset();
    caretDigest_.Reset();
    drawingCaret_ = false;
    hasCaret_ = false;
    caretRect_ = RenderRect{};
}

// Swaps the caret's digest in for the frame's, so that draw calls up to EndCaretDraw are counted
// apart from the rest. A nested call is ignored, and the first EndCaretDraw ends the caret.
void RenderDevice::BeginCaretDraw(const RenderRect& rect) {
    if (drawingCaret_) return;
    drawingCaret_ = true;
    colorBeforeCaret_ = color_;
    outsideCaret_ = digest_;
    // Continues from the earlier caret digest, so several carets in one frame all count.
    digest_ = caretDigest_;
    // Where it was drawn is part of what the caret shows.
    digest_.Add(rect);
    caretRect_ = hasCaret_ ? BoundingRect(caretRect_, rect) : rect;
    hasCaret_ = true;
}

void RenderDevice::EndCaretDraw() {
    if (!drawingCaret_) return;
    drawingCaret_ = false;
    caretDigest_ = digest_;
    digest_ = outsideCaret_;
    // Goes through the virtual setter, so that a device which ties other state to the colour, such
    // as blending, follows.
    SetColor(colorBeforeCaret_);
}

bool RenderDevice::GetCaretRect(RenderRect& rect) const {
    if (!hasCaret_) return false;
    rect = caretRect_;
    return true;
}

// Scale and rotation are left out: RecordingRenderDevice adds them itself, and a device that
// digests transformed vertices has them covered.
void RenderDevice::DigestDrawingState() {
    digest_.Add(viewport_);
    digest_.Add(clip_);
    digest_.Add(color_);
    digest_.Add(lineWidth_);
}

void RenderDevice::DrawColoredVertices(const ColoredVertex*, int, int) {}

void RenderDevice::DrawTexturedVertices(Texture*, const TexturedVertex*, int, int, std::uint32_t) {}

void RenderDevice::SetLineWidth(float width) { lineWidth_ = width < 1.0f ? 1.0f : width; }

void RenderDevice::SetScale(float sx, float sy) {
    scaleX_ = sx;
    scaleY_ = sy;
}

void RenderDevice::SetRotation(float degrees, float centerX, float centerY) {
    // fmod leaves an angle already in [0, 360) as it is (-0 included).
    rotation_ = degrees >= 0.0f && degrees < 360.0f ? degrees : std::fmod(degrees, 360.0f);
    rotationCenterX_ = centerX;
    rotationCenterY_ = centerY;
}

void RenderDevice::FrameRect(int x, int y, int w, int h) {
    const int right = range_math::SatSum(x, w);
    const int bottom = range_math::SatSum(y, h);
    const RenderPoint corners[4] = {{x, y}, {x, bottom}, {right, bottom}, {right, y}};
    DrawLineLoop(corners, 4);
}

void RenderDevice::GetSize(int& width, int& height) const {
    width = width_;
    height = height_;
}

void RenderDevice::GetScale(float& sx, float& sy) const {
    sx = scaleX_;
    sy = scaleY_;
}

void RenderDevice::GetRotation(float& degrees, float& centerX, float& centerY) const {
    degrees = rotation_;
    centerX = rotationCenterX_;
    centerY = rotationCenterY_;
}

// Turns each point about the rotation centre, then scales the result along the axes from that same
// centre, which therefore matters even at rotation 0. With centre (0,0), 90 degrees and scales 2
// and 3, point (10,0) turns to (0,-10) and ends at (0,-30). The stride is in bytes, so points may
// sit inside larger vertices.
void RenderDevice::TransformPoints(float* points, int count, int stride) const {
    // Without a transform the points stay bit for bit as they were.
    if (rotation_ == 0.0f && scaleX_ == 1.0f && scaleY_ == 1.0f) return;
    const double theta = rotation_ * 3.1415927 / 180.0;
    const float c = static_cast<float>(std::cos(theta));
    const float s = static_cast<float>(std::sin(theta));
    auto* bytes = reinterpret_cast<unsigned char*>(points);
    for (int i = 0; i < count; ++i) {
        float point[2];
        std::memcpy(point, bytes + static_cast<std::size_t>(i) * stride, sizeof(point));
        const float dx = point[0] - rotationCenterX_;
        const float dy = point[1] - rotationCenterY_;
        point[0] = rotationCenterX_ + scaleX_ * (dx * c + dy * s);
        point[1] = rotationCenterY_ + scaleY_ * (dy * c - dx * s);
        std::memcpy(bytes + static_cast<std::size_t>(i) * stride, point, sizeof(point));
    }
}

void RenderDevice::GetTextScale(float& sx, float& sy) const {
    sx = textScaleX_;
    sy = textScaleY_;
}

// The first font in the list that accepts the face and size wins, and AddFont puts fonts at the
// front, so the latest added is asked first. On failure the face, size and style are still stored,
// but no font is selected.
bool RenderDevice::SelectFont(std::string_view face, int size, int style) {
    fontFace_.assign(face);
    fontSize_ = size;
    fontStyle_ = style;
    currentFont_ = nullptr;
    for (const auto& font : fonts_) {
        if (font->Accepts(face, size)) {
            currentFont_ = font.get();
            break;
        }
    }
    return currentFont_ != nullptr;
}

void RenderDevice::SetTextColors(std::uint32_t textColor, std::uint32_t shadowColor) {
    textColor_ = textColor;
    shadowColor_ = shadowColor;
}

void RenderDevice::SetTextScale(float sx, float sy) {
    // Setting the same scale again keeps the epoch, so measurements tied to it stay current.
    if (sx != textScaleX_ || sy != textScaleY_) NewMeasureEpoch();
    textScaleX_ = sx;
    textScaleY_ = sy;
}

void RenderDevice::NewMeasureEpoch() { measureEpoch_ = lastMeasureEpoch_.fetch_add(1, std::memory_order_relaxed) + 1; }

// Takes ownership of the font. The current selection does not change until SelectFont is called
// again.
void RenderDevice::AddFont(ShapeFont* font) {
    if (font == nullptr) return;
    const auto it = std::find_if(fonts_.begin(), fonts_.end(), [font](const auto& f) { return f.get() == font; });
    if (it != fonts_.end()) {
        // A font already held moves to the front: A, B, C with C added again becomes C, A, B. A
        // second unique_ptr to it would delete it twice.
        std::rotate(fonts_.begin(), it, it + 1);
        NewMeasureEpoch();
        return;
    }
    fonts_.insert(fonts_.begin(), std::unique_ptr<ShapeFont>(font));
    font->SetBitmapSize(glyphWidth_, glyphHeight_);
    measured_.Clear();
    NewMeasureEpoch();
}

void RenderDevice::ClearFonts() {
    // currentFont_ points into fonts_, so it has to go before the fonts are deleted.
    currentFont_ = nullptr;
    fonts_.clear();
    measured_.Clear();
    NewMeasureEpoch();
}

bool RenderDevice::ResetFonts(int glyphWidth, int glyphHeight, int cacheLimit) {
    // Undoes an earlier set-up first; otherwise the smoothing switched on below would be saved as
    // the setting to return to.
    ReleaseFonts();
    textCacheLimit_ = cacheLimit;
    glyphWidth_ = glyphWidth;
    glyphHeight_ = glyphHeight;
    for (const auto& font : fonts_) font->SetBitmapSize(glyphWidth, glyphHeight);

    std::error_code error;
    const std::filesystem::path file = std::filesystem::absolute(kPrivateFontFile, error);
    // The private font file is optional, so its absence or a failed registration still counts as
    // success.
    if (error || !std::filesystem::is_regular_file(file, error)) return true;
    if (!RegisterPrivateFontFile(file.string())) return true;
    privateFontRegistered_ = true;
    privateFontPath_ = file.string();
    savedFontSmoothing_ = GetFontSmoothing();
    SetFontSmoothing(true);
    return true;
}

void RenderDevice::ReleaseFonts() {
    textCache_.Clear();
    measured_.Clear();
    NewMeasureEpoch();
    // Only a registered file has a smoothing setting to restore, and the flag makes a repeated
    // call skip this part.
    if (!privateFontRegistered_) return;
    UnregisterPrivateFontFile(privateFontPath_);
    SetFontSmoothing(savedFontSmoothing_);
    privateFontRegistered_ = false;
}

// Truncates towards zero: size 15 at scale 1.5 gives 22. The horizontal scale alone decides.
int RenderDevice::ScaledFontSize() const { return static_cast<int>(static_cast<float>(fontSize_) * textScaleX_); }

TextEntry* RenderDevice::FindText(std::string_view text) {
    return textCache_.Find(TextCache::Key{text, fontFace_, fontStyle_, fontSize_, textColor_, shadowColor_});
}

bool RenderDevice::DrawText(std::string_view text, int x, int y) {
    if (const TextEntry* entry = FindText(text)) {
        DrawEntry(*entry, x, y);
        return true;
    }
    std::unique_ptr<TextEntry> entry = RenderText(text);
    if (!entry) return false;
    // The reference outlives the move of the pointer into the cache, so Add has to keep the entry
    // it was just given, even at its limits.
    const TextEntry& drawn = *entry;
    textCache_.Add(std::move(entry), textCacheLimit_, textCacheByteLimit_);
    DrawEntry(drawn, x, y);
    return true;
}

bool RenderDevice::MeasureText(std::string_view text, int& width, int& height) {
    if (const TextEntry* entry = FindText(text)) {
        width = entry->width;
        // The sign of an entry's height tells the row order of its strips, so callers get the
        // absolute value.
        height = std::abs(entry->height);
        return true;
    }
    if (currentFont_ == nullptr) return false;
    const TextMeasureCache::Key key{text, fontFace_, ScaledFontSize(), fontStyle_, currentFont_};
    if (measured_.Find(key, width, height)) return true;
    // Only a size the font was made for and could measure is kept: a failed
    // font leaves the measurement to whatever face it held before.
    if (!currentFont_->CreateFont(fontFace_, key.size, fontStyle_)) return currentFont_->Measure(text, width, height);
    if (!currentFont_->Measure(text, width, height)) return false;
    measured_.Add(key, width, height);
    return true;
}

std::unique_ptr<TextEntry> RenderDevice::RenderText(std::string_view text) {
    if (currentFont_ == nullptr) return nullptr;
    ShapeFont& font = *currentFont_;
    auto entry = std::make_unique<TextEntry>();
    entry->text.assign(text);
    entry->face = fontFace_;
    // The entry keeps the unscaled size, as FindText looks it up, while the font is created at the
    // scaled one.
    entry->size = fontSize_;
    entry->style = fontStyle_;
    entry->device = this;
    font.CreateFont(fontFace_, ScaledFontSize(), fontStyle_);
    if (font.IsComplexText(text, fontStyle_, textColor_, shadowColor_)) {
        entry->baked = true;
        entry->color = textColor_ & 0xFFFFFF;
        entry->shadowColor = shadowColor_ & 0xFFFFFF;
    }
    // EndText is called only after a BeginText that succeeded.
    if (!font.BeginText(text, entry->width, entry->height)) return nullptr;
    CutIntoStrips(font, *entry);
    font.EndText();
    return entry;
}

// Strips one glyph bitmap wide, left to right; a strip whose texture cannot be
// made is left out.
void RenderDevice::CutIntoStrips(ShapeFont& font, TextEntry& entry) {
    int bitmapWidth = 0;
    int bitmapHeight = 0;
    // A bitmap width of 0 would never bring remaining down, and the loop below would not end.
    if (!font.GetBitmapSize(bitmapWidth, bitmapHeight) || bitmapWidth <= 0) return;
    const int stripHeight = std::min(std::abs(entry.height), bitmapHeight);
    int offset = 0;
    int remaining = entry.width;
    // Runs at least once, so even a width of 0 tries one strip. A width of 300 with 128 wide
    // bitmaps takes offsets 0, -128 and -256, leaving 172, 44 and -84.
    do {
        if (font.RenderStrip(offset)) {
            std::unique_ptr<Texture> strip(CreateTexture());
            if (strip && strip->Upload(font.GetBits(), bitmapWidth, stripHeight, true)) {
                strip->SetBlendMode(1);
                entry.strips.push_back(std::move(strip));
            }
        }
        remaining -= bitmapWidth;
        offset -= bitmapWidth;
    } while (remaining > 0);
}

void RenderDevice::DrawEntry(const TextEntry& entry, int x, int y) {
    // Baked strips hold their own colours, so they are drawn in white with only the text's alpha:
    // 0x80FF0000 becomes 0x80FFFFFF.
    SetColor(entry.baked ? (textColor_ | 0x00FFFFFFu) : textColor_);
    const int rows = std::abs(entry.height);
    int remaining = entry.width;
    for (const auto& strip : entry.strips) {
        if (remaining <= 0) break;
        const int w = std::min(strip->GetWidth(), entry.width);
        const int stripHeight = strip->GetHeight();
        // A negative height reads the rows from 0 onwards. A positive one reads them from the last
        // row back, so a height of 20 in a strip of 20 gives top 19 and bottom -1.
        const RenderRect source = entry.height < 0 ? RenderRect{0, 0, w, -entry.height}
                                                   : RenderRect{0, stripHeight - 1, w, stripHeight - 1 - entry.height};
        const RenderRect destination{x, y, range_math::SatSum(x, w), range_math::SatSum(y, rows)};
        DrawTexture(strip.get(), &source, &destination);
        x = destination.right;
        remaining -= strip->GetWidth();
    }
}
