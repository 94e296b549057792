#include "gtk_style.h"

#include <cstdio>

namespace plat::detail::gtk {

namespace {

constexpr const char* kProviderKey = "tarnwick-css";

void RemoveProvider(gpointer provider) {
    if (GdkScreen* screen = gdk_screen_get_default())
        gtk_style_context_remove_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider));
    g_object_unref(provider);
}

}  // namespace

std::string CssColor(ColorRef color) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", static_cast<unsigned>(color & 0xFF),
                  static_cast<unsigned>((color >> 8) & 0xFF), static_cast<unsigned>((color >> 16) & 0xFF));
    return text;
}

// A screen-wide provider whose selectors start with the widget's own name, so
// they reach the widget's descendants too (tab labels, toolbar buttons).
void SetWidgetCss(GtkWidget* widget, const std::string& css) {
    const std::string name = "tvk" + std::to_string(reinterpret_cast<std::uintptr_t>(widget));
    gtk_widget_set_name(widget, name.c_str());
    std::string scoped;
    // Every rule is written as "#NAME selector { ... }"; `css` uses "#self".
    for (std::size_t at = 0;;) {
        const std::size_t next = css.find("#self", at);
        scoped += css.substr(at, next == std::string::npos ? std::string::npos : next - at);
        if (next == std::string::npos) break;
        scoped += "#" + name;
        at = next + 5;
    }
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, scoped.c_str(), -1, nullptr);
    gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(widget), GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // Replaces (and removes) an earlier provider of the widget; the last goes with the widget.
    g_object_set_data_full(G_OBJECT(widget), kProviderKey, provider, RemoveProvider);
}

void SetSourceColor(cairo_t* cr, ColorRef c) {
    cairo_set_source_rgb(cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0);
}

void RoundedRectPath(cairo_t* cr, Rect r, int diameter) {
    const double radius = diameter / 2.0;
    if (radius <= 0) {
        cairo_rectangle(cr, r.left, r.top, r.Width(), r.Height());
        return;
    }
    cairo_new_sub_path(cr);
    cairo_arc(cr, r.right - radius, r.top + radius, radius, -G_PI / 2, 0);
    cairo_arc(cr, r.right - radius, r.bottom - radius, radius, 0, G_PI / 2);
    cairo_arc(cr, r.left + radius, r.bottom - radius, radius, G_PI / 2, G_PI);
    cairo_arc(cr, r.left + radius, r.top + radius, radius, G_PI, 3 * G_PI / 2);
    cairo_close_path(cr);
}

}  // namespace plat::detail::gtk
