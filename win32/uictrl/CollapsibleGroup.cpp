/*
 * Folds a band of controls away beneath an anchor control and brings it back. The constructor
 * gathers the band once, and later calls move those same objects out of the project and in again.
 * Collapsing removes them before the controls below are shifted, and expanding shifts before
 * adding them, so the band itself is not shifted. The anchor's position is remembered at each
 * change of state, because it can move while the band is away. The screen must outlive a collapsed
 * group, whose destructor uses its project.
 */
#include "uictrl/CollapsibleGroup.h"

#include "controls/ControlBase.h"
#include "designer/DesignerObject.h"
#include "desktop/DesktopManager.h"
#include "project/UIProject.h"
#include "ui/UI.h"

#include <algorithm>

namespace {

// Left and Top are what the band tests and distances here read, so they must change together with
// the OffsetBy call.
void MoveControl(ControlBase* control, int dx, int dy) {
    control->Left += dx;
    control->Top += dy;
    control->OffsetBy(dx, dy);
}

}  // namespace

CollapsibleGroup::CollapsibleGroup(UI* screen, DesignerObject* anchor, int height, bool withinWidth)
    : screen_(screen), anchor_(anchor), withinWidth_(withinWidth), height_(height) {
    const ControlBase* head = Anchor();
    if (head == nullptr) return;
    anchorX_ = head->Left;
    anchorY_ = head->Top;
    for (DesignerObject* object : screen_->GetProject().Objects) {
        const ControlBase* control = object->GetControl();
        if (object == anchor_ || control == nullptr) continue;
        if (InBand(control, head->Top, head->Top + height_)) gathered_.push_back(object);
    }
}

CollapsibleGroup::~CollapsibleGroup() {
    if (expanded_) return;
    for (DesignerObject* object : gathered_) {
        if (object != anchor_) screen_->GetProject().AddObject(object);
    }
}

ControlBase* CollapsibleGroup::Anchor() const { return anchor_ != nullptr ? anchor_->GetControl() : nullptr; }

// Edges count as inside, but a control must lie wholly in the band: with 100 to 160, one from 140
// to 160 is taken and one from 150 to 170 is not.
bool CollapsibleGroup::InBand(const ControlBase* control, int top, int bottom) const {
    if (control->Top < top || control->Top + control->Height > bottom) return false;
    if (!withinWidth_) return true;
    const ControlBase* head = Anchor();
    return control->Left >= head->Left && control->Left + control->Width <= head->Left + head->Width;
}

void CollapsibleGroup::ShiftBelow(int from, int dy) {
    const ControlBase* head = Anchor();
    for (DesignerObject* object : screen_->GetProject().Objects) {
        ControlBase* control = object->GetControl();
        if (object == anchor_ || control == nullptr || control->Top < from) continue;
        if (withinWidth_ &&
            (control->Left < head->Left || control->Left + control->Width > head->Left + head->Width)) {
            continue;
        }
        MoveControl(control, 0, dy);
    }
}

int CollapsibleGroup::SetExpanded(bool expand) {
    ControlBase* head = Anchor();
    if (expand == expanded_ || head == nullptr) return 0;
    if (expand && !screen_->IsVisible()) return 0;
    if (expand) {
        Expand();
    } else {
        Collapse();
    }
    // Taken after the change, so the next Expand can measure how far the anchor moved while the
    // band was away.
    anchorX_ = head->Left;
    anchorY_ = head->Top;
    expanded_ = expand;
    return expand ? height_ : -height_;
}

void CollapsibleGroup::Expand() {
    ControlBase* head = Anchor();
    head->Show();
    // The band is still out of the project, so this opens the gap without moving it. With the
    // anchor at 100 and a height of 60, a control at 110 goes back to 170.
    ShiftBelow(head->Top, height_);
    const int dx = head->Left - anchorX_;
    const int dy = head->Top - anchorY_;
    DesktopManager* desktop = screen_->GetProject().GetDesktop();
    ControlBase* previous = head;
    for (DesignerObject* object : gathered_) {
        ControlBase* control = object->GetControl();
        MoveControl(control, dx, dy);
        screen_->GetProject().AddObject(object);
        desktop->AttachControl(control);
        // Each control is ordered relative to the one before it, beginning with the anchor.
        desktop->ChangeZOrder(control, previous, false);
        previous = control;
    }
}

void CollapsibleGroup::Collapse() {
    ControlBase* head = Anchor();
    head->Hide();
    DesktopManager* desktop = screen_->GetProject().GetDesktop();
    for (DesignerObject* object : gathered_) {
        screen_->GetProject().RemoveObject(object);
        desktop->DetachControl(object->GetControl());
    }
    ShiftBelow(head->Top + height_, -height_);
}

int CollapsibleGroup::SetHeight(int height, bool relayout) {
    const int old = height_;
    if (relayout && height != old) {
        // The collapse must use the old height and the expansion the new: from 60 to 90, the
        // controls below rise by 60 and drop by 90. The gathered set stays as it was.
        const bool wasExpanded = expanded_;
        SetExpanded(false);
        height_ = height;
        SetExpanded(wasExpanded);
    } else {
        height_ = height;
    }
    return height_ - old;
}

void CollapsibleGroup::MoveTo(int x, int y) {
    ControlBase* head = Anchor();
    if (head == nullptr) return;
    // A collapsed band still stands where the anchor was when it folded. With a remembered y of
    // 100 and the anchor now at 40, moving to 200 shifts the band by 100 and the anchor by 160.
    const int fromX = expanded_ ? head->Left : anchorX_;
    const int fromY = expanded_ ? head->Top : anchorY_;
    for (DesignerObject* object : gathered_) MoveControl(object->GetControl(), x - fromX, y - fromY);
    MoveControl(head, x - head->Left, y - head->Top);
    anchorX_ = x;
    anchorY_ = y;
}

void CollapsibleGroup::MoveToY(int y) {
    ControlBase* head = Anchor();
    if (head != nullptr) MoveTo(expanded_ ? head->Left : anchorX_, y);
}

void CollapsibleGroup::SetEnabled(bool enabled) {
    // Walks the gathered list, not the project, so a collapsed band is reached too.
    for (DesignerObject* object : gathered_) {
        if (object != anchor_) object->GetControl()->SetEnabled(enabled);
    }
}

void CollapsibleGroup::BringToFront() {
    if (ControlBase* head = Anchor()) head->BringToFront();
    for (DesignerObject* object : gathered_) object->GetControl()->BringToFront();
}

bool CollapsibleGroup::Contains(const ControlBase* control) const {
    return std::any_of(gathered_.begin(), gathered_.end(),
                       [control](const DesignerObject* object) { return object->GetControl() == control; });
}

// Takes ownership, so a group must be added just once or it would be deleted twice.
void CollapsibleGroupList::Add(CollapsibleGroup* group) {
    if (group != nullptr) groups_.push_back(group);
}

CollapsibleGroup* CollapsibleGroupList::FindByControl(const ControlBase* control) const {
    for (CollapsibleGroup* group : groups_) {
        if (group->Contains(control)) return group;
    }
    return nullptr;
}

void CollapsibleGroupList::DeleteAll() {
    for (CollapsibleGroup* group : groups_) delete group;
    groups_.clear();
}

void CollapsibleGroupList::Clear() {
    DeleteAll();
    groups_.shrink_to_fit();
}

bool RemoveValue(std::vector<int>& list, int value) {
    const auto found = std::find(list.begin(), list.end(), value);
    if (found == list.end()) return false;
    list.erase(found);
    return true;
}
