/*
 * Moves text by elapsed time in Update and paints it in Draw; Position, whose unit depends on the
 * style, links the two. Update adds seconds times Speed, then the style's own step decides when a
 * line, page or pass has ended and CountCycle decides whether another pass follows. Reset works
 * out the page size and character width, so it has to run again after the font, height, line
 * height or style changes. Once Finished is set, Update does nothing until a Reset.
 */
#include "controls/Marquee.h"

#include "controls/ControlProperties.h"
#include "controls/RangeMath.h"
#include "plat/clock.h"

#include <algorithm>

namespace cp = control_properties;

void Marquee::LoadProperties(DesignerObject& source, std::string_view prefix) {
    ControlBase::LoadProperties(source, prefix);
    cp::Load(source, prefix, "Lines", Lines);
    cp::Load(source, prefix, "Font", Font);
    cp::Load(source, prefix, "LineHeight", LineHeight);
    cp::Load(source, prefix, "AutoLineHeight", AutoLineHeight);
    cp::LoadEnum(source, prefix, "MarqueeType", MarqueeType);
    cp::Load(source, prefix, "Speed", Speed);
    cp::Load(source, prefix, "RepeatCount", RepeatCount);
    cp::Load(source, prefix, "AutoPause", AutoPause);
    // Comes last because the page size and the starting Position depend on the font, line height
    // and style just loaded.
    Reset();
}

void Marquee::SaveProperties(PropertyList& target, std::string_view prefix) {
    ControlBase::SaveProperties(target, prefix);
    cp::SaveStringList(target, prefix, "Lines", Lines);
    cp::SaveFont(target, prefix, "Font", Font);
    cp::SaveInt(target, prefix, "LineHeight", LineHeight);
    cp::SaveBool(target, prefix, "AutoLineHeight", AutoLineHeight);
    cp::SaveEnum(target, prefix, "MarqueeType", MarqueeType, {"DEFAULT", "NEWS", "STARWAR", "RPG"});
    cp::SaveFloat(target, prefix, "Speed", Speed);
    cp::SaveInt(target, prefix, "RepeatCount", RepeatCount);
    cp::SaveBool(target, prefix, "AutoPause", AutoPause);
}

// The index is not checked here, so callers keep it within the list. The view points into Lines
// and lasts only until that line changes.
std::string_view Marquee::LineAt(int index) const {
    std::string_view line = Lines.items[static_cast<std::size_t>(index)];
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    return line;
}

void Marquee::MeasureCurrentLine() {
    LineWidth = 0;
    if (CurrentLine < 0 || CurrentLine >= LineCount()) return;
    int height = 0;
    Canvas.MeasureText(LineAt(CurrentLine), LineWidth, height);
}

void Marquee::Reset() {
    // The font has to be on the canvas before both measurements below, the character size and the
    // current line.
    Canvas.Font.CopyFrom(Font);
    int charHeight = 0;
    CharWidth = 0;
    Canvas.GetCharSize(CharWidth, charHeight);
    // 1.1 character heights, rounded: a height of 12 gives 13.2 + 0.5, cut to 13.
    if (AutoLineHeight) LineHeight = TruncateToInt(static_cast<double>(charHeight) * 1.1 + 0.5);
    // A line pitch of 0 or less shows no lines rather than dividing by zero.
    VisibleLines = LineHeight > 0 ? Height / LineHeight : 0;
    FirstLine = 0;
    Position = MarqueeType == STARWAR ? -static_cast<float>(VisibleLines + 1) : 0.0f;
    lastTime_ = plat::TimeGetTime();
    CurrentLine = 0;
    Cycles = 0;
    Paused = false;
    Finished = false;
    MeasureCurrentLine();
}

// A RepeatCount of 0 repeats without end. With 2, the first call answers true and the second sets
// Finished and answers false, upon which the callers leave Position where it is.
bool Marquee::CountCycle() {
    ++Cycles;
    if (RepeatCount != 0 && Cycles >= RepeatCount) Finished = true;
    return !Finished;
}

void Marquee::Update() {
    if (Finished) return;
    const std::uint32_t now = plat::TimeGetTime();
    // The unsigned difference stays right when the millisecond counter wraps: from 0xFFFFFFFB to 5
    // is 10 ms.
    const float elapsed = static_cast<float>(now - lastTime_) / 1000.0f;
    // Moves on during a pause too, so the paused time is not added in one jump afterwards.
    lastTime_ = now;
    Position += (Paused ? 0.0f : elapsed) * Speed;
    switch (MarqueeType) {
        case DEFAULT:
        case NEWS:
            UpdateTicker();
            break;
        case STARWAR:
            UpdateCrawl();
            break;
        case RPG:
            UpdateTypewriter();
            break;
        default:
            break;
    }
}

