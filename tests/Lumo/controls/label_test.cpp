// Label: splitting, truncation, font shrinking, automatic size, the following
// label, caption placement, lazy layout and the property round trip.
#include "Lumo/support/ControlTestSupport.h"
#include "controls/Label.h"
#include "project/UIProject.h"

namespace {
namespace suite {

// The fixture shares its name with the control, so inside this namespace plain Label means the
// fixture and the control has to be written ::Label.
class Label : public ControlTest {
protected:
    // A label at (0, 0) with the fixture's 5 x 10 font.
    static std::unique_ptr<::Label> Make(const std::string& caption, int width, int height) {
        auto label = std::make_unique<::Label>();
        label->Caption = caption;
        // Every expected number below rests on this size: an ASCII letter is 5 pixels wide and a
        // line is 10 high.
        label->Font.Size = kFontSize;
        label->Width = width;
        label->Height = height;
        return label;
    }
};

TEST_F(Label, EmptyCaptionDrawsNothingAndCarriageReturnsAreDropped) {
    auto label = Make("", 50, 20);
    label->Draw();
    EXPECT_TRUE(label->Lines.items.empty());
    EXPECT_TRUE(device_.Calls().empty());

    // The same label is reused without Invalidate: the new caption alone makes Update split again.
    label->Caption = "a\r\nb";
    label->Update();
    EXPECT_EQ(label->Lines.items, (std::vector<std::string>{"a", "b"}));
}

TEST_F(Label, TruncationCutsWholeCharactersToTheWidth) {
    struct Case {
        const char* name;
        int type;
        int width;
        // Padding is taken from both sides: 30 - 2 x 5 = 20 pixels, which hold 4 letters where the
        // unpadded case holds 6.
        int padding;
        std::string caption;
        std::string line;
    };
    const Case cases[] = {
        // 50 pixels of text; the width less "..." (15) leaves room for 3 letters.
        {"Ellipsis", ::Label::TRUNCATE_ELLIPSIS, 30, 0, "abcdefghij", "abc..."},
        {"Blank", ::Label::TRUNCATE_BLANK, 30, 0, "abcdefghij", "abcdef"},
        {"BlankWithPadding", ::Label::TRUNCATE_BLANK, 30, 5, "abcdefghij", "abcd"},
        {"None", ::Label::TRUNCATE_NONE, 30, 0, "abcdefghij", "abcdefghij"},
        {"FittingLineStays", ::Label::TRUNCATE_ELLIPSIS, 30, 0, "abc", "abc"},
        // CJK characters are 10 pixels: 15 pixels hold one, never half of one.
        {"MultiByteNeverSplit", ::Label::TRUNCATE_ELLIPSIS, 30, 0, "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97",
         "\xE4\xB8\xAD..."},
    };
    for (const Case& c : cases) {
        auto label = Make(c.caption, c.width, 20);
        label->TruncateType = c.type;
        label->FitCaptionPadding = c.padding;
        label->Update();
        // Stops the test here on a wrong count, because the next line reads the first element.
        ASSERT_EQ(label->Lines.items.size(), 1u) << c.name;
        EXPECT_EQ(label->Lines.items[0], c.line) << c.name;
    }
}

TEST_F(Label, AutoScaleShrinksLineByLineAndCarriesTheSizeOver) {
    // 8 letters at size 10 are 40 pixels; the first size whose 8 letters fit
    // in 20 pixels is 5 (2 pixels each). The second line starts from there.
    auto label = Make("abcdefgh\nab", 20, 30);
    // Size 6 would give 3-pixel letters, 24 pixels for the 8, so 5 is the first that fits at 16.
    // The second line, "ab", would fit at size 10 too; a final size of 5 shows that the size is
    // not reset between lines.
    label->CaptionAutoScale = true;
    label->Update();
    EXPECT_EQ(label->DrawFontSize, 5);
    EXPECT_EQ(label->LineHeight, 5);

    // Two 10-pixel lines in 10 pixels: scaled by 10 / 20 first.
    auto tall = Make("a\nb", 50, 10);
    // The width of 50 is ample for one letter, so only the height can force the smaller size here:
    // 10 x 10 / 20 = 5.
    tall->CaptionAutoScale = true;
    tall->Update();
    EXPECT_EQ(tall->DrawFontSize, 5);

    // Nothing fits: the size stops at 1.
    auto narrow = Make("abcdefghijkl", 1, 30);
    narrow->CaptionAutoScale = true;
    narrow->Update();
    EXPECT_EQ(narrow->DrawFontSize, 1);
}

TEST_F(Label, AutoScaleWithoutAMeasurableBlockSkipsTheSizeStep) {
    // Lower than twice its padding: a negative height to scale into.
    auto low = Make("ab", 50, 4);
    low->FitCaptionPadding = 3;
    low->CaptionAutoScale = true;
    // The height to scale into is 4 - 2 x 3 = -2. Only a lower bound is checked afterwards; the
    // exact size is left open.
    low->Update();
    EXPECT_GE(low->DrawFontSize, 1);

    // No device: the line height is 0 and nothing is divided by it.
    RenderDevice::SetCurrent(nullptr);
    auto unmeasured = Make("ab\ncd", 50, 10);
    unmeasured->CaptionAutoScale = true;
    unmeasured->Update();
    unmeasured->Draw();
    EXPECT_EQ(unmeasured->LineHeight, 0);
    EXPECT_EQ(unmeasured->DrawFontSize, kFontSize);
    EXPECT_TRUE(device_.Calls().empty());
    // The current device is set outside the label, so it has to be put back before the test ends.
    // The checks above are EXPECT, not ASSERT, so a failure still reaches this line.
    RenderDevice::SetCurrent(&device_);
}

// The 5 x 5 start leaves a single pixel inside the padding, so wrapping or cutting to it could not
// keep "cde" whole. The size comes from the text instead: the longest line is 15 pixels, two lines
// are 20, and each gets the padding twice.
TEST_F(Label, AutoSizeFitsTheLinesAndSkipsWrapAndTruncation) {
    auto label = Make("ab\ncde", 5, 5);
    label->AutoSize = true;
    label->CaptionAutoWrap = true;
    label->TruncateType = ::Label::TRUNCATE_ELLIPSIS;
    label->FitCaptionPadding = 2;
    label->Update();
    EXPECT_EQ(label->Width, 15 + 4);
    EXPECT_EQ(label->Height, 20 + 4);
    ASSERT_EQ(label->Lines.items.size(), 2u);
    EXPECT_EQ(label->Lines.items[1], "cde");
}

TEST_F(Label, WrapUsesTheWidthLessPadding) {
    auto label = Make("aaa bbb ccc", 60, 40);
    label->CaptionAutoWrap = true;
    label->Update();
    EXPECT_EQ(label->Lines.items.size(), 1u);
    label->FitCaptionPadding = 15;
    // Caption and font are unchanged, so the new layout has to be asked for. The 60 - 2 x 15 = 30
    // pixels hold 6 of the 11 characters, which makes two lines; breaking only at the spaces would
    // take three, since "aaa bbb" is 35 pixels.
    label->Invalidate();
    label->Update();
    EXPECT_EQ(label->Lines.items.size(), 2u);
    EXPECT_EQ(label->Width, 60);
}

TEST_F(Label, FollowingLabelIsSizedAndPlacedAfterThisOne) {
    UIProject project(desktop_.get());
    // Type 10 has to create a Label, as the static_casts below depend on it.
    auto* first = new DesignerObject(&project, 10, "first");
    auto* second = new DesignerObject(&project, 10, "second");
    project.AddObject(first);
    project.AddObject(second);
    auto* lead = static_cast<::Label*>(first->GetControl());
    auto* follower = static_cast<::Label*>(second->GetControl());
    follower->Caption = "xy";
    follower->Font.Size = kFontSize;
    follower->AutoSize = true;
    // Gives the follower its own size first, 10 x 10 for "xy", which the centring below counts on.
    follower->Update();

    SetProperty(*first, "FollowLabelName", "second");
    SetProperty(*first, "Caption", "lead");
    SetProperty(*first, "Left", "10");
    SetProperty(*first, "Top", "4");
    SetProperty(*first, "Width", "50");
    SetProperty(*first, "Height", "21");
    first->ApplyProperties();
    // Only the leading label is updated from here on; its update is what moves the follower.
    lead->Update();
    EXPECT_EQ(follower->Width, 10);
    EXPECT_EQ(follower->Left, 10 + 50 + 1);
    // Centred on the leading label's height with integer division: 11 / 2 = 5, so the top is 9.
    EXPECT_EQ(follower->Top, 4 + (21 - 10) / 2);

    // Its own name is ignored.
    lead->FollowLabelName = "first";
    lead->Invalidate();
    lead->Update();
    // Following itself would have moved it to 10 + 50 + 1 = 61.
    EXPECT_EQ(lead->Left, 10);
}

TEST_F(Label, CaptionPlacementByAlignment) {
    struct Case {
        // The codes do not run in spatial order: horizontally 1 is right and 2 is centre;
        // vertically 1 is top, 2 is bottom, and both 0 and 3 centre.
        int hAlign, vAlign;
        int x, y;  // where the device draws the 10 x 10 text
    };
    const Case cases[] = {
        {0, 0, 2, 15},   // left, block centred
        {2, 0, 45, 15},  // centred both ways
        {1, 2, 88, 28},  // right, bottom
        {0, 1, 2, 2},    // left, top
        {0, 3, 2, 15},   // left, centred on y
    };
    for (const Case& c : cases) {
        auto label = Make("ab", 100, 40);
        label->FitCaptionPadding = 2;
        label->Font.HAlign = c.hAlign;
        label->Font.VAlign = c.vAlign;
        device_.ClearCalls();
        // No Update comes first: Draw has to lay the caption out by itself.
        label->Draw();
        const auto texts = Named("DrawText");
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0].values, (std::vector<int>{c.x, c.y})) << c.hAlign << "/" << c.vAlign;
    }
    auto twoLines = Make("ab\ncd", 100, 40);
    twoLines->Draw();
    const auto texts = Named("DrawText");
    // The log was not cleared after the last case, so entry 0 is that case's text and the two
    // lines are entries 1 and 2. The 20-pixel block is centred in 40, hence y 10 and 20.
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[1].values, (std::vector<int>{0, 10}));
    EXPECT_EQ(texts[2].values, (std::vector<int>{0, 20}));
}

