// The default answer of a GTK message box: the key the member presses while
// the box shows answers the button the box was made with as its default.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "gui/GuiTestSupport.h"
#include "plat/dialog.h"
#include "plat/window.h"
#include "support/LoadRule.h"
#include "winform/WinForm.h"

#include <gdk/gdk.h>
#include <gtk/gtk.h>

namespace {

// A key pressed and released on the box's window, with the key code the
// keyboard gives it, as the X server would send it.
void PressKey(GtkWidget* box, guint keyval) {
    GdkWindow* window = gtk_widget_get_window(box);
    const guint16 code = KeyCodeOf(window, keyval);
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* e = NewEvent(type, window);
        e->key.keyval = keyval;
        e->key.hardware_keycode = code;
        gtk_main_do_event(e);
        gdk_event_free(e);
    }
}

// Presses one key on the first message box it sees shown, once. A box the
// key left open is answered 是 when the deadline passes, so that the test
// fails rather than waits for ever.
class KeyPresser : public WinForm {
public:
    explicit KeyPresser(guint key) : key_(key) {}
    std::string ClassName() const override { return "GuiBoxKey"; }
    plat::LResult WndProc(std::uint32_t m, plat::WParam w, plat::LParam l) override {
        if (m != plat::WM_TIMER || w != kLook) return WinForm::WndProc(m, w, l);
        GtkWidget* box = ShownMessageBox();
        if (box && !pressed) {
            PressKey(box, key_);
            pressed = true;
        } else if (box && deadline_.Passed()) {
            leftOpen = true;
            gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_YES);
        }
        return 0;
    }
    static constexpr std::uintptr_t kLook = 1;
    bool pressed = false;
    bool leftOpen = false;

private:
    guint key_;
    load_rule::Deadline deadline_{std::chrono::seconds(10)};
};

class MessageBoxDefault : public ::testing::TestWithParam<guint> {
protected:
    void TearDown() override {
        for (auto forms = WinForm::Forms(); !forms.empty(); forms = WinForm::Forms()) forms.back().second->Close();
        plat::PumpMessages();
    }
};

// Return, or a Space typed by mistake, answers 否 where 否 is the default
// (the hidden-code question's); 是 answers only when chosen.
TEST_P(MessageBoxDefault, TheKeyAnswersTheDefaultButton) {
    auto* form = new KeyPresser(GetParam());
    ASSERT_TRUE(form->Create(plat::kNoWindow, 2));
    form->Show(true);
    ASSERT_TRUE(plat::SetTimer(form->Handle(), KeyPresser::kLook, 20));
    const int answer = plat::MessageBox(form->Handle(), "仍要執行這段程式碼嗎？", "警告",
                                        plat::MB_YESNO | plat::MB_ICONWARNING | plat::MB_DEFBUTTON2);
    plat::KillTimer(form->Handle(), KeyPresser::kLook);
    ASSERT_TRUE(form->pressed) << "the box ended before the key";
    EXPECT_FALSE(form->leftOpen) << "the key answered nothing";
    EXPECT_EQ(answer, plat::IDNO);
}

INSTANTIATE_TEST_SUITE_P(Keys, MessageBoxDefault, ::testing::Values(GDK_KEY_Return, GDK_KEY_space, GDK_KEY_KP_Enter));

}  // namespace
