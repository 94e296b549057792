/*
 * Ties C++ form objects to platform windows through one static list of (window, form) pairs.
 * Creation adds the pair, the shared window procedure finds the form by its window id and calls
 * its virtual handler, and closing removes the pair before the window is destroyed. Dialogs are
 * built on top of this: a table is loaded, a form is created, layout units are chosen that fit the
 * screen, and the controls are made in those units. The list is not locked, and its order matters,
 * since the oldest open form stands in when none is marked as the main one.
 */
#include "winform/WinForm.h"

#include <algorithm>

#include "plat/ui_queue.h"
#include "text/TextConvert.h"

namespace {

using FormList = std::vector<std::pair<plat::WindowId, WinForm*>>;

// The list is built on first use, so it exists for whichever form asks first, whatever the order
// in which static objects are initialised.
FormList& FormListStorage() {
    static FormList forms;
    return forms;
}

FormList::iterator FindForm(const WinForm* form) {
    FormList& forms = FormListStorage();
    return std::find_if(forms.begin(), forms.end(), [form](const auto& entry) { return entry.second == form; });
}

// Without CS_DBLCLKS a window gets no double-click messages. The two redraw flags repaint the
// whole client area when its width or height changes, which suits drawing laid out from the size.
constexpr std::uint32_t kClassStyle = plat::CS_OWNDC | plat::CS_DBLCLKS | plat::CS_HREDRAW | plat::CS_VREDRAW;
constexpr int kProgramIcon = 101;

// Dialog palette.
constexpr plat::ColorRef kButtonFill = plat::Rgb(90, 94, 202);
constexpr plat::ColorRef kButtonText = plat::Rgb(255, 255, 255);
constexpr plat::ColorRef kEditBackground = plat::Rgb(229, 229, 235);
constexpr plat::ColorRef kDialogBackground = plat::Rgb(255, 255, 255);
constexpr plat::ColorRef kDialogText = plat::Rgb(41, 43, 97);
constexpr std::size_t kButtonTextLimit = 127;  // a 128-character WM_GETTEXT buffer

struct Placement {
    std::uint32_t style = 0;
    std::uint32_t exStyle = 0;
    int x = plat::kDefaultPlace, y = plat::kDefaultPlace;
    int width = plat::kDefaultPlace, height = plat::kDefaultPlace;
};

Placement PlacementFor(plat::WindowId parent, int preset) {
    Placement p;
    // A parent takes precedence over the preset: with one, the result is a child window for every
    // preset value.
    if (parent != plat::kNoWindow) {
        p.style = plat::WS_CHILD | plat::WS_CLIPSIBLINGS | plat::WS_CLIPCHILDREN;
    } else if (preset == 2) {
        p.style = plat::WS_POPUP | plat::WS_BORDER | plat::WS_CLIPSIBLINGS | plat::WS_CLIPCHILDREN;
        // Four fifths of the work area's height at 16:9, in whole numbers. A work area 1040 high
        // gives 1040 * 4 / 5 + 1 = 833, and a width of 833 * 16 / 9 = 1480.
        p.height = (plat::GetWorkArea().Height() * 4) / 5 + 1;
        p.width = (p.height * 16) / 9;
        const plat::Point at = CentredInWorkArea(p.width, p.height);
        p.x = at.x;
        p.y = at.y;
    } else {
        p.style = plat::WS_OVERLAPPEDWINDOW | plat::WS_CLIPSIBLINGS | plat::WS_CLIPCHILDREN;
        p.exStyle = plat::WS_EX_APPWINDOW;
    }
    return p;
}

}  // namespace

std::string TruncateUtf16(const std::string& utf8, std::size_t limit) {
    std::u16string wide = ToWide(utf8);
    if (wide.size() <= limit) return utf8;
    wide.resize(limit);
    // The cut may fall between the halves of a surrogate pair; a high half left at the end is
    // dropped, so the result can be one unit shorter than the limit. The empty test covers a limit
    // of 0, where back() has nothing to read.
    if (!wide.empty() && wide.back() >= 0xD800 && wide.back() <= 0xDBFF) wide.pop_back();
    return ToNarrow(wide);
}

