// CSS colours and fonts for the backend's widgets: one provider per widget,
// replaced when the widget is styled again.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <string>

#include "plat/window.h"

namespace plat::detail::gtk {

// "#rrggbb" of a COLORREF.
std::string CssColor(ColorRef color);
// Applies `css`, whose selectors name the widget as "#self" (and may go on
// to its descendants: "#self label"), replacing what an earlier call gave it.
void SetWidgetCss(GtkWidget* widget, const std::string& css);
// The same for one named part of the widget's styling (its colours, its font,
// its sizing): each part replaces only its own earlier rules.
void SetWidgetCssPart(GtkWidget* widget, const std::string& part, const std::string& css);

// The installed family that stands for `face`: the face itself when
// fontconfig has it, else the best sans for zh-TW that has CJK glyphs
// (fontconfig's choice; the face unchanged when there is none).
std::string ResolveFace(const std::string& face);
// CSS declarations of the face (resolved) at a LOGFONT height: positive the
// character cell, negative the em, in pixels.
std::string FontCss(const std::string& face, int height);

// Cairo drawing shared by the window backend and the owner-drawn controls:
// the source colour of a COLORREF, and the path of a rectangle with rounded
// corners of that diameter (0: square).
void SetSourceColor(cairo_t* cr, ColorRef color);
void RoundedRectPath(cairo_t* cr, Rect r, int diameter);

}  // namespace plat::detail::gtk
