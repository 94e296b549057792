// WinForm: the base of every window of the desktop program.
//
// A form is a C++ object around one plat:: window. Every class of form is
// registered under its ClassName with one shared procedure, FormWindowProc,
// which looks the window up in the program-wide form list and calls the form's
// virtual WndProc with (message, wParam, lParam). Messages keep Win32's numbers.
//
// Life of a form: constructed without a window; Create makes the window,
// appends (window, form) to the list and sends the form its WM_CREATE (lParam
// 0); Close takes it out of the list, sends WM_DESTROY, destroys the window
// and, with deleteOnClose, deletes the form. Closing the main form, or the last
// form when quitWhenLast is set, posts WM_CLOSE to every remaining form and
// WM_QUIT.
//
// UI thread only: the form list is not locked. Workers reach forms by posting
// to their window id (plat/ui_queue.h); a post to a closed form is dropped.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "plat/dialog.h"
#include "plat/window.h"

class WinForm {
public:
    WinForm() = default;
    WinForm(const WinForm&) = delete;
    WinForm& operator=(const WinForm&) = delete;
    // Leaves the list and destroys the window without deleting again.
    virtual ~WinForm();

    // preset 0: overlapped top-level window; 2: popup with a thin border
    // centred in the work area, or a child window when a parent is given.
    virtual bool Create(plat::WindowId parent, int preset);
    virtual void Close();
    virtual void Show(bool visible);
    virtual void SetBounds(int x, int y, int width, int height);
    virtual void SetPosition(int x, int y);
    virtual void SetClientSize(int& width, int& height);
    virtual void SetTitle(const std::string& utf8);
    virtual void SetStyle(int preset);
    virtual void Restore();
    virtual std::string ClassName() const;
    // What fills the client area: Plain for a form that paints itself, a
    // native kind for a form around a native control (a code editor, a web
    // view, ...; plat/window.h).
    virtual plat::NativeKind WindowKind() const;
    virtual plat::ColorRef BackgroundColor() const;
    virtual plat::LResult WndProc(std::uint32_t message, plat::WParam wParam, plat::LParam lParam);

    unsigned ScaleForDpi(unsigned value) const;
    void GetClientSize(int& width, int& height) const;
    void GetWindowRect(plat::Rect& rect) const;
    std::string GetText() const;
    bool IsVisible() const;

    plat::WindowId Handle() const { return window; }
    int Dpi() const { return dpi; }

    static WinForm* FromHandle(plat::WindowId window);
    static WinForm* GetMainForm();
    static plat::WindowId GetMainWindow();
    // The program-wide form list, in registration order.
    static const std::vector<std::pair<plat::WindowId, WinForm*>>& Forms();

    bool isMainForm = false;
    bool quitWhenLast = true;
    bool deleteOnClose = true;
    // While shown, the form keeps its place over its owner: when the
    // top-level window its owner lies in moves or is resized (maximised and
    // restored too), `FollowOwner` places it again (the running dialog over
    // the editor, docked in the main window or not).
    bool followsOwner = false;
    // Places a following form over its owner again; the base does nothing.
    virtual void FollowOwner();

protected:
    plat::WindowId window = plat::kNoWindow;
    int dpi = 96;

private:
    // A top-level form's move or resize, handed on to the shown forms that follow it.
    void MoveFollowers();
};

// The procedure of every class WinForm::Create registers.
plat::LResult FormWindowProc(plat::WindowId window, std::uint32_t message, plat::WParam wParam,
                             plat::LParam lParam);

// Dark window frames are a DWM feature with no counterpart on this desktop:
// nothing is changed and the answer is false.
bool UseDarkTitleBar(plat::WindowId window);
// Cuts the window to its client rectangle less one pixel at the sides and
// `inset` + 1 pixels at top and bottom. 0 when the window does not exist.
int SetInsetRegion(plat::WindowId window, int inset);
// Rounds the window's corners with the given diameter.
void SetRoundRegion(plat::WindowId window, int diameter);
// Keeps at most `limit` UTF-16 units of a text, as a Win32 text buffer of
// limit + 1 characters would, without splitting a surrogate pair.
std::string TruncateUtf16(const std::string& utf8, std::size_t limit);
// The top-left corner that centres a window of that size over `over` (an
// owner's screen rectangle), kept on the work area: a window that would cross
// one of its edges is moved in, one larger than it keeps its top-left corner
// on it.
plat::Point CentredOn(const plat::Rect& over, int width, int height);
// The same over the work area itself.
plat::Point CentredInWorkArea(int width, int height);
// The child of `dialog` with that control id, or kNoWindow.
plat::WindowId GetDlgItem(plat::WindowId dialog, int id);
// Makes `form` a dialog from the table file (res/dialogs/<n>.dlg): its window
// (a popup centred in the work area, or a child of `parent`) at the table's
// size in dialog units scaled to the form's DPI, the table's title and every
// control. False when the table cannot be read or the window or a control
// cannot be made.
bool CreateDialogFromTable(WinForm& form, plat::WindowId parent, const std::string& tableFile);
// The look every dialog of the program shares: owner-drawn buttons and the
// colours of edits, statics and the dialog body. Answers 0 for what it leaves.
plat::LResult DialogColorProc(plat::WindowId dialog, std::uint32_t message, plat::WParam wParam,
                              plat::LParam lParam);
