/*
 * Runs a screen: a project of controls, a list of child screens, and the visible, enabled, modal
 * and active states. LoadLayout comes first; until it sets loaded_, showing and enabling only
 * record their value and moving does nothing. Clicks on the dialog buttons arrive at OnClick,
 * which records a result and hides the screen; hiding a modal screen enables its ancestors and
 * passes the result to the parent, which may then show its next queued message box. Hooks can
 * destroy the screen, so several methods test destroyed_ after calling one.
 */
#include "ui/UI.h"

#include "controls/ControlBase.h"
#include "designer/DesignerObject.h"
#include "desktop/DesktopManager.h"
#include "project/UIProject.h"
#include "ui/MessageBoxUI.h"
#include "ui/UIManager.h"

#include <algorithm>
#include <climits>

namespace {

// At least this many pixels of a screen stay inside the desktop on each axis.
constexpr int kKeepInside = 50;

// A position on one axis kept so that kKeepInside pixels of the screen stay
// on the desktop.
int ClampAxis(int position, int size, int desktop) {
    // On a desktop of 800 with a size of 200, position -180 leaves 20 pixels in view and becomes
    // -150, while 790 becomes 750.
    if (position < desktop - kKeepInside && position + size < kKeepInside) position = kKeepInside - size;
    if (position >= desktop - kKeepInside) position = desktop - kKeepInside;
    return position;
}

// The aligned position on one axis, or `current` without an alignment. A
// centred screen larger than the desktop keeps its left or top edge in view
// rather than losing both sides.
int AlignedAxis(int align, int current, int size, int desktop) {
    switch (align) {
        case 1: return 0;
        // There is no floor here as in the centred case: a size of 1000 on a desktop of 800 gives
        // -200, which keeps the far edge in view.
        case 2: return desktop - size;
        case 3: return std::max(0, (desktop - size) / 2);
        default: return current;
    }
}

}  // namespace

UI::UI(std::string name)
    : name_(std::move(name)),
      children_(new UIList(this)),
      manager_(UIManager::GetCurrent()),
      project_(new UIProject(manager_ != nullptr ? manager_->GetDesktop() : nullptr)) {}

UI::~UI() {
    // Deleted without Destroy (never listed by a manager, or by its owner's
    // code): leave no list pointing here.
    if (!destroyed_) {
        // This path calls neither OnVisibleChanged nor OnUnload itself: in a destructor the
        // overrides of derived classes can no longer be reached. Destroy is the way to close a
        // screen with its hooks.
        destroyed_ = true;
        if (loaded_) project_->RemoveFromDesktop();
        children_->CloseAll(true);
        if (parent_ != nullptr) parent_->GetChildren().RemoveUI(this);
        if (manager_ != nullptr && manager_->Contains(this)) manager_->RemoveUI(this);
    }
    delete children_;
    children_ = nullptr;
    delete project_;
    project_ = nullptr;
}

bool UI::Serialize(JsonNode&, bool) { return false; }

bool UI::IsDialog() const {
    return context_.Close != nullptr || context_.Ok != nullptr || context_.Cancel != nullptr ||
           context_.Yes != nullptr || context_.No != nullptr;
}

// The default hooks do nothing, so a derived screen overrides just the ones it needs. With the
// default CreateMessageBox, ShowMessageBox has no effect unless BindControls supplied a box in the
// context.
void UI::BindControls(UICreateContext&) {}
void UI::OnUnload() {}
void UI::Update(float) {}
void UI::OnActivate(bool) {}
void UI::OnVisibleChanged(bool) {}
void UI::OnEnabledChanged(bool) {}
void UI::OnMoved(int, int, int, int) {}
void UI::MessageBoxPrepare(MessageBoxRequest&, bool&) {}
void UI::MessageBoxResult(const MessageBoxRequest&, int) {}
void UI::OnEvent(const UIEvent&, bool&) {}
void UI::OnWindowMessage(unsigned, std::uintptr_t, std::intptr_t, bool&) {}
void UI::OnGroupShow(UI*, bool&) {}
UI* UI::CreateMessageBox() { return nullptr; }

// ---- loading ----

bool UI::LoadLayout(const std::string& fileName) {
    // A failed load returns before ResetPlacement, so flags, alignment and context keep their
    // former values.
    if (destroyed_ || !project_->LoadXml(fileName)) return false;
    layoutFile_ = fileName;
    // The order matters: ResetPlacement clears the context and alignment, BindControls lets the
    // derived screen fill them in, and BindCreateContext then acts on them. During BindControls
    // loaded_ is still false, so an Align call there only records its arguments.
    ResetPlacement();
    BindControls(context_);
    BindCreateContext();
    if (manager_ != nullptr) {
        manager_->AddUI(this);
        int width = 0;
        int height = 0;
        manager_->GetDesktopSize(width, height);
        OnResize(width, height);
    }
    return true;
}