plat::Point CentredOn(const plat::Rect& over, int width, int height) {
    const plat::Rect work = plat::GetWorkArea();
    // Moved in from a work-area edge it would cross; a window taller or wider
    // than the work area keeps its top-left corner on the screen, where its
    // title and close button are.
    const auto keepOnWork = [](int start, int size, int low, int high) {
        // The outer max lets the low edge win. With a work area from 0 to 1000, a start of 900 and
        // size 300 gives 700, while a start of -100 and size 1200 gives min(-100, -200) = -200 and
        // then 0.
        return std::max(low, std::min(start, high - size));
    };
    return plat::Point{keepOnWork(over.left + (over.Width() - width) / 2, width, work.left, work.right),
                       keepOnWork(over.top + (over.Height() - height) / 2, height, work.top, work.bottom)};
}

plat::Point CentredInWorkArea(int width, int height) { return CentredOn(plat::GetWorkArea(), width, height); }

plat::WindowId GetDlgItem(plat::WindowId dialog, int id) {
    // The first child with a matching id wins, so ids should be unique within a dialog for the
    // answer to be definite.
    for (int i = 0; i < plat::GetChildCount(dialog); ++i) {
        const plat::WindowId child = plat::GetChild(dialog, i);
        if (plat::GetControlId(child) == id) return child;
    }
    return plat::kNoWindow;
}

namespace {

// The units a dialog of `table` is laid out in. A child dialog and a window
// that fits the work area use the table's font at `dpi`. A top-level dialog
// that would be wider or taller than the work area is laid out compactly
// instead: the same table in its font at the largest smaller DPI at which the
// whole dialog fits, so every control and every line of text stays on the
// screen and nothing moves over anything else (a window manager would
// otherwise cut the window to the screen and leave its lower controls off it).
plat::DialogUnits DialogUnitsFor(const plat::DialogTable& table, int dpi, bool topLevel) {
    constexpr int kLeastDpi = 48;
    plat::DialogUnits units = plat::MeasureDialogUnits(table, dpi);
    if (!topLevel) return units;
    const plat::Rect work = plat::GetWorkArea();
    // Each round lowers the DPI by at least one, so the loop ends, at the latest at kLeastDpi,
    // where the units are used whether the dialog fits or not. A starting DPI at or below that
    // limit is kept as it is.
    for (int tried = dpi; tried > kLeastDpi;) {
        const plat::Rect size = units.ToPixels(plat::Rect{0, 0, table.width, table.height});
        if (size.right <= work.Width() && size.bottom <= work.Height()) break;
        // Straight to the proportional DPI, then a step at a time: measured
        // text does not grow exactly in proportion.
        const int proportional = std::min(tried * work.Width() / std::max(1, size.right),
                                          tried * work.Height() / std::max(1, size.bottom));
        // A dialog 1200 pixels high at 144 DPI on a work area 1000 high goes to 144 * 1000 / 1200
        // = 120 if its width fits. If the text measured at 120 is still too large, the next try is
        // 119 or lower.
        tried = std::max(kLeastDpi, std::min(tried - 1, proportional));
        units = plat::MeasureDialogUnits(table, tried);
    }
    return units;
}

}  // namespace

bool CreateDialogFromTable(WinForm& form, plat::WindowId parent, const std::string& tableFile) {
    plat::DialogTable table;
    // The table is read before the window is made, so an unreadable table leaves the form without
    // a window.
    if (!plat::LoadDialogTable(tableFile, table)) return false;
    if (!form.Create(parent, 2)) return false;
    // This has to follow Create, which takes the form's DPI from the new window.
    const plat::DialogUnits units = DialogUnitsFor(table, form.Dpi(), parent == plat::kNoWindow);
    const plat::Rect size = units.ToPixels(plat::Rect{0, 0, table.width, table.height});
    if (parent == plat::kNoWindow) {
        const plat::Point at = CentredInWorkArea(size.right, size.bottom);
        form.SetBounds(at.x, at.y, size.right, size.bottom);
    } else {
        form.SetBounds(0, 0, size.right, size.bottom);
    }
    form.SetTitle(table.title);
    // An empty result counts as failure unless the table lists no controls. On failure the form
    // still has its window and its place in the list; closing it is left to the caller.
    return !plat::CreateDialogControls(form.Handle(), table, units).empty() || table.controls.empty();
}

