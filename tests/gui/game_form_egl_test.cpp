// The OpenGL view on a real X server (run under xvfb-run): a frame drawn by
// the toolkit into the EGL window surface and read back from the X server,
// and a character composed through the input method (GTK's own hex input,
// Ctrl+Shift+U) typed with xdotool into a focused toolkit edit.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "controls/EditBase.h"
#include "designer/DesignerObject.h"
#include "desktop/DesktopManager.h"
#include "project/UIProject.h"
#include "support/TempFolder.h"
#include "ui/UI.h"
#include "gameform/GameForm.h"
#include "gameform/ViewSurface.h"
#include "gui/GObjectWatch.h"
#include "gui/GuiTestSupport.h"
#include "plat/ui_queue.h"
#include "plat/window.h"
#include "rtcontext/CustomUIManager.h"
#include "rtcontext/RTContext.h"
#include "winform/WinForm.h"

// X11 last: its macros (None, Status, Bool, ...) would clash with the above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace {

// A plain screen of the view; the manager deletes it when the view closes.
class ViewScreen : public UI {
public:
    ViewScreen() : UI("view") {}
    const char* GetClassName() const override { return "ViewScreen"; }
    UI* CreateInstance() const override { return nullptr; }
    ControlBase* Control(const char* name) const {
        DesignerObject* object = GetProject().FindObject(name);
        return object != nullptr ? object->GetControl() : nullptr;
    }
};

class ViewFrame : public WinForm {
public:
    std::string ClassName() const override { return "GuiViewFrame"; }
};

unsigned long PixelAt(Display* dpy, Window window, int x, int y) {
    XImage* image = XGetImage(dpy, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0xFFFFFFFFul;
    const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

class GameFormEgl : public ::testing::Test {
protected:
    void SetUp() override {
        dpy_ = static_cast<Display*>(plat::GetNativeDisplay());
        ASSERT_NE(dpy_, nullptr) << "no X display: run under xvfb-run";
        frame_ = new ViewFrame();
        ASSERT_TRUE(frame_->Create(plat::kNoWindow, 2));
        frame_->SetBounds(0, 0, 642, 482);
        frame_->Show(true);
        view_ = new GameForm(frame_->Handle());
        view_->SetBounds(0, 0, 320, 240);
        plat::ShowWindow(view_->Handle(), plat::SW_SHOW);
        xid_ = static_cast<Window>(plat::GetNativeWindow(view_->Handle()));
        ASSERT_NE(xid_, 0u);
        XWindowAttributes attributes{};
        ASSERT_TRUE(PumpUntil([&] {
            XGetWindowAttributes(dpy_, xid_, &attributes);
            return attributes.map_state == IsViewable;
        }));
        ASSERT_TRUE(view_->GetSurface()->IsSetUp()) << view_->GetSurface()->LastError();
    }
    void TearDown() override {
        for (const auto& [window, form] : WinForm::Forms()) watch_.WatchWindow(window);
        for (auto forms = WinForm::Forms(); !forms.empty(); forms = WinForm::Forms()) forms.back().second->Close();
        plat::PumpMessages();
        EXPECT_TRUE(PumpUntil([&] { return watch_.Alive() == 0; }, 2000)) << "still alive: " << watch_.AliveTypes();
        EXPECT_EQ(GlobalGameForm, nullptr);
    }
    ViewScreen* NewScreen(const std::string& objects) {
        std::ofstream(folder_.Path("view.xml")) << "<?xml version=\"1.0\"?>\n<RZProject><Objects>" << objects
                                                << "</Objects></RZProject>\n";
        auto* screen = new ViewScreen();
        EXPECT_TRUE(screen->LoadLayout(folder_.Path("view.xml")));
        screen->SetVisible(true);
        return screen;
    }

    Display* dpy_ = nullptr;
    Window xid_ = 0;
    ViewFrame* frame_ = nullptr;
    GameForm* view_ = nullptr;
    testsupport::TempFolder folder_;
    GObjectWatch watch_;
};

TEST_F(GameFormEgl, DrawsAFrameIntoTheWindowSurface) {
    NewScreen(
        "<Object><Name>red</Name><Type>2</Type><Property><Left>20</Left><Top>30</Top><Width>60</Width>"
        "<Height>40</Height><Color>255 0 0 255</Color></Property></Object>");
    view_->DrawFrame();
    XSync(dpy_, False);
    EXPECT_TRUE(PumpUntil([&] { return PixelAt(dpy_, xid_, 50, 50) == 0xFF0000; }))
        << std::hex << PixelAt(dpy_, xid_, 50, 50);
    EXPECT_EQ(PixelAt(dpy_, xid_, 200, 200), 0xF9F9F9ul);  // the clear colour
    EXPECT_EQ(PixelAt(dpy_, xid_, 19, 50), 0xF9F9F9ul);
}

// Runs xdotool with the arguments (no shell) and answers its exit status.
int RunXdotool(std::vector<std::string> args) {
    std::vector<char*> argv;
    std::string program = "xdotool";
    argv.push_back(program.data());
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    gint status = -1;
    GError* error = nullptr;
    if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr,
                      &status, &error)) {
        ADD_FAILURE() << "xdotool: " << (error ? error->message : "cannot start");
        if (error) g_error_free(error);
        return -1;
    }
    return status;
}

