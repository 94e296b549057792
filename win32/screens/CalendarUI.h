// The modal month calendar with which the member picks a date: a grid of
// weekday headers and day cells built for the shown month, days before the
// earliest allowed date dimmed and not selectable, browsing month by month,
// OkButton closing with result 1 and CancelButton with result 2.
// UI thread only.
#pragma once

#include "dates/CalendarTime.h"
#include "screens/CustomUI.h"

#include <functional>
#include <string>
#include <vector>

class Label;

class CalendarUI : public CustomUI {
public:
    struct DayCell {
        int x = 0;
        int y = 0;
        int day = -1;
        std::string text;
        bool disabled = false;
        bool header = false;
    };

    CalendarUI() { ShrinkToSmallerView(); }
    ~CalendarUI() override = default;

    const char* ClassName() const override { return "CalendarUI"; }
    UI* Create() const override { return new CalendarUI(); }
    std::string LayoutFile() const override;
    void BindControls(UICreateContext& context) override;
    void OnVisibleChanged(bool visible) override;
    void OnInput(const UIEvent& event, bool& handled) override;
    // OkButton with a day picked that the date check refuses shows why and
    // leaves the calendar open; otherwise the base's closing.
    void OnClick(ControlBase* control) override;

    // Builds the grid and the caption of (year, month); `day` is the selected
    // day, -1 for none.
    virtual void ShowMonth(int year, int month, int day);
    // The selectable day under a point in the coordinates of the grid panel's
    // position, or -1.
    virtual int DayAt(int x, int y) const;
    virtual void OnDateChanged() {}

    // Takes effect at the next ShowMonth.
    void SetMinimumDate(int year, int month, int day);
    // A date whose year field is 0 shows the minimum month with no day selected.
    void SetDate(const CalendarTime& date);
    // Writes year - 1900, month - 1 and the selected day (-1 for none).
    void GetSelectedDate(CalendarTime& date) const;
    // Why a picked date (year, month 1-12, day) cannot be taken, or "" when
    // it can; asked when OkButton is clicked. None takes every date.
    using DateCheck = std::function<std::string(int year, int month, int day)>;
    void SetDateCheck(DateCheck check) { dateCheck_ = std::move(check); }

    static int DaysInMonth(int year, int month);

    int GetShownYear() const { return year_; }
    int GetShownMonth() const { return month_; }
    int GetSelectedDay() const { return day_; }
    const std::vector<DayCell>& GetCells() const { return cells_; }
    ControlBase* GetControl(const char* name) const;

    void OnDayClick(ControlBase* panel, int button, int x, int y);
    void OnPrevMonth(ControlBase*);
    void OnNextMonth(ControlBase*);
    void DrawDays(ControlBase* panel);

private:
    // The weekday (0 Sunday) of the month's first day, or -1 when the local
    // conversion fails.
    static int FirstWeekday(int year, int month);
    bool BeforeMinimum(int year, int month, int day) const;
    void CellSize(int& width, int& height) const;
    void DrawCell(const DayCell& cell, const ColorRGBA& textColor);

    ControlBase* calendarPanel_ = nullptr;
    ControlBase* prevPanel_ = nullptr;
    ControlBase* nextPanel_ = nullptr;
    ControlBase* markPanel_ = nullptr;
    ControlBase* dotPanel_ = nullptr;
    Label* monthLabel_ = nullptr;
    Label* dateLabel_ = nullptr;
    ControlBase* bgPanel_ = nullptr;

    int year_ = 2020;
    int month_ = 1;
    int day_ = -1;
    int minYear_ = 2020;
    int minMonth_ = 1;
    int minDay_ = 1;
    std::vector<DayCell> cells_;
    DateCheck dateCheck_;
};
