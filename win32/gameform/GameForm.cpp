#include "gameform/GameForm.h"

#include "controls/EditBase.h"
#include "desktop/DesktopManager.h"
#include "editor/PythonForm.h"
#include "gameform/EglViewSurface.h"
#include "plat/clock.h"
#include "plat/debug.h"
#include "plat/dialog.h"
#include "plat/ime.h"
#include "plat/ui_queue.h"
#include "plat/unicode.h"
#include "render/GLES2RenderDevice.h"
#include "rtcontext/CustomUIManager.h"
#include "rtcontext/ClosePlan.h"
#include "rtcontext/RTContext.h"
#include "ui/UIEvent.h"
#include "wickcenter/ServiceReplies.h"
#include "wickcenter/WickCenter.h"

#include <algorithm>
#include <memory>

GameForm* GlobalGameForm = nullptr;

namespace {

constexpr const char* kBacktestTitle = "Python回測";
constexpr const char* kCompositionFace = "微軟正黑體";

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

std::string BacktestCode() { return GlobalWickCenter != nullptr ? GlobalWickCenter->backtestCode.Get() : std::string(); }
std::string BacktestName() { return GlobalWickCenter != nullptr ? GlobalWickCenter->backtestName.Get() : std::string(); }

}  // namespace

bool ViewClientSize(void* window, int& width, int& height) {
    const plat::Rect client = plat::GetClientRect(static_cast<plat::WindowId>(reinterpret_cast<std::uintptr_t>(window)));
    width = client.Width();
    height = client.Height();
    return width > 0 && height > 0;
}

GameForm::SaveDialogHook& GameForm::SaveBacktestCodeDialog() {
    static SaveDialogHook hook;
    return hook;
}

GameForm::NameDialogHook& GameForm::StrategyNameDialog() {
    static NameDialogHook hook;
    return hook;
}

GameForm::GameForm(plat::WindowId parent, std::unique_ptr<ViewSurface> surface, std::unique_ptr<RenderDevice> device)
    : surface_(surface ? std::move(surface) : std::make_unique<EglViewSurface>()) {
    if (!device) {
        auto gles = std::make_unique<GLES2RenderDevice>();
        gles->SetWindowSizeQuery(&ViewClientSize);
        device = std::move(gles);
    }
    context_ = new RTContext(0, 0, std::move(device));
    GlobalGameForm = this;
    if (!Create(parent, 2)) return;
    SetUpEgl();
    MakeCurrent();
    const unsigned screenWidth = static_cast<unsigned>(plat::GetScreenSize().x);
    if (screenWidth > 0) {
        const float scale = static_cast<float>(ScaleForDpi(screenWidth)) / static_cast<float>(screenWidth);
        context_->SetScale(scale, scale);
        context_->MakeCurrent();
    }
    const plat::Rect client = plat::GetClientRect(parent);
    context_->CreateStartScreens(client.Width(), client.Height(), window);
    DesktopManager* desktop = context_->GetManager()->GetDesktop();
    keptFocusHook_ = desktop->OnFocus;
    desktop->OnFocus = &GameForm::OnToolkitFocus;
    plat::SetTimer(window, kRedrawTimer, kRedrawMs);
}

GameForm::~GameForm() {
    deleteOnClose = false;
    GameForm::Close();
    if (GlobalGameForm == this) GlobalGameForm = nullptr;
}

bool GameForm::SetUpEgl() {
    if (surface_->IsSetUp()) return true;
    if (surface_->SetUp(window)) return true;
    // The view then draws nothing; the one line says why.
    plat::DebugOutput("GameForm: OpenGL view not set up: " + surface_->LastError());
    return false;
}

void GameForm::TearDownEgl() { surface_->TearDown(); }

void GameForm::MakeCurrent() {
    if (context_ != nullptr) context_->MakeCurrent();
    surface_->MakeCurrent();
    redrawNeeded_ = true;
    workSinceFrame_ = true;
}

