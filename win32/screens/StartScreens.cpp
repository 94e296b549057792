/*
 * Creates the two start screens and hands them to the run-time context through three function
 * hooks. The resize and close hooks get a plain UI pointer and act only when it really is the main
 * frame.
 */
#include "screens/StartScreens.h"

#include "rtcontext/ClosePlan.h"
#include "rtcontext/RTContext.h"
#include "screens/CMessageBoxUI.h"
#include "screens/MainFrameUI.h"

void CreateStartScreens(RTContext&) {
    auto* box = new CMessageBoxUI();
    if (!box->LoadLayout(CMessageBoxUI::GetLayoutFile())) box->Destroy();
    auto* frame = new MainFrameUI();
    frame->Load(true);  // a failed load destroys the frame; the manager deletes it
}

void LayoutMainFrameScreens(RTContext&, UI* mainFrame) {
    if (auto* frame = dynamic_cast<MainFrameUI*>(mainFrame)) frame->LayoutMainUI();
}

bool AskCloseScreens(RTContext&, UI* mainFrame, ClosePlan& plan) {
    auto* frame = dynamic_cast<MainFrameUI*>(mainFrame);
    // Without a main frame there is nobody to ask, so closing goes ahead.
    return frame == nullptr || frame->AskClose(plan);
}

void InstallStartScreens() {
    RTContext::StartScreens() = &CreateStartScreens;
    RTContext::LayoutMainUI() = &LayoutMainFrameScreens;
    RTContext::CloseQuestion() = &AskCloseScreens;
}
