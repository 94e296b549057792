// SplitterWnd and its panes on the in-memory window backend.
#include <gtest/gtest.h>

#include <vector>

#include "plat/fake.h"
#include "plat/ui_queue.h"
#include "splitter/SplitterChildWnd.h"
#include "splitter/SplitterWnd.h"
#include "winform/WinForm.h"

namespace {

// The window that owns the splitters; records the commands that reach it.
class OwnerForm : public WinForm {
public:
    std::string ClassName() const override { return "OwnerForm"; }
    plat::LResult WndProc(std::uint32_t m, plat::WParam w, plat::LParam l) override {
        // Both messages stop here and don't reach WinForm. The nested-splitter test expects this
        // same 77 back from SendMessage, so it checks that the owner's answer returns to the
        // sender as well as that the message arrives.
        if (m == plat::WM_COMMAND || m == plat::WM_NOTIFY) {
            commands.push_back(m);
            return 77;
        }
        return WinForm::WndProc(m, w, l);
    }
    std::vector<std::uint32_t> commands;
};

class SplitterTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::fake::Reset();
        owner = new OwnerForm();
        // Close must not free the form, because TearDown closes it along with the others and then
        // deletes it itself.
        owner->deleteOnClose = false;
        ASSERT_TRUE(owner->Create(plat::kNoWindow, 2));
        owner->SetBounds(0, 0, 1202, 802);  // client 1200 x 800
        owner->Show(true);
    }
    void TearDown() override {
        // The list is fetched again after each Close, since closing a splitter also closes its
        // panes and an older copy would still hold their pointers.
        for (auto forms = WinForm::Forms(); !forms.empty(); forms = WinForm::Forms()) {
            WinForm* form = forms.back().second;
            form->Close();
        }
        delete owner;
        // Handles whatever the closes left in the queue before the backend is reset, so that no
        // message carries over into the next test.
        plat::PumpMessages();
        plat::fake::Reset();
    }

    // The caller gets a raw pointer but need not free it: TearDown closes whatever is still open.
    // `bar` is the requested bar position in pixels along the split axis.
    SplitterWnd* Make(int orientation, plat::Rect rect, int bar, int tag1 = 0, int tag2 = 0) {
        auto* s = new SplitterWnd(orientation);
        EXPECT_TRUE(s->Create(owner->Handle(), rect, bar, tag1, tag2));
        return s;
    }
    static plat::Rect Place(const WinForm* pane) { return plat::fake::Native(pane->Handle())->window; }

    // `from` must lie on the bar or no drag starts. `keys` applies to the two moves alone; the
    // press holds the left button and the release holds nothing. The halfway move makes the
    // outline shift more than once.
    static void Drag(SplitterWnd* s, int from, int to, plat::WParam keys = plat::MK_LBUTTON) {
        // Orientation 0 splits along x and any other along y; the coordinate across the axis stays
        // at 10.
        auto at = [s](int c) { return s->orientation == 0 ? plat::Point{c, 10} : plat::Point{10, c}; };
        plat::fake::Mouse(s->Handle(), plat::WM_LBUTTONDOWN, at(from), plat::MK_LBUTTON);
        plat::fake::Mouse(s->Handle(), plat::WM_MOUSEMOVE, at((from + to) / 2), keys);
        plat::fake::Mouse(s->Handle(), plat::WM_MOUSEMOVE, at(to), keys);
        plat::fake::Mouse(s->Handle(), plat::WM_LBUTTONUP, at(to), 0);
    }

    OwnerForm* owner = nullptr;
};

