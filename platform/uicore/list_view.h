// The list view's rows, columns and selection, kept by the window core for
// both backends, and what a backend draws them with. A backend reports the
// user's actions through the List* functions below, which notify the list's
// parent and keep the record in step.
#pragma once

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
    virtual void AddComboString(WindowId combo, const std::string& utf8) = 0;
};

ListViewBackend* GetListViewBackend();

// The window is gone (or new): its list record goes.
void ForgetList(WindowId window);

// The user's actions. Selecting asks the parent first (LVN_ITEMCHANGING):
// false when the parent keeps the old selection; Selected records the new
// row and reports it (LVN_ITEMCHANGED). Label editing: BeginsEdit is false
// when the parent refuses; EndsEdit stores the text and answers true when
// the parent keeps the new label. RightClicks answers the parent's answer.
bool ListUserSelecting(WindowId list, int row);
void ListUserSelected(WindowId list, int row);
bool ListUserBeginsEdit(WindowId list, int row);
bool ListUserEndsEdit(WindowId list, int row, bool hasText, const std::string& utf8);
LResult ListUserRightClicks(WindowId list, int row, Point screen);

}  // namespace plat::detail
