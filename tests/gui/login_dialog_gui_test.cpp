// The member login dialog on the GTK backend (under xvfb-run): it maps as a
// top-level window whose WM_CLASS is its class name, with its cue banners, a
// password entry, the background picture and the owner-drawn log-in button,
// and closing it ends the program. The services sit on a closed local port,
// so the version request fails quietly.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "asynctask/AsyncTaskScheduler.h"
#include "globals/Resources.h"
#include "gtk_host.h"
#include "gui/GuiTestSupport.h"
#include "http/HTTPConnectionImp.h"
#include "login/LoginDialog.h"
#include "plat/widgets.h"
#include "wickcenter/ServerTable.h"
#include "wickcenter/WickCenter.h"

// Last: Xlib defines macros (None, Status, ...) that clash with C++ names.
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

namespace {

namespace gtk = plat::detail::gtk;

std::string WmClassOf(GtkWidget* toplevel) {
    GdkWindow* gdkWindow = gtk_widget_get_window(toplevel);
    if (!gdkWindow) return "";
    XClassHint hint{};
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(gdkWindow));
    if (!XGetClassHint(display, GDK_WINDOW_XID(gdkWindow), &hint)) return "";
    std::string name = hint.res_class ? hint.res_class : "";
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return name;
}


TEST(GtkLoginDialog, ShowsTheLoginAndClosingItEndsTheProgram) {
    ASSERT_NE(plat::GetNativeDisplay(), nullptr) << "no X display: run under xvfb-run";
    const std::string savedResources = ResourceRoot;
    ResourceRoot = std::string(TARNWICK_SOURCE_DIR) + "/win32/res";
    const ServerTable savedTable = ActiveServerTable();
    ServerTable closed = savedTable;
    for (std::string& entry : closed.entries)
        if (entry.rfind("http", 0) == 0) entry = "https://127.0.0.1:9/closed";
    SetActiveServerTable(closed);
    AsyncTaskScheduler pool;
    ASSERT_TRUE(pool.Start(1));
    GlobalScheduler = &pool;
    HTTPConnectionImp* connection = HTTPConnectionImp::Create();
    {
        WickCenter center(connection);
        WinForm main;
        main.isMainForm = true;
        main.deleteOnClose = false;
        ASSERT_TRUE(main.Create(plat::kNoWindow, 0));
        LoginDialog dialog(&main, &center, [] {});

        std::string wmClass;
        std::string accountCue;
        bool passwordHidden = false;
        guint32 loginButtonPixel = 0;
        struct Probe {
            LoginDialog* dialog;
            std::string* wmClass;
            std::string* accountCue;
            bool* passwordHidden;
            guint32* loginButtonPixel;
            int ticks = 0;
        } probe{&dialog, &wmClass, &accountCue, &passwordHidden, &loginButtonPixel};
        // Runs inside the dialog's modal loop: looks once the dialog is drawn,
        // then closes it as the close button does.
        g_timeout_add(
            100,
            [](gpointer data) -> gboolean {
                auto* p = static_cast<Probe*>(data);
                GtkWidget* top = gtk::TopLevelWidget(p->dialog->Handle());
                if (!top || !gtk_widget_get_mapped(top) || ++p->ticks < 5) return G_SOURCE_CONTINUE;
                *p->wmClass = WmClassOf(top);
                GtkWidget* account = gtk::EmbeddedControl(p->dialog->Item(LoginDialog::kAccount));
                GtkWidget* password = gtk::EmbeddedControl(p->dialog->Item(LoginDialog::kPassword));
                if (account) *p->accountCue = gtk_entry_get_placeholder_text(GTK_ENTRY(account));
                *p->passwordHidden = password && !gtk_entry_get_visibility(GTK_ENTRY(password));
                const plat::Rect button = plat::GetWindowRect(p->dialog->Item(LoginDialog::kLogIn));
                const plat::Rect client = plat::GetWindowRect(p->dialog->Handle());
                *p->loginButtonPixel = PixelOf(gtk_widget_get_window(top), (button.left + button.right) / 2 - client.left,
                                               button.top + 3 - client.top);
                plat::SendMessage(p->dialog->Handle(), plat::WM_COMMAND, LoginDialog::kClose, 0);
                return G_SOURCE_REMOVE;
            },
            &probe);
        EXPECT_FALSE(dialog.Run());
        EXPECT_EQ(wmClass, "LoginDialog");
        EXPECT_EQ(accountCue, "帳號");
        EXPECT_TRUE(passwordHidden);
        EXPECT_EQ(loginButtonPixel, 0x5A5ECAu);  // the owner-drawn button's blue
        EXPECT_FALSE(plat::IsWindow(main.Handle()));
        int exitCode = -1;
        EXPECT_TRUE(PumpUntil([&] { return plat::PumpMessages(&exitCode); }, 2000));
    }
    pool.Stop();
    GlobalScheduler = nullptr;
    connection->Release();
    SetActiveServerTable(savedTable);
    ResourceRoot = savedResources;
}

}  // namespace
