// Helpers of the GUI tests: pumping until something happened, and native
// input made as GDK events and handed to GTK as if the X server sent them.
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <cstdint>

#include "plat/clock.h"
#include "plat/ui_queue.h"
#include "support/LoadRule.h"

// Pumps the queue until `ready` holds or the deadline passes: `ms`
// milliseconds on a quiet machine, stretched by the load as every test's
// deadline is (support/LoadRule.h).
template <typename Pred>
bool PumpUntil(Pred ready, std::uint32_t ms = 5000) {
    load_rule::Deadline deadline{std::chrono::milliseconds(ms)};
    while (!ready()) {
        if (deadline.Passed()) return false;
        plat::PumpMessages();
        plat::WaitMessage(10);
    }
    return true;
}

// The colour (0xRRGGBB) of one pixel of a GDK window as the X server shows
// it, 0xFFFFFFFF when it cannot be read.
inline guint32 PixelOf(GdkWindow* window, int x, int y) {
    GdkPixbuf* shot = window ? gdk_pixbuf_get_from_window(window, x, y, 1, 1) : nullptr;
    if (!shot) return 0xFFFFFFFF;
    const guchar* p = gdk_pixbuf_get_pixels(shot);
    const guint32 rgb = (static_cast<guint32>(p[0]) << 16) | (static_cast<guint32>(p[1]) << 8) | p[2];
    g_object_unref(shot);
    return rgb;
}

// The message box on the screen, or null.
inline GtkWidget* ShownMessageBox() {
    GtkWidget* box = nullptr;
    GList* tops = gtk_window_list_toplevels();
    for (GList* it = tops; it; it = it->next)
        if (GTK_IS_MESSAGE_DIALOG(it->data) && gtk_widget_get_mapped(GTK_WIDGET(it->data))) box = GTK_WIDGET(it->data);
    g_list_free(tops);
    return box;
}

// The key code the keyboard of `window`'s display gives `keyval` (0 when none
// does), as the X server sends it with the key.
inline guint16 KeyCodeOf(GdkWindow* window, guint keyval) {
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_window_get_display(window)), keyval, &keys,
                                      &count);
    const guint16 code = count > 0 ? static_cast<guint16>(keys[0].keycode) : 0;
    g_free(keys);
    return code;
}

// A synthetic event for `window`, from the keyboard (keys, focus) or the pointer.
inline GdkEvent* NewEvent(GdkEventType type, GdkWindow* window) {
    GdkEvent* e = gdk_event_new(type);
    e->any.window = GDK_WINDOW(g_object_ref(window));
    e->any.send_event = TRUE;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window));
    const bool keyboard = type == GDK_KEY_PRESS || type == GDK_KEY_RELEASE || type == GDK_FOCUS_CHANGE;
    gdk_event_set_device(e, keyboard ? gdk_seat_get_keyboard(seat) : gdk_seat_get_pointer(seat));
    return e;
}

inline void SendKey(GdkWindow* window, GdkEventType type, guint keyval, guint state = 0) {
    GdkEvent* e = NewEvent(type, window);
    e->key.keyval = keyval;
    e->key.state = state;
    gtk_main_do_event(e);
    gdk_event_free(e);
}

// The desktop gives the top-level window the keyboard focus, or takes it away.
inline void SendFocusChange(GdkWindow* window, bool in) {
    GdkEvent* e = NewEvent(GDK_FOCUS_CHANGE, window);
    e->focus_change.in = in;
    gtk_main_do_event(e);
    gdk_event_free(e);
}
