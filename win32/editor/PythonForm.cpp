#include "editor/PythonForm.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <utility>

#include "clipboard/ClipboardService.h"
#include "dialogs/RoundedDialog.h"
#include "globals/ProgramValues.h"
#include "globals/Resources.h"
#include "mainframe/InterpreterCheck.h"
#include "mainframe/ProgramFolders.h"
#include "plat/dialog.h"
#include "plat/editor.h"
#include "plat/files.h"
#include "plat/folders.h"
#include "plat/widgets.h"

namespace {

constexpr plat::ColorRef kText = plat::Rgb(41, 43, 97);
constexpr plat::ColorRef kUnselectedTab = plat::Rgb(147, 148, 174);
constexpr plat::ColorRef kBackground = plat::Rgb(229, 229, 235);
constexpr plat::ColorRef kConsoleBackground = plat::Rgb(249, 249, 249);
// The tab labels (at the window's DPI) and the console (as it is) use the
// program's face at a cell height of 20 pixels.
constexpr const char* kFace = "微軟正黑體";
constexpr int kFontHeight = 20;

constexpr int kToolbarId = 2;
constexpr int kOwnToolbarId = 3;
constexpr int kTabsId = 4;
constexpr int kConsoleId = 5;
constexpr int kTabStripHeight = 40;
constexpr int kToolbarHeight = 40;
// A report line longer than this is no report line (paths are far shorter).
constexpr std::size_t kLongestReportLine = 64 * 1024;

using FileId = std::pair<unsigned long long, unsigned long long>;

// The (device, inode) of a regular file that is no symbolic link.
bool RegularFileId(const std::string& path, FileId& id) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    id = {static_cast<unsigned long long>(info.st_dev), static_cast<unsigned long long>(info.st_ino)};
    return true;
}

// Every regular file under `folder`, by identity.
std::set<FileId> FilesUnder(const std::string& folder) {
    namespace fs = std::filesystem;
    std::set<FileId> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
        FileId id;
        if (RegularFileId(it->path().string(), id)) files.insert(id);
    }
    return files;
}

// True when `inner` lies strictly below `outer` (both canonical).
bool IsStrictlyInside(const std::filesystem::path& inner, const std::filesystem::path& outer) {
    const auto [outerEnd, innerAt] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return outerEnd == outer.end() && innerAt != inner.end();
}

bool HasHtmlExtension(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".html";
}

struct ButtonSpec {
    int command;
    const char* tooltip;
    int icon;
    int disabledIcon;
};

constexpr ButtonSpec kButtons[] = {
    {PythonForm::kCopy, "複製", 127, 128},          {PythonForm::kPaste, "貼上", 129, 130},
    {PythonForm::kRun, "執行", 123, 124},           {PythonForm::kExportReport, "匯出報告", 125, 126},
    {PythonForm::kSave, "儲存", 131, 132},          {PythonForm::kOwnWindow, "另開視窗", 135, 136},
};

plat::ToolbarButton ToolbarButtonOf(const ButtonSpec& spec) {
    return plat::ToolbarButton{spec.command, spec.tooltip, IconFile(spec.icon), IconFile(spec.disabledIcon)};
}


bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Python source of a single-quoted literal's body.
std::string EscapeForPythonLiteral(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\'': out += "\\'"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

// The length of `text` without an incomplete UTF-8 character at its end.
std::size_t CompleteUtf8Length(const std::string& text) {
    const std::size_t size = text.size();
    for (std::size_t back = 1; back <= std::min<std::size_t>(3, size); ++back) {
        const auto c = static_cast<unsigned char>(text[size - back]);
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        const std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return need > back ? size - back : size;
    }
    return size;
}

}  // namespace

// ---- Running dialog ----

RunningDialog::RunningDialog(PythonForm* owner) : owner_(owner) {
    quitWhenLast = false;
    // It stays over the window whose run it shows when that window moves.
    followsOwner = true;
}

bool RunningDialog::Create() {
    if (!CreateDialogFromTable(*this, plat::kNoWindow, ResourceFile("dialogs/1001.dlg"))) return false;
    SetRoundRegion(window, 20);
    // 中斷 takes its click while a dialog of the main window is open.
    plat::KeepInputDuringModalLoops(window);
    for (int i = 0; i < 2; ++i) pictures_[i] = GetDlgItem(window, 191 + i);
    plat::ShowWindow(pictures_[1], plat::SW_HIDE);
    return true;
}

// The window's client area where the screen shows it: Python回測's frame is
// the window manager's (or none), so that area is what shows of the window.
plat::Rect RunningDialog::OwnerPlace() const {
    const plat::WindowId owner = owner_->Handle();
    const plat::Rect shown = plat::GetShownClientRect(owner);
    if (!plat::IsWindowVisible(owner) || shown.Width() <= 0 || shown.Height() <= 0) return plat::Rect{};
    return shown;
}

// Over the middle of the window whose run it shows (the editor's pane while
// it is docked); in the work area's middle while that window is not shown.
void RunningDialog::Centre() {
    const plat::Rect place = plat::GetWindowRect(window);
    ownerPlace_ = OwnerPlace();
    const plat::Point at = ownerPlace_.Width() > 0 ? CentredOn(ownerPlace_, place.Width(), place.Height())
                                                   : CentredInWorkArea(place.Width(), place.Height());
    SetPosition(at.x, at.y);
}

