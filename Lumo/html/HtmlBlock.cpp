/*
 * Fills one line with items and decides when it is full. TryAdd puts each item in provisionally
 * and compares the estimated width with the limit; only when that is exceeded are runs measured on
 * the render device, and an item that still does not fit is taken out again. Measure resets the
 * bookkeeping of both sums, and MergeRuns brings the line back to the estimated state that the
 * fast path needs. Exact sizes are kept per position, so a nearly full line measures little more
 * than its last run.
 */
#include "html/HtmlBlock.h"

#include "canvas/PackedColor.h"
#include "html/HtmlLimits.h"
#include "html/HtmlText.h"
#include "image/Image.h"
#include "render/RenderDevice.h"
#include "render/Texture.h"
#include "texturecache/TextureCache.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace {

// Without a device the scale is 0, which makes the text estimates 0 as well.
float CurrentTextScale() {
    RenderDevice* device = RenderDevice::GetCurrent();
    if (device == nullptr) return 0.0f;
    float sx = 0.0f;
    float sy = 0.0f;
    device->GetTextScale(sx, sy);
    return sx;
}

bool IsSizedRun(const HtmlItem& item) { return item.kind == HI_TEXT && !item.text.empty() && item.size > 0; }

// From the byte count: it overrates multi-byte text, which only moves the
// exact measurement earlier.
void EstimateRun(HtmlItem& item, float scale) {
    // Size 12 at scale 1 gives 15.96, so a height of 15; three bytes then give 3 * 15 * 0.7 =
    // 31.5, so a width of 31, whether they are three letters or one Chinese character.
    item.height = TruncateToInt(static_cast<float>(item.size) * scale * 1.33f);
    item.width = TruncateToInt(static_cast<float>(item.text.size()) * static_cast<float>(item.height) * 0.7f);
}

struct SourceRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// For an image item the face string holds the source rectangle as left, top, width and height, in
// that order. A number that cannot be read counts as 0.
SourceRect ReadSourceRect(const std::string& face) {
    SourceRect rect;
    std::size_t pos = 0;
    for (int* field : {&rect.left, &rect.top, &rect.width, &rect.height}) {
        *field = ScanDecimal(face, pos).value_or(0);
    }
    return rect;
}

float Fraction(int part, int whole) { return whole > 0 ? static_cast<float>(part) / static_cast<float>(whole) : 0.0f; }

// The rectangle is in texture pixels while the image may have another size: an image 100 wide on a
// texture 128 wide, with a rectangle of 64, gives 100 * 64 / 128 = 50. The product is made in 64
// bits so it cannot overflow. Without a usable rectangle side the full image side is used.
int ScaledSide(int imageSide, int rectSide, int textureSide) {
    if (rectSide <= 0 || textureSide <= 0) return imageSide;
    return SaturateToInt(static_cast<std::int64_t>(imageSide) * rectSide / textureSide);
}

}  // namespace

void SizeImageItem(HtmlItem& item) {
    // Width 0 means not sized yet, so an image offered again to the next line is not looked up
    // twice.
    if (item.kind != HI_IMAGE || item.width != 0) return;
    const bool hasRect = !item.face.empty();
    const SourceRect rect = hasRect ? ReadSourceRect(item.face) : SourceRect{};
    TextureCache* cache = TextureCache::GetCurrent();
    // Only a plain file beside the page reaches the cache: opening a device
    // or a pipe would block the UI thread.
    Image* image = (cache != nullptr && IsLocalImageName(item.text)) ? cache->Get(item.text) : nullptr;
    Texture* texture = image != nullptr ? image->GetTexture() : nullptr;
    if (texture != nullptr) {
        item.image = image;
        if (!hasRect) {
            item.width = image->GetWidth();
            item.height = image->GetHeight();
            return;
        }
        const int textureWidth = texture->GetWidth();
        const int textureHeight = texture->GetHeight();
        item.width = ScaledSide(image->GetWidth(), rect.width, textureWidth);
        item.height = ScaledSide(image->GetHeight(), rect.height, textureHeight);
        item.u = Fraction(rect.left, textureWidth);
        item.v = Fraction(rect.top, textureHeight);
        // A missing rectangle side selects the whole texture side, matching the full image side
        // that ScaledSide returns for it.
        item.uScale = rect.width < 1 ? 1.0f : Fraction(rect.width, textureWidth);
        item.vScale = rect.height < 1 ? 1.0f : Fraction(rect.height, textureHeight);
        return;
    }
    // An image that is found but has no texture skips this branch too and keeps width 0, so a
    // later call can still size it.
    if (image == nullptr && !item.text.empty() && hasRect) {
        // The picture is missing, but the page gave its size: keep the space.
        item.width = rect.width;
        item.height = rect.height;
        if (rect.width > 0) item.u = Fraction(rect.left, rect.width);
        if (rect.height > 0) item.v = Fraction(rect.top, rect.height);
        item.uScale = 1.0f;
        item.vScale = 1.0f;
    }
}