void GameForm::DrawFrame() {
    if (!surface_->IsSetUp() || drawing_ || context_ == nullptr) return;
    drawing_ = true;
    // With no message turned into toolkit work since the last frame (the
    // redraw timer's frame, or one the toolkit asked for), the frame may show
    // what the window shows already.
    const bool mayRepeat = !workSinceFrame_ && shownFrameKnown_;
    MakeCurrent();
    workSinceFrame_ = false;
    // A view off the screen (another page shown, or the main window hidden
    // behind the login) only moves its screens on. Drawn in software, its
    // frames took most of a core twice a second while nobody could see them,
    // and the member's clicks and keys waited behind them.
    offScreen_ = !plat::IsWindowVisible(window);
    context_->Advance();
    if (offScreen_) {
        shownFrameKnown_ = false;
    } else if (!mayRepeat || !RepeatsShownFrame()) {
        // An idle page's half-second frames showed the same picture each
        // time and were rasterised in software all the same: about 5 % of a
        // core with nothing changing. A frame in which only a caret blinked
        // (learnt from the dry frame just drawn) redraws the caret's own
        // rectangle alone (6 % of a core, whole).
        RenderDevice* device = context_->GetRenderDevice();
        RenderRect damage;
        const bool caretsAlone = mayRepeat && CaretsAloneChanged(damage);
        if (caretsAlone) device->SetDamage(&damage);
        context_->Draw();
        if (caretsAlone) device->SetDamage(nullptr);
        surface_->SwapBuffers();
        shownFrame_ = device->GetFrameDigest();
        shownFrameKnown_ = true;
        NoteShownCarets();
    }
    drawing_ = false;
}

bool GameForm::RepeatsShownFrame() {
    RenderDevice* device = context_->GetRenderDevice();
    if (device == nullptr || !device->BeginDryFrame()) return false;
    context_->Draw();
    device->EndDryFrame();
    return device->GetFrameDigest() == shownFrame_;
}

void GameForm::NoteShownCarets() {
    const RenderDevice* device = context_->GetRenderDevice();
    shownCaretsKnown_ = device != nullptr && surface_->KeepsBackBuffer();
    if (!shownCaretsKnown_) return;
    shownWithoutCarets_ = device->GetDigestWithoutCarets();
    shownHasCaret_ = device->GetCaretRect(shownCaretRect_);
}

bool GameForm::CaretsAloneChanged(RenderRect& damage) const {
    const RenderDevice* device = context_->GetRenderDevice();
    if (!shownCaretsKnown_ || device == nullptr || device->GetDigestWithoutCarets() != shownWithoutCarets_) return false;
    RenderRect drawn;
    const bool hasCaret = device->GetCaretRect(drawn);
    if (!hasCaret && !shownHasCaret_) return false;
    damage = !shownHasCaret_ ? drawn : !hasCaret ? shownCaretRect_ : BoundingRect(drawn, shownCaretRect_);
    return true;
}

void GameForm::OnToolkitFocus(ControlBase* control) {
    GameForm* view = GlobalGameForm;
    if (view == nullptr) return;
    // Keys must reach this window while a toolkit edit has the focus.
    if (control != nullptr && view->context_ != nullptr) plat::SetFocus(view->context_->GetWindow());
    if (view->keptFocusHook_ != nullptr) view->keptFocusHook_(control);
}

void GameForm::OnCharUnit(char16_t unit) {
    // A character outside the BMP comes as two units: join them first.
    char32_t character = unit;
    if (IsHighSurrogate(unit)) {
        pendingHighSurrogate_ = unit;
        return;
    }
    if (IsLowSurrogate(unit)) {
        if (pendingHighSurrogate_ == 0) return;
        character = 0x10000 + ((static_cast<char32_t>(pendingHighSurrogate_) - 0xD800) << 10) + (unit - 0xDC00);
    }
    pendingHighSurrogate_ = 0;
    const std::string text = plat::EncodeUtf8(character);
    // Control characters are keys (Enter, Tab, Backspace), handled on the key
    // road. Whether a key with Control or Alt held types anything is the
    // platform's to decide: it sends no character for a command key.
    if (static_cast<unsigned char>(text[0]) < 0x20) return;
    MakeCurrent();
    context_->OnChar(text.c_str());
}

