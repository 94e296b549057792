// Common controls on GTK3 widgets, embedded in their window's client area.
#include <gtk/gtk.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gtk_host.h"
#include "gtk_user_input.h"
#include "FirstLineField.h"
#include "gtk_style.h"
#include "native_controls.h"
#include "ui_core.h"
#include "plat/dialog.h"
#include "plat/ui_queue.h"
#include "plat/widgets.h"

namespace plat::detail {
namespace {

// GTK signals carry the window id of their control as user data.
gpointer IdData(WindowId window) { return reinterpret_cast<gpointer>(window); }
WindowId IdOf(gpointer data) { return reinterpret_cast<WindowId>(data); }

void OnClicked(GtkButton*, gpointer window) { NotifyParent(IdOf(window), BN_CLICKED); }
void OnEditChanged(GtkEditable*, gpointer window) { NotifyParent(IdOf(window), EN_CHANGE); }
void OnComboEditChanged(GtkEditable*, gpointer window) { NotifyParent(IdOf(window), CBN_EDITCHANGE); }
// Enter in a one-line field, once the input method has let it through.
void OnFieldActivate(GtkEntry*, gpointer window) { DialogEnterInField(IdOf(window)); }

// A tree or list: a tree view in a scrolled window.
GtkWidget* Scrolled(GtkWidget* view) {
    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_container_add(GTK_CONTAINER(scrolled), view);
    return scrolled;
}

// Sizing rules: a control the program draws keeps none of the theme's
// padding, frame or least size; an entry keeps its frame and side padding
// but its height is its text's.
constexpr const char* kNoThemeSize =
    "{ min-height: 0; min-width: 0; padding: 0; border: none; box-shadow: none; background: none; }";
constexpr const char* kTightEntry = "#self, #self entry { min-height: 0; padding-top: 0; padding-bottom: 0; }";
// A combo box's drop-down button is the right end of the field's frame: it keeps its border and
// background (without them the frame stops short of the arrow, open on that side) and drops only
// its least height and vertical padding, as the entry beside it does.
constexpr const char* kTightComboButton = " #self button { min-height: 0; padding-top: 0; padding-bottom: 0; }";

GtkEntry* ComboEntry(GtkWidget* combo) { return GTK_ENTRY(gtk_bin_get_child(GTK_BIN(combo))); }

// The text of a multi-line field or the console keeps this far from its sides, as an entry's
// does, rather than touching the frame.
constexpr int kTextInset = 4;
void InsetText(GtkWidget* view) {
    gtk_text_view_set_left_margin(GTK_TEXT_VIEW(view), kTextInset);
    gtk_text_view_set_right_margin(GTK_TEXT_VIEW(view), kTextInset);
}

// A multi-line edit (ES_MULTILINE): a wrapping text view in a scrolled window.
void OnBufferChanged(GtkTextBuffer*, gpointer window) { NotifyParent(IdOf(window), EN_CHANGE); }
GtkTextBuffer* MultiLineBuffer(GtkWidget* control) {
    if (!GTK_IS_SCROLLED_WINDOW(control)) return nullptr;
    return gtk_text_view_get_buffer(GTK_TEXT_VIEW(gtk_bin_get_child(GTK_BIN(control))));
}
GtkWidget* MultiLineEdit(const char* text, gpointer window, GtkWidget*& focus) {
    focus = gtk_text_view_new();
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(focus), GTK_WRAP_WORD_CHAR);
    InsetText(focus);
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(focus));
    gtk_text_buffer_set_text(buffer, text, -1);
    g_signal_connect(buffer, "changed", G_CALLBACK(OnBufferChanged), window);
    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scrolled), GTK_SHADOW_IN);  // a framed field
    gtk_container_add(GTK_CONTAINER(scrolled), focus);
    return scrolled;
}
std::string BufferText(GtkTextBuffer* buffer) {
    GtkTextIter start, end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    std::string result = text ? text : "";
    g_free(text);
    return result;
}
// The one-line entry of an Edit window, null for a multi-line one.
GtkEntry* EntryOf(WindowId edit) {
    GtkWidget* control = gtk::EmbeddedControl(edit);
    return control && GTK_IS_ENTRY(control) ? GTK_ENTRY(control) : nullptr;
}

// ---- Toolbar buttons ----
// Each tool button carries its command and its two images.
constexpr const char* kCommandKey = "tarnwick-command";
constexpr const char* kImageKey = "tarnwick-image";
constexpr const char* kDisabledImageKey = "tarnwick-disabled-image";
// The style class of a toolbar button the program disabled (ToolbarEnableButton), which
// ToolbarSetMarkColor colours.
constexpr const char* kMarkedClass = "tarnwick-marked";

void OnToolClicked(GtkToolButton* item, gpointer window) {
    const auto command = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), kCommandKey));
    const WindowId toolbar = IdOf(window);
    const WindowId parent = GetParent(toolbar);
    if (parent != kNoWindow)
        SendMessage(parent, WM_COMMAND, MakeWParam(command, BN_CLICKED), static_cast<LParam>(toolbar));
}

