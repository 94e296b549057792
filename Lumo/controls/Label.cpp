/*
 * Turns a caption into lines and a font size, then paints them. Update drives the layout: it
 * splits the caption, then either sizes the label to its lines or wraps, truncates and shrinks
 * them to the label, and at last places the follower. The results stay in Lines, LineHeight and
 * DrawFontSize, which DrawCaption uses without measuring again, so Update has to run before it, as
 * Draw arranges. The LaidOut fields remember what the last layout was made from.
 */
#include "controls/Label.h"

#include "controls/ControlProperties.h"
#include "controls/RangeMath.h"
#include "controls/TextMetrics.h"
#include "designer/DesignerObject.h"
#include "project/UIProject.h"
#include "stringlist/WordWrap.h"

#include <algorithm>

namespace cp = control_properties;

namespace {

// The GetType values for which PlaceFollowingObject refits the follower before placing it.
constexpr int kLabelKind = 10;
constexpr int kBitLabelKind = 15;

// A wrapped line keeps its paragraph's line feed for the wrapper; it is
// neither measured nor drawn.
std::string_view ShownPart(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    return line;
}

// Width and height of the text in the canvas font; 0 x 0 when unmeasurable.
void Measure(Canvas& canvas, std::string_view text, int& width, int& height) {
    // Zeroed first, so a failed measurement doesn't leave the caller an earlier text's size.
    width = 0;
    height = 0;
    canvas.MeasureText(text, width, height);
}

}  // namespace

void Label::LoadProperties(DesignerObject& source, std::string_view prefix) {
    ControlBase::LoadProperties(source, prefix);
    cp::Load(source, prefix, "Caption", Caption);
    cp::Load(source, prefix, "Font", Font);
    cp::Load(source, prefix, "AutoSize", AutoSize);
    cp::Load(source, prefix, "CaptionAutoWrap", CaptionAutoWrap);
    cp::Load(source, prefix, "CaptionAutoScale", CaptionAutoScale);
    cp::Load(source, prefix, "FitCaptionPadding", FitCaptionPadding);
    cp::Load(source, prefix, "FollowLabelName", FollowLabelName);
    cp::Load(source, prefix, "FollowPadding", FollowPadding);
    cp::LoadEnum(source, prefix, "TruncateType", TruncateType);
    LaidOutFontSize = 0;
    NeedsLayout = true;
    SourceObject = &source;
    // This works on the lines of the previous layout, and there are none on a first load; the size
    // for the loaded caption comes with the next Update.
    FitToCaption();
}

// The keys have to match those in LoadProperties, or a saved value isn't found again.
void Label::SaveProperties(PropertyList& target, std::string_view prefix) {
    ControlBase::SaveProperties(target, prefix);
    cp::SaveString(target, prefix, "Caption", Caption);
    cp::SaveFont(target, prefix, "Font", Font);
    cp::SaveBool(target, prefix, "AutoSize", AutoSize);
    cp::SaveBool(target, prefix, "CaptionAutoWrap", CaptionAutoWrap);
    cp::SaveBool(target, prefix, "CaptionAutoScale", CaptionAutoScale);
    cp::SaveInt(target, prefix, "FitCaptionPadding", FitCaptionPadding);
    cp::SaveString(target, prefix, "FollowLabelName", FollowLabelName);
    cp::SaveInt(target, prefix, "FollowPadding", FollowPadding);
    cp::SaveEnum(target, prefix, "TruncateType", TruncateType, {"TRUNCATE_NONE", "TRUNCATE_BLANK", "TRUNCATE_ELLIPSIS"});
}

void Label::SplitCaption() {
    LaidOutCaption = Caption;
    // With word wrap on, the lines keep their line feeds, which the wrapper needs to tell
    // paragraphs apart.
    SplitLines(Lines, Caption, !CaptionAutoWrap);
    Canvas.Font.CopyFrom(Font);
    int width = 0;
    Measure(Canvas, Caption, width, LineHeight);
}

void Label::Update() {
    bool changed = false;
    if (NeedsLayout || Caption != LaidOutCaption) {
        SplitCaption();
        changed = true;
    }
    // Only face and size count here: DrawCaption copies Font each time, so a new alignment shows
    // without a new layout.
    if (NeedsLayout || Font.Face != LaidOutFace || Font.Size != LaidOutFontSize) {
        LaidOutFace = Font.Face;
        LaidOutFontSize = Font.Size;
        // Back to the full size; ScaleFontToFit may lower it again below.
        DrawFontSize = Font.Size;
        changed = true;
    }
    if (changed) {
        if (AutoSize) {
            FitToCaption();
        } else {
            Canvas.Font.CopyFrom(Font);
            if (CaptionAutoWrap) {
                const int width = Width;
                // WrapLines gets the label itself, so the padding is taken off Width for the call
                // and Width is put back after it.
                Width = range_math::SatSub(Width, FitCaptionPadding);
                WrapLines(Lines, *this);
                Width = width;
            } else if (TruncateType != TRUNCATE_NONE) {
                TruncateLines();
            }
            // Comes after wrapping, because the number of lines decides the height of the block to
            // fit.
            if (CaptionAutoScale) ScaleFontToFit();
        }
        // The follower stands at the right edge, so it is placed once Width is final.
        PlaceFollowingObject();
    }
    NeedsLayout = false;
    // Labels seldom have children: no call for none.
    if (!Children.empty()) ControlBase::Update();
}

