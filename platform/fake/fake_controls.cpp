// The recording fakes of the native controls: common controls, the code
// editor and the web view keep their state in memory and log each native call.
#include <algorithm>
#include <cstdio>
#include <map>

#include "editor_rules.h"
#include "fake_internal.h"
#include "native_controls.h"
#include "plat/dialog.h"
#include "plat/editor.h"
#include "plat/fake.h"
#include "plat/unicode.h"
#include "plat/ui_queue.h"
#include "plat/webview.h"
#include "plat/widgets.h"
#include "ui_core.h"

namespace plat::fake {
namespace {

// Keeps one in-memory record per control, keyed by window, and serves it from two sides. The
// backend objects at the end give the program its native interface, while the User... functions
// act as the user on the same records and send the parent the matching notifications. A control
// must be created first: for an unknown or destroyed window Find gives null, so setters change no
// record and getters return an empty or default value. Menus and save dialogs are logged instead
// of shown, and the Paint... functions have the program draw into a recorder. All state sits
// behind Controls() until ResetControls replaces it.
struct ControlsState {
    std::map<WindowId, Control> controls;
    bool editorAvailable = true;
    bool webViewAvailable = true;
    // Empty until a test sets one; SaveFileDialog then returns an empty string.
    std::function<std::string(const SaveDialogCall&)> saveResponder;
    std::vector<SaveDialogCall> saveDialogs;
    // PaintMenuItem and UserPicksMenuItem work on the last entry, the menu shown most recently.
    std::vector<PopupMenuCall> menus;
};

// Used where a control's own limit is zero or less. Limit reports it and UserTypes cuts typed text
// to it, but SetText from the program cuts only to a limit that was set.
constexpr int kDefaultEditLimit = 32767;

// Pads to six digits, so 255 gives "0x0000ff". The buffer also holds a full eight-digit value with
// its prefix and terminator.
std::string Hex(ColorRef color) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%06x", static_cast<unsigned>(color));
    return text;
}

std::string RectText(const Rect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
}

// Records each drawing call as one line of text.
class RecordingPainter final : public ItemPainter {
public:
    // One entry per drawing call, in call order; the Paint... functions return a copy of it.
    std::vector<std::string> lines;
    void FillRoundRect(const Rect& rect, int cornerWidth, int cornerHeight, ColorRef fill,
                       ColorRef outline) override {
        lines.push_back("roundrect " + RectText(rect) + " corner " + std::to_string(cornerWidth) + "x" +
                        std::to_string(cornerHeight) + " fill " + Hex(fill) + " outline " + Hex(outline));
    }
    void DrawCenteredText(const Rect& rect, const std::string& utf8, ColorRef color) override {
        lines.push_back("text " + RectText(rect) + " " + utf8 + " color " + Hex(color));
    }
    void DrawImage(const Rect& rect, const std::string& pngPath) override {
        lines.push_back("image " + RectText(rect) + " " + pngPath);
    }
    void FillText(const Rect& rect, int x, int y, const std::string& utf8, ColorRef text,
                  ColorRef background) override {
        lines.push_back("filltext " + RectText(rect) + " at " + std::to_string(x) + "," + std::to_string(y) + " " +
                        utf8 + " color " + Hex(text) + " on " + Hex(background));
    }
};

// UTF-8 text cut to its first `characters` characters.
std::string FirstCharacters(const std::string& text, int characters) {
    // Bytes of the form 10xxxxxx continue a character, so only the others raise n. The loop stops
    // at the first byte of the character after the last one kept: for "aéb" cut to 2 it stops at
    // the b, with end at 3, and both bytes of the é stay. A shorter text comes back whole.
    std::size_t end = 0;
    for (int n = 0; end < text.size(); ++end) {
        if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80 && n++ == characters) break;
    }
    return text.substr(0, end);
}

// The state is built on first use, so it does not depend on the order in which the files' static
// objects are set up.
ControlsState& Controls() {
    static ControlsState state;
    return state;
}

// A destroyed control counts as absent here although its record stays in the map. The pointer
// survives the creation of other controls, since map entries do not move, but not ResetControls.
Control* Find(WindowId window) {
    auto& controls = Controls().controls;
    auto it = controls.find(window);
    return it == controls.end() || it->second.destroyed ? nullptr : &it->second;
}

