#include "KeysAfterClick.h"

#include <utility>

#include "ui_core.h"

namespace plat::detail::gtk {
namespace {

constexpr guint kButtons = GDK_BUTTON1_MASK | GDK_BUTTON2_MASK | GDK_BUTTON3_MASK | GDK_BUTTON4_MASK | GDK_BUTTON5_MASK;

guint ButtonMask(guint button) { return button >= 1 && button <= 5 ? GDK_BUTTON1_MASK << (button - 1) : 0; }

bool IsKey(const GdkEvent* event) { return event->type == GDK_KEY_PRESS || event->type == GDK_KEY_RELEASE; }

}  // namespace

KeysAfterClick::KeysAfterClick(std::function<void(GdkEvent*)> dispatch) : dispatch_(std::move(dispatch)) {}

KeysAfterClick::~KeysAfterClick() {
    if (timeout_) g_source_remove(timeout_);
    if (resume_) g_source_remove(resume_);
    for (GdkEvent* event : held_) gdk_event_free(event);
}

bool KeysAfterClick::Waiting() const { return (awaited_ & ~pressed_ & ~givenUp_) != 0; }

bool KeysAfterClick::Hold(const GdkEvent* event) {
    if (event->type == GDK_BUTTON_PRESS) {
        pressed_ |= ButtonMask(event->button.button);
        return false;
    }
    if (event->type == GDK_BUTTON_RELEASE) {
        pressed_ &= ~ButtonMask(event->button.button);
        givenUp_ &= ~ButtonMask(event->button.button);
        return false;
    }
    if (!IsKey(event)) return false;
    // A button the key shows up is up, whatever became of its press and release: its press is
    // waited for no longer, and one given up is waited for again when it goes down next.
    const guint held = event->key.state & kButtons;
    pressed_ &= held;
    givenUp_ &= held;
    awaited_ &= held;
    const guint unseen = held & ~pressed_ & ~givenUp_;
    if (unseen == 0 && held_.empty()) return false;
    // Behind the keys held before it, also when it ends their wait: it goes on in the same round,
    // ahead of keys typed in a loop one of them opens.
    awaited_ |= unseen;
    held_.push_back(gdk_event_copy(event));
    if (!Waiting()) {
        HandOn();
        return true;
    }
    if (!timeout_) timeout_ = g_timeout_add(kLongestWaitMs, OnTimeout, this);
    return true;
}

void KeysAfterClick::Dispatched(const GdkEvent* event) {
    const bool button = event->type == GDK_BUTTON_PRESS || event->type == GDK_BUTTON_RELEASE;
    if (button && !held_.empty() && !Waiting()) HandOn();
}

// Each key goes on in turn; one whose handling runs a loop of its own (a message box) finds the
// rest handed on from inside that loop, ahead of what is typed there. A key held meanwhile for
// another click stops the round: it and the keys before it wait for that click.
//
// A key that answered a dialog stops the round too, as the native pump's batch stops at an
// answer: the dialog's loop returns and the program acts on the answer (lets the owner go, moves
// the focus) before the keys behind it go on, from the loop around, ahead of anything that comes
// after them. Handed on at once, they reached the owner still held for the answered dialog and
// were dropped.
void KeysAfterClick::HandOn() {
    if (timeout_) {
        g_source_remove(timeout_);
        timeout_ = 0;
    }
    if (resume_) {
        g_source_remove(resume_);
        resume_ = 0;
    }
    awaited_ = 0;
    while (!held_.empty() && !Waiting()) {
        GdkEvent* event = held_.front();
        held_.pop_front();
        const std::uint64_t answers = DialogAnswers();
        dispatch_(event);
        gdk_event_free(event);
        if (DialogAnswers() != answers && !held_.empty() && !Waiting()) {
            // Ahead of the events GDK queued meanwhile: in the next round of the loop around.
            resume_ = g_idle_add_full(G_PRIORITY_HIGH, OnResume, this, nullptr);
            return;
        }
    }
}

gboolean KeysAfterClick::OnResume(gpointer data) {
    auto* self = static_cast<KeysAfterClick*>(data);
    self->resume_ = 0;
    if (!self->Waiting()) self->HandOn();
    return G_SOURCE_REMOVE;
}

gboolean KeysAfterClick::OnTimeout(gpointer data) {
    auto* self = static_cast<KeysAfterClick*>(data);
    self->timeout_ = 0;
    self->givenUp_ |= self->awaited_ & ~self->pressed_;
    self->HandOn();
    return G_SOURCE_REMOVE;
}

}  // namespace plat::detail::gtk
