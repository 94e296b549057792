// Program-wide values that exist, with fixed initial values, before the
// program's entry point runs and live until it has returned.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "text/TextConvert.h"

// The code page of every narrow/wide conversion: the toolkit's own setting
// under the program's name (start-up sets it to 65001, UTF-8).
inline int& ProgramCodePage = TextCodePage;

// The product title: the built-in "霽嵐策略" until the version block's
// ProductName replaces it at start-up. ProgramTitleChars always points at the
// current characters; change the title only through SetProgramTitle.
extern std::u16string ProgramTitle;
extern const char16_t* ProgramTitleChars;
void SetProgramTitle(std::u16string title);
// The title in UTF-8.
std::string ProgramTitleUtf8();

// The product version text, empty until the version block's ProductVersion is
// read. ProgramVersionChars always points at the current characters; change
// the version only through SetProgramVersion.
extern std::string ProgramVersion;
extern const char* ProgramVersionChars;
void SetProgramVersion(std::string version);

// The standard Base64 alphabet (64 characters) that the encoder indexes and
// the decoder looks characters up in.
inline constexpr char Base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The base folder (current folder at start-up), its "save" and "temp" folders;
// empty until the main window sets them.
extern std::string BaseFolder;
extern std::string SaveFolder;
extern std::string TempFolder;

// The absolute path of a file of the base folder, or "" while the base folder
// is not set. Files beside the program are always reached this way, never
// through the current folder, which can change while a worker reads.
std::string BaseFolderFile(std::string_view name);

// The name and description that the strategy-name dialog edits for its caller.
extern std::string StrategyDialogName;
extern std::string StrategyDialogDescription;