// The pointer leads into the toolbar's vector of buttons, so it must not be kept across
// AddToolbarButton, which can move them.
Control::Button* FindButton(WindowId toolbar, int command) {
    Control* c = Find(toolbar);
    if (!c) return nullptr;
    auto it = std::find_if(c->buttons.begin(), c->buttons.end(),
                           [&](const Control::Button& b) { return b.button.command == command; });
    return it == c->buttons.end() ? nullptr : &*it;
}

// Accepts null, so callers can pass the result of Find unchecked.
bool ValidTab(const Control* c, int index) { return c && index >= 0 && index < static_cast<int>(c->tabs.size()); }

// The parts every capability shares: a record per control.
template <typename Base>
class RecordingControls : public Base {
public:
    // Replaces any earlier record of the same window, so a reused id starts afresh and loses its
    // destroyed mark.
    bool CreateControl(WindowId window, const CreateParams& params) override {
        Control c;
        c.kind = params.kind;
        c.controlId = params.controlId;
        // The same style bit means different things for different kinds of control, so the kind is
        // tested along with it.
        c.password = params.kind == NativeKind::Edit && (params.style & ES_PASSWORD) != 0;
        // The low four bits of a button style hold one type number and not separate flags. They
        // are masked and compared as a whole, because a plain bit test would also match other
        // types.
        c.ownerDraw = params.kind == NativeKind::Button && (params.style & 0xF) == BS_OWNERDRAW;
        if (KindHasText(params.kind)) c.text = params.title;
        Controls().controls[window] = c;
        internal::RecordCall("control.create", window);
        return true;
    }
    void DestroyControl(WindowId window) override {
        // The record is marked and not erased, so a test can still read the control's last state
        // through ControlOf.
        if (Control* c = Find(window)) c->destroyed = true;
        internal::RecordCall("control.destroy", window);
    }
};

class FakeWidgets final : public RecordingControls<detail::WidgetsBackend> {
public:
    // The new text is compared after the cut to the limit. With a limit of 3, "abcdef" is stored
    // as "abc"; setting "abcxyz" afterwards stores the same text and sends no EN_CHANGE. Controls
    // other than Edit change without a notification.
    void SetText(WindowId window, const std::string& utf8) override {
        Control* c = Find(window);
        if (!c) return;
        const std::string text = c->kind == NativeKind::Edit && c->limit > 0 ? FirstCharacters(utf8, c->limit) : utf8;
        const bool changed = c->text != text;
        c->text = text;
        internal::RecordCall("control.text", window);
        // Sent last, so a handler that asks for the text already gets the new one.
        if (changed && c->kind == NativeKind::Edit) detail::NotifyParent(window, EN_CHANGE);
    }
    std::string GetText(WindowId window) override {
        const Control* c = Find(window);
        return c ? c->text : std::string();
    }

    void SetColors(WindowId window, ColorRef text, ColorRef background) override {
        if (Control* c = Find(window)) {
            c->textColor = text;
            c->background = background;
        }
    }
    void SetTabColors(WindowId tabs, ColorRef selected, ColorRef unselected) override {
        if (Control* c = Find(tabs)) {
            c->selectedTabColor = selected;
            c->unselectedTabColor = unselected;
        }
    }

    bool AddToolbarButton(WindowId toolbar, const ToolbarButton& button) override {
        Control* c = Find(toolbar);
        // Commands are unique within a toolbar, because FindButton would only ever reach the first
        // of two equal ones.
        if (!c || FindButton(toolbar, button.command)) return false;
        c->buttons.push_back({button, true, std::string()});
        return true;
    }
    // The result tells whether the button exists, not whether its state changed.
    bool EnableToolbarButton(WindowId toolbar, int command, bool enabled) override {
        Control::Button* b = FindButton(toolbar, command);
        if (b) b->enabled = enabled;
        return b != nullptr;
    }
    bool IsToolbarButtonEnabled(WindowId toolbar, int command) override {
        const Control::Button* b = FindButton(toolbar, command);
        return b && b->enabled;
    }
    int ToolbarButtonCount(WindowId toolbar) override {
        const Control* c = Find(toolbar);
        return c ? static_cast<int>(c->buttons.size()) : 0;
    }
    std::string ToolbarTooltip(WindowId toolbar, int command) override {
        const Control::Button* b = FindButton(toolbar, command);
        return b ? b->button.tooltip : std::string();
    }
    // Buttons of 40 by 40 with 8 pixels of padding on every side, in a row or
    // (vertical) a column.
    Point ToolbarIdealSize(WindowId toolbar) override {
        // Each button takes 40 + 2 * 8 = 56 pixels, so three buttons need 168 by 56 in a row and
        // 56 by 168 in a column. Text set on a button does not widen it.
        const Control* c = Find(toolbar);
        const int count = ToolbarButtonCount(toolbar);
        return c && c->vertical ? Point{56, count * 56} : Point{count * 56, 56};
    }

