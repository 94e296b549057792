// The clipboard of the GTK backend: the X11 CLIPBOARD selection.
//
// Setting hands the text to GTK, which owns the selection for the program and
// answers other programs from our copy whenever the program pumps. Reading
// never runs GTK's main loop (see X11SelectionReader.h):
//   * while the selection is still ours, the copy in memory is the answer;
//   * when another part of this program owns it through GTK (a GTK text
//     widget), GTK converts in-process and answers at once;
//   * another program is asked on a private X connection with a bounded wait.
#include <gtk/gtk.h>

#include <string>

#include "X11SelectionReader.h"
#include "plat/clipboard.h"
#include "plat/window.h"

namespace plat {
namespace {

// The text we put on the clipboard, while GTK still holds it for us.
struct OwnText {
    GObject* owner = nullptr;  // the owner object GTK knows us by
    bool held = false;
    std::string text;
};

OwnText& Own() {
    static OwnText own;
    return own;
}

// GTK needs a display; the window backend opens it on first use.
GtkClipboard* SystemClipboard() {
    if (!GetNativeDisplay()) return nullptr;
    return gtk_clipboard_get_for_display(gdk_display_get_default(), GDK_SELECTION_CLIPBOARD);
}

void AnswerRequest(GtkClipboard*, GtkSelectionData* data, guint, gpointer) {
    const std::string& text = Own().text;
    gtk_selection_data_set_text(data, text.data(), static_cast<gint>(text.size()));
}

// GTK lost the selection (another owner took it) or we replaced our text.
void ForgetText(GtkClipboard*, gpointer) {
    Own().held = false;
    Own().text.clear();
}

// A text request answered by GTK. GTK calls back at once for an owner in this
// process; should it not, the request is abandoned and frees itself when the
// answer comes.
struct LocalRequest {
    bool answered = false;
    bool abandoned = false;
    bool gotText = false;
    std::string text;
};

void ReceiveLocalText(GtkClipboard*, const gchar* text, gpointer data) {
    auto* request = static_cast<LocalRequest*>(data);
    if (request->abandoned) {
        delete request;
        return;
    }
    request->answered = true;
    request->gotText = text != nullptr;
    if (text) request->text = text;
}

bool ReadInProcessOwner(GtkClipboard* clipboard, std::string& utf8) {
    auto* request = new LocalRequest;
    gtk_clipboard_request_text(clipboard, ReceiveLocalText, request);
    if (!request->answered) {
        request->abandoned = true;
        return false;
    }
    const bool got = request->gotText;
    if (got) utf8 = detail::WellFormedClipboardText(request->text);
    delete request;
    return got;
}

// Whether a window of this program owns the selection now: a round trip to
// the server, so it holds even before GTK has heard of a new owner. GDK also
// keeps wrappers of other programs' windows (requestors it answered), and X
// hands a gone program's window ids to the next program, so only a window GDK
// made itself counts.
bool OwnedInProcess(GdkDisplay* display) {
    GdkWindow* owner = gdk_selection_owner_get_for_display(display, GDK_SELECTION_CLIPBOARD);
    return owner && gdk_window_get_window_type(owner) != GDK_WINDOW_FOREIGN;
}

// The bounds of reading another program's text (SetClipboardReadLimits).
detail::SelectionReadLimits& ReadLimits() {
    static detail::SelectionReadLimits limits{std::chrono::milliseconds(kClipboardReadTimeoutMs),
                                              std::chrono::milliseconds(kClipboardReadTotalTimeoutMs),
                                              kClipboardReadMaxBytes};
    return limits;
}

}  // namespace

bool GetClipboardText(std::string& utf8) {
    GtkClipboard* clipboard = SystemClipboard();
    if (!clipboard) return false;
    GdkDisplay* display = gdk_display_get_default();
    if (OwnedInProcess(display)) {
        const OwnText& own = Own();
        if (own.held && gtk_clipboard_get_owner(clipboard) == own.owner) {
            utf8 = own.text;
            return true;
        }
        return ReadInProcessOwner(clipboard, utf8);
    }
    detail::X11SelectionReader reader(gdk_display_get_name(display));
    return reader.ReadClipboardText(utf8, ReadLimits());
}

void SetClipboardReadLimits(std::size_t maxBytes, std::uint32_t totalTimeoutMs) {
    detail::SelectionReadLimits& limits = ReadLimits();
    limits.maxBytes = maxBytes > 0 ? maxBytes : kClipboardReadMaxBytes;
    limits.total = std::chrono::milliseconds(totalTimeoutMs > 0 ? totalTimeoutMs : kClipboardReadTotalTimeoutMs);
}

bool SetClipboardText(const std::string& utf8) {
    GtkClipboard* clipboard = SystemClipboard();
    if (!clipboard) return false;
    OwnText& own = Own();
    if (!own.owner) own.owner = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));

    GtkTargetList* list = gtk_target_list_new(nullptr, 0);
    gtk_target_list_add_text_targets(list, 0);
    gint count = 0;
    GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
    gtk_target_list_unref(list);
    // GTK runs the previous content's clear function in here (ours only when
    // someone else's content came between), so the new text is kept after.
    const bool taken = gtk_clipboard_set_with_owner(clipboard, targets, static_cast<guint>(count), AnswerRequest,
                                                    ForgetText, own.owner);
    gtk_target_table_free(targets, count);
    if (!taken) return false;

    own.text = detail::WellFormedClipboardText(utf8);
    own.held = true;
    return true;
}

}  // namespace plat