WinForm::~WinForm() {
    // Cleared first, because Close would otherwise delete an object that is already being
    // destroyed. The derived part is gone by now, so the WM_DESTROY sent from here reaches the
    // base WndProc, not an override. A form that was closed earlier or never created is not in the
    // list, and Close returns at once.
    deleteOnClose = false;
    WinForm::Close();
}

bool WinForm::Create(plat::WindowId parent, int preset) {
    plat::WindowClass cls;
    // Forms with the same class name share whatever the first of them registered, including the
    // background colour, so a form with a different background needs a class name of its own.
    cls.name = ClassName();
    cls.proc = FormWindowProc;
    cls.style = kClassStyle;
    cls.background = BackgroundColor();
    cls.cursor = plat::Cursor::Arrow;
    cls.icon = kProgramIcon;
    plat::RegisterWindowClass(cls);  // the first registration of a name stays

    const Placement place = PlacementFor(parent, preset);
    plat::CreateParams params;
    params.className = cls.name;
    params.kind = WindowKind();
    params.parent = parent;
    params.style = place.style;
    params.exStyle = place.exStyle;
    params.x = place.x;
    params.y = place.y;
    params.width = place.width;
    params.height = place.height;
    const plat::WindowId created = plat::CreateWindow(params);
    if (created == plat::kNoWindow) return false;

    // An answer of 0 leaves the form's earlier value, 96 by default.
    if (const int windowDpi = plat::GetDpiForWindow(created); windowDpi != 0) dpi = windowDpi;
    UseDarkTitleBar(created);
    // The handle and the list entry must both be in place before WM_CREATE: the procedure finds
    // the form through the list, and the base WndProc answers 0 while the handle is unset.
    // Messages that arrive before this point get default handling.
    window = created;
    FormListStorage().emplace_back(created, this);
    FormWindowProc(created, plat::WM_CREATE, 0, 0);
    // Runs after WM_CREATE, so it replaces a title set by that handler; a caller that wants
    // another title sets it once Create has returned.
    SetTitle(ClassName());
    return true;
}

void WinForm::Close() {
    FormList& forms = FormListStorage();
    auto it = FindForm(this);
    if (it == forms.end()) return;
    // Taken out before anything else happens, so a nested Close, for instance from a WM_DESTROY
    // handler, finds no entry and returns instead of tearing the form down twice.
    forms.erase(it);
    if (window != plat::kNoWindow) {
        // Called directly, because the shared procedure can no longer find this form. The handle
        // stays valid until the handler has run.
        WndProc(plat::WM_DESTROY, 0, 0);
        plat::DestroyWindow(window);
        window = plat::kNoWindow;
    }
    // This form has already left the list, so an empty list means it was the last one. The others
    // are asked to close by posted messages, which keeps them from changing the list during this
    // loop.
    if (isMainForm || (forms.empty() && quitWhenLast)) {
        for (const auto& [other, form] : forms) plat::PostMessage(other, plat::WM_CLOSE, 0, 0);
        plat::PostQuitMessage(0);
    }
    // Must stay the last statement. A form with this flag has to come from new, and callers must
    // not touch it after Close.
    if (deleteOnClose) delete this;
}

void WinForm::Show(bool visible) {
    if (window == plat::kNoWindow) return;
    if (visible) {
        plat::ShowWindow(window, plat::SW_SHOW);
        plat::UpdateWindow(window);
        plat::SetForegroundWindow(window);
        plat::SetFocus(window);
    } else {
        plat::ShowWindow(window, plat::SW_HIDE);
    }
}

void WinForm::SetBounds(int x, int y, int width, int height) {
    if (window == plat::kNoWindow) return;
    const plat::Rect client = plat::GetClientRect(window);
    if (width <= 0) width = client.Width();
    if (height <= 0) height = client.Height();
    plat::SetWindowPos(window, x, y, width, height, plat::SWP_NOZORDER);
}

void WinForm::SetPosition(int x, int y) {
    if (window == plat::kNoWindow) return;
    plat::SetWindowPos(window, x, y, 0, 0, plat::SWP_NOSIZE | plat::SWP_NOZORDER);
}

