// Collapsible groups on a screen of the context's root manager: gathering
// the band under the anchor, collapsing and expanding with the controls below
// moving, and ownership of the gathered objects while collapsed.
#include "win32/ViewTestSupport.h"

#include "uictrl/CollapsibleGroup.h"

#include <vector>

namespace {

// The suite carries the class's name; the class itself is ::CollapsibleGroup here.
class CollapsibleGroup : public ViewTest {
protected:
    // The anchor "head" spans x from 0 to 200. "a" and "b" lie under it within that width, "wide"
    // starts at 150 and ends at 250, past its right edge, and "below" starts at 150, beneath the
    // gathered band.
    void SetUp() override {
        ViewTest::SetUp();
        screen_ = NewScreen("s", LayoutObject("head", kPanelKind, 0, 0, 200, 20) +
                                     LayoutObject("a", kButtonKind, 10, 30, 50, 20) +
                                     LayoutObject("b", kPanelKind, 10, 60, 50, 20) +
                                     LayoutObject("wide", kPanelKind, 150, 30, 100, 20) +
                                     LayoutObject("below", kPanelKind, 0, 150, 100, 20));
    }
    // The lookup goes through the project, so it yields null for a gathered object while its group
    // is collapsed.
    DesignerObject* Object(const char* name) { return screen_->GetProject().FindObject(name); }
    ControlBase* Control(const char* name) { return screen_->Control(name); }
    Screen* screen_ = nullptr;
};

TEST_F(CollapsibleGroup, GathersTheBandUnderTheAnchorInProjectOrder) {
    ::CollapsibleGroup all(screen_, Object("head"), 100, false);
    EXPECT_EQ(all.Gathered(), (std::vector<DesignerObject*>{Object("a"), Object("b"), Object("wide")}));
    ::CollapsibleGroup narrow(screen_, Object("head"), 100, true);
    // The last argument limits the band to objects within the anchor's width, which drops "wide".
    // Gathering alone leaves the objects in the project, so this second group can still find those
    // the first one holds.
    EXPECT_EQ(narrow.Gathered(), (std::vector<DesignerObject*>{Object("a"), Object("b")}));
    EXPECT_TRUE(narrow.Contains(Control("a")));
    EXPECT_FALSE(narrow.Contains(Control("below")));
}

TEST_F(CollapsibleGroup, CollapseAndExpandReturnEveryControlToItsPlace) {
    // These pointers are taken before collapsing and stay usable throughout, because collapsing
    // detaches a control without destroying it.
    ControlBase* a = Control("a");
    ControlBase* below = Control("below");
    ::CollapsibleGroup group(screen_, Object("head"), 100, true);
    // The return value is the change in height, which is also the distance the controls below
    // move: "below" goes from 150 to 50. Repeating the same state returns 0 and moves nothing.
    EXPECT_EQ(group.SetExpanded(false), -100);
    EXPECT_EQ(group.SetExpanded(false), 0);
    EXPECT_EQ(screen_->GetProject().FindObject("a"), nullptr);
    EXPECT_FALSE(Desktop().IsAttached(a));
    // The anchor is hidden too, yet it stays in the project and on its screen.
    EXPECT_FALSE(Control("head")->Visible);
    EXPECT_EQ(below->Top, 50);
    EXPECT_EQ(Control("wide")->Top, 30);  // outside the anchor's width: stays

    EXPECT_EQ(group.SetExpanded(true), 100);
    EXPECT_EQ(below->Top, 150);
    EXPECT_EQ(a->Top, 30);
    EXPECT_EQ(Control("b")->Top, 60);
    EXPECT_EQ(Control("wide")->Top, 30);
    EXPECT_TRUE(Desktop().IsAttached(a));
    EXPECT_NE(screen_->GetProject().FindObject("a"), nullptr);
    EXPECT_TRUE(Control("head")->Visible);
    // Placed directly in front of the anchor, in order.
    const auto order = Desktop().GetControls();
    const auto at = [&](ControlBase* c) { return std::find(order.begin(), order.end(), c) - order.begin(); };
    // The expected order is "b", "a", "head", the reverse of the order in which the group lists
    // its objects.
    EXPECT_EQ(at(Control("b")) + 1, at(a));
    EXPECT_EQ(at(a) + 1, at(Control("head")));
}

TEST_F(CollapsibleGroup, ExpandingWhileTheScreenIsHiddenDoesNothing) {
    ::CollapsibleGroup group(screen_, Object("head"), 100, true);
    group.SetExpanded(false);
    screen_->SetVisible(false);
    // A return of 0 also occurs when the group already has the wanted state, so IsExpanded is what
    // tells a refused expansion apart.
    EXPECT_EQ(group.SetExpanded(true), 0);
    EXPECT_FALSE(group.IsExpanded());
}

TEST_F(CollapsibleGroup, ACollapsedGroupFollowsItsAnchor) {
    ::CollapsibleGroup group(screen_, Object("head"), 100, true);
    group.SetExpanded(false);
    // The anchor moves from (0, 0) to (20, 200). The gathered controls take on the same shift by
    // the time they return, so "a" goes from (10, 30) to (30, 230).
    group.MoveTo(20, 200);
    EXPECT_EQ(Control("head")->Left, 20);
    EXPECT_EQ(Control("head")->Top, 200);
    group.SetExpanded(true);
    EXPECT_EQ(Control("a")->Left, 30);
    EXPECT_EQ(Control("a")->Top, 230);
}

TEST_F(CollapsibleGroup, SetHeightWithRelayoutRegathersNothingButMovesTheRest) {
    ::CollapsibleGroup group(screen_, Object("head"), 100, true);
    // Growing from 100 to 120 returns the difference of 20 and pushes "below" from 150 to 170.
    // Setting the same height again returns 0.
    EXPECT_EQ(group.SetHeight(120, true), 20);
    EXPECT_TRUE(group.IsExpanded());
    EXPECT_EQ(Control("below")->Top, 170);
    EXPECT_EQ(group.SetHeight(120, true), 0);
}

TEST_F(CollapsibleGroup, DeletingCollapsedGroupsHandsTheirControlsBackToTheProject) {
    const std::size_t before = screen_->GetProject().Objects.size();
    {
        CollapsibleGroupList list;
        // The list takes over the new group; nothing else here deletes it.
        list.Add(new ::CollapsibleGroup(screen_, Object("head"), 100, true));
        list.FindByControl(Control("a"))->SetExpanded(false);
        EXPECT_EQ(list.FindByControl(Control("below")), nullptr);
        // While the group is collapsed, "a" and "b" are missing from the project, so clearing the
        // list at this point must put them back or they would have no owner.
        EXPECT_LT(screen_->GetProject().Objects.size(), before);
        list.Clear();
        EXPECT_EQ(list.Count(), 0);
    }
    // The project owns them again and frees them with the screen (LeakSanitizer
    // reports any it would lose).
    EXPECT_EQ(screen_->GetProject().Objects.size(), before);
    screen_->Destroy();
    context_->Tick();
}

TEST_F(CollapsibleGroup, SetEnabledReachesEveryGatheredControl) {
    ::CollapsibleGroup group(screen_, Object("head"), 100, true);
    group.SetEnabled(false);
    EXPECT_FALSE(Control("a")->Enabled);
    EXPECT_FALSE(Control("b")->Enabled);
    // The anchor is not one of the gathered objects, so it keeps its own state.
    EXPECT_TRUE(Control("head")->Enabled);
}

TEST_F(CollapsibleGroup, RemovesOnlyTheFirstEqualElement) {
    // With two equal elements, one call leaves the later 3 in place. The result says whether
    // anything was removed.
    std::vector<int> list{3, 1, 3};
    EXPECT_TRUE(RemoveValue(list, 3));
    EXPECT_EQ(list, (std::vector<int>{1, 3}));
    EXPECT_FALSE(RemoveValue(list, 7));
    EXPECT_EQ(list, (std::vector<int>{1, 3}));
}

}  // namespace
