// Dialogs from tables of controls: the text form, its controls and the
// dialog manager's keys (Tab, Shift+Tab, Enter, Escape).
#include <algorithm>
#include <fstream>
#include <sstream>

#include "native_controls.h"
#include "plat/dialog.h"
#include "plat/widgets.h"
#include "ui_core.h"

namespace plat {
namespace {

bool KindFromName(const std::string& name, DialogControlRow& row) {
    static constexpr struct {
        const char* name;
        NativeKind kind;
        std::uint32_t style;
    } kKinds[] = {{"Static", NativeKind::Static, 0},           {"CenteredStatic", NativeKind::Static, SS_CENTER},
                  {"Picture", NativeKind::Static, SS_BITMAP},
                  {"Button", NativeKind::Button, 0},           {"OwnerButton", NativeKind::Button, BS_OWNERDRAW},
                  {"Edit", NativeKind::Edit, 0},               {"Password", NativeKind::Edit, ES_PASSWORD},
                  {"MultiEdit", NativeKind::Edit, ES_MULTILINE},   {"ComboEdit", NativeKind::ComboBox, 0}};
    for (const auto& entry : kKinds) {
        if (name == entry.name) {
            row.kind = entry.kind;
            row.style = entry.style;
            return true;
        }
    }
    return false;
}

// The rest of the line after one separating space (empty when none follows).
std::string RestOfLine(std::istringstream& in) {
    std::string rest;
    std::getline(in, rest);
    if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
    return rest;
}

bool ParseDialogLine(std::istringstream& in, DialogTable& table) {
    if (!(in >> table.width >> table.height) || table.width < 0 || table.height < 0) return false;
    table.title = RestOfLine(in);
    return true;
}

bool ParseFontLine(std::istringstream& in, DialogTable& table) {
    if (!(in >> table.fontPoints) || table.fontPoints <= 0) return false;
    table.fontFace = RestOfLine(in);
    return !table.fontFace.empty();
}

bool ParseControlLine(std::istringstream& in, DialogTable& table) {
    DialogControlRow row;
    std::string kind;
    int x = 0, y = 0, width = 0, height = 0;
    if (!(in >> row.id >> kind >> x >> y >> width >> height) || width < 0 || height < 0) return false;
    if (!KindFromName(kind, row)) return false;
    row.rect = Rect{x, y, x + width, y + height};
    row.text = RestOfLine(in);
    table.controls.push_back(std::move(row));
    return true;
}

}  // namespace

bool ParseDialogTable(const std::string& text, DialogTable& table) {
    DialogTable parsed;
    bool haveDialog = false;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.front() == '#') continue;
        std::istringstream in(line);
        if (line.rfind("dialog ", 0) == 0) {
            std::string word;
            in >> word;
            if (haveDialog || !ParseDialogLine(in, parsed)) return false;
            haveDialog = true;
        } else if (line.rfind("font ", 0) == 0) {
            std::string word;
            in >> word;
            if (!haveDialog || !parsed.fontFace.empty() || !ParseFontLine(in, parsed)) return false;
        } else if (!haveDialog || !ParseControlLine(in, parsed)) {
            return false;
        }
    }
    if (!haveDialog) return false;
    table = std::move(parsed);
    return true;
}

bool LoadDialogTable(const std::string& path, DialogTable& table) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::stringstream text;
    text << file.rdbuf();
    DialogTable parsed;
    if (!ParseDialogTable(text.str(), parsed)) return false;
    const std::size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    for (DialogControlRow& row : parsed.controls)
        if (row.style == SS_BITMAP && row.kind == NativeKind::Static && !row.text.empty() && row.text[0] != '/')
            row.text = folder + row.text;
    table = std::move(parsed);
    return true;
}

