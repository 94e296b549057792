// The page strip, the owner-drawn popup menu, the title strip and the main
// window's hit-test table on the in-memory backend.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "globals/Resources.h"
#include "mainframe/FrameHitTest.h"
#include "mainframe/OwnerDrawMenu.h"
#include "mainframe/PageForm.h"
#include "mainframe/TitleStrip.h"
#include "plat/fake.h"
#include "plat/ui_queue.h"
#include "plat/widgets.h"

namespace {

// A main window that hosts the strips and passes menu drawing to its menu.
class HostForm : public WinForm {
public:
    // The fixture owns the form through a unique_ptr, so the form must not delete itself when its
    // window closes; it would be freed twice. Being the main form makes its close end the message
    // loop.
    HostForm() {
        isMainForm = true;
        deleteOnClose = false;
    }
    // The menu's measure and draw messages carry a pointer to their structure in lParam, and 1 is
    // returned when the menu recognised the item. Commands are recorded by the id in the low word
    // of wParam and still go on to the base class.
    plat::LResult WndProc(std::uint32_t message, plat::WParam wParam, plat::LParam lParam) override {
        if (message == plat::WM_MEASUREITEM)
            return menu.MeasureItem(0, *reinterpret_cast<plat::MeasureItem*>(lParam)) ? 1 : 0;
        if (message == plat::WM_DRAWITEM)
            return menu.DrawItem(static_cast<int>(wParam), *reinterpret_cast<plat::DrawItem*>(lParam)) ? 1 : 0;
        if (message == plat::WM_COMMAND) commands.push_back(plat::LowWord(wParam));
        return WinForm::WndProc(message, wParam, lParam);
    }
    OwnerDrawMenu menu;
    std::vector<int> commands;
};

// Hosts the strips in a 1200 by 800 main window on the fake backend. The resource root is a global
// that the icon paths depend on, so it is set before anything is created and restored at the end.
class PageFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::fake::Reset();
        savedResources_ = ResourceRoot;
        ResourceRoot = std::string(TARNWICK_SOURCE_DIR) + "/win32/res";
        host_ = std::make_unique<HostForm>();
        ASSERT_TRUE(host_->Create(plat::kNoWindow, 0));
        host_->SetBounds(0, 0, 1200, 800);
    }
    void TearDown() override {
        // The strips go before the host whose window they live in, and the backend is reset last,
        // when no form is left to refer to its windows.
        strip_.reset();
        title_.reset();
        host_.reset();
        ResourceRoot = savedResources_;
        plat::fake::Reset();
    }
    // One flag for each page in order. The shown page is the one whose button is disabled, so a
    // single false marks the selection.
    std::vector<bool> Enabled() const {
        std::vector<bool> out;
        for (int i = 0; i < PageForm::kPageCount; ++i)
            out.push_back(plat::ToolbarIsButtonEnabled(strip_->Toolbar(), PageForm::kFirstCommand + i));
        return out;
    }
    void MakeStrip() {
        // The strip marks page 0 while it is constructed, before the callback is set, so asked_
        // records just the later requests.
        strip_ = std::make_unique<PageForm>(host_->Handle());
        // The owner's rule: pages 0 to 2 show; 4 opens a dialog and 3 nothing.
        strip_->selectionCallback = [this](int index) {
            asked_.push_back(index);
            return index >= 0 && index <= 2;
        };
    }

    std::string savedResources_;
    std::unique_ptr<HostForm> host_;
    std::unique_ptr<PageForm> strip_;
    std::unique_ptr<TitleStrip> title_;
    std::vector<int> asked_;
};