// Padding counts on both sides: a Width of 100 with padding 5 leaves 90 for each line. The canvas
// must already hold Font.
void Label::TruncateLines() {
    const int available = range_math::SatSub(Width, 2LL * FitCaptionPadding);
    for (std::string& line : Lines.items) FitLineToWidth(Canvas, line, available, TruncateType == TRUNCATE_ELLIPSIS);
}

// Shrinks in two steps: one jump by the height of the whole block, then a point at a time until
// each line fits the width.
void Label::ScaleFontToFit() {
    const int availableWidth = range_math::SatSub(Width, 2LL * FitCaptionPadding);
    const int availableHeight = range_math::SatSub(Height, 2LL * FitCaptionPadding);
    int size = Font.Size;
    const long long blockHeight = static_cast<long long>(LineHeight) * static_cast<long long>(Lines.items.size());
    // An unmeasurable font gives no block height to scale by.
    if (blockHeight > 0 && blockHeight > availableHeight) {
        // Size 20 with three lines of 20 in a height of 30 gives 20 * 30 / 60 + 0.5 = 10.5, cut to
        // 10.
        const double scaled = static_cast<double>(size) * availableHeight / static_cast<double>(blockHeight) + 0.5;
        size = std::max(1, TruncateToInt(scaled));
        Canvas.Font.Size = size;
    }
    for (const std::string& line : Lines.items) {
        // The size carries over from line to line and never grows back, so it ends at one that
        // suits the most demanding line. Each reduction is measured again, which leaves LineHeight
        // matching the final size.
        while (size >= 1) {
            int width = 0;
            Measure(Canvas, ShownPart(line), width, LineHeight);
            if (width <= 0 || LineHeight <= 0) break;
            if (width <= availableWidth && LineHeight <= availableHeight) break;
            if (size == 1) break;  // never below 1
            --size;
            Canvas.Font.Size = size;
        }
    }
    // Font itself stays as set; storing the reduced size there would make the next Update see a
    // changed font and would be saved as the label's own.
    DrawFontSize = size;
}

void Label::PlaceFollowingObject() {
    if (SourceObject == nullptr || FollowLabelName.empty()) return;
    UIProject* project = SourceObject->GetProject();
    DesignerObject* follower = project != nullptr ? project->FindObject(FollowLabelName) : nullptr;
    // A label that names itself is refused, since it would otherwise move itself on each layout.
    if (follower == nullptr || follower == SourceObject || follower->GetControl() == nullptr) return;
    ControlBase* control = follower->GetControl();
    const int kind = follower->GetType();
    if (kind == kLabelKind || kind == kBitLabelKind) {
        // The kind says Label, the cast makes sure the control is one.
        if (auto* label = dynamic_cast<Label*>(control)) label->FitToCaption();
    }
    control->Left = range_math::SatSum(Left, Width, FollowPadding);
    // Centres the follower on this label: Top 10 and Height 40 with a follower 20 high give 10 +
    // 20 / 2 = 20.
    control->Top = range_math::ClampToInt(Top + (std::int64_t{Height} - control->Height) / 2);
}

void Label::FitToCaption() {
    if (!AutoSize || Lines.items.empty()) return;
    Canvas.Font.CopyFrom(Font);
    int widest = 0;
    int totalHeight = 0;
    for (const std::string& line : Lines.items) {
        int width = 0;
        Measure(Canvas, ShownPart(line), width, LineHeight);
        widest = std::max(widest, width);
        totalHeight = range_math::SatSum(totalHeight, LineHeight);
    }
    Width = range_math::SatSum(widest, 2LL * FitCaptionPadding);
    Height = range_math::SatSum(totalHeight, 2LL * FitCaptionPadding);
}

void Label::Draw() {
    if (Caption.empty()) return;
    Update();
    DrawCaption();
}

void Label::DrawCaption() {
    const int count = static_cast<int>(Lines.items.size());
    if (count == 0) return;
    const std::int64_t pad = FitCaptionPadding;
    std::int64_t x = pad;
    // x is the anchor the text is aligned to, not its left edge: the right edge less padding, or
    // the middle.
    if (Font.HAlign == 1) x = Width - pad;
    if (Font.HAlign == 2) x = Width / 2;

    // The distance from the first line's anchor to the last one's: 40 for three lines of 20. In a
    // height of 100 the default case then starts at 30 for centred text and at 20 for other text.
    const std::int64_t block = std::int64_t{count - 1} * LineHeight;
    std::int64_t y = pad;
    switch (Font.VAlign) {
        case 0:
            // The canvas centres a centred text vertically on its y already.
            y = Font.HAlign == 2 ? (Height - block) / 2 : (Height - std::int64_t{LineHeight} - block) / 2;
            break;
        case 2:
            // Puts the last line's anchor at the bottom less the padding, with the others stacked
            // above it.
            y = Height - pad - block;
            break;
        case 3:
            y = (Height - block) / 2;
            break;
        default:
            break;
    }
    Canvas.Font.CopyFrom(Font);
    // Must follow CopyFrom, which brings back the unreduced size.
    Canvas.Font.Size = DrawFontSize;
    for (const std::string& line : Lines.items) {
        Canvas.MoveTo(range_math::ClampToInt(x), range_math::ClampToInt(y));
        Canvas.DrawText(ShownPart(line));
        y += LineHeight;
    }
}