namespace {

// The start of a span of `length` on one axis moved into the owner's span [low, high): one
// longer than the owner's is centred on it.
int KeptInside(int start, int length, int low, int high) {
    if (length >= high - low) return low + (high - low - length) / 2;
    return std::clamp(start, low, high - length);
}

}  // namespace

void RunningDialog::FollowOwner() {
    const plat::Rect now = OwnerPlace();
    if (now.Width() <= 0 || now == ownerPlace_) return;
    const plat::Rect at = plat::GetWindowRect(window);
    const int width = at.Width(), height = at.Height();
    // The member's drag off the middle, measured on the window as it was.
    plat::Point offset{};
    if (ownerPlace_.Width() > 0) {
        const plat::Point middle = CentredOn(ownerPlace_, width, height);
        offset = plat::Point{at.left - middle.x, at.top - middle.y};
    }
    ownerPlace_ = now;
    const plat::Point middle = CentredOn(now, width, height);
    SetPosition(KeptInside(middle.x + offset.x, width, now.left, now.right),
                KeptInside(middle.y + offset.y, height, now.top, now.bottom));
}

void RunningDialog::StartShowing() {
    // Kept above the editor's window (the main window while it is docked).
    plat::SetWindowOwner(window, owner_->Handle());
    Centre();
    plat::ShowWindow(pictures_[0], plat::SW_SHOW);
    plat::ShowWindow(pictures_[1], plat::SW_HIDE);
    plat::SetTimer(window, 1, 500);
    Show(true);
    plat::SetFocus(window);  // Escape reaches the dialog
}

void RunningDialog::StopShowing() {
    plat::KillTimer(window, 1);
    Show(false);
}

plat::LResult RunningDialog::WndProc(std::uint32_t message, plat::WParam wParam, plat::LParam lParam) {
    // The white rounded panel with its outline, dragged by its body.
    if (RoundedDialogProc(window, message, wParam, lParam)) return 1;
    if (plat::HandleDialogKey(window, message, wParam)) return 0;
    if (message == plat::WM_TIMER) {
        // A window manager places its windows in its own time, after the moves the
        // program asked for have been told: each frame of the animation looks again.
        FollowOwner();
        const bool firstShown = plat::IsWindowVisible(pictures_[0]);
        plat::ShowWindow(pictures_[0], firstShown ? plat::SW_HIDE : plat::SW_SHOW);
        plat::ShowWindow(pictures_[1], firstShown ? plat::SW_SHOW : plat::SW_HIDE);
        return 0;
    }
    if (message == plat::WM_COMMAND) {
        const int command = static_cast<int>(wParam & 0xFFFF);
        if (command == plat::IDOK || command == plat::IDCANCEL) {
            if (owner_->runningDialog == this)
                owner_->StopRun();
            else
                StopShowing();
            return 0;
        }
    }
    if (message == plat::WM_DESTROY) {
        if (owner_->runningDialog == this) owner_->runningDialog = nullptr;
        if (owner_->keptDialog_ == this) owner_->keptDialog_ = nullptr;
    }
    if (const plat::LResult handled = DialogColorProc(window, message, wParam, lParam)) return handled;
    return WinForm::WndProc(message, wParam, lParam);
}

// ---- Window ----

namespace {

// The program runs one backtest at a time: the window whose run it is, and
// the window whose run last asked to wait for the interpreter's check. The
// slot lives as long as the program; a window leaves it when its run ends and,
// whatever else happened to it, when it closes or is destroyed, so the slot
// never names a window that is gone.
class RunSlot {
public:
    PythonForm* Holder() const { return holder_; }
    PythonForm* Waiting() const { return waiting_; }
    bool IsHeldBy(const PythonForm* form) const { return form != nullptr && holder_ == form; }
    void Hold(PythonForm* form) { holder_ = form; }
    void Wait(PythonForm* form) { waiting_ = form; }
    void Leave(const PythonForm* form) {
        if (IsHeldBy(form)) holder_ = nullptr;
        StopWaiting(form);
    }
    void StopWaiting(const PythonForm* form) {
        if (form != nullptr && waiting_ == form) waiting_ = nullptr;
    }

private:
    PythonForm* holder_ = nullptr;
    PythonForm* waiting_ = nullptr;
};

RunSlot& TheRunSlot() {
    static RunSlot slot;
    return slot;
}

}  // namespace
std::string PythonForm::lastExportFolder_;

PythonForm::PythonForm(plat::WindowId hostWindow) : host(hostWindow) {
    deleteOnClose = false;
    quitWhenLast = false;
    interpreter = BaseFolder + "/" + kInterpreterPath;  // the one the start-up check looked at
    if (!WinForm::Create(host, host == plat::kNoWindow ? 0 : 2)) return;
    const plat::Rect work = plat::GetWorkArea();
    int height = work.Height() * 4 / 5;
    int width = height * 16 / 9;
    SetClientSize(width, height);
    SetPosition(work.left, work.top);
    Layout();
}

PythonForm::~PythonForm() { PythonForm::Close(); }