void WinForm::SetClientSize(int& width, int& height) {
    if (window == plat::kNoWindow) return;
    // Both sizes are read before either reference is written (and GCC 12 at -O3
    // otherwise warns about the writes as if they could reach `current`).
    const plat::Rect current = plat::GetWindowRect(window);
    const int currentWidth = current.Width();
    const int currentHeight = current.Height();
    if (width <= 0) width = currentWidth;
    if (height <= 0) height = currentHeight;
    const plat::Rect outer = plat::AdjustWindowRect(plat::Rect{0, 0, width, height}, plat::GetWindowStyle(window),
                                                    false, plat::GetWindowExStyle(window));
    plat::SetWindowPos(window, 0, 0, outer.Width(), outer.Height(), plat::SWP_NOMOVE | plat::SWP_NOZORDER);
    // The caller's references receive the client size actually in effect, which may differ from
    // the one asked for.
    const plat::Rect client = plat::GetClientRect(window);
    width = client.Width();
    height = client.Height();
}

void WinForm::SetTitle(const std::string& utf8) {
    if (window == plat::kNoWindow) return;
    plat::SetWindowText(window, utf8);
}

void WinForm::SetStyle(int preset) {
    if (window == plat::kNoWindow) return;
    // These bits survive a change of preset, so a child stays a child and a visible window stays
    // marked visible; other style bits are replaced by the preset's.
    constexpr std::uint32_t kept = plat::WS_CHILD | plat::WS_VISIBLE | plat::WS_CLIPSIBLINGS | plat::WS_CLIPCHILDREN;
    std::uint32_t style = plat::GetWindowStyle(window) & kept;
    std::uint32_t flags = plat::SWP_SHOWWINDOW | plat::SWP_NOSIZE;
    switch (preset) {
    case 0:
        style |= plat::WS_OVERLAPPEDWINDOW;
        flags |= plat::SWP_NOMOVE;
        break;
    case 1:
        style |= plat::WS_CAPTION | plat::WS_SYSMENU;
        flags |= plat::SWP_NOMOVE;
        break;
    case 2:
        style |= plat::WS_CLIPSIBLINGS;
        break;
    default:
        // An unknown preset leaves before the window is touched.
        return;
    }
    plat::SetWindowStyle(window, style);
    plat::SetWindowPos(window, 0, 0, 0, 0, flags);
}

void WinForm::Restore() {
    if (window == plat::kNoWindow) return;
    plat::ShowWindow(window, plat::SW_RESTORE);
    plat::SetForegroundWindow(window);
}

std::string WinForm::ClassName() const { return "WinForm"; }

plat::NativeKind WinForm::WindowKind() const { return plat::NativeKind::Plain; }

plat::ColorRef WinForm::BackgroundColor() const { return plat::Rgb(229, 229, 235); }

plat::LResult WinForm::WndProc(std::uint32_t message, plat::WParam wParam, plat::LParam lParam) {
    if (window == plat::kNoWindow) return 0;
    if (message == plat::WM_CLOSE) {
        // An override that passes WM_CLOSE on to this method must likewise not use its members
        // afterwards.
        Close();  // may delete this form: nothing below touches it
        return 0;
    }
    if ((message == plat::WM_MOVE || message == plat::WM_SIZE) && plat::GetParent(window) == plat::kNoWindow)
        MoveFollowers();
    return plat::DefWindowProc(window, message, wParam, lParam);
}

void WinForm::FollowOwner() {}

void WinForm::MoveFollowers() {
    // A copy: a follower's move runs its own window procedure.
    const FormList forms = FormListStorage();
    for (const auto& [handle, form] : forms) {
        if (form == this || !form->followsOwner || !form->IsVisible()) continue;
        plat::WindowId ownerTop = plat::GetWindowOwner(handle);
        // The owner may be a child nested in another window, so the climb goes on to the window
        // without a parent. A follower owned by an editor docked in the main window thus reacts
        // when the main window moves.
        while (ownerTop != plat::kNoWindow && plat::GetParent(ownerTop) != plat::kNoWindow)
            ownerTop = plat::GetParent(ownerTop);
        if (ownerTop == window) form->FollowOwner();
    }
}

// Multiplies before dividing and rounds down: 10 at 144 DPI gives 15, and 5 at 120 DPI gives 6.
unsigned WinForm::ScaleForDpi(unsigned value) const { return value * static_cast<unsigned>(dpi) / 96u; }

void WinForm::GetClientSize(int& width, int& height) const {
    // Without a window both references keep the caller's values.
    if (window == plat::kNoWindow) return;
    const plat::Rect client = plat::GetClientRect(window);
    width = client.Width();
    height = client.Height();
}

