#include "controls/Memo.h"

#include "controls/ControlProperties.h"
#include "controls/RangeMath.h"
#include "render/RenderDevice.h"
#include "stringlist/WordWrap.h"

#include <algorithm>

namespace cp = control_properties;

namespace {

constexpr int kMemoBarPageSize = 2;

// A line keeps its paragraph's line feed for the wrapper; it is neither
// measured nor drawn.
std::string_view ShownPart(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    return line;
}

}  // namespace

MemoVScrollBar::MemoVScrollBar(Memo* memo) : EdgeScrollBar(memo, true, kMemoBarPageSize), ParentMemo(memo) {}

void MemoVScrollBar::Update() {
    const Memo& memo = *ParentMemo;
    const long long total = static_cast<long long>(memo.LineCount()) * memo.LineHeight;
    Max = total > memo.Height ? range_math::ClampToInt(total - memo.Height) : 0;
    Position = range_math::Clamp(Position, Min, std::max(Min, Max));
    PlaceAlongHost();
    ShowFor(memo.AutoScroll, memo.ScrollType);
    ScrollBar::Update();
}

MemoHScrollBar::MemoHScrollBar(Memo* memo) : EdgeScrollBar(memo, false, kMemoBarPageSize), ParentMemo(memo) {}

int MemoHScrollBar::WidestLine() {
    Memo& memo = *ParentMemo;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    if (RenderDevice* device = RenderDevice::GetCurrent()) device->GetTextScale(scaleX, scaleY);
    const FontDesc& font = memo.Font;
    const bool sameFont = font.Face == measuredFont_.Face && font.Size == measuredFont_.Size &&
                          font.StyleBits() == measuredFont_.StyleBits();
    if (measured_ && sameFont && scaleX == measuredScaleX_ && scaleY == measuredScaleY_ &&
        memo.Lines.items == measuredLines_) {
        return widest_;
    }
    memo.Canvas.Font.CopyFrom(font);
    widest_ = 0;
    for (const std::string& line : memo.Lines.items) {
        int width = 0;
        int height = 0;
        if (memo.Canvas.MeasureText(ShownPart(line), width, height)) widest_ = std::max(widest_, width);
    }
    measuredLines_ = memo.Lines.items;
    measuredFont_ = font;
    measuredScaleX_ = scaleX;
    measuredScaleY_ = scaleY;
    measured_ = true;
    return widest_;
}

void MemoHScrollBar::Update() {
    Memo& memo = *ParentMemo;
    const int step = std::max(memo.CharWidth, 1);
    memo.ScrollX = range_math::ClampToInt((static_cast<long long>(Min) - Position) * step);
    Min = 0;
    Max = 0;
    const int widest = WidestLine();
    if (widest > memo.Width) Max = (widest - memo.Width) / step + 1;
    Position = range_math::Clamp(Position, Min, Max);
    PlaceAlongHost();
    ShowFor(memo.AutoScroll, memo.ScrollType);
    ScrollBar::Update();
}

Memo::Memo() : VScrollBar(new MemoVScrollBar(this)), HScrollBar(new MemoHScrollBar(this)) {
    AddChild(VScrollBar);
    AddChild(HScrollBar);
}

void Memo::LoadProperties(DesignerObject& source, std::string_view prefix) {
    BitPanel::LoadProperties(source, prefix);
    cp::Load(source, prefix, "Lines", Lines);
    cp::Load(source, prefix, "Font", Font);
    cp::Load(source, prefix, "LineHeight", LineHeight);
    cp::Load(source, prefix, "AutoLineHeight", AutoLineHeight);
    cp::Load(source, prefix, "AutoScroll", AutoScroll);
    cp::LoadEnum(source, prefix, "ScrollType", ScrollType);
    const std::string base(prefix);
    VScrollBar->LoadProperties(source, base + "VScrollBar.");
    HScrollBar->LoadProperties(source, base + "HScrollBar.");
    WrapWidth = Width;
    Update();
    WrapAll();
}

void Memo::SaveProperties(PropertyList& target, std::string_view prefix) {
    BitPanel::SaveProperties(target, prefix);
    cp::SaveStringList(target, prefix, "Lines", Lines);
    cp::SaveFont(target, prefix, "Font", Font);
    cp::SaveInt(target, prefix, "LineHeight", LineHeight);
    cp::SaveBool(target, prefix, "AutoLineHeight", AutoLineHeight);
    cp::SaveBool(target, prefix, "AutoScroll", AutoScroll);
    cp::SaveEnum(target, prefix, "ScrollType", ScrollType,
                 {"SCROLL_NONE", "SCROLL_VERTICAL", "SCROLL_HORIZONTAL", "SCROLL_BOTH"});
    const std::string base(prefix);
    VScrollBar->SaveProperties(target, base + "VScrollBar.");
    HScrollBar->SaveProperties(target, base + "HScrollBar.");
}

void Memo::WrapAll() {
    for (int i = 0; i < LineCount(); i += RewrapLine(i) + 1) {
    }
}

int Memo::RewrapLine(int index) {
    if (index < 0 || index >= LineCount()) return 0;
    Canvas.Font.CopyFrom(Font);
    return WrapLine(Lines, *this, index);
}

void Memo::UpdateLineMetrics() {
    if (!AutoLineHeight) return;
    Canvas.Font.CopyFrom(Font);
    int width = 0;
    int height = 0;
    if (Canvas.GetCharSize(width, height)) {
        CharWidth = width;
        LineHeight = TruncateToInt(static_cast<double>(height) * 1.2 + 0.5);
    }
}

void Memo::Update() {
    BitPanel::Update();
    UpdateLineMetrics();
    if (Width != WrapWidth) {
        WrapWidth = Width;
        std::string text;
        JoinLines(Lines, text, false);
        SplitLines(Lines, text, false);
        WrapAll();
    }
}

void Memo::Draw() {
    DrawBackground();
    DrawLines();
    DrawFrame();
    ControlBase::Draw();
}

void Memo::OnWheel(int steps) {
    VScrollBar->Position = range_math::ClampToInt(static_cast<long long>(VScrollBar->Position) + steps);
}

int Memo::FirstVisibleLine() const { return LineHeight <= 0 ? 0 : VScrollBar->Position / LineHeight; }

void Memo::DrawLines() {
    Canvas.Font.CopyFrom(Font);
    // Lines above the visible height are skipped without a visit.
    const bool pitched = LineHeight > 0;
    const int first = pitched ? std::max(0, VScrollBar->Position / LineHeight - 1) : 0;
    for (int i = first; i < LineCount(); ++i) {
        const long long y = static_cast<long long>(i) * LineHeight - VScrollBar->Position + 1;
        if (y > Height) {
            if (pitched) break;
            continue;
        }
        if (y + LineHeight < 0) continue;
        const int top = static_cast<int>(y);
        const int x = ScrollX + 1;
        Canvas.MoveTo(x, top);
        DrawLine(i, RenderRect{x, top, x + Width, top + LineHeight});
    }
}

bool Memo::DrawLine(int index, const RenderRect& rect) {
    bool drawn = false;
    if (Handlers.Kind4.CallFor<bool, int, const RenderRect&>(drawn, Handlers.Owner, this, index, rect)) return drawn;
    if (index < 0 || index >= LineCount()) return false;
    return Canvas.DrawText(ShownPart(Lines.items[static_cast<std::size_t>(index)]));
}
