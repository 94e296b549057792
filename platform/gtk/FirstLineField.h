// Single-line fields (an Edit, a combo box's entry, a list's or a tree's
// label editor) keep one line, as their Win32 counterparts do: a pasted text
// leaves only its first line. Unlike those, the field says so when a paste
// dropped more than line breaks: an information icon at its end, whose
// tooltip tells what happened, until the member types in it again.
#pragma once

#include <gtk/gtk.h>

namespace plat::detail::gtk {

// What the icon's tooltip says.
constexpr const char* kFirstLineKept = "貼上的文字有多行，只保留了第一行。";

// Makes the entry keep a pasted text's first line and say so.
void KeepFirstLine(GtkWidget* entry);

}  // namespace plat::detail::gtk
