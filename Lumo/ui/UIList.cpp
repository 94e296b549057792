/*
 * Keeps an ordered list of screens and, where the list has an owner, keeps parent pointers in step
 * with it. Changes to the vector happen under the lock and bump the version; parent updates and
 * Destroy run outside it. Adding to a child list first goes through the previous parent's
 * RemoveUI.
 */
#include "ui/UIList.h"

#include "ui/UI.h"

#include <algorithm>

UIList::~UIList() { CloseAll(true); }

bool UIList::Serialize(JsonNode&, bool) { return false; }

void UIList::AddUI(UI* screen) {
    if (screen == nullptr || screen->IsDestroyed()) return;
    if (owner_ != nullptr && screen->GetParent() != owner_) {
        if (UI* previous = screen->GetParent()) previous->GetChildren().RemoveUI(screen);
        // Must follow the removal, which resets the parent to null.
        screen->SetParent(owner_);
    }
    CS_LOCK_SCOPE(lock_);
    if (std::find(screens_.begin(), screens_.end(), screen) != screens_.end()) return;
    screens_.push_back(screen);
    Changed();
}

bool UIList::RemoveUI(UI* screen) {
    {
        CS_LOCK_SCOPE(lock_);
        const auto it = std::find(screens_.begin(), screens_.end(), screen);
        // An unlisted screen keeps its parent, which may be another list's owner.
        if (it == screens_.end()) return false;
        screens_.erase(it);
        Changed();
    }
    if (owner_ != nullptr) {
        screen->SetParent(nullptr);
        if (owner_->GetMessageBox() == screen) owner_->ClearMessageBox();
    }
    return true;
}

void UIList::CloseAll(bool destroy) {
    // Destroy makes a screen leave its parent, so walking screens_ directly could invalidate the
    // iterators.
    const std::vector<UI*> copy = Snapshot();
    for (auto it = copy.rbegin(); it != copy.rend(); ++it) {
        if (owner_ != nullptr && owner_->GetMessageBox() == *it) owner_->ClearMessageBox();
        if (destroy) {
            (*it)->Destroy();
        } else if (owner_ != nullptr && (*it)->GetParent() == owner_) {
            (*it)->SetParent(nullptr);  // no longer a child once the list lets it go
        }
    }
    CS_LOCK_SCOPE(lock_);
    screens_.clear();
    Changed();
}

UI* UIList::GetUI(int index) {
    CS_LOCK_SCOPE(lock_);
    if (index < 0 || static_cast<std::size_t>(index) >= screens_.size()) return nullptr;
    return screens_[static_cast<std::size_t>(index)];
}

bool UIList::Contains(const UI* screen) {
    CS_LOCK_SCOPE(lock_);
    return std::find(screens_.begin(), screens_.end(), screen) != screens_.end();
}

int UIList::Count() {
    CS_LOCK_SCOPE(lock_);
    return static_cast<int>(screens_.size());
}

std::vector<UI*> UIList::Snapshot() {
    CS_LOCK_SCOPE(lock_);
    // The returned copy is made before the lock is released.
    return screens_;
}