    bool InsertTab(WindowId tabs, int index, const std::string& utf8) override {
        Control* c = Find(tabs);
        if (!c || index < 0) return false;
        // An index past the end appends the tab; a negative one was refused above.
        index = std::min(index, static_cast<int>(c->tabs.size()));
        c->tabs.insert(c->tabs.begin() + index, utf8);
        // With no selection, tab 0 becomes the selected one, even if the new tab went elsewhere.
        // Otherwise a tab put at or before the selected one pushes it along, so that the same tab
        // stays selected: inserting at 0 while tab 1 is selected makes the index 2.
        if (c->selectedTab < 0) c->selectedTab = 0;
        else if (index <= c->selectedTab && c->tabs.size() > 1) ++c->selectedTab;
        return true;
    }
    bool DeleteTab(WindowId tabs, int index) override {
        Control* c = Find(tabs);
        if (!ValidTab(c, index)) return false;
        c->tabs.erase(c->tabs.begin() + index);
        // Deleting the selected tab leaves none selected, shown as -1, and it is up to the program
        // to select another. Deleting an earlier one moves the index down: with tab 2 selected,
        // deleting tab 0 gives 1.
        if (index == c->selectedTab) c->selectedTab = -1;
        else if (index < c->selectedTab) --c->selectedTab;
        return true;
    }
    int TabCount(WindowId tabs) override {
        const Control* c = Find(tabs);
        return c ? static_cast<int>(c->tabs.size()) : 0;
    }
    // A selection by the program sends no TCN_SELCHANGE; only UserSelectsTab does.
    bool SelectTab(WindowId tabs, int index) override {
        Control* c = Find(tabs);
        if (!ValidTab(c, index)) return false;
        c->selectedTab = index;
        return true;
    }
    int SelectedTab(WindowId tabs) override {
        const Control* c = Find(tabs);
        return c ? c->selectedTab : -1;
    }
    std::string TabTitle(WindowId tabs, int index) override {
        const Control* c = Find(tabs);
        return ValidTab(c, index) ? c->tabs[index] : std::string();
    }

    void AppendConsole(WindowId console, const std::string& utf8) override {
        if (Control* c = Find(console)) {
            c->text += utf8;
            ++c->appends;
            // The fake counts bytes for characters: its consoles hold ASCII.
            if (c->text.size() > static_cast<std::size_t>(kConsoleTextLimit)) {
                // Drops whole lines from the front. If the limit were 100 and the text 130 bytes,
                // the search would start at byte 29; a line break there removes 30 bytes and
                // leaves exactly 100, while a later one leaves less. The subtraction cannot wrap,
                // as the text is longer than the limit. With no line break from there on, all the
                // text goes.
                const std::size_t cut = c->text.find('\n', c->text.size() - kConsoleTextLimit - 1);
                c->text.erase(0, cut == std::string::npos ? c->text.size() : cut + 1);
            }
        }
        internal::RecordCall("console.append", console);
    }
    void ClearConsole(WindowId console) override {
        if (Control* c = Find(console)) c->text.clear();
    }
    std::string ConsoleText(WindowId console) override { return GetText(console); }

    std::string SaveFileDialog(WindowId owner, const std::string& title, const std::string& filterName,
                               const std::string& pattern, const std::string& proposedName,
                               const std::string& folder) override {
        // The log notes whether the owner's top-level window was disabled when the dialog opened.
        // Without an owner the flag is false.
        const WindowId top = owner != kNoWindow ? detail::TopLevelOf(owner) : kNoWindow;
        SaveDialogCall call{owner, filterName, pattern, proposedName, title,
                            top != kNoWindow && !IsWindowEnabled(top), folder};
        // Logged before the responder runs, so a responder that reads SaveDialogs finds this call
        // as the last entry.
        Controls().saveDialogs.push_back(call);
        return Controls().saveResponder ? Controls().saveResponder(call) : std::string();
    }

