// The strategy screens' plain message boxes: the program's title as caption,
// one OK button and no icon, owned by the OpenGL view's window. The screens'
// stock-pool warnings and their reports of a settings file that could not be
// written use them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Shows `text` and returns when the box is closed. No GCArray lock may be
// held: the box runs a modal loop that delivers service replies.
void ShowProgramMessage(const std::string& text);

// A message box of the screens (`type` as plat::MessageBox's) owned by the
// OpenGL view; its answer. The view takes the keyboard back afterwards, so
// Escape and typing reach the screens again without a click (after a box
// they reached no window). No GCArray lock may be held.
int AskInView(const std::string& text, const std::string& caption, std::uint32_t type);

// The report of a failed SaveSettings: names the settings file and what
// stayed in memory only ("群組的變更", "策略").
std::string SettingsNotSavedText(const std::string& path, std::string_view unsaved);