TEST_F(Label, LayoutIsLazyUntilCaptionFontOrInvalidateChanges) {
    auto label = Make("abcdefgh", 20, 20);
    label->TruncateType = ::Label::TRUNCATE_BLANK;
    label->Update();
    EXPECT_EQ(label->Lines.items[0], "abcd");
    label->Width = 40;
    label->Update();
    EXPECT_EQ(label->Lines.items[0], "abcd");  // a size change needs Invalidate
    label->Invalidate();
    label->Update();
    EXPECT_EQ(label->Lines.items[0], "abcdefgh");
    label->Caption = "abcdefghijkl";
    label->Update();
    EXPECT_EQ(label->Lines.items[0], "abcdefgh");
    // The width is still 40, so letters twice as wide halve the 8 that fitted.
    label->Font.Size = 20;  // 10-pixel letters
    label->Update();
    EXPECT_EQ(label->Lines.items[0], "abcd");
}

TEST_F(Label, PropertiesRoundTripInOrder) {
    ::Label label;
    label.Caption = "two\nlines";
    label.Font.Face = "Sans";
    label.Font.Bold = true;
    label.AutoSize = true;
    label.CaptionAutoScale = true;
    label.FitCaptionPadding = 3;
    label.FollowLabelName = "next";
    label.FollowPadding = 4;
    label.TruncateType = ::Label::TRUNCATE_ELLIPSIS;
    const auto [saved, again] = RoundTrip(label, 10);
    EXPECT_EQ(saved, again);
    // The first 11 entries come before the label's own and are compared only between the two
    // saves; a property added ahead of Caption shifts this offset. CaptionAutoWrap was not set
    // above, yet it is expected in the list, so unchanged values are saved too.
    EXPECT_EQ(std::vector<std::string>(saved.begin() + 11, saved.end()),
              (std::vector<std::string>{"Caption=two\nlines:3", "Font=" + DesignerProperty::MakeFont("", label.Font).Text + ":7",
                                        "AutoSize=true:2", "CaptionAutoWrap=false:2", "CaptionAutoScale=true:2",
                                        "FitCaptionPadding=3:0", "FollowLabelName=next:3", "FollowPadding=4:0",
                                        "TruncateType=TRUNCATE_ELLIPSIS:5"}));
}

}  // namespace suite
}  // namespace