plat::LResult PythonForm::WndProc(std::uint32_t message, plat::WParam wParam, plat::LParam lParam) {
    switch (message) {
    case plat::WM_CREATE:
        editor = std::make_unique<ScintillaEdit>(window);
        editor->SetupPythonLexer();
        CreateToolbars();
        SetCode("");
        UpdateToolbar();
        CreateTabStrip();
        Layout();
        return 0;
    case plat::WM_SIZE:
        Layout();
        // Docked, the editor is resized with the main window (maximised, restored):
        // its run's dialog stays over it.
        if (runningDialog != nullptr && runningDialog->IsVisible()) runningDialog->FollowOwner();
        break;
    case plat::WM_COMMAND:
        OnCommand(static_cast<int>(wParam & 0xFFFF), static_cast<int>((wParam >> 16) & 0xFFFF),
                  static_cast<plat::WindowId>(lParam));
        return 0;
    case MSG_INTERPRETER_VERDICT:
        // The run waiting for the check starts (or is refused) now, whichever page shows.
        if (!scriptAwaitingCheck_.empty()) PollPythonOutput();
        return 0;
    case plat::WM_TIMER:
        if (wParam != kRunTimer) break;
        PollPythonOutput();
        return 0;
    case plat::WM_CLOSE:
        // A hidden window's code comes back only replaced: a run or edits
        // are asked about first.
        if (host == plat::kNoWindow) {
            if (ConfirmLeaveWithRun()) Show(false);
        } else if (IsDetached()) {
            ToggleOwnWindow();
        }
        return 0;
    default:
        break;
    }
    return WinForm::WndProc(message, wParam, lParam);
}

void PythonForm::OnCommand(int command, int code, plat::WindowId from) {
    if (editor && from == editor->Handle()) {
        if (code == plat::EN_CHANGE) OnCodeChanged();
        if (code == plat::EN_UPDATE) editor->UpdateLineNumberMargin();
        return;
    }
    if (from == tabs && code == plat::TCN_SELCHANGE) {
        UpdateToolbar();
        Layout();
        return;
    }
    if (from != toolbar && from != ownWindowToolbar) return;
    switch (command) {
    case kCopy: CopyCode(); break;
    case kPaste: PasteCode(); break;
    case kRun: WriteBacktestScript(); break;
    case kExportReport: ExportReport(false); break;
    case kSave: SaveCode(); break;
    case kOwnWindow: ToggleOwnWindow(); break;
    default: break;
    }
}

// Every change counts for the toolbar, not only the first after a save: a
// select-all and type first empties the editor and then fills it again, and
// 執行 and 複製 follow the text each time.
void PythonForm::OnCodeChanged() {
    if (inSetCode_) return;
    // The member emptied the editor (a select-all before Ctrl+V or typing
    // replaces the whole code): what comes is new code, as with 貼上.
    std::string code;
    if (plat::EditorLineCount(editor->Handle()) <= 1 && GetCode(code) && code.empty())
        hiddenCharacters_.ForgetAllowed();
    editor->dirty = true;
    edited_ = true;
    UpdateToolbar();
    SendToMainWindow(kCodeChanged, editor->dirty ? 1 : 0);
}

plat::LResult PythonForm::SendToMainWindow(int command, plat::LParam lParam) {
    const plat::WindowId main = GetMainWindow();
    if (main == plat::kNoWindow || main == window) return 0;
    return plat::SendMessage(main, plat::WM_COMMAND, command, lParam);
}

void PythonForm::CreateToolbars() {
    plat::CreateParams p;
    p.parent = window;
    p.kind = plat::NativeKind::Toolbar;
    p.style = plat::WS_CHILD | plat::WS_VISIBLE;
    p.width = static_cast<int>(ScaleForDpi(100));
    p.height = static_cast<int>(ScaleForDpi(kToolbarHeight));
    p.controlId = kToolbarId;
    toolbar = plat::CreateWindow(p);
    if (host != plat::kNoWindow) {
        p.controlId = kOwnToolbarId;
        ownWindowToolbar = plat::CreateWindow(p);
    }
    for (const ButtonSpec& spec : kButtons) {
        const bool ownWindowButton = spec.command == kOwnWindow;
        if (spec.command == kSave && host != plat::kNoWindow) continue;
        if (ownWindowButton && host == plat::kNoWindow) continue;
        plat::ToolbarAddButton(ownWindowButton ? ownWindowToolbar : toolbar, ToolbarButtonOf(spec));
    }
    for (plat::WindowId bar : {toolbar, ownWindowToolbar}) plat::SetControlColors(bar, kText, kBackground);
}

void PythonForm::CreateTabStrip() {
    plat::CreateParams p;
    p.parent = window;
    p.kind = plat::NativeKind::TabStrip;
    p.style = plat::WS_CHILD | plat::WS_VISIBLE;
    p.controlId = kTabsId;
    tabs = plat::CreateWindow(p);
    plat::SetControlColors(tabs, kText, kBackground);
    plat::TabSetColors(tabs, kText, kUnselectedTab);
    plat::TabInsert(tabs, 0, "程式碼");
    plat::TabSelect(tabs, 0);
    plat::SetControlFont(tabs, kFace, static_cast<int>(ScaleForDpi(kFontHeight)));
}

void PythonForm::CreateConsole() {
    plat::CreateParams p;
    p.parent = window;
    p.kind = plat::NativeKind::Console;
    p.style = plat::WS_CHILD;
    p.controlId = kConsoleId;
    console = plat::CreateWindow(p);
    plat::SetControlColors(console, kText, kConsoleBackground);
    plat::SetControlFont(console, kFace, kFontHeight);
    consoleTab = plat::TabCount(tabs);
    plat::TabInsert(tabs, consoleTab, "Console");
}

// ---- Code ----

