// List views on the fake backend: the window core's record alone, played by
// the test's user input.
#include "list_view.h"
#include "plat/fake.h"

namespace plat {

namespace detail {
ListViewBackend* GetListViewBackend() { return nullptr; }
}  // namespace detail

namespace fake {

bool UserSelectsRow(WindowId list, int row) {
    if (!detail::ListUserSelecting(list, row)) return false;
    detail::ListUserSelected(list, row);
    return true;
}

bool UserEditsLabel(WindowId list, int row, const char* text) {
    if (!detail::ListUserBeginsEdit(list, row)) return false;
    return detail::ListUserEndsEdit(list, row, text != nullptr, text ? text : "");
}

LResult UserRightClicksList(WindowId list, int row, Point screen) {
    return detail::ListUserRightClicks(list, row, screen);
}

}  // namespace fake
}  // namespace plat
