// Owner-drawn buttons and menus, edits with cue banners and limits, dialog
// rows of those kinds, hit-test drags, key state and background pictures on
// the recording fake.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "plat/dialog.h"
#include "plat/fake.h"
#include "plat/ui_queue.h"
#include "plat/widgets.h"
#include "plat/window.h"

namespace {

// Checks what a window procedure is asked for and what its answers bring about: drawing, menu
// sizes, resizing and moving, along with edit hints and limits, key state and backgrounds. A drag
// test sets hitAnswer and then plays the user through plat::fake; HostProc gives that answer,
// draws and measures, and logs message numbers in hostMessages and control or menu ids in
// commands. Outcomes are read from these logs, from the fake's count of calls and from its record
// of the native window. The border test brings its own two procedures, as its answer depends on
// the point.
plat::LResult hitAnswer = plat::HTCLIENT;
std::vector<std::uint32_t> hostMessages;
std::vector<int> commands;

// Draws buttons and menu items as a dialog procedure does; measures menu
// items as 10 pixels per byte by 20.
plat::LResult HostProc(plat::WindowId w, std::uint32_t m, plat::WParam wp, plat::LParam lp) {
    // Logged before the switch, so messages answered here are counted as well as those passed on.
    hostMessages.push_back(m);
    switch (m) {
    case plat::WM_NCHITTEST: return hitAnswer;
    case plat::WM_COMMAND: commands.push_back(plat::LowWord(wp)); return 0;
    case plat::WM_MEASUREITEM: {
        auto* item = reinterpret_cast<plat::MeasureItem*>(lp);
        item->width = static_cast<int>(item->text.size()) * 10;
        item->height = 20;
        return 1;
    }
    case plat::WM_DRAWITEM: {
        auto* item = reinterpret_cast<plat::DrawItem*>(lp);
        // Buttons and menu items come by the same message, and controlType tells them apart. The
        // branches use different painter calls and colours, which the expected strings in the
        // tests repeat, so a change here must be made there too.
        if (item->controlType == plat::ODT_MENU)
            item->painter->FillText(item->rect, 4, 2, item->text, item->selected ? 0xFFFFFF : 0, 0xEEEEEE);
        else
            item->painter->DrawCenteredText(item->rect, item->text, 0x123456);
        return 1;
    }
    default: return plat::DefWindowProc(w, m, wp, lp);
    }
}

class OwnerDrawn : public ::testing::Test {
protected:
    void SetUp() override {
        plat::fake::Reset();
        // These globals outlive a fixture; the caption test, for one, leaves HTCAPTION in
        // hitAnswer.
        hitAnswer = plat::HTCLIENT;
        hostMessages.clear();
        commands.clear();
        plat::WindowClass cls;
        cls.name = "DrawHost";
        cls.proc = HostProc;
        cls.background = plat::Rgb(1, 2, 3);
        plat::RegisterWindowClass(cls);
        plat::CreateParams p;
        p.className = "DrawHost";
        p.style = plat::WS_POPUP | plat::WS_VISIBLE;
        p.x = 100;
        p.y = 50;
        p.width = 400;
        p.height = 300;
        host = plat::CreateWindow(p);
        ASSERT_NE(host, plat::kNoWindow);
    }
    void TearDown() override { plat::fake::Reset(); }

