// Dialogs from tables of controls on the recording fake: the text form, the
// controls made from it, and the dialog manager's keys.
#include <gtest/gtest.h>

#include <vector>

#include "plat/dialog.h"
#include "plat/fake.h"
#include "plat/ui_queue.h"
#include "plat/widgets.h"
#include "plat/window.h"

namespace {

// Messages that reached DialogProc and were not taken as dialog keys, in order of arrival. It
// outlives a single test, so the fixtures clear it in SetUp.
std::vector<plat::Message> dialogGot;
bool enterHeldAtCommand = false;

// HandleDialogKey gets each message first. What it takes is neither recorded nor passed on, so the
// tests see such a key through its effects: a moved focus or a command.
plat::LResult DialogProc(plat::WindowId w, std::uint32_t m, plat::WParam wp, plat::LParam lp) {
    if (plat::HandleDialogKey(w, m, wp)) return 0;
    // Read while the command is being handled, because the question is whether Enter is down at
    // that moment and not after the key press is over.
    if (m == plat::WM_COMMAND) enterHeldAtCommand = plat::IsKeyDown(plat::VK_RETURN);
    dialogGot.push_back(plat::Message{w, m, wp, lp});
    return plat::DefWindowProc(w, m, wp, lp);
}

// Covers what the parser has to accept: a comment, a blank line, CRLF line ends, a title with
// spaces, a negative id and a row without text.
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
    // A row gives position and size, the rect holds edges: 2 + 100 = 102 on the right and 4 + 8 =
    // 12 at the bottom.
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
        // Set beforehand to show that a refused text leaves the caller's table as it was, even
        // when its dialog line was good and a later row was not.
        table.title = "kept";
        EXPECT_FALSE(plat::ParseDialogTable(text, table)) << text;
        EXPECT_EQ(table.title, "kept") << text;
    }
    plat::DialogTable table;
    EXPECT_FALSE(plat::LoadDialogTable("/nonexistent/dialog.dlg", table));
}

// Gives each test an empty popup run by DialogProc and the parsed kTable. The controls are left to
// the tests, because each picks its own dialog units.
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
        // With the dialog at 0, 0 the window rects expected below are the table's positions in
        // pixels, with no offset to add.
        p.x = p.y = 0;
        p.width = 300;
        p.height = 163;
        dialog = plat::CreateWindow(p);
        // A fatal failure in SetUp keeps the test body from running without a dialog.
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
    // A horizontal unit is a quarter of baseX and a vertical one an eighth of baseY, with
    // fractions cut. Left is 2 * 6 / 4 = 3 and top 4 * 13 / 8 = 6.5, so 6; the size of 150 x 13
    // gives the edges 153 and 19.
    EXPECT_EQ(plat::fake::Native(made[0])->window, (plat::Rect{3, 6, 153, 19}));
    EXPECT_EQ(plat::fake::Native(made[1])->window, (plat::Rect{69, 130, 231, 152}));
    EXPECT_EQ(plat::GetNativeKind(made[1]), plat::NativeKind::Button);
    EXPECT_TRUE(plat::IsWindowVisible(made[1]));
    // Twice the base units, twice the pixels.
    const plat::WindowId big = plat::CreateDialogControls(dialog, table, plat::DialogUnits{12, 26})[1];
    // The doubling comes before the cut: the height of 14 units was 22.75, cut to 22, and is now
    // 45.5, cut to 45 rather than 44.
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
    // The face alone decides: fontPoints is still 12, yet the units now come from the system's
    // font. 9 x 19 is 6 x 13 times 144 / 96, with 19.5 cut to 19, and fontPixels is 0.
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
    // The table still names a face here, but units without a pixel size leave the font height at
    // 0.
    const plat::WindowId plain = plat::CreateDialogControls(dialog, table, plat::DialogUnits{6, 13})[0];
    EXPECT_EQ(plat::fake::ControlOf(plain)->fontHeight, 0);
}

