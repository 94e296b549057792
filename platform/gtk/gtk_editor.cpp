// The code editor capability of the GTK backend. GtkSourceView is not built
// in yet: the capability is missing, EditorAvailable answers false and
// windows of the Editor kind cannot be made.
#include "native_controls.h"

namespace plat::detail {

EditorBackend* GetEditorBackend() { return nullptr; }

}  // namespace plat::detail