void PythonForm::SetCode(const std::string& code) {
    // The run, its report and its output went with the code they belong to.
    EndRunOfReplacedCode();
    CloseReportTabs();
    hiddenCharacters_.ForgetAllowed();  // the member allowed lines of the code it replaces
    if (console != plat::kNoWindow) plat::ConsoleClear(console);
    consoleAtLineStart_ = true;
    edited_ = false;
    if (loading_) {
        loading_ = false;
        plat::EditorSetReadOnly(editor->Handle(), false);
    }
    inSetCode_ = true;
    editor->SetText(code);
    inSetCode_ = false;
    if (tabs != plat::kNoWindow) plat::TabSelect(tabs, 0);
    Layout();
    UpdateToolbar();
}

void PythonForm::ShowLoading(const std::string& notice) {
    SetCode(notice);
    loading_ = true;
    plat::EditorSetReadOnly(editor->Handle(), true);
    UpdateToolbar();
}

void PythonForm::SetDirty(bool dirty) {
    editor->dirty = dirty;
    if (!dirty) edited_ = false;
    UpdateToolbar();
}

bool PythonForm::IsDirty() const { return editor && editor->dirty; }

// The loading notice is no code: nothing copies, saves or runs it.
bool PythonForm::GetCode(std::string& code) const { return !loading_ && editor && editor->GetDocumentText(code); }

std::string PythonForm::LeaveQuestion() const {
    return host != plat::kNoWindow ? kEditorLeaveQuestion : kBacktestLeaveQuestion;
}

int PythonForm::AskToSave() { return AskOverWindow(LeaveQuestion(), plat::MB_YESNOCANCEL | plat::MB_ICONWARNING); }

// A question about the window opens over it: a minimised window is shown
// again first (its question opened at the screen's corner, away from
// anything it asks about).
int PythonForm::AskOverWindow(const std::string& text, std::uint32_t style) {
    if (plat::IsIconic(window)) plat::ShowWindow(window, plat::SW_RESTORE);
    return plat::MessageBox(window, text, "警告", style);
}

bool PythonForm::ConfirmLeave() {
    if (!HasEdits()) return true;
    switch (AskToSave()) {
    case plat::IDYES:
        // A save dialog cancelled, or a save that failed, keeps the edits here.
        return SaveCode();
    case plat::IDNO:
        edited_ = false;
        return true;
    default:
        return false;
    }
}

// The main window reads the code from this window, whose handle is all the
// command carries; it answers whether the code was saved.
bool PythonForm::SaveCode() {
    std::string code;
    if (!GetCode(code) || code.empty()) return false;
    return SendToMainWindow(kSaveWindowCode, static_cast<plat::LParam>(window)) != 0;
}

bool PythonForm::AskStopRun() {
    // A run whose end the timer has not read yet (✕ pressed just as it ended) is read first: its
    // report or its end shows, and nothing is asked about a run that is over.
    if (runUnderWay_) ReadRun();
    if (!IsRunning()) return true;
    return AskOverWindow(kStopRunQuestion, plat::MB_YESNO | plat::MB_ICONWARNING) == plat::IDYES;
}

bool PythonForm::ConfirmLeaveWithRun(const std::function<bool()>& confirmCode) {
    if (!AskStopRun() || !(confirmCode ? confirmCode() : ConfirmLeave())) return false;
    // The run may have ended while the questions were up.
    if (IsRunning()) StopRun();
    return true;
}

void PythonForm::StopRun() {
    scriptAwaitingCheck_.clear();  // a run still waiting for its check never starts
    bool over = false;
    if (TheRunSlot().IsHeldBy(this)) {
        // A run whose child has ended is over, not stopped (the main loop had
        // not seen its end yet): its output and report show as at its end.
        // A report announced in what is still unread ends the run as well.
        int exitCode = 0;
        over = process.GetExitCode(exitCode) && exitCode != plat::kStillActive;
        const bool shown = IsRunning();
        // What the child wrote before it was stopped still reaches the console.
        AppendLastOutput();
        ScanForReport(readOutput_, over);
        over = over || (shown && !IsRunning());
        process.Close();
        TheRunSlot().Leave(this);
    }
    runUnderWay_ = false;
    DestroyRunningDialog();
    if (!over) AppendStopLine(kRunStopped);
    FollowRun();
}

void PythonForm::ShowRunningDialog(bool shown) {
    if (runningDialog == nullptr) return;
    if (shown)
        runningDialog->StartShowing();
    else
        runningDialog->StopShowing();
}

void PythonForm::RunEndedElsewhere() {
    const bool waited = !scriptAwaitingCheck_.empty();
    scriptAwaitingCheck_.clear();
    bool childRan = false;
    if (TheRunSlot().IsHeldBy(this)) {
        int exitCode = 0;
        childRan = process.GetExitCode(exitCode) && exitCode == plat::kStillActive;
        // What the child wrote before it was ended still reaches the console.
        AppendLastOutput();
        ScanForReport(readOutput_, !childRan);
        process.Close();
    }
    TheRunSlot().Leave(this);
    runUnderWay_ = false;
    DestroyRunningDialog();
    if (childRan)
        AppendStopLine(kRunEndedByAnother);
    else if (waited)
        TellWaitEnded();
    FollowRun();
}

void PythonForm::WaitEndedElsewhere() {
    if (scriptAwaitingCheck_.empty()) return;
    scriptAwaitingCheck_.clear();
    TheRunSlot().StopWaiting(this);
    TellWaitEnded();
    FollowRun();
}

