// The month calendar on its real layout (win32/res/calendarui.xml): the grid
// under a zone without and a zone with daylight saving, the minimum date,
// browsing, the strict hit test, the caption and the drawing of the cells.
#include "support/ScreenHarness.h"

#include "canvas/PackedColor.h"
#include "controls/BitPanel.h"
#include "controls/ControlBase.h"
#include "controls/Label.h"
#include "screens/CalendarUI.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <map>
#include <optional>
#include <utility>

namespace {

using testsupport::GlyphOf;
using testsupport::PictureFits;
using testsupport::ScreenHarness;

// Sets TZ for the test's life and restores the old value.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone) {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneScope() {
        if (saved_) {
            setenv("TZ", saved_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    std::optional<std::string> saved_;
};

class CalendarUi : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        harness_.MakeFolderCurrent();
        harness_.Start();
        calendar_ = new CalendarUI();
        ASSERT_TRUE(calendar_->Load(true));
        panel_ = calendar_->GetControl("CalenderPanel");
        ASSERT_NE(panel_, nullptr);
    }
    const CalendarUI::DayCell* Cell(int day) const {
        for (const auto& cell : calendar_->GetCells()) {
            if (!cell.header && cell.day == day) return &cell;
        }
        return nullptr;
    }
    // The screen point at the middle of a day's cell.
    void ClickDay(int day) {
        const CalendarUI::DayCell* cell = Cell(day);
        ASSERT_NE(cell, nullptr);
        harness_.Click(panel_->Left + cell->x + panel_->Width / 14, panel_->Top + cell->y + panel_->Height / 14);
    }
    std::string Caption() const { return dynamic_cast<Label*>(calendar_->GetControl("CalMonthLabel"))->Caption; }

    ZoneScope zone_{GetParam()};
    ScreenHarness harness_;
    CalendarUI* calendar_ = nullptr;
    ControlBase* panel_ = nullptr;
};

TEST(CalendarUiDays, DaysInMonth) {
    struct Case {
        int year, month, days;
    };
    for (const Case& c : {Case{2024, 2, 29}, Case{2100, 2, 28}, Case{2000, 2, 29}, Case{2023, 2, 28},
                          Case{2024, 4, 30}, Case{2024, 6, 30}, Case{2024, 9, 30}, Case{2024, 11, 30},
                          Case{2024, 1, 31}, Case{2024, 12, 31}}) {
        EXPECT_EQ(CalendarUI::DaysInMonth(c.year, c.month), c.days) << c.year << "-" << c.month;
    }
}

TEST_P(CalendarUi, GridPlacesTheFirstDayUnderItsWeekday) {
    calendar_->SetMinimumDate(2020, 1, 1);
    const int w = panel_->Width / 7;
    const int h = panel_->Height / 7;
    struct Case {
        int year, month, firstColumn, lastDay, lastColumn, lastRow;
    };
    // September 2024 starts on a Sunday; March 2024 (31 days) on a Friday and
    // needs week row 6; November 2024 starts on a Friday in a month whose
    // daylight saving ends; July 2024 lies inside daylight saving.
    for (const Case& c : {Case{2024, 9, 0, 30, 1, 5}, Case{2024, 3, 5, 31, 0, 6}, Case{2024, 11, 5, 30, 6, 5},
                          Case{2024, 7, 1, 31, 3, 5}, Case{2020, 2, 6, 29, 6, 5}}) {
        calendar_->ShowMonth(c.year, c.month, -1);
        const auto& cells = calendar_->GetCells();
        ASSERT_EQ(cells.size(), 7u + c.lastDay) << c.year << "-" << c.month;
        EXPECT_TRUE(cells[0].header);
        EXPECT_EQ(cells[0].text, "日");
        EXPECT_EQ(cells[6].text, "六");
        EXPECT_EQ(cells[6].x, 6 * w);
        const CalendarUI::DayCell* first = Cell(1);
        EXPECT_EQ(first->x, c.firstColumn * w) << c.year << "-" << c.month;
        EXPECT_EQ(first->y, h);
        const CalendarUI::DayCell* last = Cell(c.lastDay);
        EXPECT_EQ(last->x, c.lastColumn * w) << c.year << "-" << c.month;
        EXPECT_EQ(last->y, c.lastRow * h) << c.year << "-" << c.month;
        EXPECT_EQ(last->text, std::to_string(c.lastDay));
    }
}

