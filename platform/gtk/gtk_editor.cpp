// The code editor capability of the GTK backend: a GtkSourceView 4 view in a
// scrolled window, with a line-number gutter of our own whose width the
// program sets, and the editor's input rules (editor_rules.h).
#include <gtksourceview/gtksource.h>

#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "SlowLineHighlighting.h"
#include "editor_rules.h"
#include "gtk_host.h"
#include "gtk_style.h"
#include "native_controls.h"
#include "plat/editor.h"

namespace plat::detail {
namespace {

constexpr const char* kGutterKey = "tarnwick-gutter";
constexpr const char* kUpdateKey = "tarnwick-update-pending";
constexpr const char* kPasteScrollKey = "tarnwick-paste-scroll";  // the pending idle's source id
constexpr const char* kLanguagesKey = "tarnwick-language-manager";
constexpr int kGutterPosition = -30;  // before the marks, where line numbers sit
// Blank pixels before the code, right of the gutter whose numbers are set
// flush right (GtkSourceView's 2 made a "4" and "def" look joined).
constexpr int kCodeLeftMargin = 6;

gpointer IdData(WindowId window) { return reinterpret_cast<gpointer>(window); }
WindowId IdOf(gpointer data) { return reinterpret_cast<WindowId>(data); }

GtkSourceView* ViewOf(WindowId window) {
    GtkWidget* control = gtk::EmbeddedControl(window);
    return control ? GTK_SOURCE_VIEW(gtk_bin_get_child(GTK_BIN(control))) : nullptr;
}

GtkSourceBuffer* BufferOf(GtkSourceView* view) {
    return GTK_SOURCE_BUFFER(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)));
}

GtkSourceGutterRenderer* GutterOf(GtkSourceView* view) {
    return GTK_SOURCE_GUTTER_RENDERER(g_object_get_data(G_OBJECT(view), kGutterKey));
}

// The part of the document the view shows, in buffer coordinates.
GdkRectangle VisibleRect(GtkSourceView* view) {
    GdkRectangle visible;
    gtk_text_view_get_visible_rect(GTK_TEXT_VIEW(view), &visible);
    return visible;
}

// The height of a line in the view's font. The lines' own heights
// (get_line_yrange) are estimates until the view has laid them out again
// after a change of the text, many times the real one.
int LineHeight(GtkSourceView* view) {
    PangoContext* context = gtk_widget_get_pango_context(GTK_WIDGET(view));
    PangoFontMetrics* metrics =
        pango_context_get_metrics(context, pango_context_get_font_description(context), pango_context_get_language(context));
    const int height = PANGO_PIXELS(pango_font_metrics_get_ascent(metrics) + pango_font_metrics_get_descent(metrics));
    pango_font_metrics_unref(metrics);
    GtkTextView* text = GTK_TEXT_VIEW(view);
    return height + gtk_text_view_get_pixels_above_lines(text) + gtk_text_view_get_pixels_below_lines(text);
}

// Code put in whole shows from its start, the caret there. The view keeps
// its place in the text across a change, as its first line and how far into
// that line it was scrolled: left alone, new code began as far into its first
// line as the view had been scrolled into a line before, half of line 1
// hidden. Scrolling to the top and the left edge sets both anew; the start
// lies there whatever the lines' heights, which are only estimates until the
// view has laid the new text out.
void ShowFromStart(GtkSourceView* view) {
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
    GtkTextIter start;
    gtk_text_buffer_get_start_iter(buffer, &start);
    gtk_text_buffer_place_cursor(buffer, &start);
    for (GtkAdjustment* scroll : {gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(view)),
                                  gtk_scrollable_get_hadjustment(GTK_SCROLLABLE(view))})
        if (scroll) gtk_adjustment_set_value(scroll, gtk_adjustment_get_lower(scroll));
}

