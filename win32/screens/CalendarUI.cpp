/*
 * Shows one month as a list of cells and lets the user pick a day from it. ShowMonth rebuilds
 * cells_, the caption and the shown date together; SetDate, the month arrows and day clicks all go
 * through it. DrawDays and DayAt then read the same cells, whose positions are offsets within the
 * grid panel. Cells keep the sizes and disabled marks they were built with, so a changed minimum
 * date or panel size shows after the next ShowMonth.
 */
#include "screens/CalendarUI.h"

#include "controls/BitPanel.h"
#include "controls/ControlBase.h"
#include "controls/Label.h"
#include "designer/DesignerObject.h"
#include "globals/ProgramValues.h"
#include "project/UIProject.h"
#include "screens/ProgramMessage.h"

#include <cstdio>
#include <ctime>

namespace {

// Starts with Sunday, as tm_wday does, so a weekday number is also its column.
const char* const kWeekdays[7] = {"日", "一", "二", "三", "四", "五", "六"};
// The header row and six week rows share the grid panel's height, so a month
// that spans six weeks keeps its last days inside the panel, where they are
// drawn and receive clicks.
constexpr int kGridRows = 7;

}  // namespace

std::string CalendarUI::LayoutFile() const { return BaseFolderFile("calendarui.xml"); }

ControlBase* CalendarUI::GetControl(const char* name) const {
    const DesignerObject* object = GetProject().FindObject(name);
    return object != nullptr ? object->GetControl() : nullptr;
}

void CalendarUI::BindControls(UICreateContext& context) {
    CustomUI::BindControls(context);
    auto own = [this](const char* name) {
        ControlBase* control = GetControl(name);
        if (control != nullptr) control->Handlers.Owner = this;
        return control;
    };
    // For controls that must not appear by themselves: DrawCell uses the canvases of the mark
    // panel and the date label as tools for painting many cells.
    auto ownHidden = [&own](const char* name) {
        ControlBase* control = own(name);
        if (control != nullptr) control->Visible = false;
        return control;
    };
    if ((calendarPanel_ = own("CalenderPanel")) != nullptr) {
        calendarPanel_->Handlers.MouseUp.Bind(&CalendarUI::OnDayClick);
        calendarPanel_->Handlers.Kind2.Bind(&CalendarUI::DrawDays);
    }
    if ((prevPanel_ = own("CalPrevPanel")) != nullptr) prevPanel_->Handlers.Click.Bind(&CalendarUI::OnPrevMonth);
    if ((nextPanel_ = own("CalNextPanel")) != nullptr) nextPanel_->Handlers.Click.Bind(&CalendarUI::OnNextMonth);
    markPanel_ = ownHidden("CalMarkPanel");
    dotPanel_ = ownHidden("CalDotPanel");
    dateLabel_ = dynamic_cast<Label*>(ownHidden("CalDateLabel"));
    monthLabel_ = dynamic_cast<Label*>(own("CalMonthLabel"));
    bgPanel_ = own("BgPanel");

    UIProject& project = GetProject();
    context.Anchor = project.FindObject("BgPanel");
    context.Ok = project.FindObject("OkButton");
    context.Cancel = project.FindObject("CancelButton");

    // Today is the default earliest date. It is set during binding, so a caller's own minimum has
    // to come after this or it is overwritten.
    CalendarTime now;
    GetLocalNow(now);
    SetMinimumDate(now.tm_year + 1900, now.tm_mon + 1, now.tm_mday);
}

void CalendarUI::OnVisibleChanged(bool visible) {
    CustomUI::OnVisibleChanged(visible);
    if (!visible) return;
    // Clears the answer of an earlier showing, so a reopened calendar doesn't begin with an old
    // result.
    result_ = kNone;
    Align(3, 3);
}

void CalendarUI::OnInput(const UIEvent& event, bool& handled) {
    if (IsVisible()) CustomUI::OnInput(event, handled);
}

