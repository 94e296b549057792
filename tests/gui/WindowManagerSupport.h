// Helpers of the GUI tests that meet the desktop as a user does: real X
// input through xdotool, the window manager's view of the windows (stacking
// order, active window) and openbox started on the test's display.
#pragma once

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "gtk_host.h"
#include "gui/GuiTestSupport.h"
#include "plat/dialog.h"
#include "plat/ui_queue.h"
#include "plat/window.h"

extern char** environ;

// Runs a program (no shell) and waits for it; its exit status, -1 when it
// could not be started.
inline int RunTool(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline Display* XDisplay() { return static_cast<Display*>(plat::GetNativeDisplay()); }

// The windows of a root property holding a list of windows.
inline std::vector<Window> RootWindows(const char* property) {
    Display* display = XDisplay();
    const Atom atom = XInternAtom(display, property, False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<Window> windows;
    if (XGetWindowProperty(display, DefaultRootWindow(display), atom, 0, 4096, False, XA_WINDOW, &type, &format,
                           &count, &after, &data) == Success &&
        data != nullptr) {
        if (format == 32) {
            const auto* ids = reinterpret_cast<const unsigned long*>(data);
            windows.assign(ids, ids + count);
        }
        XFree(data);
    }
    return windows;
}

inline bool WindowManagerRuns() { return !RootWindows("_NET_SUPPORTING_WM_CHECK").empty(); }

// The X window of a GtkWindow, None before it is realized.
inline Window XidOf(GtkWidget* toplevel) {
    GdkWindow* window = toplevel ? gtk_widget_get_window(toplevel) : nullptr;
    return window ? gdk_x11_window_get_xid(window) : None;
}
inline Window XidOf(plat::WindowId window) { return XidOf(plat::detail::gtk::TopLevelWidget(window)); }

// The window's place in the window manager's stacking order, bottom first;
// -1 when the manager does not list it.
inline int StackingIndex(Window window) {
    const std::vector<Window> stacking = RootWindows("_NET_CLIENT_LIST_STACKING");
    const auto at = std::find(stacking.begin(), stacking.end(), window);
    return at == stacking.end() ? -1 : static_cast<int>(at - stacking.begin());
}

// The top-level X window (a child of the root: the window itself, or the
// frame a window manager put around it) that holds `window`.
inline Window RootChildOf(Window window) {
    Display* display = XDisplay();
    for (;;) {
        Window root = None, parent = None, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count)) return None;
        if (children) XFree(children);
        if (parent == root || parent == None) return window;
        window = parent;
    }
}

// Whether `upper` lies above `lower` in the X server's own stacking order
// (with or without a window manager).
inline bool StackedAbove(Window upper, Window lower) {
    Display* display = XDisplay();
    upper = RootChildOf(upper);
    lower = RootChildOf(lower);
    Window root = None, parent = None, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return false;
    int upperAt = -1, lowerAt = -1;
    for (unsigned int i = 0; i < count; ++i) {
        if (children[i] == upper) upperAt = static_cast<int>(i);
        if (children[i] == lower) lowerAt = static_cast<int>(i);
    }
    if (children) XFree(children);
    return upperAt >= 0 && lowerAt >= 0 && upperAt > lowerAt;
}

// The X window the manager has made active.
inline Window ActiveWindow() {
    const std::vector<Window> active = RootWindows("_NET_ACTIVE_WINDOW");
    return active.empty() ? None : active.front();
}

inline void Click(int x, int y) {
    RunTool({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"});
}

// Whether the window manager has taken a window of its own mapping in hand.
// openbox names itself on the root window before it handles requests, and a
// window mapped in between stays unmapped for good: the probe window asks
// again until the manager lists it.
inline bool WindowManagerTakesWindows() {
    Display* display = XDisplay();
    const Window probe = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 8, 8, 0, 0, 0);
    bool managed = false;
    for (int request = 0; request < 60 && !managed; ++request) {
        XMapWindow(display, probe);
        XFlush(display);
        managed = PumpUntil([probe] { return StackingIndex(probe) >= 0; }, 500);
    }
    XDestroyWindow(display, probe);
    XFlush(display);
    return managed;
}

// openbox on the test's display, started once and ended with StopOpenbox;
// ready once it has announced itself on the root window and manages the
// windows mapped from then on. 0 when it could not be started.
inline pid_t& OpenboxPid() {
    static pid_t pid = 0;
    return pid;
}
inline pid_t StartOpenbox() {
    pid_t& pid = OpenboxPid();
    if (pid > 0 || !plat::GetNativeDisplay()) return pid;
    char* argv[] = {const_cast<char*>("openbox"), const_cast<char*>("--sm-disable"), nullptr};
    if (posix_spawnp(&pid, "openbox", nullptr, nullptr, argv, environ) != 0) pid = 0;
    if (pid > 0 && PumpUntil(WindowManagerRuns, 30000)) WindowManagerTakesWindows();
    return pid;
}
inline void StopOpenbox() {
    pid_t& pid = OpenboxPid();
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = 0;
    PumpUntil([] { return !WindowManagerRuns(); }, 10000);
}

// Runs `dialog` modally for `owner`, a form that runs its `inside` when it
// gets WM_APP: `inside` runs in the dialog's loop, which ends after it.
template <typename Owner>
void RunModalAround(Owner& owner, plat::WindowId dialog, const std::function<void()>& inside) {
    owner.inside = [dialog, inside] {
        inside();
        plat::EndModal(dialog, 1);
    };
    plat::PostMessage(owner.Handle(), plat::WM_APP, 0, 0);
    plat::RunModal(dialog, owner.Handle());
    owner.inside = nullptr;
}

// The display as a case asks for it: openbox managing the screen, or no
// window manager at all (ASSERTs, so call it from SetUp).
inline void UseWindowManager(bool openbox) {
    ASSERT_NE(plat::GetNativeDisplay(), nullptr) << "no X display: run under xvfb-run";
    if (openbox) {
        ASSERT_GT(StartOpenbox(), 0) << "openbox did not start (scripts/deps.sh installs it)";
        ASSERT_TRUE(WindowManagerRuns()) << "openbox manages no screen";
    } else {
        ASSERT_FALSE(WindowManagerRuns()) << "a window manager runs on the display";
    }
}