// After the member's own paste the view shows the caret, at the end of what
// came, as GTK's paste does; but GTK scrolls while the pasted lines still
// have their estimated heights, and the view then settles elsewhere in the
// text (or past its end, blank). So it scrolls again once the view has laid
// the text out: an idle of default priority runs after the view's layout
// idles, which come before it. One idle serves pastes that come before it
// runs. The view's "destroy" cancels it: a destroyed view cannot tell, as
// gtk_text_view_get_buffer makes it a new buffer.
void OnPasteDone(GtkTextBuffer*, GtkClipboard*, gpointer view) {
    if (g_object_get_data(G_OBJECT(view), kPasteScrollKey)) return;
    const guint source = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE,
                                         [](gpointer data) -> gboolean {
                                             GtkTextView* text = GTK_TEXT_VIEW(data);
                                             g_object_set_data(G_OBJECT(text), kPasteScrollKey, nullptr);
                                             GtkTextBuffer* buffer = gtk_text_view_get_buffer(text);
                                             gtk_text_view_scroll_mark_onscreen(text, gtk_text_buffer_get_insert(buffer));
                                             return G_SOURCE_REMOVE;
                                         },
                                         g_object_ref(view), g_object_unref);
    g_object_set_data(G_OBJECT(view), kPasteScrollKey, GUINT_TO_POINTER(source));
}

void CancelPasteScroll(GtkWidget* view, gpointer) {
    if (const guint source = GPOINTER_TO_UINT(g_object_steal_data(G_OBJECT(view), kPasteScrollKey)))
        g_source_remove(source);
}

void OnChanged(GtkTextBuffer*, gpointer window) { NotifyParent(IdOf(window), EN_CHANGE); }

// Each repaint is reported once, after the frame, so the program's gutter
// width change does not land inside the drawing.
gboolean OnDrawn(GtkWidget* view, cairo_t*, gpointer) {
    if (g_object_get_data(G_OBJECT(view), kUpdateKey)) return FALSE;
    g_object_set_data(G_OBJECT(view), kUpdateKey, GINT_TO_POINTER(1));
    g_idle_add_full(G_PRIORITY_DEFAULT_IDLE,
                    [](gpointer data) -> gboolean {
                        auto* view = static_cast<GtkWidget*>(data);
                        const WindowId window = gtk::OwnerOf(view);
                        g_object_set_data(G_OBJECT(view), kUpdateKey, nullptr);
                        if (window != kNoWindow) NotifyParent(window, EN_UPDATE);
                        return G_SOURCE_REMOVE;
                    },
                    g_object_ref(view), g_object_unref);
    return FALSE;
}

// Line numbers of the rows the gutter draws.
void OnQueryData(GtkSourceGutterRenderer* renderer, GtkTextIter* start, GtkTextIter*, GtkSourceGutterRendererState,
                 gpointer) {
    const std::string number = std::to_string(gtk_text_iter_get_line(start) + 1);
    gtk_source_gutter_renderer_text_set_text(GTK_SOURCE_GUTTER_RENDERER_TEXT(renderer), number.c_str(), -1);
}

// A character typed as its Unicode key (what an input method or a
// composition produces): control characters are dropped. Tab, Enter and the
// editing keys have key codes of their own and keep working.
gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer) {
    const bool unicodeKey = (event->keyval & 0xFF000000) == 0x01000000;
    const guint32 ch = gdk_keyval_to_unicode(event->keyval);
    return unicodeKey && EditorSwallowsCharacter(ch);
}

gboolean OnButtonPress(GtkWidget* widget, GdkEventButton* event, gpointer) {
    if (event->button != GDK_BUTTON_SECONDARY) return FALSE;
    const GtkTextWindowType where = gtk_text_view_get_window_type(GTK_TEXT_VIEW(widget), event->window);
    return EditorSwallowsRightClick(where == GTK_TEXT_WINDOW_TEXT);
}

int WheelDelta(const GdkEventScroll* event, bool& horizontal) {
    horizontal = false;
    switch (event->direction) {
    case GDK_SCROLL_UP: return 120;
    case GDK_SCROLL_DOWN: return -120;
    case GDK_SCROLL_LEFT: horizontal = true; return -120;
    case GDK_SCROLL_RIGHT: horizontal = true; return 120;
    case GDK_SCROLL_SMOOTH:
        horizontal = event->delta_x != 0 && event->delta_y == 0;
        return horizontal ? (event->delta_x > 0 ? 120 : -120) : (event->delta_y < 0 ? 120 : -120);
    }
    return 0;
}