void UI::ResetPlacement() {
    children_->CloseAll(true);
    loaded_ = false;
    visible_ = false;
    enabled_ = true;
    modal_ = false;
    HAlign = 0;
    VAlign = 0;
    flags_ = kLoadedFlags;
    result_ = kNone;
    anchorX_ = anchorY_ = clientWidth_ = clientHeight_ = 0;
    context_ = UICreateContext{};
    LayoutBoundingBox();
}

// The anchor and the client size from the box around every project control.
void UI::LayoutBoundingBox() {
    int left = INT_MAX;
    int top = INT_MAX;
    int right = INT_MIN;
    int bottom = INT_MIN;
    for (const DesignerObject* object : project_->Objects) {
        const ControlBase* control = object->GetControl();
        if (control == nullptr) continue;
        left = std::min(left, control->Left);
        top = std::min(top, control->Top);
        right = std::max(right, control->Left + control->Width);
        bottom = std::max(bottom, control->Top + control->Height);
    }
    // INT_MAX means that no control was found; the zeros set by ResetPlacement then stay.
    // Otherwise controls spanning 10..60 and 40..140 give an anchor of 10 and a width of 130.
    if (left == INT_MAX) return;
    anchorX_ = left;
    anchorY_ = top;
    clientWidth_ = right - left;
    clientHeight_ = bottom - top;
}

bool UI::InProject(const DesignerObject* object) const {
    return object != nullptr && object->GetControl() != nullptr &&
           std::find(project_->Objects.begin(), project_->Objects.end(), object) != project_->Objects.end();
}

void UI::BindCreateContext() {
    // Set before the placement calls below, since SetAnchorPoint and Align move the controls only
    // on a loaded screen.
    loaded_ = true;
    TakeOverClick(context_.Close, savedClose_);
    TakeOverClick(context_.Ok, savedOk_);
    TakeOverClick(context_.Cancel, savedCancel_);
    TakeOverClick(context_.Yes, savedYes_);
    TakeOverClick(context_.No, savedNo_);
    if (InProject(context_.DragDrop)) {
        ControlBase* control = context_.DragDrop->GetControl();
        control->Draggable = true;
        control->Handlers.DragMove.BindReceiver(this, &UI::OnDrag);
    }
    // A named anchor control replaces the box around all controls, so clamping and alignment then
    // measure that control alone.
    if (InProject(context_.Anchor)) {
        const ControlBase* control = context_.Anchor->GetControl();
        anchorX_ = control->Left;
        anchorY_ = control->Top;
        clientWidth_ = control->Width;
        clientHeight_ = control->Height;
    }
    SetAnchorPoint(anchorX_, anchorY_);
    SetClientSize(clientWidth_, clientHeight_);
    Align(HAlign, VAlign);
}

// The button's click now reaches this screen's OnClick; its own handler is
// kept with the owner it was bound with, and the record's owner stays as it
// was for the button's other events.
void UI::TakeOverClick(DesignerObject* button, SavedClick& saved) {
    // Cleared first, so a button missing from a newly loaded layout does not keep the handler
    // saved for the previous one.
    saved = SavedClick{};
    if (!InProject(button)) return;
    EventHandlers& handlers = button->GetControl()->Handlers;
    saved.owner = handlers.Owner;
    saved.click = handlers.Click;
    handlers.Click.BindReceiver(this, &UI::OnClick);
}

// ---- showing, activating, enabling ----

void UI::SetVisible(bool show) {
    // An unloaded screen, or one already in the wanted state, gets no hook call and no notice to
    // the manager.
    if (!loaded_ || visible_ == show) {
        visible_ = show;
        return;
    }
    visible_ = show;
    firstUpdatePending_ = true;
    if (visible_) {
        project_->AttachToDesktop();
    } else {
        project_->RemoveFromDesktop();
    }
    OnVisibleChanged(visible_);
    // Also taken when Destroy is the caller: it sets destroyed_ beforehand, so a screen being
    // destroyed sends no result from here, and Destroy itself enables the ancestors and closes the
    // children.
    if (destroyed_) return;
    if (visible_) {
        if (manager_ != nullptr) manager_->ScreenShown(this);
        if (TestFlag(kKeptInFront)) BringToFront(nullptr);
        return;
    }
    Activate(false);
    for (UI* child : children_->Snapshot()) child->SetVisible(false);
    if (!modal_) return;
    // Cleared before the parent is told, because the parent may show this same screen again from
    // OnMessageBoxResult, and ShowModal then sets the flag anew.
    modal_ = false;
    if (parent_ == nullptr || parent_->IsDestroyed()) return;
    // Kept in a local because the hooks run by ReEnableAncestors could destroy this screen, which
    // sets parent_ to null.
    UI* parent = parent_;
    ReEnableAncestors();
    if (parent->IsVisible() && manager_ != nullptr) manager_->ScreenActivated(parent, true);
    parent->OnMessageBoxResult(this, result_);
}

