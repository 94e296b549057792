// The single-line input boxes of the real layouts on the OpenGL ES 2 device,
// with their face pictures: what the member types shows in a colour that
// stands out from the box's light face (the layouts once left the font white
// on white). The chats' inputs draw over their panel's frame
// (chat_input_frame_gl_test.cpp).
#include "screens_gl/LayoutGlTest.h"

#include "controls/EditBase.h"
#include "desktop/DesktopManager.h"
#include "screens/CustomUI.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

class LayoutScreen : public CustomUI {
public:
    const char* ClassName() const override { return "LayoutScreen"; }
    UI* Create() const override { return new LayoutScreen(); }
};

bool Dark(const SurfacelessGl::Rgba& pixel) { return std::max({pixel[0], pixel[1], pixel[2]}) < 140; }
bool Light(const SurfacelessGl::Rgba& pixel) { return std::min({pixel[0], pixel[1], pixel[2]}) > 225; }

class InputBoxTextGl : public LayoutGlTest {
protected:
    // The box alone at (20, 20), focused, after the characters went in
    // through the desktop's key road, drawn as a frame draws it.
    void TypeAndDraw(ControlBase* box, const std::vector<const char*>& typed) {
        box->Left = 20;
        box->Top = 20;
        box->Visible = true;
        DesktopManager* desktop = manager_.GetDesktop();
        box->SetFocus();
        for (const char* text : typed) desktop->OnChar(text);
        device_.Clear(0xFF000000u);
        device_.BeginFrame();
        for (int frame = 0; frame < 2; ++frame) {  // the second frame draws at the fitted geometry
            box->Update();
            device_.SetClip(nullptr);
            box->Draw();
        }
        device_.EndFrame();
    }
    // Dark (text) and light (face) pixels inside the box, its frame left out.
    std::pair<int, int> DarkAndLight(const ControlBase* box) {
        int dark = 0;
        int light = 0;
        for (int y = box->Top + 4; y < box->Top + box->Height - 4; ++y) {
            for (int x = box->Left + 4; x < std::min(box->Left + box->Width - 4, kWidth); ++x) {
                const auto pixel = Pixel(x, y);
                dark += Dark(pixel) ? 1 : 0;
                light += Light(pixel) ? 1 : 0;
            }
        }
        return {dark, light};
    }

};

TEST_F(InputBoxTextGl, TypedTextStandsOutFromTheFaceOfEveryBox) {
    struct Box {
        const char* layout;
        const char* name;
    };
    for (const Box& c : {Box{"mainui.xml", "SearchEdit"}, Box{"mainui.xml", "OpValueEdit"},
                         Box{"stockgroupeditui.xml", "NameEdit"}, Box{"stockgroupeditui.xml", "GroupEdit"},
                         Box{"stockgroupeditui.xml", "StockEdit"}}) {
        SCOPED_TRACE(std::string(c.layout) + " " + c.name);
        auto* screen = new LayoutScreen();
        ASSERT_TRUE(screen->LoadLayout(BaseFolderFile(c.layout)));
        screen->SetVisible(true);
        ControlBase* box = screen->FindControl(c.name);
        ASSERT_NE(box, nullptr);
        ASSERT_NE(dynamic_cast<EditBase*>(box), nullptr);

        TypeAndDraw(box, {});
        const auto [darkEmpty, lightEmpty] = DarkAndLight(box);
        EXPECT_GT(lightEmpty, box->Height * 20) << "the face is light";

        TypeAndDraw(box, {"1", "0", "科", "技"});
        const auto [dark, light] = DarkAndLight(box);
        // Four characters of the box's font: a good many dark pixels more
        // than the empty box shows.
        EXPECT_GT(dark - darkEmpty, 40) << "typed text is not visible";
        manager_.CloseAll(true);
        manager_.Update(0);
    }
}

}  // namespace
