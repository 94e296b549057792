// The user's actions on a list or a tree, as the GTK backends report them.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <utility>

namespace plat::detail::gtk {

// The event that made the report now running (the press under a context
// menu the report shows); null outside a report.
inline GdkEvent*& ReportedEvent() {
    static GdkEvent* event = nullptr;
    return event;
}

// Runs a report once GTK is done with the event that made it. The program's
// answer to an action may ask a question (a nested loop) or refill the very
// control, which GTK must not see while its own handler still walks the
// control's rows: the report runs from the main loop afterwards, outside
// every signal handler of the control.
inline void AfterThisEvent(std::function<void()> report) {
    struct Pending {
        std::function<void()> report;
        GdkEvent* event;  // a copy, or null
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* pending = static_cast<Pending*>(data);
            GdkEvent* outer = std::exchange(ReportedEvent(), pending->event);
            pending->report();
            ReportedEvent() = outer;
            return G_SOURCE_REMOVE;
        },
        new Pending{std::move(report), gtk_get_current_event()},
        [](gpointer data) {
            auto* pending = static_cast<Pending*>(data);
            if (pending->event) gdk_event_free(pending->event);
            delete pending;
        });
}

// True while GTK handles a key: its cursor then moves on the user's behalf. A
// selection GTK makes otherwise (its cursor moved after rows went, or put on
// the first row as the control takes the focus) is none of the user's, and
// the presses are reported by the backends themselves.
inline bool FromKeys() {
    GdkEvent* event = gtk_get_current_event();
    if (!event) return false;
    const bool key = event->type == GDK_KEY_PRESS;
    gdk_event_free(event);
    return key;
}

}  // namespace plat::detail::gtk