// The image of a PNG file, or null when it cannot be read. The button keeps
// the reference (the widget is sunk into a data slot until it is shown).
GtkWidget* ImageOf(const std::string& path, int size = 0) {
    if (path.empty() || !g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)) return nullptr;
    GtkWidget* image = nullptr;
    if (size > 0) {
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file_at_size(path.c_str(), size, size, nullptr);
        if (!pixbuf) return nullptr;
        image = gtk_image_new_from_pixbuf(pixbuf);
        g_object_unref(pixbuf);
    } else {
        image = gtk_image_new_from_file(path.c_str());
    }
    return GTK_WIDGET(g_object_ref_sink(image));
}

// A picture control (SS_BITMAP): the PNG file scaled to fit the control,
// keeping its proportions, centred. Its text is the file's path.
constexpr const char* kPictureKey = "tarnwick-picture";
GtkWidget* PictureOf(const std::string& path, int width, int height) {
    GtkWidget* image = gtk_image_new();
    if (width > 0 && height > 0) {
        if (GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file_at_size(path.c_str(), width, height, nullptr)) {
            gtk_image_set_from_pixbuf(GTK_IMAGE(image), pixbuf);
            g_object_unref(pixbuf);
        }
    }
    g_object_set_data_full(G_OBJECT(image), kPictureKey, g_strdup(path.c_str()), g_free);
    return image;
}

GtkToolItem* FindTool(GtkWidget* toolbar, int command) {
    if (!toolbar) return nullptr;
    const int count = gtk_toolbar_get_n_items(GTK_TOOLBAR(toolbar));
    for (int i = 0; i < count; ++i) {
        GtkToolItem* item = gtk_toolbar_get_nth_item(GTK_TOOLBAR(toolbar), i);
        if (GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), kCommandKey)) == command) return item;
    }
    return nullptr;
}

// ---- Tab strip ----
// Pages of the notebook are empty boxes: the program lays its pages out itself.
constexpr const char* kQuietKey = "tarnwick-quiet";

void OnSwitchPage(GtkNotebook* notebook, GtkWidget*, guint, gpointer window) {
    if (g_object_get_data(G_OBJECT(notebook), kQuietKey)) return;
    // The notebook reports the switch before changing its current page.
    g_idle_add(
        [](gpointer data) -> gboolean {
            NotifyParent(IdOf(data), TCN_SELCHANGE);
            return G_SOURCE_REMOVE;
        },
        window);
}

// Runs a programmatic change of the notebook without reporting it.
template <typename Change>
void Quietly(GtkWidget* notebook, Change change) {
    g_object_set_data(G_OBJECT(notebook), kQuietKey, GINT_TO_POINTER(1));
    change();
    g_object_set_data(G_OBJECT(notebook), kQuietKey, nullptr);
}

// ---- Console ----
GtkTextView* ConsoleView(GtkWidget* control) { return GTK_TEXT_VIEW(gtk_bin_get_child(GTK_BIN(control))); }

// Whole lines from the start beyond the console's limit.
void DropOldLines(GtkTextBuffer* buffer) {
    const int excess = gtk_text_buffer_get_char_count(buffer) - kConsoleTextLimit;
    if (excess <= 0) return;
    GtkTextIter start, cut;
    gtk_text_buffer_get_start_iter(buffer, &start);
    gtk_text_buffer_get_iter_at_offset(buffer, &cut, excess);
    if (!gtk_text_iter_starts_line(&cut)) gtk_text_iter_forward_line(&cut);
    gtk_text_buffer_delete(buffer, &start, &cut);
}

// Output arrives in many pieces; laying out every piece's lines as it comes
// costs more than reading them. Appended text waits here and goes into the
// view at most kConsoleFlushMs later, in one insertion (only what the limit
// keeps of it). While the console is not on screen (another tab is shown),
// the text waits until it is: laying it out then costs the same, and nothing
// when the console is cleared before anyone looks.
constexpr const char* kPendingKey = "tarnwick-console-pending";
constexpr const char* kFlushDueKey = "tarnwick-console-flush-due";
constexpr guint kConsoleFlushMs = 50;

std::string* PendingOf(GtkTextView* view) {
    return static_cast<std::string*>(g_object_get_data(G_OBJECT(view), kPendingKey));
}

// Drops whole lines that the console's limit would drop anyway: those that
// end before the last kConsoleTextLimit characters (the view makes the exact
// cut once the text is in).
void TrimPending(std::string& pending) {
    std::size_t characters = 0, at = pending.size();
    while (at > 0 && characters < static_cast<std::size_t>(kConsoleTextLimit)) {
        --at;
        if ((static_cast<unsigned char>(pending[at]) & 0xC0) != 0x80) ++characters;
    }
    if (at == 0) return;
    const std::size_t lineEnd = pending.rfind('\n', at - 1);
    if (lineEnd != std::string::npos) pending.erase(0, lineEnd + 1);
}