// The run asked for never started: the console says why, alone (the output
// above would read as this run's), unless a run of this window still writes
// there.
void PythonForm::TellWaitEnded() {
    if (console == plat::kNoWindow) CreateConsole();
    if (!runUnderWay_) {
        plat::ConsoleClear(console);
        consoleAtLineStart_ = true;
        plat::TabSelect(tabs, consoleTab);
        UpdateToolbar();
        Layout();
    }
    AppendStopLine(kRunEndedByAnother);
}

// The program runs one backtest at a time, the one started last: starting
// this one ends the other window's, running or waiting, which says so.
void PythonForm::EndOtherWindowsRun() {
    for (PythonForm* other : {TheRunSlot().Holder(), TheRunSlot().Waiting()})
        if (other != nullptr && other != this) other->RunEndedElsewhere();
}

void PythonForm::EndRunOfReplacedCode() {
    scriptAwaitingCheck_.clear();
    TheRunSlot().StopWaiting(this);
    runUnderWay_ = false;
    FollowRun();
    if (!TheRunSlot().IsHeldBy(this)) return;
    process.Close();
    TheRunSlot().Leave(this);
    DestroyRunningDialog();
}

void PythonForm::FollowRun() {
    const bool wanted = HasRunUnderWay() && window != plat::kNoWindow;
    if (wanted == runTimerSet_) return;
    if (wanted) {
        runTimerSet_ = plat::SetTimer(window, kRunTimer, kRunPollMs);
    } else {
        plat::KillTimer(window, kRunTimer);
        runTimerSet_ = false;
    }
}

void PythonForm::AppendStopLine(const std::string& line) {
    if (console == plat::kNoWindow) return;
    plat::ConsoleAppend(console, (consoleAtLineStart_ ? "" : "\n") + line + "\n");
    consoleAtLineStart_ = true;
}

bool PythonForm::CopyCode() {
    ClipboardService* clipboard = GetClipboardService();
    std::string code;
    return clipboard && GetCode(code) && clipboard->SetText(code);
}

// The whole code is replaced as one step Ctrl+Z takes back; like typing, the
// change marks the code unsaved and tells the main window (儲存 lights up).
bool PythonForm::PasteCode() {
    ClipboardService* clipboard = GetClipboardService();
    std::string text;
    if (!clipboard || editor->IsReadOnly() || !clipboard->GetText(text)) return false;
    // New code in place of the old: the last run's report was the old code's, so its tab closes
    // and the file the run made goes (Ctrl+V in the editor is an edit and keeps them).
    CloseReportTabs();
    hiddenCharacters_.ForgetAllowed();
    editor->ReplaceText(text);
    Layout();
    UpdateToolbar();
    // The member goes on typing where the code is, not on the toolbar.
    plat::SetFocus(editor->Handle());
    return true;
}

void PythonForm::UpdateToolbar() {
    if (toolbar == plat::kNoWindow || !editor) return;
    std::string code;
    const bool hasText = !loading_ && GetCode(code) && !code.empty();
    plat::ToolbarEnableButton(toolbar, kCopy, hasText);
    plat::ToolbarEnableButton(toolbar, kPaste, !loading_ && !editor->IsReadOnly());
    plat::ToolbarEnableButton(toolbar, kRun, hasText);
    plat::ToolbarEnableButton(toolbar, kExportReport, SelectedReport() != nullptr);
    plat::ToolbarEnableButton(toolbar, kSave, IsDirty());
    plat::ToolbarEnableButton(ownWindowToolbar, kOwnWindow, plat::GetParent(window) != plat::kNoWindow);
}

// ---- Docking ----

bool PythonForm::IsDetached() const {
    return host != plat::kNoWindow && window != plat::kNoWindow && plat::GetParent(window) == plat::kNoWindow;
}

void PythonForm::ToggleOwnWindow() {
    if (host == plat::kNoWindow || window == plat::kNoWindow) return;
    constexpr std::uint32_t kFrame = plat::WS_CAPTION | plat::WS_SYSMENU | plat::WS_THICKFRAME |
                                     plat::WS_MINIMIZEBOX | plat::WS_MAXIMIZEBOX;
    constexpr std::uint32_t kClip = plat::WS_CLIPSIBLINGS | plat::WS_CLIPCHILDREN;
    const bool docking = IsDetached();
    std::uint32_t style = plat::GetWindowStyle(window);
    if (docking) {
        if (plat::IsZoomed(window)) plat::ShowWindow(window, plat::SW_RESTORE);
        style = (style & ~kFrame) | plat::WS_CHILD | kClip;
    } else {
        style = (style & ~plat::WS_CHILD) | plat::WS_OVERLAPPEDWINDOW | kClip;
    }
    plat::SetWindowStyle(window, style);
    plat::SetParent(window, docking ? host : plat::kNoWindow);
    SendToMainWindow(kOwnWindow, 0);
    UpdateToolbar();
    if (docking) {
        // The host lays its panes out again on command 234; until then the
        // editor fills the host's client area.
        const plat::Rect area = plat::GetClientRect(host);
        SetBounds(0, 0, area.Width(), area.Height());
    } else {
        UseDarkTitleBar(window);
        plat::ShowWindow(window, plat::SW_MAXIMIZE);
    }
    Layout();
}

// ---- Layout ----

plat::WindowId PythonForm::PageOfTab(int index) const {
    if (index == 0) return editor ? editor->Handle() : plat::kNoWindow;
    if (index == consoleTab) return console;
    for (const auto& [tab, view] : reportTabs)
        if (tab == index) return view->Handle();
    return plat::kNoWindow;
}

WebViewForm* PythonForm::SelectedReport() const {
    const int selected = plat::TabSelected(tabs);
    for (const auto& [tab, view] : reportTabs)
        if (tab == selected) return view;
    return nullptr;
}