void Marquee::UpdateTicker() {
    if (CurrentLine >= 0 && CurrentLine < LineCount()) {
        // An unusable font (no "W" width) counts as one pixel per character.
        const int threshold = range_math::SatSum((std::int64_t{LineWidth} + Width) / std::max(CharWidth, 1), 2);
        // The threshold is the way across the control plus the line's own width, in characters,
        // plus 2. Width 300, a line of 100 and characters of 10 give 42, where a ticker line
        // starts at x = -120 and is wholly gone. A news line rests for what is left of the same
        // span.
        if (Position > static_cast<float>(threshold)) {
            Position = 0.0f;
            ++CurrentLine;
            MeasureCurrentLine();
        }
    }
    // Checked outside the block above, so the last line's end closes the cycle in the same update.
    // An empty list ends a cycle at every update.
    if (CurrentLine < LineCount()) return;
    if (!CountCycle()) return;
    Position = 0.0f;
    CurrentLine = 0;
    MeasureCurrentLine();
}

void Marquee::UpdateCrawl() {
    // Past LineCount even the last line is more than one line height above the top edge.
    if (Position <= static_cast<float>(LineCount())) return;
    if (CountCycle()) Position = -static_cast<float>(VisibleLines + 1);
}

void Marquee::UpdateTypewriter() {
    const int pageEnd = std::min(FirstLine + VisibleLines, LineCount());
    long long total = 0;
    int line = FirstLine;
    // Stops at the first line not yet fully revealed. With lines of 10 and 5 bytes and Position
    // 12, the total reaches 10, then 15, and the walk stops at the second line.
    for (; line < pageEnd; ++line) {
        total += static_cast<long long>(LineAt(line).size());
        if (static_cast<float>(total) > Position) break;
    }
    // True only when a full page is revealed; a shorter last page stops at LineCount and is
    // handled below.
    if (line == FirstLine + VisibleLines) {
        if (AutoPause) {
            Paused = true;
        } else {
            FirstLine += VisibleLines;
            Position = 0.0f;
        }
    }
    if (line >= LineCount()) {
        if (CountCycle() && !Paused) {
            Position = 0.0f;
            FirstLine = 0;
        }
    }
}

void Marquee::Draw() {
    Canvas.Font.CopyFrom(Font);
    switch (MarqueeType) {
        case DEFAULT:
            DrawTicker(false);
            break;
        case NEWS:
            DrawTicker(true);
            break;
        case STARWAR:
            DrawCrawl();
            break;
        case RPG:
            DrawTypewriter();
            break;
        default:
            break;
    }
    ControlBase::Draw();
}

void Marquee::DrawTicker(bool rests) {
    if (CurrentLine < 0 || CurrentLine >= LineCount()) return;
    // Position 0 puts the line's start at the right edge and each unit moves it one character
    // left: Width 300, CharWidth 10 and Position 12 give x = 180.
    int x = TruncateToInt(static_cast<float>(Width) - static_cast<float>(CharWidth) * Position + 0.5f);
    // A news line slides in from the right and then rests centred, or at the
    // left edge when it is wider than the control.
    if (rests) x = std::max(x, LineWidth <= Width ? (Width - LineWidth) / 2 : 0);
    Canvas.MoveTo(x, 0);
    Canvas.DrawText(LineAt(CurrentLine));
}

void Marquee::DrawCrawl() {
    for (int i = 0; i < LineCount(); ++i) {
        const int y = TruncateToInt((static_cast<float>(i) - Position) * static_cast<float>(LineHeight));
        if (y + LineHeight <= 0 || y >= Height) continue;
        Canvas.MoveTo(0, y);
        Canvas.DrawText(LineAt(i));
    }
}

void Marquee::DrawTypewriter() {
    const int pageEnd = std::min(FirstLine + VisibleLines, LineCount());
    long long total = 0;
    for (int i = FirstLine; i < pageEnd; ++i) {
        const std::string_view line = LineAt(i);
        Canvas.MoveTo(0, (i - FirstLine) * LineHeight);
        total += static_cast<long long>(line.size());
        // The total includes this line, as in UpdateTypewriter, and both must count alike. With
        // lines of 10 and 8 bytes and Position 13, the first is drawn whole and 8 - (18 - 13) = 3
        // bytes of the second are due.
        if (Position >= static_cast<float>(total)) {
            Canvas.DrawText(line);
            continue;
        }
        // The line being typed: whole characters only, never part of one.
        const int revealed = TruncateToInt(static_cast<double>(line.size()) - (static_cast<double>(total) - Position));
        int bytes = 0;
        while (bytes < revealed) {
            const int length = CharLengthAt(line, bytes);
            // A length of 0 or less would keep the loop from moving on.
            if (length <= 0) break;
            if (bytes + length > revealed) break;
            bytes += length;
        }
        Canvas.DrawText(line.substr(0, static_cast<std::size_t>(bytes)));
        break;
    }
}
