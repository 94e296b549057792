/*
 * Runs the login window as a modal loop and turns its buttons and the WickCenter's replies into
 * one result. Run creates the window and blocks; meanwhile WndProc passes commands and reply
 * messages to the handlers, which start further requests or call EndDialog. EndDialog only ends
 * the loop and hides the window; Run closes it afterwards. The account, the password and the two
 * remember flags live in the WickCenter, so the dialog keeps little state of its own.
 */
#include "login/LoginDialog.h"

#include <utility>

#include "globals/ProgramValues.h"
#include "globals/Resources.h"
#include "plat/dialog.h"
#include "plat/widgets.h"
#include "text/TextConvert.h"
#include "wickcenter/ServiceReplies.h"
#include "wickcenter/WickCenter.h"

namespace {

constexpr plat::ColorRef kText = plat::Rgb(41, 43, 97);
constexpr plat::ColorRef kLogInFill = plat::Rgb(90, 94, 202);
constexpr plat::ColorRef kWhite = plat::Rgb(255, 255, 255);
constexpr plat::ColorRef kBorder = plat::Rgb(147, 148, 174);
constexpr int kBorderCorner = 20;
constexpr int kBackgroundPicture = 193;
constexpr int kBoxTicked = 157;
constexpr int kBoxEmpty = 158;
constexpr int kCloseIcon = 161;
constexpr std::size_t kButtonTextChars = 128;

// Results of the modal loop.
constexpr int kLoggedIn = 1;
constexpr int kClosed = 2;

// An icon of `size` at the button's left edge, centred vertically.
void DrawIcon(plat::DrawItem& item, int icon, int size) {
    // A 16-high icon in a 30-high button whose top is 10 starts at 10 + (30 - 16) / 2 = 17.
    const int top = item.rect.top + (item.rect.Height() - size) / 2;
    item.painter->DrawImage(plat::Rect{item.rect.left, top, item.rect.left + size, top + size}, IconFile(icon));
}

}  // namespace

bool CueBannerEditProc(plat::WindowId edit, const std::string& cueBanner) {
    return plat::EditSetCueBanner(edit, cueBanner);
}

LoginDialog::LoginDialog(WinForm* mainForm, WickCenter* center, std::function<void()> downloadBlockMenu)
    : mainForm_(mainForm), center_(center), downloadBlockMenu_(std::move(downloadBlockMenu)) {
    deleteOnClose = false;
    quitWhenLast = false;
}

plat::WindowId LoginDialog::Item(int id) const { return GetDlgItem(window, id); }

bool LoginDialog::CreateFromTable() {
    if (!CreateDialogFromTable(*this, plat::kNoWindow, ResourceFile("dialogs/108.dlg"))) return false;
    SetRoundRegion(window, 20);
    CueBannerEditProc(Item(kAccount), "帳號");
    CueBannerEditProc(Item(kPassword), "密碼");
    // The account field accepts more than is sent: OnLogIn cuts the text to kFieldChars.
    plat::EditSetLimit(Item(kAccount), 255);
    plat::EditSetLimit(Item(kPassword), 16);
    const std::string account = center_->account.Get();
    const std::string password = center_->password.Get();
    // A stored value is filled in only while its flag is set, so a kept account can appear beside
    // an empty password field.
    if (center_->keepId && !account.empty()) plat::SetWindowText(Item(kAccount), account);
    if (center_->keepPwd && !password.empty()) plat::SetWindowText(Item(kPassword), password);
    plat::SetWindowText(Item(kErrorLine), "");
    plat::SetBackgroundPicture(window, IconFile(kBackgroundPicture));
    // The window must exist by now, since the reply comes to it as MSG_VERSION_INFO, handled in
    // OnVersionInfo.
    center_->RequestVersion(window);
    return true;
}

bool LoginDialog::Run() {
    // Without this reset, a second Run would find ended_ still set and EndDialog could no longer
    // end its loop.
    ended_ = false;
    if (!CreateFromTable()) {
        Close();
        return false;
    }
    const plat::WindowId owner = mainForm_ ? mainForm_->Handle() : plat::kNoWindow;
    const int result = plat::RunModal(window, owner);
    Close();
    // Any result but kLoggedIn counts as closed.
    return result == kLoggedIn;
}

// The first result stands: once a login has ended the loop, a later close cannot turn it into
// kClosed.
void LoginDialog::EndDialog(int result) {
    if (ended_) return;
    ended_ = true;
    plat::EndModal(window, result);
    plat::ShowWindow(window, plat::SW_HIDE);
}

void LoginDialog::ShowError(const std::string& text) { plat::SetWindowText(Item(kErrorLine), text); }

void LoginDialog::OnLogIn() {
    // Enter pressed on the focused button arrives as the same command: only a
    // click logs in.
    if (plat::IsKeyDown(plat::VK_RETURN)) return;
    const std::string account = TruncateUtf16(plat::GetWindowText(Item(kAccount)), kFieldChars);
    const std::string password = TruncateUtf16(plat::GetWindowText(Item(kPassword)), kFieldChars);
    // One error line serves both fields, so the account is checked first and a missing password is
    // reported only once an account is there.
    if (account.empty()) {
        ShowError("*請輸入帳號");
        return;
    }
    if (password.empty()) {
        ShowError("*請輸入密碼");
        return;
    }
    // True leaves the dialog open until MSG_MEMBER_LOGIN brings the outcome; false ends the dialog
    // and closes the main form.
    if (!center_->RequestMemberLogin(account, password, window)) OnClose();
}

