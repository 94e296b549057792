// The screen base: one window-like panel of the toolkit, a layout project of
// controls loaded from a layout file and shown, hidden, moved, activated and
// closed as a unit. Every screen of the application derives from it.
//
// A screen whose BindControls names any of the standard buttons (Close, Ok,
// Cancel, Yes, No) is a dialog: a click on such a button hides the screen and,
// when it was shown modally, reports its result to the screen that opened it.
//
// A screen is never deleted by its caller: Destroy hands it to the manager,
// which deletes it at the end of its next frame update. UI thread only.
#pragma once

#include "controls/EventHandlers.h"
#include "ui/UIEvent.h"
#include "ui/UIList.h"

#include <deque>
#include <string>
#include <vector>

class ControlBase;
class DesignerObject;
class JsonNode;
class UIManager;
class UIProject;

// What a screen's BindControls fills in: the designer objects that play a
// part in the screen base's own behaviour.
struct UICreateContext {
    DesignerObject* Focus = nullptr;
    DesignerObject* Anchor = nullptr;
    DesignerObject* DragDrop = nullptr;
    DesignerObject* Close = nullptr;
    DesignerObject* Ok = nullptr;
    DesignerObject* Cancel = nullptr;
    DesignerObject* Yes = nullptr;
    DesignerObject* No = nullptr;
    UI* MessageBox = nullptr;
};

// One queued message-box request.
struct MessageBoxRequest {
    std::string Caption;
    std::string Text;
    int UserValue = 0;
    int Buttons = 0;
    // The box disables the opener's chain of screens while it shows.
    bool Modal = true;
};

class UI {
public:
    // Flag bits.
    static constexpr int kCanActivate = 1;
    static constexpr int kKeptInFront = 2;
    static constexpr int kNeverRaised = 4;
    static constexpr int kLoadedFlags = 9;

    // Dialog results.
    enum Result { kNone = 0, kOk = 1, kCancel = 2, kYes = 3, kNo = 4 };

    explicit UI(std::string name);
    UI(const UI&) = delete;
    UI& operator=(const UI&) = delete;

    // Placement serialisation is not used: answers false.
    virtual bool Serialize(JsonNode& node, bool write);
    // Closes the screen once: hides it, unloads it, destroys its child
    // screens, leaves its parent and queues it for deletion by the manager.
    virtual void Destroy();
    virtual const char* GetClassName() const = 0;
    virtual UI* CreateInstance() const = 0;
    virtual bool IsDialog() const;
    virtual ~UI();
    virtual void BindControls(UICreateContext& context);
    virtual void OnUnload();
    virtual void Update(float seconds);
    virtual void OnActivate(bool active);
    virtual void OnVisibleChanged(bool visible);
    virtual void OnEnabledChanged(bool enabled);
    virtual void OnMoved(int oldX, int oldY, int newX, int newY);
    virtual void MessageBoxPrepare(MessageBoxRequest& request, bool& accept);
    virtual void MessageBoxResult(const MessageBoxRequest& request, int result);
    virtual void OnMessageBoxResult(UI* closed, int result);
    virtual void OnEvent(const UIEvent& event, bool& handled);
    virtual void OnWindowMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, bool& handled);
    virtual void OnResize(int desktopWidth, int desktopHeight);
    virtual void OnClick(ControlBase* control);
    virtual void OnDrag(ControlBase* control, int dx, int dy);
    virtual void OnGroupShow(UI* other, bool& veto);
    virtual UI* CreateMessageBox();

    bool LoadLayout(const std::string& fileName);
    // Asks for a message box: the screen's box (made by CreateMessageBox on
    // first use and kept as a child screen; nothing happens without one)
    // shows the request at once when it is hidden, else the request waits in
    // the queue. A request equal to a queued one or to the one showing is
    // dropped. `modal` disables the screen's chain while the box shows.
    void ShowMessageBox(const std::string& caption, const std::string& text, int buttons, int userValue,
                        bool modal);
    void SetVisible(bool show);
    void ShowModal(bool disableAncestors);
    void Activate(bool active);
    void BringToFront(UI* above);
    void SetEnabledState(bool enable);

    bool IsActive() const;
    bool TestFlag(int mask) const { return (flags_ & mask) != 0; }
    bool OwnsControl(const ControlBase* control) const;
    void GetPosition(int& x, int& y) const;
    void SetPosition(int x, int y);
    void SetAnchorPoint(int x, int y);
    void SetClientSize(int width, int height);
    void Align(int hAlign, int vAlign);

    const std::string& GetName() const { return name_; }
    const std::string& GetLayoutFile() const { return layoutFile_; }
    UI* GetParent() const { return parent_; }
    void SetParent(UI* parent) { parent_ = parent; }
    UIList& GetChildren() { return *children_; }
    UIManager* GetManager() const { return manager_; }
    UIProject& GetProject() const { return *project_; }
    const UICreateContext& GetCreateContext() const { return context_; }
    // The screen's message box (what BindControls named), cleared when it
    // leaves this screen's child list.
    UI* GetMessageBox() const { return context_.MessageBox; }
    void ClearMessageBox() { context_.MessageBox = nullptr; }
    bool IsVisible() const { return visible_; }
    bool IsEnabled() const { return enabled_; }
    bool IsModal() const { return modal_; }
    bool IsLoaded() const { return loaded_; }
    bool IsDestroyed() const { return destroyed_; }
    // Whether the next Update gets a time step of 0; cleared as it is read.
    bool TakeFirstUpdate();
    int GetResult() const { return result_; }
    int GetFlags() const { return flags_; }
    void SetFlags(int flags) { flags_ = flags; }
    void GetAnchorPoint(int& x, int& y) const;
    void GetClientSize(int& width, int& height) const;

    int HAlign = 0;
    int VAlign = 0;

protected:
    // Requests for this screen's message box, taken one at a time as the
    // box closes.
    std::deque<MessageBoxRequest> messageBoxQueue_;
    int result_ = kNone;

private:
    // A dialog button's own click handler with the owner it was bound with.
    struct SavedClick {
        HandlerOwner owner;
        TypedHandler<> click;
    };

    void ResetPlacement();
    // Takes the first queued request into the box and shows it, unless
    // MessageBoxPrepare drops it.
    void ShowNextMessageBox(UI* box);
    void BindCreateContext();
    void TakeOverClick(DesignerObject* button, SavedClick& saved);
    bool InProject(const DesignerObject* object) const;
    void ReEnableAncestors();
    void LayoutBoundingBox();
    void ClampToDesktop(int& x, int& y) const;

    std::string name_;
    UI* parent_ = nullptr;
    UIList* children_;
    UIManager* manager_;
    UIProject* project_;
    UICreateContext context_;
    bool visible_ = false;
    bool enabled_ = false;
    bool modal_ = false;
    int anchorX_ = 0;
    int anchorY_ = 0;
    int clientWidth_ = 0;
    int clientHeight_ = 0;
    int flags_ = 0;
    std::string layoutFile_;
    std::vector<bool> savedEnabled_;
    bool loaded_ = false;
    bool destroyed_ = false;
    bool firstUpdatePending_ = false;
    SavedClick savedClose_;
    SavedClick savedOk_;
    SavedClick savedCancel_;
    SavedClick savedYes_;
    SavedClick savedNo_;
};
