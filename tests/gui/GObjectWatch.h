// Watches the GObjects a GUI test makes, directly or through the
// window layer, so the test can check that every one of them was freed.
//
// GObject's own weak references (g_object_weak_ref) fire at dispose, and
// gtk_widget_destroy disposes a widget whatever references are left, so they
// would call a leaked widget freed. The watch hangs a datum with a destroy
// function on each object instead: GLib calls it when the object is finalized,
// that is when its memory goes.
#pragma once

#include <glib-object.h>

#include <set>
#include <string>

#include "gtk_host.h"
#include "plat/window.h"

class GObjectWatch {
public:
    GObjectWatch() = default;
    GObjectWatch(const GObjectWatch&) = delete;
    GObjectWatch& operator=(const GObjectWatch&) = delete;
    ~GObjectWatch() {
        for (gpointer object : alive_) delete static_cast<Token*>(g_object_steal_qdata(G_OBJECT(object), Key()));
    }

    void Watch(gpointer object) {
        if (!object || !alive_.insert(object).second) return;
        g_object_set_qdata_full(G_OBJECT(object), Key(), new Token{this, object}, &Gone);
    }

    // The GTK widgets of a window and of all its descendants: top-level
    // window, frame, client area and embedded control.
    void WatchWindow(plat::WindowId window) {
        namespace gtk = plat::detail::gtk;
        Watch(gtk::TopLevelWidget(window));
        Watch(gtk::FrameWidget(window));
        Watch(gtk::ClientContainer(window));
        Watch(gtk::EmbeddedControl(window));
        for (int i = 0; i < plat::GetChildCount(window); ++i) WatchWindow(plat::GetChild(window, i));
    }

    std::size_t Alive() const { return alive_.size(); }

    // The type names of the objects still alive, for a failure message.
    std::string AliveTypes() const {
        std::string names;
        for (gpointer object : alive_) names += std::string(G_OBJECT_TYPE_NAME(object)) + " ";
        return names;
    }

private:
    struct Token {
        GObjectWatch* watch;
        gpointer object;
    };
    static GQuark Key() { return g_quark_from_static_string("tarnwick-finalize-watch"); }
    static void Gone(gpointer data) {
        const Token* token = static_cast<Token*>(data);
        token->watch->alive_.erase(token->object);
        delete token;
    }

    std::set<gpointer> alive_;
};