void LoginDialog::OnClose() {
    EndDialog(kClosed);
    // The main form is looked up here, not taken from mainForm_, and may turn out to be this
    // dialog, which Run closes itself.
    if (WinForm* main = WinForm::GetMainForm(); main && main != this) main->Close();
}

void LoginDialog::OnMemberLogin() {
    // The message carries no outcome, so it is read from the WickCenter. Any state but 2 leaves
    // the dialog open for another try.
    if (center_->memberLoginState.Get() != 2) {
        ShowError("*登入失敗，帳號或密碼錯誤");
        return;
    }
    // Hides this dialog before the main form is shown.
    EndDialog(kLoggedIn);
    center_->SaveSettings();
    if (downloadBlockMenu_) downloadBlockMenu_();
    if (mainForm_) {
        mainForm_->Show(true);
        // The main form's window is passed because Run is about to close this one.
        center_->RequestAuth(mainForm_->Handle(), 0);
    }
}

void LoginDialog::OnVersionInfo(plat::LParam offer) {
    // Zero means there is nothing to offer. Declining an offer leaves the dialog open, so the
    // member can still log in.
    if (offer == 0) return;
    const int answer =
        plat::MessageBox(window, "有新的程式版本，要下載更新嗎？", ProgramTitleUtf8(), plat::MB_YESNO);
    if (answer == plat::IDYES) center_->RequestPatchDownload(TempFolder, window);
}

void LoginDialog::OnPatchDownloaded(plat::WParam outcome) {
    // Only 1 counts as success; after a failed download the dialog stays usable. Success leaves
    // through OnClose, so Run returns false.
    if (ResultFromWParam(outcome) != 1) {
        plat::MessageBox(window, "下載更新失敗", ProgramTitleUtf8(), plat::MB_OK);
        return;
    }
    plat::MessageBox(window, "下載更新完畢，即將重新啟動程式", ProgramTitleUtf8(), plat::MB_OK);
    OnClose();
}

void LoginDialog::ToggleRemember(int id) {
    // Any id other than kRememberAccount selects the password flag; WndProc passes just the two
    // remember buttons. This dialog saves the flags only after a successful login.
    bool& flag = id == kRememberAccount ? center_->keepId : center_->keepPwd;
    flag = !flag;
    // The box is a picture chosen from the flag in DrawButton, so it changes only when the button
    // is drawn again.
    plat::RedrawOwnerButton(Item(id));
}

// Returns 1 once the button is drawn and 0 for other control types or a missing painter. The text
// goes on last, over the fill or icon.
plat::LResult LoginDialog::DrawButton(plat::DrawItem& item) const {
    if (item.controlType != plat::ODT_BUTTON || !item.painter) return 0;
    plat::ColorRef textColor = kWhite;
    switch (item.controlId) {
    case kRememberAccount:
    case kRememberPassword: {
        const bool on = item.controlId == kRememberAccount ? center_->keepId : center_->keepPwd;
        DrawIcon(item, on ? kBoxTicked : kBoxEmpty, static_cast<int>(ScaleForDpi(16)));
        textColor = kText;
        break;
    }
    case kClose:
        DrawIcon(item, kCloseIcon, static_cast<int>(ScaleForDpi(24)));
        break;
    default:
        item.painter->FillRoundRect(item.rect, 10, 10, kLogInFill, kLogInFill);
        break;
    }
    if (!item.text.empty())
        item.painter->DrawCenteredText(item.rect, TruncateUtf16(item.text, kButtonTextChars), textColor);
    return 1;
}

plat::LResult LoginDialog::WndProc(std::uint32_t message, plat::WParam wParam, plat::LParam lParam) {
    // Dialog keys come first; a key handled here reaches neither the switch nor the base class.
    if (plat::HandleDialogKey(window, message, wParam)) return 0;
    switch (message) {
    case plat::WM_COMMAND:
        switch (plat::LowWord(wParam)) {
        case kLogIn: OnLogIn(); return 0;
        case kClose: OnClose(); return 0;
        case kRememberAccount:
        case kRememberPassword: ToggleRemember(plat::LowWord(wParam)); return 0;
        // Commands from other controls, such as the edits' notifications, end here and do not
        // reach the base class.
        default: return 0;
        }
    case plat::WM_CLOSE:
        // Returns without the base class's handling: the window has to last until the modal loop
        // ends and Run closes it.
        OnClose();
        return 0;
    case plat::WM_NCHITTEST:
        return plat::HTCAPTION;  // dragged by its body
    case plat::WM_PAINT:
        // Over the background picture: the rounded border.
        if (plat::WindowPainter* painter = plat::GetWindowPainter(window))
            painter->RoundRect(plat::GetClientRect(window), kBorderCorner, false, 0, kBorder);
        return 0;
    case plat::WM_DRAWITEM:
        return DrawButton(*reinterpret_cast<plat::DrawItem*>(lParam));
    case plat::WM_CTLCOLOREDIT:
    case plat::WM_CTLCOLORBTN:
    case plat::WM_CTLCOLORSTATIC: {
        auto* colors = reinterpret_cast<plat::ControlColors*>(wParam);
        if (!colors) return 0;
        colors->transparent = true;
        colors->setText = true;
        colors->text = kText;
        return 1;
    }
    case MSG_MEMBER_LOGIN: OnMemberLogin(); return 0;
    case MSG_VERSION_INFO: OnVersionInfo(lParam); return 0;
    case MSG_PATCH_DOWNLOADED: OnPatchDownloaded(wParam); return 0;
    default: break;
    }
    // A zero result means the message was not handled there, and it goes on to the base class.
    if (const plat::LResult handled = DialogColorProc(window, message, wParam, lParam)) return handled;
    return WinForm::WndProc(message, wParam, lParam);
}