    void SetCueBanner(WindowId edit, const std::string& utf8) override {
        if (Control* c = Find(edit)) c->cueBanner = utf8;
    }
    std::string CueBanner(WindowId edit) override {
        const Control* c = Find(edit);
        return c ? c->cueBanner : std::string();
    }
    // Text already in the control is not cut; the limit applies from the next SetText or UserTypes
    // on.
    void SetLimit(WindowId edit, int characters) override {
        if (Control* c = Find(edit)) c->limit = characters;
    }
    int Limit(WindowId edit) override {
        const Control* c = Find(edit);
        return c && c->limit > 0 ? c->limit : kDefaultEditLimit;
    }
    // Nothing is drawn here; a test calls PaintOwnerButton to see what the program would draw.
    void RedrawOwnerButton(WindowId button) override { internal::RecordCall("button.redraw", button); }
    bool SetToolbarButtonText(WindowId toolbar, int command, const std::string& utf8) override {
        Control::Button* b = FindButton(toolbar, command);
        if (b) b->text = utf8;
        return b != nullptr;
    }
    std::string ToolbarButtonText(WindowId toolbar, int command) override {
        const Control::Button* b = FindButton(toolbar, command);
        return b ? b->text : std::string();
    }
    void SetToolbarVertical(WindowId toolbar) override {
        if (Control* c = Find(toolbar)) c->vertical = true;
    }
    void SetToolbarMarkColor(WindowId toolbar, ColorRef mark) override {
        if (Control* c = Find(toolbar)) {
            // Tells a mark color that was set from the field's initial value, whatever color that
            // is.
            c->hasMarkColor = true;
            c->markColor = mark;
        }
    }
    // The face plays no part. An ASCII character is half the height wide, rounded down, and any
    // other is as wide as the height, counted at its first byte: "aé" at height 16 gives 8 + 16 =
    // 24.
    Point MeasureText(const std::string&, int height, const std::string& utf8) override {
        int width = 0;
        for (unsigned char c : utf8) {
            if (c < 0x80) width += height / 2;
            else if ((c & 0xC0) != 0x80) width += height;
        }
        return Point{width, height};
    }
    void SetFont(WindowId window, const std::string& face, int height) override {
        if (Control* c = Find(window)) {
            c->fontFace = face;
            c->fontHeight = height;
        }
    }
    // The fake has every face.
    std::string ResolveFace(const std::string& face) override { return face; }
    // Returns at once without a choice being made; the choice comes later through
    // UserPicksMenuItem.
    bool ShowPopupMenu(WindowId owner, const std::vector<PopupMenuItem>& items, Point screen,
                       ColorRef background) override {
        PopupMenuCall call{owner, items, screen, background, {}};
        for (const PopupMenuItem& item : items) {
            MeasureItem measure;
            measure.itemId = item.command;
            measure.text = item.text;
            // The owner's handler writes the width and height into the structure through the
            // pointer, as for an owner-drawn menu on Win32. The sizes are stored in item order,
            // and PaintMenuItem relies on both lists sharing one index.
            SendMessage(owner, WM_MEASUREITEM, 0, reinterpret_cast<LParam>(&measure));
            call.itemSizes.push_back(Point{measure.width, measure.height});
        }
        Controls().menus.push_back(std::move(call));
        internal::RecordCall("menu.show", owner);
        return true;
    }
};

