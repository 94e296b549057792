// The input method of the GTK backend: one GtkIMMulticontext per window that
// receives keys, kept on the window's client GtkLayout and freed with it.
// Committed text becomes WM_CHAR units; compositions report their start,
// changes and end to the window.
#include <gtk/gtk.h>

#include <cstdlib>
#include <string>

#include "gtk_host.h"
#include "plat/ime.h"

namespace plat {
namespace detail::gtk {
namespace {

// The context and height keys are set on the client GtkLayout, the composing key on the context
// itself.
constexpr const char* kContextKey = "tarnwick-im-context";
constexpr const char* kComposingKey = "tarnwick-im-composing";
constexpr const char* kHeightKey = "tarnwick-im-height";

// While a key is filtered, commits are collected here and sent after the key.
std::string* collecting = nullptr;

WindowId WindowOf(gpointer data) { return static_cast<WindowId>(reinterpret_cast<std::uintptr_t>(data)); }

// Inside ImeFilterKey the text joins the caller's string, so the caller decides what to do with
// it; a commit outside a key goes out at once as WM_CHAR.
void OnCommit(GtkIMContext*, const gchar* text, gpointer data) {
    if (collecting != nullptr) {
        *collecting += text;
        return;
    }
    SendCharUnits(WindowOf(data), text);
}

void SetComposing(GtkIMContext* context, bool composing) {
    g_object_set_data(G_OBJECT(context), kComposingKey, GINT_TO_POINTER(composing ? 1 : 0));
}

// A context without the flag yet reads as null, hence 0: not composing.
bool IsComposing(GtkIMContext* context) {
    return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(context), kComposingKey)) != 0;
}

void OnPreeditStart(GtkIMContext* context, gpointer data) {
    // The flag is set before the message goes out, because the window's handler may destroy the
    // window.
    SetComposing(context, true);
    SendMessage(WindowOf(data), WM_IME_STARTCOMPOSITION, 0, 0);
}

void OnPreeditChanged(GtkIMContext*, gpointer data) { SendMessage(WindowOf(data), WM_IME_COMPOSITION, 0, 0); }

void OnPreeditEnd(GtkIMContext* context, gpointer data) {
    SetComposing(context, false);
    SendMessage(WindowOf(data), WM_IME_ENDCOMPOSITION, 0, 0);
}

void FreeContext(gpointer data) {
    GtkIMContext* context = GTK_IM_CONTEXT(data);
    // A reference held by ImeFilterKey can keep the context alive after the layout is gone, so it
    // must let go of the GDK window here.
    gtk_im_context_set_client_window(context, nullptr);
    g_object_unref(context);
}

GtkIMContext* Existing(GtkWidget* client) {
    return client != nullptr ? static_cast<GtkIMContext*>(g_object_get_data(G_OBJECT(client), kContextKey)) : nullptr;
}

// The window's context, made on first use once its client area has a GDK window.
GtkIMContext* ContextOf(WindowId window, GtkWidget* client) {
    if (GtkIMContext* context = Existing(client)) return context;
    if (client == nullptr || !GTK_IS_LAYOUT(client)) return nullptr;
    // The bin window is null until the layout is realized; nothing is stored then, so a later call
    // tries again.
    GdkWindow* bin = gtk_layout_get_bin_window(GTK_LAYOUT(client));
    if (bin == nullptr) return nullptr;
    GtkIMContext* context = gtk_im_multicontext_new();
    // The window's id itself travels in the pointer, so there is nothing to free and WindowOf just
    // casts it back.
    const gpointer id = reinterpret_cast<gpointer>(static_cast<std::uintptr_t>(window));
    g_signal_connect(context, "commit", G_CALLBACK(OnCommit), id);
    g_signal_connect(context, "preedit-start", G_CALLBACK(OnPreeditStart), id);
    g_signal_connect(context, "preedit-changed", G_CALLBACK(OnPreeditChanged), id);
    g_signal_connect(context, "preedit-end", G_CALLBACK(OnPreeditEnd), id);
    gtk_im_context_set_client_window(context, bin);
    gtk_im_context_focus_in(context);
    // The layout takes over the creation reference; callers get a borrowed pointer.
    g_object_set_data_full(G_OBJECT(client), kContextKey, context, FreeContext);
    return context;
}

}  // namespace

void SendCharUnits(WindowId window, const std::string& utf8) {
    if (utf8.empty()) return;
    glong count = 0;
    // Counts UTF-16 units, not characters: U+1F600 becomes two messages, 0xD83D then 0xDE00.
    // Malformed UTF-8 gives null and sends nothing.
    gunichar2* units = g_utf8_to_utf16(utf8.c_str(), static_cast<glong>(utf8.size()), nullptr, &count, nullptr);
    if (units == nullptr) return;
    // A WM_CHAR handler may destroy the window, so this is checked before each unit.
    for (glong i = 0; i < count && IsWindow(window); ++i) SendMessage(window, WM_CHAR, units[i], 1);
    g_free(units);
}

bool ImeFilterKey(WindowId window, GtkWidget* client, GdkEventKey* event, std::string& committed,
                  bool& composing) {
    GtkIMContext* context = ContextOf(window, client);
    if (context == nullptr) return false;
    g_object_ref(context);  // a commit handler may destroy the window
    const bool before = IsComposing(context);
    // Handlers run during the filtering may filter another key; restoring the outer string lets
    // the interrupted call go on collecting into its own.
    std::string* outer = collecting;
    collecting = &committed;
    const bool filtered = gtk_im_context_filter_keypress(context, event) != FALSE;
    collecting = outer;
    // The key that ends a composition finds the flag set before and clear after, the one that
    // starts it the reverse; both count as composing.
    composing = before || IsComposing(context);
    g_object_unref(context);
    return filtered;
}

}  // namespace detail::gtk

bool ImeHasContext(WindowId window) { return detail::gtk::ClientContainer(window) != nullptr; }

void ImeSetCompositionFont(WindowId window, const ImeFont& font) {
    if (GtkWidget* client = detail::gtk::ClientContainer(window)) {
        // Kept on the layout, so it can be set before a context exists. The sign is dropped: -20
        // is stored as 20.
        g_object_set_data(G_OBJECT(client), detail::gtk::kHeightKey, GINT_TO_POINTER(std::abs(font.height)));
    }
}

void ImeSetCompositionWindow(WindowId window, Point client) {
    GtkWidget* widget = detail::gtk::ClientContainer(window);
    GtkIMContext* context = detail::gtk::ContextOf(window, widget);
    if (context == nullptr) return;
    const int height = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), detail::gtk::kHeightKey));
    // A caret one pixel wide; without a stored height it is 16 tall.
    GdkRectangle area{client.x, client.y, 1, height > 0 ? height : 16};
    gtk_im_context_set_cursor_location(context, &area);
}

void ImeSetOpenStatus(WindowId window, bool open) {
    GtkWidget* widget = detail::gtk::ClientContainer(window);
    // Looks up without creating: a window that has no context yet is left alone.
    GtkIMContext* context = detail::gtk::Existing(widget);
    if (context == nullptr) return;
    if (open) {
        gtk_im_context_focus_in(context);
    } else {
        gtk_im_context_reset(context);
    }
}

}  // namespace plat
