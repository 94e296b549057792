/*
 * Connects the frame's layout to its code and keeps the building-block screen fitted under the top
 * bar. BindControls looks the controls up by name, stores them and registers the frame with the
 * run-time context. Showing the frame then shows the inner screen and lays it out from
 * GetContentRect.
 */
#include "screens/MainFrameUI.h"

#include "controls/ControlBase.h"
#include "designer/DesignerObject.h"
#include "globals/ProgramValues.h"
#include "project/UIProject.h"
#include "rtcontext/RTContext.h"
#include "screens/MainUI.h"
#include "ui/UIManager.h"

MainFrameUI::~MainFrameUI() {
    RTContext* runtime = RTContext::Get();
    // The comparison leaves another frame's registration alone.
    if (runtime != nullptr && runtime->GetMainFrame() == this) runtime->SetMainFrame(nullptr);
}

std::string MainFrameUI::LayoutFile() const { return BaseFolderFile("mainframeui.xml"); }

ControlBase* MainFrameUI::Find(const char* name) const {
    const DesignerObject* object = GetProject().FindObject(name);
    return object != nullptr ? object->GetControl() : nullptr;
}

ControlBase* MainFrameUI::BindButton(const char* name) {
    ControlBase* button = Find(name);
    // Sets only the owner; the caller binds the click. A button absent from the layout stays null
    // and is skipped.
    if (button != nullptr) button->Handlers.Owner = this;
    return button;
}

void MainFrameUI::BindControls(UICreateContext& context) {
    CustomUI::BindControls(context);
    topPanel_ = Find("TopPanel");
    if (topPanel_ != nullptr) {
        // Drops whatever handlers the panel had before this frame becomes the owner.
        topPanel_->Handlers = EventHandlers{};
        topPanel_->Handlers.Owner = this;
    }
    if ((newButton_ = BindButton("NewButton")) != nullptr) newButton_->Handlers.Click.Bind(&MainFrameUI::OnNew);
    if ((runButton_ = BindButton("RunButton")) != nullptr) runButton_->Handlers.Click.Bind(&MainFrameUI::OnRun);
    if ((subscribeButton_ = BindButton("SubscribeButton")) != nullptr) {
        subscribeButton_->Handlers.Click.Bind(&MainFrameUI::OnSubscribe);
    }
    if ((bindButton_ = BindButton("BindButton")) != nullptr) bindButton_->Handlers.Click.Bind(&MainFrameUI::OnBind);
    if (DesignerObject* base = GetProject().FindObject("BasePanel")) context.Anchor = base;
    SetFlags(GetFlags() | kKeptInFront);
    if (RTContext* runtime = RTContext::Get()) runtime->SetMainFrame(this);
}

void MainFrameUI::GetContentRect(ScreenRect& out) const {
    const ControlBase* base = GetBasePanel();
    if (topPanel_ == nullptr) {
        if (base != nullptr) {
            out = ScreenRect{base->Left, base->Top, base->Left + base->Width, base->Top + base->Height};
        } else {
            CustomUI::GetContentRect(out);
        }
        return;
    }
    out.left = topPanel_->Left;
    out.right = topPanel_->Left + topPanel_->Width;
    // With a bar at top 0 and height 40, content starts at 40 while the frame is visible and at 0
    // while hidden. Without a base panel the height is 0.
    out.top = IsVisible() ? topPanel_->Top + topPanel_->Height : topPanel_->Top;
    out.bottom = base != nullptr ? base->Top + base->Height : out.top;
}

MainUI* MainFrameUI::GetMainUI() { return mainUI_.Get(); }

void MainFrameUI::OnVisibleChanged(bool visible) {
    if (!visible) return;
    MainUI* main = GetMainUI();
    if (main == nullptr) return;
    main->SetVisible(true);
    LayoutMainUI();
}

void MainFrameUI::LayoutMainUI() {
    MainUI* main = GetMainUI();
    if (main == nullptr) return;
    ScreenRect content;
    GetContentRect(content);
    main->ResizeIfLoaded(content.right - content.left, content.bottom - content.top);
    main->MoveTo(content.left, content.top);
    // Comes last, after the new size and position have been passed on.
    main->OnLayout();
}

bool MainFrameUI::AskClose(ClosePlan& plan) {
    // A screen never made holds no strategy.
    MainUI* main = mainUI_.Peek();
    // With no screen the answer is true, so closing goes on and the plan is left untouched.
    return main == nullptr || main->AskClose(plan);
}

void MainFrameUI::OnNew(ControlBase*) {
    // May create the screen on this first use; if that fails, the click does nothing.
    if (MainUI* main = GetMainUI()) main->NewAssembly();
}