void CalendarUI::OnClick(ControlBase* control) {
    const DesignerObject* ok = GetCreateContext().Ok;
    // The check runs just for OkButton with a day selected; without a day the click goes straight
    // to the base class.
    if (dateCheck_ && day_ >= 1 && ok != nullptr && control != nullptr && control == ok->GetControl()) {
        // The date is refused where it is picked: the member picks another.
        const std::string refusal = dateCheck_(year_, month_, day_);
        if (!refusal.empty()) {
            ShowProgramMessage(refusal);
            return;
        }
    }
    CustomUI::OnClick(control);
}

int CalendarUI::DaysInMonth(int year, int month) {
    switch (month) {
        case 2: {
            // Century years are leap years only when divisible by 400: 2024 and 2000 have 29 days
            // here, 1900 has 28.
            const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
            return leap ? 29 : 28;
        }
        case 4:
        case 6:
        case 9:
        case 11:
            return 30;
        default:
            return 31;
    }
}

// Lets the C library work out the weekday from local midnight on the first: January 2020 gives 3,
// a Wednesday. A mktime result of -1 is taken as failure.
int CalendarUI::FirstWeekday(int year, int month) {
    std::tm midnight{};
    midnight.tm_year = year - 1900;
    midnight.tm_mon = month - 1;
    midnight.tm_mday = 1;
    // Midnight is read as standard time. Where summer time is in force this is 01:00 on the same
    // day, so the weekday holds.
    midnight.tm_isdst = 0;
    const std::time_t seconds = std::mktime(&midnight);
    if (seconds == static_cast<std::time_t>(-1)) return -1;
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) return -1;
    return local.tm_wday;
}

// The first differing part decides, and the minimum day itself is allowed. With a minimum of
// 2024/3/15, 2024/3/14 is before it, but 2024/4/1 is not, although 1 is less than 15.
bool CalendarUI::BeforeMinimum(int year, int month, int day) const {
    if (year != minYear_) return year < minYear_;
    if (month != minMonth_) return month < minMonth_;
    return day < minDay_;
}

void CalendarUI::CellSize(int& width, int& height) const {
    // Integer division drops the remainder: a panel 705 wide has columns of 100 and an unused
    // strip of 5 at the right.
    width = calendarPanel_ != nullptr ? calendarPanel_->Width / 7 : 0;
    height = calendarPanel_ != nullptr ? calendarPanel_->Height / kGridRows : 0;
}

void CalendarUI::ShowMonth(int year, int month, int day) {
    // Cleared before the weekday is known, so a failed conversion leaves an empty grid while the
    // shown date keeps its old values.
    cells_.clear();
    const int first = FirstWeekday(year, month);
    if (first < 0) return;
    const int days = DaysInMonth(year, month);
    int w = 0;
    int h = 0;
    CellSize(w, h);
    for (int i = 0; i < 7; ++i) cells_.push_back(DayCell{i * w, 0, -1, kWeekdays[i], false, true});
    // Six weeks cover the worst case, a 31-day month starting on Saturday, which reaches into the
    // 37th cell.
    for (int i = 0; i < 42; ++i) {
        // Turns a grid position into a day. For January 2020 (first = 3) position 2 gives 0 and is
        // skipped, position 3 gives day 1 in column 3 of row 1, and position 33 gives day 31 in
        // column 5 of row 5. Row 0 belongs to the weekday names.
        const int d = i - first + 1;
        if (d < 1 || d > days) continue;
        cells_.push_back(DayCell{(i % 7) * w, (i / 7 + 1) * h, d, std::to_string(d), BeforeMinimum(year, month, d),
                                 false});
    }
    if (monthLabel_ != nullptr) {
        char caption[64];
        if (day >= 1) {
            std::snprintf(caption, sizeof caption, "%d年%d月%d日", year, month, day);
        } else {
            std::snprintf(caption, sizeof caption, "%d年%d月", year, month);
        }
        monthLabel_->Caption = caption;
    }
    // Compared before the fields are overwritten, and reported after, so an OnDateChanged override
    // already reads the new date. Showing the same date again rebuilds the cells without a report.
    const bool changed = year != year_ || month != month_ || day != day_;
    year_ = year;
    month_ = month;
    day_ = day;
    if (changed) OnDateChanged();
}

