// PythonForm: the code editor window. Shows a strategy's Python code in a
// ScintillaEdit, runs it as a backtest through the interpreter of the base
// folder's "python" folder, copies the run's output into a console page and
// opens the HTML report the run announces ("Dashboard saved to <path>") in a
// report tab.
//
// Commands to the main window: 220 after every change of the code (lParam =
// the unsaved flag), 229 to save this window's code (lParam = this window's
// handle, from which the main window reads the code; answered 1 when saved)
// and 234 after docking or undocking.
//
// A run belongs to the code it runs: the program has one backtest child,
// whichever window started it, and a window whose run another window's run
// ended, or whose code is replaced, keeps none of its output. A run is read by
// a timer of its window, which every message loop fires (a dialog's or a
// message box's too), so it is read to its end whatever shows.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "editor/HiddenCharacters.h"
#include "editor/ScintillaEdit.h"
#include "editor/ScriptLines.h"
#include "process/ChildProcess.h"
#include "webview/WebViewForm.h"
#include "winform/WinForm.h"

class PythonForm;

// Dialog 1001, shown while a backtest runs, built from its table
// (res/dialogs/1001.dlg): a two-frame animation, the text
// "回測進行中，請稍候片刻...." and the button "中斷", which ends the run, as
// does Escape.
class RunningDialog : public WinForm {
public:
    explicit RunningDialog(PythonForm* owner);
    std::string ClassName() const override { return "RunningDialog"; }
    plat::LResult WndProc(std::uint32_t message, plat::WParam wParam, plat::LParam lParam) override;
    using WinForm::Create;
    bool Create();
    // Shows the dialog for a new run as a new one would look: centred on the
    // work area, the first picture shown, the animation started.
    void StartShowing();
    // Hides the dialog and stops its animation; it waits for the next run.
    void StopShowing();
    // Its window moved or was resized (maximised, restored): the dialog keeps
    // its place over that window's middle (where the member dragged it, as far
    // from the middle as before), inside the window.
    void FollowOwner() override;

private:
    void Centre();
    // The client area of the window whose run it shows, on the screen; empty while it is not shown.
    plat::Rect OwnerPlace() const;

    PythonForm* owner_;
    // Where that window was when the dialog was last placed over it.
    plat::Rect ownerPlace_{};
    plat::WindowId pictures_[2] = {plat::kNoWindow, plat::kNoWindow};
};

class PythonForm : public WinForm {
public:
    // Command identifiers (WM_COMMAND low word).
    static constexpr int kCodeChanged = 220;
    static constexpr int kSave = 223;  // the toolbar's 儲存 (without a host)
    static constexpr int kSaveWindowCode = 229;
    static constexpr int kRun = 224;
    static constexpr int kExportReport = 225;
    static constexpr int kCopy = 227;
    static constexpr int kPaste = 228;
    static constexpr int kOwnWindow = 234;

    static constexpr const char* kReportMarker = "Dashboard saved to ";
    // The console's last line after a run was stopped by 中斷 (or by leaving
    // its code), and after another window's run ended it.
    static constexpr const char* kRunStopped = "回測已中斷。";
    static constexpr const char* kRunEndedByAnother = "回測已中斷：另一個視窗的回測開始執行。";
    static constexpr const char* kStopRunQuestion = "回測仍在進行中，離開這段程式碼將中斷回測。是否中斷回測？";
    // The unsaved-code questions of the main window's editor and of the
    // backtest window (made without a host).
    static constexpr const char* kEditorLeaveQuestion = "策略編輯器中的程式碼尚未儲存，是否先儲存再離開？";
    static constexpr const char* kBacktestLeaveQuestion = "「Python回測」視窗中的程式碼尚未儲存，是否先儲存再離開？";

    // Makes the window, a child of `host` when given (else top-level), sized
    // to 4/5 of the work area's height (and 16/9 of that wide).
    explicit PythonForm(plat::WindowId host);
    ~PythonForm() override;

    std::string ClassName() const override { return "PythonForm"; }
    plat::LResult WndProc(std::uint32_t message, plat::WParam wParam, plat::LParam lParam) override;
    void Close() override;

