// The program's message box inside the OpenGL view: a centred panel with an
// HTML text and one of four button sets (0 OK; 1 OK and Cancel; 2 Yes and
// No; 3 none). Its design layout is stretched to the view at every resize,
// it grows upward with its text, fades in when shown and fades out before it
// hides and reports the clicked button.
#pragma once

#include "canvas/PackedColor.h"
#include "ui/MessageBoxUI.h"

#include <string>

class ControlBase;
class HTMLViewer;
class UI_FadeCtrl;

class CMessageBoxUI : public MessageBoxUI {
public:
    CMessageBoxUI();
    ~CMessageBoxUI() override;

    // "messageboxui.xml" in the base folder.
    static std::string GetLayoutFile();

    const char* GetClassName() const override { return "CMessageBoxUI"; }
    UI* CreateInstance() const override { return new CMessageBoxUI(); }
    void BindControls(UICreateContext& context) override;
    void Update(float seconds) override;
    void OnActivate(bool active) override;
    void OnVisibleChanged(bool visible) override;
    void OnEvent(const UIEvent& event, bool& handled) override;
    void OnResize(int width, int height) override;
    void OnClick(ControlBase* control) override;
    // A box has no box of its own.
    UI* CreateMessageBox() override { return nullptr; }

    void SetText(const std::string& text);
    void PaintBackdrop(ControlBase* panel);

    HTMLViewer* GetViewer() const { return viewer_; }
    ControlBase* GetControl(const char* name) const;
    UI_FadeCtrl* GetFadeCtrl() const { return fade_; }
    int GetTextOffset() const { return textOffset_; }

private:
    ControlBase* Bind(const char* name);
    ControlBase* ButtonOf(const DesignerObject* object) const;
    void ShowButtons();
    void ScaleToView(int width, int height);
    void Wheel(const UIEvent& event, bool& handled);
    void Cancel(bool& handled);

    ControlBase* topPanel_ = nullptr;
    ControlBase* boardPanel_ = nullptr;
    ControlBase* bottomPanel_ = nullptr;
    ControlBase* basePanel_ = nullptr;
    ControlBase* separator1_ = nullptr;
    ControlBase* separator2_ = nullptr;
    ControlBase* okButton_ = nullptr;
    HTMLViewer* viewer_ = nullptr;
    int textOffset_ = 0;
    int okDesignedLeft_ = 0;
    UI_FadeCtrl* fade_;
    bool scaledOnce_ = false;
    // The BasePanel's colour: the backdrop paints it over the whole surface,
    // so the panel itself draws none (it would dim its own area twice).
    ColorRGBA backdrop_{0.0f, 0.0f, 0.0f, 0.0f};
};