TEST_F(PageFormTest, PageStripMarksTheShownPageOnlyWhenTheOwnerAgrees) {
    MakeStrip();
    EXPECT_EQ(GlobalPageForm, strip_.get());
    EXPECT_EQ(plat::GetClassName(strip_->Handle()), "PageForm");
    EXPECT_EQ(Enabled(), (std::vector<bool>{false, true, true, true, true}));  // 策略 marked at start
    // Commands count up from 251, so 252 is page 1.
    ASSERT_TRUE(plat::fake::UserClicksToolbar(strip_->Toolbar(), 252));       // 積木
    EXPECT_EQ(strip_->SelectedPage(), 1);
    EXPECT_EQ(Enabled(), (std::vector<bool>{true, false, true, true, true}));
    // The button is disabled, so the click does not reach the callback either: asked_ below holds
    // 1 once.
    EXPECT_FALSE(plat::fake::UserClicksToolbar(strip_->Toolbar(), 252));  // the shown page cannot be pressed again
    // These are pages 3 and 4. The owner is asked about both and declines, so the mark has to stay
    // on page 1.
    for (int command : {254, 255}) plat::fake::UserClicksToolbar(strip_->Toolbar(), command);  // 我的, 連絡
    EXPECT_EQ(strip_->SelectedPage(), 1);
    EXPECT_EQ(Enabled(), (std::vector<bool>{true, false, true, true, true}));
    EXPECT_EQ(asked_, (std::vector<int>{1, 3, 4}));
    // Without a callback nobody can agree to the change, so even page 0, which the owner would
    // accept, is refused.
    strip_->selectionCallback = nullptr;
    EXPECT_FALSE(strip_->SelectPage(0));
    EXPECT_EQ(strip_->SelectedPage(), 1);
    // The destructor must clear the global pointer, or it would be left pointing at a freed strip.
    strip_.reset();
    EXPECT_EQ(GlobalPageForm, nullptr);
}

TEST_F(PageFormTest, PageButtonsCarryTheirTooltipsAndStateIcons) {
    MakeStrip();
    const char* tooltips[] = {"策略", "積木", "API說明", "我的設定", "連絡我們"};
    const char* texts[] = {"策略", "積木", "API", "我的", "連絡"};
    const plat::fake::Control* toolbar = plat::fake::ControlOf(strip_->Toolbar());
    ASSERT_EQ(toolbar->buttons.size(), 5u);
    EXPECT_TRUE(toolbar->vertical);
    EXPECT_EQ(toolbar->textColor, plat::Rgb(147, 148, 174));
    EXPECT_EQ(toolbar->background, plat::Rgb(229, 229, 235));
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(plat::ToolbarTooltip(strip_->Toolbar(), 251 + i), tooltips[i]);
        EXPECT_EQ(plat::ToolbarButtonText(strip_->Toolbar(), 251 + i), texts[i]);
        // Icons come in pairs, the normal one even and the disabled one just below it: 142 and 141
        // for the first button, 150 and 149 for the fifth. As the shown page's button is disabled,
        // its second icon is the one that marks the selection.
        EXPECT_EQ(toolbar->buttons[static_cast<std::size_t>(i)].button.image, ResourceFile("icons/" + std::to_string(142 + 2 * i) + ".png"));
        EXPECT_EQ(toolbar->buttons[static_cast<std::size_t>(i)].button.disabledImage,
                  ResourceFile("icons/" + std::to_string(141 + 2 * i) + ".png"));
    }
}

TEST_F(PageFormTest, PageStripSizeAndLayoutFollowTheFixedButtonSize) {
    MakeStrip();
    plat::Point bare, withMargin;
    strip_->GetStripSize(bare, false);
    strip_->GetStripSize(withMargin, true);
    EXPECT_EQ(bare, (plat::Point{40, 400}));
    // The margin is 16 pixels on each side: 40 + 32 = 72 wide and 400 + 32 = 432 high.
    EXPECT_EQ(withMargin, (plat::Point{72, 432}));
    // 300 is less than the 432 the strip asks for, so the column runs past the bottom edge instead
    // of being squeezed.
    for (const int height : {700, 300}) {  // shrinking keeps the column's size and place
        strip_->SetBounds(0, 0, withMargin.x, height);
        const plat::Rect toolbar = plat::GetWindowRect(strip_->Toolbar());
        const plat::Rect strip = plat::GetWindowRect(strip_->Handle());
        EXPECT_EQ(toolbar.left - strip.left, 16);
        EXPECT_EQ(toolbar.top - strip.top, 16);
        EXPECT_EQ(toolbar.Width(), 40);
        EXPECT_EQ(toolbar.Height(), 400);
    }
}