void GameForm::PlaceComposition() {
    if (!plat::ImeHasContext(window)) return;
    const auto* edit = dynamic_cast<const EditBase*>(context_ != nullptr ? context_->GetFocusedControl() : nullptr);
    if (edit == nullptr) {
        plat::ImeSetOpenStatus(window, false);
        return;
    }
    plat::ImeFont font;
    font.face = kCompositionFace;
    font.height = static_cast<int>(-static_cast<float>(edit->Font.Size) * context_->GetScaleY() * 16.0f / 12.0f);
    plat::ImeSetCompositionFont(window, font);
    plat::ImeSetCompositionWindow(window, {edit->Left + edit->CaretScreenX, edit->Top + context_->GetTopOffset()});
}

// New code replaces the window's only after its run and the member's edits
// were asked about (取消 or 否 to stopping the run keeps both). The questions
// wait while a dialog is up: they come once it has gone.
void GameForm::ShowBacktestWindow() {
    if (plat::ModalLoopDepth() > 0) {
        backtestCodeWaiting_ = true;
        return;
    }
    backtestCodeWaiting_ = false;
    if (backtestWindow_ == nullptr) backtestWindow_ = new PythonForm(plat::kNoWindow);
    backtestWindow_->SetTitle(kBacktestTitle);
    backtestWindow_->Show(true);
    if (!backtestWindow_->ConfirmLeaveWithRun()) return;
    backtestWindow_->SetCode(BacktestCode());
    backtestWindow_->SetStrategyName(BacktestName());
    backtestWindow_->SetDirty(true);
    backtestCodeWaiting_ = false;  // a reply that came during a save on the way is this code
    // A save on the way (是) showed the saved strategy in the main window: the
    // new code comes to the front again.
    backtestWindow_->Show(true);
}

void GameForm::ShowWaitingBacktestCode() {
    if (backtestCodeWaiting_ && plat::ModalLoopDepth() == 0) ShowBacktestWindow();
}

bool GameForm::SaveBacktestCode() {
    if (BacktestCode().empty() || folderChooser != nullptr) return false;
    return SaveBacktestCodeDialog() ? SaveBacktestCodeDialog()(*this) : false;
}

bool GameForm::AskStrategyName(std::string& name, std::string& description) {
    return StrategyNameDialog() ? StrategyNameDialog()(*this, name, description) : false;
}

GameForm::WindowCodeSaveHook& GameForm::AskToSaveWindowCode() {
    static WindowCodeSaveHook hook;
    return hook;
}

bool GameForm::AskClose(ClosePlan& plan) {
    if (backtestWindow_ != nullptr && backtestWindow_->HasEdits()) {
        // The member sees the code the question is about, then the main
        // window again, whose screens may ask next.
        backtestWindow_->Show(true);
        const int answer = backtestWindow_->AskToSave();
        if (answer != plat::IDYES && answer != plat::IDNO) return false;
        if (answer == plat::IDYES) AddBacktestCodeSave(plan);
        if (const plat::WindowId main = GetMainWindow(); main != plat::kNoWindow) plat::SetForegroundWindow(main);
    }
    if (context_ == nullptr || !RTContext::CloseQuestion()) return true;
    // The screens' own steps run with the view's context current, and the
    // screens are drawn again after each (a dialog, a save changed them).
    auto screens = std::make_shared<ClosePlan>();
    MakeCurrent();
    const bool mayClose = RTContext::CloseQuestion()(*context_, context_->GetMainFrame(), *screens);
    redrawNeeded_ = true;
    if (!mayClose) return false;
    const auto onScreens = [this](const ClosePlan::Step& step) {
        return [this, step] {
            MakeCurrent();
            const bool done = step();
            redrawNeeded_ = true;
            return done;
        };
    };
    plan.Add(onScreens([screens] { return screens->AskAll(); }), onScreens([screens] { return screens->SaveAll(); }));
    return true;
}

// 是 to the backtest window's question: its save dialog is the close's next
// dialog, and the code becomes a strategy (the window's code counting as
// saved) only once every dialog has been answered.
void GameForm::AddBacktestCodeSave(ClosePlan& plan) {
    auto save = std::make_shared<ClosePlan::Step>();
    plan.Add(
        [this, save] {
            if (backtestWindow_ == nullptr || !AskToSaveWindowCode()) return false;
            *save = AskToSaveWindowCode()(*this, *backtestWindow_);
            return static_cast<bool>(*save);
        },
        [this, save] {
            if (!*save || !(*save)()) return false;
            if (backtestWindow_ != nullptr) backtestWindow_->SetDirty(false);
            return true;
        });
}