gboolean OnScroll(GtkWidget* widget, GdkEventScroll* event, gpointer window) {
    bool horizontal = false;
    const int delta = WheelDelta(event, horizontal);
    if (delta == 0) return FALSE;
    const WheelAction action = EditorRouteWheel(horizontal, delta, (event->state & GDK_SHIFT_MASK) != 0,
                                                (event->state & GDK_BUTTON3_MASK) != 0);
    switch (action.route) {
    case WheelRoute::Control: return FALSE;
    case WheelRoute::Parent:
        SendMessage(GetParent(IdOf(window)), WM_MOUSEWHEEL, MakeWParam(0, delta), 0);
        return TRUE;
    case WheelRoute::Horizontal: {
        GtkAdjustment* h = gtk_scrollable_get_hadjustment(GTK_SCROLLABLE(widget));
        gtk_adjustment_set_value(h, gtk_adjustment_get_value(h) + action.steps * gtk_adjustment_get_step_increment(h));
        return TRUE;
    }
    }
    return FALSE;
}

class GtkEditor final : public EditorBackend {
public:
    bool CreateControl(WindowId window, const CreateParams&) override {
        if (!gtk::ClientContainer(window)) return false;
        GtkWidget* view = gtk_source_view_new();
        gtk_text_view_set_left_margin(GTK_TEXT_VIEW(view), kCodeLeftMargin);
        GtkSourceBuffer* buffer = BufferOf(GTK_SOURCE_VIEW(view));
        gtk_source_buffer_set_highlight_matching_brackets(buffer, FALSE);
        gtk::KeepHighlightingOn(GTK_SOURCE_VIEW(view));
        g_signal_connect(buffer, "changed", G_CALLBACK(OnChanged), IdData(window));
        g_signal_connect(buffer, "paste-done", G_CALLBACK(OnPasteDone), view);
        g_signal_connect(view, "destroy", G_CALLBACK(CancelPasteScroll), nullptr);
        g_signal_connect_after(view, "draw", G_CALLBACK(OnDrawn), IdData(window));
        g_signal_connect(view, "key-press-event", G_CALLBACK(OnKeyPress), nullptr);
        g_signal_connect(view, "button-press-event", G_CALLBACK(OnButtonPress), nullptr);
        g_signal_connect(view, "scroll-event", G_CALLBACK(OnScroll), IdData(window));

        // Renderers start floating: we keep one reference, the gutter takes its own.
        GtkSourceGutterRenderer* numbers = GTK_SOURCE_GUTTER_RENDERER(g_object_ref_sink(gtk_source_gutter_renderer_text_new()));
        gtk_source_gutter_renderer_set_alignment(numbers, 1.0f, 0.5f);
        gtk_source_gutter_renderer_set_size(numbers, 1);
        g_signal_connect(numbers, "query-data", G_CALLBACK(OnQueryData), nullptr);
        GtkSourceGutter* gutter = gtk_source_view_get_gutter(GTK_SOURCE_VIEW(view), GTK_TEXT_WINDOW_LEFT);
        gtk_source_gutter_insert(gutter, numbers, kGutterPosition);
        g_object_set_data_full(G_OBJECT(view), kGutterKey, numbers, g_object_unref);

        GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
        // Lines do not wrap: the scroll bars keep their own room instead of
        // overlaying the text only while the pointer moves, so a line that
        // runs on past the right edge always shows a horizontal bar.
        gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(scrolled), FALSE);
        gtk_container_add(GTK_CONTAINER(scrolled), view);
        gtk::EmbedControl(window, scrolled, view);
        return true;
    }
    void DestroyControl(WindowId) override {}

    void SetText(WindowId window, const std::string& utf8) override {
        GtkSourceView* view = ViewOf(window);
        if (!view) return;
        GtkSourceBuffer* buffer = BufferOf(view);
        gtk_source_buffer_begin_not_undoable_action(buffer);
        gtk_text_buffer_set_text(GTK_TEXT_BUFFER(buffer), utf8.data(), static_cast<gint>(utf8.size()));
        gtk_source_buffer_end_not_undoable_action(buffer);
        gtk::HighlightingTextReplaced(view);
        ShowFromStart(view);
    }
    void ReplaceText(WindowId window, const std::string& utf8) override {
        GtkSourceView* view = ViewOf(window);
        if (!view) return;
        GtkTextBuffer* buffer = GTK_TEXT_BUFFER(BufferOf(view));
        GtkTextIter start, end;
        gtk_text_buffer_begin_user_action(buffer);
        gtk_text_buffer_get_bounds(buffer, &start, &end);
        gtk_text_buffer_delete(buffer, &start, &end);
        gtk_text_buffer_get_start_iter(buffer, &start);
        gtk_text_buffer_insert(buffer, &start, utf8.data(), static_cast<gint>(utf8.size()));
        gtk_text_buffer_end_user_action(buffer);
        gtk::HighlightingTextReplaced(view);
        ShowFromStart(view);
    }
    std::string GetText(WindowId window) override {
        GtkSourceView* view = ViewOf(window);
        if (!view) return {};
        GtkTextBuffer* buffer = GTK_TEXT_BUFFER(BufferOf(view));
        GtkTextIter start, end;
        gtk_text_buffer_get_bounds(buffer, &start, &end);
        gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, TRUE);
        std::string out = text ? text : "";
        g_free(text);
        return out;
    }
    void SetReadOnly(WindowId window, bool readOnly) override {
        if (GtkSourceView* view = ViewOf(window)) gtk_text_view_set_editable(GTK_TEXT_VIEW(view), !readOnly);
    }
    bool IsReadOnly(WindowId window) override {
        GtkSourceView* view = ViewOf(window);
        return view && !gtk_text_view_get_editable(GTK_TEXT_VIEW(view));
    }
    bool Undo(WindowId window) override {
        GtkSourceView* view = ViewOf(window);
        if (!view || !CanUndo(window) || IsReadOnly(window)) return false;
        gtk_source_buffer_undo(BufferOf(view));
        return true;
    }
    bool CanUndo(WindowId window) override {
        GtkSourceView* view = ViewOf(window);
        return view && gtk_source_buffer_can_undo(BufferOf(view));
    }

    bool SetHighlighting(WindowId window, const std::string& folder, const std::string& languageId,
                         const std::string& schemeId) override {
        GtkSourceView* view = ViewOf(window);
        if (!view) return false;
        const gchar* path[] = {folder.c_str(), nullptr};
        // Language files are checked against the schema kept in the system's
        // language folders, so those stay on the path behind ours.
        GtkSourceLanguageManager* languages = gtk_source_language_manager_new();
        std::vector<const gchar*> languagePath{folder.c_str()};
        for (const gchar* const* dir = gtk_source_language_manager_get_search_path(languages); dir && *dir; ++dir)
            languagePath.push_back(*dir);
        languagePath.push_back(nullptr);
        gchar** searchPath = g_strdupv(const_cast<gchar**>(languagePath.data()));
        gtk_source_language_manager_set_search_path(languages, searchPath);
        g_strfreev(searchPath);
        GtkSourceStyleSchemeManager* schemes = gtk_source_style_scheme_manager_new();
        gtk_source_style_scheme_manager_set_search_path(schemes, const_cast<gchar**>(path));
        GtkSourceLanguage* language = gtk_source_language_manager_get_language(languages, languageId.c_str());
        GtkSourceStyleScheme* scheme = gtk_source_style_scheme_manager_get_scheme(schemes, schemeId.c_str());
        const bool found = language && scheme;
        if (found) {
            GtkSourceBuffer* buffer = BufferOf(view);
            gtk_source_buffer_set_language(buffer, language);
            gtk_source_buffer_set_style_scheme(buffer, scheme);
            gtk_source_buffer_set_highlight_syntax(buffer, TRUE);
        }
        // The buffer holds references to what it uses, but for the language's
        // manager, which a new highlighting engine needs (a language set
        // again, SlowLineHighlighting.h): the buffer keeps that one.
        g_object_set_data_full(G_OBJECT(BufferOf(view)), kLanguagesKey, languages, g_object_unref);
        g_object_unref(schemes);
        return found;
    }
    void SetFont(WindowId window, const std::string& family, int points) override {
        GtkSourceView* view = ViewOf(window);
        if (!view) return;
        gtk::SetWidgetCss(GTK_WIDGET(view), "#self { font-family: \"" + gtk::ResolveFace(family) + "\", sans-serif; font-size: " +
                                                std::to_string(points) + "pt; }\n");
    }

    int LineCount(WindowId window) override {
        GtkSourceView* view = ViewOf(window);
        return view ? gtk_text_buffer_get_line_count(GTK_TEXT_BUFFER(BufferOf(view))) : 0;
    }
    int FirstVisibleLine(WindowId window) override {
        GtkSourceView* view = ViewOf(window);
        if (!view) return 0;
        GtkTextIter iter;
        gtk_text_view_get_line_at_y(GTK_TEXT_VIEW(view), &iter, VisibleRect(view).y, nullptr);
        return gtk_text_iter_get_line(&iter);
    }
    int LinesOnScreen(WindowId window) override {
        GtkSourceView* view = ViewOf(window);
        if (!view) return 0;
        const int height = LineHeight(view);
        return height > 0 ? VisibleRect(view).height / height : 0;
    }
    void ScrollToLine(WindowId window, int line) override {
        GtkSourceView* view = ViewOf(window);
        if (!view) return;
        GtkTextIter iter;
        gtk_text_buffer_get_iter_at_line(GTK_TEXT_BUFFER(BufferOf(view)), &iter, line);
        gint y = 0, height = 0;
        gtk_text_view_get_line_yrange(GTK_TEXT_VIEW(view), &iter, &y, &height);
        gtk_adjustment_set_value(gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(view)), y);
    }
    int VisibleWidth(WindowId window) override {
        GtkSourceView* view = ViewOf(window);
        return view ? VisibleRect(view).width : 0;
    }
    // Character by character, as the view lays each out (bidirectional text
    // may draw a later character further left), stopping at the first one
    // past the edge: a stretch that runs past it gets there within a
    // screen's width of characters.
    bool TextDrawsPast(WindowId window, int begin, int end, int edge) override {
        GtkSourceView* view = ViewOf(window);
        if (!view) return false;
        // Buffer x of the text area's left edge with no sideways scrolling.
        GtkAdjustment* h = gtk_scrollable_get_hadjustment(GTK_SCROLLABLE(view));
        const int left = VisibleRect(view).x - static_cast<int>(gtk_adjustment_get_value(h));
        GtkTextIter at;
        gtk_text_buffer_get_iter_at_offset(GTK_TEXT_BUFFER(BufferOf(view)), &at, begin);
        for (int offset = begin; offset < end && !gtk_text_iter_is_end(&at); ++offset) {
            GdkRectangle place;
            gtk_text_view_get_iter_location(GTK_TEXT_VIEW(view), &at, &place);
            if (place.x + place.width - left > edge) return true;
            gtk_text_iter_forward_char(&at);
        }
        return false;
    }
    // The view's own font, as its widget's style gives it, and its tab stops.
    int InkWidth(WindowId window, const std::string& utf8) override {
        GtkSourceView* view = ViewOf(window);
        if (!view || utf8.empty()) return 0;
        PangoLayout* layout = gtk_widget_create_pango_layout(GTK_WIDGET(view), nullptr);
        pango_layout_set_text(layout, utf8.data(), static_cast<int>(utf8.size()));
        if (PangoTabArray* tabs = gtk_text_view_get_tabs(GTK_TEXT_VIEW(view))) {
            pango_layout_set_tabs(layout, tabs);
            pango_tab_array_free(tabs);
        }
        // The clusters' ink, each stretch of x covered counted once: marks
        // stacked over one another (each a cluster of its own) draw one tick.
        std::vector<std::pair<int, int>> inked;
        PangoLayoutIter* iter = pango_layout_get_iter(layout);
        do {
            PangoRectangle cluster;
            pango_layout_iter_get_cluster_extents(iter, &cluster, nullptr);
            if (cluster.width > 0) inked.emplace_back(cluster.x, cluster.x + cluster.width);
        } while (pango_layout_iter_next_cluster(iter));
        pango_layout_iter_free(iter);
        g_object_unref(layout);
        std::sort(inked.begin(), inked.end());
        int ink = 0, covered = std::numeric_limits<int>::min();
        for (const auto& [left, right] : inked) {
            ink += std::max(0, right - std::max(left, covered));
            covered = std::max(covered, right);
        }
        return PANGO_PIXELS(ink);
    }
    void SetGutterWidth(WindowId window, int pixels) override {
        if (GtkSourceView* view = ViewOf(window)) gtk_source_gutter_renderer_set_size(GutterOf(view), pixels);
    }
    int GutterWidth(WindowId window) override {
        GtkSourceView* view = ViewOf(window);
        return view ? gtk_source_gutter_renderer_get_size(GutterOf(view)) : 0;
    }
    int GutterDigitWidth(WindowId window) override {
        GtkSourceView* view = ViewOf(window);
        if (!view) return 0;
        gint width = 0, height = 0;
        gtk_source_gutter_renderer_text_measure(GTK_SOURCE_GUTTER_RENDERER_TEXT(GutterOf(view)), "8", &width, &height);
        return width;
    }
};

}  // namespace

EditorBackend* GetEditorBackend() {
    static GtkEditor editor;
    return &editor;
}

}  // namespace plat::detail
