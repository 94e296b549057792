#include "SlowLineHighlighting.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "plat/debug.h"

namespace plat::detail::gtk {
namespace {

constexpr const char* kDomain = "GtkSourceView";
constexpr const char* kTextDomain = "gtksourceview-4";
constexpr const char* kSlowLine = "Highlighting a single line took too much time, syntax highlighting will be disabled";
// Right after it let go, the library's own update of the region it dropped asserts on it.
constexpr const char* kDroppedRegion = "GTK_SOURCE_IS_REGION (region)";
constexpr const char* kRestartsKey = "tarnwick-highlighting-restarts";

// The views watched (UI thread only) and whether a restart is queued.
std::vector<GtkSourceView*>& Views() {
    static std::vector<GtkSourceView*> views;
    return views;
}
std::atomic<bool> restartQueued{false};

int RestartsOf(GtkSourceView* view) {
    return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view))), kRestartsKey));
}

void SetRestarts(GtkSourceView* view, int restarts) {
    g_object_set_data(G_OBJECT(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view))), kRestartsKey,
                      GINT_TO_POINTER(restarts));
}

GtkSourceLanguage* LanguageOf(GtkSourceView* view) {
    return gtk_source_buffer_get_language(GTK_SOURCE_BUFFER(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view))));
}

bool MayRestart(GtkSourceView* view) {
    return LanguageOf(view) != nullptr && RestartsOf(view) < kRestartsPerText;
}

bool IsSlowLineNote(const char* message) {
    return message != nullptr &&
           (std::strcmp(message, kSlowLine) == 0 || std::strcmp(message, g_dgettext(kTextDomain, kSlowLine)) == 0);
}

// The library keeps no way back for a buffer it stopped: a language set again
// gets a new highlighting engine, which starts over. Every watched view is
// started over (the note does not say which one stopped); each counts it.
gboolean RestartHighlighting(gpointer) {
    restartQueued = false;
    for (GtkSourceView* view : Views()) {
        if (!MayRestart(view)) continue;
        SetRestarts(view, RestartsOf(view) + 1);
        GtkSourceBuffer* buffer = GTK_SOURCE_BUFFER(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)));
        GtkSourceLanguage* language = GTK_SOURCE_LANGUAGE(g_object_ref(gtk_source_buffer_get_language(buffer)));
        gtk_source_buffer_set_language(buffer, nullptr);
        gtk_source_buffer_set_language(buffer, language);
        g_object_unref(language);
    }
    return G_SOURCE_REMOVE;
}

void OnLibraryLog(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
    if (IsSlowLineNote(message) && std::any_of(Views().begin(), Views().end(), MayRestart)) {
        plat::DebugOutput(std::string("code editor: ") + message + "; it is turned on again\n");
        if (!restartQueued.exchange(true)) g_idle_add(RestartHighlighting, nullptr);
        return;
    }
    if (restartQueued && message != nullptr && std::strstr(message, kDroppedRegion) != nullptr) return;
    g_log_default_handler(domain, level, message, nullptr);
}

void Forget(GtkWidget* view, gpointer) {
    auto& views = Views();
    views.erase(std::remove(views.begin(), views.end(), GTK_SOURCE_VIEW(view)), views.end());
}

}  // namespace

void KeepHighlightingOn(GtkSourceView* view) {
    static std::once_flag handlerSet;
    std::call_once(handlerSet, [] {
        g_log_set_handler(kDomain, static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL), OnLibraryLog, nullptr);
    });
    Views().push_back(view);
    g_signal_connect(view, "destroy", G_CALLBACK(Forget), nullptr);
}

void HighlightingTextReplaced(GtkSourceView* view) {
    SetRestarts(view, 0);
}

}  // namespace plat::detail::gtk
