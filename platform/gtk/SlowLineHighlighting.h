// The code editor's colours after a line that took too long to highlight.
//
// GtkSourceView measures the wall time it spends on one line and, past two
// seconds, logs a critical ("Highlighting a single line took too much time,
// syntax highlighting will be disabled") and stops highlighting that buffer
// for good. A machine busy enough to hold the program off the processor for
// two seconds does that as surely as a line that is really too long, and the
// member then lost the code's colours for the rest of the session. The
// editor turns highlighting on again once the library has let go, at most
// kRestartsPerText times for one text: a line that stays too slow keeps it
// off, as the library meant, and the library's critical is then logged as it
// was. The notes handled here are written to the debug output instead.
#pragma once

#include <gtksourceview/gtksource.h>

namespace plat::detail::gtk {

inline constexpr int kRestartsPerText = 3;

// Watches `view`'s highlighting for the life of the view.
void KeepHighlightingOn(GtkSourceView* view);
// `view` got a new text: it may have its highlighting turned on again anew.
void HighlightingTextReplaced(GtkSourceView* view);

}  // namespace plat::detail::gtk
