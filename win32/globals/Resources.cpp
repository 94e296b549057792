#include "globals/Resources.h"

#include "globals/ProgramValues.h"

std::string ResourceRoot;

std::string ResourceFile(std::string_view relative) {
    const std::string root = ResourceRoot.empty() ? BaseFolder + "/res" : ResourceRoot;
    return root + "/" + std::string(relative);
}
