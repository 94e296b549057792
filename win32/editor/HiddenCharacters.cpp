#include "editor/HiddenCharacters.h"

#include <algorithm>
#include <cstdio>

#include "plat/dialog.h"
#include "plat/editor.h"
#include "text/TextConvert.h"

namespace {

// Ranges of code points, first and last.
struct Range {
    char32_t first;
    char32_t last;
};

constexpr Range kHiddenRanges[] = {
    {0x00AD, 0x00AD},    // soft hyphen
    {0x061C, 0x061C},    // Arabic letter mark
    {0x115F, 0x1160},    // Hangul fillers: invisible letters
    {0x17B4, 0x17B5},    // Khmer inherent vowels
    {0x180E, 0x180E},    // Mongolian vowel separator
    {0x200B, 0x200F},    // zero-width space, joiners, left-to-right and right-to-left marks
    {0x2028, 0x2029},    // line and paragraph separators
    {0x202A, 0x202E},    // bidirectional embeddings and overrides
    {0x2060, 0x2064},    // word joiner, invisible operators
    {0x2066, 0x2069},    // bidirectional isolates
    {0x206A, 0x206F},    // deprecated format characters
    {0x3164, 0x3164},    // Hangul filler
    {0xFEFF, 0xFEFF},    // zero-width no-break space
    {0xFFA0, 0xFFA0},    // halfwidth Hangul filler
    {0xFFF9, 0xFFFB},    // interlinear annotation controls
    {0xE0000, 0xE007F},  // tag characters
};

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

bool IsHiddenCharacter(char32_t code) {
    return std::any_of(std::begin(kHiddenRanges), std::end(kHiddenRanges),
                       [code](const Range& range) { return code >= range.first && code <= range.last; });
}

std::vector<HiddenCharacter> FindHiddenCharacters(std::string_view utf8) {
    std::vector<HiddenCharacter> found;
    const std::u16string wide = ToWide(utf8);
    int line = 1;
    for (std::size_t at = 0; at < wide.size(); ++at) {
        char32_t code = wide[at];
        if (code == u'\n' || (code == u'\r' && (at + 1 == wide.size() || wide[at + 1] != u'\n'))) {
            ++line;
            continue;
        }
        const bool pair = code >= 0xD800 && code <= 0xDBFF && at + 1 < wide.size() && wide[at + 1] >= 0xDC00 &&
                          wide[at + 1] <= 0xDFFF;
        if (pair) code = 0x10000 + ((code - 0xD800) << 10) + (wide[++at] - 0xDC00);
        if (IsHiddenCharacter(code)) found.push_back(HiddenCharacter{line, code});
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