TEST_F(DialogFromTable, ButtonsAndEscapeReachTheDialogAsCommands) {
    const std::vector<plat::WindowId> made = plat::CreateDialogControls(dialog, table, plat::DialogUnits{});
    ASSERT_EQ(made.size(), 3u);
    ASSERT_TRUE(plat::fake::UserClicks(made[1]));
    // No row of this table has the cancel id, yet Escape still arrives as IDCANCEL, with 0 in the
    // notification part. The space after it makes no command.
    plat::SendMessage(dialog, plat::WM_KEYDOWN, plat::VK_ESCAPE, 1);
    plat::SendMessage(dialog, plat::WM_KEYDOWN, plat::VK_SPACE, 1);
    std::vector<plat::WParam> commands;
    for (const plat::Message& m : dialogGot)
        if (m.message == plat::WM_COMMAND) commands.push_back(m.wParam);
    EXPECT_EQ(commands, (std::vector<plat::WParam>{plat::MakeWParam(plat::IDOK, plat::BN_CLICKED),
                                                  plat::MakeWParam(plat::IDCANCEL, 0)}));
}

// A keyboard dialog: labels and a picture are no tab stops, a hidden or
// disabled control is skipped, and a control that a placeholder holds comes
// at the placeholder's place.
constexpr const char* kFormTable =
    "dialog 200 150 form\n"
    "10 Static 0 0 50 8 name\n"
    "11 Edit 0 10 100 12\n"
    "12 Password 0 24 100 12\n"
    "13 Static 0 40 100 40\n"            // placeholder of a tree
    "14 MultiEdit 0 84 100 30\n"
    "15 ComboEdit 0 116 100 12\n"
    "16 Edit 110 10 80 12\n"             // disabled below
    "1 OwnerButton 40 130 50 14 OK\n"
    "2 OwnerButton 100 130 50 14 Cancel\n";

// Replaces the base fixture's table with the form, makes its controls and puts a tree into the
// placeholder. The dialog is then active with one field disabled, ready for key presses.
class DialogKeys : public DialogFromTable {
protected:
    void SetUp() override {
        DialogFromTable::SetUp();
        ASSERT_TRUE(plat::ParseDialogTable(kFormTable, table));
        made = plat::CreateDialogControls(dialog, table, plat::DialogUnits{});
        ASSERT_EQ(made.size(), 9u);
        plat::CreateParams p;
        p.kind = plat::NativeKind::Tree;
        // The tree is a child of row 13's Static and not of the dialog itself, so the tab round
        // has to look inside the placeholder to find it.
        p.parent = Id(13);
        p.style = plat::WS_CHILD | plat::WS_VISIBLE;
        tree = plat::CreateWindow(p);
        ASSERT_NE(tree, plat::kNoWindow);
        plat::EnableWindow(Id(16), false);
        plat::SetForegroundWindow(dialog);  // the keyboard goes to the active window
        // Drops what the setup itself sent, so that a test sees only the messages it causes.
        dialogGot.clear();
    }
    // Finds a control made from the table by its id, or gives kNoWindow. The tree has no row of
    // its own and is reached through its member.
    plat::WindowId Id(int id) const {
        for (plat::WindowId control : made)
            if (plat::GetControlId(control) == id) return control;
        return plat::kNoWindow;
    }
    std::vector<plat::WParam> Commands() const {
        std::vector<plat::WParam> commands;
        for (const plat::Message& m : dialogGot)
            if (m.message == plat::WM_COMMAND) commands.push_back(m.wParam);
        return commands;
    }
    std::vector<plat::WindowId> made;
    plat::WindowId tree = plat::kNoWindow;
};

