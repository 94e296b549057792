/*
 * Holds program-wide strings, two of them paired with a raw character pointer that their setter
 * keeps in step.
 */
#include "globals/ProgramValues.h"

#include <utility>

// Defined in one file so they are created in this order and destroyed in the
// reverse order.
std::u16string ProgramTitle = u"霽嵐策略";
const char16_t* ProgramTitleChars = ProgramTitle.c_str();
std::string ProgramVersion;
const char* ProgramVersionChars = ProgramVersion.c_str();
std::string BaseFolder;
std::string SaveFolder;
std::string TempFolder;
std::string StrategyDialogName;
std::string StrategyDialogDescription;

void SetProgramTitle(std::u16string title) {
    ProgramTitle = std::move(title);
    // The move can replace the string's buffer, so the pointer is taken again afterwards; a copy
    // of the old pointer may dangle.
    ProgramTitleChars = ProgramTitle.c_str();
}

std::string ProgramTitleUtf8() {
    std::string out;
    WideToUtf8(ProgramTitle, out);
    return out;
}

void SetProgramVersion(std::string version) {
    ProgramVersion = std::move(version);
    ProgramVersionChars = ProgramVersion.c_str();
}

std::string BaseFolderFile(std::string_view name) {
    if (BaseFolder.empty()) return {};
    std::string path = BaseFolder;
    // Adds a separator only when none is there: "data" and "data/" both give "data/a.ini" for
    // "a.ini".
    if (path.back() != '/' && path.back() != '\\') path += '/';
    path += name;
    return path;
}
