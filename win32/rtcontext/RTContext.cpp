/*
 * Feeds the view's input, frames and size changes to the toolkit and takes focus changes and
 * loaded images back through callbacks. MakeCurrent publishes the context's parts as globals, and
 * CreateStartScreens starts the device and makes the screens through an installed hook. Presses,
 * moves and releases go to the screens first and reach the controls when no screen took them,
 * while keys go to the controls first. Tick runs Advance and Draw, and both do nothing between
 * Suspend and Resume.
 */
#include "rtcontext/RTContext.h"

#include "clipboard/ClipboardService.h"
#include "controls/EditBase.h"
#include "cslock/CS_Lock.h"
#include "desktop/DesktopManager.h"
#include "font/ShapeFontWin32Ex.h"
#include "image/Image.h"
#include "plat/clock.h"
#include "render/GLES2RenderDevice.h"
#include "rtcontext/CustomUIManager.h"
#include "texturecache/TextureCache.h"
#include "ui/UI.h"
#include "ui/UIEvent.h"

namespace {

// The context lock and the globals it guards.
CS_Lock& ContextLock() {
    static CS_Lock lock;
    return lock;
}
RTContext* currentContext = nullptr;
int dragThreshold = 10;

void IgnoreCaret(ControlBase*, int) {}
void IgnoreContextMenu(ControlBase*) {}

}  // namespace

RTContext::FontMaker& RTContext::MakeFont() {
    static FontMaker maker;
    return maker;
}

RTContext::StartScreensHook& RTContext::StartScreens() {
    static StartScreensHook hook;
    return hook;
}

RTContext::LayoutHook& RTContext::LayoutMainUI() {
    static LayoutHook hook;
    return hook;
}

RTContext::CloseQuestionHook& RTContext::CloseQuestion() {
    static CloseQuestionHook hook;
    return hook;
}

RTContext::RTContext(int topOffset, int bottomReserve) : RTContext(topOffset, bottomReserve, nullptr) {}

RTContext::RTContext(int topOffset, int bottomReserve, std::unique_ptr<RenderDevice> device)
    : device_(device ? std::move(device) : std::make_unique<GLES2RenderDevice>()),
      topOffset_(topOffset),
      bottomReserve_(bottomReserve) {
    cache_ = std::make_unique<TextureCache>();
    // The callback holds this context's address, so the destructor removes it before the parts are
    // freed. Images loaded later are scaled through it.
    cache_->SetNotification([this](int event, Image* image) { OnImageLoaded(event, image); });
    manager_ = std::make_unique<CustomUIManager>();
    manager_->GetDesktop()->OnFocus = &RTContext::OnFocusChanged;
    manager_->GetDesktop()->OnCaret = &IgnoreCaret;
    clipboard_ = CreateClipboardService();
    clipboard_->SetContextHook(&IgnoreContextMenu);
}

// Globals and callbacks go first, so a focus change during the teardown no longer reaches
// FocusChanged. The explicit resets then fix the order: left to the member declarations, the cache
// would be freed before the manager.
RTContext::~RTContext() {
    ForgetGlobals();
    cache_->SetNotification(nullptr);
    manager_->GetDesktop()->OnFocus = nullptr;
    manager_->GetDesktop()->OnCaret = nullptr;
    clipboard_->SetContextHook(nullptr);
    manager_.reset();
    clipboard_.reset();
    cache_.reset();
    device_.reset();
}

// The toolkit's current device, manager and cache point into this context
// while it is current: they are cleared with it, so nothing is left pointing
// at freed objects.
void RTContext::ForgetGlobals() {
    CS_LOCK_SCOPE(ContextLock());
    // Each global is compared before it is cleared, so a context made current since then keeps its
    // own pointers.
    if (RenderDevice::GetCurrent() == device_.get()) RenderDevice::SetCurrent(nullptr);
    if (UIManager::GetCurrent() == manager_.get()) UIManager::SetCurrent(nullptr);
    if (TextureCache::GetCurrent() == cache_.get()) TextureCache::SetCurrent(nullptr);
    if (currentContext == this) currentContext = nullptr;
}