TEST_F(SplitterTest, SideBySidePanesFollowTheRequestedBar) {
    SplitterWnd* s = Make(0, {0, 0, 1000, 600}, 200);
    EXPECT_FLOAT_EQ(s->ratio, 0.2f);
    EXPECT_EQ(s->barPosition, 200);
    EXPECT_EQ(Place(s->firstPane), (plat::Rect{0, 0, 200, 600}));
    // The bar is 2 pixels thick: it covers 200 to 202, and the second pane takes the rest up to
    // 1000.
    EXPECT_EQ(Place(s->secondPane), (plat::Rect{202, 0, 1000, 600}));
    EXPECT_TRUE(s->IsVisible());
    EXPECT_TRUE(s->firstPane->IsVisible());
    EXPECT_EQ(s->resizeCursor, plat::Cursor::SizeWE);
    // With WS_CLIPCHILDREN, Windows cuts the children's area out of what a parent paints, and the
    // drag outline is drawn by the splitter across its panes.
    EXPECT_FALSE(plat::GetWindowStyle(s->Handle()) & plat::WS_CLIPCHILDREN);
}

TEST_F(SplitterTest, StackedPanesAndRequestClamping) {
    SplitterWnd* s = Make(1, {0, 0, 800, 500}, 200);
    EXPECT_EQ(Place(s->firstPane), (plat::Rect{0, 0, 800, 200}));
    EXPECT_EQ(Place(s->secondPane), (plat::Rect{0, 202, 800, 500}));
    EXPECT_EQ(s->resizeCursor, plat::Cursor::SizeNS);

    SplitterWnd* negative = Make(0, {0, 0, 1000, 100}, -5);
    EXPECT_FLOAT_EQ(negative->ratio, 0.1f);  // 0, clamped by the layout
    EXPECT_EQ(negative->barPosition, 100);

    // 5000 is first cut to 998, the width less the 2-pixel bar, and the ratio 0.998 is then
    // limited to 0.9.
    SplitterWnd* beyond = Make(0, {0, 0, 1000, 100}, 5000);
    EXPECT_FLOAT_EQ(beyond->ratio, 0.9f);  // 998 / 1000 clamped
}

TEST_F(SplitterTest, ResizingKeepsTheRatioNotThePixels) {
    static int resized;
    // A static outlives the test body, so a repeated run in the same process would otherwise start
    // from the old count.
    resized = 0;
    SplitterWnd* s = Make(0, {0, 0, 1000, 600}, 300);
    // Set after Make, so the layout done during creation is not counted.
    s->onResize = [](SplitterWnd*) { ++resized; };
    s->SetBounds(0, 0, 500, 300);
    // 300 of 1000 is a ratio of 0.3, and 0.3 of the new width 500 is 150.
    EXPECT_EQ(s->barPosition, 150);
    EXPECT_EQ(Place(s->secondPane), (plat::Rect{152, 0, 500, 300}));
    EXPECT_EQ(resized, 1);
}

TEST_F(SplitterTest, DraggingTheBarSetsTheRatio) {
    struct Case {
        int to;
        int firstWidth;
    };
    const Case cases[] = {
        {0, 100},      // far left: the smallest ratio
        {-50, 100},    // past the left edge, signed coordinates
        {999, 900},    // far right: the largest ratio
        {500, 500},    // in between: where released
    };
    for (const Case& c : cases) {
        SplitterWnd* s = Make(0, {0, 0, 1000, 600}, 200);
        // 201 is inside the bar, which starts at 200. The ratio is held between 0.1 and 0.9, hence
        // widths of 100 and 900 at the extremes.
        Drag(s, 201, c.to);
        EXPECT_FALSE(s->dragging);
        EXPECT_EQ(Place(s->firstPane).Width(), c.firstWidth) << "to " << c.to;
        EXPECT_TRUE(plat::fake::Native(s->Handle())->focusRects.empty()) << "outline left behind";
        EXPECT_EQ(plat::GetCapture(), plat::kNoWindow);
        s->Close();
    }
}

