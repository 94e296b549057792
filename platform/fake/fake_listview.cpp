// List views on the fake backend: the window core's record alone, played by
// the test's user input.
#include "list_view.h"
#include "plat/clock.h"
#include "plat/fake.h"

namespace plat {

namespace detail {
// Plays the user on list views with no native control behind them: the backend is null, and each
// function passes its action to the shared list functions in detail. Row numbers from the test are
// first turned into row references, and a label edit goes from beginning to end through such a
// reference.
ListViewBackend* GetListViewBackend() { return nullptr; }
}  // namespace detail

namespace fake {

bool UserSelectsRow(WindowId list, int row) { return detail::ListUserSelects(list, detail::ListRowRef(list, row)); }

bool UserEditsLabel(WindowId list, int row, const char* text) {
    const detail::RowRef ref = detail::ListRowRef(list, row);
    // If the edit is refused, nothing is ended. Otherwise it begins and ends within this call, and
    // a null text ends it without a new label.
    if (!detail::ListUserBeginsEdit(list, ref)) return false;
    return detail::ListUserEndsEdit(list, ref, text != nullptr, text ? text : "");
}

int ListLabelEditing(WindowId list) { return detail::ListRowNow(list, detail::ListEditing(list)); }

std::string ListLabelEditText(WindowId list) {
    return ListLabelEditing(list) >= 0 ? detail::ListEditText(list) : std::string();
}

bool UserEndsListEdit(WindowId list, bool withText, const std::string& text) {
    const detail::RowRef ref = detail::ListEditing(list);
    // A negative row means that no label is being edited.
    if (detail::ListRowNow(list, ref) < 0) return false;
    return detail::ListUserEndsEdit(list, ref, withText, text);
}

LResult UserRightClicksList(WindowId list, int row, Point screen) {
    return detail::ListUserRightClicks(list, detail::ListRowRef(list, row), screen);
}

bool UserTypesInList(WindowId list, const std::string& utf8) {
    return detail::ListUserTypes(list, utf8, TimeGetTime());
}

}  // namespace fake
}  // namespace plat
