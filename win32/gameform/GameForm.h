// GameForm: the OpenGL view, child window of the main window's building-block
// page. It owns an EGL surface on its window, hosts the toolkit through one
// RTContext, turns window messages into toolkit input, draws a frame whenever
// the toolkit has something to show (and at least every 500 ms), places the
// input method's composition window at the focused toolkit edit, and hands
// the service replies 0x900-0x908 to the screens. It also owns the backtest
// window, a top-level PythonForm showing the last backtest-code reply.
#pragma once

#include "render/RenderDevice.h"
#include "winform/WinForm.h"

#include <functional>
#include <memory>
#include <string>

class ClosePlan;
class ControlBase;
class PythonForm;
class RenderDevice;
class RTContext;
class ViewSurface;

class GameForm : public WinForm {
public:
    static constexpr std::uintptr_t kRedrawTimer = 1;
    static constexpr std::uint32_t kRedrawMs = 500;
    // While more input waits, at most this many messages in a row are
    // handled without drawing their frame.
    static constexpr int kMaxDeferredFrames = 32;
    // A held-back frame is drawn when this one-shot timer fires: keys that
    // come closer together than kTypingPauseMs are drawn in one frame once
    // they pause (the redraw timer's frame waits for it too), and a frame
    // held for input that never came still shows.
    static constexpr std::uintptr_t kFrameDueTimer = 2;
    static constexpr std::uint32_t kTypingPauseMs = 40;
    // While input keeps coming (a held key repeats every 30 ms or so, and
    // each key would put the pause off again), a frame is held at most this
    // long: the change shows at least this often.
    static constexpr std::uint32_t kLongestHoldMs = 100;
    static constexpr int kSaveCommand = 223;

    // The save dialog of this page and the strategy-name dialog; until the
    // dialogs are installed both answer false.
    using SaveDialogHook = std::function<bool(GameForm& view)>;
    using NameDialogHook = std::function<bool(GameForm& view, std::string& name, std::string& description)>;
    static SaveDialogHook& SaveBacktestCodeDialog();
    static NameDialogHook& StrategyNameDialog();
    // The save dialog of a code window's code at a close: after 確定, the
    // save to make once the close is certain (a new strategy in the chosen
    // folder); null after 取消. Until the dialogs are installed it is null.
    using WindowCodeSaveHook = std::function<std::function<bool()>(GameForm& view, PythonForm& window)>;
    static WindowCodeSaveHook& AskToSaveWindowCode();

    // Builds the view in `parent`: EGL on its window, the toolkit context
    // scaled to the display, the start screens, the focus hook and the
    // redraw timer. Tests hand in a surface and a render device; without
    // them the view uses EGL and the OpenGL ES 2 device.
    explicit GameForm(plat::WindowId parent, std::unique_ptr<ViewSurface> surface = nullptr,
                      std::unique_ptr<RenderDevice> device = nullptr);
    ~GameForm() override;

    std::string ClassName() const override { return "GameForm"; }
    plat::ColorRef BackgroundColor() const override { return plat::kNoBackground; }
    plat::LResult WndProc(std::uint32_t message, plat::WParam wParam, plat::LParam lParam) override;
    void Close() override;

    void DrawFrame();
    void MakeCurrent();
    bool SetUpEgl();
    void TearDownEgl();
    // Backtest code that arrived while a dialog was up goes into the backtest
    // window now (the main loop's update calls this).
    void ShowWaitingBacktestCode();
    bool SaveBacktestCode();
    bool AskStrategyName(std::string& name, std::string& description);
    // Before the program closes: the backtest window asks about the member's
    // edits, then the screens about unsaved work (a block strategy), without
    // their effects: false at the first 取消,
    // with nothing changed; otherwise the dialogs the answers open and the
    // saves they ask for go into `plan`, to be made once the close is
    // certain.
    bool AskClose(ClosePlan& plan);
    static void OnToolkitFocus(ControlBase* control);

    RTContext* GetContext() const { return context_; }
    PythonForm* GetBacktestWindow() const { return backtestWindow_; }
    ViewSurface* GetSurface() const { return surface_.get(); }
    bool IsRedrawNeeded() const { return redrawNeeded_; }
    // The save dialog's folder tree while it runs (no second dialog then).
    WinForm* folderChooser = nullptr;

private:
    void OnCharUnit(char16_t unit);
    void PlaceComposition();
    void ShowBacktestWindow();
    void AddBacktestCodeSave(ClosePlan& plan);
    // `input`: the message was the user's key or pointer input, whose frame
    // may wait for more input behind it; `typing`: a key or a character,
    // whose frame waits for the typing to pause.
    void RedrawAfterMessage(bool input, bool typing);
    // Draws the frame now, whatever was held back.
    void DrawHeldFrame();
    // The frame about to be drawn would show what the window shows already:
    // it is drawn dry (into the device's digest only) and compared.
    bool RepeatsShownFrame();
    // A frame is held back and waits for the frame-due timer.
    bool FrameHeld() const { return deferredFrames_ > 0; }
    // Blinking carets: what the shown frame drew besides its carets, and
    // where its carets were.
    void NoteShownCarets();
    // Whether the frame drawn dry last differs from the shown one in its
    // carets alone; `damage` is then the part to redraw: the carets'
    // rectangles of both frames.
    bool CaretsAloneChanged(RenderRect& damage) const;

    std::unique_ptr<ViewSurface> surface_;
    RTContext* context_ = nullptr;
    PythonForm* backtestWindow_ = nullptr;
    bool backtestCodeWaiting_ = false;
    bool redrawNeeded_ = false;
    int deferredFrames_ = 0;
    // When the frame now held was first held back (the clock's milliseconds).
    std::uint32_t heldSinceMs_ = 0;
    bool drawing_ = false;
    // The last frame only moved the screens on: the window was not on screen.
    bool offScreen_ = false;
    // A message was turned into toolkit work (MakeCurrent) since the last frame.
    bool workSinceFrame_ = false;
    // The digest of the frame the window shows, while the window shows it.
    std::uint64_t shownFrame_ = 0;
    bool shownFrameKnown_ = false;
    // The shown frame's digest without its carets and its carets' rectangle
    // (none when it drew none), known while the surface keeps its back buffer.
    std::uint64_t shownWithoutCarets_ = 0;
    RenderRect shownCaretRect_;
    bool shownHasCaret_ = false;
    bool shownCaretsKnown_ = false;
    // The first half of a surrogate pair, waiting for its second.
    char16_t pendingHighSurrogate_ = 0;
    void (*keptFocusHook_)(ControlBase*) = nullptr;
};

// The client size of the window whose id `window` carries: the OpenGL ES 2
// device's size query.
bool ViewClientSize(void* window, int& width, int& height);

// The one view, from its construction until its destruction.
extern GameForm* GlobalGameForm;
