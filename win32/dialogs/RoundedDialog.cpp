#include "dialogs/RoundedDialog.h"

#include "globals/ProgramValues.h"
#include "globals/Resources.h"
#include "plat/dialog.h"
#include "plat/widgets.h"

namespace {

constexpr int kPanelCorner = 20;
constexpr plat::ColorRef kPanelFill = plat::Rgb(255, 255, 255);
constexpr plat::ColorRef kPanelOutline = plat::Rgb(147, 148, 174);


// Dragging by the body: the flag and the client point that was grabbed.
struct DragState {
    bool active = false;
    plat::Point grab;
};
DragState drag;

plat::Point ClientPoint(plat::LParam lParam) {
    const auto bits = static_cast<std::uint32_t>(lParam);
    return plat::Point{static_cast<std::int16_t>(bits & 0xFFFF), static_cast<std::int16_t>(bits >> 16)};
}

}  // namespace

bool RoundedDialogProc(plat::WindowId dialog, std::uint32_t message, plat::WParam, plat::LParam lParam) {
    switch (message) {
        case plat::WM_PAINT:
            // The white panel with its rounded outline.
            if (plat::WindowPainter* painter = plat::GetWindowPainter(dialog))
                painter->RoundRect(plat::GetClientRect(dialog), kPanelCorner, true, kPanelFill, kPanelOutline);
            return true;
        case plat::WM_LBUTTONDOWN:
            drag.active = true;
            drag.grab = ClientPoint(lParam);
            plat::SetCapture(dialog);
            return false;
        case plat::WM_MOUSEMOVE: {
            if (!drag.active) return false;
            // The window moves under the cursor, so the grabbed point stays
            // at the same client place.
            const plat::Point at = ClientPoint(lParam);
            const plat::Rect rect = plat::GetWindowRect(dialog);
            plat::SetWindowPos(dialog, rect.left + at.x - drag.grab.x, rect.top + at.y - drag.grab.y, 0, 0,
                               plat::SWP_NOSIZE | plat::SWP_NOZORDER | plat::SWP_NOACTIVATE);
            return false;
        }
        case plat::WM_LBUTTONUP:
            drag.active = false;
            plat::ReleaseCapture();
            return false;
        default:
            return false;
    }
}

RoundedDialog::RoundedDialog(int tableId, plat::WindowId owner) : owner_(owner), tableId_(tableId) {
    deleteOnClose = false;
    quitWhenLast = false;
}

int RoundedDialog::Run() {
    ended_ = false;
    const std::string table = ResourceFile("dialogs/" + std::to_string(tableId_) + ".dlg");
    if (!CreateDialogFromTable(*this, plat::kNoWindow, table)) {
        Close();
        return plat::IDCANCEL;
    }
    if (owner_ != plat::kNoWindow) {
        // Over the middle of its owner, wherever the owner stands: centred on the work area it
        // opened away from a main window that was moved or left at its size, and at the
        // owner's corner it lay over the main window's title strip.
        const plat::Rect own = plat::GetWindowRect(window);
        const plat::Point at = CentredOn(plat::GetWindowRect(owner_), own.Width(), own.Height());
        SetPosition(at.x, at.y);
    }
    SetRoundRegion(window, kCorner);
    OnInit();
    // The first field (in table order) takes the typing at once.
    if (const plat::WindowId first = plat::NextDialogTabStop(window, plat::kNoWindow); first != plat::kNoWindow)
        plat::SetFocus(first);
    const int result = ended_ ? plat::IDCANCEL : plat::RunModal(window, owner_, alsoDisabled_);
    // A loop ended from outside (WM_QUIT, the window destroyed) cancels, so
    // what the dialog made goes with it.
    if (!ended_) OnCancel();
    Close();
    return result;
}

std::string RoundedDialog::FieldText(int id, std::size_t chars) const {
    return TruncateUtf16(plat::GetWindowText(Item(id)), chars);
}

void RoundedDialog::SetFieldText(int id, const std::string& utf8) const { plat::SetWindowText(Item(id), utf8); }

void RoundedDialog::Tell(const std::string& text, int fieldId) const {
    plat::MessageBox(window, text, ProgramTitleUtf8(), plat::MB_OK);
    if (!plat::IsWindow(window) || !plat::IsWindowVisible(window)) return;
    const plat::WindowId field = fieldId != 0 ? Item(fieldId) : plat::kNoWindow;
    plat::SetFocus(field != plat::kNoWindow ? field : window);
}

void RoundedDialog::EndDialog(int result) {
    if (ended_) return;
    ended_ = true;
    plat::EndModal(window, result);
    plat::ShowWindow(window, plat::SW_HIDE);
}

plat::LResult RoundedDialog::WndProc(std::uint32_t message, plat::WParam wParam, plat::LParam lParam) {
    if (RoundedDialogProc(window, message, wParam, lParam)) return 1;
    if (plat::HandleDialogKey(window, message, wParam)) return 0;
    switch (message) {
        case plat::WM_COMMAND:
            if (plat::LowWord(wParam) == plat::IDOK) {
                // Enter, also on the focused button, never closes the dialog.
                if (!plat::IsKeyDown(plat::VK_RETURN)) OnOk();
                return 0;
            }
            if (plat::LowWord(wParam) == plat::IDCANCEL) {
                OnCancel();
                return 0;
            }
            break;
        case plat::WM_CLOSE:
            OnCancel();
            return 0;
        default:
            if (OnMessage(message, wParam, lParam)) return 0;
            break;
    }
    if (const plat::LResult handled = DialogColorProc(window, message, wParam, lParam)) return handled;
    return WinForm::WndProc(message, wParam, lParam);
}
