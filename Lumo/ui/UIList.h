// An ordered list of live screens, not owned: the screen manager's list of
// every loaded screen and each screen's list of the child screens it opened.
// The lock guards the vector; walks take a copy under it and call screen code
// with it released, so screens may add, remove or destroy screens meanwhile.
#pragma once

#include "cslock/CS_Lock.h"

#include <atomic>
#include <cstdint>
#include <vector>

class JsonNode;
class UI;

class UIList {
public:
    // `owner` is the screen whose child list this is, or null for the manager.
    explicit UIList(UI* owner = nullptr) : owner_(owner) {}
    // Destroys every listed screen (CloseAll(true)).
    virtual ~UIList();
    UIList(const UIList&) = delete;
    UIList& operator=(const UIList&) = delete;

    // Placement serialisation is not used: answers false.
    virtual bool Serialize(JsonNode& node, bool write);
    // Appends the screen unless it is destroyed or already listed. A child
    // list first takes the screen from its previous parent and becomes its
    // parent.
    virtual void AddUI(UI* screen);
    // Drops the first entry equal to the screen; a child list clears the
    // screen's parent and the owner's message box when it is this screen.
    virtual bool RemoveUI(UI* screen);
    // Walks a copy from the last screen to the first, clearing the owner's
    // message box when it is that screen and, with `destroy`, destroying it;
    // then empties the list.
    virtual void CloseAll(bool destroy);

    // The screen at index, or null outside the list.
    UI* GetUI(int index);
    bool Contains(const UI* screen);
    int Count();
    UI* GetOwner() const { return owner_; }
    // A copy of the list, taken under the lock.
    std::vector<UI*> Snapshot();

protected:
    // Counts the changes of the vector; bumped under the lock with each one,
    // so a copy taken at a version stays current while the version does.
    void Changed() { version_.fetch_add(1, std::memory_order_release); }

    CS_Lock lock_;
    std::vector<UI*> screens_;
    std::atomic<std::uint64_t> version_{0};

private:
    UI* owner_;
};