TEST_F(GameFormEgl, CtrlShiftUComposesACharacterIntoTheFocusedEdit) {
    // GTK's own input method, whatever the desktop would choose.
    g_object_set(gtk_settings_get_default(), "gtk-im-module", "gtk-im-context-simple", nullptr);
    ViewScreen* screen = NewScreen(
        "<Object><Name>e</Name><Type>11</Type><Property><Left>10</Left><Top>10</Top><Width>200</Width>"
        "<Height>24</Height></Property></Object>");
    auto* edit = dynamic_cast<EditBase*>(screen->Control("e"));
    ASSERT_NE(edit, nullptr);
    view_->GetContext()->GetManager()->GetDesktop()->SetFocus(edit);
    EXPECT_EQ(plat::GetFocus(), view_->Handle());
    GtkWidget* top = plat::detail::gtk::TopLevelWidget(frame_->Handle());
    ASSERT_NE(top, nullptr);
    const Window topXid = gdk_x11_window_get_xid(gtk_widget_get_window(top));
    XSetInputFocus(dpy_, topXid, RevertToParent, CurrentTime);
    XSync(dpy_, False);
    ASSERT_TRUE(PumpUntil([&] { return gtk_window_has_toplevel_focus(GTK_WINDOW(top)); }));
    view_->GetContext()->GetManager()->GetDesktop()->SetFocus(edit);

    ASSERT_EQ(RunXdotool({"key", "--delay", "30", "ctrl+shift+u", "4", "e", "2", "d", "space"}), 0);
    EXPECT_TRUE(PumpUntil([&] { return edit->Text == "中"; })) << edit->Text;
}

// The view's focused toolkit edit with GTK's own input method, the view's
// client area holding GTK's keyboard focus.
class GameFormEglKeys : public GameFormEgl {
protected:
    void SetUp() override {
        GameFormEgl::SetUp();
        if (HasFatalFailure()) return;
        g_object_set(gtk_settings_get_default(), "gtk-im-module", "gtk-im-context-simple", nullptr);
        ViewScreen* screen = NewScreen(
            "<Object><Name>e</Name><Type>11</Type><Property><Left>10</Left><Top>10</Top><Width>300</Width>"
            "<Height>24</Height></Property></Object>");
        edit_ = dynamic_cast<EditBase*>(screen->Control("e"));
        ASSERT_NE(edit_, nullptr);
        view_->GetContext()->GetManager()->GetDesktop()->SetFocus(edit_);
        ASSERT_EQ(plat::GetFocus(), view_->Handle());
        GtkWidget* top = plat::detail::gtk::TopLevelWidget(frame_->Handle());
        ASSERT_NE(top, nullptr);
        topWindow_ = gtk_widget_get_window(top);
    }
    // A key pressed and released as GDK hands it to the window.
    void Key(guint keyval, guint state = 0) {
        SendKey(topWindow_, GDK_KEY_PRESS, keyval, state);
        SendKey(topWindow_, GDK_KEY_RELEASE, keyval, state);
    }

    EditBase* edit_ = nullptr;
    GdkWindow* topWindow_ = nullptr;
};

// Control, Alt or both held make a key a command that types nothing; the
// same keys alone, and a character missing from the keyboard, type.
TEST_F(GameFormEglKeys, ControlOrAltHeldTypesNothingDecidedInOnePlace) {
    Key(GDK_KEY_b, GDK_CONTROL_MASK);
    Key(GDK_KEY_b, GDK_MOD1_MASK);
    Key(GDK_KEY_b, GDK_CONTROL_MASK | GDK_MOD1_MASK);
    Key(GDK_KEY_d);
    Key(gdk_unicode_to_keyval(0x79D1));  // 科
    EXPECT_TRUE(PumpUntil([&] { return edit_->Text.size() >= 4; })) << edit_->Text;
    EXPECT_EQ(edit_->Text, "d科");
}

// Texts the input method commits come in bursts (several commits for one
// key, commits between keys, a character outside the BMP): every character
// reaches the edit, in order.
TEST_F(GameFormEglKeys, CommittedTextsInBurstsAllReachTheEdit) {
    Key(GDK_KEY_a);  // the window's input context is made with its first key
    ASSERT_TRUE(PumpUntil([&] { return edit_->Text == "a"; })) << edit_->Text;
    GtkWidget* client = plat::detail::gtk::ClientContainer(view_->Handle());
    ASSERT_NE(client, nullptr);
    auto* context = static_cast<GtkIMContext*>(g_object_get_data(G_OBJECT(client), "tarnwick-im-context"));
    ASSERT_NE(context, nullptr);
    std::string expected = "a";
    for (int burst = 0; burst < 3; ++burst) {
        for (const char* text : {"科技股", "測試", "策略名稱", "\xF0\xA0\x80\x8B"}) {  // the last is U+2000B
            g_signal_emit_by_name(context, "commit", text);
            expected += text;
        }
        Key(GDK_KEY_x);
        expected += "x";
    }
    EXPECT_TRUE(PumpUntil([&] { return edit_->Text.size() >= expected.size(); })) << edit_->Text;
    EXPECT_EQ(edit_->Text, expected);
}

}  // namespace
