// The toolkit's root object at run time: owns the desktop manager, lists the
// live screens, queues events for them and delivers them in a fixed order,
// updates every visible screen once a frame, deletes closed screens, and
// passes the host's input and drawing on to the desktop manager.
//
// The host drives it on the UI thread. PostEvent and HasQueuedEvents may be
// called from any thread: the queue, the screen list and the closed list are
// guarded by the list's lock, and screen code always runs with it released.
#pragma once

#include "ui/UIEvent.h"
#include "ui/UIList.h"

#include <cstdint>
#include <deque>
#include <vector>

class ControlBase;
class DesktopManager;

class UIManager : public UIList {
public:
    // Creates the desktop manager; becomes the current manager when there is
    // none.
    UIManager();
    // Destroys every screen, delivers what is queued and deletes the closed
    // screens, then deletes the desktop manager; clears the current manager
    // when it is this one.
    ~UIManager() override;

    bool Serialize(JsonNode& node, bool write) override;

    // The process-wide manager every new screen joins.
    static UIManager* GetCurrent();
    static void SetCurrent(UIManager* manager);

    // Host input for the desktop manager (ui_input codes): pointer codes take
    // `point` and remember it, key codes take the key from `value`, the
    // character code takes `value` as a const char* UTF-8 text. Other codes
    // and pointer codes without a point do nothing.
    void DispatchInput(int code, const UIPoint* point, std::intptr_t value = 0);
    // Offers the event to the target, then the active screen, then every
    // other listed screen in order, stopping at the first that handles it.
    bool SendEvent(const UIEvent& event);
    // Queues the event for the next Update. Safe from any thread.
    void PostEvent(int code, std::intptr_t value1, std::intptr_t value2, UI* target = nullptr);
    // One frame: delivers the queued events, updates the visible screens and
    // deletes the screens closed before. A call nested in another Update, in
    // a DispatchInput or in a SendEvent (a handler running a modal loop that
    // draws frames) delivers and updates but deletes nothing: a screen is
    // never deleted while one of its handlers may still be on the stack.
    void Update(float seconds);
    void Draw();
    void Resize(int width, int height);
    void GetDesktopSize(int& width, int& height) const;
    bool TakeRepaintFlag(bool clear);
    bool HasQueuedEvents();
    UI* FindScreenOf(const ControlBase* control);

    // Called by the screens.
    void ScreenActivated(UI* screen, bool active);
    void ScreenShown(UI* screen);
    void ScreenDestroyed(UI* screen);

    DesktopManager* GetDesktop() const { return desktop_; }
    UI* GetActiveScreen() const { return active_; }
    void GetLastPointer(int& x, int& y) const;
    // Destroyed screens waiting for the next Update outside any delivery.
    int ClosedCount();

private:
    void DispatchPointer(int code, const UIPoint& point);
    void ActivateDialogOf(ControlBase* control);
    void RaiseKeptInFront(const UI* except, bool modalOnly);
    void DeliverAndUpdate(float seconds);
    void DeleteClosedScreens();
    const std::vector<UI*>& ListCopyForSend();
    UI* FrontMostDialog();

    DesktopManager* desktop_;
    UI* active_ = nullptr;
    int lastX_ = 0;
    int lastY_ = 0;
    bool repaint_ = false;
    // How many Update, DispatchInput and SendEvent calls are running.
    int deliveryDepth_ = 0;
    struct DeliveryScope;
    std::size_t sendDepth_ = 0;
    struct SendBuffer {
        std::vector<UI*> screens;
        std::uint64_t version = 0;
        bool filled = false;
    };
    std::deque<SendBuffer> sendBuffers_;
    std::vector<UI*> closed_;
    std::deque<UIEvent> queue_;
};