void GameForm::Close() {
    if (backtestWindow_ != nullptr) {
        backtestWindow_->Close();
        delete backtestWindow_;
        backtestWindow_ = nullptr;
    }
    if (context_ != nullptr) {
        MakeCurrent();
        context_->Release();
        context_ = nullptr;
    }
    TearDownEgl();
    WinForm::Close();
}

namespace {

bool IsTypingMessage(std::uint32_t message) {
    return message == plat::WM_KEYDOWN || message == plat::WM_KEYUP || message == plat::WM_CHAR;
}

bool IsInputMessage(std::uint32_t message) {
    if (IsTypingMessage(message)) return true;
    switch (message) {
        case plat::WM_MOUSEMOVE:
        case plat::WM_LBUTTONDOWN:
        case plat::WM_LBUTTONUP:
        case plat::WM_LBUTTONDBLCLK:
        case plat::WM_RBUTTONDBLCLK:
        case plat::WM_MOUSEWHEEL:
            return true;
        default:
            return false;
    }
}

}  // namespace

// After a message's own work: a frame when one was asked for or the toolkit
// has something pending.
void GameForm::RedrawAfterMessage(bool input, bool typing) {
    // Shown again after frames went undrawn: the first message draws one.
    if (offScreen_ && plat::IsWindowVisible(window)) redrawNeeded_ = true;
    if (context_ != nullptr && !redrawNeeded_) {
        CustomUIManager* manager = context_->GetManager();
        redrawNeeded_ = manager->HasQueuedEvents() || manager->TakeRepaintFlag(true);
    }
    if (!redrawNeeded_) return;
    // More input waits, or keys are being typed: the input is handled first
    // and drawn with this message's change in one frame. A frame after every
    // key made a burst of typing on a slow machine wait a frame per message,
    // so the box showed what was typed (and a click behind it took effect)
    // seconds late; and while a slow frame held the loop, the keys typed
    // meanwhile were read late (a key whose symbol the X server had
    // meanwhile mapped anew, as a tool typing characters missing from the
    // keyboard does, came as the wrong character or none). A held frame is
    // due kTypingPauseMs after the last held message, whether or not the
    // pending events were input. A steady stream of input still gets a frame
    // kLongestHoldMs after the first message it held, and every
    // kMaxDeferredFrames messages, so no change waits longer to show: each
    // key of a held key's repeat put the pause off again, and it showed once
    // in 32 messages, every half second to a second.
    if (input && (typing || plat::NativeInputPending()) && deferredFrames_ < kMaxDeferredFrames) {
        const std::uint32_t now = plat::TimeGetTime();
        if (!FrameHeld()) heldSinceMs_ = now;
        const std::uint32_t held = now - heldSinceMs_;
        if (held < kLongestHoldMs) {
            ++deferredFrames_;
            plat::SetTimer(window, kFrameDueTimer, std::min(kTypingPauseMs, kLongestHoldMs - held));
            return;
        }
    }
    DrawHeldFrame();
}

void GameForm::DrawHeldFrame() {
    deferredFrames_ = 0;
    plat::KillTimer(window, kFrameDueTimer);
    DrawFrame();
    redrawNeeded_ = false;
}

