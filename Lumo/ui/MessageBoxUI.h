// The toolkit's message-box screen, base of the application's message box:
// a caption, a text and the standard buttons that Buttons selects, laid out
// centred under the text each time the box is shown.
#pragma once

#include "ui/UI.h"

#include <string>

class MessageBoxUI : public UI {
public:
    // Buttons: 0 Ok; 1 Ok and Cancel; 2 Yes and No; 3 Yes, No and Cancel.
    enum ButtonSet { kOkOnly = 0, kOkCancel = 1, kYesNo = 2, kYesNoCancel = 3 };

    MessageBoxUI() : UI("MessageBox") {}
    ~MessageBoxUI() override;

    void OnVisibleChanged(bool visible) override;

    std::string Caption;
    std::string Text;
    int UserValue = 0;
    int Buttons = kOkOnly;
    int ButtonGap = 16;

private:
    void LayoutButtons();
};
