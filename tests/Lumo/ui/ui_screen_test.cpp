// The screen base: loading and placement, dragging and resizing, showing,
// activation and focus, modal dialogs and their buttons, enabling, closing
// and child screens.
#include "Lumo/support/ControlTestSupport.h"
#include "Lumo/support/ScreenTestSupport.h"

namespace {
namespace suite {

using UIScreen = ScreenTest;

// A dialog of a 200 x 100 frame at (100, 50) with Ok and Cancel buttons.
const std::string kDialog = LayoutObject("frame", kPanelKind, 100, 50, 200, 100) +
                            LayoutObject("ok", kButtonKind, 120, 110, 60, 20) +
                            LayoutObject("cancel", kButtonKind, 200, 110, 60, 20);

// Binding Ok and Cancel is what makes the screen count as a dialog. Focus names Cancel, not the
// first button, so a test can tell the requested focus from a default one.
void BindDialog(Screen& screen, UICreateContext& context) {
    context.Ok = screen.GetProject().FindObject("ok");
    context.Cancel = screen.GetProject().FindObject("cancel");
    context.Focus = screen.GetProject().FindObject("cancel");
}

// Follows one screen from loading through showing and hiding, then checks a screen whose load
// fails and one destroyed before loading. The manager lists a screen only after a successful load.
TEST_F(UIScreen, LoadTakesPlacementFromTheControlsAndListsTheScreen) {
    Screen* screen = NewScreen("s", kDialog);
    int x = 0, y = 0, w = 0, h = 0;
    screen->GetAnchorPoint(x, y);
    screen->GetClientSize(w, h);
    // No anchor object is bound here, so the placement is the frame's rectangle, which also
    // encloses both buttons.
    EXPECT_EQ(std::vector<int>({x, y, w, h}), std::vector<int>({100, 50, 200, 100}));
    screen->GetPosition(x, y);
    EXPECT_EQ(std::vector<int>({x, y}), std::vector<int>({100, 50}));
    EXPECT_EQ(screen->Control("ok")->Left, 120);  // redefining the position moved nothing
    EXPECT_TRUE(screen->IsLoaded());
    EXPECT_TRUE(screen->IsEnabled());
    EXPECT_FALSE(screen->IsVisible());
    EXPECT_EQ(screen->GetFlags(), 9);
    // The layout has controls named ok and cancel, but without a bind function they fill no slots,
    // so the names alone do not make a dialog.
    EXPECT_FALSE(screen->IsDialog());
    EXPECT_TRUE(manager_->Contains(screen));
    EXPECT_EQ(screen->GetLayoutFile(), folder_.Path("s.xml"));

    // Nothing attached until shown; showing attaches, hiding detaches.
    EXPECT_FALSE(Desktop().IsAttached(screen->Control("ok")));
    screen->SetVisible(true);
    EXPECT_TRUE(Desktop().IsAttached(screen->Control("ok")));
    screen->SetVisible(false);
    EXPECT_FALSE(Desktop().IsAttached(screen->Control("ok")));

    Screen* unreadable = NewScreen("u");
    // A failed load leaves the screen unlisted and not loaded, which is why the SetPosition below
    // has no effect and the position reads 0 instead of 10.
    EXPECT_FALSE(unreadable->LoadLayout(folder_.Path("missing.xml")));
    EXPECT_FALSE(manager_->Contains(unreadable));
    unreadable->SetPosition(10, 10);  // before loading nothing moves
    unreadable->GetPosition(x, y);
    EXPECT_EQ(x, 0);
    unreadable->Destroy();
    // The layout is readable this time; the load is refused because the screen has been destroyed.
    EXPECT_FALSE(unreadable->LoadLayout(Layout(kDialog, "again.xml")));
}

TEST_F(UIScreen, AnchorObjectAndAlignmentPlaceTheScreen) {
    Screen* screen = NewScreen("s", kDialog, [](Screen& s, UICreateContext& context) {
        // The anchor object replaces the frame as the source of size and position, so the
        // alignment works on 60 x 20 instead of 200 x 100. Here HAlign 3 centres, giving x = 290,
        // and VAlign 2 puts the screen at the bottom, giving y = 460.
        context.Anchor = s.GetProject().FindObject("ok");
        s.HAlign = 3;
        s.VAlign = 2;
    });
    int x = 0, y = 0, w = 0, h = 0;
    screen->GetClientSize(w, h);
    EXPECT_EQ(std::vector<int>({w, h}), std::vector<int>({60, 20}));
    screen->GetPosition(x, y);
    EXPECT_EQ(std::vector<int>({x, y}), std::vector<int>({(640 - 60) / 2, 480 - 20}));
    EXPECT_EQ(screen->Control("ok")->Left, (640 - 60) / 2);  // the anchor control sits at the position
    // The other controls keep their offsets from the anchor: the frame was 20 to the left of ok
    // (100 against 120), so it lands at 270.
    EXPECT_EQ(screen->Control("frame")->Left, (640 - 60) / 2 - 20);
}

TEST_F(UIScreen, DraggingKeepsFiftyPixelsOnTheDesktop) {
    Screen* screen = NewScreen("s", kDialog, [](Screen& s, UICreateContext& context) {
        context.DragDrop = s.GetProject().FindObject("frame");
    });
    ControlBase* frame = screen->Control("frame");
    // Naming the frame as DragDrop made it draggable during loading; the test never sets the flag
    // itself.
    EXPECT_TRUE(frame->Draggable);
    struct Case {
        int dx, dy, x, y;
    };
    // From (100, 50), 200 x 100 on 640 x 480.
    const Case cases[] = {{10, 5, 110, 55}, {-1000, 0, 50 - 200, 55}, {0, -1000, 50 - 200, 50 - 100},
                          {1000, 1000, 640 - 50, 480 - 50}};
    // The cases build on each other, each drag starting where the last one ended. Moving by -1000
    // stops at 50 - 200 = -150, which leaves the right 50 pixels of the screen visible; moving by
    // +1000 stops at 640 - 50 = 590, which leaves the left 50.
    for (const Case& c : cases) {
        frame->OnDragMove(c.dx, c.dy);  // as the desktop raises it while dragging
        int x = 0, y = 0;
        screen->GetPosition(x, y);
        EXPECT_EQ(std::vector<int>({x, y}), std::vector<int>({c.x, c.y})) << c.dx << "," << c.dy;
        screen->GetAnchorPoint(x, y);
        EXPECT_EQ(std::vector<int>({frame->Left, frame->Top}), std::vector<int>({x, y}));
    }
    // The line gives the old position and then the new one, for the first drag only.
    EXPECT_EQ(Take()[0], "s: moved 100,50 110,55");

    // Resizing clamps an unaligned axis and re-aligns an aligned one.
    screen->HAlign = 1;
    // The screen stood at (590, 430). HAlign 1 sends x to the left edge, 0, while the unaligned y
    // is only clamped to the new height: 200 - 50 = 150.
    manager_->Resize(300, 200);
    int x = 0, y = 0;
    screen->GetPosition(x, y);
    EXPECT_EQ(std::vector<int>({x, y}), std::vector<int>({0, 150}));
    int w = 0, h = 0;
    manager_->GetDesktopSize(w, h);
    EXPECT_EQ(std::vector<int>({w, h}), std::vector<int>({300, 200}));
}

TEST_F(UIScreen, ActivateShowsRaisesAndFocusesUnlessTheFocusIsInside) {
    Screen* other = NewScreen("o", LayoutObject("b", kButtonKind, 0, 0, 10, 10));
    Screen* screen = NewScreen("s", kDialog, BindDialog);
    // Without this the buttons could not serve as focus targets for the checks below.
    for (const char* name : {"ok", "cancel"}) screen->Control(name)->Focusable = true;
    other->SetVisible(true);
    // The screen is still hidden here, so this one call has to show it, raise it and move the
    // focus to Cancel, the control bound as Focus.
    screen->Activate(true);
    EXPECT_TRUE(screen->IsVisible());
    EXPECT_TRUE(screen->IsActive());
    EXPECT_EQ(manager_->GetActiveScreen(), screen);
    EXPECT_EQ(Desktop().GetFocusedControl(), screen->Control("cancel"));
    EXPECT_LT(screen->Control("frame")->ZIndex, other->Control("b")->ZIndex);  // in front

    // Deactivating the only visible dialog activates it again.
    screen->Activate(false);
    EXPECT_EQ(manager_->GetActiveScreen(), screen);
    // Hiding deactivates and drops the focus; a focus already inside stays.
    screen->SetVisible(false);
    // The other screen is still visible but is no dialog, so it does not take over the activation.
    EXPECT_EQ(manager_->GetActiveScreen(), nullptr);
    EXPECT_EQ(Desktop().GetFocusedControl(), nullptr);
    screen->SetVisible(true);
    // Showing alone does not activate a screen.
    EXPECT_EQ(manager_->GetActiveScreen(), nullptr);
    // The focus is put on Ok before activating, so the check below fails if Activate moves it back
    // to Cancel.
    Desktop().SetFocus(screen->Control("ok"));
    screen->Activate(true);
    EXPECT_TRUE(screen->IsActive());
    EXPECT_EQ(Desktop().GetFocusedControl(), screen->Control("ok"));
}

// Stands in for an object that handles a button's events itself. It keeps its own list, apart from
// the screens' journal, so its calls can be checked separately.
struct ButtonOwner {
    Journal lines;
    void Clicked(ControlBase*) { lines.push_back("own click"); }
    void Entered(ControlBase*) { lines.push_back("own enter"); }
};

TEST_F(UIScreen, OkClickRunsTheOwnHandlerOnItsOwnerHidesAndReportsToTheParent) {
    ButtonOwner owner;
    Screen* parent = NewScreen("p", LayoutObject("field", kButtonKind, 300, 300, 50, 20));
    Screen* dialog = NewScreen("d", kDialog, [&owner](Screen& s, UICreateContext& context) {
        BindDialog(s, context);
        // The handlers are copied, changed and written back as a whole, so events not bound here
        // keep what they had. The dialog must still react to Ok even though the button now has
        // another owner.
        EventHandlers h = s.Control("ok")->Handlers;
        h.Owner = &owner;
        h.Click.Bind(&ButtonOwner::Clicked);
        h.MouseEnter.Bind(&ButtonOwner::Entered);
        s.Control("ok")->Handlers = h;
    });
    parent->GetChildren().AddUI(dialog);
    EXPECT_EQ(dialog->GetParent(), parent);
    parent->SetVisible(true);
    // Disabled before the dialog opens, so that closing it must restore each control's earlier
    // state and not simply enable everything.
    parent->Control("field")->SetEnabled(false);  // stays disabled after the dialog
    dialog->ShowModal(true);
    EXPECT_TRUE(dialog->IsDialog());
    EXPECT_FALSE(parent->IsEnabled());
    EXPECT_TRUE(dialog->IsModal());
    Take();

    // The point lies inside Ok, which spans 120 to 180 by 110 to 130. Going through the desktop
    // raises the enter event before the click, which a direct OnClick call would not.
    Click(130, 115);
    EXPECT_EQ(owner.lines, Journal({"own enter", "own click"}));  // the owner keeps its other events
    EXPECT_EQ(dialog->GetResult(), UI::kOk);
    EXPECT_FALSE(dialog->IsVisible());
    EXPECT_FALSE(dialog->IsModal());
    EXPECT_TRUE(parent->IsEnabled());
    EXPECT_FALSE(parent->Control("field")->Enabled);
    EXPECT_EQ(manager_->GetActiveScreen(), parent);
    // The dialog is deactivated before its parent receives the result.
    EXPECT_EQ(Take(), Journal({"d: deactivate", "p: result 1"}));
}

TEST_F(UIScreen, CloseAndCancelButtonsAndOtherControls) {
    ButtonOwner owner;
    Screen* dialog = NewScreen("d", kDialog + LayoutObject("x", kButtonKind, 280, 50, 20, 20),
                               [&owner](Screen& s, UICreateContext& context) {
                                   context.Close = s.GetProject().FindObject("x");
                                   context.Cancel = s.GetProject().FindObject("cancel");
                                   EventHandlers h = s.Control("x")->Handlers;
                                   h.Owner = &owner;
                                   h.Click.Bind(&ButtonOwner::Clicked);
                                   s.Control("x")->Handlers = h;
                               });
    struct Case {
        const char* control;
        int result;
        const char* ownClick;
    };
    // Here ok is left unbound, so it counts as an ordinary control: clicking it also closes the
    // dialog, but with result 0. It follows cancel, so the 2 left by that case must have been
    // cleared.
    const Case cases[] = {{"x", 0, "own click"}, {"cancel", 2, nullptr}, {"ok", 0, nullptr}};
    for (const Case& c : cases) {
        // Each click hides the dialog, so every case has to open it again.
        dialog->ShowModal(false);
        owner.lines.clear();
        dialog->OnClick(dialog->Control(c.control));
        EXPECT_FALSE(dialog->IsVisible()) << c.control;
        EXPECT_EQ(dialog->GetResult(), c.result) << c.control;
        EXPECT_EQ(owner.lines.size(), c.ownClick != nullptr ? 1u : 0u) << c.control;
    }
}

TEST_F(UIScreen, EnablingRestoresEachControlsOwnState) {
    Screen* screen = NewScreen("s", kDialog);
    // Cancel is switched off on its own first. Enabling the screen later must bring back ok but
    // leave cancel disabled, so the screen has to remember each control's own state.
    screen->Control("cancel")->SetEnabled(false);
    screen->SetEnabledState(false);
    for (const char* name : {"frame", "ok", "cancel"}) EXPECT_FALSE(screen->Control(name)->Enabled) << name;
    screen->SetEnabledState(true);
    EXPECT_TRUE(screen->Control("ok")->Enabled);
    EXPECT_FALSE(screen->Control("cancel")->Enabled);
}

TEST_F(UIScreen, DestroyOnceAndValidUntilTheNextUpdate) {
    Screen* screen = NewScreen("s", kDialog);
    screen->SetVisible(true);
    screen->Destroy();
    // The second call must change nothing: the closed count below is 1, and the deletion is
    // journalled once.
    screen->Destroy();
    EXPECT_TRUE(screen->IsDestroyed());
    EXPECT_FALSE(screen->IsLoaded());
    EXPECT_FALSE(screen->IsVisible());
    EXPECT_FALSE(manager_->Contains(screen));
    EXPECT_EQ(manager_->ClosedCount(), 1);
    // Destroying a visible screen is silent: no deactivation is reported, and the deletion itself
    // waits for the update. Until then the pointer may still be used, as the checks above do.
    EXPECT_EQ(Take(), Journal({}));
    manager_->Update(0.5f);
    EXPECT_EQ(Take(), Journal({"s: deleted"}));
    EXPECT_EQ(manager_->ClosedCount(), 0);
}

// Builds a chain of three screens and opens the innermost modally, which disables both ancestors.
// The ancestors must come back whether the dialog is hidden first or destroyed while still open.
TEST_F(UIScreen, ModalAncestorsReenabledWhenTheDialogIsHiddenOrDestroyed) {
    for (bool hideFirst : {true, false}) {
        Screen* top = NewScreen("t", LayoutObject("a", kButtonKind, 0, 0, 10, 10));
        Screen* middle = NewScreen("m", LayoutObject("b", kButtonKind, 0, 20, 10, 10));
        Screen* dialog = NewScreen("d", kDialog, BindDialog);
        top->GetChildren().AddUI(middle);
        middle->GetChildren().AddUI(dialog);
        top->SetVisible(true);
        middle->SetVisible(true);
        dialog->ShowModal(true);
        EXPECT_FALSE(top->IsEnabled());
        EXPECT_FALSE(middle->Control("b")->Enabled);
        Take();
        if (hideFirst) dialog->SetVisible(false);
        dialog->Destroy();
        EXPECT_TRUE(top->IsEnabled()) << hideFirst;
        EXPECT_TRUE(middle->IsEnabled()) << hideFirst;
        EXPECT_TRUE(middle->Control("b")->Enabled) << hideFirst;
        const Journal lines = Take();
        const bool reported = std::find(lines.begin(), lines.end(), "m: result 0") != lines.end();
        EXPECT_EQ(reported, hideFirst);  // destroying reports nothing and activates nothing
        // Hiding hands the activation to the direct parent, even though that is no dialog;
        // destroying the open dialog leaves no active screen.
        EXPECT_EQ(manager_->GetActiveScreen(), hideFirst ? middle : nullptr);
        top->Destroy();  // destroys its child screens too
        EXPECT_TRUE(middle->IsDestroyed());
        manager_->Update(0);
        // Each round must leave the manager empty, since the next one creates its screens under
        // the same names.
        EXPECT_EQ(manager_->Count(), 0);
    }
}

TEST_F(UIScreen, ChildListsMoveScreensAndForgetTheMessageBox) {
    Screen* first = NewScreen("a", LayoutObject("a", kButtonKind, 0, 0, 10, 10));
    Screen* second = NewScreen("b", LayoutObject("b", kButtonKind, 0, 0, 10, 10));
    Screen* box = NewScreen("box", LayoutObject("c", kButtonKind, 0, 0, 10, 10));
    first->GetChildren().AddUI(box);
    // Adding to a second list takes the screen out of the first, so a screen has one parent at a
    // time.
    second->GetChildren().AddUI(box);
    EXPECT_EQ(box->GetParent(), second);
    EXPECT_FALSE(first->GetChildren().Contains(box));
    EXPECT_EQ(second->GetChildren().GetUI(0), box);
    // An index past the end or below zero gives null.
    EXPECT_EQ(second->GetChildren().GetUI(1), nullptr);
    EXPECT_EQ(second->GetChildren().GetUI(-1), nullptr);

    Screen* owner = NewScreen("o", LayoutObject("d", kButtonKind, 0, 0, 10, 10),
                              [box](Screen&, UICreateContext& context) { context.MessageBox = box; });
    // The box moves again, from second to owner. The owner now refers to it twice, as message box
    // and as child, and destroying the box must clear both along with the box's own parent.
    owner->GetChildren().AddUI(box);
    EXPECT_EQ(owner->GetMessageBox(), box);
    box->Destroy();
    EXPECT_EQ(owner->GetMessageBox(), nullptr);
    EXPECT_EQ(box->GetParent(), nullptr);
    EXPECT_EQ(owner->GetChildren().Count(), 0);
}

}  // namespace suite
}  // namespace
