// The chat inputs' frames on the OpenGL ES 2 device, with the real layouts
// and pictures: a three-line input lies wholly inside its frame, whose
// bottom edge is drawn just below the third line.
#include "screens_gl/LayoutGlTest.h"

#include "controls/ControlBase.h"
#include "controls/RichEdit.h"
#include "screens/BlockChatUI.h"
#include "screens/StrategyChatUI.h"

#include <functional>
#include <string>

namespace {

// The frame's line colour (lavender); the inside is white, the clear colour black.
const SurfacelessGl::Rgba kLine{202, 198, 236, 255};

bool Lavender(const SurfacelessGl::Rgba& pixel) { return Near(pixel, kLine, 40) && pixel[2] > pixel[0] + 15; }

class ChatInputFrameGl : public LayoutGlTest {
protected:
    void DrawFrame() {
        device_.Clear(0xFF000000u);
        device_.BeginFrame();
        manager_.Draw();
        device_.EndFrame();
    }
    // The first row at or below `from` (up to `to`) whose pixel in column x is the frame's line, or -1.
    static int LineRow(int x, int from, int to) {
        for (int y = from; y <= to && y < kHeight; ++y) {
            if (Lavender(Pixel(x, y))) return y;
        }
        return -1;
    }
    // Types three lines, lets the screen fit its input, draws, and checks the
    // frame around the input in the input's middle column.
    void ExpectFrameBelowThirdLine(CustomUI& screen, const std::function<void(RichEdit*)>& fit) {
        auto* edit = dynamic_cast<RichEdit*>(screen.FindControl("ChatEdit"));
        ControlBase* panel = screen.FindControl("ChatPanel");
        ASSERT_NE(edit, nullptr);
        ASSERT_NE(panel, nullptr);
        edit->Lines.items = {"first", "second", "third"};
        fit(edit);
        ASSERT_EQ(edit->Height, 3 * edit->LineHeight);
        DrawFrame();
        DrawFrame();  // the second frame draws at the fitted geometry
        const int x = edit->Left + edit->Width / 2;
        const int bottom = edit->Top + edit->Height;
        ASSERT_LT(bottom + 16, kHeight);
        // The top edge above the first line, no edge across the lines, the bottom edge below the third.
        EXPECT_GE(LineRow(x, panel->Top, edit->Top), panel->Top);
        EXPECT_EQ(LineRow(x, edit->Top + 1, bottom - 1), -1);
        const int lowest = LineRow(x, bottom, bottom + 16);
        EXPECT_GE(lowest, bottom) << "no frame edge below the third line";
        // The sides run down the whole input.
        for (int y = edit->Top; y < bottom; y += 7) {
            EXPECT_NE(LineRow(panel->Left, y, y) + LineRow(panel->Left + 1, y, y), -2) << "left side at " << y;
        }
    }

};

TEST_F(ChatInputFrameGl, BlockChatFrameGrowsDownWithItsInput) {
    auto* chat = new BlockChatUI();
    ASSERT_TRUE(chat->Load(true));
    chat->MoveTo(0, -400);  // the input area into the 480-pixel surface
    ExpectFrameBelowThirdLine(*chat, [chat](RichEdit* edit) { chat->FitEdit(edit); });
}

TEST_F(ChatInputFrameGl, StrategyChatFrameGrowsUpWithItsInput) {
    auto* chat = new StrategyChatUI();
    ASSERT_TRUE(chat->Load(true));
    chat->MoveTo(0, -100);
    ExpectFrameBelowThirdLine(*chat, [chat](RichEdit* edit) { chat->FitChatEdit(edit); });
}

}  // namespace