TEST_F(DialogKeys, TabAndShiftTabGoRoundTheTabStopsInTableOrder) {
    // Seven stops from nine rows: the label 10 and the disabled 16 drop out, and the tree stands
    // in for 13.
    const std::vector<plat::WindowId> order = {Id(11), Id(12), tree, Id(14), Id(15), Id(1), Id(2)};
    plat::SetFocus(dialog);  // nothing focused inside yet: Tab starts at the first stop
    // Two full rounds, so the step from the last stop back to the first is checked too: press 7
    // must land on order[0] again.
    for (std::size_t i = 0; i < order.size() * 2; ++i) {
        plat::fake::UserPressesKey(plat::VK_TAB);
        EXPECT_EQ(plat::GetFocus(), order[i % order.size()]) << "Tab " << i;
    }
    // The loop above ended on order[13 % 7], the last stop, so each pass checks the focus first
    // and then steps back. Decrementing inside the condition lets the unsigned index reach 0
    // without wrapping round.
    for (std::size_t i = order.size() * 2; i-- > 0;) {
        EXPECT_EQ(plat::GetFocus(), order[i % order.size()]) << "Shift+Tab " << i;
        plat::fake::UserPressesKey(plat::VK_TAB, true);
    }
    EXPECT_TRUE(Commands().empty());
    // A hidden control leaves the round too.
    plat::ShowWindow(Id(14), plat::SW_HIDE);
    // The next stop after the tree would be 14, now hidden, so Tab has to land on 15.
    plat::SetFocus(tree);
    plat::fake::UserPressesKey(plat::VK_TAB);
    EXPECT_EQ(plat::GetFocus(), Id(15));
}

TEST_F(DialogKeys, EnterPressesTheDefaultButtonWhileHeldAndEscapeCancels) {
    // Focus is set before the record is cleared, so commands caused by the focus change do not
    // count as the key's.
    const auto press = [&](plat::WindowId focus, std::uint32_t key) {
        plat::SetFocus(focus);
        dialogGot.clear();
        enterHeldAtCommand = false;
        plat::fake::UserPressesKey(key);
        return Commands();
    };
    const plat::WParam ok = plat::MakeWParam(plat::IDOK, plat::BN_CLICKED);
    const plat::WParam cancel = plat::MakeWParam(plat::IDCANCEL, plat::BN_CLICKED);
    const struct {
        const char* what;
        int focus;  // control id, 0: the dialog itself
        std::uint32_t key;
        std::vector<plat::WParam> commands;
    } cases[] = {
        {"Enter in a field", 11, plat::VK_RETURN, {ok}},
        {"Enter in a combo box", 15, plat::VK_RETURN, {ok}},
        {"Enter on the dialog", 0, plat::VK_RETURN, {ok}},
        {"Enter on a focused button", 2, plat::VK_RETURN, {cancel}},
        {"Enter in a multi-line edit", 14, plat::VK_RETURN, {}},
        {"Escape in a field", 12, plat::VK_ESCAPE, {cancel}},
        {"Escape on a button", 1, plat::VK_ESCAPE, {cancel}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(press(c.focus ? Id(c.focus) : dialog, c.key), c.commands) << c.what;
        // Only an Enter that gave a command can have set the flag; the multi-line edit gives none,
        // and Escape is another key.
        if (!c.commands.empty() && c.key == plat::VK_RETURN) {
            EXPECT_TRUE(enterHeldAtCommand) << c.what;
        }
    }
    // Without a default button Enter in a field presses nothing.
    plat::DestroyWindow(Id(1));
    EXPECT_TRUE(press(Id(11), plat::VK_RETURN).empty());
}

TEST_F(DialogKeys, WindowsNotMadeFromATableGetTheirKeysThemselves) {
    plat::CreateParams p;
    // The same class and so the same DialogProc as the table's dialog: the difference under test
    // is only that no table made the controls.
    p.className = "TableDialog";
    p.style = plat::WS_POPUP | plat::WS_VISIBLE;
    const plat::WindowId plain = plat::CreateWindow(p);
    p.kind = plat::NativeKind::Edit;
    // The same params are reused for the edit, which is chosen by its kind and not by a class
    // name.
    p.className.clear();
    p.parent = plain;
    p.style = plat::WS_CHILD | plat::WS_VISIBLE;
    const plat::WindowId edit = plat::CreateWindow(p);
    plat::SetForegroundWindow(plain);
    plat::SetFocus(edit);
    for (std::uint32_t key : {plat::VK_TAB, plat::VK_RETURN, plat::VK_ESCAPE}) plat::fake::UserPressesKey(key);
    EXPECT_EQ(plat::GetFocus(), edit);
    EXPECT_TRUE(Commands().empty());
    // With kNoWindow as the starting point the first stop is returned.
    EXPECT_EQ(plat::NextDialogTabStop(plain, plat::kNoWindow), edit) << "the round itself works for any window";
}

}  // namespace
