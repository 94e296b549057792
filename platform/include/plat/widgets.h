// Common controls: windows made as a native kind (plat/window.h) whose client
// area holds a toolkit control instead of the window's own painting.
//
// A control is a window like any other (an id, a parent, a place, shown and
// hidden, focused, destroyed with its parent); this header adds what is
// particular to its kind. The controls report to their parent window the way
// Win32's controls do: WM_COMMAND with wParam = MAKEWPARAM(control id,
// notification code) and lParam = the control's window id.
//
// Backends: GTK3 widgets inside the window's client area (platform/gtk), a
// recording fake (platform/fake, plat/fake.h). The members each kind needs
// beyond these (tree and list items, toolbar buttons and images, tabs, edits,
// owner-drawn buttons and menus) are added here as the program's windows come to use them. A Console
// is the read-only multi-line text that a program's output is appended to.
//
// UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plat/window.h"

namespace plat {

// Notification codes (high word of WM_COMMAND's wParam), Win32's values.
constexpr std::uint16_t BN_CLICKED = 0;         // Button: pressed and released
constexpr std::uint16_t EN_CHANGE = 0x0300;     // Edit, Editor: the text changed
constexpr std::uint16_t CBN_EDITCHANGE = 5;     // ComboBox: its edit field changed

// Text of the controls that show one: SetWindowText and GetWindowText reach
// the control of a Button, Static, Edit or ComboBox window (an Edit's text
// change, typed or set, sends EN_CHANGE).
constexpr bool KindHasText(NativeKind kind) {
    return kind == NativeKind::Button || kind == NativeKind::Static || kind == NativeKind::Edit ||
           kind == NativeKind::ComboBox;
}

constexpr std::uint16_t TCN_SELCHANGE = 0xFDD9;   // TabStrip: the user selected another tab

// Style bits of the kinds (CreateParams::style, Win32's values).
constexpr std::uint32_t SS_CENTER = 0x0001;     // Static: text centred
// Static: shows the picture (a PNG file) its text names, scaled to fit and
// centred; nothing when the file cannot be read.
constexpr std::uint32_t SS_BITMAP = 0x000E;
constexpr std::uint32_t ES_PASSWORD = 0x0020;   // Edit: shows dots for the characters
constexpr std::uint32_t BS_OWNERDRAW = 0x000B;  // Button: the parent draws it (WM_DRAWITEM)

// Packs WM_COMMAND's wParam.
constexpr WParam MakeWParam(int low, int high) {
    return (static_cast<WParam>(high & 0xFFFF) << 16) | static_cast<WParam>(low & 0xFFFF);
}

// ---- Colours ----
// Text and background of a Toolbar, TabStrip, Console or Static (the custom-draw and
// colour-request answers of Win32 controls). False for other kinds.
bool SetControlColors(WindowId control, ColorRef text, ColorRef background);
// Owner-drawn tabs: the selected tab's text and the bar 2 pixels high under
// it in `selected`, the other tabs' text in `unselected`.
bool TabSetColors(WindowId tabs, ColorRef selected, ColorRef unselected);

// ---- Toolbar ----
// A button without text: an image (a PNG file; a missing file shows the
// tooltip text instead), the image shown while it is disabled, and its
// tooltip (ToolbarSetButtonText adds a text under the image). Pressing an enabled button sends WM_COMMAND with
// MAKEWPARAM(command, BN_CLICKED) and lParam = the toolbar to its parent.
struct ToolbarButton {
    int command = 0;
    std::string tooltip;
    std::string image;
    std::string disabledImage;
    int imageSize = 0;  // both images scaled to this many pixels square; 0 keeps their own size
};
// Appends a button; false for a window that is no toolbar or a command it has.
bool ToolbarAddButton(WindowId toolbar, const ToolbarButton& button);
// Only the enabled state changes. False when the command has no button.
bool ToolbarEnableButton(WindowId toolbar, int command, bool enabled);
bool ToolbarIsButtonEnabled(WindowId toolbar, int command);
int ToolbarButtonCount(WindowId toolbar);
std::string ToolbarTooltip(WindowId toolbar, int command);
// The width and height the toolbar needs for its buttons (TB_GETIDEALSIZE).
Point ToolbarIdealSize(WindowId toolbar);
// One button per row (TBSTATE_WRAP on every button); false for a window that
// is no toolbar.
bool ToolbarSetVertical(WindowId toolbar);
// The text colour of the disabled buttons, which a page strip shows as the
// marked one (TBSTATE_MARKED's custom-draw colour); false for a window that
// is no toolbar. Without it they keep the toolkit's disabled colour. Images
// are shown as they are in either state (the disabled image is the program's
// own), never dimmed by the toolkit.
bool ToolbarSetMarkColor(WindowId toolbar, ColorRef mark);
// A text shown under the button's image; false when the command has no button.
bool ToolbarSetButtonText(WindowId toolbar, int command, const std::string& utf8);
std::string ToolbarButtonText(WindowId toolbar, int command);

// ---- Fonts and text metrics ----
// A face the system lacks stands for the best installed sans of Traditional
// Chinese (fontconfig's choice for zh-TW), so texts keep their size and
// their CJK glyphs. `height` is the font's pixel size.
// The extent of one line of text in the face at that pixel height.
Point MeasureText(const std::string& face, int height, const std::string& utf8);
// The control shows its text (and its parts' texts) in the face at that
// height, in Win32's LOGFONT sense: a positive height is the character cell
// (ascent plus descent, as CreateFont's positive lfHeight), a negative one the
// em size, both in pixels. False for a window that is no control.
bool SetControlFont(WindowId control, const std::string& face, int height);
// The face that stands for `face` on this system (itself when installed).
std::string ResolveFontFace(const std::string& face);

// ---- Tab strip ----
// Tabs are numbered from 0. Inserting or deleting leaves the selection to the
// caller (no notification); only the user's choice sends TCN_SELCHANGE.
bool TabInsert(WindowId tabs, int index, const std::string& utf8);
bool TabDelete(WindowId tabs, int index);
int TabCount(WindowId tabs);
bool TabSelect(WindowId tabs, int index);
// The selected tab, -1 for none.
int TabSelected(WindowId tabs);
std::string TabTitle(WindowId tabs, int index);

// ---- Console ----
// Appends at the end of the text (caret moved there, the end scrolled into
// view) without touching the text before it. The console keeps the last
// kConsoleTextLimit characters (a Win32 edit control holds 30,000 by default):
// beyond that, whole lines go from its start. False for a window that is no
// console.
constexpr int kConsoleTextLimit = 32768;
bool ConsoleAppend(WindowId console, const std::string& utf8);
bool ConsoleClear(WindowId console);
std::string ConsoleGetText(WindowId console);

// ---- Edit ----
// The cue banner: a grey hint shown while the edit is empty and does not have
// the keyboard focus (EM_SETCUEBANNER without showing it while focused).
bool EditSetCueBanner(WindowId edit, const std::string& utf8);
std::string EditGetCueBanner(WindowId edit);
// The edit holds at most `characters` characters (EM_LIMITTEXT): typing stops
// there, and longer text the program sets is cut too (the toolkit's rule).
bool EditSetLimit(WindowId edit, int characters);
int EditGetLimit(WindowId edit);

// ---- Owner-drawn buttons ----
// A Button made with BS_OWNERDRAW shows what its parent paints: whenever it
// is drawn the parent receives WM_DRAWITEM (wParam the control id, lParam a
// DrawItem of ODT_BUTTON with the control's rectangle and text). Pressing it
// sends BN_CLICKED as any button. Redraws it now.
bool RedrawOwnerButton(WindowId button);

// ---- Popup menus ----
// A context menu of owner-drawn items. The owner window receives
// WM_MEASUREITEM (MeasureItem) for each item before the menu shows and
// WM_DRAWITEM (DrawItem of ODT_MENU, `selected` for the item under the
// cursor) whenever an item is drawn; the chosen item's command arrives as a
// posted WM_COMMAND (MAKEWPARAM(command, 0), lParam 0). The menu's bottom
// edge is at `screen`.y, its left edge at `screen`.x. Returns at once; false
// without items.
struct PopupMenuItem {
    int command = 0;
    std::string text;
};
bool ShowPopupMenu(WindowId owner, const std::vector<PopupMenuItem>& items, Point screen, ColorRef background);

// ---- Notifications (WM_NOTIFY) ----
// WM_NOTIFY: wParam the control id, lParam a NotifyHeader* that begins the
// notification's own record (NotifyMouse, CustomDraw, TreeNotify, ...).
// Codes keep Win32's (negative) values.
struct NotifyHeader {
    WindowId from = kNoWindow;
    int idFrom = 0;
    int code = 0;
};
constexpr int NM_RCLICK = -5;
constexpr int NM_CUSTOMDRAW = -12;
// NM_RCLICK: where the click was, in the control's client and screen
// coordinates. Answer non-zero when handled.
struct NotifyMouse {
    NotifyHeader hdr;
    Point client;
    Point screen;
};
// NM_CUSTOMDRAW: asked once before a paint (CDDS_PREPAINT) and, when that
// answered CDRF_NOTIFYITEMDRAW, for each item (CDDS_ITEMPREPAINT). An item's
// answer may change `text` and `background` (they hold the control's own
// colours when asked).
constexpr std::uint32_t CDDS_PREPAINT = 0x00001;
constexpr std::uint32_t CDDS_ITEM = 0x10000;
constexpr std::uint32_t CDDS_ITEMPREPAINT = CDDS_ITEM | CDDS_PREPAINT;
constexpr LResult CDRF_DODEFAULT = 0x00;
constexpr LResult CDRF_NEWFONT = 0x02;
constexpr LResult CDRF_NOTIFYITEMDRAW = 0x20;
struct CustomDraw {
    NotifyHeader hdr;
    std::uint32_t stage = 0;
    std::uintptr_t item = 0;  // the tree item or list row being drawn
    LParam itemParam = 0;     // its parameter
    bool selected = false;
    ColorRef text = 0;
    ColorRef background = 0;
};
// Sends WM_NOTIFY with the record to the control's parent; 0 without one.
LResult SendNotify(WindowId control, NotifyHeader& header, int code);

// The mouse left the window (TrackMouseEvent's report; tree controls send it
// to their window's procedure without being asked).
constexpr std::uint32_t WM_MOUSELEAVE = 0x02A3;

// ---- Tree view ----
// Items are numbered handles that are never reused; each carries a text, a
// parameter and three image indices into the tree's image list (normal,
// selected, expanded). Only one item can be selected. Mouse moves, the mouse
// leaving and left button releases reach the tree window's own procedure (a
// class of the program's, so it can act on them as a Win32 subclass would)
// before the control acts on them; a press on a row selects it in the control
// itself (as a Win32 tree's press on an item, whose release the control
// keeps), so on GTK only releases over empty space arrive.
using TreeItem = std::uintptr_t;
constexpr TreeItem kTreeRoot = 0;                          // as parent: the top level
constexpr TreeItem kTreeFirst = ~static_cast<TreeItem>(0xFFFE);  // as insert-after
constexpr TreeItem kTreeLast = ~static_cast<TreeItem>(0xFFFD);
constexpr std::uint32_t TVS_EDITLABELS = 0x0008;  // style: labels can be edited

constexpr int TVN_SELCHANGING = -450;     // answer non-zero to keep the old selection
constexpr int TVN_SELCHANGED = -451;
constexpr int TVN_BEGINLABELEDIT = -459;  // answer non-zero to refuse editing
constexpr int TVN_ENDLABELEDIT = -460;    // answer non-zero to take the new text
constexpr int TVC_UNKNOWN = 0, TVC_BYMOUSE = 1, TVC_BYKEYBOARD = 2;
// TVN_SELCHANGING, TVN_SELCHANGED.
struct TreeNotify {
    NotifyHeader hdr;
    int action = TVC_UNKNOWN;
    TreeItem oldItem = 0;
    LParam oldParam = 0;
    TreeItem newItem = 0;
    LParam newParam = 0;
};
// TVN_BEGINLABELEDIT (`text` is the label; the parent may change it to what
// the editor opens with), TVN_ENDLABELEDIT (hasText false: cancelled).
struct TreeLabelEdit {
    NotifyHeader hdr;
    TreeItem item = 0;
    LParam param = 0;
    bool hasText = false;
    std::string text;
};
struct TreeInsert {
    TreeItem parent = kTreeRoot;
    TreeItem insertAfter = kTreeLast;  // kTreeFirst, kTreeLast or a sibling
    std::string text;
    int image = -1;  // -1: no image
    int selectedImage = -1;
    int expandedImage = -1;
    LParam param = 0;
};
// 0 when the parent or the sibling is not in the tree.
TreeItem TreeInsertItem(WindowId tree, const TreeInsert& insert);
// The item and everything below it. Deleting the selection leaves none
// selected, without notifications.
bool TreeDeleteItem(WindowId tree, TreeItem item);
bool TreeDeleteAll(WindowId tree);
bool TreeSetItemText(WindowId tree, TreeItem item, const std::string& utf8);
std::string TreeGetItemText(WindowId tree, TreeItem item);
LParam TreeGetItemParam(WindowId tree, TreeItem item);
// Navigation (0 for none): the parent (0 at the top level), the first child
// (kTreeRoot: the first top-level item), the next sibling.
TreeItem TreeGetParent(WindowId tree, TreeItem item);
TreeItem TreeGetChild(WindowId tree, TreeItem item);
TreeItem TreeGetNextSibling(WindowId tree, TreeItem item);
int TreeGetCount(WindowId tree);
bool TreeExpand(WindowId tree, TreeItem item, bool expand = true);
bool TreeIsExpanded(WindowId tree, TreeItem item);
// Selects the item (0: none), as TVM_SELECTITEM: TVN_SELCHANGING first (a
// non-zero answer keeps the old selection; the answer is then false), then
// TVN_SELCHANGED; nothing is sent when the item is selected already.
bool TreeSelectItem(WindowId tree, TreeItem item, int action = TVC_UNKNOWN);
TreeItem TreeGetSelection(WindowId tree);
// The item whose row holds the point (client coordinates), 0 for none.
TreeItem TreeHitTest(WindowId tree, Point client);
// The item's row in client coordinates (empty when it is not shown).
Rect TreeGetItemRect(WindowId tree, TreeItem item);
// Starts editing the label (TVS_EDITLABELS trees only): TVN_BEGINLABELEDIT
// first; false when refused. The user's F2 starts it on the selection too.
bool TreeEditLabel(WindowId tree, TreeItem item);
// The tree's pictures: PNG files scaled to `size` pixels square, their index
// the position in the list (a missing file leaves its place empty).
bool TreeSetImages(WindowId tree, const std::vector<std::string>& pngPaths, int size);
std::vector<std::string> TreeGetImages(WindowId tree);
bool TreeSetColors(WindowId tree, ColorRef text, ColorRef background);
ColorRef TreeGetBackground(WindowId tree);
bool TreeSetItemHeight(WindowId tree, int pixels);
int TreeGetItemHeight(WindowId tree);
bool TreeSetFont(WindowId tree, const std::string& face, int height);
// Redraws every row (custom drawing is asked again).
bool TreeRedraw(WindowId tree);

// ---- Save-file dialog ----
// Modal for `owner`'s top-level window (disabled meanwhile; the dialog is
// kept above it) with `title` as its caption; posted messages and timers go on
// while it is open. Asks before replacing an existing file. The chosen path,
// or "" when the user cancels. `filterName` and `pattern` name the one file
// filter ("HTML File", "*.html"); `proposedName` fills the name field. The
// dialog opens in `folder` when it names one (else where the toolkit starts).
std::string SaveFileDialog(WindowId owner, const std::string& title, const std::string& filterName,
                           const std::string& pattern, const std::string& proposedName,
                           const std::string& folder = {});

}  // namespace plat

