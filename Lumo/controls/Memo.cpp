/*
 * Shows wrapped text with one list entry per displayed line, shifted by two scroll bars. The
 * vertical Position counts pixels and is used directly when drawing, while the horizontal one
 * counts character steps and reaches the drawing as ScrollX. Update refreshes the line metrics
 * and, when Width no longer equals WrapWidth, joins the lines back into text and wraps it anew.
 * The horizontal bar needs the widest line at each update, so it caches the measured widths and
 * replaces only the entries that changed.
 */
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
    // Widened before multiplying, so a long text cannot overflow. Twenty lines of 12 pixels in a
    // height of 100 give a Max of 140.
    const long long total = static_cast<long long>(memo.LineCount()) * memo.LineHeight;
    Max = total > memo.Height ? range_math::ClampToInt(total - memo.Height) : 0;
    // Clamped after Max is renewed, so a shortened text pulls the position back into range;
    // OnWheel relies on this.
    Position = range_math::Clamp(Position, Min, std::max(Min, Max));
    PlaceAlongHost();
    ShowFor(memo.AutoScroll, memo.ScrollType);
    ScrollBar::Update();
}

MemoHScrollBar::MemoHScrollBar(Memo* memo) : EdgeScrollBar(memo, false, kMemoBarPageSize), ParentMemo(memo) {}

// Expects head to be at most savedEnd and at most end, since the differences are unsigned.
// WidestLine's limits on head and tail ensure it.
void MemoHScrollBar::ReplaceMeasured(std::size_t head, std::size_t savedEnd, const std::vector<std::string>& lines,
                                     std::size_t end) {
    const auto at = [](auto& list, std::size_t index) { return list.begin() + static_cast<std::ptrdiff_t>(index); };
    Memo& memo = *ParentMemo;
    memo.Canvas.Font.CopyFrom(memo.Font);
    bool widestGone = false;
    // Looked up before the old widths are overwritten. If the widest line is among those replaced,
    // the maximum has to be searched again over all widths; otherwise comparing with the new ones
    // is enough.
    for (std::size_t i = head; i < savedEnd; ++i) widestGone = widestGone || widths_[i] == widest_;
    // Saved entries are overwritten in place as far as both ranges go; the
    // rest is inserted or erased.
    const std::size_t shared = std::min(savedEnd, end) - head;
    if (end > savedEnd) {
        measuredLines_.insert(at(measuredLines_, savedEnd), end - savedEnd, std::string());
        widths_.insert(at(widths_, savedEnd), end - savedEnd, 0);
    } else {
        // With head 3, savedEnd 7 and end 5, two entries are shared: 3 and 4 are overwritten
        // below, 5 and 6 are erased here.
        measuredLines_.erase(at(measuredLines_, head + shared), at(measuredLines_, savedEnd));
        widths_.erase(at(widths_, head + shared), at(widths_, savedEnd));
    }
    for (std::size_t i = head; i < end; ++i) {
        int width = 0;
        int height = 0;
        measuredLines_[i] = lines[i];
        // A line that cannot be measured counts as 0 wide.
        widths_[i] = memo.Canvas.MeasureText(ShownPart(lines[i]), width, height) ? width : 0;
        if (!widestGone) widest_ = std::max(widest_, widths_[i]);
    }
    if (widestGone) widest_ = widths_.empty() ? 0 : std::max(0, *std::max_element(widths_.begin(), widths_.end()));
}