void RTContext::MakeCurrent() {
    CS_LOCK_SCOPE(ContextLock());
    RenderDevice::SetCurrent(device_.get());
    UIManager::SetCurrent(manager_.get());
    TextureCache::SetCurrent(cache_.get());
    // Cut, not rounded: a vertical scale of 1.25 gives 12. SetScale alone does not change the
    // threshold; the next MakeCurrent does.
    dragThreshold = static_cast<int>(scaleY_ * 10.0f);
    currentContext = this;
}

RTContext* RTContext::Get() {
    CS_LOCK_SCOPE(ContextLock());
    return currentContext;
}

UI* RTContext::GetMainFrameUI() {
    RTContext* context = Get();
    return context != nullptr ? context->mainFrame_ : nullptr;
}

int RTContext::GetDragThreshold() {
    CS_LOCK_SCOPE(ContextLock());
    return dragThreshold;
}

void RTContext::SetScale(float horizontal, float vertical) {
    scaleX_ = horizontal;
    scaleY_ = vertical;
}

// The window is kept for Resume. The device is initialised before Resize gives it a size and
// fonts, and the hook runs after both. The clock starts last, so the time spent making screens is
// not counted in the first update.
void RTContext::CreateStartScreens(int width, int height, plat::WindowId window) {
    window_ = window;
    device_->Init(reinterpret_cast<void*>(static_cast<std::uintptr_t>(window)));
    Resize(width, height, true);
    if (StartScreens()) StartScreens()(*this);
    timePaused_ = false;
    lastFrame_ = plat::TimeGetTime();
}

void RTContext::Resize(int width, int height, bool force) {
    if (force) {
        cache_->ReleaseTextures();
        ResetFonts();
    }
    device_->SetSize(width, height);
    const RenderRect viewport{0, topOffset_, width, height - bottomReserve_};
    device_->SetViewport(&viewport);
    manager_->Resize(width, height);
    if (mainFrame_ != nullptr && LayoutMainUI()) LayoutMainUI()(*this, mainFrame_);
}

void RTContext::Advance() {
    if (suspended_) return;
    const std::uint32_t now = plat::TimeGetTime();
    // The unsigned difference survives a wrap of the millisecond counter: from 0xFFFFFFF0 to 0x10
    // it is 32, so 0.032 seconds.
    const float seconds = static_cast<float>(static_cast<std::uint32_t>(now - lastFrame_)) / 1000.0f;
    // While time is paused the manager still updates, with zero seconds. lastFrame_ moves on too,
    // so the pause is not added to the first step after it.
    manager_->Update(timePaused_ ? 0.0f : seconds);
    lastFrame_ = now;
}

void RTContext::Tick() {
    if (suspended_) return;
    // Draw tests the suspended flag again, so a handler that suspends the context during Advance
    // also stops this frame's drawing.
    Advance();
    Draw();
}

void RTContext::Draw() {
    if (suspended_) return;
    device_->Clear(ClearColor);
    device_->BeginFrame();
    manager_->Draw();
    device_->EndFrame();
}

void RTContext::StorePointer(int x, int y) {
    lastX_ = x;
    lastY_ = y - topOffset_;
}

namespace {

// Event values are integers, so the point travels as its address. It names a local of the calling
// handler, so a receiver that needs it later must copy it.
std::intptr_t PointValue(UIPoint& point) { return reinterpret_cast<std::intptr_t>(&point); }

}  // namespace

void RTContext::OnLButtonDown(int pointer, int x, int y) {
    if (pointer == 0) leftDown_ = true;
    StorePointer(x, y);
    UIPoint point{lastX_, lastY_};
    const bool handled = manager_->SendEvent({ui_event::kButtonDown, pointer, PointValue(point)});
    if (pointer == 0 && !handled) manager_->DispatchInput(ui_input::kLeftDown, &point);
}

void RTContext::OnMouseMove(int pointer, int x, int y) {
    StorePointer(x, y);
    UIPoint point{lastX_, lastY_};
    const bool handled = manager_->SendEvent({ui_event::kPointerMove, pointer, PointValue(point)});
    if (pointer == 0 && !handled) manager_->DispatchInput(ui_input::kPointerMove, &point);
}

