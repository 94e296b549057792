// List views and combo box entries: the record both backends share.
#include "list_view.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "native_controls.h"

namespace plat {
namespace {

// Rows made by ListInsertRow hold at least one cell, the label in cells[0]. The cell count may be
// smaller or larger than the column count, so code that indexes `cells` checks its size first.
struct ListRow {
    std::vector<std::string> cells;
    LParam param = 0;
};

// Serves list views and combo boxes alike; a combo box uses only `comboStrings`. `titles` and
// `widths` run in parallel and must grow together, since ColumnIn checks `titles` alone before
// `widths` is indexed.
struct ListRecord {
    std::vector<std::string> titles;
    std::vector<int> widths;
    std::vector<ListRow> rows;
    // Either -1 or a valid index into `rows`; inserting, deleting and clearing rows each adjust
    // it.
    int selected = -1;
    ListColors colors;
    std::string image;
    // Zero whenever `image` is empty; ListSetImage keeps the pair in step.
    int imageSize = 0;
    std::vector<std::string> comboStrings;
    // Type-ahead: what was typed since the last pause, and when.
    std::string typed;
    // In the milliseconds of the caller's clock, as passed to ListUserTypes.
    std::uint32_t typedAt = 0;
    // The row whose label editor is open (row -1: none) and the text it opened with.
    detail::RowRef editing;
    std::string editText;
};

// A std::map leaves its other elements in place on insert and erase, so a ListRecord pointer stays
// good while records for other windows come and go. It dangles once ForgetList erases its own
// window.
std::map<WindowId, ListRecord>& Records() {
    static std::map<WindowId, ListRecord> records;
    return records;
}

// A record comes into being, empty, the first time a window of the right kind is asked about, so
// there is no separate creation step. Null means the window is of another kind.
ListRecord* ListOf(WindowId window, NativeKind kind = NativeKind::List) {
    if (GetNativeKind(window) != kind) return nullptr;
    return &Records()[window];
}

bool RowIn(const ListRecord& list, int row) { return row >= 0 && row < static_cast<int>(list.rows.size()); }
bool ColumnIn(const ListRecord& list, int column) {
    return column >= 0 && column < static_cast<int>(list.titles.size());
}

// Cells beyond the columns are kept too: a row may be filled before its columns exist.
void EnsureCells(ListRow& row, int column) {
    // Grows and never shrinks: asking for column 3 in a one-cell row leaves four cells, the new
    // ones empty. `column` must not be negative.
    if (static_cast<int>(row.cells.size()) <= column) row.cells.resize(static_cast<std::size_t>(column) + 1);
}

// Mirrors a change into the toolkit, or does nothing when there is no native half. The mutators
// update the record first, so the record alone answers every later query.
template <typename Call>
void Native(Call call) {
    if (detail::ListViewBackend* backend = detail::GetListViewBackend()) call(*backend);
}

int TextWidth(WindowId list, const std::string& utf8) {
    if (detail::ListViewBackend* backend = detail::GetListViewBackend()) return backend->CellWidth(list, utf8);
    // Without a native list: the toolkit's measure of the text and a cell's padding.
    constexpr int kFakeFontHeight = 16;
    constexpr int kCellPadding = 12;
    detail::WidgetsBackend* widgets = detail::GetWidgetsBackend();
    // Without a widgets backend each text measures 0, leaving just the 12 pixels of padding.
    return (widgets ? widgets->MeasureText("", kFakeFontHeight, utf8).x : 0) + kCellPadding;
}

// Returns the parent's answer. The parent's handler runs inside this call and may change rows or
// selection, so callers look up both row and record again afterwards.
LResult Notify(WindowId list, ListNotify& notify) { return SendNotify(list, notify.hdr, notify.hdr.code); }

// A row outside the list gets parameter 0, which lets a right click on empty space pass row -1.
ListNotify RowNotify(const ListRecord& list, int code, int row) {
    ListNotify notify;
    notify.hdr.code = code;
    notify.row = row;
    notify.param = RowIn(list, row) ? list.rows[static_cast<std::size_t>(row)].param : 0;
    return notify;
}

}  // namespace

bool ListInsertColumn(WindowId list, int index, const std::string& title, int width) {
    ListRecord* record = ListOf(list);
    if (!record || width < 0) return false;
    // Out-of-range positions are pulled in instead of refused: with two columns, index 9 appends
    // at 2 and index -1 inserts at 0.
    index = std::clamp(index, 0, static_cast<int>(record->titles.size()));
    record->titles.insert(record->titles.begin() + index, title);
    record->widths.insert(record->widths.begin() + index, width);
    Native([&](auto& b) { b.InsertColumn(list, index, title, width); });
    return true;
}

int ListColumnCount(WindowId list) {
    const ListRecord* record = ListOf(list);
    return record ? static_cast<int>(record->titles.size()) : 0;
}

bool ListSetColumnWidth(WindowId list, int column, int width) {
    ListRecord* record = ListOf(list);
    if (!record || !ColumnIn(*record, column) || width < 0) return false;
    record->widths[static_cast<std::size_t>(column)] = width;
    Native([&](auto& b) { b.SetColumnWidth(list, column, width); });
    return true;
}

int ListColumnWidth(WindowId list, int column) {
    const ListRecord* record = ListOf(list);
    return record && ColumnIn(*record, column) ? record->widths[static_cast<std::size_t>(column)] : 0;
}

// Takes the widest of the title and the column's filled cells, then stores it through
// ListSetColumnWidth so the record and the backend agree. Cost grows with the row count, as every
// filled cell is measured.
bool ListAutoSizeColumn(WindowId list, int column) {
    ListRecord* record = ListOf(list);
    if (!record || !ColumnIn(*record, column)) return false;
    int width = TextWidth(list, record->titles[static_cast<std::size_t>(column)]);
    for (const ListRow& row : record->rows) {
        if (static_cast<int>(row.cells.size()) > column && !row.cells[static_cast<std::size_t>(column)].empty())
            width = std::max(width, TextWidth(list, row.cells[static_cast<std::size_t>(column)]));
    }
    // The image takes its room in the first column only: a text width of 40 with a 16 pixel image
    // gives 56.
    if (column == 0 && !record->image.empty()) width += record->imageSize;
    return ListSetColumnWidth(list, column, width);
}

int ListInsertRow(WindowId list, int index, const std::string& label, LParam param) {
    return ListInsertRow(list, index, std::vector<std::string>{label}, param);
}

// Returns the place the row really got, which differs from `index` when that was out of range, or
// -1 when the window is no list.
int ListInsertRow(WindowId list, int index, const std::vector<std::string>& cells, LParam param) {
    ListRecord* record = ListOf(list);
    if (!record) return -1;
    index = std::clamp(index, 0, static_cast<int>(record->rows.size()));
    ListRow row;
    row.cells = cells;
    // Pads to the column count but keeps surplus cells: one cell in a three-column list becomes
    // three. The minimum of one gives even an empty row a label cell.
    row.cells.resize(std::max({std::size_t{1}, record->titles.size(), cells.size()}));
    row.param = param;
    record->rows.insert(record->rows.begin() + index, row);
    // Keeps the same row selected: with row 2 selected, an insert at 1 or at 2 moves the selection
    // to 3. With nothing selected, -1 is below every clamped index and stays.
    if (record->selected >= index) ++record->selected;
    Native([&](auto& b) { b.InsertRow(list, index, row.cells); });
    return index;
}

bool ListSetCell(WindowId list, int row, int column, const std::string& utf8) {
    ListRecord* record = ListOf(list);
    if (!record || !RowIn(*record, row) || column < 0) return false;
    ListRow& target = record->rows[static_cast<std::size_t>(row)];
    EnsureCells(target, column);
    // An unchanged text counts as success and spares the backend a call.
    if (target.cells[static_cast<std::size_t>(column)] == utf8) return true;
    target.cells[static_cast<std::size_t>(column)] = utf8;
    // A cell beyond the columns stays in the record alone. Column 0 is the row's label and is
    // passed on even when the list has no columns.
    if (ColumnIn(*record, column) || column == 0) Native([&](auto& b) { b.SetCell(list, row, column, utf8); });
    return true;
}

std::string ListCell(WindowId list, int row, int column) {
    const ListRecord* record = ListOf(list);
    if (!record || !RowIn(*record, row) || column < 0) return {};
    const ListRow& target = record->rows[static_cast<std::size_t>(row)];
    return column < static_cast<int>(target.cells.size()) ? target.cells[static_cast<std::size_t>(column)]
                                                           : std::string();
}

bool ListDeleteRow(WindowId list, int row) {
    ListRecord* record = ListOf(list);
    if (!record || !RowIn(*record, row)) return false;
    record->rows.erase(record->rows.begin() + row);
    // Deleting the selected row leaves nothing selected; deleting one above it shifts the index,
    // so selection 4 becomes 3 when row 1 goes. The parent gets no notification either way.
    if (record->selected == row)
        record->selected = -1;
    else if (record->selected > row)
        --record->selected;
    Native([&](auto& b) { b.DeleteRow(list, row); });
    return true;
}

// Columns, colors and image stay; just the rows and the selection go.
bool ListDeleteAll(WindowId list) {
    ListRecord* record = ListOf(list);
    if (!record) return false;
    record->rows.clear();
    record->selected = -1;
    Native([&](auto& b) { b.DeleteAll(list); });
    return true;
}

int ListRowCount(WindowId list) {
    const ListRecord* record = ListOf(list);
    return record ? static_cast<int>(record->rows.size()) : 0;
}

LParam ListRowParam(WindowId list, int row) {
    const ListRecord* record = ListOf(list);
    return record && RowIn(*record, row) ? record->rows[static_cast<std::size_t>(row)].param : 0;
}

// The first match from the top wins when rows share a parameter. Searching for 0 finds the first
// row that was given none.
int ListFindRow(WindowId list, LParam param) {
    const ListRecord* record = ListOf(list);
    if (!record) return -1;
    for (std::size_t i = 0; i < record->rows.size(); ++i)
        if (record->rows[i].param == param) return static_cast<int>(i);
    return -1;
}

// The program's own selection: unlike ListUserSelects it neither asks nor tells the parent. Row -1
// clears the selection.
bool ListSelectRow(WindowId list, int row) {
    ListRecord* record = ListOf(list);
    if (!record || (row != -1 && !RowIn(*record, row))) return false;
    record->selected = row;
    Native([&](auto& b) { b.SelectRow(list, row); });
    return true;
}

int ListSelectedRow(WindowId list) {
    const ListRecord* record = ListOf(list);
    return record ? record->selected : -1;
}

bool ListSetColors(WindowId list, const ListColors& colors) {
    ListRecord* record = ListOf(list);
    if (!record) return false;
    record->colors = colors;
    Native([&](auto& b) { b.SetColors(list, colors); });
    return true;
}

ListColors ListGetColors(WindowId list) {
    const ListRecord* record = ListOf(list);
    return record ? record->colors : ListColors{};
}

int ListRowHeight(WindowId list) {
    if (!ListOf(list)) return 0;
    constexpr int kFakeRowHeight = 32;
    detail::ListViewBackend* backend = detail::GetListViewBackend();
    return backend ? backend->RowHeight(list) : kFakeRowHeight;
}

bool ListSetImage(WindowId list, const std::string& pngPath, int size) {
    ListRecord* record = ListOf(list);
    if (!record || size < 0) return false;
    record->image = pngPath;
    record->imageSize = pngPath.empty() ? 0 : size;
    // Passes the record's values, not the arguments, so an empty path reaches the backend with
    // size 0.
    Native([&](auto& b) { b.SetImage(list, record->image, record->imageSize); });
    return true;
}

std::string ListGetImage(WindowId list) {
    const ListRecord* record = ListOf(list);
    return record ? record->image : std::string();
}

bool ComboAddString(WindowId combo, const std::string& utf8) {
    ListRecord* record = ListOf(combo, NativeKind::ComboBox);
    if (!record) return false;
    record->comboStrings.push_back(utf8);
    Native([&](auto& b) { b.AddComboString(combo, utf8); });
    return true;
}

std::vector<std::string> ComboStrings(WindowId combo) {
    const ListRecord* record = ListOf(combo, NativeKind::ComboBox);
    return record ? record->comboStrings : std::vector<std::string>{};
}

namespace detail {

// Harmless for a window without a record. It must run before a window id is used again, or the new
// window would inherit the old rows.
void ForgetList(WindowId window) { Records().erase(window); }

RowRef ListRowRef(WindowId list, int row) {
    const ListRecord* record = ListOf(list);
    if (!record || !RowIn(*record, row)) return RowRef{};
    return RowRef{row, record->rows[static_cast<std::size_t>(row)].param};
}

// With a reference {2, 77}, two rows inserted at the top make this return 4, because the parameter
// 77 is searched for. A reference with parameter 0 can go by position alone and may then name a
// different row after a refill.
int ListRowNow(WindowId list, const RowRef& ref) {
    const ListRecord* record = ListOf(list);
    if (!record || ref.row < 0) return -1;
    if (ref.param != 0) return ListFindRow(list, ref.param);
    return RowIn(*record, ref.row) ? ref.row : -1;
}

bool ListUserSelects(WindowId list, const RowRef& ref) {
    int row = ListRowNow(list, ref);
    ListRecord* record = ListOf(list);
    if (!record || row < 0) return false;
    if (record->selected == row) return true;
    ListNotify changing = RowNotify(*record, LVN_ITEMCHANGING, row);
    // Any nonzero answer is a veto, and the record has not been touched yet.
    if (Notify(list, changing) != 0) return false;
    // The answer may have asked a question or refilled the list.
    row = ListRowNow(list, ref);
    record = ListOf(list);
    if (!record || row < 0) return false;
    // The parent may have selected this row itself while answering; then the backend needs no
    // second call, but the change is still reported below.
    if (record->selected != row) {
        record->selected = row;
        Native([&](auto& b) { b.SelectRow(list, row); });
    }
    ListNotify changed = RowNotify(*record, LVN_ITEMCHANGED, row);
    Notify(list, changed);
    return true;
}

namespace {

// Asks the parent, then opens the editor on `text` (null: the row's label).
bool BeginEdit(WindowId list, const RowRef& ref, const std::string* text) {
    const int row = ListRowNow(list, ref);
    ListRecord* record = ListOf(list);
    // Lists without the LVS_EDITLABELS style refuse before the parent is asked.
    if (!record || row < 0 || !(GetWindowStyle(list) & LVS_EDITLABELS)) return false;
    ListNotify notify = RowNotify(*record, LVN_BEGINLABELEDITW, row);
    if (Notify(list, notify) != 0) return false;
    const int now = ListRowNow(list, ref);
    if (now < 0 || (record = ListOf(list)) == nullptr) return false;
    // Taken afresh at the row's present place, since `ref` may hold an outdated index. Row and
    // text are recorded before the backend opens its editor, so ListEditing and ListEditText
    // already answer correctly during that call.
    record->editing = ListRowRef(list, now);
    record->editText = text != nullptr ? *text : ListCell(list, now, 0);
    Native([&](auto& b) { b.BeginEdit(list, now); });
    return true;
}

}  // namespace

bool ListUserBeginsEdit(WindowId list, const RowRef& ref) { return BeginEdit(list, ref, nullptr); }

std::string ListEditText(WindowId list) {
    const ListRecord* record = ListOf(list);
    return record ? record->editText : std::string();
}

RowRef ListEditing(WindowId list) {
    const ListRecord* record = ListOf(list);
    return record ? record->editing : RowRef{};
}

bool ListUserEndsEdit(WindowId list, const RowRef& ref, bool hasText, const std::string& utf8) {
    const int row = ListRowNow(list, ref);
    ListRecord* record = ListOf(list);
    if (!record) return false;
    // Closed before the parent hears of it: its answer may open the editor again.
    record->editing = RowRef{};
    // A row that vanished during the edit still closes the editing state above, but the parent is
    // not notified.
    if (row < 0) return false;
    ListNotify notify = RowNotify(*record, LVN_ENDLABELEDITW, row);
    notify.hasText = hasText;
    notify.text = utf8;
    // The sense is the reverse of the begin notification: here zero rejects the new label and
    // nonzero keeps it.
    if (Notify(list, notify) == 0) return false;
    // The parent's answer may have changed the rows: the label goes to the row's own place. A
    // cancelled edit has no label to keep.
    if (const int now = ListRowNow(list, ref); hasText && now >= 0) ListSetCell(list, now, 0, utf8);
    return true;
}

LResult ListUserRightClicks(WindowId list, const RowRef& ref, Point screen) {
    if (!ListOf(list)) return 0;
    // A right press on a row selects it first, through the same check as a
    // left click, so a context menu always belongs to the selected row. A
    // refused selection shows no menu.
    int row = -1;
    if (ref.row >= 0) {
        if (!ListUserSelects(list, ref)) return 0;
        // Selecting notified the parent, which may have removed the row; then there is nothing to
        // show a menu for.
        if ((row = ListRowNow(list, ref)) < 0) return 0;
    }
    ListRecord* record = ListOf(list);
    if (!record) return 0;
    ListNotify notify = RowNotify(*record, NM_RCLICK, row);
    notify.screen = screen;
    return Notify(list, notify);
}

namespace {

// Typed letters count as one search while each follows the last within this.
constexpr std::uint32_t kTypeAheadPauseMs = 1000;

// Folds case byte by byte, so in the default C locale only ASCII letters match across case. The
// length check must come first because std::equal is given no end for `text`, and the casts are
// needed because tolower is undefined for negative char values.
bool StartsWithFolded(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) return false;
    return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

}  // namespace

bool ListUserTypes(WindowId list, const std::string& utf8, std::uint32_t nowMs) {
    ListRecord* record = ListOf(list);
    if (!record || utf8.empty()) return false;
    // Unsigned subtraction survives the clock's wrap: from 0xFFFFFF00 to 0x10 counts as 272 ms. A
    // gap of exactly 1000 ms still continues the search.
    if (nowMs - record->typedAt > kTypeAheadPauseMs) record->typed.clear();
    record->typed += utf8;
    record->typedAt = nowMs;
    // Each call searches from the top with the whole typed text: "b" then "a" in quick succession
    // looks for "ba". Only the first match is tried, so a refusal by the parent does not move on
    // to a later row.
    for (std::size_t i = 0; i < record->rows.size(); ++i) {
        const std::vector<std::string>& cells = record->rows[i].cells;
        if (!cells.empty() && StartsWithFolded(cells[0], record->typed))
            return ListUserSelects(list, ListRowRef(list, static_cast<int>(i)));
    }
    return false;
}

}  // namespace detail

// Opens the editor on a text of the caller's choice, after the same style check and parent
// question as a user's edit. An invalid row yields an empty reference, which BeginEdit refuses.
bool ListEditLabel(WindowId list, int row, const std::string& text) {
    return detail::BeginEdit(list, detail::ListRowRef(list, row), &text);
}

}  // namespace plat
