// The desktop manager: its panels, z order, hover, press and click, drags and
// drops, keys, focus, detaching (grandchildren included), the frame and the
// tooltip on the manual clock.
#include "Lumo/support/ControlTestSupport.h"
#include "controls/BitPanel.h"
#include "controls/Button.h"
#include "plat/clock.h"

namespace {

// A function-local static, so the captureless focus callback can reach it. It lives as long as the
// process and carries entries from test to test unless it is emptied.
std::vector<::ControlBase*>& focusChanges() {
    static std::vector<::ControlBase*> changes;
    return changes;
}

namespace suite {

class DesktopManager : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        focusChanges().clear();
        // A null entry stands for the focus being lost, not for a missing call.
        desktop_->OnFocus = [](::ControlBase* control) { focusChanges().push_back(control); };
    }
    // Runs even when an ASSERT has ended the test early, so a manual clock set by one test cannot
    // leak into the next.
    void TearDown() override {
        plat::UseRealClock();
        ControlTest::TearDown();
    }
    // An attached panel, its events noted in `log`.
    ::Panel* Attach(int left, int top, int width, int height, EventLog* log = nullptr) {
        auto* panel = Placed(new ::Panel, left, top, width, height);
        // Bound before the attach, so anything that attaching raises on this panel is noted as
        // well.
        if (log != nullptr) log->BindAll(*panel);
        desktop_->AttachControl(panel);
        return panel;
    }
    std::vector<::ControlBase*> Controls() { return desktop_->GetControls(); }
};

TEST_F(DesktopManager, PanelsAreMadeHiddenAndSizedToTheViewport) {
    ::BitPanel* panel = desktop_->GetDesktopPanel();
    EXPECT_EQ(panel->Width, 640);
    EXPECT_EQ(panel->Height, 480);
    EXPECT_FALSE(panel->Visible);
    EXPECT_FALSE(panel->Enabled);
    EXPECT_EQ(panel->Color.A, 0.0f);
    EXPECT_EQ(panel->BevelStyle, ::Panel::BEVEL_NONE);
    EXPECT_EQ(desktop_->GetCursorPanel()->Width, 32);
    // The 2 are there before any Attach. Tests that count fills must therefore allow for the
    // manager's own panels, and they hide the visible cursor panel first.
    EXPECT_EQ(Controls().size(), 2u);

    // Without a current device the manager falls back to 800 x 600. The device is put back before
    // DrawFrame, which then brings the panel to the viewport's width of 640.
    RenderDevice::SetCurrent(nullptr);
    ::DesktopManager early;
    EXPECT_EQ(early.GetDesktopPanel()->Width, 800);
    EXPECT_EQ(early.GetDesktopPanel()->Height, 600);
    RenderDevice::SetCurrent(&device_);
    early.DrawFrame();
    EXPECT_EQ(early.GetDesktopPanel()->Width, 640);
}

TEST_F(DesktopManager, EqualZIndexMakesTheLaterControlFrontMost) {
    ::Panel* first = Attach(0, 0, 50, 50);
    ::Panel* second = Attach(0, 0, 50, 50);
    EXPECT_EQ(desktop_->ControlAt(10, 10), second);
    // The cursor panel would add a fill of its own and upset the count of 2.
    desktop_->GetCursorPanel()->Visible = false;
    device_.ClearCalls();
    desktop_->DrawFrame();
    const auto fills = Named("FillRect");
    ASSERT_EQ(fills.size(), 2u);  // the hidden panels draw nothing
    EXPECT_EQ(fills.back().clip.right, 51);  // clipped to the control plus one
    // The panels share their place and size, so a colour of its own is what tells the first one's
    // fill apart. Index 1 must not carry it, because the later control is drawn over the earlier.
    first->Color.R = 0.0f;
    device_.ClearCalls();
    desktop_->DrawFrame();
    EXPECT_NE(Named("FillRect")[1].color, PackColor(first->Color));  // second drawn last
}

TEST_F(DesktopManager, ChangeZOrderRenumbersAroundTheReference) {
    ::Panel* a = Attach(0, 0, 1, 1);
    ::Panel* b = Attach(0, 0, 1, 1);
    ::Panel* c = Attach(0, 0, 1, 1);
    // GetControls lists the front-most control first, and a smaller ZIndex is nearer the front.
    // Sending c to the back therefore gives it the larger index and the last place in the list.
    c->SendToBack();
    EXPECT_EQ(Controls().back(), c);
    EXPECT_EQ(c->ZIndex, 1);
    a->BringToFront();
    EXPECT_EQ(Controls().front(), a);
    EXPECT_EQ(a->ZIndex, 0);
    EXPECT_EQ(c->ZIndex, 2);  // every other entry grew by one
    b->SendBelow(a);
    EXPECT_EQ(Controls()[1], b);
    EXPECT_EQ(b->ZIndex, 1);
    // c takes the index of its reference, which moves back together with what lies behind it: c
    // gets 0, a goes from 0 to 1 and b from 1 to 2.
    c->BringAbove(a);
    EXPECT_EQ(Controls()[0], c);
    EXPECT_EQ(c->ZIndex, 0);
    EXPECT_EQ(a->ZIndex, 1);
    EXPECT_EQ(b->ZIndex, 2);
}