// A 31-day month that starts on a Friday (January 2027) or a Saturday
// (August 2026) spans six weeks: its last days sit in the sixth week row,
// which must lie inside the grid panel to be drawn and clicked.
TEST_P(CalendarUi, EveryDayOfASixWeekMonthIsInsideTheGridAndCanBePicked) {
    calendar_->SetMinimumDate(2020, 1, 1);
    for (const auto& [year, month] : {std::pair{2027, 1}, std::pair{2026, 8}}) {
        calendar_->ShowMonth(year, month, -1);
        const int h = panel_->Height / 7;
        ASSERT_EQ(Cell(31)->y, 6 * h) << year << "-" << month;
        for (int day = 1; day <= 31; ++day) {
            const CalendarUI::DayCell* cell = Cell(day);
            ASSERT_NE(cell, nullptr) << day;
            EXPECT_LE(cell->y + h, panel_->Height) << year << "-" << month << "-" << day;
            ClickDay(day);
            EXPECT_EQ(calendar_->GetSelectedDay(), day) << year << "-" << month << "-" << day;
        }
    }
}

TEST_P(CalendarUi, DaysBeforeTheMinimumAreDimmedAndCannotBePicked) {
    calendar_->SetMinimumDate(2020, 1, 1);
    calendar_->ShowMonth(2019, 12, -1);
    for (const auto& cell : calendar_->GetCells()) EXPECT_EQ(cell.disabled, !cell.header) << cell.text;
    ClickDay(15);
    EXPECT_EQ(calendar_->GetSelectedDay(), -1);

    calendar_->ShowMonth(2020, 1, -1);
    for (const auto& cell : calendar_->GetCells()) EXPECT_FALSE(cell.disabled) << cell.text;
    ClickDay(1);
    EXPECT_EQ(calendar_->GetSelectedDay(), 1);
    EXPECT_EQ(Caption(), "2020年1月1日");
}

TEST_P(CalendarUi, TheMinimumIsTodayWhenTheLayoutIsBound) {
    plat::SetManualWallClock(1773547200);  // 2026-03-15 04:00 UTC: the 15th in both zones
    auto* fresh = new CalendarUI();
    ASSERT_TRUE(fresh->Load(true));
    CalendarTime none;
    fresh->SetDate(none);
    EXPECT_EQ(fresh->GetShownYear(), 2026);
    EXPECT_EQ(fresh->GetShownMonth(), 3);
    EXPECT_EQ(dynamic_cast<Label*>(fresh->GetControl("CalMonthLabel"))->Caption, "2026年3月");
    for (const auto& cell : fresh->GetCells()) {
        if (!cell.header) {
            EXPECT_EQ(cell.disabled, cell.day < 15) << cell.day;
        }
    }
    EXPECT_EQ(fresh->DayAt(-1, -1), -1);
}

TEST_P(CalendarUi, BrowsingAcrossTheYearClearsTheDay) {
    CalendarTime date;
    date.tm_year = 124;
    date.tm_mon = 11;
    date.tm_mday = 24;
    calendar_->SetDate(date);
    EXPECT_EQ(Caption(), "2024年12月24日");
    const ControlBase* next = calendar_->GetControl("CalNextPanel");
    const ControlBase* prev = calendar_->GetControl("CalPrevPanel");
    harness_.Click(next->Left + next->Width / 2, next->Top + next->Height / 2);
    EXPECT_EQ(calendar_->GetShownYear(), 2025);
    EXPECT_EQ(calendar_->GetShownMonth(), 1);
    EXPECT_EQ(calendar_->GetSelectedDay(), -1);
    EXPECT_EQ(Caption(), "2025年1月");
    harness_.Click(prev->Left + prev->Width / 2, prev->Top + prev->Height / 2);
    EXPECT_EQ(calendar_->GetShownYear(), 2024);
    EXPECT_EQ(calendar_->GetShownMonth(), 12);
    EXPECT_EQ(calendar_->GetSelectedDay(), -1);
}

TEST_P(CalendarUi, TheHitTestIsStrict) {
    calendar_->SetMinimumDate(2020, 1, 1);
    calendar_->ShowMonth(2024, 9, -1);
    const CalendarUI::DayCell* cell = Cell(10);
    const int w = panel_->Width / 7;
    const int h = panel_->Height / 7;
    const int left = panel_->Left + cell->x;
    const int top = panel_->Top + cell->y;
    EXPECT_EQ(calendar_->DayAt(left + 1, top + 1), 10);
    EXPECT_EQ(calendar_->DayAt(left + w - 1, top + h - 1), 10);
    EXPECT_EQ(calendar_->DayAt(left, top + h / 2), -1);
    EXPECT_EQ(calendar_->DayAt(left + w / 2, top + h), -1);
    EXPECT_EQ(calendar_->DayAt(panel_->Left + w / 2, panel_->Top + h / 2), -1);  // header
    harness_.Click(left, top + h / 2);
    EXPECT_EQ(calendar_->GetSelectedDay(), -1);
}