void FlushConsole(GtkTextView* view) {
    std::string* pending = PendingOf(view);
    if (!pending || pending->empty()) return;
    TrimPending(*pending);
    GtkTextBuffer* buffer = gtk_text_view_get_buffer(view);
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(buffer, &end);
    gtk_text_buffer_insert(buffer, &end, pending->data(), static_cast<gint>(pending->size()));
    pending->clear();
    DropOldLines(buffer);
    gtk_text_buffer_get_end_iter(buffer, &end);
    gtk_text_buffer_place_cursor(buffer, &end);
    gtk_text_view_scroll_mark_onscreen(view, gtk_text_buffer_get_insert(buffer));
}

void FlushConsoleOnScreen(GtkWidget* view, gpointer) { FlushConsole(GTK_TEXT_VIEW(view)); }

void AppendLater(GtkTextView* view, const std::string& utf8) {
    std::string* pending = PendingOf(view);
    if (!pending) {
        pending = new std::string();
        g_object_set_data_full(G_OBJECT(view), kPendingKey, pending,
                               [](gpointer data) { delete static_cast<std::string*>(data); });
    }
    pending->append(utf8);
    // Bounded while the console stays off screen.
    if (pending->size() > static_cast<std::size_t>(kConsoleTextLimit) * 8) TrimPending(*pending);
    if (g_object_get_data(G_OBJECT(view), kFlushDueKey)) return;
    const guint flush = g_timeout_add_full(
        G_PRIORITY_DEFAULT, kConsoleFlushMs,
        [](gpointer data) -> gboolean {
            auto* view = static_cast<GtkTextView*>(data);
            g_object_set_data(G_OBJECT(view), kFlushDueKey, nullptr);
            if (gtk_widget_get_mapped(GTK_WIDGET(view))) FlushConsole(view);
            return G_SOURCE_REMOVE;
        },
        g_object_ref(view), g_object_unref);
    g_object_set_data(G_OBJECT(view), kFlushDueKey, GUINT_TO_POINTER(flush));
}

// Emptied, the console has nothing left to flush: the next text waits its own
// kConsoleFlushMs.
void ClearPending(GtkTextView* view) {
    if (std::string* pending = PendingOf(view)) pending->clear();
    if (const guint flush = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(view), kFlushDueKey))) {
        g_source_remove(flush);
        g_object_set_data(G_OBJECT(view), kFlushDueKey, nullptr);
    }
}

// ---- Owner drawing ----
// The painter of WM_DRAWITEM on a widget's cairo context, with its font.
class CairoPainter final : public ItemPainter {
public:
    CairoPainter(cairo_t* cr, GtkWidget* widget) : cr_(cr), widget_(widget) {}
    void FillRoundRect(const Rect& r, int cornerWidth, int, ColorRef fill, ColorRef outline) override {
        gtk::RoundedRectPath(cr_, r, cornerWidth);
        gtk::SetSourceColor(cr_, fill);
        cairo_fill_preserve(cr_);
        gtk::SetSourceColor(cr_, outline);
        cairo_set_line_width(cr_, 1);
        cairo_stroke(cr_);
    }
    void DrawCenteredText(const Rect& r, const std::string& utf8, ColorRef color) override {
        PangoLayout* layout = gtk_widget_create_pango_layout(widget_, utf8.c_str());
        int width = 0, height = 0;
        pango_layout_get_pixel_size(layout, &width, &height);
        gtk::SetSourceColor(cr_, color);
        cairo_move_to(cr_, r.left + (r.Width() - width) / 2.0, r.top + (r.Height() - height) / 2.0);
        pango_cairo_show_layout(cr_, layout);
        g_object_unref(layout);
    }
    void DrawImage(const Rect& r, const std::string& pngPath) override {
        if (r.Width() <= 0 || r.Height() <= 0) return;
        GdkPixbuf* image = gdk_pixbuf_new_from_file_at_scale(pngPath.c_str(), r.Width(), r.Height(), FALSE, nullptr);
        if (!image) return;
        gdk_cairo_set_source_pixbuf(cr_, image, r.left, r.top);
        cairo_paint(cr_);
        g_object_unref(image);
    }
    void FillText(const Rect& r, int x, int y, const std::string& utf8, ColorRef text, ColorRef background) override {
        gtk::SetSourceColor(cr_, background);
        cairo_rectangle(cr_, r.left, r.top, r.Width(), r.Height());
        cairo_fill(cr_);
        PangoLayout* layout = gtk_widget_create_pango_layout(widget_, utf8.c_str());
        gtk::SetSourceColor(cr_, text);
        cairo_move_to(cr_, x, y);
        pango_cairo_show_layout(cr_, layout);
        g_object_unref(layout);
    }

private:
    cairo_t* cr_;
    GtkWidget* widget_;
};

