// A message box owned by a child deep inside a top-level window, on GTK
// under Xvfb: the whole top-level window takes no input while the box is
// open (its widgets insensitive), the box is modal and kept above it, and
// the window is usable again afterwards.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include "gtk_host.h"
#include "gui/GuiTestSupport.h"
#include "plat/dialog.h"
#include "plat/ui_queue.h"
#include "plat/window.h"
#include "winform/WinForm.h"

namespace {

class TopForm : public WinForm {
public:
    std::string ClassName() const override { return "GuiModalTop"; }
};

// While the box is open (a posted message reaches it through the box's
// loop), records what the user could reach, then answers the box.
class OwnerForm : public WinForm {
public:
    std::string ClassName() const override { return "GuiModalOwner"; }
    plat::LResult WndProc(std::uint32_t m, plat::WParam w, plat::LParam l) override {
        if (m != 0x900) return WinForm::WndProc(m, w, l);
        const plat::WindowId top = plat::GetParent(Handle());
        topSensitive = gtk_widget_get_sensitive(plat::detail::gtk::FrameWidget(top));
        modalDepth = plat::ModalLoopDepth();
        GList* tops = gtk_window_list_toplevels();
        for (GList* it = tops; it; it = it->next) {
            if (!GTK_IS_MESSAGE_DIALOG(it->data)) continue;
            GtkWindow* box = GTK_WINDOW(it->data);
            boxModal = gtk_window_get_modal(box);
            boxAboveTop = gtk_window_get_transient_for(box) ==
                          GTK_WINDOW(plat::detail::gtk::TopLevelWidget(top));
            gtk_dialog_response(GTK_DIALOG(it->data), GTK_RESPONSE_OK);
        }
        g_list_free(tops);
        return 0;
    }
    bool topSensitive = true;
    bool boxModal = false;
    bool boxAboveTop = false;
    int modalDepth = 0;
};

TEST(ModalOwnerGui, ABoxOwnedByAChildDisablesItsWholeTopLevelWindow) {
    ASSERT_NE(plat::GetNativeDisplay(), nullptr) << "no X display: run under xvfb-run";
    auto* top = new TopForm();
    ASSERT_TRUE(top->Create(plat::kNoWindow, 2));
    top->Show(true);
    auto* owner = new OwnerForm();
    ASSERT_TRUE(owner->Create(top->Handle(), 0));
    owner->Show(true);
    plat::PostMessage(owner->Handle(), 0x900, 0, 0);
    EXPECT_EQ(plat::MessageBox(owner->Handle(), "busy", "t", plat::MB_OK), plat::IDOK);
    EXPECT_FALSE(owner->topSensitive) << "the title strip and the page strip would still take clicks";
    EXPECT_TRUE(owner->boxModal);
    EXPECT_TRUE(owner->boxAboveTop);
    EXPECT_GE(owner->modalDepth, 1);
    EXPECT_EQ(plat::ModalLoopDepth(), 0);
    EXPECT_TRUE(plat::IsWindowEnabled(top->Handle()));
    EXPECT_TRUE(gtk_widget_get_sensitive(plat::detail::gtk::FrameWidget(top->Handle())));
    owner->Close();
    top->Close();
    plat::PumpMessages();
}

}  // namespace
