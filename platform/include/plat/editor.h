// The code editor control: a window made with NativeKind::Editor.
//
// It holds a document of UTF-8 text. Every change of the text, typed, pasted,
// undone or set through EditorSetText, sends WM_COMMAND (EN_CHANGE, the
// control id, lParam = the editor's window) to the parent window.
//
// Backends: the recording fake (plat/fake.h) now; the GTK backend has no
// editor yet (EditorAvailable answers false and CreateWindow of the kind
// fails). The members for highlighting, undo, the gutter and the mouse rules
// are added here as the code editor window comes to use them.
//
// UI thread only.
#pragma once

#include <string>

#include "plat/window.h"

namespace plat {

// True when the backend can make NativeKind::Editor windows.
bool EditorAvailable();

// Replaces the whole text; a read-only editor stays read only. False when the
// window is no editor.
bool EditorSetText(WindowId editor, const std::string& utf8);
// The whole text ("" for a window that is no editor).
std::string EditorGetText(WindowId editor);
// While read only, the user cannot change the text; EditorSetText still can.
bool EditorSetReadOnly(WindowId editor, bool readOnly);
bool EditorIsReadOnly(WindowId editor);

}  // namespace plat
