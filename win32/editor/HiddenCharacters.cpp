#include "editor/HiddenCharacters.h"

#include <algorithm>
#include <cstdio>

#include "plat/dialog.h"
#include "plat/editor.h"
#include "plat/unicode.h"

namespace {

// Lines named one by one in the question; the rest are counted.
constexpr std::size_t kLinesNamed = 8;
// Characters named per line; the rest are counted.
constexpr std::size_t kCodesNamedPerLine = 4;

std::string CodeName(char32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code));
    return text;
}

}  // namespace

std::vector<HiddenCharacter> FindHiddenCharacters(std::string_view utf8) {
    std::vector<HiddenCharacter> found;
    int line = 1;
    for (std::size_t at = 0; at < utf8.size();) {
        char32_t code = 0;
        const std::size_t length = plat::DecodeUtf8(utf8.substr(at), code);
        at += std::max<std::size_t>(length, 1);
        if (length == 0) continue;
        const bool crBeforeLf = code == '\r' && at < utf8.size() && utf8[at] == '\n';
        if (code == '\n' || (code == '\r' && !crBeforeLf)) {
            ++line;
        } else if (plat::IsHiddenCharacter(code)) {
            found.push_back(HiddenCharacter{line, code});
        }
    }
    return found;
}

std::string HiddenCharactersQuestion(const std::vector<HiddenCharacter>& found) {
    std::string text =
        "這段程式碼含有看不見的 Unicode 字元（雙向控制字元、零寬字元等）。"
        "編輯器顯示的程式可能和實際執行的不同，請先檢查這些位置：\n";
    std::size_t lines = 0;
    for (std::size_t at = 0; at < found.size();) {
        std::size_t end = at;
        while (end < found.size() && found[end].line == found[at].line) ++end;
        if (++lines <= kLinesNamed) {
            text += "\n第 " + std::to_string(found[at].line) + " 行：";
            for (std::size_t i = at; i < end && i - at < kCodesNamedPerLine; ++i)
                text += (i == at ? "" : "、") + CodeName(found[i].code);
            if (end - at > kCodesNamedPerLine) text += " 等 " + std::to_string(end - at) + " 個";
        }
        at = end;
    }
    if (lines > kLinesNamed) text += "\n…另有 " + std::to_string(lines - kLinesNamed) + " 行";
    text += "\n\n程式碼沒有被修改。仍要執行這段程式碼嗎？";
    return text;
}

bool HiddenCharacterCheck::AllowsRun(plat::WindowId owner, plat::WindowId editor, const std::string& code) {
    if (code == allowed_) return true;
    const std::vector<HiddenCharacter> found = FindHiddenCharacters(code);
    if (found.empty()) return true;
    // A little of the code above the first such line stays in view.
    if (editor != plat::kNoWindow) plat::EditorScrollToLine(editor, std::max(0, found.front().line - 3));
    const int answer = plat::MessageBox(owner, HiddenCharactersQuestion(found), "警告",
                                        plat::MB_YESNO | plat::MB_ICONWARNING);
    if (answer != plat::IDYES) return false;
    allowed_ = code;
    return true;
}
