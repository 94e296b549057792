#include "app/WinMain.h"

#include <functional>
#include <memory>
#include <string>

#include "globals/ProgramValues.h"
#include "mainframe/MainForm.h"
#include "mainframe/ProgramFolders.h"
#include "plat/debug.h"
#include "plat/dialog.h"
#include "plat/environment.h"
#include "plat/folders.h"
#include "plat/sysinfo.h"
#include "plat/ui_queue.h"
#include "screens/StartScreens.h"
#include "sysinfo/SystemInfo.h"
#include "winform/WinForm.h"

namespace {

constexpr std::uint32_t kLoopPauseMs = 10;
constexpr const char* kShowRequestClass = "TarnwickShowRequest";

plat::LResult ShowRequestProc(plat::WindowId window, std::uint32_t message, plat::WParam wParam, plat::LParam lParam) {
    if (message == MSG_SHOW_REQUEST) {
        ShowRunningProgram();
        return 0;
    }
    return plat::DefWindowProc(window, message, wParam, lParam);
}

// A hidden window of its own receives the requests, so a request that comes
// while the login runs (before the main window shows) still finds a window.
plat::WindowId MakeShowRequestWindow() {
    plat::WindowClass cls;
    cls.name = kShowRequestClass;
    cls.proc = ShowRequestProc;
    plat::RegisterWindowClass(cls);
    plat::CreateParams params;
    params.className = kShowRequestClass;
    return plat::CreateWindow(params);
}

// The base folder: the current folder.
std::string CurrentBaseFolder() {
    std::string current;
    if (!plat::GetCurrentFolder(current)) current = ".";
    return current;
}

// Started where another user could have put a "python" or layouts of their
// own, the program says why and ends.
bool BaseFolderIsSafe(const std::string& base) {
    const std::string problem = BaseFolderProblem(base);
    if (problem.empty()) return true;
    const std::string text = "程式資料夾不安全，無法啟動：" + problem +
                             "。\n\n請從只有您自己能寫入的程式資料夾啟動程式"
                             "（例如執行 chmod go-w 移除其他使用者的寫入權限）。";
    plat::DebugOutput(text + "\n");
    plat::MessageBox(plat::kNoWindow, text, ProgramTitleUtf8(), plat::MB_OK | plat::MB_ICONERROR);
    return false;
}

}  // namespace

void ShowRunningProgram() {
    const plat::WindowId main = WinForm::GetMainWindow();
    if (main != plat::kNoWindow && plat::IsWindowVisible(main)) {
        plat::SendMessage(main, plat::WM_SYSCOMMAND, plat::SC_RESTORE, 0);
        plat::SetForegroundWindow(main);
        return;
    }
    const plat::WindowId login = plat::FindWindow("LoginDialog", "");
    if (login != plat::kNoWindow) plat::SetForegroundWindow(login);
}

void RunMessageLoop(const std::function<void()>& update) {
    for (;;) {
        if (plat::PumpMessages()) break;
        if (update) update();
        // The pause between passes ends early when the desktop has input, a
        // message is posted or a timer falls due: the input is read the
        // moment it comes. A blind sleep read keys up to a pass late, and X
        // gives a key its symbol from the keyboard map as it is when the key
        // is read: a tool that maps each character missing from the keyboard
        // onto a spare key (xdotool typing CJK) had remapped that key by then,
        // so characters came wrong or not at all.
        plat::WaitMessage(kLoopPauseMs);
    }
}

void RunMainLoop(MainForm& form) {
    RunMessageLoop([&form] { form.Update(); });
}

int WinMain(void*, void*, const char*, int) {
    // No child (the backtest, the opener) inherits a secret setting, and the
    // web view's processes get only what they need; in Release no core file
    // holds the secrets either.
    plat::HoldEnvironment();
    // Before GTK and WebKit start: the web processes may write the program's
    // cache folder, so it is one of the program's own, not the member's.
    plat::UseOwnCacheFolders();
#ifdef NDEBUG
    plat::KeepMemoryOutOfCoreDumps();
#endif
    ProgramCodePage = 65001;
    GetProductVersionInfo();
    const std::string base = CurrentBaseFolder();
    if (!BaseFolderIsSafe(base)) return 1;

    // One instance per title, and per base folder whatever the start's environment: every start
    // empties the base folder's temp folder.
    plat::SingleInstance instance(ProgramTitleUtf8(), "", base);
    const plat::InstanceClaim claim = instance.Claim();
    if (claim == plat::InstanceClaim::Running) {
        instance.AskRunningToShow();
        return 0;
    }
    // Failed: the program runs without the lock.
    plat::WindowId requests = plat::kNoWindow;
    if (claim == plat::InstanceClaim::First) {
        requests = MakeShowRequestWindow();
        instance.ListenForShowRequests([requests] { plat::PostMessage(requests, MSG_SHOW_REQUEST, 0, 0); });
    }

    InstallStartScreens();
    auto form = std::make_unique<MainForm>();
    const bool created = form->WindowCreated();
    // A cancelled login has closed the window and queued WM_QUIT: the first
    // pass ends the loop.
    if (created) RunMainLoop(*form);
    form.reset();
    if (requests != plat::kNoWindow) plat::DestroyWindow(requests);
    return created ? 0 : 1;
}
