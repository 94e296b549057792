// The control base: hit testing, children, handler binding, focus on hide
// and disable, z order while detached, the common properties and drawing of
// children.
#include "Lumo/support/ControlTestSupport.h"
#include "controls/Panel.h"

namespace {

// A bare control: the base has no pure operations, so a plain subclass is one.
class Plain : public ::ControlBase {};

// Click has the signature the Click slot accepts, but the class is unrelated to EventLog. That
// lets a test bind a function that fits the slot and not the Owner.
struct Other {
    int calls = 0;
    void Click(::ControlBase*) { ++calls; }
};

// The parent owns the child from here on: the tests destroy the parent only. The position is in
// the same coordinates as the parent's, not relative to it.
Plain* MakeChild(::ControlBase& parent, int left, int top, int width, int height) {
    auto* child = Placed(new Plain, left, top, width, height);
    parent.AddChild(child);
    return child;
}

// Suites are named after the class they test; inside `suite` the name is the
// fixture and the class is ::ControlBase.
namespace suite {

class ControlBase : public ControlTest {};

TEST_F(ControlBase, HitTestEdgesChildrenAndSkippedChildren) {
    Plain parent;
    Placed(&parent, 10, 20, 100, 50);
    Plain* first = MakeChild(parent, 20, 30, 40, 20);
    Plain* second = MakeChild(parent, 40, 30, 40, 20);  // overlaps first on x 40..60

    struct Case {
        int x, y;
        ::ControlBase* expected;
    };
    // The parent spans 10..110 by 20..70 with both ends included, since 10 + 100 = 110 and 20 + 50
    // = 70. The point 25,40 is inside first only because child positions are absolute.
    const Case cases[] = {
        {110, 70, &parent},   // right and bottom edges are inside
        {111, 70, nullptr},   // one past the right edge
        {10, 20, &parent},    // top-left corner
        {50, 40, second},     // the last added child wins where they overlap
        {25, 40, first},
        {9, 40, nullptr},
    };
    for (const Case& c : cases) EXPECT_EQ(parent.HitTest(c.x, c.y), c.expected) << c.x << "," << c.y;

    // The same point is tried again as each candidate drops out: second is hidden, then first is
    // made unpickable, and the hit falls through to the parent itself.
    second->Visible = false;
    EXPECT_EQ(parent.HitTest(50, 40), first);
    first->Pickable = false;
    EXPECT_EQ(parent.HitTest(50, 40), &parent);
}

TEST_F(ControlBase, OffsetByMovesOnlyDirectChildren) {
    Plain parent;
    parent.Left = 1;
    parent.Top = 2;
    Plain* child = MakeChild(parent, 10, 10, 5, 5);
    Plain* grandchild = MakeChild(*child, 20, 20, 5, 5);
    // The child goes to 10 + 5 = 15 and 10 - 3 = 7. Since positions are absolute, the grandchild
    // stays where it was and does not follow its parent, so moving a whole subtree takes a call at
    // each level.
    parent.OffsetBy(5, -3);
    EXPECT_EQ(parent.Left, 1);
    EXPECT_EQ(parent.Top, 2);
    EXPECT_EQ(child->Left, 15);
    EXPECT_EQ(child->Top, 7);
    EXPECT_EQ(grandchild->Left, 20);
    EXPECT_EQ(grandchild->Top, 20);
    // Contains looks down through more than one level but not upwards.
    EXPECT_TRUE(parent.Contains(grandchild));
    EXPECT_FALSE(child->Contains(&parent));
    // A null child is ignored, so the list does not gain an empty entry.
    parent.AddChild(nullptr);
    EXPECT_EQ(parent.Children.size(), 1u);
}

TEST_F(ControlBase, BoundHandlersReceiveTheControlAndArguments) {
    Plain control;
    EventLog log;
    log.BindAll(control);
    control.OnMouseDown(1, 3, 4);
    control.OnMouseUp(0, 5, 6, true);  // silent: no handler
    control.OnMouseUp(0, 5, 6, false);
    control.OnChar("x");
    control.OnClick();
    EXPECT_EQ(log.events, (std::vector<std::string>{"down 1 3,4", "up 0 5,6", "char x", "click"}));
    EXPECT_EQ(log.last, &control);
}

TEST_F(ControlBase, EmptySlotOrForeignOwnerDeliversNothing) {
    Plain control;
    EventLog log;
    // The handlers are changed in a copy and assigned back as a whole, so Owner and the slots take
    // effect together.
    EventHandlers h = control.Handlers;
    h.Owner = &log;  // Owner set, no function bound
    control.Handlers = h;
    control.OnClick();
    control.OnKeyDown(13);
    EXPECT_TRUE(log.events.empty());

    // A function of another class than the Owner's is never called on it.
    Other other;
    // Owner still points to the EventLog here. The slot knows which class its function belongs to
    // and refuses the call, which would otherwise run Other's code on the wrong object.
    h.Click.Bind(&Other::Click);
    control.Handlers = h;
    control.OnClick();
    EXPECT_TRUE(log.events.empty());
    EXPECT_EQ(other.calls, 0);
    // Only Owner changes. The same binding now matches its class and the click is delivered.
    h.Owner = &other;
    control.Handlers = h;
    control.OnClick();
    EXPECT_EQ(other.calls, 1);
}

TEST_F(ControlBase, KindSlotsCallOnlyWithTheBoundSignature) {
    struct Owner {
        int painted = 0;
        bool Item(::ControlBase*, int index) { return index > 2; }
        void Paint(::ControlBase*) { ++painted; }
    } owner;
    Plain control;
    control.Handlers.Owner = &owner;
    control.Handlers.Kind4.Bind(&Owner::Item);
    control.Handlers.Kind2.Bind(&Owner::Paint);

    bool answer = false;
    // The return value says whether a call took place, and the function's own result goes into
    // answer. Item returns 3 > 2, and answer starts as false so that the true must come from it.
    EXPECT_TRUE(control.Handlers.Kind4.CallFor(answer, control.Handlers.Owner, &control, 3));
    EXPECT_TRUE(answer);
    EXPECT_FALSE(control.Handlers.Kind4.Call(control.Handlers.Owner, &control, 3));  // not a void function
    EXPECT_FALSE(control.Handlers.Kind2.Call(control.Handlers.Owner, &control, 1));  // wrong arguments
    EXPECT_TRUE(control.Handlers.Kind2.Call(control.Handlers.Owner, &control));
    // The count is 1 because the call with an extra argument was refused and did not reach Paint.
    EXPECT_EQ(owner.painted, 1);
}

TEST_F(ControlBase, HideOrDisableClearsAFocusHeldInside) {
    for (const bool hide : {true, false}) {
        auto* parent = new Plain;
        Plain* child = MakeChild(*parent, 0, 0, 10, 10);
        Plain* grandchild = MakeChild(*child, 0, 0, 5, 5);
        grandchild->Focusable = true;
        desktop_->AttachControl(parent);
        grandchild->Desktop = desktop_.get();  // composite kinds hand their desktop down
        grandchild->SetFocus();
        ASSERT_EQ(desktop_->GetFocusedControl(), grandchild);
        if (hide) {
            parent->Hide();
        } else {
            parent->SetEnabled(false);
            // Disabling is handed down two levels, to the grandchild as well.
            EXPECT_FALSE(grandchild->Enabled);
        }
        EXPECT_EQ(desktop_->GetFocusedControl(), nullptr) << hide;
        EXPECT_FALSE(grandchild->Focused);
        delete parent;
    }
}

TEST_F(ControlBase, DetachedControlsIgnoreZOrderFocusAndSounds) {
    Plain detached;
    // With Focusable set, being detached is the reason left for SetFocus to do nothing.
    detached.Focusable = true;
    detached.BringToFront();
    detached.SendToBack();
    detached.SetFocus();
    detached.PlaySound("click");
    EXPECT_EQ(detached.ZIndex, 0);
    EXPECT_TRUE(sounds().empty());

    auto* parent = new Plain;
    Plain* child = MakeChild(*parent, 0, 0, 1, 1);
    desktop_->AttachControl(parent);
    // A copy of the top-level order, for comparison after the child's request.
    const auto before = desktop_->GetControls();
    child->BringToFront();  // not a top-level control
    EXPECT_EQ(desktop_->GetControls(), before);
    // The child was not attached itself, yet the sound is played, because its parent is on the
    // desktop.
    child->PlaySound("tick");
    EXPECT_EQ(sounds(), std::vector<std::string>{"tick"});
    delete parent;
}

TEST_F(ControlBase, LoadingLeavesMissingPropertiesAndSetsFlagsDirectly) {
    auto* control = new Plain;
    control->Focusable = true;
    desktop_->AttachControl(control);
    control->SetFocus();

    DesignerObject source(nullptr, nullptr, 2, "x");
    source.Properties.push_back(DesignerProperty::MakeInt("Left", 7));
    source.Properties.push_back(DesignerProperty::MakeString("Hint", "tip"));
    control->LoadProperties(source, "");
    EXPECT_EQ(control->Left, 7);
    EXPECT_EQ(control->Hint, "tip");
    // Visible is not among the source's properties, so the control keeps the value it had and is
    // not reset.
    EXPECT_TRUE(control->Visible);

    // Loading writes the flag itself and does not go through Hide, which would have cleared the
    // focus. Code that needs the focus released has to call Hide.
    source.Properties.push_back(DesignerProperty::MakeBool("Visible", false));
    control->LoadProperties(source, "");
    EXPECT_FALSE(control->Visible);
    EXPECT_EQ(desktop_->GetFocusedControl(), control);  // hidden without touching the focus
    delete control;
    // Destroying the focused control clears the desktop's focus, which would otherwise point to
    // freed memory.
    EXPECT_EQ(desktop_->GetFocusedControl(), nullptr);
}

TEST_F(ControlBase, SavesTheCommonPropertiesInOrderWithPrefix) {
    Plain control;
    PropertyList list;
    // The prefix goes in front of each name, which lets a composite control save a part's
    // properties beside its own. The code after the colon is the type: 0 for integers, 2 for
    // booleans, 3 for strings.
    control.SaveProperties(list, "DragBar.");
    EXPECT_EQ(PropertyLines(list),
              (std::vector<std::string>{"DragBar.Left=0:0", "DragBar.Top=0:0", "DragBar.Width=0:0",
                                        "DragBar.Height=0:0", "DragBar.GroupId=0:0", "DragBar.Enabled=true:2",
                                        "DragBar.Visible=true:2", "DragBar.Draggable=false:2",
                                        "DragBar.Pickable=true:2", "DragBar.ShowHint=false:2", "DragBar.Hint=:3"}));
}

TEST_F(ControlBase, DrawClipsEachVisibleChildToItselfAndRestoresTheClip) {
    Panel parent;
    Placed(&parent, 100, 100, 50, 50);
    // Without a bevel each panel is identified by its one FillRect.
    parent.BevelStyle = Panel::BEVEL_NONE;
    auto* child = Placed(new Panel, 10, 20, 30, 40);
    child->BevelStyle = Panel::BEVEL_NONE;
    parent.AddChild(child);
    auto* hidden = new Panel;
    hidden->Visible = false;
    parent.AddChild(hidden);
    // The child at 10,20 lies wholly outside this clip and outside its parent, so a clip narrowed
    // to either of them could not give the expected 10 and 60.
    const RenderRect outer{100, 100, 151, 151};
    device_.SetClip(&outer);

    parent.Draw();
    const auto fills = Named("FillRect");
    // The count is asserted first because the checks below read fills[1].
    ASSERT_EQ(fills.size(), 2u);  // parent and the visible child
    EXPECT_EQ(fills[1].values, (std::vector<int>{10, 20, 30, 40}));
    EXPECT_EQ(fills[1].clip.left, 10);
    EXPECT_EQ(fills[1].clip.bottom, 60);  // the child's own rectangle, not the parent's
    // The right edge is 151 again, so the child's clip, which ends near 40, did not stay behind on
    // the device.
    EXPECT_EQ(device_.GetClip().right, 151);
}

TEST_F(ControlBase, WorksWithoutARenderDevice) {
    RenderDevice::SetCurrent(nullptr);
    Panel panel;
    panel.Width = 10;
    panel.Height = 10;
    // The child makes Update and Draw go down a level without a device too.
    panel.AddChild(new Panel);
    panel.Update();
    panel.Draw();
    EXPECT_TRUE(device_.Calls().empty());
    // The current device is shared state, so it is put back for whatever runs after this body.
    RenderDevice::SetCurrent(&device_);
}

}  // namespace suite
}  // namespace
