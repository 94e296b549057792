// Marquee: positions of the four types after given milliseconds, cycles and
// RepeatCount, RPG pages, pausing and whole characters, and the unusable line
// pitch and font.
#include "Lumo/controls/ImageControlSupport.h"
#include "controls/Marquee.h"

namespace {
namespace suite {

class Marquee : public ClockedControlTest {
protected:
    // A 200 x 35 marquee of the type over the lines, in the fixture's font
    // (characters 5 x 10), just reset.
    ::Marquee& Make(int type, std::vector<std::string> lines, float speed = 1.0f) {
        Placed(&marquee_, 0, 0, 200, 35);
        marquee_.MarqueeType = type;
        marquee_.Lines.items = std::move(lines);
        marquee_.Font.Size = kFontSize;
        marquee_.Speed = speed;
        marquee_.Reset();
        return marquee_;
    }
    // Moves the clock, updates and draws; answers the texts drawn as
    // "text@x,y".
    std::vector<std::string> After(std::uint32_t ms) {
        plat::AdvanceManualClock(ms);
        marquee_.Update();
        device_.ClearCalls();
        marquee_.Draw();
        std::vector<std::string> drawn;
        for (const auto& call : Named("DrawText")) {
            drawn.push_back(call.text + "@" + std::to_string(call.values[0]) + "," + std::to_string(call.values[1]));
        }
        return drawn;
    }
    ::Marquee marquee_;
};

using Texts = std::vector<std::string>;

TEST_F(Marquee, TickerRunsEachLineRightToLeft) {
    const std::string a(20, 'a');  // 100 pixels: replaced once past (100 + 200) / 5 + 2 = 62
    const std::string b(10, 'b');  // 50 pixels: past (50 + 200) / 5 + 2 = 52
    Make(::Marquee::DEFAULT, {a + "\n", b}, 10.0f);
    EXPECT_EQ(After(0), Texts{a + "@200,0"});
    EXPECT_EQ(After(1000), Texts{a + "@150,0"});  // 10 characters, 50 pixels, a second
    EXPECT_EQ(After(5150), Texts{a + "@-107,0"});
    EXPECT_EQ(After(100), Texts{b + "@200,0"});   // position 62.5 passed 62
    EXPECT_EQ(marquee_.Cycles, 0);
    After(5300);
    EXPECT_EQ(marquee_.Cycles, 1);
    EXPECT_EQ(marquee_.CurrentLine, 0);
}

TEST_F(Marquee, NewsSlidesInAndRestsCentredOrAtTheLeftEdge) {
    const struct {
        int characters;
        std::uint32_t ms;  // after the first 200
        int rest;
    } cases[] = {{10, 3000, 75}, {60, 5000, 0}};
    for (const auto& c : cases) {
        const std::string line(static_cast<std::size_t>(c.characters), 'n');
        Make(::Marquee::NEWS, {line}, 10.0f);
        EXPECT_EQ(After(200), Texts{line + "@190,0"}) << c.characters;  // still sliding in
        EXPECT_EQ(After(c.ms), Texts{line + "@" + std::to_string(c.rest) + ",0"}) << c.characters;
    }
}

TEST_F(Marquee, CrawlStartsBelowAndEndsACyclePastTheLastLine) {
    Make(::Marquee::STARWAR, {"one\n", "two\n", "six"});
    marquee_.LineHeight = 10;
    marquee_.Reset();
    EXPECT_EQ(marquee_.VisibleLines, 3);
    EXPECT_FLOAT_EQ(marquee_.Position, -4.0f);
    EXPECT_TRUE(After(0).empty());  // line 0 at y 40, below the 35 visible pixels
    EXPECT_EQ(After(1000), (Texts{"one@0,30"}));
    EXPECT_EQ(After(2500), (Texts{"one@0,5", "two@0,15", "six@0,25"}));
    After(3500);  // position 3 is not past the three lines yet
    EXPECT_EQ(marquee_.Cycles, 0);
    After(100);
    EXPECT_EQ(marquee_.Cycles, 1);
    EXPECT_FLOAT_EQ(marquee_.Position, -4.0f);
}

TEST_F(Marquee, TypewriterNeverCutsACharacter) {
    const std::string line = "ab\xE4\xB8\xAD" "c";  // a, b, a three-byte character, c
    Make(::Marquee::RPG, {line});
    const struct {
        std::uint32_t ms;
        const char* shown;
    } steps[] = {{2000, "ab"}, {1000, "ab"}, {1000, "ab"}, {1000, "ab\xE4\xB8\xAD"}};
    for (const auto& step : steps) {
        EXPECT_EQ(After(step.ms), Texts{std::string(step.shown) + "@0,0"});
    }
}

TEST_F(Marquee, TypewriterTurnsPagesOrPauses) {
    for (const bool autoPause : {false, true}) {
        Placed(&marquee_, 0, 0, 200, 20);  // two lines a page
        marquee_.AutoPause = autoPause;
        Make(::Marquee::RPG, {"abc\n", "de\n", "fg"});
        marquee_.Height = 20;
        marquee_.Reset();
        EXPECT_EQ(After(4000), (Texts{"abc@0,0", "d@0,10"})) << autoPause;
        if (autoPause) {
            EXPECT_EQ(After(1000), (Texts{"abc@0,0", "de@0,10"}));
            EXPECT_TRUE(marquee_.Paused);
            EXPECT_EQ(After(10000), (Texts{"abc@0,0", "de@0,10"}));  // stays until reset
        } else {
            EXPECT_EQ(After(1000), Texts{});  // the next page starts empty
            EXPECT_EQ(After(1000), Texts{"f@0,0"});
            After(2000);  // all text revealed: a cycle, back to the first page
            EXPECT_EQ(marquee_.Cycles, 1);
            EXPECT_EQ(marquee_.FirstLine, 0);
        }
        marquee_.AutoPause = false;
    }
}

TEST_F(Marquee, RepeatCountStopsAfterItsCycles) {
    for (const int repeat : {0, 2}) {
        Make(::Marquee::DEFAULT, {});  // no lines: a cycle at every update
        marquee_.RepeatCount = repeat;
        for (int i = 0; i < 5; ++i) EXPECT_TRUE(After(100).empty());
        EXPECT_EQ(marquee_.Cycles, repeat == 0 ? 5 : 2) << repeat;
        EXPECT_EQ(marquee_.Finished, repeat != 0) << repeat;
    }
}

TEST_F(Marquee, UnusableLinePitchOrFontDividesNothing) {
    for (const int type : {::Marquee::STARWAR, ::Marquee::RPG}) {
        Make(type, {"one\n", "two"});
        for (const int pitch : {0, -3}) {
            marquee_.LineHeight = pitch;
            marquee_.Reset();
            EXPECT_EQ(marquee_.VisibleLines, 0) << type << " " << pitch;
            After(5000);
        }
    }
    // No device: "W" cannot be measured, the character width stays 0 and a
    // width of 1 pixel stands in.
    RenderDevice::SetCurrent(nullptr);
    Make(::Marquee::DEFAULT, {"tick\n", "tock"}, 1000.0f);
    EXPECT_EQ(marquee_.CharWidth, 0);
    plat::AdvanceManualClock(250);  // 250 characters > (0 + 200) / 1 + 2
    marquee_.Update();
    EXPECT_EQ(marquee_.CurrentLine, 1);
}

TEST_F(Marquee, AutoLineHeightFollowsTheFont) {
    marquee_.AutoLineHeight = true;
    Make(::Marquee::STARWAR, {"x"});
    EXPECT_EQ(marquee_.LineHeight, 11);  // 10 x 1.1, rounded
    EXPECT_EQ(marquee_.VisibleLines, 3);
}

TEST_F(Marquee, LoadingResetsAndPropertiesRoundTrip) {
    ::DesignerObject object(nullptr, 16, "m");
    ::Marquee* marquee = Load<::Marquee>(object, {{"MarqueeType", "STARWAR"}, {"Height", "40"}, {"LineHeight", "10"}});
    ASSERT_NE(marquee, nullptr);
    EXPECT_EQ(marquee->MarqueeType, ::Marquee::STARWAR);
    EXPECT_FLOAT_EQ(marquee->Position, -5.0f);
    marquee->Lines.items = {"a\n", "b"};
    marquee->Speed = 2.5f;
    marquee->RepeatCount = 3;
    marquee->AutoPause = true;
    const auto [saved, again] = RoundTrip(*marquee, 16);
    EXPECT_EQ(saved, again);
}

}  // namespace suite
}  // namespace
