#include "ui/UIManager.h"

#include "controls/BitPanel.h"
#include "controls/ControlBase.h"
#include "designer/DesignerObject.h"
#include "desktop/DesktopManager.h"
#include "project/UIProject.h"
#include "ui/UI.h"

#include <atomic>
#include <algorithm>

namespace {

std::atomic<UIManager*>& CurrentManager() {
    static std::atomic<UIManager*> current{nullptr};
    return current;
}

}  // namespace

UIManager::UIManager() : desktop_(new DesktopManager()) {
    UIManager* none = nullptr;
    CurrentManager().compare_exchange_strong(none, this);
}

UIManager::~UIManager() {
    CloseAll(true);
    Update(0);
    // Screens a deleted screen closed in its destructor have no later frame.
    while (ClosedCount() > 0) DeleteClosedScreens();
    delete desktop_;
    desktop_ = nullptr;
    UIManager* self = this;
    CurrentManager().compare_exchange_strong(self, nullptr);
}

// Counts a running delivery: screen code it calls may pump frames, whose
// Updates then leave the closed screens for a later frame.
struct UIManager::DeliveryScope {
    explicit DeliveryScope(UIManager& manager) : depth(manager.deliveryDepth_) { ++depth; }
    ~DeliveryScope() { --depth; }
    DeliveryScope(const DeliveryScope&) = delete;
    DeliveryScope& operator=(const DeliveryScope&) = delete;
    int& depth;
};

bool UIManager::Serialize(JsonNode&, bool) { return false; }

UIManager* UIManager::GetCurrent() { return CurrentManager().load(); }

void UIManager::SetCurrent(UIManager* manager) { CurrentManager().store(manager); }

void UIManager::DispatchInput(int code, const UIPoint* point, std::intptr_t value) {
    const DeliveryScope delivering(*this);
    switch (code) {
        case ui_input::kKeyDown: desktop_->OnKeyDown(static_cast<int>(value)); return;
        case ui_input::kKeyUp: desktop_->OnKeyUp(static_cast<int>(value)); return;
        case ui_input::kChar:
            if (value != 0) desktop_->OnChar(reinterpret_cast<const char*>(value));
            return;
        default:
            if (point != nullptr && code >= ui_input::kLeftDown && code <= ui_input::kPointerMove) {
                DispatchPointer(code, *point);
            }
            return;
    }
}

void UIManager::DispatchPointer(int code, const UIPoint& point) {
    lastX_ = point.x;
    lastY_ = point.y;
    switch (code) {
        case ui_input::kLeftDown:
        case ui_input::kRightDown:
            desktop_->OnButtonDown(code == ui_input::kLeftDown ? 0 : 1, point.x, point.y);
            ActivateDialogOf(desktop_->GetHoveredControl());
            break;
        case ui_input::kLeftUp: desktop_->OnButtonUp(0, point.x, point.y); break;
        case ui_input::kRightUp: desktop_->OnButtonUp(1, point.x, point.y); break;
        case ui_input::kLeftDoubleClick:
            desktop_->OnDoubleClick(0, point.x, point.y);
            if (UI* screen = FindScreenOf(desktop_->GetHoveredControl())) ScreenActivated(screen, true);
            break;
        case ui_input::kRightDoubleClick: desktop_->OnDoubleClick(1, point.x, point.y); break;
        case ui_input::kPointerMove: desktop_->OnMouseMove(point.x, point.y); break;
        default: break;
    }
}

void UIManager::ActivateDialogOf(ControlBase* control) {
    UI* screen = FindScreenOf(control);
    if (screen != nullptr && screen->IsDialog()) screen->Activate(true);
}

bool UIManager::SendEvent(const UIEvent& event) {
    const DeliveryScope delivering(*this);
    bool handled = false;
    UI* target = event.target;
    if (target != nullptr) target->OnEvent(event, handled);
    UI* active = active_;
    if (!handled && active != nullptr && active != target) active->OnEvent(event, handled);
    if (!handled) {
        const std::vector<UI*>& screens = ListCopyForSend();
        ++sendDepth_;
        for (UI* screen : screens) {
            if (screen == target || screen == active) continue;
            screen->OnEvent(event, handled);
            if (handled) break;
        }
        --sendDepth_;
    }
    if (handled) repaint_ = true;
    return handled;
}

// A copy of the screen list for one delivery, kept per nesting depth (a
// handler that sends an event itself walks a copy of its own) and taken
// again under the lock only when the list changed since: a frame's events
// cost neither an allocation nor a lock each.
const std::vector<UI*>& UIManager::ListCopyForSend() {
    if (sendDepth_ == sendBuffers_.size()) sendBuffers_.emplace_back();
    SendBuffer& buffer = sendBuffers_[sendDepth_];
    if (!buffer.filled || buffer.version != version_.load(std::memory_order_acquire)) {
        CS_LOCK_SCOPE(lock_);
        buffer.screens.assign(screens_.begin(), screens_.end());
        buffer.version = version_.load(std::memory_order_relaxed);
        buffer.filled = true;
    }
    return buffer.screens;
}

