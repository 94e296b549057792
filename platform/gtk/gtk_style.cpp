/*
 * Turns colours, font requests and style rules into CSS that GTK applies to single widgets, and
 * supplies two Cairo drawing helpers. Rules are kept per widget as named parts. Changing one part
 * joins all of them again, scopes the text to the widget's name and swaps in a new provider. The
 * parts and the provider hang on the widget as object data, so they are released with it. Font
 * requests first settle on a family through fontconfig, because a cell height can only be
 * converted with the metrics of the family actually used.
 */
#include "gtk_style.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdio>
#include <map>

namespace plat::detail::gtk {

namespace {

constexpr const char* kProviderKey = "tarnwick-css";
constexpr const char* kPartsKey = "tarnwick-css-parts";

void RemoveProvider(gpointer provider) {
    // With no default screen there is nothing to detach from, but the reference from creation must
    // still be dropped.
    if (GdkScreen* screen = gdk_screen_get_default())
        gtk_style_context_remove_provider_for_screen(screen, GTK_STYLE_PROVIDER(provider));
    g_object_unref(provider);
}

// A screen-wide provider whose selectors start with the widget's own name, so
// they reach the widget's descendants too (tab labels, toolbar buttons).
void ApplyWidgetCss(GtkWidget* widget, const std::string& css) {
    // The address keeps names distinct among live widgets; any name the widget had before is
    // overwritten.
    const std::string name = "tvk" + std::to_string(reinterpret_cast<std::uintptr_t>(widget));
    gtk_widget_set_name(widget, name.c_str());
    std::string scoped;
    // Every rule is written as "#NAME selector { ... }"; `css` uses "#self".
    for (std::size_t at = 0;;) {
        // Copies the text before each marker, then the name: "#self label {}" becomes "#tvk123
        // label {}" for a widget at address 123. The last pass copies the tail.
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

}  // namespace

// Red is the low byte, so 0x336699 gives "#996633". Seven characters and the terminator fill the
// buffer exactly.
std::string CssColor(ColorRef color) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", static_cast<unsigned>(color & 0xFF),
                  static_cast<unsigned>((color >> 8) & 0xFF), static_cast<unsigned>((color >> 16) & 0xFF));
    return text;
}

void SetWidgetCss(GtkWidget* widget, const std::string& css) { SetWidgetCssPart(widget, "main", css); }

void SetWidgetCssPart(GtkWidget* widget, const std::string& part, const std::string& css) {
    using Parts = std::map<std::string, std::string>;
    auto* parts = static_cast<Parts*>(g_object_get_data(G_OBJECT(widget), kPartsKey));
    if (!parts) {
        parts = new Parts();
        g_object_set_data_full(G_OBJECT(widget), kPartsKey, parts, [](gpointer p) { delete static_cast<Parts*>(p); });
    }
    (*parts)[part] = css;
    std::string all;
    // The map yields parts in name order, not call order, so between equally specific rules the
    // later part name wins.
    for (const auto& [name, rules] : *parts) all += rules + "\n";
    ApplyWidgetCss(widget, all);
}

std::string ResolveFace(const std::string& face) {
    static std::map<std::string, std::string> resolved;
    // Answers are kept for the whole run, fallbacks included, so a font installed later is not
    // noticed for a face already asked about.
    if (const auto known = resolved.find(face); known != resolved.end()) return known->second;
    std::string family = face;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(face.c_str()));
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("zh-tw"));
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // Both substitutions must run before the match, which expects a completed pattern.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* found = FcFontMatch(nullptr, pattern, &result)) {
        FcChar8* name = nullptr;
        FcCharSet* charset = nullptr;
        constexpr FcChar32 kCjkProbe = 0x4E2D;  // 中
        if (FcPatternGetString(found, FC_FAMILY, 0, &name) == FcResultMatch &&
            FcPatternGetCharSet(found, FC_CHARSET, 0, &charset) == FcResultMatch && FcCharSetHasChar(charset, kCjkProbe))
            family = reinterpret_cast<const char*>(name);
        FcPatternDestroy(found);
    }
    FcPatternDestroy(pattern);
    resolved[face] = family;
    return family;
}

namespace {

// The em size whose character cell (ascent plus descent) is `cell` pixels.
int EmForCell(const std::string& family, int cell) {
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoContext* context = pango_font_map_create_context(map);
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, family.c_str());
    pango_font_description_set_absolute_size(font, cell * PANGO_SCALE);
    PangoFontMetrics* metrics = pango_context_get_metrics(context, font, nullptr);
    const int measured = pango_font_metrics_get_ascent(metrics) + pango_font_metrics_get_descent(metrics);
    pango_font_metrics_unref(metrics);
    pango_font_description_free(font);
    g_object_unref(context);
    if (measured <= 0) return cell;
    // Scales the trial size by wanted over measured height, rounded to nearest. For cell 20
    // measuring 27 pixels (27648 units): (409600 + 13824) / 27648 gives 15. The wide type matters
    // from cell 1449, where the product outgrows 32 bits.
    return std::max(1, static_cast<int>((static_cast<long long>(cell) * cell * PANGO_SCALE + measured / 2) / measured));
}

}  // namespace

std::string FontCss(const std::string& face, int height) {
    const std::string family = ResolveFace(face);
    // A height of -16 is used directly as 16px.
    const int em = height < 0 ? -height : EmForCell(family, height);
    return "font-family: \"" + family + "\"; font-size: " + std::to_string(em) + "px;";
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
    // Without a new sub-path, the first arc would be joined by a line to the caller's current
    // point. Each later arc draws the straight edge leading to it.
    cairo_new_sub_path(cr);
    cairo_arc(cr, r.right - radius, r.top + radius, radius, -G_PI / 2, 0);
    cairo_arc(cr, r.right - radius, r.bottom - radius, radius, 0, G_PI / 2);
    cairo_arc(cr, r.left + radius, r.bottom - radius, radius, G_PI / 2, G_PI);
    cairo_arc(cr, r.left + radius, r.top + radius, radius, G_PI, 3 * G_PI / 2);
    cairo_close_path(cr);
}

}  // namespace plat::detail::gtk