HtmlBlock::HtmlBlock(int availableWidth, int initialHeight)
    : width(availableWidth), height(initialHeight), maxWidth(availableWidth) {}

// Mid-line the items hold their estimates and the line tracks two sums: the
// estimated width and, once the estimate says the line is full, the exact
// width. Adding a character changes only the last run, so both sums move by
// that run alone; a finished line is measured exactly as a whole.
bool HtmlBlock::TryAdd(HtmlItem& item) {
    SizeImageItem(item);
    if (closed) return false;
    // An empty line takes its first item whatever the width; otherwise an item wider than maxWidth
    // would fit on no line at all.
    if (items.empty()) {
        items.push_back(item);
        MergeRuns();
        return true;
    }
    // An exact Measure or a change of text scale makes the estimates unusable, so the runs are
    // merged and estimated afresh before the fast path.
    if (!estimated_ || estimateScale_ != CurrentTextScale()) MergeRuns();
    const bool merge = items.back().SameStyle(item);
    if (!merge && items.size() >= kMaxItems) {
        Measure(false);
        return false;
    }
    // Text length, width and height are all that a merge changes in the last run, so these values
    // are enough to undo it.
    const std::size_t lastLength = items.back().text.size();
    const int lastWidth = items.back().width;
    const int lastHeight = items.back().height;
    const int lineHeight = height;
    AppendEstimated(item, merge);
    if (estimatedWidth_ <= maxWidth) {
        // The last run has changed without its exact width being updated, so the exact sums must
        // be rebuilt when they are next needed.
        exactKnown_ = false;
        return true;
    }
    if (ExactWidthAfterAdd(merge) <= maxWidth) {
        // The line reports its exact width, while estimatedWidth_ keeps the estimate for the next
        // item to build on.
        width = SaturateToInt(exactWidth_);
        return true;
    }
    if (merge) {
        HtmlItem& last = items.back();
        last.text.resize(lastLength);
        last.width = lastWidth;
        last.height = lastHeight;
    } else {
        items.pop_back();
    }
    // The refused item leaves no trace: the height it raised goes back before
    // the remaining items are measured exactly.
    height = lineHeight;
    // This also clears estimated_, so a later TryAdd on this line starts with MergeRuns.
    Measure(false);
    width = maxWidth;
    return false;
}

void HtmlBlock::AppendEstimated(const HtmlItem& item, bool merge) {
    HtmlItem* changed = nullptr;
    if (merge) {
        changed = &items.back();
        estimatedWidth_ -= changed->width;
        changed->text += item.text;
        changed->width = SaturateToInt(static_cast<std::int64_t>(changed->width) + item.width);
        changed->height = std::max(changed->height, item.height);
    } else {
        items.push_back(item);
        changed = &items.back();
    }
    // The whole run is estimated again instead of adding up its parts, so rounding losses do not
    // pile up: at height 15 three letters give 31, but three single estimates of 10 would give 30.
    if (IsSizedRun(*changed)) EstimateRun(*changed, estimateScale_);
    estimatedWidth_ += changed->width;
    width = SaturateToInt(estimatedWidth_);
    height = std::max(height, changed->height);
}