void RTContext::OnLButtonUp(int pointer, int x, int y) {
    // Cleared before the event goes out, so an EndLostPress called from a handler finds no press
    // left to end.
    if (pointer == 0) leftDown_ = false;
    StorePointer(x, y);
    UIPoint point{lastX_, lastY_};
    const bool handled = manager_->SendEvent({ui_event::kButtonUp, pointer, PointValue(point)});
    if (pointer != 0) return;
    if (!handled) {
        manager_->DispatchInput(ui_input::kLeftUp, &point);
        return;
    }
    // A screen took the release: the control it pressed must not stay pressed.
    DesktopManager* desktop = manager_->GetDesktop();
    desktop->SetCapturedControl(nullptr);
    if (ControlBase* pressed = desktop->GetPressedControl()) pressed->Dragging = false;
    desktop->CancelPress();
}

void RTContext::EndLostPress() {
    if (!leftDown_) return;
    // Far outside the view: no control, row or card lies there to be clicked.
    constexpr int kNowhere = -(1 << 20);
    const int keptX = lastX_;
    const int keptY = lastY_;
    // StorePointer subtracts the offset, so it is added to y here and both stored coordinates
    // become -1048576. The last real position is then put back for GetLastPointer.
    OnLButtonUp(0, kNowhere, kNowhere + topOffset_);
    lastX_ = keptX;
    lastY_ = keptY;
}

void RTContext::OnLButtonDblClk(int pointer, int x, int y) {
    StorePointer(x, y);
    UIPoint point{lastX_, lastY_};
    if (pointer == 0) manager_->DispatchInput(ui_input::kLeftDoubleClick, &point);
}

void RTContext::OnRButtonDown(int button, int x, int y) {
    StorePointer(x, y);
    UIPoint point{lastX_, lastY_};
    if (button == 1) manager_->DispatchInput(ui_input::kRightDown, &point);
}

bool RTContext::OnMouseWheel(int x, int y, float steps) {
    StorePointer(x, y);
    UIPoint point{lastX_, lastY_};
    // The amount travels as hundredths of a step, cut to an integer: 1.5 steps become 150.
    return manager_->SendEvent({ui_event::kWheel, PointValue(point), static_cast<int>(steps * 100.0f)});
}

void RTContext::OnKeyDown(int key) {
    manager_->DispatchInput(ui_input::kKeyDown, nullptr, key);
    // Focus is read after the dispatch: a key that makes its control give up the focus goes on to
    // the screens as well, but not one whose control keeps it.
    if (manager_->GetDesktop()->GetFocusedControl() == nullptr) manager_->SendEvent({ui_event::kKeyDown, key, 0});
}

void RTContext::OnKeyUp(int key) {
    manager_->DispatchInput(ui_input::kKeyUp, nullptr, key);
    if (manager_->GetDesktop()->GetFocusedControl() == nullptr) manager_->SendEvent({ui_event::kKeyUp, key, 0});
}

bool RTContext::OnChar(const char* text) {
    const auto value = reinterpret_cast<std::intptr_t>(text);
    manager_->DispatchInput(ui_input::kChar, nullptr, value);
    return manager_->SendEvent({ui_event::kChar, value, 0});
}

void RTContext::PostEvent(int type, std::intptr_t a, std::intptr_t b) {
    DesktopManager* desktop = manager_->GetDesktop();
    // The focus is cleared at once, without the queue. With nothing focused, the event is queued
    // like the others.
    if (type == kClearFocusEvent && desktop->GetFocusedControl() != nullptr) {
        desktop->SetFocus(nullptr);
        return;
    }
    manager_->PostEvent(type, a, b);
}

bool RTContext::SendEvent(int type, std::intptr_t a, std::intptr_t b) {
    DesktopManager* desktop = manager_->GetDesktop();
    if (type == kClearFocusEvent && desktop->GetFocusedControl() != nullptr) {
        desktop->SetFocus(nullptr);
        return true;
    }
    return manager_->SendEvent({type, a, b});
}

