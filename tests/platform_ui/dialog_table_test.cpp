// Dialogs from tables of controls on the recording fake: the text form, the
// controls made from it, and the dialog's Escape key.
#include <gtest/gtest.h>

#include <vector>

#include "plat/dialog.h"
#include "plat/fake.h"
#include "plat/ui_queue.h"
#include "plat/widgets.h"
#include "plat/window.h"

namespace {

std::vector<plat::Message> dialogGot;

plat::LResult DialogProc(plat::WindowId w, std::uint32_t m, plat::WParam wp, plat::LParam lp) {
    if (plat::HandleDialogKey(w, m, wp)) return 0;
    dialogGot.push_back(plat::Message{w, m, wp, lp});
    return plat::DefWindowProc(w, m, wp, lp);
}

constexpr const char* kTable =
    "# a comment\r\n"
    "dialog 200 100 標題 with spaces\r\n"
    "\r\n"
    "7 Static 2 4 100 8 文字\r\n"
    "1 Button 46 80 108 14 OK\r\n"
    "-1 Edit 0 0 0 0\r\n";

TEST(DialogTable, ParsesTheDialogLineAndEveryRow) {
    plat::DialogTable table;
    ASSERT_TRUE(plat::ParseDialogTable(kTable, table));
    EXPECT_EQ(table.title, "標題 with spaces");
    EXPECT_EQ(table.width, 200);
    EXPECT_EQ(table.height, 100);
    ASSERT_EQ(table.controls.size(), 3u);
    EXPECT_EQ(table.controls[0].id, 7);
    EXPECT_EQ(table.controls[0].kind, plat::NativeKind::Static);
    EXPECT_EQ(table.controls[0].text, "文字");
    EXPECT_EQ(table.controls[0].rect, (plat::Rect{2, 4, 102, 12}));
    EXPECT_EQ(table.controls[1].kind, plat::NativeKind::Button);
    EXPECT_EQ(table.controls[2].id, -1);
    EXPECT_EQ(table.controls[2].kind, plat::NativeKind::Edit);
    EXPECT_EQ(table.controls[2].text, "");
}

TEST(DialogTable, RefusesMalformedTablesAndKeepsTheOldOne) {
    const char* bad[] = {
        "",                                           // no dialog line
        "1 Button 0 0 10 10 OK\ndialog 10 10 x\n",    // a row before the dialog line
        "dialog 10 10 x\ndialog 20 20 y\n",           // two dialog lines
        "dialog -1 10 x\n",                           // negative size
        "dialog 10 10 x\n1 Slider 0 0 10 10 s\n",     // unknown kind
        "dialog 10 10 x\n1 Button 0 0 -5 10 OK\n",    // negative width
        "dialog 10 10 x\n1 Button 0 zero 10 10 OK\n", // not a number
        "dialog 10 10 x\n1 Button 0 0 10\n",          // missing height
        "font 12 face\ndialog 10 10 x\n",              // a font line before the dialog line
        "dialog 10 10 x\nfont 0 face\n",               // a font of no size
        "dialog 10 10 x\nfont 12\n",                   // a font without a face
        "dialog 10 10 x\nfont 12 a\nfont 10 b\n",      // two font lines
    };
    for (const char* text : bad) {
        plat::DialogTable table;
        table.title = "kept";
        EXPECT_FALSE(plat::ParseDialogTable(text, table)) << text;
        EXPECT_EQ(table.title, "kept") << text;
    }
    plat::DialogTable table;
    EXPECT_FALSE(plat::LoadDialogTable("/nonexistent/dialog.dlg", table));
}

class DialogFromTable : public ::testing::Test {
protected:
    void SetUp() override {
        plat::fake::Reset();
        dialogGot.clear();
        plat::WindowClass cls;
        cls.name = "TableDialog";
        cls.proc = DialogProc;
        plat::RegisterWindowClass(cls);
        plat::CreateParams p;
        p.className = "TableDialog";
        p.style = plat::WS_POPUP | plat::WS_VISIBLE;
        p.x = p.y = 0;
        p.width = 300;
        p.height = 163;
        dialog = plat::CreateWindow(p);
        ASSERT_NE(dialog, plat::kNoWindow);
        ASSERT_TRUE(plat::ParseDialogTable(kTable, table));
    }
    void TearDown() override { plat::fake::Reset(); }
    plat::WindowId dialog = plat::kNoWindow;
    plat::DialogTable table;
};

TEST_F(DialogFromTable, ControlsStandAtTheirRowsInPixels) {
    const std::vector<plat::WindowId> made = plat::CreateDialogControls(dialog, table, plat::DialogUnits{6, 13});
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(plat::GetControlId(made[0]), 7);
    EXPECT_EQ(plat::GetWindowText(made[0]), "文字");
    EXPECT_EQ(plat::fake::Native(made[0])->window, (plat::Rect{3, 6, 153, 19}));
    EXPECT_EQ(plat::fake::Native(made[1])->window, (plat::Rect{69, 130, 231, 152}));
    EXPECT_EQ(plat::GetNativeKind(made[1]), plat::NativeKind::Button);
    EXPECT_TRUE(plat::IsWindowVisible(made[1]));
    // Twice the base units, twice the pixels.
    const plat::WindowId big = plat::CreateDialogControls(dialog, table, plat::DialogUnits{12, 26})[1];
    EXPECT_EQ(plat::fake::Native(big)->window, (plat::Rect{138, 260, 462, 305}));
}

// The fake measures a Latin letter half the pixel height wide and a line the
// pixel height high: 12 points at 96 dpi are 16 pixels, so the letters'
// average is 8 and the base units 8 x 16 (at 144 dpi: 24 pixels, 12 x 24).
TEST(DialogUnitsOfATable, FollowTheTablesFontOrTheSystemsDialogFont) {
    plat::DialogTable table;
    ASSERT_TRUE(plat::ParseDialogTable("dialog 100 50 t\nfont 12 微軟正黑體\n1 Button 0 0 10 10 OK\n", table));
    EXPECT_EQ(table.fontFace, "微軟正黑體");
    EXPECT_EQ(table.fontPoints, 12);
    const struct {
        int dpi, baseX, baseY, fontPixels;
    } withFont[] = {{96, 8, 16, 16}, {144, 12, 24, 24}};
    for (const auto& c : withFont) {
        const plat::DialogUnits units = plat::MeasureDialogUnits(table, c.dpi);
        EXPECT_EQ(units.baseX, c.baseX) << c.dpi;
        EXPECT_EQ(units.baseY, c.baseY) << c.dpi;
        EXPECT_EQ(units.fontPixels, c.fontPixels) << c.dpi;
    }
    table.fontFace.clear();
    const plat::DialogUnits system = plat::MeasureDialogUnits(table, 144);
    EXPECT_EQ(system.baseX, 9);
    EXPECT_EQ(system.baseY, 19);
    EXPECT_EQ(system.fontPixels, 0);
}

TEST_F(DialogFromTable, ControlsTakeTheTablesFont) {
    table.fontFace = "微軟正黑體";
    const std::vector<plat::WindowId> made = plat::CreateDialogControls(dialog, table, plat::DialogUnits{8, 16, 16});
    ASSERT_EQ(made.size(), 3u);
    for (plat::WindowId control : made) {
        EXPECT_EQ(plat::fake::ControlOf(control)->fontFace, "微軟正黑體");
        EXPECT_EQ(plat::fake::ControlOf(control)->fontHeight, -16);  // an em of 16 pixels
    }
    const plat::WindowId plain = plat::CreateDialogControls(dialog, table, plat::DialogUnits{6, 13})[0];
    EXPECT_EQ(plat::fake::ControlOf(plain)->fontHeight, 0);
}

TEST_F(DialogFromTable, ButtonsAndEscapeReachTheDialogAsCommands) {
    const std::vector<plat::WindowId> made = plat::CreateDialogControls(dialog, table, plat::DialogUnits{});
    ASSERT_EQ(made.size(), 3u);
    ASSERT_TRUE(plat::fake::UserClicks(made[1]));
    plat::SendMessage(dialog, plat::WM_KEYDOWN, plat::VK_ESCAPE, 1);
    plat::SendMessage(dialog, plat::WM_KEYDOWN, plat::VK_SPACE, 1);
    std::vector<plat::WParam> commands;
    for (const plat::Message& m : dialogGot)
        if (m.message == plat::WM_COMMAND) commands.push_back(m.wParam);
    EXPECT_EQ(commands, (std::vector<plat::WParam>{plat::MakeWParam(plat::IDOK, plat::BN_CLICKED),
                                                  plat::MakeWParam(plat::IDCANCEL, 0)}));
}

}  // namespace