// An owner-drawn button: its parent paints it, GTK draws nothing of its own.
gboolean OnOwnerButtonDraw(GtkWidget* widget, cairo_t* cr, gpointer data) {
    const WindowId button = IdOf(data);
    const WindowId parent = GetParent(button);
    if (parent == kNoWindow) return TRUE;
    CairoPainter painter(cr, widget);
    DrawItem item;
    item.controlType = ODT_BUTTON;
    item.controlId = GetControlId(button);
    item.control = button;
    item.rect = Rect{0, 0, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget)};
    item.text = GetWindowText(button);
    item.pressed = (gtk_widget_get_state_flags(widget) & GTK_STATE_FLAG_ACTIVE) != 0;
    item.focused = gtk_widget_has_focus(widget);
    item.painter = &painter;
    SendMessage(parent, WM_DRAWITEM, static_cast<WParam>(item.controlId), reinterpret_cast<LParam>(&item));
    // Over what the owner drew, the theme's focus mark shows where the keyboard is.
    if (item.focused)
        gtk_render_focus(gtk_widget_get_style_context(widget), cr, 1, 1, item.rect.Width() - 2, item.rect.Height() - 2);
    return TRUE;
}

// ---- Popup menus ----
constexpr const char* kMenuOwnerKey = "tarnwick-menu-owner";

gboolean OnMenuItemDraw(GtkWidget* area, cairo_t* cr, gpointer) {
    GtkWidget* menuItem = gtk_widget_get_parent(area);
    const auto owner = IdOf(g_object_get_data(G_OBJECT(menuItem), kMenuOwnerKey));
    CairoPainter painter(cr, area);
    DrawItem item;
    item.controlType = ODT_MENU;
    item.controlId = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(menuItem), kCommandKey));
    if (const char* text = static_cast<const char*>(g_object_get_data(G_OBJECT(menuItem), "tarnwick-text")))
        item.text = text;
    item.rect = Rect{0, 0, gtk_widget_get_allocated_width(area), gtk_widget_get_allocated_height(area)};
    item.selected = (gtk_widget_get_state_flags(menuItem) & GTK_STATE_FLAG_PRELIGHT) != 0;
    item.painter = &painter;
    SendMessage(owner, WM_DRAWITEM, 0, reinterpret_cast<LParam>(&item));
    return TRUE;
}

void OnMenuItemActivate(GtkMenuItem* menuItem, gpointer) {
    const auto owner = IdOf(g_object_get_data(G_OBJECT(menuItem), kMenuOwnerKey));
    const int command = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(menuItem), kCommandKey));
    PostMessage(owner, WM_COMMAND, MakeWParam(command, 0), 0);
}

class GtkWidgets final : public WidgetsBackend {
public:
    bool CreateControl(WindowId window, const CreateParams& params) override {
        if (!gtk::ClientContainer(window)) return false;
        GtkWidget* control = nullptr;
        GtkWidget* focus = nullptr;
        const char* title = params.title.c_str();
        switch (params.kind) {
        case NativeKind::Button:
            control = gtk_button_new_with_label(title);
            g_signal_connect(control, "clicked", G_CALLBACK(OnClicked), IdData(window));
            if ((params.style & 0xF) == BS_OWNERDRAW) {
                g_signal_connect(control, "draw", G_CALLBACK(OnOwnerButtonDraw), IdData(window));
                // The parent paints it: no frame or least size of the theme's.
                gtk::SetWidgetCssPart(control, "size", std::string("#self ") + kNoThemeSize);
            }
            break;
        case NativeKind::Static:
            if ((params.style & 0x1F) == SS_BITMAP) {
                control = PictureOf(params.title, params.width, params.height);
                break;
            }
            // As a Win32 static control, the text wraps at the control's width.
            control = gtk_label_new(title);
            gtk_label_set_line_wrap(GTK_LABEL(control), TRUE);
            gtk_label_set_line_wrap_mode(GTK_LABEL(control), PANGO_WRAP_WORD_CHAR);
            gtk_label_set_xalign(GTK_LABEL(control), (params.style & SS_CENTER) ? 0.5f : 0.0f);
            gtk_label_set_justify(GTK_LABEL(control),
                                  (params.style & SS_CENTER) ? GTK_JUSTIFY_CENTER : GTK_JUSTIFY_LEFT);
            gtk_label_set_yalign(GTK_LABEL(control), 0.0f);
            break;
        case NativeKind::Edit:
            if (params.style & ES_MULTILINE) {
                control = MultiLineEdit(title, IdData(window), focus);
                break;
            }
            control = gtk_entry_new();
            // The text's height and the frame, not the theme's least height:
            // the program gives an edit the height its font needs.
            gtk::SetWidgetCssPart(control, "size", kTightEntry);
            gtk_entry_set_visibility(GTK_ENTRY(control), (params.style & ES_PASSWORD) == 0);
            // One line, as a Win32 single-line edit keeps it: a pasted text keeps its first line.
            gtk::KeepFirstLine(control);
            gtk_entry_set_text(GTK_ENTRY(control), title);
            g_signal_connect(control, "changed", G_CALLBACK(OnEditChanged), IdData(window));
            g_signal_connect(control, "activate", G_CALLBACK(OnFieldActivate), IdData(window));
            break;
        case NativeKind::ComboBox:
            control = gtk_combo_box_text_new_with_entry();
            gtk::SetWidgetCssPart(control, "size", std::string(kTightEntry) + kTightComboButton);
            gtk_entry_set_text(ComboEntry(control), title);
            gtk::KeepFirstLine(GTK_WIDGET(ComboEntry(control)));
            g_signal_connect(ComboEntry(control), "changed", G_CALLBACK(OnComboEditChanged), IdData(window));
            g_signal_connect(ComboEntry(control), "activate", G_CALLBACK(OnFieldActivate), IdData(window));
            focus = GTK_WIDGET(ComboEntry(control));
            break;
        case NativeKind::Tree:
        case NativeKind::List:
            focus = gtk_tree_view_new();
            control = Scrolled(focus);
            break;
        case NativeKind::Toolbar:
            control = gtk_toolbar_new();
            // The program gives each button its own disabled image: the
            // toolkit dims no image and fades no button.
            gtk::SetWidgetCssPart(control, "images",
                                  "#self image, #self button:disabled image { -gtk-icon-effect: none; opacity: 1; }"
                                  " #self button, #self button:disabled { opacity: 1; }"
                                  " #self { padding: 0; } #self button { padding-left: 0; padding-right: 0; }");
            gtk_toolbar_set_style(GTK_TOOLBAR(control), GTK_TOOLBAR_ICONS);
            gtk_toolbar_set_show_arrow(GTK_TOOLBAR(control), FALSE);
            break;
        case NativeKind::TabStrip:
            control = gtk_notebook_new();
            gtk_notebook_set_show_border(GTK_NOTEBOOK(control), FALSE);
            gtk_notebook_set_scrollable(GTK_NOTEBOOK(control), TRUE);
            g_signal_connect(control, "switch-page", G_CALLBACK(OnSwitchPage), IdData(window));
            break;
        case NativeKind::Console:
            focus = gtk_text_view_new();
            gtk_text_view_set_editable(GTK_TEXT_VIEW(focus), FALSE);
            gtk_text_view_set_monospace(GTK_TEXT_VIEW(focus), TRUE);
            InsetText(focus);
            g_signal_connect(focus, "map", G_CALLBACK(FlushConsoleOnScreen), nullptr);
            control = Scrolled(focus);
            break;
        default:
            return false;
        }
        gtk::EmbedControl(window, control, focus ? focus : control);
        return true;
    }