void PythonForm::Layout() {
    if (window == plat::kNoWindow || tabs == plat::kNoWindow) return;
    int width = 0, height = 0;
    GetClientSize(width, height);
    const int barHeight = static_cast<int>(ScaleForDpi(kToolbarHeight));
    if (ownWindowToolbar != plat::kNoWindow) {
        const int ownWidth = plat::ToolbarIdealSize(ownWindowToolbar).x;
        plat::SetWindowPos(toolbar, 0, 0, width - ownWidth, barHeight, 0);
        plat::SetWindowPos(ownWindowToolbar, width - ownWidth, 0, ownWidth, barHeight, 0);
    } else {
        plat::SetWindowPos(toolbar, 0, 0, width, barHeight, 0);
    }
    const int stripHeight = static_cast<int>(ScaleForDpi(kTabStripHeight));
    plat::SetWindowPos(tabs, 0, barHeight, width, stripHeight, 0);
    const int top = barHeight + stripHeight;
    const int selected = plat::TabSelected(tabs);
    const int pages = plat::TabCount(tabs);
    for (int index = 0; index < pages; ++index) {
        const plat::WindowId page = PageOfTab(index);
        if (page == plat::kNoWindow) continue;
        if (index == selected) {
            plat::SetWindowPos(page, 0, top, width, std::max(0, height - top), 0);
            plat::ShowWindow(page, plat::SW_SHOW);
        } else {
            plat::ShowWindow(page, plat::SW_HIDE);
        }
    }
    for (plat::WindowId bar : {toolbar, ownWindowToolbar, tabs})
        if (bar != plat::kNoWindow) SetInsetRegion(bar, 1);
}

// ---- Backtest ----

std::string PythonForm::ScriptHeader(const std::string& baseFolder) {
    return "import sys\r\nsys.path.insert(1, '" + EscapeForPythonLiteral(baseFolder + "/KestoLocal") +
           "')\r\n"
           "import tvkmaxpy as tvk\r\n"
           "import numpy as np\r\n"
           "import pandas as pd\r\n"
           "api = tvk.Robot()\r\n"
           "kvtb = api.KVTB\r\n"
           "uskvtb = api.USKVTB\r\n"
           "kvtb_to_dic = api.KVTB.kvtb_to_dic\r\n";
}

bool PythonForm::WriteBacktestScript() {
    std::string code;
    if (!GetCode(code) || code.empty() || TempFolder.empty()) return false;
    if (!hiddenCharacters_.AllowsRun(window, editor ? editor->Handle() : plat::kNoWindow, code, strategyName_))
        return false;
    std::string script = ScriptHeader(BaseFolder) + code;
    if (!Contains(code, "rp.test_dashboard(") && !Contains(code, "rp.dashboard("))
        script += "\r\nrp.dashboard(view=None)\r\n";
    return LaunchScript(std::move(script));
}

bool PythonForm::LaunchScript(std::string script) {
    // Code another account could change never runs as the member's backtest. The verdict is
    // the start-up's while nothing its walk looked at changed; otherwise the walk runs again off
    // this thread and the poll starts the run once there is a verdict. The waiting run keeps its
    // script's text: the file is shared by both code windows, so it is written only as the run
    // starts.
    const InterpreterCheck::Verdict verdict = InterpreterCheck::Program().Problem(interpreter, BaseFolder, window);
    if (verdict.checking) {
        // Only a run that waits too gives way now (the check decides both); a
        // running one ends when this one starts, and runs on should the check
        // refuse this one.
        if (PythonForm* waiting = TheRunSlot().Waiting(); waiting != nullptr && waiting != this)
            waiting->WaitEndedElsewhere();
        scriptAwaitingCheck_ = std::move(script);
        TheRunSlot().Wait(this);
        FollowRun();
        return true;
    }
    scriptAwaitingCheck_.clear();
    return StartScript(script, verdict.problem);
}

bool PythonForm::StartScript(const std::string& script, const std::string& unsafe) {
    if (!unsafe.empty()) {
        plat::MessageBox(window,
                         "Python 執行環境不安全，無法執行回測：" + unsafe +
                             "。\n\n請移除其他使用者的寫入權限（例如執行 chmod go-w）後再執行。",
                         "錯誤", plat::MB_OK | plat::MB_ICONERROR);
        return false;
    }
    const std::string scriptPath = TempFolder + "/test.py";
    // A new 0600 file renamed into place: a link planted at the name is
    // replaced, never written through.
    if (!plat::ReplaceFile(scriptPath, script.data(), script.size(), plat::FileSync::None)) return false;
    // Python's error reports name the script's lines; the console shows the code's.
    const std::string header = ScriptHeader(BaseFolder);
    errorLines_.Start(scriptPath, static_cast<int>(std::count(header.begin(), header.end(), '\n')));
    return StartRun(scriptPath);
}

