// A web view beside an OpenGL child, as on the main window's pages, on the
// GTK backend (under xvfb-run): the page shows in the web view's own
// rectangle after the window is shown, after a resize and after maximising,
// also when the OpenGL child took its native window before the top-level
// window existed on the screen.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "gtk_host.h"
#include "gui/GuiTestSupport.h"
#include "plat/webview.h"
#include "webview/WebViewForm.h"
#include "winform/WinForm.h"

namespace {

namespace gtk = plat::detail::gtk;

constexpr int kStripHeight = 34;
constexpr int kPageStripWidth = 74;
constexpr guint32 kPageColour = 0xFF0000;

// The main window's shape: a title strip, a page strip on the left and, in
// the rest, a hidden OpenGL view and the web view over the same rectangle.
class PagesForm : public WinForm {
public:
    std::string ClassName() const override { return "WebPagesForm"; }
    plat::LResult WndProc(std::uint32_t message, plat::WParam wParam, plat::LParam lParam) override {
        if (message == plat::WM_SIZE) Layout();
        return WinForm::WndProc(message, wParam, lParam);
    }
    plat::Rect Content() const {
        plat::Rect client = plat::GetClientRect(window);
        client.top += kStripHeight;
        client.left += kPageStripWidth;
        return client;
    }
    void Layout() {
        const plat::Rect client = plat::GetClientRect(window);
        const plat::Rect content = Content();
        if (titleStrip) titleStrip->SetBounds(0, 0, client.Width(), kStripHeight);
        if (pageStrip) pageStrip->SetBounds(0, kStripHeight, kPageStripWidth, content.Height());
        for (WinForm* page : {glView, static_cast<WinForm*>(webView)})
            if (page) page->SetBounds(content.left, content.top, content.Width(), content.Height());
    }
    WinForm* titleStrip = nullptr;
    WinForm* pageStrip = nullptr;
    WinForm* glView = nullptr;
    WebViewForm* webView = nullptr;
};

class PlainChild : public WinForm {
public:
    std::string ClassName() const override { return "WebPagesChild"; }
};

// Where the control lies in its top-level window (client coordinates of the
// top-level form) and how large GTK made it.
plat::Rect PlacedRect(GtkWidget* control, const WinForm& top) {
    GtkAllocation a;
    gtk_widget_get_allocation(control, &a);
    int x = 0, y = 0;
    gtk_widget_translate_coordinates(control, gtk::ClientContainer(top.Handle()), 0, 0, &x, &y);
    return plat::Rect{x, y, x + a.width, y + a.height};
}


TEST(GtkWebPage, ShowsInItsRectangleBesideANativeOpenGlView) {
    ASSERT_NE(plat::GetNativeDisplay(), nullptr) << "no X display: run under xvfb-run";
    PagesForm form;
    form.deleteOnClose = false;
    form.quitWhenLast = false;
    ASSERT_TRUE(form.Create(plat::kNoWindow, 2));
    auto child = [&](WinForm* made) {
        made->quitWhenLast = false;
        EXPECT_TRUE(made->Create(form.Handle(), 2));
        return made;
    };
    form.titleStrip = child(new PlainChild());
    form.pageStrip = child(new PlainChild());
    form.webView = static_cast<WebViewForm*>(child(new WebViewForm()));
    form.glView = child(new PlainChild());
    // The OpenGL view takes its native window while the top-level window
    // has not been realized yet, as the main window's creation does.
    ASSERT_NE(plat::GetNativeWindow(form.glView->Handle()), 0u);
    for (WinForm* shown : {form.titleStrip, form.pageStrip}) plat::ShowWindow(shown->Handle(), plat::SW_SHOW);
    form.SetBounds(20, 20, 900, 600);
    form.Show(true);
    form.webView->Show(true);
    form.webView->Navigate("data:text/html,<body style='background:%23ff0000'></body>");

    GtkWidget* web = gtk::EmbeddedControl(form.webView->Handle());
    ASSERT_NE(web, nullptr);
    auto placedAndPainted = [&] {
        if (!gtk_widget_get_mapped(web) || PlacedRect(web, form) != form.Content()) return false;
        const plat::Rect content = form.Content();
        const plat::Point centre =
            plat::ClientToScreen(form.Handle(), plat::Point{(content.left + content.right) / 2,
                                                            (content.top + content.bottom) / 2});
        const plat::Point outside = plat::ClientToScreen(form.Handle(), plat::Point{content.left - 5, content.top - 5});
        return PixelOf(gdk_get_default_root_window(), centre.x, centre.y) == kPageColour && PixelOf(gdk_get_default_root_window(), outside.x, outside.y) != kPageColour;
    };
    EXPECT_TRUE(PumpUntil(placedAndPainted, 20000)) << "after showing";

    form.SetBounds(30, 30, 700, 500);
    EXPECT_TRUE(PumpUntil(placedAndPainted, 10000)) << "after a resize";

    plat::ShowWindow(form.Handle(), plat::SW_MAXIMIZE);
    ASSERT_TRUE(plat::IsZoomed(form.Handle()));
    EXPECT_TRUE(PumpUntil(placedAndPainted, 10000)) << "after maximising";

    for (WinForm* page : {static_cast<WinForm*>(form.webView), form.glView, form.pageStrip, form.titleStrip})
        page->Close();
    form.Close();
    plat::PumpMessages();
}

}  // namespace
