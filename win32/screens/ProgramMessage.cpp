/*
 * Opens modal message boxes owned by the game form's window and builds the text for settings that
 * were not saved. Before that form exists a box has no owner, and the focus step is skipped.
 */
#include "screens/ProgramMessage.h"

#include "gameform/GameForm.h"
#include "globals/ProgramValues.h"
#include "plat/dialog.h"
#include "plat/window.h"
#include "text/TextConvert.h"

int AskInView(const std::string& text, const std::string& caption, std::uint32_t type) {
    const plat::WindowId owner = GlobalGameForm != nullptr ? GlobalGameForm->Handle() : plat::kNoWindow;
    const int answer = plat::MessageBox(owner, text, caption, type);
    if (owner != plat::kNoWindow && plat::IsWindowVisible(owner)) plat::SetFocus(owner);
    return answer;
}

void ShowProgramMessage(const std::string& text) {
    std::string caption;
    // Without a program title the caption stays empty.
    if (ProgramTitleChars != nullptr) WideToUtf8(ProgramTitleChars, caption);
    AskInView(text, caption, plat::MB_OK);
}

std::string SettingsNotSavedText(const std::string& path, std::string_view unsaved) {
    std::string text = "無法儲存設定檔 " + path + "，";
    text += unsaved;
    text += "沒有寫入檔案。";
    return text;
}
