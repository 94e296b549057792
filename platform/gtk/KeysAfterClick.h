// Keys typed right after a click reach the program in the order they were
// typed: after the click.
//
// A window manager that focuses and raises windows on a click takes the
// button press with a grab of its own and hands it on to the window only once
// it has dealt with it, while the keyboard goes on meanwhile. A member who
// clicks into another field and types at once (xdotool, a fast typist, a busy
// manager) then had keys reach the program before the click: they went to the
// field the focus was about to leave, and a description joined the strategy's
// name. Such keys carry the pressed button in their state although no press
// of that button has reached the program. They are held here until the press
// has come and done its work (moved the focus), or a key shows the button up
// again, or a second has passed (the press went to another client); then they
// are handed on in their order, ahead of anything typed later. A key that
// answers a dialog stops the handing on until that dialog's loop has returned.
#pragma once

#include <gdk/gdk.h>

#include <deque>
#include <functional>

namespace plat::detail::gtk {

class KeysAfterClick {
public:
    // `dispatch` hands an event on (to GTK); the event stays the caller's.
    explicit KeysAfterClick(std::function<void(GdkEvent*)> dispatch);
    ~KeysAfterClick();
    KeysAfterClick(const KeysAfterClick&) = delete;
    KeysAfterClick& operator=(const KeysAfterClick&) = delete;

    // Before an event goes on: true when it is a key held back (a copy is
    // kept). Held keys whose wait is over go on first.
    bool Hold(const GdkEvent* event);
    // After an event went on: a button press may have ended the wait.
    void Dispatched(const GdkEvent* event);

    // How long keys wait for a press that does not come.
    static constexpr guint kLongestWaitMs = 1000;

private:
    bool Waiting() const;
    void HandOn();
    static gboolean OnTimeout(gpointer self);
    static gboolean OnResume(gpointer self);

    std::function<void(GdkEvent*)> dispatch_;
    guint pressed_ = 0;   // buttons whose press reached the program, not yet released
    guint givenUp_ = 0;   // buttons held elsewhere: their press was waited for long enough
    guint awaited_ = 0;   // the buttons whose press the held keys wait for
    std::deque<GdkEvent*> held_;
    guint timeout_ = 0;
    guint resume_ = 0;  // the keys behind an answer go on from the loop around
};

}  // namespace plat::detail::gtk