class FakeEditor final : public RecordingControls<detail::EditorBackend> {
public:
    // A fresh document: undo steps and scroll position are dropped, and EN_CHANGE goes out even if
    // the text is the same, unlike in FakeWidgets. ReplaceText is the way to change the text and
    // keep it undoable.
    void SetText(WindowId window, const std::string& utf8) override {
        Control* c = Find(window);
        if (!c) return;
        c->text = utf8;
        c->undo.clear();
        c->firstVisibleLine = 0;
        internal::RecordCall("editor.text", window);
        detail::NotifyParent(window, EN_CHANGE);
    }
    void ReplaceText(WindowId window, const std::string& utf8) override;
    std::string GetText(WindowId window) override {
        const Control* c = Find(window);
        return c ? c->text : std::string();
    }
    void SetReadOnly(WindowId window, bool readOnly) override {
        if (Control* c = Find(window)) c->readOnly = readOnly;
        internal::RecordCall("editor.readonly", window);
    }
    bool IsReadOnly(WindowId window) override {
        const Control* c = Find(window);
        return c && c->readOnly;
    }
    bool Undo(WindowId window) override {
        Control* c = Find(window);
        // A read-only editor refuses and keeps its steps, so they can be undone once it is
        // writable again.
        if (!c || c->undo.empty() || c->readOnly) return false;
        c->text = c->undo.back();
        // The step is removed before the notification, so a handler that asks CanUndo gets the
        // state after the undo. There is no redo.
        c->undo.pop_back();
        detail::NotifyParent(window, EN_CHANGE);
        return true;
    }
    bool CanUndo(WindowId window) override {
        const Control* c = Find(window);
        return c && !c->undo.empty();
    }
    bool SetHighlighting(WindowId window, const std::string&, const std::string& languageId,
                         const std::string& schemeId) override {
        Control* c = Find(window);
        if (!c) return false;
        c->language = languageId;
        c->scheme = schemeId;
        return true;
    }
    // Ignored, because the layout uses fixed character widths.
    void SetFont(WindowId, const std::string&, int) override {}
    int LineCount(WindowId window) override {
        const Control* c = Find(window);
        // Counts line breaks and adds one, so an empty text has one line and "a\n" has two. An
        // unknown window has none.
        return c ? static_cast<int>(std::count(c->text.begin(), c->text.end(), '\n')) + 1 : 0;
    }
    int FirstVisibleLine(WindowId window) override {
        const Control* c = Find(window);
        return c ? c->firstVisibleLine : 0;
    }
    int LinesOnScreen(WindowId window) override {
        const Control* c = Find(window);
        return c ? c->linesOnScreen : 0;
    }
    void ScrollToLine(WindowId window, int line) override {
        Control* c = Find(window);
        if (!c) return;
        // Keeps the line within the text: in ten lines, 50 becomes 9 and -3 becomes 0. EN_UPDATE
        // follows even if the position stays the same.
        c->firstVisibleLine = std::clamp(line, 0, std::max(0, LineCount(window) - 1));
        detail::NotifyParent(window, EN_UPDATE);
    }
    int VisibleWidth(WindowId window) override {
        const Control* c = Find(window);
        return c ? c->visibleWidth : 0;
    }
    bool TextDrawsPast(WindowId window, int begin, int end, int edge) override;
    int InkWidth(WindowId window, const std::string& utf8) override;
    void SetGutterWidth(WindowId window, int pixels) override {
        if (Control* c = Find(window)) c->gutterWidth = pixels;
    }
    int GutterWidth(WindowId window) override {
        const Control* c = Find(window);
        return c ? c->gutterWidth : 0;
    }
    // A monospace digit of 7 pixels.
    int GutterDigitWidth(WindowId) override { return 7; }
};

class FakeWebView final : public RecordingControls<detail::WebViewBackend> {
public:
    void Navigate(WindowId window, const std::string& uri) override {
        if (Control* c = Find(window)) c->uri = uri;
        internal::RecordCall("webview.navigate", window);
    }
    std::string Uri(WindowId window) override {
        const Control* c = Find(window);
        return c ? c->uri : std::string();
    }
    bool PrintToPdf(WindowId window, const std::string& path, bool landscape) override {
        Control* c = Find(window);
        // Printing needs an earlier Navigate with a non-empty address.
        if (!c || c->uri.empty()) return false;
        // No file is written; the entry is the path with the orientation behind it, such as "a.pdf
        // landscape".
        c->printedPdfs.push_back(path + (landscape ? " landscape" : " portrait"));
        // The notification goes out before PrintToPdf returns, so the caller must be ready for it
        // when it makes the call.
        detail::NotifyParent(window, WVN_PRINTED);
        return true;
    }
    void AllowDownloads(WindowId window, bool allowed) override {
        if (Control* c = Find(window)) c->downloadsAllowed = allowed;
    }
    bool DownloadsAllowed(WindowId window) override {
        const Control* c = Find(window);
        return c && c->downloadsAllowed;
    }
    void SetNavigationPolicy(WindowId window, const WebNavigationPolicy& policy) override {
        if (Control* c = Find(window)) c->navigationPolicy = policy;
    }
    // The fake loads nothing, so nothing is refused and no process ends.
    std::string Notice(WindowId) override { return {}; }
};