// Must run once after each append while exactKnown_ is set, since it updates only the last entry
// or adds one. The first call after a reset measures every item.
std::int64_t HtmlBlock::ExactWidthAfterAdd(bool merge) {
    if (!exactKnown_) {
        exactWidths_.clear();
        exactWidth_ = 0;
        for (std::size_t i = 0; i < items.size(); ++i) {
            exactWidths_.push_back(ExactWidthOf(i));
            exactWidth_ += exactWidths_.back();
        }
        exactKnown_ = true;
        return exactWidth_;
    }
    if (merge) {
        exactWidth_ -= exactWidths_.back();
        exactWidths_.back() = ExactWidthOf(items.size() - 1);
    } else {
        exactWidths_.push_back(ExactWidthOf(items.size() - 1));
    }
    exactWidth_ += exactWidths_.back();
    return exactWidth_;
}

// Leaves the item's own (estimated) size alone; the line's height still rises
// to the measured height, as a full exact measurement would raise it.
int HtmlBlock::ExactWidthOf(std::size_t index) {
    const HtmlItem& item = items[index];
    if (!IsSizedRun(item)) return item.width;
    const ExactSize& known = KnownExactSize(index);
    height = std::max(height, known.height);
    return known.width;
}

bool HtmlBlock::MergeRuns() {
    bool joined = false;
    if (!items.empty()) {
        // Items up to kept are finished, and later ones either join it or move down behind it:
        // styles A, A, B end as two items. The index test avoids moving an item onto itself.
        std::size_t kept = 0;
        for (std::size_t next = 1; next < items.size(); ++next) {
            HtmlItem& run = items[kept];
            HtmlItem& neighbour = items[next];
            if (run.SameStyle(neighbour)) {
                run.text += neighbour.text;
                run.width = SaturateToInt(static_cast<std::int64_t>(run.width) + neighbour.width);
                run.height = std::max(run.height, neighbour.height);
                joined = true;
            } else if (++kept != next) {
                items[kept] = std::move(neighbour);
            }
        }
        items.resize(kept + 1);
    }
    // Measure clears estimated_, so the flag can only be set after it.
    Measure(true);
    estimated_ = true;
    return joined;
}

// Entries go by position, and merging or refusing items can put another run at the same index, so
// everything that affects the size is compared, text included. A failed measurement is kept as 0
// by 0. The reference holds until a call enlarges exactSizes_.
const HtmlBlock::ExactSize& HtmlBlock::KnownExactSize(std::size_t index) {
    const HtmlItem& item = items[index];
    RenderDevice* device = RenderDevice::GetCurrent();
    const float scale = CurrentTextScale();
    const int style = item.StyleBits();
    if (exactSizes_.size() < items.size()) exactSizes_.resize(items.size());
    ExactSize& known = exactSizes_[index];
    if (known.device != device || known.scale != scale || known.size != item.size || known.style != style ||
        known.text != item.text || known.face != item.face) {
        int width = 0;
        int height = 0;
        if (device == nullptr || !device->SelectFont(item.face, item.size, style) ||
            !device->MeasureText(item.text, width, height)) {
            width = 0;
            height = 0;
        }
        known = ExactSize{item.text, item.face, item.size, style, device, scale, width, height};
    }
    return known;
}

void HtmlBlock::Measure(bool estimate) {
    const float scale = CurrentTextScale();
    std::int64_t total = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        HtmlItem& item = items[i];
        if (IsSizedRun(item)) {
            if (estimate) {
                EstimateRun(item, scale);
            } else {
                const ExactSize& known = KnownExactSize(i);
                item.width = known.width;
                item.height = known.height;
            }
        }
        total += item.width;
        // Starts from the present height, so the initial height is the least a line can have.
        height = std::max(height, item.height);
    }
    width = SaturateToInt(total);
    estimatedWidth_ = total;
    estimated_ = false;
    exactKnown_ = false;
    estimateScale_ = scale;
}