int MemoHScrollBar::WidestLine() {
    Memo& memo = *ParentMemo;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    if (RenderDevice* device = RenderDevice::GetCurrent()) device->GetTextScale(scaleX, scaleY);
    const FontDesc& font = memo.Font;
    const bool sameFont = font.Face == measuredFont_.Face && font.Size == measuredFont_.Size &&
                          font.StyleBits() == measuredFont_.StyleBits();
    // Another font or text scale makes every saved width stale. Emptying the cache leaves no
    // common head or tail, so the whole list is measured again.
    if (!measured_ || !sameFont || scaleX != measuredScaleX_ || scaleY != measuredScaleY_) {
        measuredLines_.clear();
        widths_.clear();
        widest_ = 0;
    }
    // Only the lines between the unchanged head and tail of the list are
    // measured again: typing into one line of a long text measures that line.
    // Lines the list reports untouched since the last look are the saved ones
    // and need no comparison; the rest are compared with the saved copy.
    const StringItems::Untouched untouched = memo.Lines.items.TakeUntouched();
    const std::vector<std::string>& lines = memo.Lines.items;
    const std::size_t saved = measuredLines_.size();
    const std::size_t common = std::min(lines.size(), saved);
    std::size_t head = std::min(untouched.head, common);
    // The tail may only use what the head leaves, or one saved line would count twice. When two
    // equal lines grow to three, the head takes both saved ones, the tail stays 0 and one line is
    // measured.
    std::size_t tail = std::min(untouched.tail, common - head);
    while (head < common - tail && lines[head] == measuredLines_[head]) ++head;
    while (tail < common - head && lines[lines.size() - 1 - tail] == measuredLines_[saved - 1 - tail]) ++tail;
    const std::size_t savedEnd = saved - tail;
    const std::size_t end = lines.size() - tail;
    // Nothing is replaced when head meets the tail in both lists, the usual case for unchanged
    // text.
    if (head != savedEnd || head != end) ReplaceMeasured(head, savedEnd, lines, end);
    measuredFont_ = font;
    measuredScaleX_ = scaleX;
    measuredScaleY_ = scaleY;
    measured_ = true;
    return widest_;
}

void MemoHScrollBar::Update() {
    Memo& memo = *ParentMemo;
    // At least 1, as it divides below.
    const int step = std::max(memo.CharWidth, 1);
    // Scrolling right moves the text left: Position 3 with steps of 8 gives a ScrollX of -24.
    memo.ScrollX = range_math::ClampToInt((static_cast<long long>(Min) - Position) * step);
    Min = 0;
    Max = 0;
    const int widest = WidestLine();
    // The extra step covers the remainder of the division. A widest line of 500 in a width of 300
    // with steps of 8 gives 25 + 1 = 26.
    if (widest > memo.Width) Max = range_math::SatSum((std::int64_t{widest} - memo.Width) / step, 1);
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
    // Set before Update so that it sees no width change and skips its own re-wrap; WrapAll then
    // wraps once, with the line metrics ready.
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
    // Skips the lines a wrap has just produced: a paragraph at 0 that becomes three lines answers
    // 2, so the next start is 3. The count is read again each time because wrapping changes the
    // list.
    for (int i = 0; i < LineCount(); i += RewrapLine(i) + 1) {
    }
}

int Memo::RewrapLine(int index) {
    if (index < 0 || index >= LineCount()) return 0;
    // WrapLine measures through the canvas, so the memo's font has to be set first.
    Canvas.Font.CopyFrom(Font);
    return WrapLine(Lines, Canvas, index, wrapHeads_);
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
        // Wrapped pieces are joined back into paragraphs first; wrapping them singly would keep
        // the old breaks when the memo gets wider.
        JoinLines(Lines, text, false);
        SplitLines(Lines, text, false);
        WrapAll();
    }
}

void Memo::Draw() {
    DrawBackground();
    DrawLines();
    // The frame goes over the text, and the bars, being children, come last and cover both.
    DrawFrame();
    ControlBase::Draw();
}

void Memo::OnWheel(int steps) {
    // Added in 64 bits, so a huge step saturates instead of overflowing.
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
            // With a positive pitch all later lines are lower still. With a negative one they move
            // up, so the walk has to go on.
            if (pitched) break;
            continue;
        }
        if (y + LineHeight < 0) continue;
        const int top = static_cast<int>(y);
        const int x = range_math::SatSum(ScrollX, 1);
        Canvas.MoveTo(x, top);
        DrawLine(i, RenderRect{x, top, range_math::SatSum(x, Width), range_math::SatSum(top, LineHeight)});
    }
}

bool Memo::DrawLine(int index, const RenderRect& rect) {
    bool drawn = false;
    // A bound handler takes the place of the default text, and its answer is passed on. It is
    // asked before the index is checked.
    if (Handlers.Kind4.CallFor<bool, int, const RenderRect&>(drawn, Handlers.Owner, this, index, rect)) return drawn;
    if (index < 0 || index >= LineCount()) return false;
    const StringItems& lines = Lines.items;  // read only: the lines do not count as changed
    return Canvas.DrawText(ShownPart(lines[static_cast<std::size_t>(index)]));
}
