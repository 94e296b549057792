// The user's actions on a list or a tree, as the GTK backends report them.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <utility>

namespace plat::detail::gtk {

// Runs a report once GTK is done with the event that made it. The program's
// answer to an action may ask a question (a nested loop) or refill the very
// control, which GTK must not see while its own handler still walks the
// control's rows: the report runs from the main loop afterwards, outside
// every signal handler of the control.
inline void AfterThisEvent(std::function<void()> report) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(report)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// True while GTK handles a press, a release or a key: a selection GTK makes
// otherwise (its cursor moved after rows went, or put on the first row as
// the control takes the focus) is none of the user's.
inline bool FromUsersInput() {
    GdkEvent* event = gtk_get_current_event();
    if (!event) return false;
    const GdkEventType type = event->type;
    gdk_event_free(event);
    return type == GDK_BUTTON_PRESS || type == GDK_2BUTTON_PRESS || type == GDK_3BUTTON_PRESS ||
           type == GDK_BUTTON_RELEASE || type == GDK_KEY_PRESS;
}

}  // namespace plat::detail::gtk