    void SetCode(const std::string& code);
    // The name of the strategy whose code the window shows ("" for none): the
    // code's own `NAME = '…'` line holding it may run on past the right edge.
    void SetStrategyName(const std::string& name) { strategyName_ = name; }
    const std::string& StrategyName() const { return strategyName_; }
    // While a strategy's code is on its way: the editor shows `notice`, takes no input, and copy,
    // paste and run stay off until the next SetCode.
    void ShowLoading(const std::string& notice);
    bool IsLoading() const { return loading_; }
    void SetDirty(bool dirty);
    bool IsDirty() const;
    // The member changed the code (typed, pasted) since it was set or saved;
    // code put in unsaved (the backtest window's) is no edit.
    bool HasEdits() const { return edited_; }
    bool GetCode(std::string& code) const;
    // Before the code is replaced or the window leaves: with the member's
    // edits, asks 是/否/取消. 是 saves through this window's 儲存 road and goes
    // on only when the save happened; 否 drops the edits; 取消 stays.
    bool ConfirmLeave();
    // The unsaved-code question (是/否/取消), naming this window: IDYES, IDNO
    // or IDCANCEL.
    int AskToSave();
    // A warning question over this window, restored first when minimised.
    int AskOverWindow(const std::string& text, std::uint32_t style);
    std::string LeaveQuestion() const;
    // A run this window shows (its running dialog is up).
    bool IsRunning() const { return runningDialog != nullptr; }
    // A run not yet read to its end (its output has not ended or its child
    // has not, whether its dialog is still up or its report came), or one
    // that waits for the interpreter's check. The window's run timer reads
    // it while there is one.
    bool HasRunUnderWay() const { return runUnderWay_ || !scriptAwaitingCheck_.empty(); }
    // Whether the code may leave while a run goes on (是/否): true without a
    // run. Only asks; nothing is stopped.
    bool AskStopRun();
    // Before the code leaves: the run question, then the unsaved-code
    // question (`confirmCode`, by default ConfirmLeave); the answers take
    // effect only once both let the code go (a save asked for happened), and
    // then the run stops. False changes nothing.
    bool ConfirmLeaveWithRun(const std::function<bool()>& confirmCode = nullptr);
    // Ends this window's run: what the run wrote so far stays in the console,
    // followed by the line kRunStopped.
    void StopRun();
    // While this window's page is hidden its run's dialog is too; it comes
    // back with the page while the run goes on.
    void ShowRunningDialog(bool shown);

    // Builds the script (the header, the code, the dashboard call when the
    // code makes none) and launches it.
    bool WriteBacktestScript();
    // Starts the script once the interpreter's check passes (at once while
    // its kept verdict holds; else from the poll, once a walk off the UI
    // thread gave one: the waiting run keeps its script's text until then).
    // False when it cannot start or the check refused it.
    bool LaunchScript(std::string script);
    // Writes the script to the temp folder's "test.py" and runs it, given the
    // check's verdict ("" when it may run).
    bool StartScript(const std::string& script, const std::string& unsafe);
    // Starts a run that waited for the check once there is a verdict, and
    // reads what the run's child wrote; the run ends once the child has ended
    // and its output has (both pipes closed). The run timer calls it; it
    // never blocks.
    void PollPythonOutput();

    // The run timer's identifier and period.
    static constexpr std::uintptr_t kRunTimer = 0x52;
    static constexpr std::uint32_t kRunPollMs = 10;

    WebViewForm* AddReportTab(const std::string& title, const std::string& path);
    // Closes every report tab; with `deleteFiles`, also deletes each report's
    // file when a run of this window announced it, created it and it is
    // still that same regular file inside the base folder.
    void CloseReportTabs(bool deleteFiles = true);

    // Through the program's clipboard service (Lumo/clipboard); without one
    // neither does anything.
    bool CopyCode();
    bool PasteCode();
    bool ExportReport(bool testOnly);
    bool SaveCode();
    void UpdateToolbar();
    void Layout();
    // Moves a docked window out of its host into a window of its own (shown
    // maximised), or a floating one back into the host; tells the main window
    // (command 234). Nothing without a host.
    void ToggleOwnWindow();
    // True while a window made with a host floats on its own.
    bool IsDetached() const;

    // The script header for a base folder (ends with the last header line).
    static std::string ScriptHeader(const std::string& baseFolder);
    // True when `path` is a regular file (no symbolic link) whose real path
    // lies inside `baseFolder`.
    static bool IsDeletableReport(const std::string& path, const std::string& baseFolder);
    // The folder the backtest writes its reports into.
    static std::string ReportFolder();