int CalendarUI::DayAt(int x, int y) const {
    if (calendarPanel_ == nullptr) return -1;
    int w = 0;
    int h = 0;
    CellSize(w, h);
    for (const DayCell& cell : cells_) {
        if (cell.header || cell.disabled) continue;
        const int left = calendarPanel_->Left + cell.x;
        const int top = calendarPanel_->Top + cell.y;
        // Both edges are excluded, so a point exactly on the line between two cells selects
        // neither: a cell from 100 with width 50 takes 101 to 149.
        if (left < x && x < left + w && top < y && y < top + h) return cell.day;
    }
    return -1;
}

void CalendarUI::SetMinimumDate(int year, int month, int day) {
    minYear_ = year;
    minMonth_ = month;
    minDay_ = day;
}

void CalendarUI::SetDate(const CalendarTime& date) {
    if (date.tm_year != 0) {
        ShowMonth(date.tm_year + 1900, date.tm_mon + 1, date.tm_mday);
    } else {
        ShowMonth(minYear_, minMonth_, -1);
    }
}

void CalendarUI::GetSelectedDate(CalendarTime& date) const {
    date.tm_year = year_ - 1900;
    date.tm_mon = month_ - 1;
    date.tm_mday = day_;
}

void CalendarUI::OnDayClick(ControlBase* panel, int, int x, int y) {
    // DayAt expects the panel's position to be included in the point, while the click is relative
    // to the panel, so the position is added here.
    const int d = DayAt(x + panel->Left, y + panel->Top);
    if (d >= 0) ShowMonth(year_, month_, d);
}

// The selection is dropped when the month changes, because the new month may lack that day, as
// February lacks the 31st. December wraps to January of the next year.
void CalendarUI::OnNextMonth(ControlBase*) {
    if (month_ == 12) {
        ShowMonth(year_ + 1, 1, -1);
    } else {
        ShowMonth(year_, month_ + 1, -1);
    }
}

void CalendarUI::OnPrevMonth(ControlBase*) {
    if (month_ == 1) {
        ShowMonth(year_ - 1, 12, -1);
    } else {
        ShowMonth(year_, month_ - 1, -1);
    }
}

void CalendarUI::DrawCell(const DayCell& cell, const ColorRGBA& textColor) {
    ColorRGBA color = textColor;
    if (cell.disabled) color.A *= 0.5f;
    // Header cells carry day -1, and so does an empty selection; the first two tests keep those
    // from matching each other.
    if (!cell.header && day_ >= 1 && cell.day == day_) {
        if (auto* mark = dynamic_cast<BitPanel*>(markPanel_)) {
            mark->Canvas.MoveTo(cell.x, cell.y);
            mark->Canvas.DrawImage(mark->Glyph, false);
        }
        // White replaces the passed colour altogether, including the halved alpha of a disabled
        // day.
        color = ColorRGBA{1.0f, 1.0f, 1.0f, 1.0f};
    }
    if (dateLabel_ == nullptr) return;
    // The colour is changed on the canvas's copy of the font, so one cell's colour neither alters
    // the label nor carries over to the next cell.
    dateLabel_->Canvas.Font.CopyFrom(dateLabel_->Font);
    dateLabel_->Canvas.Font.Color = color;
    // Starts half the label's size in from the cell's corner: a 40 by 30 label in a cell at (100,
    // 50) gives (120, 65).
    dateLabel_->Canvas.MoveTo(cell.x + dateLabel_->Width / 2, cell.y + dateLabel_->Height / 2);
    dateLabel_->Canvas.DrawText(cell.text);
}

void CalendarUI::DrawDays(ControlBase*) {
    // Days take the month caption's colour, or opaque black when the layout has no such label.
    const ColorRGBA textColor = monthLabel_ != nullptr ? monthLabel_->Font.Color : ColorRGBA{0.0f, 0.0f, 0.0f, 1.0f};
    for (const DayCell& cell : cells_) DrawCell(cell, textColor);
}
