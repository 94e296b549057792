// Checks both chat screens share.
#pragma once

#include "controls/ScrollBar.h"
#include "screens/CustomUI.h"

#include <gtest/gtest.h>

// Reading the layout again keeps the screen's one list scroll bar, in the
// list's one scroll area (LeakSanitizer reports a bar a rebind drops when the
// test process ends).
template <class Screen>
void ExpectRebindKeepsOneScrollBar(Screen& screen) {
    ScrollBar* bar = screen.GetScrollBar();
    ASSERT_NE(bar, nullptr);
    const std::size_t areas = screen.GetScrollAreas().size();
    for (int k = 0; k < 2; ++k) ASSERT_TRUE(screen.LoadLayout(screen.LayoutFile()));
    EXPECT_EQ(screen.GetScrollBar(), bar);
    EXPECT_EQ(screen.GetScrollAreas().size(), areas);
    int listAreas = 0;
    for (const CustomUI::ScrollArea& area : screen.GetScrollAreas()) {
        if (area.bar != bar) continue;
        ++listAreas;
        EXPECT_EQ(area.area, screen.FindControl("ListPanel"));
    }
    EXPECT_EQ(listAreas, 1);
}