void WinForm::GetWindowRect(plat::Rect& rect) const { rect = plat::GetWindowRect(window); }

std::string WinForm::GetText() const { return TruncateUtf16(plat::GetWindowText(window), 259); }

bool WinForm::IsVisible() const { return window != plat::kNoWindow && plat::IsWindowVisible(window); }

WinForm* WinForm::FromHandle(plat::WindowId handle) {
    for (const auto& [id, form] : FormListStorage())
        if (id == handle) return form;
    return nullptr;
}

WinForm* WinForm::GetMainForm() {
    const FormList& forms = FormListStorage();
    for (const auto& entry : forms)
        if (entry.second->isMainForm) return entry.second;
    // With no form marked as main, the earliest created one still open is the answer.
    return forms.empty() ? nullptr : forms.front().second;
}

plat::WindowId WinForm::GetMainWindow() {
    const WinForm* form = GetMainForm();
    return form ? form->window : plat::kNoWindow;
}

const std::vector<std::pair<plat::WindowId, WinForm*>>& WinForm::Forms() { return FormListStorage(); }

plat::LResult FormWindowProc(plat::WindowId window, std::uint32_t message, plat::WParam wParam,
                             plat::LParam lParam) {
    // Closing forms are already off the list, so messages sent while their window is destroyed
    // take the default path.
    if (WinForm* form = WinForm::FromHandle(window)) return form->WndProc(message, wParam, lParam);
    return plat::DefWindowProc(window, message, wParam, lParam);
}

bool UseDarkTitleBar(plat::WindowId) { return false; }

int SetInsetRegion(plat::WindowId window, int inset) {
    if (!plat::IsWindow(window)) return 0;
    const plat::Rect client = plat::GetClientRect(window);
    // A client area of 200 by 100 with an inset of 10 leaves the region from (1, 11) to (199, 89).
    const plat::Rect region{client.left + 1, client.top + inset + 1, client.right - 1, client.bottom - inset - 1};
    return plat::SetWindowRegion(window, region, 0) ? 1 : 0;
}

void SetRoundRegion(plat::WindowId window, int diameter) {
    if (!plat::IsWindow(window)) return;
    const plat::Rect outer = plat::GetWindowRect(window);
    plat::SetWindowRegion(window, plat::Rect{0, 0, outer.Width() + 1, outer.Height() + 1}, diameter);
}

namespace {

// The dialog text colour on a background of `background`.
plat::LResult PaintControl(plat::ControlColors* colors, plat::ColorRef background) {
    if (!colors) return 0;
    colors->setBackground = true;
    colors->background = background;
    // Text background and brush get the same colour, so no differently coloured box shows behind
    // the text.
    colors->brush = background;
    colors->setText = true;
    colors->text = kDialogText;
    return 1;
}

}  // namespace

plat::LResult DialogColorProc(plat::WindowId, std::uint32_t message, plat::WParam wParam, plat::LParam lParam) {
    // Holds for the WM_CTLCOLOR messages; WM_DRAWITEM brings its data in lParam and does not use
    // this pointer.
    auto* colors = reinterpret_cast<plat::ControlColors*>(wParam);
    switch (message) {
    case plat::WM_DRAWITEM: {
        auto* item = reinterpret_cast<plat::DrawItem*>(lParam);
        if (!item || item->controlType != plat::ODT_BUTTON || !item->painter) return 0;
        item->painter->FillRoundRect(item->rect, 10, 10, kButtonFill, kButtonFill);
        item->painter->DrawCenteredText(item->rect, TruncateUtf16(item->text, kButtonTextLimit), kButtonText);
        return 1;
    }
    case plat::WM_CTLCOLOREDIT:
        return PaintControl(colors, kEditBackground);
    case plat::WM_CTLCOLORDLG:
    case plat::WM_CTLCOLORSTATIC:
        return PaintControl(colors, kDialogBackground);
    case plat::WM_CTLCOLORBTN:
        if (!colors) return 0;
        // The brush is enough here, as the button's face and text are painted under WM_DRAWITEM;
        // it colours what lies outside the rounded corners.
        colors->brush = kDialogBackground;
        return 1;
    default:
        return 0;
    }
}
