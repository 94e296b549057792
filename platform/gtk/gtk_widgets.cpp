// Common controls on GTK3 widgets, embedded in their window's client area.
#include <gtk/gtk.h>

#include "gtk_host.h"
#include "native_controls.h"
#include "plat/widgets.h"

namespace plat::detail {
namespace {

// GTK signals carry the window id of their control as user data.
gpointer IdData(WindowId window) { return reinterpret_cast<gpointer>(window); }
WindowId IdOf(gpointer data) { return reinterpret_cast<WindowId>(data); }

void OnClicked(GtkButton*, gpointer window) { NotifyParent(IdOf(window), BN_CLICKED); }
void OnEditChanged(GtkEditable*, gpointer window) { NotifyParent(IdOf(window), EN_CHANGE); }
void OnComboEditChanged(GtkEditable*, gpointer window) { NotifyParent(IdOf(window), CBN_EDITCHANGE); }

// A tree or list: a tree view in a scrolled window.
GtkWidget* Scrolled(GtkWidget* view) {
    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_container_add(GTK_CONTAINER(scrolled), view);
    return scrolled;
}

GtkEntry* ComboEntry(GtkWidget* combo) { return GTK_ENTRY(gtk_bin_get_child(GTK_BIN(combo))); }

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
            break;
        case NativeKind::Static:
            control = gtk_label_new(title);
            gtk_label_set_xalign(GTK_LABEL(control), 0.0f);
            break;
        case NativeKind::Edit:
            control = gtk_entry_new();
            gtk_entry_set_text(GTK_ENTRY(control), title);
            g_signal_connect(control, "changed", G_CALLBACK(OnEditChanged), IdData(window));
            break;
        case NativeKind::ComboBox:
            control = gtk_combo_box_text_new_with_entry();
            gtk_entry_set_text(ComboEntry(control), title);
            g_signal_connect(ComboEntry(control), "changed", G_CALLBACK(OnComboEditChanged), IdData(window));
            focus = GTK_WIDGET(ComboEntry(control));
            break;
        case NativeKind::Tree:
        case NativeKind::List:
            focus = gtk_tree_view_new();
            control = Scrolled(focus);
            break;
        case NativeKind::Toolbar:
            control = gtk_toolbar_new();
            break;
        case NativeKind::TabStrip:
            control = gtk_notebook_new();
            gtk_notebook_set_show_border(GTK_NOTEBOOK(control), FALSE);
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
        case NativeKind::Static: gtk_label_set_text(GTK_LABEL(control), utf8.c_str()); break;
        case NativeKind::Edit: gtk_entry_set_text(GTK_ENTRY(control), utf8.c_str()); break;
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
            case NativeKind::Static: text = gtk_label_get_text(GTK_LABEL(control)); break;
            case NativeKind::Edit: text = gtk_entry_get_text(GTK_ENTRY(control)); break;
            case NativeKind::ComboBox: text = gtk_entry_get_text(ComboEntry(control)); break;
            default: break;
            }
        }
        return text ? std::string(text) : std::string();
    }
};

}  // namespace

WidgetsBackend* GetWidgetsBackend() {
    static GtkWidgets widgets;
    return &widgets;
}

}  // namespace plat::detail
