/*
 * Translates between the bar's Position and a place on its track, in both directions. Update turns
 * Position into a place, and a drag turns the place back into Position; the Dragging flag keeps
 * the two apart, so that Update does not pull the bar from under the pointer. Both rely on the
 * track fields the scroll bar lays out before its parts update. Drawing stretches only the middle
 * of a glyph, so one image serves bars of different lengths.
 */
#include "controls/ScrollBarDragBar.h"

#include "controls/RangeMath.h"
#include "controls/ScrollBar.h"
#include "image/Image.h"

#include <algorithm>

namespace {

constexpr int kWidthWithoutGlyph = 16;
constexpr int kHeightWithoutGlyph = 15;

// The glyph's image when it yields a texture, else null.
Image* TexturedImage(const DesignerBitmap& glyph) {
    return glyph.Image != nullptr && glyph.Image->GetTexture() != nullptr ? glyph.Image : nullptr;
}

}  // namespace

ScrollBarDragBar::ScrollBarDragBar(ScrollBar* bar) : Bar(bar) {
    BevelStyle = BEVEL_RAISED;
    Draggable = true;
}

bool ScrollBarDragBar::EmptyRange() const { return Bar->Min >= Bar->Max; }

int ScrollBarDragBar::NaturalWidth() const {
    Image* image = TexturedImage(Glyph);
    // Only the part of the image that UV selects counts: an image 64 pixels wide with a UV width
    // of 0.25 gives 16.
    return image != nullptr ? TruncateToInt(image->GetWidth() * static_cast<double>(Glyph.UV.Width)) : kWidthWithoutGlyph;
}

int ScrollBarDragBar::NaturalHeight() const {
    Image* image = TexturedImage(Glyph);
    return image != nullptr ? TruncateToInt(image->GetHeight() * static_cast<double>(Glyph.UV.Height))
                            : kHeightWithoutGlyph;
}

ControlBase* ScrollBarDragBar::HitTest(int x, int y) {
    if (EmptyRange()) return nullptr;
    return ControlBase::HitTest(x, y);
}

void ScrollBarDragBar::Update() {
    // Past this check Max is greater than Min, so the range that divides below is positive.
    if (Dragging || EmptyRange()) return;
    const ScrollBar& bar = *Bar;
    const long long offset = static_cast<long long>(bar.Position) - bar.Min;
    const long long range = static_cast<long long>(bar.Max) - bar.Min;
    if (bar.IsVertical()) {
        Left = bar.TrackX;
        Width = bar.TrackWidth;
        const long long free = static_cast<long long>(bar.TrackHeight) - Height;
        // The bar's start travels over the free length, not the whole track. With TrackY 15,
        // TrackHeight 170 and Height 20, 150 pixels are free; Position 20 in a range of 0 to 100
        // then gives 15 + 30 = 45.
        Top = range_math::ClampToInt(bar.TrackY + static_cast<long long>(range_math::MulDiv(offset, free, range)));
    } else {
        Top = bar.TrackY;
        Height = bar.TrackHeight;
        const long long free = static_cast<long long>(bar.TrackWidth) - Width;
        Left = range_math::ClampToInt(bar.TrackX + static_cast<long long>(range_math::MulDiv(offset, free, range)));
    }
}

void ScrollBarDragBar::OnMouseMove(int x, int y) {
    if (!Dragging) {
        ControlBase::OnMouseMove(x, y);
        return;
    }
    ScrollBar& bar = *Bar;
    // Along the track the bar stays within it and gives Position; across it,
    // it keeps to the track. A bar as long as the track or longer is left
    // where the pointer took it.
    auto follow = [&bar](int& along, int length, int trackStart, int trackLength, int& across, int trackAcross) {
        const long long free = static_cast<long long>(trackLength) - length;
        // Without free length there is nothing to divide by, so both the place and Position stay
        // as they are.
        if (free <= 0) return;
        along = range_math::Clamp(along, trackStart, range_math::ClampToInt(trackStart + free));
        const long long range = static_cast<long long>(bar.Max) - bar.Min;
        // This reverses the sum in Update: Top 45 on a track from 15 with 150 free pixels and a
        // range of 100 gives 100 * 30 / 150 = 20. The place must be clamped to the track first, or
        // the offset could leave the range.
        const int offset = range_math::MulDiv(range, static_cast<long long>(along) - trackStart, free);
        bar.Position = range_math::ClampToInt(bar.Min + static_cast<long long>(offset));
        across = trackAcross;
    };
    if (bar.IsVertical()) {
        follow(Top, Height, bar.TrackY, bar.TrackHeight, Left, bar.TrackX);
    } else {
        follow(Left, Width, bar.TrackX, bar.TrackWidth, Top, bar.TrackY);
    }
    // This matters when the step above gave up for lack of free length, since Position may then
    // still be a value set outside the range.
    bar.Position = range_math::Clamp(bar.Position, bar.Min, bar.Max);
    bar.PlaySound(bar.DraggedSoundName);
    bar.RaiseChange();
    ControlBase::OnMouseMove(x, y);
}

void ScrollBarDragBar::Draw() {
    if (EmptyRange()) return;
    if (Glyph.Image == nullptr) {
        DrawPlain();
        return;
    }
    DrawGlyphSlices();
}

void ScrollBarDragBar::DrawPlain() {
    Panel::DrawBackground();
    DrawFrame();
}

void ScrollBarDragBar::DrawGlyphSlices() {
    const bool vertical = Bar->IsVertical();
    const float start = vertical ? Glyph.UV.V : Glyph.UV.U;
    const float part = vertical ? Glyph.UV.Height : Glyph.UV.Width;
    const int imageLength = vertical ? Glyph.Image->GetHeight() : Glyph.Image->GetWidth();
    const int source = TruncateToInt(imageLength * static_cast<double>(part));
    // A glyph without source pixels along the bar has nothing to slice.
    if (source <= 0) {
        DrawPlain();
        return;
    }
    const int length = vertical ? Height : Width;
    const int across = vertical ? Width : Height;
    // A cap takes at most a quarter of the source and half of the bar. A source of 40 on a bar of
    // 100 gives caps of 10 and a middle of 80, filled from the 20 source pixels between the caps.
    // A bar of 13 gives caps of 6, and the odd pixel goes to the middle.
    const int cap = std::min(length / 2, source / 4);
    const int middle = length - 2 * cap;
    // A count of source pixels as a share of the texture.
    auto share = [&](int pixels) { return static_cast<float>(pixels) * part / static_cast<float>(source); };

    struct Slice {
        float start;
        float part;
        int offset;
        int length;
    };
    const Slice slices[3] = {
        {start, share(cap), 0, cap},
        {start + share(source - cap), share(cap), cap + middle, cap},
        {start + share(cap), share(source - 2 * cap), cap, middle},
    };
    // The slices change UV and Stretch on a copy, so Glyph keeps its own settings for the next
    // draw. The loop sets UV only along the bar; across it, the glyph's own part stays in force.
    DesignerBitmap slice = Glyph;
    slice.Stretch = true;
    for (const Slice& s : slices) {
        if (vertical) {
            slice.UV.V = s.start;
            slice.UV.Height = s.part;
            Canvas.MoveTo(0, s.offset);
            Canvas.DrawImageSized(across, s.length, slice, false);
        } else {
            slice.UV.U = s.start;
            slice.UV.Width = s.part;
            Canvas.MoveTo(s.offset, 0);
            Canvas.DrawImageSized(s.length, across, slice, false);
        }
    }
}