bool PythonForm::StartRun(const std::string& scriptPath) {
    filesBeforeRun_ = FilesUnder(ReportFolder());
    EndOtherWindowsRun();
    TheRunSlot().Leave(this);
    process.SeparateErrors(true);
    if (!process.Start(InterpreterCommand(interpreter, scriptPath))) {
        plat::MessageBox(window, "無法執行Python命令。\n請先確認是否已經安裝Python執行環境。", "錯誤",
                         plat::MB_OK | plat::MB_ICONERROR);
        return false;
    }
    TheRunSlot().Hold(this);
    runUnderWay_ = true;
    FollowRun();
    lineTail_.clear();
    lineOverlong_ = false;
    utf8Tail_.clear();
    utf8ErrorTail_.clear();
    DestroyRunningDialog();
    if (keptDialog_ == nullptr) {
        keptDialog_ = new RunningDialog(this);
        if (!keptDialog_->Create()) {
            delete keptDialog_;
            keptDialog_ = nullptr;
        }
    }
    if (keptDialog_ != nullptr) {
        runningDialog = keptDialog_;
        runningDialog->StartShowing();
    }
    // The interpreter takes a while to start: the report's view is made meanwhile.
    if (nextReportView_ == nullptr) nextReportView_ = MakeReportView();
    if (console == plat::kNoWindow) CreateConsole();
    plat::TabSelect(tabs, consoleTab);
    plat::ConsoleClear(console);
    consoleAtLineStart_ = true;
    UpdateToolbar();
    Layout();
    return true;
}

void PythonForm::AppendOutput(const std::string& chunk, std::string& utf8Tail) {
    if (Contains(chunk, "fail!") || Contains(chunk, "Timeout")) return;
    const auto append = [&](const std::string& text) {
        if (console == plat::kNoWindow || text.empty()) return;
        // Not from under a dialog, which keeps the keyboard while it is open.
        if (plat::ModalLoopDepth() == 0) plat::SetFocus(console);
        plat::ConsoleAppend(console, text);
        consoleAtLineStart_ = text.back() == '\n';
    };
    // Mostly a chunk ends with a whole character and nothing was held back:
    // it goes to the console as it is.
    if (utf8Tail.empty() && CompleteUtf8Length(chunk) == chunk.size()) {
        append(chunk);
        return;
    }
    std::string text = utf8Tail + chunk;
    const std::size_t complete = CompleteUtf8Length(text);
    utf8Tail = text.substr(complete);
    text.resize(complete);
    append(text);
}

// Only a whole line of standard output that starts with the marker announces
// a report; a line may arrive over several reads. The path ends at LF (a CR
// before it is dropped); at the end of the output, at the end of the text.
void PythonForm::ScanForReport(const std::string& chunk, bool final) {
    const std::string_view marker = kReportMarker;
    std::string announced;
    const auto lookAt = [&](std::string_view line) {
        if (line.size() > kLongestReportLine || !line.starts_with(marker)) return;
        announced = line.substr(marker.size());
        if (!announced.empty() && announced.back() == '\r') announced.pop_back();
    };
    // The start of a line that began in an earlier read is kept until its end.
    const auto take = [&](std::size_t from, std::size_t to) {
        if (lineOverlong_ || lineTail_.size() + (to - from) > kLongestReportLine) {
            lineOverlong_ = true;
            lineTail_.clear();
        } else {
            lineTail_.append(chunk, from, to - from);
        }
    };
    const auto endKeptLine = [&] {
        if (!lineOverlong_) lookAt(lineTail_);
        lineTail_.clear();
        lineOverlong_ = false;
    };
    const std::string_view text = chunk;
    std::size_t from = 0;
    for (std::size_t end; (end = text.find('\n', from)) != std::string_view::npos; from = end + 1) {
        if (lineTail_.empty() && !lineOverlong_) {
            lookAt(text.substr(from, end - from));  // a whole line of this read, looked at where it is
        } else {
            take(from, end);
            endKeptLine();
        }
    }
    take(from, chunk.size());
    if (final) endKeptLine();
    if (!announced.empty()) OpenReport(announced);
}

std::string PythonForm::ReportFolder() { return BaseFolder + "/report"; }

std::string PythonForm::CreatedRunReport(const std::string& path) const {
    namespace fs = std::filesystem;
    std::error_code error;
    FileId id;
    if (!RegularFileId(path, id) || filesBeforeRun_.count(id) != 0) return {};
    const fs::path real = fs::canonical(path, error);
    if (error || !HasHtmlExtension(real)) return {};
    const fs::path folder = fs::canonical(ReportFolder(), error);
    if (error || !IsStrictlyInside(real, folder)) return {};
    return real.string();
}

// A line naming anything but a report this run created (a settings file, an
// older report, a link) opens and later deletes nothing.
void PythonForm::OpenReport(const std::string& path) {
    const std::string report = CreatedRunReport(path);
    FileId id;
    if (report.empty() || !RegularFileId(report, id)) return;
    CloseReportTabs();
    runReports_[report] = id;
    AddReportTab("回測報告", report);
    DestroyRunningDialog();
}

void PythonForm::PollPythonOutput() {
    if (polling_) return;
    polling_ = true;
    if (!scriptAwaitingCheck_.empty()) {
        const InterpreterCheck::Verdict verdict = InterpreterCheck::Program().Problem(interpreter, BaseFolder, window);
        if (!verdict.checking) StartScript(std::exchange(scriptAwaitingCheck_, std::string()), verdict.problem);
    }
    if (runUnderWay_) ReadRun();
    polling_ = false;
    FollowRun();
}

void PythonForm::ReadRun() {
    ReadWaitingOutput();
    int exitCode = 0;
    if (!process.GetExitCode(exitCode) || exitCode == plat::kStillActive) return;
    // The child has ended: what it wrote before its exit waits in the pipes
    // and is shown before its dialog goes; what it started may still write
    // (the run is read until that has ended too).
    ReadWaitingOutput();
    DestroyRunningDialog();
    if (process.OutputEnded()) EndOfRun();
}