// The three objects hold no data of their own, so one of each serves all windows and ResetControls
// need not touch them.
FakeWidgets widgets;
FakeEditor editor;
FakeWebView webView;

// Shared by ReplaceText and the typing functions, so each of their edits is one undo step. The
// step holds the whole text before the edit and is stored even if the new text is equal.
void ReplaceEditorText(WindowId window, Control& c, const std::string& text) {
    c.undo.push_back(c.text);
    c.text = text;
    detail::NotifyParent(window, EN_CHANGE);
}

void FakeEditor::ReplaceText(WindowId window, const std::string& utf8) {
    Control* c = Find(window);
    if (!c) return;
    // Done before the replacement, because that sends EN_CHANGE and a handler may ask for the
    // first visible line.
    c->firstVisibleLine = 0;
    ReplaceEditorText(window, *c, utf8);
}

// Lays the text out by the fake's metrics (SetEditorVisibleWidth), counting
// characters as the editor does: bytes that are no UTF-8 are passed over.
bool FakeEditor::TextDrawsPast(WindowId window, int begin, int end, int edge) {
    const Control* c = Find(window);
    if (!c) return false;
    const std::string_view text = c->text;
    // The offset counts characters from the start of the text, and x is the pixel position in the
    // current line. The walk starts at the beginning even for a later begin, since x depends on
    // the characters before it.
    int offset = 0, x = kEditorLeftMargin;
    for (std::size_t at = 0; at < text.size() && offset < end;) {
        char32_t code = 0;
        const std::size_t length = DecodeUtf8(text.substr(at), code);
        // An invalid byte decodes to length 0; stepping over one byte keeps the loop moving, and
        // the offset does not count it.
        at += std::max<std::size_t>(length, 1);
        if (length == 0) continue;
        int width = 0;
        if (code == '\n' || code == '\r') {
            // Carriage return and line feed each return to the margin and each count as one
            // character, so a "\r\n" pair moves the offset by two.
            x = kEditorLeftMargin;
        } else if (code == '\t') {
            const int stop = kEditorTabColumns * kEditorNarrowWidth;
            // A tab reaches to the next stop, measured from the margin. If stops were 28 pixels
            // apart, a tab 10 pixels past the margin would be 18 wide, and one exactly on a stop
            // would be a full 28.
            width = stop - (x - kEditorLeftMargin) % stop;
        } else {
            width = IsWideCharacter(code) ? kEditorWideWidth : kEditorNarrowWidth;
        }
        // Only characters from begin up to but not including end count, and ending exactly on the
        // edge is not past it. Line breaks have no width and so cannot trigger it.
        if (offset >= begin && width > 0 && x + width > edge) return true;
        x += width;
        ++offset;
    }
    return false;
}

// Each character that draws ink is as wide as it lays out; marks draw over
// the character before them and blanks draw nothing.
int FakeEditor::InkWidth(WindowId window, const std::string& utf8) {
    // The window is only checked for existence; the widths are the same in every editor.
    if (!Find(window)) return 0;
    int width = 0;
    for (std::size_t at = 0; at < utf8.size();) {
        char32_t code = 0;
        const std::size_t length = DecodeUtf8(std::string_view(utf8).substr(at), code);
        at += std::max<std::size_t>(length, 1);
        // An e followed by a combining acute accent thus counts as one narrow character.
        if (length == 0 || DrawsNoInk(code) || IsNonSpacingMark(code)) continue;
        width += IsWideCharacter(code) ? kEditorWideWidth : kEditorNarrowWidth;
    }
    return width;
}

}  // namespace

// Unlike Find, this also returns destroyed controls, so a test can check the destroyed mark. Null
// means that no control was created for the window since the last reset.
const Control* ControlOf(WindowId window) {
    auto& controls = Controls().controls;
    auto it = controls.find(window);
    return it == controls.end() ? nullptr : &it->second;
}

// Takes effect at the next GetEditorBackend call; existing records stay as they are.
void SetEditorAvailable(bool available) { Controls().editorAvailable = available; }
void SetWebViewAvailable(bool available) { Controls().webViewAvailable = available; }

