// Files the program ships beside itself (icons, the editor's highlighting):
// the "res" folder of the base folder, unless ResourceRoot names another.
#pragma once

#include <string>
#include <string_view>

extern std::string ResourceRoot;

// The path of a resource file, e.g. ResourceFile("icons/123.png").
std::string ResourceFile(std::string_view relative);
// The path of icon `id`: ResourceFile("icons/<id>.png").
std::string IconFile(int id);