    // The control is a child of the window's client area and goes with it.
    void DestroyControl(WindowId) override {}

    void SetText(WindowId window, const std::string& utf8) override {
        GtkWidget* control = gtk::EmbeddedControl(window);
        if (!control) return;
        switch (GetNativeKind(window)) {
        case NativeKind::Button: gtk_button_set_label(GTK_BUTTON(control), utf8.c_str()); break;
        case NativeKind::Static:
            if (GTK_IS_LABEL(control)) gtk_label_set_text(GTK_LABEL(control), utf8.c_str());
            break;
        case NativeKind::Edit:
            if (GtkTextBuffer* buffer = MultiLineBuffer(control))
                gtk_text_buffer_set_text(buffer, utf8.c_str(), -1);
            else
                gtk_entry_set_text(GTK_ENTRY(control), utf8.c_str());
            break;
        case NativeKind::ComboBox: gtk_entry_set_text(ComboEntry(control), utf8.c_str()); break;
        default: break;
        }
    }

    std::string GetText(WindowId window) override {
        GtkWidget* control = gtk::EmbeddedControl(window);
        const char* text = nullptr;
        if (control) {
            switch (GetNativeKind(window)) {
            case NativeKind::Button: text = gtk_button_get_label(GTK_BUTTON(control)); break;
            case NativeKind::Static:
                text = GTK_IS_LABEL(control) ? gtk_label_get_text(GTK_LABEL(control))
                                             : static_cast<const char*>(g_object_get_data(G_OBJECT(control), kPictureKey));
                break;
            case NativeKind::Edit:
                if (GtkTextBuffer* buffer = MultiLineBuffer(control)) return BufferText(buffer);
                text = gtk_entry_get_text(GTK_ENTRY(control));
                break;
            case NativeKind::ComboBox: text = gtk_entry_get_text(ComboEntry(control)); break;
            default: break;
            }
        }
        return text ? std::string(text) : std::string();
    }

    void SetColors(WindowId window, ColorRef text, ColorRef background) override {
        GtkWidget* control = gtk::EmbeddedControl(window);
        if (!control) return;
        const std::string colors =
            "{ color: " + gtk::CssColor(text) + "; background: " + gtk::CssColor(background) + "; }\n";
        if (GetNativeKind(window) == NativeKind::Console) {
            gtk::SetWidgetCss(control, "#self textview text, #self textview " + colors);
        } else {
            gtk::SetWidgetCss(control, "#self, #self * " + colors +
                                           "#self button { border: none; box-shadow: none; background: none; padding: 0; }\n");
        }
    }

    // Owner-drawn tabs: flat, the selected one marked by a bar 2 pixels high
    // whose lower edge lies 2 pixels above the tab's bottom. A part of its own,
    // so the strip's colours stay.
    void SetTabColors(WindowId tabs, ColorRef selected, ColorRef unselected) override {
        GtkWidget* control = gtk::EmbeddedControl(tabs);
        if (!control) return;
        const std::string on = gtk::CssColor(selected);
        gtk::SetWidgetCssPart(control, "tabs",
                              "#self header { padding: 0; border: none; box-shadow: none; background: none; }\n"
                              "#self tab { border: none; border-bottom: 2px solid transparent; margin: 0 0 2px 0;"
                              " box-shadow: none; background: none; min-height: 0; padding: 4px 16px; }\n"
                              "#self tab label { color: " + gtk::CssColor(unselected) + "; }\n"
                              "#self tab:checked label { color: " + on + "; }\n"
                              "#self tab:checked { border-bottom-color: " + on + "; }\n");
    }

