// The run-time context on the recording device with the manual clock: frame
// timing, pause, the order of screen events and toolkit input, the focus
// callback, image scaling and what the context leaves behind when it goes.
#include "win32/ViewTestSupport.h"

#include "clipboard/ClipboardService.h"
#include "controls/EditBase.h"
#include "image/Image.h"
#include "texturecache/TextureCache.h"

#include <cstdint>
#include <fstream>
#include <vector>

namespace {

// Returns the journal lines that begin with the prefix, in journal order, so a test can compare
// both the count and the exact text. It is a plain prefix match: "s: event 1" also selects "s:
// event 10" and "s: event 13".
std::vector<std::string> Matching(const Journal& journal, const std::string& prefix) {
    std::vector<std::string> found;
    for (const std::string& line : journal) {
        // With a start position of 0, rfind can match only at index 0, so the prefix appearing
        // later in a line does not count.
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    }
    return found;
}

// A 24-bit bottom-up BMP of the size, all grey.
void WriteBmp(const std::string& path, int width, int height) {
    // BMP rows are padded to a multiple of four bytes. A width of 20 gives 60 bytes and needs no
    // padding; a width of 10 would give 30, rounded up to 32.
    const int rowBytes = (width * 3 + 3) / 4 * 4;
    // The 14-byte file header and the 40-byte info header come before the pixels, so a 20 by 10
    // picture takes 54 + 600 = 654 bytes.
    const std::uint32_t size = 54 + static_cast<std::uint32_t>(rowBytes * height);
    std::vector<std::uint8_t> b(size, 0x80);
    // Writes the low byte first, as the format requires whatever the host's byte order: 654
    // (0x28E) becomes 8E 02 00 00.
    auto put32 = [&](int at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, size);
    put32(6, 0);
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(width));
    // A positive height is what marks the rows as stored bottom-up.
    put32(22, static_cast<std::uint32_t>(height));
    b[26] = 1;
    b[27] = 0;
    b[28] = 24;
    b[29] = 0;
    // The buffer was filled with 0x80, so the rest of the info header has to be cleared; a zero
    // compression field means plain uncompressed pixels.
    for (int at = 30; at < 54; ++at) b[at] = 0;
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // when the function returns.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), size);
}

// The suite carries the class's name; the class itself is ::RTContext here.
class RTContext : public ViewTest {};

// CreateStartScreens restarts the frame timing: the 60000 ms that pass before it do not appear in
// the next step, which shows only the 16 ms after it.
TEST_F(RTContext, FirstTickAfterTheStartScreensMeasuresFromThemNotFromConstruction) {
    NewScreen("s", LayoutObject("p", kPanelKind, 0, 0, 10, 10));
    context_->Tick();  // the screen's own first update is always 0
    plat::AdvanceManualClock(60000);
    context_->CreateStartScreens(640, 480, 0);
    plat::AdvanceManualClock(16);
    // Empties the journal, so the match below sees only the lines of the following tick.
    Take();
    context_->Tick();
    EXPECT_EQ(Matching(Take(), "s: update"), std::vector<std::string>{"s: update 0.016000"});
}

// A paused tick still clears and updates, but with a step of 0. The 250 ms spent paused are
// dropped for good: after the pause ends, 40 ms give 0.040 and not 0.290.
TEST_F(RTContext, PausedTimeGivesZeroStepsWhileFramesAreStillDrawn) {
    NewScreen("s", LayoutObject("p", kPanelKind, 0, 0, 10, 10));
    context_->CreateStartScreens(640, 480, 0);
    context_->Tick();
    context_->PauseTime(true);
    plat::AdvanceManualClock(250);
    Take();
    device_->ClearCalls();
    context_->Tick();
    EXPECT_EQ(Matching(Take(), "s: update"), std::vector<std::string>{"s: update 0.000000"});
    ASSERT_FALSE(device_->CallsNamed("Clear").empty());
    EXPECT_EQ(device_->CallsNamed("Clear")[0].values, std::vector<int>{0xF9F9F9});
    context_->PauseTime(false);
    plat::AdvanceManualClock(40);
    context_->Tick();
    EXPECT_EQ(Matching(Take(), "s: update"), std::vector<std::string>{"s: update 0.040000"});
}

