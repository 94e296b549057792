// The strategy screens' plain message boxes: the program's title as caption,
// one OK button and no icon, owned by the OpenGL view's window. The screens'
// stock-pool warnings and their reports of a settings file that could not be
// written use them.
#pragma once

#include <string>
#include <string_view>

// Shows `text` and returns when the box is closed. No GCArray lock may be
// held: the box runs a modal loop that delivers service replies.
void ShowProgramMessage(const std::string& text);

// The report of a failed SaveSettings: names the settings file and what
// stayed in memory only ("群組的變更", "策略").
std::string SettingsNotSavedText(const std::string& path, std::string_view unsaved);