plat::LResult GameForm::WndProc(std::uint32_t message, plat::WParam wParam, plat::LParam lParam) {
    if (context_ == nullptr) return WinForm::WndProc(message, wParam, lParam);
    const int x = plat::SignedLowWord(lParam);
    const int y = plat::SignedHighWord(lParam);
    switch (message) {
        case plat::WM_ERASEBKGND:
            return 0;
        case plat::WM_PAINT:
            // The window's picture may be lost (exposed after being covered):
            // the next frame is drawn whatever it shows.
            shownFrameKnown_ = false;
            break;
        case plat::WM_COMMAND:
            if (plat::LowWord(wParam) == kSaveCommand) return SaveBacktestCode() ? 1 : 0;
            break;
        case plat::WM_SIZE:
            MakeCurrent();
            context_->Resize(plat::LowWord(static_cast<std::uintptr_t>(lParam)),
                             plat::HighWord(static_cast<std::uintptr_t>(lParam)), false);
            break;
        case plat::WM_KILLFOCUS:
            MakeCurrent();
            // A window that takes the keyboard mid-press (a message box) takes
            // the release too.
            context_->EndLostPress();
            if (plat::GetCapture() == window) plat::ReleaseCapture();
            context_->GetManager()->GetDesktop()->SetFocus(nullptr);
            break;
        case plat::WM_KEYDOWN:
            MakeCurrent();
            if (wParam != plat::VK_ESCAPE) context_->OnKeyDown(static_cast<int>(wParam));
            break;
        case plat::WM_KEYUP: {
            MakeCurrent();
            const bool focused = context_->GetManager()->GetDesktop()->GetFocusedControl() != nullptr;
            context_->OnKeyUp(static_cast<int>(wParam));
            // Escape cancels the open dialog also while one of its boxes has
            // the keyboard (the toolkit gives a focused box's keys to the box only).
            if (wParam == plat::VK_ESCAPE && focused && context_ != nullptr) {
                context_->GetManager()->SendEvent({ui_event::kKeyUp, plat::VK_ESCAPE, 0});
            }
            break;
        }
        case plat::WM_CHAR:
            OnCharUnit(static_cast<char16_t>(wParam));
            break;
        case plat::WM_IME_STARTCOMPOSITION:
        case plat::WM_IME_COMPOSITION:
            // The caret's place is worked out when a frame is drawn: a frame
            // held for typing is drawn first, so the composition window
            // follows the characters typed just before.
            if (redrawNeeded_ && FrameHeld()) DrawHeldFrame();
            PlaceComposition();
            break;
        case plat::WM_TIMER:
            if (wParam == kRedrawTimer) redrawNeeded_ = true;
            if (wParam == kFrameDueTimer) plat::KillTimer(window, kFrameDueTimer);  // drawn below, once
            break;
        case plat::WM_MOUSEMOVE:
            MakeCurrent();
            context_->OnMouseMove(0, x, y);
            break;
        case plat::WM_LBUTTONDOWN:
            MakeCurrent();
            context_->OnLButtonDown(0, x, y);
            plat::SetFocus(window);
            plat::SetCapture(window);
            break;
        case plat::WM_LBUTTONUP:
            MakeCurrent();
            context_->OnLButtonUp(0, x, y);
            plat::ReleaseCapture();
            break;
        case plat::WM_LBUTTONDBLCLK:
            MakeCurrent();
            context_->OnLButtonDblClk(0, x, y);
            break;
        case plat::WM_RBUTTONDBLCLK:
            MakeCurrent();
            context_->OnRButtonDown(1, x, y);
            break;
        case plat::WM_MOUSEWHEEL: {
            const plat::Point point = plat::ScreenToClient(window, {x, y});
            MakeCurrent();
            const auto delta = static_cast<std::int16_t>(plat::HighWord(wParam));
            context_->OnMouseWheel(point.x, point.y, static_cast<float>(delta) / 120.0f);
            break;
        }
        default:
            if (message >= MSG_AUTH_DONE && message <= MSG_PATCH_DOWNLOADED) {
                MakeCurrent();
                context_->GetManager()->PostEvent(ui_event::kServiceReply, message,
                                                  static_cast<std::intptr_t>(wParam));
                if (message == MSG_BACKTEST_CODE) ShowBacktestWindow();
            }
            break;
    }
    // While a held frame is due within the typing pause, the redraw timer's
    // frame is that one: a frame in the middle of a burst of keys is what
    // made them wait. Otherwise the timer's frame waits, as input's does, for
    // input that is already there: the keys are read before a software frame
    // holds the loop.
    const bool redrawTimer = message == plat::WM_TIMER && wParam == kRedrawTimer;
    if (!redrawTimer || !FrameHeld()) {
        RedrawAfterMessage(IsInputMessage(message) || redrawTimer, IsTypingMessage(message));
    }
    return WinForm::WndProc(message, wParam, lParam);
}