void UIManager::PostEvent(int code, std::intptr_t value1, std::intptr_t value2, UI* target) {
    CS_LOCK_SCOPE(lock_);
    queue_.push_back(UIEvent{code, value1, value2, target});
}

void UIManager::Update(float seconds) {
    const bool outermost = deliveryDepth_ == 0;
    {
        const DeliveryScope updating(*this);
        DeliverAndUpdate(seconds);
    }
    if (outermost) DeleteClosedScreens();
}

void UIManager::DeliverAndUpdate(float seconds) {
    std::deque<UIEvent> events;
    std::vector<UI*> screens;
    {
        CS_LOCK_SCOPE(lock_);
        events.swap(queue_);
        screens = screens_;
    }
    for (const UIEvent& event : events) SendEvent(event);
    for (UI* screen : screens) {
        if (!screen->IsVisible()) continue;
        screen->Update(screen->TakeFirstUpdate() ? 0.0f : seconds);
    }
}

void UIManager::DeleteClosedScreens() {
    // A screen's destructor may destroy another screen (its message box),
    // which appends to the closed list: take the list out under the lock and
    // delete outside it; screens closed meanwhile go next time.
    std::vector<UI*> closed;
    {
        CS_LOCK_SCOPE(lock_);
        closed.swap(closed_);
    }
    for (UI* screen : closed) delete screen;
}

void UIManager::Draw() { desktop_->DrawFrame(); }

void UIManager::Resize(int width, int height) {
    BitPanel* panel = desktop_->GetDesktopPanel();
    panel->Width = width;
    panel->Height = height;
    for (UI* screen : Snapshot()) {
        screen->OnResize(width, height);
        for (DesignerObject* object : screen->GetProject().Objects) {
            if (object->GetControl() != nullptr) object->GetControl()->Invalidate();
        }
    }
}

void UIManager::GetDesktopSize(int& width, int& height) const {
    const BitPanel* panel = desktop_->GetDesktopPanel();
    width = panel->Width;
    height = panel->Height;
}

bool UIManager::TakeRepaintFlag(bool clear) {
    const bool flag = repaint_;
    if (clear) repaint_ = false;
    return flag;
}

bool UIManager::HasQueuedEvents() {
    CS_LOCK_SCOPE(lock_);
    return !queue_.empty();
}

UI* UIManager::FindScreenOf(const ControlBase* control) {
    if (control == nullptr) return nullptr;
    for (UI* screen : Snapshot()) {
        if (screen->OwnsControl(control)) return screen;
    }
    return nullptr;
}

void UIManager::ScreenActivated(UI* screen, bool active) {
    if (active) {
        active_ = screen;
        if (!screen->TestFlag(UI::kKeptInFront)) RaiseKeptInFront(screen, screen->IsModal());
        return;
    }
    if (active_ == screen) active_ = nullptr;
    if (UI* dialog = FrontMostDialog()) dialog->Activate(true);
}

void UIManager::ScreenShown(UI* screen) {
    if (!screen->TestFlag(UI::kKeptInFront)) RaiseKeptInFront(screen, false);
}

// Raises every other visible screen kept in front; while `modalOnly`, only
// the modal ones among them.
void UIManager::RaiseKeptInFront(const UI* except, bool modalOnly) {
    for (UI* other : Snapshot()) {
        if (other == except || !other->IsVisible() || !other->TestFlag(UI::kKeptInFront)) continue;
        if (modalOnly && !other->IsModal()) continue;
        other->BringToFront(nullptr);
    }
}

// The visible dialog whose first control stands front-most. ZIndex values
// repeat among controls attached at the same depth, so the desktop's list
// order (sorted by ZIndex, front-most first) decides.
UI* UIManager::FrontMostDialog() {
    const std::vector<ControlBase*> order = desktop_->GetControls();
    CS_LOCK_SCOPE(lock_);
    UI* best = nullptr;
    auto bestPosition = order.end();
    for (UI* screen : screens_) {
        if (!screen->IsVisible() || !screen->IsDialog()) continue;
        const DesignerObject* first = screen->GetProject().GetObject(0);
        if (first == nullptr || first->GetControl() == nullptr) continue;
        const auto position = std::find(order.begin(), order.end(), first->GetControl());
        if (position < bestPosition) {
            best = screen;
            bestPosition = position;
        }
    }
    return best;
}

void UIManager::ScreenDestroyed(UI* screen) {
    RemoveUI(screen);
    if (active_ == screen) active_ = nullptr;
    CS_LOCK_SCOPE(lock_);
    closed_.push_back(screen);
}

void UIManager::GetLastPointer(int& x, int& y) const {
    x = lastX_;
    y = lastY_;
}

int UIManager::ClosedCount() {
    CS_LOCK_SCOPE(lock_);
    return static_cast<int>(closed_.size());
}