namespace plat {

// ---- List view in report mode ----
// Rows of texts in columns. Column 0 is a row's label, the others its
// sub-items; each row carries a parameter the program chooses (not owned by
// the list). Rows and columns are numbered from 0. The list reports to its
// parent as WM_NOTIFY with wParam = the control id and lParam = a ListNotify*;
// the parent's answer means what Win32's does for the same code
// (hdr.code: the LVN_ codes below or NM_RCLICK). Only the
// user's actions notify: rows the program selects, adds or removes do not.
constexpr std::uint32_t LVS_EDITLABELS = 0x0200;  // List: the user may edit row labels
constexpr std::uint32_t ES_MULTILINE = 0x0004;    // Edit: several lines, Enter starts a new one

constexpr int LVN_ITEMCHANGING = -100;     // answer non-zero: keep the old selection
constexpr int LVN_ITEMCHANGED = -101;
constexpr int LVN_BEGINLABELEDITW = -175;  // answer non-zero: no editing
constexpr int LVN_ENDLABELEDITW = -176;    // answer non-zero: label kept

// Every list notification, NM_RCLICK included.
struct ListNotify {
    NotifyHeader hdr;
    int row = -1;            // the row concerned (-1: none)
    LParam param = 0;        // that row's parameter
    bool hasText = false;    // LVN_ENDLABELEDITW: false when the edit was cancelled
    std::string text;        // LVN_ENDLABELEDITW: the edited label (UTF-8)
    Point screen;            // NM_RCLICK: the cursor on the screen
};

struct ListColors {
    ColorRef text = 0;
    ColorRef background = 0;
    ColorRef headerText = 0;
    ColorRef headerBackground = 0;
    ColorRef selectedText = 0;
    ColorRef selectedBackground = 0;
};

// False (or -1, 0, "") for a window that is no list, a row or column out of range.
bool ListInsertColumn(WindowId list, int index, const std::string& title, int width);
int ListColumnCount(WindowId list);
bool ListSetColumnWidth(WindowId list, int column, int width);
int ListColumnWidth(WindowId list, int column);
// Sizes the column to the widest of its texts and its title (LVSCW_AUTOSIZE_USEHEADER).
bool ListAutoSizeColumn(WindowId list, int column);
// Inserts a row at `index` (clamped to the end) with its label; the row's index.
int ListInsertRow(WindowId list, int index, const std::string& label, LParam param);
// The same with the label and the sub-items' texts (cells[0] is the label).
int ListInsertRow(WindowId list, int index, const std::vector<std::string>& cells, LParam param);
// Setting the text a cell has already changes nothing.
bool ListSetCell(WindowId list, int row, int column, const std::string& utf8);
std::string ListCell(WindowId list, int row, int column);
bool ListDeleteRow(WindowId list, int row);
bool ListDeleteAll(WindowId list);
int ListRowCount(WindowId list);
LParam ListRowParam(WindowId list, int row);
// The first row carrying `param` (LVM_FINDITEM by parameter), -1 for none.
int ListFindRow(WindowId list, LParam param);
// Selects the row quietly (-1: none); ListSelectedRow answers -1 for none.
bool ListSelectRow(WindowId list, int row);
int ListSelectedRow(WindowId list);
bool ListSetColors(WindowId list, const ListColors& colors);
ListColors ListGetColors(WindowId list);
// Height of one row in pixels.
int ListRowHeight(WindowId list);
// The picture every row shows before its label, as a report list shows image 0
// of its small-image list: a PNG file scaled to `size` pixels square ("" for
// none; a missing file shows none). Fitting column 0 counts its width.
bool ListSetImage(WindowId list, const std::string& pngPath, int size);
std::string ListGetImage(WindowId list);
// Opens the row's label editor as the user's F2 does (LVN_BEGINLABELEDITW
// asked first; false when refused), with `text` in it in place of the
// label: a name refused at LVN_ENDLABELEDITW goes back to its editor as typed.
bool ListEditLabel(WindowId list, int row, const std::string& text);

// ---- Combo box entries ----
// The drop-down's entries under the edit field; picking one sets the field's text.
bool ComboAddString(WindowId combo, const std::string& utf8);
std::vector<std::string> ComboStrings(WindowId combo);

}  // namespace plat
