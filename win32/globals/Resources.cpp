/*
 * Builds each path afresh from ResourceRoot or BaseFolder, so a change of either shows in the next
 * call.
 */
#include "globals/Resources.h"

#include "globals/ProgramValues.h"

std::string ResourceRoot;

std::string ResourceFile(std::string_view relative) {
    const std::string root = ResourceRoot.empty() ? BaseFolder + "/res" : ResourceRoot;
    return root + "/" + std::string(relative);
}

std::string IconFile(int id) { return ResourceFile("icons/" + std::to_string(id) + ".png"); }