DialogUnits MeasureDialogUnits(const DialogTable& table, int dpi) {
    if (dpi <= 0) dpi = 96;
    if (table.fontFace.empty()) return DialogUnits{6 * dpi / 96, 13 * dpi / 96, 0};
    DialogUnits units;
    units.fontPixels = (table.fontPoints * dpi + 36) / 72;
    const Point extent =
        MeasureText(table.fontFace, units.fontPixels, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    units.baseX = std::max(1, (extent.x / 26 + 1) / 2);
    units.baseY = std::max(1, extent.y);
    return units;
}

std::vector<WindowId> CreateDialogControls(WindowId dialog, const DialogTable& table, DialogUnits units) {
    std::vector<WindowId> made;
    for (const DialogControlRow& row : table.controls) {
        const Rect at = units.ToPixels(row.rect);
        CreateParams p;
        p.parent = dialog;
        p.style = WS_CHILD | WS_VISIBLE | row.style;
        p.kind = row.kind;
        p.controlId = row.id;
        p.title = row.text;
        p.x = at.left;
        p.y = at.top;
        p.width = at.Width();
        p.height = at.Height();
        const WindowId control = CreateWindow(p);
        if (control == kNoWindow) {
            for (WindowId undo : made) DestroyWindow(undo);
            return {};
        }
        if (units.fontPixels > 0) SetControlFont(control, table.fontFace, -units.fontPixels);  // a point size is an em
        made.push_back(control);
    }
    detail::MarkKeyboardDialog(dialog);
    return made;
}

namespace {

bool IsTabStopKind(NativeKind kind) {
    return kind == NativeKind::Button || kind == NativeKind::Edit || kind == NativeKind::ComboBox ||
           kind == NativeKind::Tree || kind == NativeKind::List;
}

// Shown and enabled, it and every window up to the dialog (which may still
// be hidden: a dialog gives its first field the focus before it shows).
bool Reachable(WindowId window, WindowId dialog) {
    for (WindowId w = window; w != kNoWindow && w != dialog; w = GetParent(w))
        if (!IsWindowEnabled(w) || !(GetWindowStyle(w) & WS_VISIBLE)) return false;
    return true;
}

// The tab stops below `window` in creation order (a table's order), depth
// first: a control a placeholder holds comes at the placeholder's place.
void CollectTabStops(WindowId window, WindowId dialog, std::vector<WindowId>& stops) {
    for (int i = 0; i < GetChildCount(window); ++i) {
        const WindowId child = GetChild(window, i);
        if (IsTabStopKind(GetNativeKind(child)) && Reachable(child, dialog)) stops.push_back(child);
        CollectTabStops(child, dialog, stops);
    }
}

// The keyboard dialog that holds `window` (or is it), kNoWindow for none.
WindowId DialogAround(WindowId window) {
    for (WindowId w = window; w != kNoWindow; w = GetParent(w))
        if (detail::IsKeyboardDialog(w)) return w;
    return kNoWindow;
}

// The dialog's default button: its enabled, visible button IDOK.
bool PressDefaultButton(WindowId dialog) {
    std::vector<WindowId> stops;
    CollectTabStops(dialog, dialog, stops);
    for (WindowId control : stops) {
        if (GetControlId(control) == IDOK && GetNativeKind(control) == NativeKind::Button &&
            GetParent(control) == dialog) {
            detail::NotifyParent(control, BN_CLICKED);
            return true;
        }
    }
    return false;
}

}  // namespace

WindowId NextDialogTabStop(WindowId dialog, WindowId from, bool backwards) {
    std::vector<WindowId> stops;
    CollectTabStops(dialog, dialog, stops);
    if (stops.empty()) return kNoWindow;
    const auto at = std::find(stops.begin(), stops.end(), from);
    if (at == stops.end()) return backwards ? stops.back() : stops.front();
    const std::size_t index = static_cast<std::size_t>(at - stops.begin());
    return stops[backwards ? (index + stops.size() - 1) % stops.size() : (index + 1) % stops.size()];
}

namespace detail {

bool DialogKeyDown(WindowId focus, std::uint32_t virtualKey, bool shift) {
    const WindowId dialog = DialogAround(focus);
    if (dialog == kNoWindow) return false;
    switch (virtualKey) {
    case VK_TAB:
        if (const WindowId next = NextDialogTabStop(dialog, focus, shift); next != kNoWindow) SetFocus(next);
        return true;
    case VK_ESCAPE:
        SendMessage(dialog, WM_COMMAND, MakeWParam(IDCANCEL, BN_CLICKED), 0);
        return true;
    case VK_RETURN: {
        const NativeKind kind = GetNativeKind(focus);
        // A field's own activation presses the default button, after the
        // input method had the key; a multi-line edit takes the line break.
        if (kind == NativeKind::Edit || kind == NativeKind::ComboBox) return false;
        // A focused button is pressed at once, while Enter is still down, so
        // the dialogs' OK rule sees Enter held.
        if (kind == NativeKind::Button && focus != dialog) {
            NotifyParent(focus, BN_CLICKED);
            return true;
        }
        return PressDefaultButton(dialog);
    }
    case VK_SPACE:
        // A focused button or box is pressed (the client area would take Space as typing).
        if (GetNativeKind(focus) == NativeKind::Button && focus != dialog) {
            NotifyParent(focus, BN_CLICKED);
            return true;
        }
        return false;
    default:
        return false;
    }
}

bool DialogEnterInField(WindowId control) {
    const WindowId dialog = DialogAround(control);
    return dialog != kNoWindow && PressDefaultButton(dialog);
}

}  // namespace detail

bool HandleDialogKey(WindowId dialog, std::uint32_t message, WParam wParam) {
    if (message != WM_KEYDOWN || wParam != VK_ESCAPE) return false;
    SendMessage(dialog, WM_COMMAND, MakeWParam(IDCANCEL, 0), 0);
    return true;
}

}  // namespace plat