// The text replaces the whole content and is not added to it. The notification goes out even if
// the content stays the same, and whether the window is enabled is not checked.
bool UserTypes(WindowId control, const std::string& text) {
    Control* c = Find(control);
    if (!c) return false;
    switch (c->kind) {
    case NativeKind::Edit:
        c->text = FirstCharacters(text, c->limit > 0 ? c->limit : kDefaultEditLimit);
        detail::NotifyParent(control, EN_CHANGE);
        return true;
    case NativeKind::ComboBox:
        c->text = text;
        detail::NotifyParent(control, CBN_EDITCHANGE);
        return true;
    case NativeKind::Editor:
        if (c->readOnly) return false;
        ReplaceEditorText(control, *c, text);
        return true;
    default:
        return false;
    }
}

// As on Win32, a window takes the user's input only while it and every
// window it lies in are enabled.
bool TakesInput(WindowId window) {
    if (window == kNoWindow) return false;
    // Walks from the window up through its parents, so disabling a dialog also blocks the buttons
    // in it.
    for (WindowId w = window; w != kNoWindow; w = GetParent(w))
        if (!IsWindowEnabled(w)) return false;
    return true;
}

bool UserClicks(WindowId button) {
    const Control* c = Find(button);
    if (!c || c->kind != NativeKind::Button || !TakesInput(button)) return false;
    detail::NotifyParent(button, BN_CLICKED);
    return true;
}

bool UserClicksToolbar(WindowId toolbar, int command) {
    const Control::Button* b = FindButton(toolbar, command);
    // A toolbar button has its own enabled flag besides that of the window, and both must allow
    // the click.
    if (!b || !b->enabled || !TakesInput(toolbar)) return false;
    const WindowId parent = GetParent(toolbar);
    // The click arrives as WM_COMMAND with the button's command in the low word. Without a parent
    // nobody is told, yet the click still counts as made.
    if (parent != kNoWindow)
        SendMessage(parent, WM_COMMAND, MakeWParam(command, BN_CLICKED), static_cast<LParam>(toolbar));
    return true;
}

bool UserSelectsTab(WindowId tabs, int index) {
    Control* c = Find(tabs);
    if (!ValidTab(c, index)) return false;
    // Clicking the tab that is already selected succeeds without a notification, as nothing
    // changes.
    if (c->selectedTab == index) return true;
    // Stored before the notification, so a handler that calls SelectedTab gets the new tab.
    c->selectedTab = index;
    detail::NotifyParent(tabs, TCN_SELCHANGE);
    return true;
}

bool UserTypesCharacter(WindowId editorWindow, char32_t ch) {
    Control* c = Find(editorWindow);
    if (!c || c->kind != NativeKind::Editor || c->readOnly || detail::EditorSwallowsCharacter(ch)) return false;
    if (ch >= 0x80) return false;  // the fake types ASCII only
    // The record has no caret position, so the character goes to the end of the text. Each one is
    // an undo step of its own.
    ReplaceEditorText(editorWindow, *c, c->text + static_cast<char>(ch));
    return true;
}

bool UserRightClicks(WindowId editorWindow, bool inGutter) {
    Control* c = Find(editorWindow);
    // False means that the click was swallowed or there is no live editor. The rule is asked
    // whether the click fell in the text, hence the negation.
    if (!c || c->kind != NativeKind::Editor || detail::EditorSwallowsRightClick(!inGutter)) return false;
    // A click that is let through counts as moving the caret, which a test reads from the record.
    ++c->caretMoves;
    return true;
}

void UserTurnsWheel(WindowId editorWindow, bool horizontal, int delta, bool shift, bool rightButtonHeld) {
    Control* c = Find(editorWindow);
    if (!c || c->kind != NativeKind::Editor) return;
    const detail::WheelAction action = detail::EditorRouteWheel(horizontal, delta, shift, rightButtonHeld);
    // The shared routing rule decides where the turn goes. Vertical turns left to the control are
    // only counted and do not change the first visible line, while horizontal steps add up.
    switch (action.route) {
    case detail::WheelRoute::Control: ++c->verticalWheels; break;
    case detail::WheelRoute::Horizontal: c->horizontalSteps += action.steps; break;
    case detail::WheelRoute::Parent:
        // The distance travels in the high word of the first parameter, where WM_MOUSEWHEEL
        // handlers read it.
        SendMessage(GetParent(editorWindow), WM_MOUSEWHEEL, MakeWParam(0, delta), 0);
        break;
    }
}