// The step is an unsigned 32-bit difference. The clock goes from 0xFFFFFFF0 to 0x10, and 0x10 -
// 0xFFFFFFF0 is 0x20 modulo 2^32, which is 32 ms.
TEST_F(RTContext, TimerWrapGivesASmallStep) {
    NewScreen("s", LayoutObject("p", kPanelKind, 0, 0, 10, 10));
    plat::SetManualClock(0xFFFFFFF0u);
    context_->CreateStartScreens(640, 480, 0);
    // Uses up the screen's first update, which is 0 whatever the clock says, and leaves the last
    // frame time just below the wrap.
    context_->Tick();
    plat::AdvanceManualClock(0x20);  // wraps past 0
    Take();
    context_->Tick();
    EXPECT_EQ(Matching(Take(), "s: update"), std::vector<std::string>{"s: update 0.032000"});
}

// While an edit has the focus, key down and key up (events 10 and 11) are kept from the screens,
// but a character (event 12) goes to both. Without a focused control the same keys reach the
// screen.
TEST_F(RTContext, KeysReachAFocusedEditButNoScreen) {
    Screen* screen = NewScreen("s", LayoutObject("e", kEditKind, 10, 10, 200, 24));
    context_->CreateStartScreens(640, 480, 0);
    auto* edit = dynamic_cast<EditBase*>(screen->Control("e"));
    ASSERT_NE(edit, nullptr);
    Desktop().SetFocus(edit);
    ASSERT_EQ(Desktop().GetFocusedControl(), edit);
    Take();
    context_->OnKeyDown(plat::VK_LEFT);
    context_->OnKeyUp(plat::VK_LEFT);
    context_->OnChar("a");
    EXPECT_EQ(edit->Text, "a");
    Journal seen = Take();
    EXPECT_TRUE(Matching(seen, "s: event 10").empty());
    EXPECT_TRUE(Matching(seen, "s: event 11").empty());
    EXPECT_EQ(Matching(seen, "s: event 12").size(), 1u);  // characters are offered to screens after the edit

    // Without the focus the same two key calls must now be seen by the screen, which shows that
    // the focus alone held them back before.
    Desktop().SetFocus(nullptr);
    Take();
    context_->OnKeyDown(plat::VK_LEFT);
    context_->OnKeyUp(plat::VK_LEFT);
    seen = Take();
    EXPECT_EQ(Matching(seen, "s: event 10").size(), 1u);
    EXPECT_EQ(Matching(seen, "s: event 11").size(), 1u);
}

// Screens are offered a press before the toolkit is. When one handles it, the button under the
// pointer is neither marked as pressed nor recorded as the desktop's pressed control.
TEST_F(RTContext, APressAScreenHandlesNeverReachesTheControls) {
    Screen* screen = NewScreen("s", LayoutObject("b", kButtonKind, 10, 10, 100, 30));
    context_->CreateStartScreens(640, 480, 0);
    ControlBase* button = screen->Control("b");
    screen->handles = {ui_event::kButtonDown};
    // The move puts the pointer over the button first. The same move and press do press it in the
    // next test, where no screen handles the event.
    context_->OnMouseMove(0, 20, 20);
    context_->OnLButtonDown(0, 20, 20);
    EXPECT_FALSE(button->Pressed);
    EXPECT_EQ(Desktop().GetPressedControl(), nullptr);
}

// A release handled by a screen must still end the toolkit's press; otherwise the button would
// stay pressed and keep the pointer capture.
TEST_F(RTContext, AReleaseAScreenHandlesReleasesThePressedControlWithoutAClick) {
    Screen* screen = NewScreen("s", LayoutObject("b", kButtonKind, 10, 10, 100, 30));
    context_->CreateStartScreens(640, 480, 0);
    ControlBase* button = screen->Control("b");
    context_->OnMouseMove(0, 20, 20);
    context_->OnLButtonDown(0, 20, 20);
    ASSERT_TRUE(button->Pressed);
    // Set only after the press has gone through, so that the screen takes the release alone.
    screen->handles = {ui_event::kButtonUp};
    Take();
    context_->OnLButtonUp(0, 20, 20);
    EXPECT_FALSE(button->Pressed);
    EXPECT_EQ(Desktop().GetPressedControl(), nullptr);
    EXPECT_EQ(Desktop().GetCapturedControl(), nullptr);
}