TEST_F(DesktopManager, DragStartsPastTwoPixelsAndMovesByTheWholeDelta) {
    EventLog log;
    ::Panel* panel = Attach(10, 10, 50, 50, &log);
    panel->Draggable = true;
    desktop_->OnButtonDown(0, 20, 20);
    desktop_->OnMouseMove(22, 20);  // exactly 2: no drag
    EXPECT_FALSE(panel->Dragging);
    log.events.clear();
    // The pointer goes from 22 to 25, so Left goes from 10 to 13: a delta of 3, not the 5 since
    // the press at 20. Event positions are relative to the panel, and 25 - 13 gives the 12 in
    // "move 12,10".
    desktop_->OnMouseMove(25, 20);
    EXPECT_TRUE(panel->Dragging);
    EXPECT_EQ(panel->Left, 13);
    EXPECT_EQ(log.events, (std::vector<std::string>{"dragbegin 12,10", "dragmove 3,0", "move 12,10", "move 12,10"}));

    ::Panel* under = Attach(100, 100, 20, 20);
    log.events.clear();
    // Attaching `under` has just ended the first drag, as AttachingCancelsADrag shows. The button
    // is still down, so this move begins a new drag, and without it the release would not be a
    // drop.
    desktop_->OnMouseMove(110, 110);
    desktop_->OnButtonUp(0, 110, 110);
    EXPECT_FALSE(panel->Dragging);
    EXPECT_FALSE(panel->Pressed);
    EXPECT_EQ(log.events.back(), "drop");
    EXPECT_EQ(log.dropTarget, under);  // never the dragged control itself
    // A release that ends a drag is reported as a drop instead of an up and a click. rfind with
    // position 0 matches only at the start of the event's text.
    for (const std::string& event : log.events) EXPECT_TRUE(event.rfind("up", 0) != 0 && event != "click") << event;
}

TEST_F(DesktopManager, AttachingCancelsADrag) {
    EventLog log;
    ::Panel* panel = Attach(0, 0, 50, 50, &log);
    panel->Draggable = true;
    desktop_->OnButtonDown(0, 5, 5);
    desktop_->OnMouseMove(15, 5);
    ASSERT_TRUE(panel->Dragging);
    // The drag ends without a target even though the button was never released, so the dragged
    // panel still hears of its end.
    Attach(200, 200, 5, 5);
    EXPECT_FALSE(panel->Dragging);
    EXPECT_EQ(log.events.back(), "drop none");
}

TEST_F(DesktopManager, ReleaseClicksOnlyOverThePressedControl) {
    EventLog log;
    ::Panel* panel = Attach(0, 0, 50, 50, &log);
    panel->Focusable = true;
    Attach(100, 0, 50, 50);
    desktop_->OnButtonDown(0, 5, 5);
    EXPECT_TRUE(panel->Pressed);
    // x 120 lies over the other panel, yet the release goes to the pressed one, in that one's
    // coordinates. It brings neither a click nor the focus.
    desktop_->OnButtonUp(0, 120, 5);
    EXPECT_EQ(log.events.back(), "up 0 120,5");
    EXPECT_EQ(desktop_->GetFocusedControl(), nullptr);

    log.events.clear();
    desktop_->OnButtonDown(0, 5, 5);
    desktop_->OnButtonUp(0, 6, 6);
    EXPECT_EQ(log.events, (std::vector<std::string>{"down 0 5,5", "up 0 6,6", "click"}));
    EXPECT_EQ(desktop_->GetFocusedControl(), panel);  // focus comes before the click
    EXPECT_EQ(focusChanges(), std::vector<::ControlBase*>{panel});

    log.events.clear();
    desktop_->OnButtonDown(1, 5, 5);
    desktop_->OnButtonUp(1, 5, 5);
    EXPECT_EQ(log.events, (std::vector<std::string>{"down 1 5,5", "up 1 5,5"}));  // no click for the right button
}

