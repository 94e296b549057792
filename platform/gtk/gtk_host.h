// What the GTK window backend offers the native controls (gtk_widgets.cpp,
// and the editor and web view when they come): a window's GTK widgets and the
// embedding of one control in a window's client area. Internal to plat_gtk
// (and to the GUI tests, which watch these objects being freed).
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "plat/window.h"

namespace plat::detail::gtk {

// The GtkLayout of the window's client area; null for an unknown window or
// without a display. Child windows' frames sit in it at their places.
GtkWidget* ClientContainer(WindowId window);
// The GtkLayout around the client area (the window rectangle).
GtkWidget* FrameWidget(WindowId window);
// The GtkWindow of a top-level window; null for a child window.
GtkWidget* TopLevelWidget(WindowId window);

// Puts `control` (shown here) into the window's client area: it fills the
// area and follows its size. `focusTarget` (inside `control`, or `control`
// itself) takes the keyboard focus when SetFocus names the window; focus
// anywhere inside `control` counts as the window's.
void EmbedControl(WindowId window, GtkWidget* control, GtkWidget* focusTarget);
// The control embedded in the window, or null.
GtkWidget* EmbeddedControl(WindowId window);

// The window whose client area or control holds `widget`, or kNoWindow.
WindowId OwnerOf(GtkWidget* widget);

// Passes a key event of the window's client area through the window's input
// method (made on first use). True when the input method took it; `committed`
// then holds the text it committed meanwhile (UTF-8), and `composing` tells
// whether a composition was or is under way around the key.
bool ImeFilterKey(WindowId window, GtkWidget* client, GdkEventKey* event, std::string& committed,
                  bool& composing);
// Runs the program's modal loop until the shown GtkDialog answers: true with
// its `response`, false when the loop was quit. Escape and the window's close
// button answer GTK_RESPONSE_DELETE_EVENT and leave the dialog standing (GTK
// would destroy it there), so the caller destroys it once, whatever the road.
bool AwaitDialogAnswer(GtkWidget* dialog, gint& response);
// A file chooser dialog's holders once it is set up (folder, name, filters), before it shows: the
// count its chooser is back to when none of GTK's own operations on it is still under way.
guint FileChooserSettledHolders(GtkWidget* dialog);
// Destroys an answered file chooser dialog once its chooser is back to `settledHolders` (at once
// when it already is), hidden meanwhile. A chooser destroyed while an operation of its own (the
// folder's first read) still holds it outlives its destroy, and the timers it set for itself (the
// typed name's check, the file list's fill) then run on its emptied widgets: GTK criticals, and
// reads of freed memory once it goes.
void DestroyFileChooserOnceSettled(GtkWidget* dialog, guint settledHolders);
// A modal window may be moved and closed, but neither minimised (its owner
// would wait on a window the member cannot see) nor maximised or made
// full-screen. The window manager is told so by the window's type (dialog)
// and its Motif hints; openbox keeps minimise and full screen on every
// dialog whatever the hints say, so a modal window that is minimised,
// maximised or made full-screen all the same is put back at once.
// OfferOnlyMoveAndClose does this for a message box not yet shown; KeepModal
// for one of the program's own top-level windows while `modal`, and undoes
// it after.
void OfferOnlyMoveAndClose(GtkWidget* dialog);
void KeepModal(GtkWidget* window, bool modal);
// Sends the text to the window as WM_CHAR messages of UTF-16 units.
void SendCharUnits(WindowId window, const std::string& utf8);

}  // namespace plat::detail::gtk
