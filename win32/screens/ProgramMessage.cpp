#include "screens/ProgramMessage.h"

#include "gameform/GameForm.h"
#include "globals/ProgramValues.h"
#include "plat/dialog.h"
#include "text/TextConvert.h"

void ShowProgramMessage(const std::string& text) {
    std::string caption;
    if (ProgramTitleChars != nullptr) WideToUtf8(ProgramTitleChars, caption);
    const plat::WindowId owner = GlobalGameForm != nullptr ? GlobalGameForm->Handle() : plat::kNoWindow;
    plat::MessageBox(owner, text, caption, plat::MB_OK);
}

std::string SettingsNotSavedText(const std::string& path, std::string_view unsaved) {
    std::string text = "無法儲存設定檔 " + path + "，";
    text += unsaved;
    text += "沒有寫入檔案。";
    return text;
}
