// Treats the input as a layout file: loads it into a project on a desktop
// manager, moves the project, attaches it, sends pointer and key input over
// it, draws a frame, detaches and clears. Nothing may crash, leak or touch
// freed memory, and the working folder must be the same afterwards.
#include "designer/DesignerObject.h"
#include "desktop/DesktopManager.h"
#include "project/UIProject.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// One file per process in a folder of its own, rewritten for every input.
const std::string& LayoutPath() {
    static const std::string path = [] {
        std::string folder = (std::filesystem::temp_directory_path() / "layout-fuzz-XXXXXX").string();
        if (mkdtemp(folder.data()) == nullptr) std::abort();
        return folder + "/layout.xml";
    }();
    return path;
}

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& path = LayoutPath();
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    const auto before = std::filesystem::current_path();

    DesktopManager desktop;
    UIProject project(&desktop);
    const bool loaded = project.LoadXml(path);
    Check(std::filesystem::current_path() == before);
    Check(loaded || project.Objects.empty());  // a file that cannot be read adds nothing
    for (DesignerObject* object : project.Objects) {
        Check(object->GetControl() != nullptr && IsControlKind(object->GetType()));
    }

    project.MoveTo(7, -3);
    project.AttachToDesktop();
    desktop.OnMouseMove(10, 10);
    desktop.OnButtonDown(0, 10, 10);
    desktop.OnMouseMove(40, 40);
    desktop.OnButtonUp(0, 40, 40);
    desktop.OnKeyDown(13);
    desktop.OnKeyUp(13);
    desktop.DrawFrame();
    project.BringAllToFront();
    project.RemoveFromDesktop();
    project.Clear();
    return 0;
}