TEST_P(CalendarUi, OkReportsTheDateAndCancelTwo) {
    calendar_->SetMinimumDate(2020, 1, 1);
    calendar_->ShowMonth(2024, 2, -1);
    ClickDay(29);
    CalendarTime picked;
    picked.tm_hour = 7;
    calendar_->GetSelectedDate(picked);
    EXPECT_EQ(picked.tm_year, 124);
    EXPECT_EQ(picked.tm_mon, 1);
    EXPECT_EQ(picked.tm_mday, 29);
    EXPECT_EQ(picked.tm_hour, 7);
    const ControlBase* ok = calendar_->GetControl("OkButton");
    harness_.Click(ok->Left + ok->Width / 2, ok->Top + ok->Height / 2);
    EXPECT_FALSE(calendar_->IsVisible());
    EXPECT_EQ(calendar_->GetResult(), 1);

    calendar_->SetVisible(true);
    EXPECT_EQ(calendar_->GetResult(), 0);
    calendar_->OnNextMonth(nullptr);
    const ControlBase* cancel = calendar_->GetControl("CancelButton");
    harness_.Click(cancel->Left + cancel->Width / 2, cancel->Top + cancel->Height / 2);
    EXPECT_EQ(calendar_->GetResult(), 2);
    calendar_->GetSelectedDate(picked);
    EXPECT_EQ(picked.tm_mday, -1);
}

TEST_P(CalendarUi, SelectedDayIsDrawnWhiteAndDisabledDaysDimmed) {
    calendar_->SetMinimumDate(2024, 9, 10);
    calendar_->ShowMonth(2024, 9, 20);
    harness_.Device().ClearCalls();
    harness_.Tick();
    const ColorRGBA ink = dynamic_cast<Label*>(calendar_->GetControl("CalMonthLabel"))->Font.Color;
    ColorRGBA dim = ink;
    dim.A *= 0.5f;
    std::map<std::string, std::uint32_t> colours;
    for (const auto& call : harness_.Device().CallsNamed("DrawText")) colours[call.text] = call.textColor;
    ASSERT_TRUE(colours.count("20"));
    EXPECT_EQ(colours["20"], PackColor(ColorRGBA{1.0f, 1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(colours["9"], PackColor(dim));
    EXPECT_EQ(colours["10"], PackColor(ink));
    EXPECT_EQ(colours["日"], PackColor(ink));
}

TEST_P(CalendarUi, PicturesLoadAndTheMarkIsDrawnUnderTheSelectedDay) {
    for (const char* name : {"CalPrevPanel", "CalNextPanel", "CalMarkPanel", "CalDotPanel"}) {
        const ControlBase* panel = calendar_->GetControl(name);
        ASSERT_TRUE(PictureFits(panel, GlyphOf(panel))) << name;
    }
    auto* mark = dynamic_cast<BitPanel*>(calendar_->GetControl("CalMarkPanel"));
    calendar_->SetMinimumDate(2020, 1, 1);
    calendar_->ShowMonth(2024, 9, 20);
    harness_.Device().ClearCalls();
    harness_.Tick();
    const CalendarUI::DayCell* cell = Cell(20);
    const std::vector<RenderRect> places = harness_.PlacesOf(mark->Glyph.Image);
    ASSERT_EQ(places.size(), 1u);
    EXPECT_EQ(places[0].left, mark->Left + cell->x);
    EXPECT_EQ(places[0].top, mark->Top + cell->y);
    EXPECT_EQ(places[0].right - places[0].left, mark->Width);
    EXPECT_EQ(places[0].bottom - places[0].top, mark->Height);
    // Under the day's white number, not over it.
    const auto& calls = harness_.Device().Calls();
    const auto markAt = std::find_if(calls.begin(), calls.end(), [&](const auto& call) {
        return call.name == "DrawTexture" && call.texture == mark->Glyph.Image->GetTexture();
    });
    const auto textAt = std::find_if(calls.begin(), calls.end(),
                                     [](const auto& call) { return call.name == "DrawText" && call.text == "20"; });
    ASSERT_NE(textAt, calls.end());
    EXPECT_LT(markAt, textAt);

    calendar_->OnNextMonth(nullptr);  // no day selected: no mark
    harness_.Device().ClearCalls();
    harness_.Tick();
    EXPECT_TRUE(harness_.PlacesOf(mark->Glyph.Image).empty());
}

INSTANTIATE_TEST_SUITE_P(Zones, CalendarUi, ::testing::Values("Asia/Taipei", "America/New_York"),
                         [](const auto& info) { return std::string(info.index == 0 ? "Taipei" : "NewYork"); });

}  // namespace
