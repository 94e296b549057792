// What the member does right after answering a dialog, queued behind the
// answer before the program has handled it (a busy machine, a fast hand):
// a click and a key on the dialog's owner reach the owner, after the dialog's
// loop has returned and the program has acted on the answer. The events are
// put into GDK's queue together, the answer first, so the program's loop finds
// them all waiting at once, as it does on a busy machine; before, the loop
// handled them in one batch, and the click and the key met the owner still
// held for the answered message box and were dropped (or, after a dialog of
// the program's own, reached the owner before the program had acted on the
// answer).
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <functional>
#include <vector>

#include "gtk_host.h"
#include "gui/GuiTestSupport.h"
#include "plat/dialog.h"
#include "plat/ui_queue.h"
#include "plat/window.h"
#include "winform/WinForm.h"

namespace {

namespace gtk = plat::detail::gtk;

constexpr std::uint32_t kQueueInput = plat::WM_APP;

// The owner: it records, for each press and each typed "a" that reaches it,
// whether the program had acted on the answer by then (`acted`).
class OwnerForm : public WinForm {
public:
    std::string ClassName() const override { return "AnswerInputOwner"; }
    plat::LResult WndProc(std::uint32_t m, plat::WParam w, plat::LParam l) override {
        if (m == plat::WM_LBUTTONDOWN) presses.push_back(acted);
        if (m == plat::WM_CHAR && w == 'a') keys.push_back(acted);
        if (m == kQueueInput && queueInput) {
            queueInput();
            return 0;
        }
        return WinForm::WndProc(m, w, l);
    }
    bool acted = false;
    std::vector<bool> presses, keys;
    std::function<void()> queueInput;
};

// A dialog of the program's own, answered by a press on it.
class AnsweredDialog : public WinForm {
public:
    std::string ClassName() const override { return "AnswerInputDialog"; }
    plat::LResult WndProc(std::uint32_t m, plat::WParam w, plat::LParam l) override {
        if (m == plat::WM_LBUTTONDOWN) plat::EndModal(Handle(), plat::IDOK);
        if (m == kQueueInput && queueInput) {
            queueInput();
            return 0;
        }
        return WinForm::WndProc(m, w, l);
    }
    std::function<void()> queueInput;
};

GdkWindow* ClientWindow(plat::WindowId window) { return gtk_layout_get_bin_window(GTK_LAYOUT(gtk::ClientContainer(window))); }
GdkWindow* TopWindow(plat::WindowId window) { return gtk_widget_get_window(gtk::TopLevelWidget(window)); }

// Puts an event at the end of GDK's queue, as the X server's next event.
void Queue(GdkEvent* event) {
    gdk_display_put_event(gdk_window_get_display(event->any.window), event);
    gdk_event_free(event);
}

void QueueClick(GdkWindow* window, double x, double y) {
    for (const GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
        GdkEvent* e = NewEvent(type, window);
        gdk_event_set_source_device(e, gdk_event_get_device(e));
        e->button.button = 1;
        e->button.x = x;
        e->button.y = y;
        e->button.state = type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0;
        Queue(e);
    }
}

void QueueKey(GdkWindow* window, guint keyval) {
    const guint16 code = KeyCodeOf(window, keyval);
    for (const GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* e = NewEvent(type, window);
        gdk_event_set_source_device(e, gdk_event_get_device(e));
        e->key.keyval = keyval;
        e->key.hardware_keycode = code;
        Queue(e);
    }
}

// The box's close button (the window manager's ✕, Escape answers the same): GTK's delete request.
void QueueClose(GdkWindow* window) { Queue(NewEvent(GDK_DELETE, window)); }

// The member's click and "a" on the owner, queued right behind the answer.
void QueueInputBehind(plat::WindowId owner) {
    QueueClick(ClientWindow(owner), 30, 30);
    QueueKey(TopWindow(owner), GDK_KEY_a);
}

class InputAfterAnAnswer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(plat::GetNativeDisplay(), nullptr) << "no X display: run under xvfb-run";
        owner_.deleteOnClose = owner_.quitWhenLast = false;
        ASSERT_TRUE(owner_.Create(plat::kNoWindow, 2));
        owner_.SetBounds(100, 100, 400, 300);
        owner_.Show(true);
        plat::SetFocus(owner_.Handle());
        ASSERT_TRUE(PumpUntil([this] { return gtk_widget_get_mapped(gtk::TopLevelWidget(owner_.Handle())) != FALSE; }));
    }
    void TearDown() override {
        owner_.Close();
        plat::PumpMessages();
    }

    // The program's answer to the answer: the keyboard to the owner (as a refused name's editor
    // opens again for the keys that follow).
    void ActOnTheAnswer() {
        plat::SetFocus(owner_.Handle());
        owner_.acted = true;
    }

    // What reached the owner once the answer was acted on: one press and one "a", both after it.
    void ExpectTheInputAfterTheAnswer() {
        EXPECT_TRUE(PumpUntil([this] { return owner_.presses.size() + owner_.keys.size() >= 2; }, 10000))
            << "presses " << owner_.presses.size() << ", keys " << owner_.keys.size();
        EXPECT_EQ(owner_.presses, std::vector<bool>{true}) << "the click (false: before the answer was acted on)";
        EXPECT_EQ(owner_.keys, std::vector<bool>{true}) << "the key (false: before the answer was acted on)";
    }

    OwnerForm owner_;
};

TEST_F(InputAfterAnAnswer, AClickAndAKeyBehindAMessageBoxsAnswerReachTheOwner) {
    owner_.queueInput = [this] {
        GtkWidget* box = ShownMessageBox();
        ASSERT_NE(box, nullptr) << "the message box is not shown";
        QueueClose(gtk_widget_get_window(box));
        QueueInputBehind(owner_.Handle());
    };
    plat::PostMessage(owner_.Handle(), kQueueInput, 0, 0);
    EXPECT_EQ(plat::MessageBox(owner_.Handle(), "question", "t", plat::MB_OK), plat::IDCANCEL);
    EXPECT_TRUE(plat::IsWindowEnabled(owner_.Handle()));
    ActOnTheAnswer();
    ExpectTheInputAfterTheAnswer();
}

TEST_F(InputAfterAnAnswer, AClickAndAKeyBehindTheAnswerOfTheProgramsOwnDialogComeAfterItsLoop) {
    AnsweredDialog dialog;
    dialog.deleteOnClose = dialog.quitWhenLast = false;
    ASSERT_TRUE(dialog.Create(plat::kNoWindow, 2));
    dialog.SetBounds(200, 150, 200, 100);
    dialog.queueInput = [&] {
        QueueClick(ClientWindow(dialog.Handle()), 20, 20);
        QueueInputBehind(owner_.Handle());
    };
    plat::PostMessage(dialog.Handle(), kQueueInput, 0, 0);
    EXPECT_EQ(plat::RunModal(dialog.Handle(), owner_.Handle()), plat::IDOK);
    ActOnTheAnswer();
    ExpectTheInputAfterTheAnswer();
    dialog.Close();
}

}  // namespace
