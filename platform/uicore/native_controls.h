// The backend side of native-kind windows: one interface per capability
// (common controls, the code editor, the web view), each implemented by the
// GTK backend where the toolkit offers it and by the recording fake.
//
// The window core makes the window (bookkeeping, native frame and client
// area) first and then asks the capability of its kind for the control; the
// control lives in the window's client area and goes with it. A backend
// library answers null for a capability it does not have, and windows of those
// kinds cannot be made.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plat/webview.h"
#include "plat/widgets.h"
#include "plat/window.h"

namespace plat::detail {

class ControlBackend {
public:
    virtual ~ControlBackend() = default;
    // Makes the control in the (already made) window's client area. False
    // when it cannot; the window is then destroyed again.
    virtual bool CreateControl(WindowId window, const CreateParams& params) = 0;
    // The window is being destroyed; its native parts go with it.
    virtual void DestroyControl(WindowId window) = 0;
};

// Button, Static, Edit, ComboBox, Tree, List, Toolbar, TabStrip, Console.
// The members of one kind are called only for windows of that kind.
class WidgetsBackend : public ControlBackend {
public:
    // The shown text of the kinds that have one (plat::KindHasText).
    virtual void SetText(WindowId window, const std::string& utf8) = 0;
    virtual std::string GetText(WindowId window) = 0;

    virtual void SetColors(WindowId window, ColorRef text, ColorRef background) = 0;
    virtual void SetTabColors(WindowId tabs, ColorRef selected, ColorRef unselected) = 0;

    virtual bool AddToolbarButton(WindowId toolbar, const ToolbarButton& button) = 0;
    virtual bool EnableToolbarButton(WindowId toolbar, int command, bool enabled) = 0;
    virtual bool IsToolbarButtonEnabled(WindowId toolbar, int command) = 0;
    virtual int ToolbarButtonCount(WindowId toolbar) = 0;
    virtual std::string ToolbarTooltip(WindowId toolbar, int command) = 0;
    virtual Point ToolbarIdealSize(WindowId toolbar) = 0;

    virtual bool InsertTab(WindowId tabs, int index, const std::string& utf8) = 0;
    virtual bool DeleteTab(WindowId tabs, int index) = 0;
    virtual int TabCount(WindowId tabs) = 0;
    virtual bool SelectTab(WindowId tabs, int index) = 0;
    virtual int SelectedTab(WindowId tabs) = 0;
    virtual std::string TabTitle(WindowId tabs, int index) = 0;

    virtual void AppendConsole(WindowId console, const std::string& utf8) = 0;
    virtual void ClearConsole(WindowId console) = 0;
    virtual std::string ConsoleText(WindowId console) = 0;

    // Runs its own modal loop (plat::RunModalLoopUntil) while it is open.
    virtual std::string SaveFileDialog(WindowId owner, const std::string& title, const std::string& filterName,
                                       const std::string& pattern, const std::string& proposedName,
                                       const std::string& folder) = 0;

    virtual void SetCueBanner(WindowId edit, const std::string& utf8) = 0;
    virtual std::string CueBanner(WindowId edit) = 0;
    virtual void SetLimit(WindowId edit, int characters) = 0;
    virtual int Limit(WindowId edit) = 0;
    virtual void RedrawOwnerButton(WindowId button) = 0;
    virtual void SetToolbarVertical(WindowId toolbar) = 0;
    virtual void SetToolbarMarkColor(WindowId toolbar, ColorRef mark) = 0;
    virtual bool SetToolbarButtonText(WindowId toolbar, int command, const std::string& utf8) = 0;
    virtual std::string ToolbarButtonText(WindowId toolbar, int command) = 0;
    virtual Point MeasureText(const std::string& face, int height, const std::string& utf8) = 0;
    virtual void SetFont(WindowId window, const std::string& face, int height) = 0;
    virtual std::string ResolveFace(const std::string& face) = 0;
    virtual bool ShowPopupMenu(WindowId owner, const std::vector<PopupMenuItem>& items, Point screen,
                               ColorRef background) = 0;
};

class EditorBackend : public ControlBackend {
public:
    virtual void SetText(WindowId window, const std::string& utf8) = 0;
    // The whole text replaced as one step the user can undo.
    virtual void ReplaceText(WindowId window, const std::string& utf8) = 0;
    virtual std::string GetText(WindowId window) = 0;
    virtual void SetReadOnly(WindowId window, bool readOnly) = 0;
    virtual bool IsReadOnly(WindowId window) = 0;
    virtual bool Undo(WindowId window) = 0;
    virtual bool CanUndo(WindowId window) = 0;
    virtual bool SetHighlighting(WindowId window, const std::string& folder, const std::string& languageId,
                                 const std::string& schemeId) = 0;
    virtual void SetFont(WindowId window, const std::string& family, int points) = 0;
    virtual int LineCount(WindowId window) = 0;
    virtual int FirstVisibleLine(WindowId window) = 0;
    virtual int LinesOnScreen(WindowId window) = 0;
    virtual void ScrollToLine(WindowId window, int line) = 0;
    virtual int VisibleWidth(WindowId window) = 0;
    virtual bool TextDrawsPast(WindowId window, int begin, int end, int edge) = 0;
    virtual int InkWidth(WindowId window, const std::string& utf8) = 0;
    virtual void SetGutterWidth(WindowId window, int pixels) = 0;
    virtual int GutterWidth(WindowId window) = 0;
    virtual int GutterDigitWidth(WindowId window) = 0;
};

class WebViewBackend : public ControlBackend {
public:
    virtual void Navigate(WindowId window, const std::string& uri) = 0;
    virtual std::string Uri(WindowId window) = 0;
    virtual bool PrintToPdf(WindowId window, const std::string& path, bool landscape) = 0;
    virtual void AllowDownloads(WindowId window, bool allowed) = 0;
    virtual bool DownloadsAllowed(WindowId window) = 0;
    virtual void SetNavigationPolicy(WindowId window, const WebNavigationPolicy& policy) = 0;
    virtual std::string Notice(WindowId window) = 0;
};

// Provided by the backend library linked into the executable; null when the
// backend lacks the capability.
WidgetsBackend* GetWidgetsBackend();
EditorBackend* GetEditorBackend();
WebViewBackend* GetWebViewBackend();

// The capability that makes controls of a kind (null for Plain or a missing one).
ControlBackend* ControlBackendFor(NativeKind kind);

// Sends WM_COMMAND (MAKEWPARAM(control id, code), control) to the control's
// parent. Backends call it for the control's notifications.
void NotifyParent(WindowId control, std::uint16_t code);

// The toolkit's keyboard focus moved inside top-level window `topLevel`: it is
// now in `owner`'s client area or control, or (owner kNoWindow) in none of the
// program's windows. Applies the focus rule of plat/window.h: no change when
// `owner` has the focus already; else WM_KILLFOCUS and WM_SETFOCUS as
// SetFocus sends them, without moving the toolkit's focus again.
void NativeFocusMoved(WindowId topLevel, WindowId owner);

}  // namespace plat::detail
