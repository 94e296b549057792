// The message-box screen: its button layout for each button set, and the
// queue of requests its opener feeds it as it closes.
#include "Lumo/support/ScreenTestSupport.h"

namespace {
namespace suite {

// Fixture for the message-box tests. NewBox loads a box but leaves it hidden, since the buttons
// are placed by showing the box, not by loading it. LeftOf folds a button's visibility and
// position into one number, so a whole row can be compared at once.
class MessageBoxUI : public ScreenTest {
protected:
    // A 300 x 100 box at (100, 50) whose buttons, 80 wide, stand in a row at
    // the top 120 (Cancel at 125), all named in the create context.
    Box* NewBox(int buttons, bool withCancel = true) {
        auto* box = new Box(journal_, "box");
        box->Buttons = buttons;
        // Each slot is filled by looking its button up by name. The lookup for cancel runs even
        // when withCancel is false, and then asks for an object the layout does not have.
        box->bind = [](Box& self, UICreateContext& context) {
            for (auto [slot, name] : {std::pair{&context.Ok, "ok"}, std::pair{&context.Cancel, "cancel"},
                                      std::pair{&context.Yes, "yes"}, std::pair{&context.No, "no"}}) {
                *slot = self.GetProject().FindObject(name);
            }
        };
        // The button tops differ (120, 118, 121 and 125), so the top a shown row ends up with
        // tells which button it was taken from.
        std::string objects = LayoutObject("frame", kPanelKind, 100, 50, 300, 100) +
                              LayoutObject("ok", kButtonKind, 110, 120, 80, 20) +
                              LayoutObject("yes", kButtonKind, 110, 118, 80, 20) +
                              LayoutObject("no", kButtonKind, 110, 121, 80, 20);
        if (withCancel) objects += LayoutObject("cancel", kButtonKind, 110, 125, 80, 20);
        EXPECT_TRUE(box->LoadLayout(Layout(objects, "box.xml")));
        return box;
    }
    // Left of the named button, or -1 when it is hidden.
    static int LeftOf(Box& box, const char* name) {
        const ControlBase* control = box.Control(name);
        return control->Visible ? control->Left : -1;
    }
};

TEST_F(MessageBoxUI, ShowingLaysOutTheSelectedButtons) {
    struct Case {
        int buttons;
        int ok, cancel, yes, no;
        int rowTop;  // the top the shown buttons share
    };
    // Shown buttons are centred in the 300 wide frame with 16 between them. Two take 80 + 16 + 80
    // = 176, which leaves (300 - 176) / 2 = 62 on each side, so they start at 162 and 258; three
    // take 272 and start at 114. The row top is Ok's for sets 0 and 1, No's for 2 and Cancel's for
    // 3, so it is neither the lowest nor the highest value.
    const Case cases[] = {
        {0, 210, -1, -1, -1, 120},
        {1, 162, 258, -1, -1, 120},
        {2, -1, -1, 162, 258, 121},
        {3, -1, 306, 114, 210, 125},
    };
    for (const Case& c : cases) {
        Box* box = NewBox(c.buttons);
        EXPECT_EQ(box->GetName(), "MessageBox");
        box->SetVisible(true);
        EXPECT_EQ(std::vector<int>({LeftOf(*box, "ok"), LeftOf(*box, "cancel"), LeftOf(*box, "yes"),
                                    LeftOf(*box, "no")}),
                  std::vector<int>({c.ok, c.cancel, c.yes, c.no}))
            << c.buttons;
        for (const char* name : {"ok", "cancel", "yes", "no"}) {
            if (LeftOf(*box, name) >= 0) {
                EXPECT_EQ(box->Control(name)->Top, c.rowTop) << c.buttons << name;
            }
        }
        box->Destroy();
    }
}

TEST_F(MessageBoxUI, AMissingButtonLeavesItsSetHidden) {
    Box* box = NewBox(1, false);
    box->SetVisible(true);
    // Set 1 needs both Ok and Cancel. With Cancel absent, Ok is hidden too, although the layout
    // has it.
    EXPECT_EQ(LeftOf(*box, "ok"), -1);
    box->SetVisible(false);
    box->Buttons = 0;
    box->SetVisible(true);  // laid out again on every show
    EXPECT_EQ(LeftOf(*box, "ok"), 210);
}

TEST_F(MessageBoxUI, ClosingTheBoxReportsAndShowsTheNextQueuedRequest) {
    Box* box = NewBox(1);
    Screen* owner = NewScreen("owner", LayoutObject("field", kButtonKind, 0, 0, 50, 20),
                              [box](Screen&, UICreateContext& context) { context.MessageBox = box; });
    owner->GetChildren().AddUI(box);
    owner->SetVisible(true);
    box->Text = "first";
    box->ShowModal(true);
    // These wait while the first request is open. The third value comes back as UserValue and the
    // fourth selects the buttons, so the second request asks for Yes and No.
    owner->Queue({"c2", "second", 7, 2});
    owner->Queue({"c3", "refused", 8, 0});
    owner->prepare = [](MessageBoxRequest& request, bool& accept) { accept = request.Text != "refused"; };
    Take();

    box->OnClick(box->Control("ok"));
    // The owner hears the result while the box still carries the first text; only then is the next
    // request prepared and shown in the same box.
    EXPECT_EQ(Take(), Journal({"box: deactivate", "owner: result 1", "owner: box result first 1",
                               "owner: box prepare second", "box: activate"}));
    EXPECT_TRUE(box->IsVisible());
    EXPECT_TRUE(box->IsModal());
    EXPECT_EQ(box->Text, "second");
    EXPECT_EQ(box->UserValue, 7);
    EXPECT_EQ(LeftOf(*box, "yes"), 162);  // the new request's buttons
    EXPECT_FALSE(owner->IsEnabled());

    box->OnClick(box->Control("no"));
    const Journal lines = Take();
    // The reports come in the same order as for the first request, so the text and result are
    // again the third line; No gives 4.
    EXPECT_EQ(lines[2], "owner: box result second 4");
    EXPECT_EQ(lines.back(), "owner: box prepare refused");  // refused: the box stays closed
    EXPECT_FALSE(box->IsVisible());
    EXPECT_TRUE(owner->IsEnabled());

    // A screen that is not the owner's message box reports nothing.
    Screen* stranger = NewScreen("x", LayoutObject("y", kButtonKind, 0, 0, 5, 5));
    // The general result line still appears; only the message-box report is left out.
    owner->OnMessageBoxResult(stranger, 1);
    EXPECT_EQ(Take(), Journal({"owner: result 1"}));
}

// Each queued request keeps whether it was asked for modally.
TEST_F(MessageBoxUI, EachQueuedRequestIsShownAsModalAsItWasAsked) {
    Box* box = NewBox(1);
    Screen* owner = NewScreen("owner", LayoutObject("field", kButtonKind, 0, 0, 50, 20),
                              [box](Screen&, UICreateContext& context) { context.MessageBox = box; });
    owner->GetChildren().AddUI(box);
    owner->SetVisible(true);
    owner->ShowMessageBox("c1", "first", 1, 0, true);
    // The box is already showing the first request, so this one and the third are queued, and each
    // click on Ok below closes one request and opens the next.
    owner->ShowMessageBox("c2", "second", 1, 0, true);
    owner->ShowMessageBox("c3", "third", 1, 0, false);
    ASSERT_EQ(box->Text, "first");
    EXPECT_FALSE(owner->IsEnabled());
    box->OnClick(box->Control("ok"));
    ASSERT_EQ(box->Text, "second");
    EXPECT_FALSE(owner->IsEnabled()) << "asked modally: the owner stays disabled";
    box->OnClick(box->Control("ok"));
    ASSERT_EQ(box->Text, "third");
    EXPECT_TRUE(owner->IsEnabled()) << "asked without: the owner stays usable";
    box->OnClick(box->Control("ok"));
    EXPECT_FALSE(box->IsVisible());
}

}  // namespace suite
}  // namespace