TEST_F(SplitterTest, DragStatesCaptureAndOutline) {
    SplitterWnd* s = Make(1, {0, 0, 800, 500}, 200);
    plat::fake::Mouse(s->Handle(), plat::WM_LBUTTONDOWN, {10, 150}, plat::MK_LBUTTON);  // not on the bar
    EXPECT_FALSE(s->dragging);
    // 202 is already the second pane's first row, yet it still counts as a grab of the bar.
    plat::fake::Mouse(s->Handle(), plat::WM_LBUTTONDOWN, {10, 202}, plat::MK_LBUTTON);
    EXPECT_TRUE(s->dragging);
    EXPECT_EQ(plat::GetCapture(), s->Handle());
    // The outline runs from one pixel before barPosition to three after it: 199 to 203 for 200.
    // The press alone does not move the bar to the pointer.
    EXPECT_EQ(plat::fake::Native(s->Handle())->focusRects, (std::vector<plat::Rect>{{0, 199, 800, 203}}));
    // a move that arrives over a pane while captured still reaches the splitter
    plat::fake::Mouse(s->secondPane->Handle(), plat::WM_MOUSEMOVE, {10, 100}, plat::MK_LBUTTON);
    // The pane's own y of 100 is converted to the splitter's coordinates by adding the pane's top,
    // 202.
    EXPECT_EQ(s->barPosition, 302);
    EXPECT_EQ(plat::fake::Native(s->Handle())->focusRects, (std::vector<plat::Rect>{{0, 301, 800, 305}}));
    EXPECT_EQ(plat::GetCursor(s->Handle()), plat::Cursor::SizeNS);
}

TEST_F(SplitterTest, MovesWithShiftOrCtrlDoNotMoveTheOutline) {
    for (plat::WParam extra : {plat::MK_SHIFT, plat::MK_CONTROL}) {
        SplitterWnd* s = Make(0, {0, 0, 1000, 600}, 200);
        plat::fake::Mouse(s->Handle(), plat::WM_LBUTTONDOWN, {201, 5}, plat::MK_LBUTTON);
        plat::fake::Mouse(s->Handle(), plat::WM_MOUSEMOVE, {600, 5}, plat::MK_LBUTTON | extra);
        EXPECT_EQ(s->barPosition, 200);
        plat::fake::Mouse(s->Handle(), plat::WM_LBUTTONUP, {600, 5}, 0);
        // The release comes at 600 without Shift or Ctrl, yet the width stays 200: the drop must
        // use the last accepted barPosition, not the place of the release.
        EXPECT_EQ(Place(s->firstPane).Width(), 200);
        s->Close();
    }
}

TEST_F(SplitterTest, CursorShowsTheResizeShapeOnlyOverTheBar) {
    SplitterWnd* s = Make(0, {0, 0, 1000, 600}, 200);
    plat::fake::Mouse(s->Handle(), plat::WM_MOUSEMOVE, {201, 5});
    EXPECT_EQ(plat::GetCursor(s->Handle()), plat::Cursor::SizeWE);
    plat::fake::Mouse(s->Handle(), plat::WM_MOUSEMOVE, {150, 5});
    EXPECT_EQ(plat::GetCursor(s->Handle()), plat::Cursor::Arrow);
}

TEST_F(SplitterTest, CollapsedPanesGiveTheOtherAllTheRoom) {
    SplitterWnd* s = Make(0, {0, 0, 1000, 600}, 300);
    s->secondPane->collapsed = true;
    // Setting `collapsed` moves nothing by itself; the panes change at the next layout.
    s->LayoutPanes();
    EXPECT_EQ(Place(s->firstPane), (plat::Rect{0, 0, 1000, 600}));
    EXPECT_EQ(Place(s->secondPane).Width(), 0);

    s->secondPane->collapsed = false;
    s->firstPane->collapsed = true;
    s->LayoutPanes();
    EXPECT_EQ(Place(s->firstPane).Width(), 0);
    // The two cases differ: a collapsed first pane leaves the 2-pixel bar in place, while a
    // collapsed second pane gives up the bar's room too.
    EXPECT_EQ(Place(s->secondPane), (plat::Rect{2, 0, 1000, 600}));
    EXPECT_FLOAT_EQ(s->ratio, 0.3f);  // the ratio is kept for when it opens again
}