    // Every control lies at the host's top left corner, 100 by 30, the rectangle that the button
    // painting test expects. The given style is added to the child and visible bits.
    plat::WindowId Control(plat::NativeKind kind, std::uint32_t style, int id, const std::string& title = "") {
        plat::CreateParams p;
        p.kind = kind;
        p.controlId = id;
        p.parent = host;
        p.style = plat::WS_CHILD | plat::WS_VISIBLE | style;
        p.width = 100;
        p.height = 30;
        p.x = p.y = 0;
        p.title = title;
        return plat::CreateWindow(p);
    }
    plat::WindowId host = plat::kNoWindow;
};

TEST_F(OwnerDrawn, DialogRowsCarryTheStyleOfTheirKind) {
    plat::DialogTable table;
    ASSERT_TRUE(plat::ParseDialogTable("dialog 100 100 x\n"
                                       "1 OwnerButton 0 0 10 10 go\n"
                                       "2 Password 0 0 10 10\n"
                                       "3 CenteredStatic 0 0 10 10 mid\n",
                                       table));
    ASSERT_EQ(table.controls.size(), 3u);
    EXPECT_EQ(table.controls[0].kind, plat::NativeKind::Button);
    // Compared whole: the table holds only the bits that the kind word brings, and the child and
    // visible bits are not among them.
    EXPECT_EQ(table.controls[0].style, plat::BS_OWNERDRAW);
    EXPECT_EQ(table.controls[1].kind, plat::NativeKind::Edit);
    EXPECT_EQ(table.controls[1].style, plat::ES_PASSWORD);
    EXPECT_EQ(table.controls[2].style, plat::SS_CENTER);
    const auto made = plat::CreateDialogControls(host, table, plat::DialogUnits{});
    ASSERT_EQ(made.size(), 3u);
    EXPECT_TRUE(plat::fake::ControlOf(made[0])->ownerDraw);
    EXPECT_TRUE(plat::fake::ControlOf(made[1])->password);
    EXPECT_FALSE(plat::fake::ControlOf(made[2])->password);
}

TEST_F(OwnerDrawn, ParentPaintsOwnerDrawnButtonsOnly) {
    const plat::WindowId drawn = Control(plat::NativeKind::Button, plat::BS_OWNERDRAW, 9, "會員登入");
    const plat::WindowId plain = Control(plat::NativeKind::Button, 0, 10, "plain");
    // The rectangle is the one Control gives and the colour the one HostProc uses for buttons. A
    // plain button is not drawn by the parent, so its list below is empty.
    EXPECT_EQ(plat::fake::PaintOwnerButton(drawn),
              (std::vector<std::string>{"text 0,0,100,30 會員登入 color 0x123456"}));
    EXPECT_TRUE(plat::fake::PaintOwnerButton(plain).empty());
    EXPECT_TRUE(plat::RedrawOwnerButton(drawn));
    EXPECT_FALSE(plat::RedrawOwnerButton(plain));
    EXPECT_TRUE(plat::fake::UserClicks(drawn));
    EXPECT_EQ(commands, std::vector<int>{9});
}

TEST_F(OwnerDrawn, EditCueBannerShowsOnlyWhileEmptyAndUnfocused) {
    const plat::WindowId edit = Control(plat::NativeKind::Edit, 0, 1);
    ASSERT_TRUE(plat::EditSetCueBanner(edit, "帳號"));
    EXPECT_EQ(plat::EditGetCueBanner(edit), "帳號");
    EXPECT_EQ(plat::fake::CueBannerShown(edit), "帳號");
    plat::SetFocus(edit);
    EXPECT_EQ(plat::fake::CueBannerShown(edit), "");
    // The focus leaves before the typing, so the text and not this focus must be what hides the
    // banner now.
    plat::SetFocus(host);
    plat::fake::UserTypes(edit, "a");
    EXPECT_EQ(plat::fake::CueBannerShown(edit), "");
    EXPECT_FALSE(plat::EditSetCueBanner(Control(plat::NativeKind::Button, 0, 2), "x"));
}

TEST_F(OwnerDrawn, EditLimitCutsTypedAndSetTextByCharacters) {
    const plat::WindowId edit = Control(plat::NativeKind::Edit, plat::ES_PASSWORD, 1);
    EXPECT_EQ(plat::EditGetLimit(edit), 32767);
    ASSERT_TRUE(plat::EditSetLimit(edit, 3));
    EXPECT_EQ(plat::EditGetLimit(edit), 3);
    // Four characters against a limit of 3, so the last is cut. Each takes three bytes in UTF-8; a
    // limit counted in bytes would have left only the first.
    plat::fake::UserTypes(edit, "密碼很長");
    EXPECT_EQ(plat::GetWindowText(edit), "密碼很");
    plat::SetWindowText(edit, "abcdef");
    EXPECT_EQ(plat::GetWindowText(edit), "abc");
}

TEST_F(OwnerDrawn, PopupMenuMeasuresDrawsAndPostsTheChosenCommand) {
    EXPECT_FALSE(plat::ShowPopupMenu(host, {}, {10, 10}, 0xFFFFFF));
    ASSERT_TRUE(plat::ShowPopupMenu(host, {{301, "Open"}, {302, "Delete"}}, {150, 200}, 0xFFFFFF));
    const auto& menu = plat::fake::PopupMenus().back();
    // These are HostProc's answers to WM_MEASUREITEM: the 4 bytes of "Open" give 40 by 20, the 6
    // bytes of "Delete" give 60 by 20.
    EXPECT_EQ(menu.itemSizes, (std::vector<plat::Point>{{40, 20}, {60, 20}}));
    EXPECT_EQ(plat::fake::PaintMenuItem(1, true),
              (std::vector<std::string>{"filltext 0,0,60,20 at 4,2 Delete color 0xffffff on 0xeeeeee"}));
    ASSERT_TRUE(plat::fake::UserPicksMenuItem(1));
    EXPECT_TRUE(commands.empty());  // posted, not sent
    plat::PumpMessages();
    EXPECT_EQ(commands, std::vector<int>{302});
}

TEST_F(OwnerDrawn, HitTestAnswersBecomeDesktopDragsInsteadOfPresses) {
    const struct {
        plat::LResult hit;
        const char* op;
    } cases[] = {{plat::HTBOTTOMRIGHT, "drag.resize"}, {plat::HTLEFT, "drag.resize"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hit);
        hitAnswer = c.hit;
        hostMessages.clear();
        // The fake's counts add up until cleared; without this the second round would find two
        // resizes.
        plat::fake::ClearCalls();
        plat::fake::Mouse(host, plat::WM_LBUTTONDOWN, {5, 5}, plat::MK_LBUTTON);
        EXPECT_EQ(plat::fake::CountCalls(c.op, host), 1);
        EXPECT_EQ(plat::fake::Native(host)->lastDrag, c.hit);
        // The window is asked once and its answer starts the drag, so no WM_LBUTTONDOWN follows.
        // Comparing the whole list would also show a second question.
        EXPECT_EQ(hostMessages, std::vector<std::uint32_t>{plat::WM_NCHITTEST});
    }
    // Elsewhere the press arrives, after the window was asked as the frame and as the window under
    // the pointer.
    hitAnswer = plat::HTCLIENT;
    hostMessages.clear();
    plat::fake::Mouse(host, plat::WM_LBUTTONDOWN, {5, 5}, plat::MK_LBUTTON);
    EXPECT_EQ(hostMessages, (std::vector<std::uint32_t>{plat::WM_NCHITTEST, plat::WM_NCHITTEST, plat::WM_LBUTTONDOWN}));
}

// A window whose procedure answers its edges as a sizing frame would (the right edge and the
// bottom-right corner, 3 pixels in), the rest as its caption, and a child covering all of it.
plat::LResult FramedProc(plat::WindowId w, std::uint32_t m, plat::WParam wp, plat::LParam lp) {
    if (m != plat::WM_NCHITTEST) return plat::DefWindowProc(w, m, wp, lp);
    // The message carries screen coordinates, as does the window's rectangle, so the two compare
    // directly. The words are read as signed because positions left of or above the main screen
    // are negative.
    const plat::Rect r = plat::GetWindowRect(w);
    const int x = plat::SignedLowWord(lp), y = plat::SignedHighWord(lp);
    // With the window at 100,50 and 400 by 300 in size, the strip begins at x = 497 and the corner
    // at y = 347.
    if (x >= r.right - 3) return y >= r.bottom - 3 ? plat::HTBOTTOMRIGHT : plat::HTRIGHT;
    return plat::HTCAPTION;
}

std::vector<std::uint32_t> coverMessages;
plat::LResult CoverProc(plat::WindowId w, std::uint32_t m, plat::WParam wp, plat::LParam lp) {
    coverMessages.push_back(m);
    return plat::DefWindowProc(w, m, wp, lp);
}

// The top-level window's own edge answers lie over its children: a press there resizes the window
// and a move shows the resize arrows, whatever child lies there; elsewhere the child gets the input
// (the window's caption answer does not move it). Not while the window is maximised, nor while a
// window has the capture.
TEST_F(OwnerDrawn, ATopLevelsBorderLiesOverItsChildren) {
    plat::WindowClass framed;
    framed.name = "Framed";
    framed.proc = FramedProc;
    plat::RegisterWindowClass(framed);
    plat::WindowClass cover;
    cover.name = "Cover";
    cover.proc = CoverProc;
    cover.cursor = plat::Cursor::IBeam;
    plat::RegisterWindowClass(cover);
    plat::CreateParams p;
    p.className = "Framed";
    // The border takes one pixel on each side, so a child of 398 by 298 at 0,0 fills the inside
    // and leaves no bare client area at the edge.
    p.style = plat::WS_POPUP | plat::WS_BORDER | plat::WS_VISIBLE;
    p.x = 100;
    p.y = 50;
    p.width = 400;
    p.height = 300;
    const plat::WindowId window = plat::CreateWindow(p);
    p.className = "Cover";
    p.parent = window;
    p.style = plat::WS_CHILD | plat::WS_VISIBLE;
    p.x = p.y = 0;
    p.width = 398;
    p.height = 298;
    const plat::WindowId child = plat::CreateWindow(p);
    ASSERT_NE(child, plat::kNoWindow);

    // Points count from the child's corner, which is at 101,51 on the screen. So 396,100 is
    // 497,151, the first column of the edge strip; 397,296 is 498,347, in the corner; 200,100 is
    // 301,151, caption. A drag of 0 means that none may start.
    const struct {
        const char* what;
        plat::Point at;  // in the child
        plat::LResult drag;
        plat::Cursor cursor;
    } cases[] = {{"the right edge", {396, 100}, plat::HTRIGHT, plat::Cursor::SizeWE},
                 {"the bottom-right corner", {397, 296}, plat::HTBOTTOMRIGHT, plat::Cursor::SizeNWSE},
                 {"inside, where the window answers its caption", {200, 100}, 0, plat::Cursor::IBeam}};
    // One round of move, press and release, with both logs emptied first. The move brings the
    // cursor up to date for the point; the release leaves no button held for the next round.
    const auto pressAndMove = [&](plat::Point at) {
        coverMessages.clear();
        plat::fake::ClearCalls();
        plat::fake::Mouse(child, plat::WM_MOUSEMOVE, at);
        plat::fake::Mouse(child, plat::WM_LBUTTONDOWN, at, plat::MK_LBUTTON);
        plat::fake::Mouse(child, plat::WM_LBUTTONUP, at);
    };
    const auto childPressed = [] {
        return std::count(coverMessages.begin(), coverMessages.end(), plat::WM_LBUTTONDOWN) == 1;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        pressAndMove(c.at);
        // The cursor is read from the child, the window under the pointer, even where the
        // top-level window's answer decides it.
        EXPECT_EQ(plat::fake::Native(child)->cursor, c.cursor);
        EXPECT_EQ(plat::fake::CountCalls("drag.resize", window), c.drag ? 1 : 0);
        EXPECT_EQ(plat::fake::CountCalls("drag.move", window), 0);
        if (c.drag) {
            EXPECT_EQ(plat::fake::Native(window)->lastDrag, c.drag);
        }
        EXPECT_EQ(childPressed(), c.drag == 0);
    }

    SCOPED_TRACE("maximised");
    plat::ShowWindow(window, plat::SW_MAXIMIZE);
    const plat::Rect full = plat::GetWindowRect(window);
    plat::SetWindowPos(child, 0, 0, full.Width() - 2, full.Height() - 2, plat::SWP_NOZORDER);
    // The child again fills the inside, and the point lies in the last three columns, where
    // FramedProc still answers an edge. So it is the maximised state that stops the resize.
    pressAndMove({full.Width() - 3, 100});
    EXPECT_EQ(plat::fake::CountCalls("drag.resize", window), 0);
    EXPECT_EQ(plat::fake::Native(child)->cursor, plat::Cursor::IBeam);
    EXPECT_TRUE(childPressed());

    SCOPED_TRACE("a window has the capture");
    plat::ShowWindow(window, plat::SW_RESTORE);
    // Back to the first size, so that 396,100 is again the point that resized the window above and
    // the capture makes the difference.
    plat::SetWindowPos(child, 0, 0, 398, 298, plat::SWP_NOZORDER);
    plat::SetCapture(child);
    pressAndMove({396, 100});
    plat::ReleaseCapture();
    EXPECT_EQ(plat::fake::CountCalls("drag.resize", window), 0);
    EXPECT_TRUE(childPressed());
}

// A caption press moves the window only once the pointer goes beyond the drag distance with the
// button held, so clicks and double clicks on a caption stay clicks; a maximised window stays.
TEST_F(OwnerDrawn, ACaptionPressBecomesAMoveOnlyBeyondTheDragDistance) {
    hitAnswer = plat::HTCAPTION;
    const plat::Point press{20, 20};
    // Measured from 20,20 on each axis by itself: 24,16 is 4 away both ways and moves nothing,
    // though the slanted distance is above 5, while 5 away on a single axis moves. The last case
    // goes 20 both ways but holds no button.
    const struct {
        const char* what;
        plat::Point to;
        plat::WParam keys;
        int moves;
    } cases[] = {{"within the distance", {24, 16}, plat::MK_LBUTTON, 0},
                 {"beyond it sideways", {25, 20}, plat::MK_LBUTTON, 1},
                 {"beyond it upwards", {20, 15}, plat::MK_LBUTTON, 1},
                 {"beyond it with the button up", {40, 40}, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        plat::fake::ClearCalls();
        hostMessages.clear();
        plat::fake::Mouse(host, plat::WM_LBUTTONDOWN, press, plat::MK_LBUTTON);
        EXPECT_EQ(plat::fake::CountCalls("drag.move", host), 0) << "a press alone moves nothing";
        plat::fake::Mouse(host, plat::WM_MOUSEMOVE, c.to, c.keys);
        EXPECT_EQ(plat::fake::CountCalls("drag.move", host), c.moves);
        plat::fake::Mouse(host, plat::WM_LBUTTONUP, c.to, 0);
        // The procedure gets no WM_LBUTTONDOWN for a caption press, whether or not a move came of
        // it.
        EXPECT_EQ(std::count(hostMessages.begin(), hostMessages.end(), plat::WM_LBUTTONDOWN), 0);
    }
    // The press ends with its release: later moves with the button held move nothing.
    plat::fake::ClearCalls();
    plat::fake::Mouse(host, plat::WM_LBUTTONDOWN, press, plat::MK_LBUTTON);
    plat::fake::Mouse(host, plat::WM_LBUTTONUP, press, 0);
    plat::fake::Mouse(host, plat::WM_MOUSEMOVE, {press.x + 30, press.y}, plat::MK_LBUTTON);
    EXPECT_EQ(plat::fake::CountCalls("drag.move", host), 0);
    // A maximised window stays where it is.
    plat::ShowWindow(host, plat::SW_MAXIMIZE);
    // Emptied after the window was maximised, so that only calls brought about by the mouse are
    // counted.
    plat::fake::ClearCalls();
    plat::fake::Mouse(host, plat::WM_LBUTTONDOWN, press, plat::MK_LBUTTON);
    plat::fake::Mouse(host, plat::WM_MOUSEMOVE, {press.x + 30, press.y}, plat::MK_LBUTTON);
    plat::fake::Mouse(host, plat::WM_LBUTTONUP, {press.x + 30, press.y}, 0);
    EXPECT_EQ(plat::fake::CountCalls("drag.move", host), 0);
    plat::ShowWindow(host, plat::SW_RESTORE);
    // A double click on the caption arrives as one.
    hostMessages.clear();
    // The second press comes twice, first plain and then as the double click, with no movement
    // between; HostProc must see the double click exactly once.
    plat::fake::Mouse(host, plat::WM_LBUTTONDOWN, press, plat::MK_LBUTTON);
    plat::fake::Mouse(host, plat::WM_LBUTTONUP, press, 0);
    plat::fake::Mouse(host, plat::WM_LBUTTONDOWN, press, plat::MK_LBUTTON);
    plat::fake::Mouse(host, plat::WM_LBUTTONDBLCLK, press, plat::MK_LBUTTON);
    plat::fake::Mouse(host, plat::WM_LBUTTONUP, press, 0);
    EXPECT_EQ(std::count(hostMessages.begin(), hostMessages.end(), plat::WM_LBUTTONDBLCLK), 1);
}

TEST_F(OwnerDrawn, KeyStateFollowsPressesAndIsForgottenWhenTheProgramLosesFocus) {
    EXPECT_FALSE(plat::IsKeyDown(plat::VK_RETURN));
    plat::fake::SetKeyDown(plat::VK_RETURN, true);
    EXPECT_TRUE(plat::IsKeyDown(plat::VK_RETURN));
    plat::fake::SetKeyDown(plat::VK_RETURN, false);
    EXPECT_FALSE(plat::IsKeyDown(plat::VK_RETURN));
    plat::fake::SetKeyDown(plat::VK_RETURN, true);
    // The release of a key held now would go to another program, so a key not forgotten here would
    // go on seeming pressed.
    plat::fake::ProgramLosesFocus(host);
    EXPECT_FALSE(plat::IsKeyDown(plat::VK_RETURN));
}

TEST_F(OwnerDrawn, BackgroundPictureReplacesTheClassColourUntilCleared) {
    ASSERT_TRUE(plat::SetBackgroundPicture(host, "/res/bg.png"));
    plat::fake::Paint(host);
    EXPECT_EQ(plat::fake::Native(host)->lastErasePicture, "/res/bg.png");
    EXPECT_EQ(plat::fake::CountCalls("erase", host), 0);
    ASSERT_TRUE(plat::SetBackgroundPicture(host, ""));
    plat::fake::Paint(host);
    // The count covers both paints, as nothing clears it between them: the picture's paint added
    // none, and this one filled with the class colour.
    EXPECT_EQ(plat::fake::CountCalls("erase", host), 1);
    EXPECT_EQ(plat::fake::Native(host)->lastErase, plat::Rgb(1, 2, 3));
    EXPECT_FALSE(plat::SetBackgroundPicture(plat::kNoWindow, "x"));
}

TEST_F(OwnerDrawn, TopLevelWindowsCarryTheirClassNameAsWmClass) {
    EXPECT_EQ(plat::fake::Native(host)->wmClass, "DrawHost");
    EXPECT_EQ(plat::fake::Native(Control(plat::NativeKind::Edit, 0, 1))->wmClass, "");
}

}  // namespace