void PythonForm::ReadWaitingOutput() {
    if (!process.ReadStreams(readOutput_, readErrors_)) return;
    AppendOutput(readOutput_, utf8Tail_);
    AppendOutput(errorLines_.Translate(readErrors_), utf8ErrorTail_);
    ScanForReport(readOutput_, false);
}

void PythonForm::EndOfRun() {
    runUnderWay_ = false;
    TheRunSlot().Leave(this);
    DestroyRunningDialog();
    // Nothing more waits; an unfinished error reference and a last line
    // without its line end are taken now.
    AppendLastOutput();
    ScanForReport(readOutput_, true);
}

// What the child wrote last may still wait in the pipes (it ended, or is
// about to be stopped); standard output stays in readOutput_.
void PythonForm::AppendLastOutput() {
    process.ReadStreams(readOutput_, readErrors_);
    AppendOutput(readOutput_, utf8Tail_);
    // Translate first: it gives the lines read now and keeps an unfinished
    // reference back, which Flush then gives (two statements: the operands of
    // one + may be worked out in either order).
    std::string errors = errorLines_.Translate(readErrors_);
    errors += errorLines_.Flush();
    AppendOutput(errors, utf8ErrorTail_);
}

void PythonForm::DestroyRunningDialog() {
    if (runningDialog == nullptr) return;
    RunningDialog* dialog = runningDialog;
    runningDialog = nullptr;
    dialog->StopShowing();
}

// ---- Report tabs ----

WebViewForm* PythonForm::MakeReportView() {
    auto* view = new WebViewForm(WebViewForm::Content::LocalFiles);
    if (!view->Create(window, 2)) {
        delete view;
        return nullptr;
    }
    return view;
}

WebViewForm* PythonForm::AddReportTab(const std::string& title, const std::string& path) {
    WebViewForm* view = nextReportView_ != nullptr ? nextReportView_ : MakeReportView();
    nextReportView_ = nullptr;
    if (view == nullptr) return nullptr;
    view->SetTitle(title);
    view->NavigateToFile(path);
    const int index = plat::TabCount(tabs);
    reportTabs.emplace_back(index, view);
    plat::TabInsert(tabs, index, title);
    plat::TabSelect(tabs, index);
    UpdateToolbar();
    Layout();
    return view;
}

bool PythonForm::IsDeletableReport(const std::string& path, const std::string& baseFolder) {
    namespace fs = std::filesystem;
    std::error_code error;
    if (path.empty() || baseFolder.empty()) return false;
    if (fs::symlink_status(path, error).type() != fs::file_type::regular || error) return false;
    const fs::path real = fs::canonical(path, error);
    if (error) return false;
    const fs::path base = fs::canonical(baseFolder, error);
    return !error && IsStrictlyInside(real, base);
}

void PythonForm::CloseReportTabs(bool deleteFiles) {
    for (auto it = reportTabs.rbegin(); it != reportTabs.rend(); ++it) {
        auto [index, view] = *it;
        const std::string path = view->GetFilePath();
        const auto created = runReports_.find(path);
        FileId id;
        if (created != runReports_.end()) {
            if (deleteFiles && RegularFileId(path, id) && id == created->second && IsDeletableReport(path, BaseFolder))
                std::remove(path.c_str());
            runReports_.erase(created);
        }
        view->Close();
        plat::TabDelete(tabs, index);
    }
    reportTabs.clear();
    if (tabs != plat::kNoWindow) plat::TabSelect(tabs, 0);
    UpdateToolbar();
}

bool PythonForm::ExportReport(bool testOnly) {
    WebViewForm* view = SelectedReport();
    if (view == nullptr) return false;
    if (testOnly) return true;
    std::string folder;
    const bool haveFolder = plat::GetCurrentFolder(folder);
    const std::string path = view->GetFilePath();
    const std::string proposed = GetText() + view->GetText();
    // The member's own folder (or where the last export went), never the
    // program's folder, which is the current one.
    const std::string openIn = !lastExportFolder_.empty() ? lastExportFolder_ : plat::UserDocumentsFolder();
    std::string target;
    if (!path.empty()) {
        // Owned by this window: it stays above it and the window waits for it.
        target = plat::SaveFileDialog(window, ProgramTitleUtf8(), "HTML File", "*.html", proposed + ".html", openIn);
        std::error_code error;
        if (!target.empty())
            std::filesystem::copy_file(path, target, std::filesystem::copy_options::overwrite_existing, error);
    } else {
        view->SaveAsPdf(proposed, false, openIn, &target);
    }
    if (!target.empty()) lastExportFolder_ = std::filesystem::path(target).parent_path().string();
    if (haveFolder) plat::SetCurrentFolder(folder);
    return true;
}

void PythonForm::Close() {
    // The run and the windows this form made end with it, even when its own
    // window went first: none of them may outlive the form.
    TheRunSlot().Leave(this);
    process.Close();
    scriptAwaitingCheck_.clear();
    runUnderWay_ = false;
    FollowRun();
    DestroyRunningDialog();
    if (keptDialog_ != nullptr) keptDialog_->Close();  // deletes it and forgets it here
    CloseReportTabs(false);
    if (nextReportView_ != nullptr) nextReportView_->Close();
    nextReportView_ = nullptr;
    if (window == plat::kNoWindow) return;
    if (editor) editor->Close();
    toolbar = ownWindowToolbar = tabs = console = plat::kNoWindow;
    WinForm::Close();
    editor.reset();
}