TEST_F(SplitterTest, PaneWithTagZeroNeverErases) {
    SplitterWnd* s = Make(0, {0, 0, 1000, 600}, 300, 0, 0x00FFEEDD);
    plat::fake::Paint(s->firstPane->Handle());
    EXPECT_EQ(plat::fake::Native(s->firstPane->Handle())->eraseCount, 0);
    // A nonzero tag is the pane's background colour.
    EXPECT_EQ(s->secondPane->BackgroundColor(), 0x00FFEEDDu);
}

TEST_F(SplitterTest, CommandsAndNotificationsReachTheOwnerThroughNestedSplitters) {
    SplitterWnd* outer = Make(0, {0, 0, 1000, 600}, 200);
    auto* inner = new SplitterWnd(1);
    // The inner splitter sits in the outer one's second pane, which is 1000 - 202 = 798 wide, so a
    // message from an inner pane has to climb through both splitters.
    ASSERT_TRUE(inner->Create(outer->secondPane->Handle(), {0, 0, 798, 600}, 240, 0, 0));
    EXPECT_EQ(plat::SendMessage(inner->firstPane->Handle(), plat::WM_COMMAND, 220, 0), 77);
    EXPECT_EQ(plat::SendMessage(inner->secondPane->Handle(), plat::WM_NOTIFY, 0, 0), 77);
    EXPECT_EQ(owner->commands, (std::vector<std::uint32_t>{plat::WM_COMMAND, plat::WM_NOTIFY}));
}

TEST_F(SplitterTest, PaneResizeCallbacksFitTheirContent) {
    SplitterWnd* s = Make(0, {0, 0, 1000, 600}, 200);
    static std::vector<SplitterChildWnd*> calls;
    calls.clear();
    s->firstPane->onResize = [](SplitterChildWnd* pane) { calls.push_back(pane); };
    s->SetBounds(0, 0, 800, 600);
    // The first pane shrinks from 200 to 160 (0.2 of 800), and one resize must give exactly one
    // call.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], s->firstPane);
    EXPECT_EQ(calls[0]->splitter, s);
}

TEST_F(SplitterTest, ClosingTheSplitterClosesItsPanes) {
    const std::size_t before = WinForm::Forms().size();
    SplitterWnd* s = Make(0, {0, 0, 1000, 600}, 200);
    // One splitter registers three forms: itself and its two panes.
    EXPECT_EQ(WinForm::Forms().size(), before + 3);
    // Copied now because the splitter and its panes are gone after Close.
    const plat::WindowId pane = s->firstPane->Handle();
    s->Close();
    EXPECT_EQ(WinForm::Forms().size(), before);
    EXPECT_FALSE(plat::IsWindow(pane));
    EXPECT_FALSE(plat::PumpMessages());  // the owner remains: no quit

    // Deleting without Close must also take all three forms off the list.
    SplitterWnd* deleted = Make(0, {0, 0, 1000, 600}, 200);
    delete deleted;
    EXPECT_EQ(WinForm::Forms().size(), before);
}

TEST_F(SplitterTest, APaneClosedOnItsOwnLeavesTheSplitter) {
    SplitterWnd* s = Make(0, {0, 0, 1000, 600}, 200);
    s->secondPane->Close();
    // The closing pane has to clear the splitter's pointer to it, or the next layout would use
    // freed memory.
    EXPECT_EQ(s->secondPane, nullptr);
    s->SetBounds(0, 0, 500, 600);  // lays out nothing, touches nothing freed
    s->Close();
}

TEST_F(SplitterTest, LayoutBeforeThePanesExistDoesNothing) {
    // Created on the stack and without a window, so layout and destructor must both cope with
    // having no handle and no panes.
    SplitterWnd s(0);
    s.LayoutPanes();
    EXPECT_EQ(s.barPosition, 0);
    EXPECT_FLOAT_EQ(s.ratio, 0.5f);
}

}  // namespace
