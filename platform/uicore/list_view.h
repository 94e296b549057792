// The list view's rows, columns and selection, kept by the window core for
// both backends, and what a backend draws them with. A backend reports the
// user's actions through the ListUser* functions below, which notify the
// list's parent and keep the record in step. It reports them only once the
// toolkit is done with the event (never from inside the toolkit's own
// handling of the control), so whatever the parent does in its answer (a
// question, a save that refills or clears the list) never changes rows the
// toolkit is still walking.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plat/widgets.h"
#include "plat/window.h"

namespace plat::detail {

// The native half of list views and combo box entries. The fake backend has
// none: its lists are the record alone.
class ListViewBackend {
public:
    virtual ~ListViewBackend() = default;
    virtual void InsertColumn(WindowId list, int index, const std::string& title, int width) = 0;
    virtual void SetColumnWidth(WindowId list, int column, int width) = 0;
    // The width a cell needs for the text in the list's font, padding included.
    virtual int CellWidth(WindowId list, const std::string& utf8) = 0;
    virtual void InsertRow(WindowId list, int index, const std::vector<std::string>& cells) = 0;
    virtual void SetCell(WindowId list, int row, int column, const std::string& utf8) = 0;
    virtual void DeleteRow(WindowId list, int row) = 0;
    virtual void DeleteAll(WindowId list) = 0;
    virtual void SelectRow(WindowId list, int row) = 0;
    virtual void SetColors(WindowId list, const ListColors& colors) = 0;
    virtual int RowHeight(WindowId list) = 0;
    virtual void SetImage(WindowId list, const std::string& pngPath, int size) = 0;
    virtual void AddComboString(WindowId combo, const std::string& utf8) = 0;
    // Opens the label editor on the row's first cell (the parent allowed it).
    virtual void BeginEdit(WindowId list, int row) = 0;
};

ListViewBackend* GetListViewBackend();

// The window is gone (or new): its list record goes.
void ForgetList(WindowId window);

// A row as the user pointed at it: its place then and its parameter, which
// names it wherever it is later. A backend that reports an action after the
// toolkit's own handling takes the reference when the action happens.
struct RowRef {
    int row = -1;
    LParam param = 0;
};
RowRef ListRowRef(WindowId list, int row);
// Where that row is now: found by its parameter (a row without one keeps its
// place while the list still has it); -1 when it is gone.
int ListRowNow(WindowId list, const RowRef& ref);

// The user's actions. Each acts on the row the user pointed at, found again
// after every answer of the parent: a parent that refills the list while it
// is asked (a question, a save) never gets another row's item.
// Selecting asks the parent first (LVN_ITEMCHANGING); when it agrees, the row
// is selected and reported (LVN_ITEMCHANGED). False when the parent kept the
// old selection or the row is gone. A row already selected asks nothing.
bool ListUserSelects(WindowId list, const RowRef& ref);
// Label editing: BeginsEdit asks the parent and, when it agrees, opens the
// backend's editor; EndsEdit hands the text over and stores it when the
// parent keeps the new label (true).
bool ListUserBeginsEdit(WindowId list, const RowRef& ref);
bool ListUserEndsEdit(WindowId list, const RowRef& ref, bool hasText, const std::string& utf8);
// The open label editor's row (row -1: none) and the text it opened with
// (the row's label, or what ListEditLabel gave it).
RowRef ListEditing(WindowId list);
std::string ListEditText(WindowId list);
// A right press selects the row first (a refused selection shows no menu),
// then NM_RCLICK names it; row -1 is empty space. The parent's answer.
LResult ListUserRightClicks(WindowId list, const RowRef& ref, Point screen);
// Typed characters (no control keys): the first row whose label starts with
// what was typed since the last pause of a second is selected as a click
// would. False when no row matches or the selection was refused.
bool ListUserTypes(WindowId list, const std::string& utf8, std::uint32_t nowMs);

}  // namespace plat::detail
