#include "controls/Memo.h"

#include "controls/ControlProperties.h"
#include "controls/RangeMath.h"
#include "controls/TextMetrics.h"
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

std::string_view MemoHScrollBar::MeasuredLine(std::size_t index) const {
    const std::size_t begin = index == 0 ? 0 : measuredEnds_[index - 1];
    return std::string_view(measuredText_).substr(begin, measuredEnds_[index] - begin);
}

void MemoHScrollBar::ReplaceMeasured(std::size_t head, std::size_t oldEnd, const std::vector<std::string>& lines,
                                     std::size_t newEnd, std::vector<int> widths) {
    const auto at = [](auto& list, std::size_t index) { return list.begin() + static_cast<std::ptrdiff_t>(index); };
    const std::size_t textBegin = head == 0 ? 0 : measuredEnds_[head - 1];
    const std::size_t textEnd = oldEnd == 0 ? 0 : measuredEnds_[oldEnd - 1];
    std::string inserted;
    std::vector<std::size_t> ends;
    ends.reserve(newEnd - head);
    for (std::size_t i = head; i < newEnd; ++i) {
        inserted += lines[i];
        ends.push_back(textBegin + inserted.size());
    }
    const std::ptrdiff_t shift =
        static_cast<std::ptrdiff_t>(inserted.size()) - static_cast<std::ptrdiff_t>(textEnd - textBegin);
    for (std::size_t i = oldEnd; i < measuredEnds_.size(); ++i) {
        measuredEnds_[i] = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(measuredEnds_[i]) + shift);
    }
    measuredText_.replace(textBegin, textEnd - textBegin, inserted);
    measuredEnds_.erase(at(measuredEnds_, head), at(measuredEnds_, oldEnd));
    measuredEnds_.insert(at(measuredEnds_, head), ends.begin(), ends.end());
    widths_.erase(at(widths_, head), at(widths_, oldEnd));
    widths_.insert(at(widths_, head), widths.begin(), widths.end());
}

int MemoHScrollBar::WidestLine() {
    Memo& memo = *ParentMemo;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    if (RenderDevice* device = RenderDevice::GetCurrent()) device->GetTextScale(scaleX, scaleY);
    const FontDesc& font = memo.Font;
    const bool sameFont = font.Face == measuredFont_.Face && font.Size == measuredFont_.Size &&
                          font.StyleBits() == measuredFont_.StyleBits();
    if (!measured_ || !sameFont || scaleX != measuredScaleX_ || scaleY != measuredScaleY_) {
        measuredText_.clear();
        measuredEnds_.clear();
        widths_.clear();
    }
    // Only the lines between the unchanged head and tail of the list are
    // measured again: typing into one line of a long text measures that line.
    // The saved copy is one string, so the comparison reads it in order.
    const std::vector<std::string>& lines = memo.Lines.items;
    const std::size_t saved = measuredEnds_.size();
    const std::size_t common = std::min(lines.size(), saved);
    std::size_t head = 0;
    while (head < common && lines[head] == MeasuredLine(head)) ++head;
    std::size_t tail = 0;
    while (tail < common - head && lines[lines.size() - 1 - tail] == MeasuredLine(saved - 1 - tail)) ++tail;
    const std::size_t oldEnd = saved - tail;
    const std::size_t newEnd = lines.size() - tail;
    if (measured_ && head == oldEnd && head == newEnd) return widest_;

    memo.Canvas.Font.CopyFrom(font);
    std::vector<int> widths;
    widths.reserve(newEnd - head);
    for (std::size_t i = head; i < newEnd; ++i) {
        int width = 0;
        int height = 0;
        widths.push_back(memo.Canvas.MeasureText(ShownPart(lines[i]), width, height) ? width : 0);
    }
    ReplaceMeasured(head, oldEnd, lines, newEnd, std::move(widths));
    widest_ = widths_.empty() ? 0 : std::max(0, *std::max_element(widths_.begin(), widths_.end()));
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
    if (AutoLineHeight) MeasureTextPitch(Canvas, Font, CharWidth, LineHeight);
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
