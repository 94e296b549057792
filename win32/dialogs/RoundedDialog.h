// The look and the rules the program's small modal dialogs share: a white,
// borderless panel with rounded corners, dragged by its body; owner-drawn
// buttons; message boxes owned by the dialog; and the OK rule: an OK command
// that arrives while Enter is held down is ignored, so Enter, also inside a
// multi-line edit, never closes a dialog.
//
// A dialog is made from its table (res/dialogs/<id>.dlg), runs modally to its
// owner and lives for one use. UI thread only.
#pragma once

#include <cstddef>
#include <string>

#include "winform/WinForm.h"

// The rounded panel's painting, its region and dragging by the body: true
// when the message was handled (the dialog's procedure then answers 1). The
// drag state is shared by all these dialogs: only one is dragged at a time.
bool RoundedDialogProc(plat::WindowId dialog, std::uint32_t message, plat::WParam wParam, plat::LParam lParam);

class RoundedDialog : public WinForm {
public:
    static constexpr int kCorner = 20;
    // Text fields are read with room for 255 characters, long multi-line
    // ones for 1023 (the terminator takes one).
    static constexpr std::size_t kFieldChars = 254;
    static constexpr std::size_t kLongFieldChars = 1022;

    // Opens over the middle of its owner's window (of the work area without
    // an owner), wherever the owner stands.
    RoundedDialog(int tableId, plat::WindowId owner);

    std::string ClassName() const override { return "RoundedDialog"; }
    plat::ColorRef BackgroundColor() const override { return plat::Rgb(255, 255, 255); }
    plat::LResult WndProc(std::uint32_t message, plat::WParam wParam, plat::LParam lParam) override;

    // Makes the dialog, runs it until it ends and closes it: the result it
    // ended with, plat::IDCANCEL when it could not be made.
    int Run();

    plat::WindowId Item(int id) const { return GetDlgItem(window, id); }
    // The field's text, cut to `chars` UTF-16 units.
    std::string FieldText(int id, std::size_t chars = kFieldChars) const;
    void SetFieldText(int id, const std::string& utf8) const;
    // A message box owned by the dialog, with the program's title and OK.
    // The keyboard then goes back to the field `fieldId` the message is about,
    // or to the dialog without one (0): the box's closing may hand it to the
    // main window, where the dialog's keys reach nothing until a click.
    void Tell(const std::string& text, int fieldId = 0) const;
    // Ends the modal loop with the result and hides the dialog.
    void EndDialog(int result);
    bool Ended() const { return ended_; }
    // Another top-level window that takes no input while the dialog runs,
    // besides its owner's (whose work the dialog reads or changes).
    void KeepDisabledWhileOpen(plat::WindowId other) { alsoDisabled_ = other; }

protected:
    virtual void OnInit() {}
    virtual void OnOk() = 0;
    virtual void OnCancel() { EndDialog(plat::IDCANCEL); }
    // The dialog's own messages; true when handled.
    virtual bool OnMessage(std::uint32_t, plat::WParam, plat::LParam) { return false; }

    plat::WindowId owner_;

private:
    int tableId_;
    bool ended_ = false;
    plat::WindowId alsoDisabled_ = plat::kNoWindow;
};