TEST_F(DesktopManager, EnterClicksTheFocusedControlOnReleaseBeforeKeyUp) {
    EventLog log;
    ::Panel* panel = Attach(0, 0, 50, 50, &log);
    panel->Focusable = true;
    panel->SetFocus();
    desktop_->OnKeyDown(13);
    EXPECT_TRUE(panel->Pressed);
    desktop_->OnKeyUp(13);
    // The whole log is compared without clearing it first, so attaching, taking the focus and the
    // key press must not add events of their own.
    EXPECT_EQ(log.events, (std::vector<std::string>{"click", "keyup 13"}));
    desktop_->OnChar("a");
    EXPECT_EQ(log.events.back(), "char a");
}

TEST_F(DesktopManager, FocusOnlyForQualifyingControls) {
    EventLog log;
    ::Panel* panel = Attach(0, 0, 50, 50, &log);
    panel->Focusable = true;
    desktop_->SetFocus(panel);
    EXPECT_TRUE(panel->Focused);
    ::Panel* plain = Attach(0, 0, 5, 5);
    // A refused control does not leave the focus where it was: the present holder loses it, and
    // the callback reports null.
    desktop_->SetFocus(plain);  // not focusable
    EXPECT_EQ(desktop_->GetFocusedControl(), nullptr);
    EXPECT_FALSE(panel->Focused);
    EXPECT_EQ(log.events.back(), "leave");  // losing the focus is a leave
    EXPECT_EQ(focusChanges(), (std::vector<::ControlBase*>{panel, nullptr}));
    ::Panel detached;
    // Being focusable is not enough for a control that was never attached. The focus is already
    // empty here, so the list of changes stays at 2.
    detached.Focusable = true;
    desktop_->SetFocus(&detached);
    EXPECT_EQ(desktop_->GetFocusedControl(), nullptr);
    EXPECT_EQ(focusChanges().size(), 2u);  // no change, no call
}

TEST_F(DesktopManager, CancelPressReleasesSilently) {
    EventLog log;
    auto* button = Placed(new ::Button, 0, 0, 50, 50);
    log.BindAll(*button);
    desktop_->AttachControl(button);
    desktop_->OnButtonDown(0, 5, 5);
    ASSERT_TRUE(button->Down);
    log.events.clear();
    // Both the manager's press and the button's own Down state are undone, with no up, click or
    // leave event.
    desktop_->CancelPress();
    EXPECT_FALSE(button->Pressed);
    EXPECT_FALSE(button->Down);
    EXPECT_TRUE(log.events.empty());
    EXPECT_EQ(desktop_->GetPressedControl(), nullptr);
}

TEST_F(DesktopManager, DoubleClickNeedsTheControlUnderThePointer) {
    EventLog log;
    Attach(10, 10, 20, 20, &log);
    // The event carries positions inside the control: 15 - 10 = 5 and 16 - 10 = 6.
    desktop_->OnDoubleClick(0, 15, 16);
    EXPECT_EQ(log.events.back(), "dblclick 0 5,6");
    // A double click elsewhere also updates the hover, so the panel gets a leave rather than a
    // second dblclick.
    desktop_->OnDoubleClick(0, 100, 100);
    EXPECT_EQ(log.events.back(), "leave");
}

TEST_F(DesktopManager, DetachForgetsGrandchild) {
    auto* top = Placed(new ::Panel, 0, 0, 100, 100);
    auto* child = Placed(new ::Panel, 0, 0, 50, 50);
    auto* grandchild = Placed(new ::Panel, 0, 0, 20, 20);
    child->AddChild(grandchild);
    top->AddChild(child);
    desktop_->AttachControl(top);
    // Only top is handed to AttachControl, so the grandchild's own Desktop pointer is set here,
    // before its SetFocus call.
    grandchild->Desktop = desktop_.get();
    grandchild->Focusable = true;

    // All three panels cover 5,5 and the deepest one wins. Hover, press, capture and focus then
    // all rest on the grandchild, so detaching top has to search two levels down to clear them.
    desktop_->OnMouseMove(5, 5);
    ASSERT_EQ(desktop_->GetHoveredControl(), grandchild);
    desktop_->OnButtonDown(0, 5, 5);
    desktop_->SetCapturedControl(grandchild);
    grandchild->SetFocus();
    ASSERT_EQ(desktop_->GetFocusedControl(), grandchild);

    // Detaching does not delete the control. The test still owns top and deletes it only once the
    // manager has let go of the tree.
    desktop_->DetachControl(top);
    delete top;
    EXPECT_EQ(desktop_->GetHoveredControl(), nullptr);
    EXPECT_EQ(desktop_->GetPressedControl(), nullptr);
    EXPECT_EQ(desktop_->GetCapturedControl(), nullptr);
    EXPECT_EQ(desktop_->GetFocusedControl(), nullptr);
    desktop_->OnMouseMove(6, 6);  // under ASan: nothing freed is touched
    desktop_->OnButtonUp(0, 6, 6);
    desktop_->DrawFrame();
}

