// The calls of plat/editor.h and plat/webview.h and the shared parts of
// native-kind windows, on top of the capability a backend supplies.
#include "native_controls.h"
#include "ui_core.h"

#include "plat/editor.h"
#include "plat/webview.h"
#include "plat/widgets.h"

namespace plat {

// Carries the public editor, web view and common-control calls to the backend capability that
// serves the window's kind. A call on a particular control first checks that kind, mostly through
// EditorOf, WebViewOf or WidgetsOf, and answers with false, an empty value or a fixed number when
// the window does not fit. Text measuring, font lookup, popup menus and the save dialog are not
// tied to a control kind and go straight to the common-control capability. NotifyParent runs the
// other way, from a control up to its parent window. No state is kept here: whatever a setter
// stores lives in the backend.
const char* NativeKindClassName(NativeKind kind) {
    switch (kind) {
    case NativeKind::Plain: return "";
    case NativeKind::Button: return "Button";
    case NativeKind::Static: return "Static";
    case NativeKind::Edit: return "Edit";
    case NativeKind::ComboBox: return "ComboBox";
    case NativeKind::Tree: return "SysTreeView32";
    case NativeKind::List: return "SysListView32";
    case NativeKind::Toolbar: return "ToolbarWindow32";
    case NativeKind::TabStrip: return "SysTabControl32";
    case NativeKind::Editor: return "Scintilla";
    // Both web view kinds share one class name, so the name cannot tell them apart; code that
    // needs the difference has to ask GetNativeKind.
    case NativeKind::WebView:
    case NativeKind::LocalWebView: return "WebView";
    // A console carries the same class name as an edit field, yet EditSetLimit and the other Edit
    // calls refuse it, because they compare the kind and not the name.
    case NativeKind::Console: return "Edit";
    }
    // Reached only by a value outside the cases above; it gets the same empty name as Plain.
    return "";
}

namespace {

// Null has two causes, a window that is not an editor or a backend library without an editor, and
// the callers below treat both alike.
detail::EditorBackend* EditorOf(WindowId window) {
    return GetNativeKind(window) == NativeKind::Editor ? detail::GetEditorBackend() : nullptr;
}

// Accepts both web view kinds, so every WebView call below that takes a window works on a
// LocalWebView as well.
detail::WebViewBackend* WebViewOf(WindowId window) {
    const NativeKind kind = GetNativeKind(window);
    return kind == NativeKind::WebView || kind == NativeKind::LocalWebView ? detail::GetWebViewBackend() : nullptr;
}

// The common-control capability when the window is of that kind.
detail::WidgetsBackend* WidgetsOf(WindowId window, NativeKind kind) {
    // The kind must match exactly: a tab strip passed to a toolbar call yields null here and never
    // reaches the backend's toolbar members.
    return GetNativeKind(window) == kind ? detail::GetWidgetsBackend() : nullptr;
}

}  // namespace

namespace detail {

// The control id goes in the low word and the code in the high word, so id 7 with code 2 gives
// 0x00020007. The parent's answer is dropped, so a control cannot learn from this call how its
// parent reacted.
void NotifyParent(WindowId control, std::uint16_t code) {
    const WindowId parent = GetParent(control);
    // Without a parent there is nobody to tell, and the notification is dropped silently.
    if (parent == kNoWindow) return;
    SendMessage(parent, WM_COMMAND, MakeWParam(GetControlId(control), code), static_cast<LParam>(control));
}

}  // namespace detail

// Asks about the linked backend library and not about a window, so it can be called before any
// editor exists.
bool EditorAvailable() { return detail::GetEditorBackend() != nullptr; }

// Does not look at the read-only state, unlike EditorReplaceText. True means the text was handed
// to the backend.
bool EditorSetText(WindowId editor, const std::string& utf8) {
    detail::EditorBackend* backend = EditorOf(editor);
    if (!backend) return false;
    backend->SetText(editor, utf8);
    return true;
}

bool EditorReplaceText(WindowId editor, const std::string& utf8) {
    detail::EditorBackend* backend = EditorOf(editor);
    // The null test has to come first, since the read-only question is put to the same backend
    // pointer.
    if (!backend || backend->IsReadOnly(editor)) return false;
    backend->ReplaceText(editor, utf8);
    return true;
}

// An empty result can mean an empty document or a window that is not an editor; a caller that must
// tell them apart checks the kind itself.
std::string EditorGetText(WindowId editor) {
    detail::EditorBackend* backend = EditorOf(editor);
    return backend ? backend->GetText(editor) : std::string();
}

bool EditorSetReadOnly(WindowId editor, bool readOnly) {
    detail::EditorBackend* backend = EditorOf(editor);
    if (!backend) return false;
    backend->SetReadOnly(editor, readOnly);
    return true;
}

// False is also the answer for a window that is no editor, so it does not prove that the text can
// be edited.
bool EditorIsReadOnly(WindowId editor) {
    detail::EditorBackend* backend = EditorOf(editor);
    return backend && backend->IsReadOnly(editor);
}

bool WebViewAvailable() { return detail::GetWebViewBackend() != nullptr; }

// True says only that the request was passed on. The backend's Navigate returns nothing, so a page
// that fails to load is not reported through this result.
bool WebViewNavigate(WindowId view, const std::string& uri) {
    detail::WebViewBackend* backend = WebViewOf(view);
    if (!backend) return false;
    backend->Navigate(view, uri);
    return true;
}

std::string WebViewGetUri(WindowId view) {
    detail::WebViewBackend* backend = WebViewOf(view);
    return backend ? backend->Uri(view) : std::string();
}

// Here the result is the backend's own answer, so false can also come from an editor that did not
// undo anything.
bool EditorUndo(WindowId editor) {
    detail::EditorBackend* backend = EditorOf(editor);
    return backend && backend->Undo(editor);
}

bool EditorCanUndo(WindowId editor) {
    detail::EditorBackend* backend = EditorOf(editor);
    return backend && backend->CanUndo(editor);
}

bool EditorSetHighlighting(WindowId editor, const std::string& folder, const std::string& languageId,
                           const std::string& schemeId) {
    detail::EditorBackend* backend = EditorOf(editor);
    return backend && backend->SetHighlighting(editor, folder, languageId, schemeId);
}

// Takes a size in points, while SetControlFont takes a height and refuses editors; this is the
// font call for them.
bool EditorSetFont(WindowId editor, const std::string& family, int points) {
    detail::EditorBackend* backend = EditorOf(editor);
    if (!backend) return false;
    backend->SetFont(editor, family, points);
    return true;
}

// Zero stands for a window that is not an editor, as in the other measuring calls below.
int EditorLineCount(WindowId editor) {
    detail::EditorBackend* backend = EditorOf(editor);
    return backend ? backend->LineCount(editor) : 0;
}

int EditorFirstVisibleLine(WindowId editor) {
    detail::EditorBackend* backend = EditorOf(editor);
    return backend ? backend->FirstVisibleLine(editor) : 0;
}

int EditorLinesOnScreen(WindowId editor) {
    detail::EditorBackend* backend = EditorOf(editor);
    return backend ? backend->LinesOnScreen(editor) : 0;
}

bool EditorScrollToLine(WindowId editor, int line) {
    detail::EditorBackend* backend = EditorOf(editor);
    if (!backend) return false;
    backend->ScrollToLine(editor, line);
    return true;
}

int EditorVisibleWidth(WindowId editor) {
    detail::EditorBackend* backend = EditorOf(editor);
    return backend ? backend->VisibleWidth(editor) : 0;
}

// An empty or reversed range is answered here: begin 5 and end 5 give false without asking the
// backend, which therefore only sees ranges with begin below end.
bool EditorTextDrawsPast(WindowId editor, int begin, int end, int edge) {
    detail::EditorBackend* backend = EditorOf(editor);
    return backend && begin < end && backend->TextDrawsPast(editor, begin, end, edge);
}

int EditorInkWidth(WindowId editor, const std::string& utf8) {
    detail::EditorBackend* backend = EditorOf(editor);
    return backend ? backend->InkWidth(editor, utf8) : 0;
}

bool EditorSetGutterWidth(WindowId editor, int pixels) {
    detail::EditorBackend* backend = EditorOf(editor);
    if (!backend) return false;
    backend->SetGutterWidth(editor, pixels);
    return true;
}

int EditorGutterWidth(WindowId editor) {
    detail::EditorBackend* backend = EditorOf(editor);
    return backend ? backend->GutterWidth(editor) : 0;
}

int EditorGutterDigitWidth(WindowId editor) {
    detail::EditorBackend* backend = EditorOf(editor);
    return backend ? backend->GutterDigitWidth(editor) : 0;
}

// Passes on the backend's own success value, unlike the setters that return true once the call is
// made.
bool WebViewPrintToPdf(WindowId view, const std::string& path, bool landscape) {
    detail::WebViewBackend* backend = WebViewOf(view);
    return backend && backend->PrintToPdf(view, path, landscape);
}

bool WebViewAllowDownloads(WindowId view, bool allowed) {
    detail::WebViewBackend* backend = WebViewOf(view);
    if (!backend) return false;
    backend->AllowDownloads(view, allowed);
    return true;
}

// False covers both downloads switched off and a window that is not a web view.
bool WebViewDownloadsAllowed(WindowId view) {
    detail::WebViewBackend* backend = WebViewOf(view);
    return backend && backend->DownloadsAllowed(view);
}

bool WebViewSetNavigationPolicy(WindowId view, const WebNavigationPolicy& policy) {
    detail::WebViewBackend* backend = WebViewOf(view);
    if (!backend) return false;
    backend->SetNavigationPolicy(view, policy);
    return true;
}

std::string WebViewNotice(WindowId view) {
    detail::WebViewBackend* backend = WebViewOf(view);
    return backend ? backend->Notice(view) : std::string();
}

// Only these four kinds take a text and background pair. The test is written out because WidgetsOf
// compares against a single kind.
bool SetControlColors(WindowId control, ColorRef text, ColorRef background) {
    const NativeKind kind = GetNativeKind(control);
    if (kind != NativeKind::Toolbar && kind != NativeKind::TabStrip && kind != NativeKind::Console &&
        kind != NativeKind::Static)
        return false;
    detail::GetWidgetsBackend()->SetColors(control, text, background);
    return true;
}

// Sets the selected and unselected colours, a pair apart from the text and background that
// SetControlColors also accepts for a tab strip.
bool TabSetColors(WindowId tabs, ColorRef selected, ColorRef unselected) {
    detail::WidgetsBackend* backend = WidgetsOf(tabs, NativeKind::TabStrip);
    if (!backend) return false;
    backend->SetTabColors(tabs, selected, unselected);
    return true;
}

// False means either a window that is not a toolbar or a button the backend did not add.
bool ToolbarAddButton(WindowId toolbar, const ToolbarButton& button) {
    detail::WidgetsBackend* backend = WidgetsOf(toolbar, NativeKind::Toolbar);
    return backend && backend->AddToolbarButton(toolbar, button);
}

bool ToolbarEnableButton(WindowId toolbar, int command, bool enabled) {
    detail::WidgetsBackend* backend = WidgetsOf(toolbar, NativeKind::Toolbar);
    return backend && backend->EnableToolbarButton(toolbar, command, enabled);
}

// An unknown window reads as disabled, so false alone does not show that the command exists on the
// toolbar.
bool ToolbarIsButtonEnabled(WindowId toolbar, int command) {
    detail::WidgetsBackend* backend = WidgetsOf(toolbar, NativeKind::Toolbar);
    return backend && backend->IsToolbarButtonEnabled(toolbar, command);
}

int ToolbarButtonCount(WindowId toolbar) {
    detail::WidgetsBackend* backend = WidgetsOf(toolbar, NativeKind::Toolbar);
    return backend ? backend->ToolbarButtonCount(toolbar) : 0;
}

std::string ToolbarTooltip(WindowId toolbar, int command) {
    detail::WidgetsBackend* backend = WidgetsOf(toolbar, NativeKind::Toolbar);
    return backend ? backend->ToolbarTooltip(toolbar, command) : std::string();
}

Point ToolbarIdealSize(WindowId toolbar) {
    detail::WidgetsBackend* backend = WidgetsOf(toolbar, NativeKind::Toolbar);
    return backend ? backend->ToolbarIdealSize(toolbar) : Point{};
}

bool TabInsert(WindowId tabs, int index, const std::string& utf8) {
    detail::WidgetsBackend* backend = WidgetsOf(tabs, NativeKind::TabStrip);
    return backend && backend->InsertTab(tabs, index, utf8);
}

bool TabDelete(WindowId tabs, int index) {
    detail::WidgetsBackend* backend = WidgetsOf(tabs, NativeKind::TabStrip);
    return backend && backend->DeleteTab(tabs, index);
}

int TabCount(WindowId tabs) {
    detail::WidgetsBackend* backend = WidgetsOf(tabs, NativeKind::TabStrip);
    return backend ? backend->TabCount(tabs) : 0;
}

bool TabSelect(WindowId tabs, int index) {
    detail::WidgetsBackend* backend = WidgetsOf(tabs, NativeKind::TabStrip);
    return backend && backend->SelectTab(tabs, index);
}

// Uses -1 and not 0 for a window that is not a tab strip, because 0 would read as the first tab.
int TabSelected(WindowId tabs) {
    detail::WidgetsBackend* backend = WidgetsOf(tabs, NativeKind::TabStrip);
    return backend ? backend->SelectedTab(tabs) : -1;
}

std::string TabTitle(WindowId tabs, int index) {
    detail::WidgetsBackend* backend = WidgetsOf(tabs, NativeKind::TabStrip);
    return backend ? backend->TabTitle(tabs, index) : std::string();
}

// Text is handed over exactly as given: no line break is added, so the caller supplies its own.
bool ConsoleAppend(WindowId console, const std::string& utf8) {
    detail::WidgetsBackend* backend = WidgetsOf(console, NativeKind::Console);
    if (!backend) return false;
    backend->AppendConsole(console, utf8);
    return true;
}

bool ConsoleClear(WindowId console) {
    detail::WidgetsBackend* backend = WidgetsOf(console, NativeKind::Console);
    if (!backend) return false;
    backend->ClearConsole(console);
    return true;
}

std::string ConsoleGetText(WindowId console) {
    detail::WidgetsBackend* backend = WidgetsOf(console, NativeKind::Console);
    return backend ? backend->ConsoleText(console) : std::string();
}

bool EditSetCueBanner(WindowId edit, const std::string& utf8) {
    detail::WidgetsBackend* backend = WidgetsOf(edit, NativeKind::Edit);
    if (!backend) return false;
    backend->SetCueBanner(edit, utf8);
    return true;
}

std::string EditGetCueBanner(WindowId edit) {
    detail::WidgetsBackend* backend = WidgetsOf(edit, NativeKind::Edit);
    return backend ? backend->CueBanner(edit) : std::string();
}

// A negative limit is refused before the backend sees it, so -1 returns false and leaves the
// stored limit alone, while 0 is passed through.
bool EditSetLimit(WindowId edit, int characters) {
    detail::WidgetsBackend* backend = WidgetsOf(edit, NativeKind::Edit);
    if (!backend || characters < 0) return false;
    backend->SetLimit(edit, characters);
    return true;
}

int EditGetLimit(WindowId edit) {
    detail::WidgetsBackend* backend = WidgetsOf(edit, NativeKind::Edit);
    return backend ? backend->Limit(edit) : 0;
}

bool ToolbarSetMarkColor(WindowId toolbar, ColorRef mark) {
    detail::WidgetsBackend* backend = WidgetsOf(toolbar, NativeKind::Toolbar);
    if (!backend) return false;
    backend->SetToolbarMarkColor(toolbar, mark);
    return true;
}

// Works in one direction only: there is no argument, and no call here, that turns a toolbar back
// to horizontal.
bool ToolbarSetVertical(WindowId toolbar) {
    detail::WidgetsBackend* backend = WidgetsOf(toolbar, NativeKind::Toolbar);
    if (!backend) return false;
    backend->SetToolbarVertical(toolbar);
    return true;
}

bool ToolbarSetButtonText(WindowId toolbar, int command, const std::string& utf8) {
    detail::WidgetsBackend* backend = WidgetsOf(toolbar, NativeKind::Toolbar);
    return backend && backend->SetToolbarButtonText(toolbar, command, utf8);
}

std::string ToolbarButtonText(WindowId toolbar, int command) {
    detail::WidgetsBackend* backend = WidgetsOf(toolbar, NativeKind::Toolbar);
    return backend ? backend->ToolbarButtonText(toolbar, command) : std::string();
}

// Needs no window, so text can be measured before the control that will show it has been made.
Point MeasureText(const std::string& face, int height, const std::string& utf8) {
    return detail::GetWidgetsBackend()->MeasureText(face, height, utf8);
}

bool SetControlFont(WindowId control, const std::string& face, int height) {
    const NativeKind kind = GetNativeKind(control);
    // Plain windows, editors and web views are turned away, as are an empty face and a height of
    // 0. The height is compared with zero only, so 12 and -12 both reach the backend.
    if (!IsWindow(control) || kind == NativeKind::Plain || kind == NativeKind::Editor ||
        kind == NativeKind::WebView || kind == NativeKind::LocalWebView || face.empty() || height == 0)
        return false;
    detail::GetWidgetsBackend()->SetFont(control, face, height);
    return true;
}

std::string ResolveFontFace(const std::string& face) { return detail::GetWidgetsBackend()->ResolveFace(face); }

bool RedrawOwnerButton(WindowId button) {
    detail::WidgetsBackend* backend = WidgetsOf(button, NativeKind::Button);
    // The low four bits hold the button type as one number and not as separate flags, so they are
    // masked out and compared whole. Style bits above them do not affect the test.
    if (!backend || (GetWindowStyle(button) & 0xF) != BS_OWNERDRAW) return false;
    backend->RedrawOwnerButton(button);
    return true;
}

bool ShowPopupMenu(WindowId owner, const std::vector<PopupMenuItem>& items, Point screen, ColorRef background) {
    // A dead owner or an empty list ends here, so the backend is never asked to open a menu
    // without entries.
    if (!IsWindow(owner) || items.empty()) return false;
    return detail::GetWidgetsBackend()->ShowPopupMenu(owner, items, screen, background);
}

std::string SaveFileDialog(WindowId owner, const std::string& title, const std::string& filterName,
                           const std::string& pattern, const std::string& proposedName, const std::string& folder) {
    // Filled by the callback through a reference, so the result depends on RunOwnedNativeModal
    // running it before returning. It stays empty if the callback does not run.
    std::string chosen;
    detail::RunOwnedNativeModal(owner, [&](WindowId shownOwner) {
        // The dialog gets the owner that RunOwnedNativeModal hands in, which need not be the one
        // the caller named.
        chosen = detail::GetWidgetsBackend()->SaveFileDialog(shownOwner, title, filterName, pattern, proposedName,
                                                             folder);
    });
    return chosen;
}

}  // namespace plat