// Enables the ancestors a modal show disabled: from the parent upwards,
// stopping after the first ancestor that is itself modal.
void UI::ReEnableAncestors() {
    for (UI* ancestor = parent_; ancestor != nullptr; ancestor = ancestor->GetParent()) {
        ancestor->SetEnabledState(true);
        // A modal ancestor still holds its own ancestors disabled. If a main screen has a modal
        // settings screen with a modal question on top, closing the question enables settings and
        // leaves the main screen disabled until settings closes.
        if (ancestor->IsModal()) break;
    }
}

void UI::ShowModal(bool disableAncestors) {
    if (!loaded_) return;
    if (disableAncestors) {
        for (UI* ancestor = parent_; ancestor != nullptr; ancestor = ancestor->GetParent()) {
            ancestor->SetEnabledState(false);
        }
    }
    // Both fields are set before Activate, which shows the screen and runs its hooks; a result
    // left from an earlier showing is thus gone by then.
    modal_ = true;
    result_ = kNone;
    Activate(true);
}

void UI::SetEnabledState(bool enable) {
    // The early return also protects savedEnabled_: disabling a loaded screen twice would
    // otherwise save the disabled states over the real ones.
    if (!loaded_ || enabled_ == enable) {
        enabled_ = enable;
        return;
    }
    enabled_ = enable;
    const std::vector<DesignerObject*>& objects = project_->Objects;
    if (!enable) {
        // States are saved by index in the project's object list. Controls that were enabled,
        // disabled and enabled come back exactly so, which means that the order of the list must
        // not change while the screen is disabled.
        savedEnabled_.assign(objects.size(), true);
        for (std::size_t i = 0; i < objects.size(); ++i) {
            ControlBase* control = objects[i]->GetControl();
            if (control == nullptr) continue;
            savedEnabled_[i] = control->Enabled;
            control->SetEnabled(false);
        }
    } else {
        for (std::size_t i = 0; i < objects.size() && i < savedEnabled_.size(); ++i) {
            if (ControlBase* control = objects[i]->GetControl()) control->SetEnabled(savedEnabled_[i]);
        }
    }
    OnEnabledChanged(enable);
}

void UI::Activate(bool active) {
    // SetVisible(false) calls this on each hiding of a loaded screen; for one that is not active
    // it ends here.
    if (!loaded_ || !TestFlag(kCanActivate) || IsActive() == active) return;
    if (active) {
        SetVisible(true);
        if (destroyed_) return;
        BringToFront(nullptr);
        DesktopManager* desktop = project_->GetDesktop();
        // Focus already inside the screen stays where it is; the context's Focus control receives
        // it only when it lies elsewhere.
        const bool focusInside = desktop != nullptr && OwnsControl(desktop->GetFocusedControl());
        if (!focusInside && context_.Focus != nullptr && context_.Focus->GetControl() != nullptr) {
            context_.Focus->GetControl()->SetFocus();
        }
    }
    if (manager_ != nullptr) manager_->ScreenActivated(this, active);
    OnActivate(active);
}

void UI::BringToFront(UI* above) {
    if (TestFlag(kNeverRaised)) return;
    // A screen kept in front ignores the reference and goes above everything.
    if (TestFlag(kKeptInFront)) above = nullptr;
    ControlBase* reference = nullptr;
    if (above != nullptr) {
        // The loop ends with the last control of the other screen's list as the reference.
        for (const DesignerObject* object : above->GetProject().Objects) {
            if (object->GetControl() != nullptr) reference = object->GetControl();
        }
    }
    if (reference != nullptr) {
        for (DesignerObject* object : project_->Objects) {
            ControlBase* control = object->GetControl();
            if (control == nullptr) continue;
            control->BringAbove(reference);
            // Each control becomes the reference for the next, so the project's own order
            // survives: A and B raised over R give R, A, B from back to front.
            reference = control;
        }
    } else {
        project_->BringAllToFront();
    }
    for (UI* child : children_->Snapshot()) {
        // A child that served as the reference keeps its place; raising it as well would put it
        // back above this screen.
        if (child != above) child->BringToFront(this);
    }
}

