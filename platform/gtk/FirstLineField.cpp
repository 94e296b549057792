#include "FirstLineField.h"

#include <string_view>

namespace plat::detail::gtk {

namespace {

// More than line breaks and blanks after the first line break: a paste of it
// loses text the member can see.
bool DropsText(std::string_view text) {
    const std::size_t cut = text.find_first_of("\r\n");
    return cut != std::string_view::npos && text.find_first_not_of(" \t\r\n", cut) != std::string_view::npos;
}

void ShowHint(GtkEntry* entry, bool show) {
    if (show) {
        gtk_entry_set_icon_from_icon_name(entry, GTK_ENTRY_ICON_SECONDARY, "dialog-information");
        gtk_entry_set_icon_tooltip_text(entry, GTK_ENTRY_ICON_SECONDARY, kFirstLineKept);
    } else {
        gtk_entry_set_icon_tooltip_text(entry, GTK_ENTRY_ICON_SECONDARY, nullptr);
        gtk_entry_set_icon_from_icon_name(entry, GTK_ENTRY_ICON_SECONDARY, nullptr);
    }
}

// The entry's own paste reads the same clipboard and keeps the first line;
// this reads it beside it to know whether anything was left out. The entry is
// held until the text has come.
void OnClipboardText(GtkClipboard*, const gchar* text, gpointer data) {
    auto* entry = GTK_ENTRY(data);
    if (text != nullptr && DropsText(text) && gtk_widget_get_parent(GTK_WIDGET(entry)) != nullptr)
        ShowHint(entry, true);
    g_object_unref(entry);
}

void OnPaste(GtkEntry* entry, gpointer) {
    g_object_ref(entry);
    gtk_clipboard_request_text(gtk_widget_get_clipboard(GTK_WIDGET(entry), GDK_SELECTION_CLIPBOARD), OnClipboardText,
                               entry);
}

// A key typed in the field is new input: the hint of an earlier paste goes
// (a paste by keys sets it again once its text has come).
gboolean OnKeyPress(GtkWidget* entry, GdkEvent*, gpointer) {
    ShowHint(GTK_ENTRY(entry), false);
    return FALSE;
}

}  // namespace

void KeepFirstLine(GtkWidget* entry) {
    if (!GTK_IS_ENTRY(entry)) return;
    g_object_set(entry, "truncate-multiline", TRUE, nullptr);
    g_signal_connect(entry, "paste-clipboard", G_CALLBACK(OnPaste), nullptr);
    g_signal_connect(entry, "key-press-event", G_CALLBACK(OnKeyPress), nullptr);
}

}  // namespace plat::detail::gtk
