// The member login dialog: the first thing the user sees. It offers a program
// update when the management service reports a newer version, logs the member
// in through the WickCenter, remembers the account and the password when asked,
// and on success hands over to the main window. Closing it ends the program.
//
// The dialog is made from the table res/dialogs/108.dlg and runs modally while
// the main window is still hidden. UI thread only; the service replies arrive
// as posted messages.
#pragma once

#include <functional>
#include <string>

#include "winform/WinForm.h"

class WickCenter;

class LoginDialog : public WinForm {
public:
    enum Control {
        kLogIn = 1,
        kClose = 2,
        kAccount = 1008,
        kRememberAccount = 1009,
        kPassword = 1010,
        kRememberPassword = 1011,
        kErrorLine = 1012,
    };
    // At most this many characters of the account and of the password are
    // sent (a 32-character buffer with its terminator).
    static constexpr std::size_t kFieldChars = 31;

    // `mainForm` is shown once the member is logged in; `downloadBlockMenu`
    // starts the block menu's download at that moment.
    LoginDialog(WinForm* mainForm, WickCenter* center, std::function<void()> downloadBlockMenu);

    // Makes the dialog and runs it until it ends: true when the member logged
    // in, false when the dialog was closed (the main form is then closed too,
    // which ends the program) or could not be made.
    bool Run();

    std::string ClassName() const override { return "LoginDialog"; }
    plat::LResult WndProc(std::uint32_t message, plat::WParam wParam, plat::LParam lParam) override;

    plat::WindowId Item(int id) const;

private:
    bool CreateFromTable();
    void OnLogIn();
    void OnClose();
    void OnMemberLogin();
    void OnVersionInfo(plat::LParam offer);
    void OnPatchDownloaded(plat::WParam outcome);
    void ToggleRemember(int id);
    void ShowError(const std::string& text);
    void EndDialog(int result);
    plat::LResult DrawButton(plat::DrawItem& item) const;

    WinForm* mainForm_;
    WickCenter* center_;
    std::function<void()> downloadBlockMenu_;
    bool ended_ = false;
};

// The cue banner of an edit (EM_SETCUEBANNER without showing it while the
// edit has the focus): the hint the edit shows, in grey, while it is empty and
// unfocused. The toolkit's own placeholder paints it.
bool CueBannerEditProc(plat::WindowId edit, const std::string& cueBanner);
