// The first screen of the OpenGL view and the frame of the strategy builder:
// a top bar with four buttons above the content area that the other screens
// centre themselves in. It names itself as the run-time context's main frame
// when it binds its layout.
#pragma once

#include <functional>

#include "screens/CustomUI.h"

class ClosePlan;
class MainUI;

class MainFrameUI : public CustomUI {
public:
    MainFrameUI() : mainUI_(this) {}
    // The run-time context forgets the frame when it is this one.
    ~MainFrameUI() override;

    const char* ClassName() const override { return "MainFrameUI"; }
    UI* Create() const override { return new MainFrameUI(); }
    std::string LayoutFile() const override;
    void BindControls(UICreateContext& context) override;
    // Below the top bar while the frame is visible, from the bar's top
    // otherwise, down to the base panel's bottom; without a top bar the base
    // panel's rectangle, else the view.
    void GetContentRect(ScreenRect& out) const override;
    // When shown: the building-block screen is shown and fitted below the bar.
    void OnVisibleChanged(bool visible) override;

    // The building-block screen, made, loaded (hidden) and added to the
    // frame's screens on first use; none when its layout cannot be read.
    MainUI* GetMainUI();
    // Fits the building-block screen to the content area below the top bar.
    void LayoutMainUI();
    // Before the program closes: the building-block screen's question about
    // an unsaved strategy; false (取消) keeps the program open, else its
    // dialog and its save go into `plan`.
    bool AskClose(ClosePlan& plan);
    // NewButton: a new strategy on the building-block screen.
    void OnNew(ControlBase* control);

    ControlBase* GetTopPanel() const { return topPanel_; }
    ControlBase* GetNewButton() const { return newButton_; }
    ControlBase* GetRunButton() const { return runButton_; }
    ControlBase* GetSubscribeButton() const { return subscribeButton_; }
    ControlBase* GetBindButton() const { return bindButton_; }

private:
    ControlBase* Find(const char* name) const;
    ControlBase* BindButton(const char* name);
    // The commands that this frame leaves without an action.
    void OnRun(ControlBase*) {}
    void OnSubscribe(ControlBase*) {}
    void OnBind(ControlBase*) {}

    ControlBase* topPanel_ = nullptr;
    ControlBase* newButton_ = nullptr;
    ControlBase* runButton_ = nullptr;
    ControlBase* subscribeButton_ = nullptr;
    ControlBase* bindButton_ = nullptr;
    ChildScreenHolder<MainUI> mainUI_;
};