// The context is built with a top offset of 40, which is taken from y and leaves x alone: the
// press at (15, 100) arrives as (15, 60) and the wheel at (5, 50) as (5, 10).
TEST_F(RTContext, PointerEventsCarryTheViewPointLessTheTopOffset) {
    context_->Release();
    context_ = new ::RTContext(40, 0, std::make_unique<RecordingRenderDevice>());
    context_->MakeCurrent();
    Screen* screen = NewScreen("s", LayoutObject("p", kPanelKind, 0, 0, 10, 10));
    std::vector<UIPoint> points;
    screen->onEvent = [&](const UIEvent& event) {
        // The event carries the address of the point, in value2 for a press and in value1 for the
        // wheel, so the point is copied while the handler runs.
        if (event.code == ui_event::kButtonDown) points.push_back(*reinterpret_cast<UIPoint*>(event.value2));
        if (event.code == ui_event::kWheel) points.push_back(*reinterpret_cast<UIPoint*>(event.value1));
    };
    screen->handles = {ui_event::kWheel};
    context_->OnLButtonDown(0, 15, 100);
    EXPECT_TRUE(context_->OnMouseWheel(5, 50, -1.0f));
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].x, 15);
    EXPECT_EQ(points[0].y, 60);
    EXPECT_EQ(points[1].y, 10);
    int x = 0, y = 0;
    // The wheel was the latest pointer input, so its position is reported, also with the offset
    // taken off.
    context_->GetLastPointer(x, y);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 10);
}

// The context's own focused control follows the desktop's at once, while the screens hear of the
// changes as event 13 only at the next tick. Event 1 is used up when it clears a focus.
TEST_F(RTContext, FocusChangesArePostedAndEventOneTakesTheFocusAway) {
    Screen* screen = NewScreen("s", LayoutObject("e", kEditKind, 10, 10, 200, 24));
    ControlBase* edit = screen->Control("e");
    Desktop().SetFocus(edit);
    EXPECT_EQ(context_->GetFocusedControl(), edit);
    EXPECT_TRUE(context_->SendEvent(kClearFocusEvent, 0, 0));
    EXPECT_EQ(Desktop().GetFocusedControl(), nullptr);
    EXPECT_EQ(context_->GetFocusedControl(), nullptr);
    Take();
    context_->Tick();
    const auto events = Matching(Take(), "s: event 13");
    EXPECT_EQ(events.size(), 2u);  // gained, then lost
    // With nothing focused event 1 goes out to the screens.
    context_->SendEvent(kClearFocusEvent, 0, 0);
    // The prefix would also select events 10 to 13, so a count of one means that none of those
    // came along with event 1.
    EXPECT_EQ(Matching(Take(), "s: event 1").size(), 1u);
}

// With a negative InputType, clearing the desktop focus does not clear the context's focused
// control, unlike the plain edit in the test above. Detaching the edit does clear it.
TEST_F(RTContext, AnEditOfNegativeInputTypeStaysTheFocusedControl) {
    Screen* screen = NewScreen("s", LayoutObject("e", kEditKind, 10, 10, 200, 24));
    auto* edit = dynamic_cast<EditBase*>(screen->Control("e"));
    edit->InputType = -1;
    Desktop().SetFocus(edit);
    Desktop().SetFocus(nullptr);
    EXPECT_EQ(context_->GetFocusedControl(), edit);
    // Detached while focused (as when it is deleted), it is forgotten.
    Desktop().SetFocus(edit);
    Desktop().DetachControl(edit);
    EXPECT_EQ(context_->GetFocusedControl(), nullptr);
    Desktop().AttachControl(edit);
}

TEST_F(RTContext, AFocusedEditDeepUnderADetachedControlIsForgotten) {
    // outer -> middle -> edit, children added after the attach, so the edit
    // carries the desktop link that a detach of `outer` leaves in place.
    auto* outer = new ControlBase();
    Desktop().AttachControl(outer);
    auto* middle = new ControlBase();
    outer->AddChild(middle);
    auto* edit = new EditBase();
    // The negative type makes the context hold on to the edit, so only the detach can make it let
    // go.
    edit->InputType = -1;
    middle->AddChild(edit);
    Desktop().SetFocus(edit);
    ASSERT_EQ(context_->GetFocusedControl(), edit);
    Desktop().DetachControl(outer);
    EXPECT_EQ(context_->GetFocusedControl(), nullptr) << "the edit goes with `outer`";
    delete outer;
}