TEST_F(PageFormTest, PopupMenuPadsByTheFontHeightAndHighlightsInSystemColours) {
    OwnerDrawMenu& menu = host_->menu;
    // The font height of 20 also sets the padding: a full height to the left and right of the text
    // and a quarter above and below.
    ASSERT_TRUE(menu.Begin("微軟正黑體", 20, plat::Rgb(41, 43, 97), plat::Rgb(255, 255, 255), 0));
    menu.AddItem("開啟", 301);
    menu.AddItem("Delete", 302);
    ASSERT_TRUE(menu.Show(host_->Handle(), 100, 500));
    const auto& shown = plat::fake::PopupMenus().back();
    EXPECT_EQ(shown.screen, (plat::Point{100, 500}));
    // The fake's text: 20 high, 20 per CJK character and 10 per ASCII one.
    EXPECT_EQ(shown.itemSizes, (std::vector<plat::Point>{{40 + 40, 20 + 10}, {60 + 40, 20 + 10}}));
    // Colours print as 0xBBGGRR, so Rgb(41, 43, 97) reads 0x612b29. The text starts at 20,5, which
    // is the padding on the left and at the top.
    EXPECT_EQ(plat::fake::PaintMenuItem(0, false),
              (std::vector<std::string>{"filltext 0,0,80,30 at 20,5 開啟 color 0x612b29 on 0xffffff"}));
    // The highlighted item ignores the colours given to Begin and is drawn white on the system's
    // highlight, Rgb(0, 120, 215).
    EXPECT_EQ(plat::fake::PaintMenuItem(1, true),
              (std::vector<std::string>{"filltext 0,0,100,30 at 20,5 Delete color 0xffffff on 0xd77800"}));
    ASSERT_TRUE(plat::fake::UserPicksMenuItem(1));
    // The pick reaches the host as a WM_COMMAND once messages are pumped. Index 1 is the second
    // item, whose id is 302.
    plat::PumpMessages();
    EXPECT_EQ(host_->commands, std::vector<int>{302});

    // Items of another menu are not this menu's to measure; a cleared menu shows nothing.
    plat::MeasureItem other;
    other.text = "Rename";
    EXPECT_FALSE(menu.MeasureItem(0, other));
    menu.Clear();
    EXPECT_FALSE(menu.Show(host_->Handle(), 0, 0));
    // Begin fails with a font height of 0, from which neither text nor padding could get a size.
    EXPECT_FALSE(menu.Begin("微軟正黑體", 0, 0, 0, 0));
}

