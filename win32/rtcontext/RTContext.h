// RTContext: joins one OpenGL ES view to the UI toolkit. It owns the render
// device, the root screen manager, the texture cache and the clipboard
// service, keeps the view's scale, turns the view window's input into toolkit
// input and screen events, and draws one frame per Tick.
//
// The view (GameForm) owns the program's only context. The current context,
// the toolkit's current device, manager and cache and the drag threshold are
// globals written under the context lock; everything else is UI-thread only.
#pragma once

#include "asynctask/RefCountable.h"
#include "plat/window.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class ClipboardService;
class ClosePlan;
class ControlBase;
class CustomUIManager;
class Image;
class RenderDevice;
class ShapeFont;
class TextureCache;
class UI;

// The screen event that takes the keyboard focus away from the toolkit.
constexpr int kClearFocusEvent = 1;

class RTContext : public RefCountable {
public:
    // Makes the start screens (the message box and the main frame) once the
    // device exists; the screens' own code installs it.
    using StartScreensHook = std::function<void(RTContext& context)>;
    // Lays the main frame's screens out again after a resize.
    using LayoutHook = std::function<void(RTContext& context, UI* mainFrame)>;
    // Asks the main frame's screens, before the program closes, about work
    // they would lose; false (取消) keeps the program open. The answer takes
    // effect only once the close is certain: its dialog and its save go into
    // `plan`.
    using CloseQuestionHook = std::function<bool(RTContext& context, UI* mainFrame, ClosePlan& plan)>;

    // Builds the OpenGL ES 2 render device, the texture cache, the root
    // manager and the clipboard service.
    RTContext(int topOffset, int bottomReserve);
    // The same on a device the caller hands over (the recording device of
    // the logic tests); a null device gets the OpenGL ES 2 one.
    RTContext(int topOffset, int bottomReserve, std::unique_ptr<RenderDevice> device);
    ~RTContext() override;
    RTContext(const RTContext&) = delete;
    RTContext& operator=(const RTContext&) = delete;

    // Under the context lock: this context's device, manager and cache become
    // the toolkit's current ones, the drag threshold int(vertical scale x 10)
    // and this the current context.
    void MakeCurrent();
    static RTContext* Get();
    // The current context's main frame, or null.
    static UI* GetMainFrameUI();
    // Pixels a press may move and still count as a click.
    static int GetDragThreshold();

    void CreateStartScreens(int width, int height, plat::WindowId window);
    void Resize(int width, int height, bool force);
    // One frame: update every screen, clear, draw the desktop, end the frame.
    // Swapping the buffers is the host's. Nothing while suspended.
    void Tick();
    // A frame's drawing without its update (Tick is Advance, then Draw).
    void Draw();
    // A frame's update without its drawing: queued events reach the screens
    // and every screen moves on by the time since the last frame.
    void Advance();

    // Pointer input in view coordinates (y from the window's top).
    void OnLButtonDown(int pointer, int x, int y);
    void OnMouseMove(int pointer, int x, int y);
    void OnLButtonUp(int pointer, int x, int y);
    // The view lost the pointer in the middle of a press (a message box took
    // it, so its release never comes): the press ends with a release nowhere,
    // so drags and list scrolls end and nothing is clicked.
    void EndLostPress();
    void OnLButtonDblClk(int pointer, int x, int y);
    void OnRButtonDown(int button, int x, int y);
    bool OnMouseWheel(int x, int y, float steps);
    void OnKeyDown(int key);
    void OnKeyUp(int key);
    bool OnChar(const char* text);

    // Screen events without a target screen. Event 1 clears the toolkit's
    // focus instead of going out (SendEvent then answers true).
    void PostEvent(int type, std::intptr_t a, std::intptr_t b);
    bool SendEvent(int type, std::intptr_t a, std::intptr_t b);

    void Suspend();
    void Resume();
    void PauseTime(bool paused) { timePaused_ = paused; }
    bool IsTimePaused() const { return timePaused_; }
    bool IsSuspended() const { return suspended_; }
    void ResetFonts();

    // The desktop manager's focus-change callback and the texture cache's
    // image callback.
    static void OnFocusChanged(ControlBase* control);
    void FocusChanged(ControlBase* control);
    // The control is one of the desktop's attached controls or lies inside
    // one, linked to the desktop all the way down.
    bool OnDesktop(const ControlBase* control) const;
    void OnImageLoaded(int event, Image* image);

    void SetScale(float horizontal, float vertical);
    float GetScaleX() const { return scaleX_; }
    float GetScaleY() const { return scaleY_; }
    RenderDevice* GetRenderDevice() const { return device_.get(); }
    CustomUIManager* GetManager() const { return manager_.get(); }
    TextureCache* GetTextureCache() const { return cache_.get(); }
    ClipboardService* GetClipboard() const { return clipboard_.get(); }
    ControlBase* GetFocusedControl() const { return focused_; }
    plat::WindowId GetWindow() const { return window_; }
    UI* GetMainFrame() const { return mainFrame_; }
    // The main frame's BindControls names itself here.
    void SetMainFrame(UI* frame) { mainFrame_ = frame; }
    void GetLastPointer(int& x, int& y) const {
        x = lastX_;
        y = lastY_;
    }
    int GetTopOffset() const { return topOffset_; }

    std::uint32_t ClearColor = 0xF9F9F9;

    // Makes the glyph source ResetFonts gives the device: the program's font
    // (ShapeFontWin32Ex) unless set; logic tests set fixed glyph metrics.
    using FontMaker = std::function<ShapeFont*()>;
    static FontMaker& MakeFont();

    static StartScreensHook& StartScreens();
    static LayoutHook& LayoutMainUI();
    static CloseQuestionHook& CloseQuestion();

private:
    void StorePointer(int x, int y);
    void ForgetGlobals();

    std::unique_ptr<RenderDevice> device_;
    std::unique_ptr<CustomUIManager> manager_;
    std::unique_ptr<TextureCache> cache_;
    std::unique_ptr<ClipboardService> clipboard_;
    float scaleX_ = 1.0f;
    float scaleY_ = 1.0f;
    int lastX_ = 0;
    int lastY_ = 0;
    bool leftDown_ = false;
    std::uint32_t lastFrame_ = 0;
    plat::WindowId window_ = plat::kNoWindow;
    ControlBase* focused_ = nullptr;
    UI* mainFrame_ = nullptr;
    int topOffset_ = 0;
    int bottomReserve_ = 0;
    bool timePaused_ = false;
    bool suspended_ = false;
};