// A loaded picture reports its size times the display scale: 20 by 10 at 1.5 becomes 30 by 15. A
// scale-exempt image keeps its file size at the same scale.
TEST_F(RTContext, LoadedPicturesFollowTheDisplayScale) {
    WriteBmp(folder_.Path("pic.bmp"), 20, 10);
    struct Case {
        float scale;
        bool exempt;
        int width, height;
    };
    for (const Case c : {Case{1.0f, false, 20, 10}, Case{1.5f, false, 30, 15}, Case{1.5f, true, 20, 10}}) {
        context_->SetScale(c.scale, c.scale);
        Image* image = context_->GetTextureCache()->Get(folder_.Path("pic.bmp"));
        ASSERT_NE(image, nullptr);
        // Set before GetTexture, so the exemption is in place when the picture is loaded and
        // sized.
        image->SetScaleExempt(c.exempt);
        ASSERT_NE(image->GetTexture(), nullptr);
        EXPECT_EQ(image->GetWidth(), c.width) << c.scale;
        EXPECT_EQ(image->GetHeight(), c.height) << c.scale;
        // Taken out of the cache before it is deleted, so the next case's Get for the same path
        // starts with a new image at the new scale.
        context_->GetTextureCache()->Detach(image);
        delete image;
    }
}

TEST_F(RTContext, ScaleSetsTheDragThresholdAndTheTextScale) {
    context_->SetScale(1.5f, 1.5f);
    // The drag threshold is read through a static function, so this context has to be the current
    // one.
    context_->MakeCurrent();
    EXPECT_EQ(::RTContext::GetDragThreshold(), 15);
    context_->Resize(800, 600, true);
    float sx = 0, sy = 0;
    device_->GetTextScale(sx, sy);
    EXPECT_FLOAT_EQ(sx, 1.5f);
    int w = 0, h = 0;
    device_->GetSize(w, h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);
    context_->GetManager()->GetDesktopSize(w, h);
    EXPECT_EQ(w, 800);
}

TEST_F(RTContext, StartScreensAndLayoutHooksRunInTheirPlaces) {
    // The hooks are static and capture these counters by reference, so both are set back to null
    // before the counters go out of scope.
    int started = 0, laidOut = 0;
    ::RTContext::StartScreens() = [&](::RTContext& context) {
        ++started;
        context.SetMainFrame(NewScreen("frame", LayoutObject("p", kPanelKind, 0, 0, 10, 10)));
    };
    ::RTContext::LayoutMainUI() = [&](::RTContext&, UI* frame) {
        EXPECT_EQ(frame, ::RTContext::GetMainFrameUI());
        ++laidOut;
    };
    context_->CreateStartScreens(640, 480, 0);
    context_->Resize(700, 500, false);
    ::RTContext::StartScreens() = nullptr;
    ::RTContext::LayoutMainUI() = nullptr;
    EXPECT_EQ(started, 1);
    EXPECT_EQ(laidOut, 1);  // the first resize ran before the frame existed
}

// A suspended context makes no device call at all during a tick, not even the clear that a paused
// one still makes.
TEST_F(RTContext, SuspendSkipsFramesUntilResumed) {
    NewScreen("s", LayoutObject("p", kPanelKind, 0, 0, 10, 10));
    context_->CreateStartScreens(640, 480, 0);
    context_->Suspend();
    device_->ClearCalls();
    context_->Tick();
    EXPECT_TRUE(device_->Calls().empty());
    context_->Resume();
    context_->Tick();
    EXPECT_FALSE(device_->CallsNamed("Clear").empty());
}

// Releasing the current context must reset each of the five globals checked here, or later toolkit
// code would follow a pointer to a destroyed object.
TEST_F(RTContext, DestroyingTheCurrentContextLeavesNoToolkitGlobalPointingIntoIt) {
    ASSERT_EQ(::RTContext::Get(), context_);
    context_->Release();
    context_ = nullptr;
    EXPECT_EQ(::RTContext::Get(), nullptr);
    EXPECT_EQ(RenderDevice::GetCurrent(), nullptr);
    EXPECT_EQ(UIManager::GetCurrent(), nullptr);
    EXPECT_EQ(TextureCache::GetCurrent(), nullptr);
    EXPECT_EQ(GetClipboardService(), nullptr);
}

// Constructing a context does not make it current, and its release must reset the globals only
// where they point to its own parts.
TEST_F(RTContext, DestroyingAnotherContextKeepsTheCurrentOne) {
    auto* other = new ::RTContext(0, 0, std::make_unique<RecordingRenderDevice>());
    other->Release();
    EXPECT_EQ(::RTContext::Get(), context_);
    EXPECT_EQ(RenderDevice::GetCurrent(), context_->GetRenderDevice());
    EXPECT_EQ(UIManager::GetCurrent(), context_->GetManager());
    EXPECT_EQ(TextureCache::GetCurrent(), context_->GetTextureCache());
}

}  // namespace