void SetEditorLinesOnScreen(WindowId editorWindow, int lines) {
    if (Control* c = Find(editorWindow)) c->linesOnScreen = lines;
}

void SetEditorVisibleWidth(WindowId editorWindow, int pixels) {
    if (Control* c = Find(editorWindow)) c->visibleWidth = pixels;
}

void SetSaveDialogResponder(std::function<std::string(const SaveDialogCall&)> responder) {
    Controls().saveResponder = std::move(responder);
}

// Refers to the live log: it grows with each dialog and is emptied by ResetControls.
const std::vector<SaveDialogCall>& SaveDialogs() { return Controls().saveDialogs; }

void UserFocuses(WindowId window) { detail::NativeFocusMoved(detail::TopLevelOf(window), window); }

void ProgramLosesFocus(WindowId topLevel) {
    detail::ForgetKeys();
    detail::NativeFocusMoved(topLevel, kNoWindow);
}

std::string CueBannerShown(WindowId edit) {
    const Control* c = Find(edit);
    // The hint shows only in an empty edit control without the focus; CueBanner returns the stored
    // text regardless.
    if (!c || c->kind != NativeKind::Edit || !c->text.empty() || GetFocus() == edit) return std::string();
    return c->cueBanner;
}

std::vector<std::string> PaintOwnerButton(WindowId button) {
    const Control* c = Find(button);
    const WindowId parent = GetParent(button);
    if (!c || !c->ownerDraw || parent == kNoWindow) return {};
    // The painter lives only for this call, so the parent's WM_DRAWITEM handler must do its
    // drawing before it returns and not keep the pointer.
    RecordingPainter painter;
    DrawItem item;
    item.controlType = ODT_BUTTON;
    item.controlId = c->controlId;
    item.control = button;
    item.rect = GetClientRect(button);
    item.text = c->text;
    item.focused = GetFocus() == button;
    item.painter = &painter;
    SendMessage(parent, WM_DRAWITEM, static_cast<WParam>(c->controlId), reinterpret_cast<LParam>(&item));
    return painter.lines;
}

const std::vector<PopupMenuCall>& PopupMenus() { return Controls().menus; }

std::vector<std::string> PaintMenuItem(int index, bool selected) {
    if (Controls().menus.empty()) return {};
    const PopupMenuCall& menu = Controls().menus.back();
    if (index < 0 || index >= static_cast<int>(menu.items.size())) return {};
    RecordingPainter painter;
    DrawItem item;
    item.controlType = ODT_MENU;
    item.controlId = menu.items[static_cast<std::size_t>(index)].command;
    item.text = menu.items[static_cast<std::size_t>(index)].text;
    // Uses the size the owner gave when the menu was shown. An item measured as 120 by 24 is drawn
    // in a rectangle from 0,0 to 120,24, whatever its place in the menu.
    const Point size = menu.itemSizes[static_cast<std::size_t>(index)];
    item.rect = Rect{0, 0, size.x, size.y};
    item.selected = selected;
    item.painter = &painter;
    SendMessage(menu.owner, WM_DRAWITEM, 0, reinterpret_cast<LParam>(&item));
    return painter.lines;
}

bool UserPicksMenuItem(int index) {
    if (Controls().menus.empty()) return false;
    const PopupMenuCall& menu = Controls().menus.back();
    if (index < 0 || index >= static_cast<int>(menu.items.size())) return false;
    // Posted and not sent, so the owner handles the command only when its message queue is run,
    // after this function has returned.
    return PostMessage(menu.owner, WM_COMMAND, MakeWParam(menu.items[static_cast<std::size_t>(index)].command, 0), 0);
}

// Empties records and logs, drops the save responder and makes editor and web view available
// again. Pointers obtained from ControlOf are invalid afterwards.
void internal::ResetControls() { Controls() = ControlsState{}; }

}  // namespace plat::fake

namespace plat::detail {

WidgetsBackend* GetWidgetsBackend() { return &fake::widgets; }
// Null while switched off, so callers have to check the result. The same goes for the web view,
// whereas the widgets are always there.
EditorBackend* GetEditorBackend() { return fake::Controls().editorAvailable ? &fake::editor : nullptr; }
WebViewBackend* GetWebViewBackend() { return fake::Controls().webViewAvailable ? &fake::webView : nullptr; }

}  // namespace plat::detail