void RTContext::Suspend() {
    if (suspended_) return;
    cache_->ReleaseTextures();
    device_->Release();
    suspended_ = true;
}

// Starts the device again on the stored window and takes the size from the device, not from the
// last Resize. Restarting the clock keeps the suspended time out of the next update.
void RTContext::Resume() {
    if (!suspended_) return;
    device_->Init(reinterpret_cast<void*>(static_cast<std::uintptr_t>(window_)));
    int width = 0;
    int height = 0;
    device_->GetSize(width, height);
    const RenderRect viewport{0, topOffset_, width, height - bottomReserve_};
    device_->SetViewport(&viewport);
    ResetFonts();
    suspended_ = false;
    lastFrame_ = plat::TimeGetTime();
}

// Old fonts are released and cleared before the new one is added, so repeated calls do not pile
// them up. The text scale is set before the device's own reset, and a null font is not added.
void RTContext::ResetFonts() {
    if (!device_) return;
    device_->ReleaseFonts();
    device_->ClearFonts();
    ShapeFont* font = MakeFont() ? MakeFont()() : NewShapeFontWin32Ex();
    if (font != nullptr) device_->AddFont(font);
    device_->SetTextScale(scaleX_, scaleY_);
    device_->ResetFonts(256, 256, 500);
}

void RTContext::OnFocusChanged(ControlBase* control) {
    if (RTContext* context = Get()) context->FocusChanged(control);
}

namespace {

// The target lies at or under `node` with a desktop link on every control of
// the way down (a control being detached has lost its link already).
bool LinkedDownTo(const ControlBase* node, const ControlBase* target) {
    // A missing link ends the search of the whole branch, so a child that still carries a link
    // under a detached panel is not found. The target is compared by address and never read.
    if (node->Desktop == nullptr) return false;
    if (node == target) return true;
    for (const ControlBase* child : node->Children)
        if (LinkedDownTo(child, target)) return true;
    return false;
}

}  // namespace

bool RTContext::OnDesktop(const ControlBase* control) const {
    DesktopManager* desktop = manager_ != nullptr ? manager_->GetDesktop() : nullptr;
    if (desktop == nullptr) return false;
    for (const ControlBase* attached : desktop->GetControls())
        if (LinkedDownTo(attached, control)) return true;
    return false;
}

void RTContext::FocusChanged(ControlBase* control) {
    if (control != nullptr) {
        focused_ = control;
        manager_->PostEvent(ui_event::kFocusChanged, reinterpret_cast<std::intptr_t>(control), 0);
        return;
    }
    // An edit of a negative input type keeps its place as the focused control
    // while the focus is gone (it takes text from elsewhere), unless it is
    // leaving the desktop, after which nothing may point at it. Whether it is
    // still there is asked of the desktop's own controls (by address only, so
    // a control already freed is never touched): a control deep under a
    // detached one may still carry its desktop link.
    if (focused_ != nullptr && OnDesktop(focused_)) {
        // The cast reads the object itself, so it has to come after OnDesktop has found the
        // control still attached.
        const auto* edit = dynamic_cast<const EditBase*>(focused_);
        if (edit != nullptr && edit->InputType < 0) return;
    }
    manager_->PostEvent(ui_event::kFocusChanged, 0, reinterpret_cast<std::intptr_t>(focused_));
    focused_ = nullptr;
}

void RTContext::OnImageLoaded(int event, Image* image) {
    if (event != 0 || image == nullptr || image->IsScaleExempt()) return;
    if (scaleX_ == 1.0f || scaleY_ == 1.0f) return;
    // Adding 0.5 before the cut rounds to the nearest pixel: a width of 35 at 1.25 is 43.75 and
    // becomes 44.
    const int width = static_cast<int>(static_cast<float>(image->GetWidth()) * scaleX_ + 0.5f);
    const int height = static_cast<int>(static_cast<float>(image->GetHeight()) * scaleY_ + 0.5f);
    image->Rescale(width, height, true);
}