TEST_F(PageFormTest, TitleStripDragsMaximisesAndClosesTheMainWindow) {
    title_ = std::make_unique<TitleStrip>();
    ASSERT_TRUE(title_->CreateIn(host_->Handle()));
    title_->SetBounds(0, 0, 1200, 32);
    title_->SetCaption("Tarnwick v1.0.0");
    EXPECT_EQ(plat::GetWindowText(GetDlgItem(title_->Handle(), TitleStrip::kCaption)), "Tarnwick v1.0.0");
    // The window buttons sit 3 pixels in from the right edge, centred.
    const plat::Rect bar = plat::GetWindowRect(title_->Toolbar());
    const plat::Rect strip = plat::GetWindowRect(title_->Handle());
    EXPECT_EQ(strip.right - bar.right, 3);
    // The division rounds down, so with an odd difference the spare pixel ends up below the
    // buttons.
    EXPECT_EQ(bar.top - strip.top, (strip.Height() - bar.Height()) / 2);

    // The strip and its caption text alike: a drag moves the main window, a double click
    // maximises and restores it.
    const plat::WindowId caption = GetDlgItem(title_->Handle(), TitleStrip::kCaption);
    for (const plat::WindowId on : {title_->Handle(), caption}) {
        SCOPED_TRACE(on == caption ? "caption text" : "strip");
        // Positions are relative to the window that gets the message, so the small caption is hit
        // close to its own corner.
        const plat::Point at = on == caption ? plat::Point{2, 2} : plat::Point{700, 10};
        // Clears the recorded calls so that the count of 1 covers this window's drag and not the
        // previous round's.
        plat::fake::ClearCalls();
        plat::fake::Mouse(on, plat::WM_LBUTTONDOWN, at, plat::MK_LBUTTON);
        plat::fake::Mouse(on, plat::WM_MOUSEMOVE, {at.x + 20, at.y}, plat::MK_LBUTTON);
        plat::fake::Mouse(on, plat::WM_LBUTTONUP, {at.x + 20, at.y}, 0);
        EXPECT_EQ(plat::fake::CountCalls("drag.move", host_->Handle()), 1);
        plat::fake::Mouse(on, plat::WM_LBUTTONDBLCLK, at, plat::MK_LBUTTON);
        EXPECT_TRUE(plat::IsZoomed(host_->Handle()));
        // The second double click also brings the window back to its normal size, which the next
        // round starts from.
        plat::fake::Mouse(on, plat::WM_LBUTTONDBLCLK, at, plat::MK_LBUTTON);
        EXPECT_FALSE(plat::IsZoomed(host_->Handle()));
    }
    plat::fake::UserClicksToolbar(title_->Toolbar(), TitleStrip::kMaximize);
    EXPECT_TRUE(plat::IsZoomed(host_->Handle()));
    plat::fake::UserClicksToolbar(title_->Toolbar(), TitleStrip::kMinimize);
    EXPECT_TRUE(plat::IsIconic(host_->Handle()));
    plat::fake::UserClicksToolbar(title_->Toolbar(), TitleStrip::kClose);
    // The window is gone but the HostForm object is still alive, so TearDown can release it as
    // usual.
    EXPECT_FALSE(plat::IsWindow(host_->Handle()));
    EXPECT_TRUE(plat::PumpMessages());  // the main form's close ends the program
}

// The edges and corners return the system's resize codes. Everything else returns HTCAPTION, which
// makes Windows treat the area as a title bar, so dragging there moves the window.
TEST(FrameHitTest, EdgesResizeAndTheRestMoves) {
    // The right and bottom values lie one past the last pixel. The right band is thus 897 to 899,
    // with 896 already outside it, while the left band is 100 to 102. Points exactly on 900 or 650
    // still count as the edge.
    const plat::Rect w{100, 50, 900, 650};
    const struct {
        plat::Point at;
        plat::LResult hit;
    } cases[] = {
        {{100, 650}, plat::HTBOTTOMLEFT}, {{900, 648}, plat::HTBOTTOMRIGHT}, {{500, 649}, plat::HTBOTTOM},
        {{102, 50}, plat::HTTOPLEFT},     {{898, 52}, plat::HTTOPRIGHT},     {{500, 51}, plat::HTTOP},
        {{101, 300}, plat::HTLEFT},       {{899, 300}, plat::HTRIGHT},       {{500, 300}, plat::HTCAPTION},
        // Three pixels on each side, the right and bottom ones counted from the last pixel in.
        {{102, 300}, plat::HTLEFT},       {{897, 300}, plat::HTRIGHT},       {{500, 647}, plat::HTBOTTOM},
        {{897, 647}, plat::HTBOTTOMRIGHT}, {{103, 53}, plat::HTCAPTION},     {{896, 646}, plat::HTCAPTION},
    };
    // A point in two bands at once must give the corner: 897,647 is in both the right and the
    // bottom band, while 897,300 is in the right one alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.at.x) + "," + std::to_string(c.at.y));
        EXPECT_EQ(FrameHitTest(w, c.at), c.hit);
    }
}

}  // namespace
