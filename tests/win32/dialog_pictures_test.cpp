// Every picture a dialog table of the program names is a PNG file that
// decodes, found where the table's folder puts it.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "image/Image.h"
#include "plat/dialog.h"
#include "plat/widgets.h"
#include "render/RecordingRenderDevice.h"

namespace {

namespace fs = std::filesystem;

TEST(DialogPictures, EveryPictureATableNamesDecodes) {
    const std::string folder = std::string(TARNWICK_SOURCE_DIR) + "/win32/res/dialogs";
    std::set<std::string> named;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".dlg") continue;
        plat::DialogTable table;
        ASSERT_TRUE(plat::LoadDialogTable(entry.path().string(), table)) << entry.path();
        for (const plat::DialogControlRow& row : table.controls)
            if (row.kind == plat::NativeKind::Static && row.style == plat::SS_BITMAP) named.insert(row.text);
    }
    // The backtest running dialog's two frames are among them.
    EXPECT_TRUE(named.count(folder + "/../icons/191.png"));
    EXPECT_TRUE(named.count(folder + "/../icons/192.png"));

    RecordingRenderDevice device;
    RenderDevice::SetCurrent(&device);
    for (const std::string& picture : named) {
        Image image;
        EXPECT_TRUE(image.Load(picture, ImageFormatPng, TextureAndPixels)) << "no picture: " << picture;
        EXPECT_GT(image.GetWidth(), 0) << picture;
    }
    RenderDevice::SetCurrent(nullptr);
}

}  // namespace