bool UI::IsActive() const { return manager_ != nullptr && manager_->GetActiveScreen() == this; }

// Reads and clears the flag together, so the caller sees true once after SetVisible has changed a
// loaded screen.
bool UI::TakeFirstUpdate() {
    const bool pending = firstUpdatePending_;
    firstUpdatePending_ = false;
    return pending;
}

// ---- closing ----

void UI::Destroy() {
    if (destroyed_) return;
    // Set before any hook runs, so a hook that calls Destroy again returns at once.
    destroyed_ = true;
    if (loaded_) {
        SetVisible(false);
        loaded_ = false;
        OnUnload();
    }
    // A modal screen closed without being hidden first would leave the
    // ancestors it disabled disabled for good: enable them as hiding does,
    // still without a result or an activation.
    if (modal_) {
        modal_ = false;
        if (parent_ != nullptr && !parent_->IsDestroyed()) ReEnableAncestors();
    }
    children_->CloseAll(true);
    if (parent_ != nullptr) parent_->GetChildren().RemoveUI(this);
    // Cleared only now, because enabling the ancestors and leaving the parent's list both need it.
    parent_ = nullptr;
    if (manager_ != nullptr) manager_->ScreenDestroyed(this);
}

// ---- dialog buttons, dragging, resizing, message boxes ----

void UI::OnClick(ControlBase* control) {
    struct Button {
        DesignerObject* object;
        SavedClick* saved;
        int result;
    };
    // Close carries -1, which the test below takes as no result: after ShowModal, result_ stays
    // kNone unless something else sets it.
    const Button buttons[] = {{context_.Close, &savedClose_, -1},
                              {context_.Ok, &savedOk_, kOk},
                              {context_.Cancel, &savedCancel_, kCancel},
                              {context_.Yes, &savedYes_, kYes},
                              {context_.No, &savedNo_, kNo}};
    for (const Button& button : buttons) {
        if (button.object == nullptr || button.object->GetControl() != control) continue;
        // Recorded before the button's own handler is called, since that handler may hide the
        // screen and so deliver the result.
        if (button.result >= 0) result_ = button.result;
        // Copied: the handler may destroy the screen or rebind the button.
        const SavedClick saved = *button.saved;
        saved.click.Call(saved.owner, control);
        break;
    }
    // Reached even when no button matched, so any click routed here hides the screen.
    SetVisible(false);
}

void UI::OnDrag(ControlBase* control, int dx, int dy) {
    int x = 0;
    int y = 0;
    GetPosition(x, y);
    int nx = x + dx;
    int ny = y + dy;
    ClampToDesktop(nx, ny);
    project_->MoveTo(nx, ny);
    // The anchor follows the clamped move, not the raw one: from 740 with dx 30, a width of 200
    // and a desktop of 800, nx is cut from 770 to 750 and the anchor shifts by 10.
    anchorX_ += nx - x;
    anchorY_ += ny - y;
    if (control != nullptr) {
        control->Left = anchorX_;
        control->Top = anchorY_;
    }
    OnMoved(x, y, nx, ny);
}

void UI::ClampToDesktop(int& x, int& y) const {
    int width = 0;
    int height = 0;
    if (manager_ != nullptr) manager_->GetDesktopSize(width, height);
    x = ClampAxis(x, clientWidth_, width);
    y = ClampAxis(y, clientHeight_, height);
}

void UI::OnResize(int desktopWidth, int desktopHeight) {
    Align(HAlign, VAlign);
    int x = 0;
    int y = 0;
    GetPosition(x, y);
    // An aligned axis keeps the position that Align gave it, even if part of the screen lies
    // outside; only a free axis is clamped.
    if (HAlign == 0) x = ClampAxis(x, clientWidth_, desktopWidth);
    if (VAlign == 0) y = ClampAxis(y, clientHeight_, desktopHeight);
    SetPosition(x, y);
}

void UI::OnMessageBoxResult(UI* closed, int result) {
    // Modal children other than the context's message box report here too and are ignored.
    if (closed == nullptr || closed != context_.MessageBox) return;
    MessageBoxRequest request;
    auto* box = dynamic_cast<MessageBoxUI*>(closed);
    if (box != nullptr) request = MessageBoxRequest{box->Caption, box->Text, box->UserValue, box->Buttons};
    MessageBoxResult(request, result);
    if (!destroyed_) ShowNextMessageBox(closed);
}