    bool AddToolbarButton(WindowId toolbar, const ToolbarButton& button) override {
        GtkWidget* control = gtk::EmbeddedControl(toolbar);
        if (!control || FindTool(control, button.command)) return false;
        GtkWidget* image = ImageOf(button.image, button.imageSize);
        GtkToolItem* item = gtk_tool_button_new(image, image ? nullptr : button.tooltip.c_str());
        g_object_set_data(G_OBJECT(item), kCommandKey, GINT_TO_POINTER(button.command));
        if (image) g_object_set_data_full(G_OBJECT(item), kImageKey, image, g_object_unref);
        if (GtkWidget* disabled = ImageOf(button.disabledImage, button.imageSize))
            g_object_set_data_full(G_OBJECT(item), kDisabledImageKey, disabled, g_object_unref);
        if (!button.tooltip.empty()) gtk_tool_item_set_tooltip_text(item, button.tooltip.c_str());
        g_signal_connect(item, "clicked", G_CALLBACK(OnToolClicked), IdData(toolbar));
        gtk_toolbar_insert(GTK_TOOLBAR(control), item, -1);
        gtk_widget_show_all(GTK_WIDGET(item));
        return true;
    }
    bool EnableToolbarButton(WindowId toolbar, int command, bool enabled) override {
        GtkToolItem* item = FindTool(gtk::EmbeddedControl(toolbar), command);
        if (!item) return false;
        gtk_widget_set_sensitive(GTK_WIDGET(item), enabled);
        // The mark colour goes with the button the program disabled, not with
        // every button that is insensitive because its window is (a modal box
        // over the window darkened every label of the page strip).
        if (GtkWidget* button = gtk_bin_get_child(GTK_BIN(item))) {
            GtkStyleContext* style = gtk_widget_get_style_context(button);
            if (enabled) {
                gtk_style_context_remove_class(style, kMarkedClass);
            } else {
                gtk_style_context_add_class(style, kMarkedClass);
            }
        }
        auto* image = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(item), enabled ? kImageKey : kDisabledImageKey));
        // Setting the image it shows already would rebuild the button all the same.
        if (image && gtk_tool_button_get_icon_widget(GTK_TOOL_BUTTON(item)) != image) {
            gtk_tool_button_set_icon_widget(GTK_TOOL_BUTTON(item), image);
            gtk_widget_show(image);
        }
        return true;
    }
    bool IsToolbarButtonEnabled(WindowId toolbar, int command) override {
        GtkToolItem* item = FindTool(gtk::EmbeddedControl(toolbar), command);
        return item && gtk_widget_get_sensitive(GTK_WIDGET(item));
    }
    int ToolbarButtonCount(WindowId toolbar) override {
        GtkWidget* control = gtk::EmbeddedControl(toolbar);
        return control ? gtk_toolbar_get_n_items(GTK_TOOLBAR(control)) : 0;
    }
    std::string ToolbarTooltip(WindowId toolbar, int command) override {
        GtkToolItem* item = FindTool(gtk::EmbeddedControl(toolbar), command);
        // The tool item hands its tooltip to the button inside it.
        GtkWidget* button = item ? gtk_bin_get_child(GTK_BIN(item)) : nullptr;
        gchar* text = button ? gtk_widget_get_tooltip_text(button) : nullptr;
        std::string out = text ? text : "";
        g_free(text);
        return out;
    }
    Point ToolbarIdealSize(WindowId toolbar) override {
        GtkWidget* control = gtk::EmbeddedControl(toolbar);
        if (!control) return {};
        GtkRequisition natural{};
        gtk_widget_get_preferred_size(control, nullptr, &natural);
        return {natural.width, natural.height};
    }

    bool InsertTab(WindowId tabs, int index, const std::string& utf8) override {
        GtkWidget* control = gtk::EmbeddedControl(tabs);
        if (!control || index < 0) return false;
        GtkWidget* page = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_widget_show(page);
        Quietly(control, [&] {
            gtk_notebook_insert_page(GTK_NOTEBOOK(control), page, gtk_label_new(utf8.c_str()), index);
        });
        return true;
    }
    bool DeleteTab(WindowId tabs, int index) override {
        GtkWidget* control = gtk::EmbeddedControl(tabs);
        if (!control || index < 0 || index >= TabCount(tabs)) return false;
        Quietly(control, [&] { gtk_notebook_remove_page(GTK_NOTEBOOK(control), index); });
        return true;
    }
    int TabCount(WindowId tabs) override {
        GtkWidget* control = gtk::EmbeddedControl(tabs);
        return control ? gtk_notebook_get_n_pages(GTK_NOTEBOOK(control)) : 0;
    }
    bool SelectTab(WindowId tabs, int index) override {
        GtkWidget* control = gtk::EmbeddedControl(tabs);
        if (!control || index < 0 || index >= TabCount(tabs)) return false;
        Quietly(control, [&] { gtk_notebook_set_current_page(GTK_NOTEBOOK(control), index); });
        return true;
    }
    int SelectedTab(WindowId tabs) override {
        GtkWidget* control = gtk::EmbeddedControl(tabs);
        return control ? gtk_notebook_get_current_page(GTK_NOTEBOOK(control)) : -1;
    }
    std::string TabTitle(WindowId tabs, int index) override {
        GtkWidget* control = gtk::EmbeddedControl(tabs);
        GtkWidget* page = control ? gtk_notebook_get_nth_page(GTK_NOTEBOOK(control), index) : nullptr;
        const char* text = page ? gtk_notebook_get_tab_label_text(GTK_NOTEBOOK(control), page) : nullptr;
        return text ? std::string(text) : std::string();
    }

    void AppendConsole(WindowId console, const std::string& utf8) override {
        GtkWidget* control = gtk::EmbeddedControl(console);
        if (!control) return;
        if (!utf8.empty()) AppendLater(ConsoleView(control), utf8);
    }
    void ClearConsole(WindowId console) override {
        GtkWidget* control = gtk::EmbeddedControl(console);
        if (!control) return;
        ClearPending(ConsoleView(control));
        gtk_text_buffer_set_text(gtk_text_view_get_buffer(ConsoleView(control)), "", 0);
    }
    std::string ConsoleText(WindowId console) override {
        GtkWidget* control = gtk::EmbeddedControl(console);
        if (!control) return {};
        FlushConsole(ConsoleView(control));
        GtkTextBuffer* buffer = gtk_text_view_get_buffer(ConsoleView(control));
        GtkTextIter start, end;
        gtk_text_buffer_get_bounds(buffer, &start, &end);
        gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
        std::string out = text ? text : "";
        g_free(text);
        return out;
    }

    // Transient for the owner's top-level window and modal; the program's
    // queue and timers go on while it is open (its own loop, not GTK's).
    std::string SaveFileDialog(WindowId owner, const std::string& title, const std::string& filterName,
                               const std::string& pattern, const std::string& proposedName,
                               const std::string& folder) override {
        GtkWidget* top = owner != kNoWindow ? gtk::TopLevelWidget(TopLevelOf(owner)) : nullptr;
        GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), top ? GTK_WINDOW(top) : nullptr,
                                                        GTK_FILE_CHOOSER_ACTION_SAVE, "取消", GTK_RESPONSE_CANCEL,
                                                        "儲存", GTK_RESPONSE_ACCEPT, nullptr);
        gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, filterName.c_str());
        gtk_file_filter_add_pattern(filter, pattern.c_str());
        gtk_file_chooser_add_filter(chooser, filter);
        if (!folder.empty()) gtk_file_chooser_set_current_folder(chooser, folder.c_str());
        gtk_file_chooser_set_current_name(chooser, proposedName.c_str());
        const guint settled = gtk::FileChooserSettledHolders(dialog);
        std::string path;
        gint response = GTK_RESPONSE_NONE;
        gtk_widget_show(dialog);
        if (gtk::AwaitDialogAnswer(dialog, response) && response == GTK_RESPONSE_ACCEPT) {
            gchar* chosen = gtk_file_chooser_get_filename(chooser);
            path = chosen ? chosen : "";
            g_free(chosen);
        }
        gtk::DestroyFileChooserOnceSettled(dialog, settled);
        return path;
    }

    // GTK's placeholder text is the cue banner: shown while the entry is
    // empty and unfocused.
    void SetCueBanner(WindowId edit, const std::string& utf8) override {
        if (GtkEntry* entry = EntryOf(edit)) gtk_entry_set_placeholder_text(entry, utf8.c_str());
    }
    std::string CueBanner(WindowId edit) override {
        GtkEntry* entry = EntryOf(edit);
        const char* text = entry ? gtk_entry_get_placeholder_text(entry) : nullptr;
        return text ? text : "";
    }
    void SetLimit(WindowId edit, int characters) override {
        if (GtkEntry* entry = EntryOf(edit)) gtk_entry_set_max_length(entry, std::min(characters, 65535));
    }
    int Limit(WindowId edit) override {
        GtkEntry* entry = EntryOf(edit);
        const int limit = entry ? gtk_entry_get_max_length(entry) : 0;
        return limit > 0 ? limit : 32767;
    }
    // A text under the image: the toolbar shows both from then on.
    bool SetToolbarButtonText(WindowId toolbar, int command, const std::string& utf8) override {
        GtkWidget* control = gtk::EmbeddedControl(toolbar);
        GtkToolItem* item = FindTool(control, command);
        if (!item) return false;
        gtk_tool_button_set_label(GTK_TOOL_BUTTON(item), utf8.c_str());
        gtk_toolbar_set_style(GTK_TOOLBAR(control), GTK_TOOLBAR_BOTH);
        return true;
    }
    std::string ToolbarButtonText(WindowId toolbar, int command) override {
        GtkToolItem* item = FindTool(gtk::EmbeddedControl(toolbar), command);
        const char* label = item ? gtk_tool_button_get_label(GTK_TOOL_BUTTON(item)) : nullptr;
        return label ? label : "";
    }
    void SetToolbarMarkColor(WindowId toolbar, ColorRef mark) override {
        if (GtkWidget* control = gtk::EmbeddedControl(toolbar))
            gtk::SetWidgetCssPart(control, "mark", std::string("#self button.") + kMarkedClass + ", #self button." +
                                                       kMarkedClass + " label { color: " + gtk::CssColor(mark) + "; }");
    }
    void SetToolbarVertical(WindowId toolbar) override {
        if (GtkWidget* control = gtk::EmbeddedControl(toolbar))
            gtk_orientable_set_orientation(GTK_ORIENTABLE(control), GTK_ORIENTATION_VERTICAL);
    }
    Point MeasureText(const std::string& face, int height, const std::string& utf8) override {
        PangoFontMap* map = pango_cairo_font_map_get_default();
        PangoContext* context = pango_font_map_create_context(map);
        PangoLayout* layout = pango_layout_new(context);
        PangoFontDescription* font = pango_font_description_new();
        pango_font_description_set_family(font, gtk::ResolveFace(face).c_str());
        pango_font_description_set_absolute_size(font, height * PANGO_SCALE);
        pango_layout_set_font_description(layout, font);
        pango_layout_set_text(layout, utf8.c_str(), -1);
        int width = 0, lineHeight = 0;
        pango_layout_get_pixel_size(layout, &width, &lineHeight);
        pango_font_description_free(font);
        g_object_unref(layout);
        g_object_unref(context);
        return Point{width, lineHeight};
    }
    void SetFont(WindowId window, const std::string& face, int height) override {
        if (GtkWidget* control = gtk::EmbeddedControl(window))
            gtk::SetWidgetCssPart(control, "font", "#self, #self * { " + gtk::FontCss(face, height) + " }");
    }
    std::string ResolveFace(const std::string& face) override { return gtk::ResolveFace(face); }
    void RedrawOwnerButton(WindowId button) override {
        if (GtkWidget* control = gtk::EmbeddedControl(button)) gtk_widget_queue_draw(control);
    }

    bool ShowPopupMenu(WindowId owner, const std::vector<PopupMenuItem>& items, Point screen,
                       ColorRef background) override {
        GtkWidget* top = gtk::TopLevelWidget(TopLevelOf(owner));
        GdkWindow* anchor = top ? gtk_widget_get_window(top) : nullptr;
        if (!anchor) return false;
        GtkWidget* menu = gtk_menu_new();
        gtk::SetWidgetCss(menu, "#self, #self menuitem { background: " + gtk::CssColor(background) +
                                    "; padding: 0; }\n");
        for (const PopupMenuItem& entry : items) {
            MeasureItem measure;
            measure.itemId = entry.command;
            measure.text = entry.text;
            SendMessage(owner, WM_MEASUREITEM, 0, reinterpret_cast<LParam>(&measure));
            GtkWidget* menuItem = gtk_menu_item_new();
            g_object_set_data(G_OBJECT(menuItem), kMenuOwnerKey, IdData(owner));
            g_object_set_data(G_OBJECT(menuItem), kCommandKey, GINT_TO_POINTER(entry.command));
            g_object_set_data_full(G_OBJECT(menuItem), "tarnwick-text", g_strdup(entry.text.c_str()), g_free);
            GtkWidget* area = gtk_drawing_area_new();
            gtk_widget_set_size_request(area, std::max(1, measure.width), std::max(1, measure.height));
            g_signal_connect(area, "draw", G_CALLBACK(OnMenuItemDraw), nullptr);
            gtk_container_add(GTK_CONTAINER(menuItem), area);
            g_signal_connect(menuItem, "activate", G_CALLBACK(OnMenuItemActivate), nullptr);
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), menuItem);
        }
        gtk_widget_show_all(menu);
        // The menu goes when it closes; destroyed after its item's activation.
        g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkWidget* closed, gpointer) {
                             g_idle_add(
                                 [](gpointer data) -> gboolean {
                                     gtk_widget_destroy(GTK_WIDGET(data));
                                     return G_SOURCE_REMOVE;
                                 },
                                 closed);
                         }),
                         nullptr);
        int originX = 0, originY = 0;
        gdk_window_get_origin(anchor, &originX, &originY);
        const GdkRectangle at{screen.x - originX, screen.y - originY, 1, 1};
        // The press that asked for the menu, also when a list or a tree
        // reports it after GTK has handled it.
        GdkEvent* trigger = gtk_get_current_event();
        gtk_menu_popup_at_rect(GTK_MENU(menu), anchor, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_SOUTH_WEST,
                               trigger ? trigger : gtk::ReportedEvent());
        if (trigger) gdk_event_free(trigger);
        return true;
    }
};

}  // namespace

WidgetsBackend* GetWidgetsBackend() {
    static GtkWidgets widgets;
    return &widgets;
}

}  // namespace plat::detail