    // The interpreter a run starts (default: BaseFolder/python/bin/python3).
    std::string interpreter;

    ChildProcess process;
    plat::WindowId host;
    RunningDialog* runningDialog = nullptr;
    plat::WindowId toolbar = plat::kNoWindow;
    plat::WindowId ownWindowToolbar = plat::kNoWindow;
    plat::WindowId tabs = plat::kNoWindow;
    std::vector<std::pair<int, WebViewForm*>> reportTabs;
    std::unique_ptr<ScintillaEdit> editor;
    plat::WindowId console = plat::kNoWindow;
    int consoleTab = -1;

    friend class RunningDialog;

private:
    bool StartRun(const std::string& scriptPath);
    void CreateToolbars();
    void CreateTabStrip();
    void CreateConsole();
    void OnCommand(int command, int code, plat::WindowId from);
    void OnCodeChanged();
    plat::LResult SendToMainWindow(int command, plat::LParam lParam);
    // Another window's run started: this window's run ends, child and all;
    // its output so far stays, with the line kRunEndedByAnother.
    void RunEndedElsewhere();
    void EndOtherWindowsRun();
    // Another window's run was asked for after this window's, which waits for
    // the check: this one will not start (its console says so alone).
    void WaitEndedElsewhere();
    void TellWaitEnded();
    // Reads the run; ends it once its child and its output have ended.
    void ReadRun();
    // Shows what the run's pipes hold now, without waiting.
    void ReadWaitingOutput();
    void EndOfRun();
    // Sets the run timer while a run is under way and kills it after.
    void FollowRun();
    // A child of this window that still runs after its report (nothing asks
    // about it) ends with the code it ran.
    void EndRunOfReplacedCode();
    void AppendStopLine(const std::string& line);
    void AppendOutput(const std::string& chunk, std::string& utf8Tail);
    void AppendLastOutput();
    void ScanForReport(const std::string& chunk, bool final);
    void ReportLine(std::string line);
    void OpenReport(const std::string& path);
    // The canonical path of `path` when it names an ".html" file under the
    // report folder that did not exist when the run started; else "".
    std::string CreatedRunReport(const std::string& path) const;
    void DestroyRunningDialog();
    plat::WindowId PageOfTab(int index) const;
    WebViewForm* SelectedReport() const;
    WebViewForm* MakeReportView();

    bool loading_ = false;
    bool edited_ = false;
    // The console's text ends with a line end (or is empty).
    bool consoleAtLineStart_ = true;
    // Where the last report export went; the next opens there.
    static std::string lastExportFolder_;
    // Standard output's unfinished last line (only the report line is kept
    // whole; longer lines only remember that they are not one), and an
    // incomplete UTF-8 character per stream held back from the console.
    std::string lineTail_;
    bool lineOverlong_ = false;
    std::string utf8Tail_;
    std::string utf8ErrorTail_;
    // The script's line numbers in the error output, as the code's.
    ScriptLines errorLines_;
    // The script of a run that waits for the interpreter's check (done off
    // the UI thread after what it looked at changed); the poll starts it.
    std::string scriptAwaitingCheck_;
    // A child started and not yet read to its end; the run timer is set.
    bool runUnderWay_ = false;
    bool runTimerSet_ = false;
    // A poll is under way (a message box it shows runs a loop that fires the
    // run timer).
    bool polling_ = false;
    // What the last poll read from each stream; kept, so a run's output of
    // megabytes is not read into newly allocated memory at every poll.
    std::string readOutput_;
    std::string readErrors_;
    // Files (device, inode) under the report folder when the run started;
    // reports the runs created and announced, by path.
    using FileId = std::pair<unsigned long long, unsigned long long>;
    std::set<FileId> filesBeforeRun_;
    std::map<std::string, FileId> runReports_;
    bool inSetCode_ = false;
    // The running dialog, made by the first run and hidden between runs (made
    // anew each run, it costs about as much as reading a run's output).
    RunningDialog* keptDialog_ = nullptr;
    // The view for the next report, made (hidden) while a run starts.
    WebViewForm* nextReportView_ = nullptr;
    // Code with characters that hide what it does runs only once allowed.
    HiddenCharacterCheck hiddenCharacters_;
    std::string strategyName_;
};
