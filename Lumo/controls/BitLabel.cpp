/*
 * Draws a caption from a strip of equal cells, where a byte's position in IndexText tells which
 * cell of Glyph shows it. FitToCaption sizes the control from the strip, and DrawCaption places
 * the cells along and across it. Both count bytes, not characters, and both leave the work to
 * Label when Glyph has no image.
 */
#include "controls/BitLabel.h"

#include "controls/ControlProperties.h"
#include "image/Image.h"

namespace cp = control_properties;

void BitLabel::LoadProperties(DesignerObject& source, std::string_view prefix) {
    Label::LoadProperties(source, prefix);
    cp::Load(source, prefix, "IndexText", IndexText);
    cp::Load(source, prefix, "Glyph", Glyph);
    cp::LoadEnum(source, prefix, "Align", Align);
    cp::LoadEnum(source, prefix, "Orientation", Orientation);
    cp::Load(source, prefix, "IndexTextPadding", IndexTextPadding);
    // Fitted again here, because Label loaded its properties before Glyph, IndexText and
    // Orientation were read.
    FitToCaption();
}

void BitLabel::SaveProperties(PropertyList& target, std::string_view prefix) {
    Label::SaveProperties(target, prefix);
    cp::SaveString(target, prefix, "IndexText", IndexText);
    cp::SaveBitmap(target, prefix, "Glyph", Glyph);
    cp::SaveEnum(target, prefix, "Align", Align, {"DA_LEFT/DA_TOP", "DA_RIGHT/DA_BOTTOM", "DA_CENTER"});
    cp::SaveEnum(target, prefix, "Orientation", Orientation, {"HORIZONTAL", "VERTICAL"});
    cp::SaveFloat(target, prefix, "IndexTextPadding", IndexTextPadding);
}

void BitLabel::Update() {
    if (Glyph.Image != nullptr) {
        // The cells form a single line, so wrapping and scaling are switched off before
        // Label::Update runs.
        CaptionAutoWrap = false;
        CaptionAutoScale = false;
    }
    Label::Update();
}

void BitLabel::FitToCaption() {
    if (Glyph.Image == nullptr) {
        Label::FitToCaption();
        return;
    }
    // IndexText's length is a divisor below; with either text empty the control keeps its size.
    if (!AutoSize || Caption.empty() || IndexText.empty()) return;
    Glyph.Image->GetTexture();
    const float width = static_cast<float>(Glyph.Image->GetWidth()) * Glyph.UV.Width;
    const float height = static_cast<float>(Glyph.Image->GetHeight()) * Glyph.UV.Height;
    // A 200 wide strip of 10 cells and a caption of 4 bytes give 200 * 4 / 10 = 80.
    const float share = static_cast<float>(Caption.size()) / static_cast<float>(IndexText.size());
    const bool vertical = Orientation == VERTICAL;
    Width = TruncateToInt(vertical ? width : width * share);
    Height = TruncateToInt(vertical ? height * share : height);
}

void BitLabel::DrawCaption() {
    if (Glyph.Image == nullptr) {
        Label::DrawCaption();
        return;
    }
    if (Caption.empty() || IndexText.empty()) return;
    // Worked out along the strip and across it; a vertical strip exchanges
    // the axes.
    const bool vertical = Orientation == VERTICAL;
    const float count = static_cast<float>(Caption.size());
    const float alongImage = static_cast<float>(vertical ? Glyph.Image->GetHeight() : Glyph.Image->GetWidth());
    const float acrossImage = vertical ? static_cast<float>(Glyph.Image->GetWidth()) * Glyph.UV.Width
                                       : static_cast<float>(Glyph.Image->GetHeight()) * Glyph.UV.Height;
    const int alongControl = vertical ? Height : Width;
    const int acrossControl = vertical ? Width : Height;

    // One cell's share of the texture: a UV width of 1 over 10 index bytes gives 0.1.
    const float cell = (vertical ? Glyph.UV.Height : Glyph.UV.Width) / static_cast<float>(IndexText.size());
    float size = 0.0f;
    float advance = 0.0f;
    float run = 0.0f;
    if (Glyph.Stretch) {
        // Stretched cells divide the control evenly and ignore the padding: length 100 and 4 bytes
        // give 25 each.
        size = advance = static_cast<float>(alongControl) / count;
        run = count * size;
    } else {
        size = alongImage * cell;
        advance = size - IndexTextPadding;
        // Padding is an overlap between neighbours, one fewer than the cells: 4 cells of 20 with
        // padding 2 advance by 18 and run 80 - 6 = 74.
        run = count * size - (count > 1.0f ? (count - 1.0f) * IndexTextPadding : 0.0f);
    }
    float along = 0.0f;
    if (Align == DA_RIGHT_BOTTOM) along = static_cast<float>(alongControl) - run;
    // A run of 74 in a control of 100 starts at 13 when centred, or at 26 when aligned to the far
    // end; a longer run starts below 0.
    if (Align == DA_CENTER) along = (static_cast<float>(alongControl) - run) * 0.5f;

    const float thickness = Glyph.Stretch ? static_cast<float>(acrossControl) : acrossImage;
    // A stretched strip leaves no spare room, so the font alignment below has no effect on it.
    const float spare = static_cast<float>(acrossControl) - thickness;
    float across = 0.0f;
    if (vertical) {
        if (Font.HAlign == 1) across = spare;
        if (Font.HAlign == 2) across = spare * 0.5f;
    } else if ((Font.VAlign == 0 && Font.HAlign == 2) || Font.VAlign == 3) {
        across = spare * 0.5f;
    } else if (Font.VAlign == 2) {
        across = spare;
    }

    for (const char byte : Caption) {
        // The first match counts. A byte missing from IndexText draws nothing but still advances,
        // which leaves a gap.
        const std::size_t index = IndexText.find(byte);
        if (index != std::string::npos) {
            DesignerBitmap glyph = Glyph;
            // Added to the glyph's own UV start, so the strip may be a part of a larger bitmap.
            const float start = static_cast<float>(index) * cell;
            (vertical ? glyph.UV.V : glyph.UV.U) += start;
            (vertical ? glyph.UV.Height : glyph.UV.Width) = cell;
            // Adding 0.5 rounds 12.6 to 13. The running position itself stays a float, so rounding
            // errors do not add up along the caption.
            const int a = TruncateToInt(along + 0.5f);
            const int c = TruncateToInt(across + 0.5f);
            if (vertical) {
                Canvas.MoveTo(c, a);
                Canvas.DrawImageSized(Width, TruncateToInt(size), glyph, false);
            } else {
                Canvas.MoveTo(a, c);
                Canvas.DrawImageSized(TruncateToInt(size), Height, glyph, false);
            }
        }
        along += advance;
    }
}
