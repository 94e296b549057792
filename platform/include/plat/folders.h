// The process's current folder. There is one for the whole process: every
// thread sees a change at once (the toolkit's folder stack serialises the
// threads that change it).
#pragma once

#include <string>

namespace plat {

// The current folder as an absolute path; false, with `folder` unchanged,
// when it cannot be read (it was removed, or a parent cannot be searched).
bool GetCurrentFolder(std::string& folder);

// Makes `folder` (relative to the current folder, or absolute) current; false
// when it does not exist or cannot be entered.
bool SetCurrentFolder(const std::string& folder);

}  // namespace plat