TEST_F(DesktopManager, DeletingAnAttachedControlForgetsItsTree) {
    auto* top = Placed(new ::Panel, 0, 0, 100, 100);
    auto* child = Placed(new ::Panel, 0, 0, 50, 50);
    top->AddChild(child);
    desktop_->AttachControl(top);
    desktop_->OnMouseMove(5, 5);
    desktop_->OnButtonDown(0, 5, 5);
    ASSERT_EQ(desktop_->GetPressedControl(), child);
    // Deleted while attached: destruction itself must take the control off the desktop and drop
    // the press held by its child, so that the release below finds nothing pressed.
    delete top;
    EXPECT_FALSE(desktop_->IsAttached(top));
    EXPECT_EQ(desktop_->GetPressedControl(), nullptr);
    desktop_->OnButtonUp(0, 5, 5);
}

TEST_F(DesktopManager, FramePaintsEachVisibleTopLevelControlAfterItsDraw) {
    EventLog log;
    Attach(0, 0, 10, 10, &log);
    ::Panel* front = Attach(0, 0, 10, 10, &log);
    ::Panel* hidden = Attach(0, 0, 10, 10, &log);
    hidden->Visible = false;
    log.events.clear();
    desktop_->DrawFrame();
    EXPECT_EQ(log.events, (std::vector<std::string>{"paint", "paint"}));
    // The three panels share one log, so the control noted last is the one painted last. The
    // hidden panel lies further forward but raises no paint.
    EXPECT_EQ(log.last, front);  // back to front: the front-most visible one last
    EXPECT_EQ(device_.GetClip().right, 640);  // cleared after the controls
}

// Frames reuse their copy of the control list while it is unchanged; every
// attach, detach, reorder and delete between frames must show in the next one
// (under ASan a deleted control drawn from a stale copy would be caught).
TEST_F(DesktopManager, EachFrameDrawsTheListAsItIsNow) {
    desktop_->GetCursorPanel()->Visible = false;
    // Each panel has a Left of its own and values[0] of a fill is that left edge, so the returned
    // numbers give both which panels were drawn and in what order.
    auto frame = [this]() {
        device_.ClearCalls();
        desktop_->DrawFrame();
        std::vector<int> lefts;  // back to front
        for (const auto& fill : Named("FillRect")) lefts.push_back(fill.values[0]);
        return lefts;
    };
    ::Panel* a = Attach(10, 0, 5, 5);
    ::Panel* b = Attach(20, 0, 5, 5);
    EXPECT_EQ(frame(), (std::vector<int>{10, 20}));
    EXPECT_EQ(frame(), (std::vector<int>{10, 20}));  // unchanged: the same again
    ::Panel* c = Attach(30, 0, 5, 5);
    EXPECT_EQ(frame(), (std::vector<int>{10, 20, 30}));
    a->BringToFront();
    EXPECT_EQ(frame(), (std::vector<int>{20, 30, 10}));
    desktop_->DetachControl(c);
    EXPECT_EQ(frame(), (std::vector<int>{20, 10}));
    // c is already detached and b is still attached, so both ways of deleting are covered before
    // the next frame.
    delete c;
    delete b;
    EXPECT_EQ(frame(), (std::vector<int>{10}));
    a->Left = 40;  // moving is no change of the list, and is drawn
    EXPECT_EQ(frame(), (std::vector<int>{40}));
}

TEST_F(DesktopManager, TooltipShowsAfterTheDelayAndAvoidsTheEdges) {
    // The clock is fixed before the hover begins, so the wait counts from 1000. The frame drawn at
    // that same moment must show nothing, and the one at 1400 must show the hint.
    plat::SetManualClock(1000);
    ::Panel* panel = Attach(600, 0, 40, 40);
    panel->ShowHint = true;
    panel->Hint = "hint!";  // 25 x 10 at the tooltip's size 10
    // A text 25 wide starting at x 630 would reach 655, past the viewport's 640, which forces the
    // shift to 615.
    desktop_->OnMouseMove(630, 5);
    desktop_->DrawFrame();
    EXPECT_FALSE(desktop_->IsTooltipShown());
    plat::AdvanceManualClock(400);
    device_.ClearCalls();
    desktop_->DrawFrame();
    EXPECT_TRUE(desktop_->IsTooltipShown());
    const auto texts = Named("DrawText");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "hint!");
    // Right edge: moved left to end at 640; top edge: below the 32-pixel cursor.
    EXPECT_EQ(texts[0].values, (std::vector<int>{640 - 25, 5 + 32}));

    desktop_->OnMouseMove(300, 300);  // off the control: hidden again
    EXPECT_FALSE(desktop_->IsTooltipShown());
}

}  // namespace suite
}  // namespace