void UI::ShowNextMessageBox(UI* box) {
    if (messageBoxQueue_.empty()) return;
    // Copied and removed before the hook runs, so MessageBoxPrepare may change the request or
    // queue further ones.
    MessageBoxRequest next = messageBoxQueue_.front();
    messageBoxQueue_.pop_front();
    bool accept = true;
    MessageBoxPrepare(next, accept);
    if (!accept) return;
    if (auto* messageBox = dynamic_cast<MessageBoxUI*>(box)) {
        messageBox->Caption = next.Caption;
        messageBox->Text = next.Text;
        messageBox->UserValue = next.UserValue;
        messageBox->Buttons = next.Buttons;
    }
    // ShowModal sets the modal flag in either case, so a box asked for as non-modal still reports
    // its result; Modal only decides whether the ancestors are disabled.
    box->ShowModal(next.Modal);
}

namespace {

bool SameRequest(const MessageBoxRequest& a, const MessageBoxRequest& b) {
    // Modal is left out, so two requests that differ only in it count as the same.
    return a.Caption == b.Caption && a.Text == b.Text && a.UserValue == b.UserValue && a.Buttons == b.Buttons;
}

}  // namespace

void UI::ShowMessageBox(const std::string& caption, const std::string& text, int buttons, int userValue,
                        bool modal) {
    if (destroyed_) return;
    // The box is created on first need and kept in the context, so later messages reuse it.
    if (context_.MessageBox == nullptr) {
        UI* box = CreateMessageBox();
        if (box == nullptr) return;
        children_->AddUI(box);
        context_.MessageBox = box;
    }
    UI* box = context_.MessageBox;
    const MessageBoxRequest request{caption, text, userValue, buttons, modal};
    const auto* showing = dynamic_cast<const MessageBoxUI*>(box);
    if (box->IsVisible() && showing != nullptr &&
        SameRequest(request, MessageBoxRequest{showing->Caption, showing->Text, showing->UserValue, showing->Buttons})) {
        return;
    }
    // Together with the test above, this lets a caller repeat one message every frame without
    // piling up boxes.
    for (const MessageBoxRequest& queued : messageBoxQueue_) {
        if (SameRequest(request, queued)) return;
    }
    messageBoxQueue_.push_back(request);
    // While the box is visible the request waits; OnMessageBoxResult takes the next one when the
    // box closes.
    if (!box->IsVisible()) ShowNextMessageBox(box);
}

// ---- placement ----

void UI::GetPosition(int& x, int& y) const { project_->GetPosition(x, y); }

void UI::SetPosition(int x, int y) {
    if (!loaded_) return;
    int oldX = 0;
    int oldY = 0;
    GetPosition(oldX, oldY);
    project_->MoveTo(x, y);
    // The anchor shifts by the same offset as the project, so the distance between the two does
    // not change.
    anchorX_ += x - oldX;
    anchorY_ += y - oldY;
}

void UI::SetAnchorPoint(int x, int y) {
    if (loaded_) {
        int px = 0;
        int py = 0;
        GetPosition(px, py);
        project_->MoveTo(px - x, py - y);
        project_->ResetPosition();
        project_->MoveTo(x, y);
    }
    anchorX_ = x;
    anchorY_ = y;
}

void UI::SetClientSize(int width, int height) {
    clientWidth_ = width;
    clientHeight_ = height;
}

void UI::Align(int hAlign, int vAlign) {
    if (loaded_) {
        int width = 0;
        int height = 0;
        if (manager_ != nullptr) manager_->GetDesktopSize(width, height);
        int x = 0;
        int y = 0;
        GetPosition(x, y);
        SetPosition(AlignedAxis(hAlign, x, clientWidth_, width), AlignedAxis(vAlign, y, clientHeight_, height));
    }
    // Recorded on an unloaded screen as well, so an alignment chosen in BindControls is applied
    // when BindCreateContext calls this again.
    HAlign = hAlign;
    VAlign = vAlign;
}

bool UI::OwnsControl(const ControlBase* control) const {
    if (control == nullptr) return false;
    for (const DesignerObject* object : project_->Objects) {
        const ControlBase* own = object->GetControl();
        // Controls nested inside a project control count too, so Activate leaves focus on an inner
        // control alone.
        if (own != nullptr && (own == control || own->Contains(control))) return true;
    }
    return false;
}

void UI::GetAnchorPoint(int& x, int& y) const {
    x = anchorX_;
    y = anchorY_;
}

void UI::GetClientSize(int& width, int& height) const {
    width = clientWidth_;
    height = clientHeight_;
}
