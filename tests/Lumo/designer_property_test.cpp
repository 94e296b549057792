// Designer properties: text forms by type, parsing, constructors and moves.
#include "designer/ColorText.h"
#include "designer/DesignerProperty.h"
#include "Lumo/image/ImageFixtures.h"
#include "image/Image.h"
#include "render/RecordingRenderDevice.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>

namespace {

// Works on its own copy of the property, whose present value is what stays when the text can't be
// read. Text is assigned directly, so it agrees with the value again only after ParseText.
DesignerProperty Parsed(int type, const std::string& text, DesignerProperty property) {
    property.Type = type;
    property.Text = text;
    property.ParseText();
    return property;
}

// Compares with a tolerance of a few float steps, which suits channels worked out as quotients of
// 255; the last argument names the case in a failure message.
void ExpectColor(const ColorRGBA& color, float r, float g, float b, float a, const std::string& what) {
    EXPECT_FLOAT_EQ(color.R, r) << what;
    EXPECT_FLOAT_EQ(color.G, g) << what;
    EXPECT_FLOAT_EQ(color.B, b) << what;
    EXPECT_FLOAT_EQ(color.A, a) << what;
}

// Digits are read up to the first other character, and a sign must touch its number, so "- 5"
// holds none. Values too big for an int stop at INT_MAX or INT_MIN. The text is then rewritten
// from the value: "12abc" becomes "12".
TEST(DesignerProperty, IntegersReadTheLeadingNumberAndSaturate) {
    struct Case {
        const char* text;
        int value;
        const char* shown;
    };
    const Case cases[] = {
        {"12abc", 12, "12"},
        {"abc", 7, "7"},  // no number: the value stays
        {"  -40 5", -40, "-40"},
        {"+3", 3, "3"},
        {"", 7, "7"},
        {"99999999999999999999", INT_MAX, "2147483647"},
        {"-99999999999999999999", INT_MIN, "-2147483648"},
        {"- 5", 7, "7"},
    };
    for (const Case& c : cases) {
        const DesignerProperty p = Parsed(kPropertyInt, c.text, DesignerProperty::MakeInt("Left", 7));
        EXPECT_EQ(p.IntValue, c.value) << c.text;
        EXPECT_EQ(p.Text, c.shown) << c.text;
    }
}

// Half of the sixth decimal is added and the sum is then rounded again, so text can come out one
// unit high: 0.1234564 becomes 0.1234569 and prints as 0.123457, where plain rounding gives
// 0.123456.
TEST(DesignerProperty, FloatTextAddsHalfAUnitBeforePrinting) {
    struct Case {
        float value;
        const char* shown;
    };
    const Case cases[] = {
        {0.1f, "0.100001"}, {1.0f / 3.0f, "0.333334"}, {0.5f, "0.500000"}, {0.1234564f, "0.123457"},
    };
    for (const Case& c : cases) EXPECT_EQ(DesignerProperty::MakeFloat("F", c.value).Text, c.shown) << c.value;

    const DesignerProperty huge = DesignerProperty::MakeFloat("F", -FLT_MAX);
    // A sign, 39 digits, the point and six decimals make 47 characters, so the longest finite
    // value is printed whole.
    EXPECT_EQ(huge.Text.size(), 47u);
    EXPECT_EQ(huge.Text.substr(0, 5), "-3402");
}

// Unlike integers, a number too large for the type does not saturate: 1e99 is refused like "nan"
// and the old 4.0 stays.
TEST(DesignerProperty, FloatsTakeFiniteNumbersOnly) {
    struct Case {
        const char* text;
        float value;
    };
    const Case cases[] = {
        {"2.5px", 2.5f}, {" -1e2", -100.0f}, {"abc", 4.0f}, {"nan", 4.0f}, {"inf", 4.0f}, {"-infinity", 4.0f}, {"1e99", 4.0f},
    };
    for (const Case& c : cases) {
        const DesignerProperty p = Parsed(kPropertyFloat, c.text, DesignerProperty::MakeFloat("F", 4.0f));
        EXPECT_FLOAT_EQ(p.FloatValue, c.value) << c.text;
        EXPECT_EQ(p.Text, DesignerProperty::MakeFloat("F", c.value).Text) << c.text;
    }
}

TEST(DesignerProperty, BooleansAreTrueOnlyForTheWordTrue) {
    struct Case {
        const char* text;
        bool before;
        bool value;
    };
    // Kept in a variable because the table stores its c_str() pointer, which must stay valid
    // through the loop. The 204-character word begins with "true" but must not match it.
    const std::string longTrue = "true" + std::string(200, 'e');
    const Case cases[] = {
        {"true", false, true},       {"True", true, false},  {"1", true, false},
        {"true and more", false, true}, {"  \t", true, true}, {"", false, false},
        {"  true", false, true},     {longTrue.c_str(), true, false},
    };
    // Only the first word counts. Blank text leaves the earlier value alone, while any other word
    // than "true" sets false, even over an earlier true.
    for (const Case& c : cases) {
        const DesignerProperty p = Parsed(kPropertyBool, c.text, DesignerProperty::MakeBool("B", c.before));
        EXPECT_EQ(p.BoolValue, c.value) << c.text;
        EXPECT_EQ(p.Text, c.value ? "true" : "false") << c.text;
    }
}

// Blank text keeps the index, but a word that is not in the list sets it to -1 and empties the
// text. The match is exact in case, and parsing leaves the list of names as it was.
TEST(DesignerProperty, EnumerationsLookUpTheFirstWord) {
    PropertyEnum orientation;
    orientation.Names.items = {"VERTICAL", "HORIZONTAL"};
    orientation.Index = 0;
    const std::string longName(200, 'V');
    struct Case {
        std::string text;
        int index;
        const char* shown;
    };
    const Case cases[] = {
        {"HORIZONTAL", 1, "HORIZONTAL"}, {" VERTICAL extra", 0, "VERTICAL"}, {"Diagonal", -1, ""},
        {"horizontal", -1, ""},          {"", 0, "VERTICAL"},                {longName, -1, ""},
    };
    for (const Case& c : cases) {
        const DesignerProperty p = Parsed(kPropertyEnum, c.text, DesignerProperty::MakeEnum("Kind", orientation));
        EXPECT_EQ(p.Enum.Index, c.index) << c.text;
        EXPECT_EQ(p.Text, c.shown) << c.text;
        EXPECT_EQ(p.Enum.Names.items, orientation.Names.items);
    }
    // Two names allow only the indexes 0 and 1; 5 must give empty text instead of reading past the
    // list.
    PropertyEnum outOfRange = orientation;
    outOfRange.Index = 5;
    EXPECT_EQ(DesignerProperty::MakeEnum("Kind", outOfRange).Text, "");
}

// Decimal text needs three numbers; a missing alpha is 255 and a fifth number is ignored. After
// "#" the digit pairs run red, green, blue, alpha. Bare hex is one 32-bit number with red in the
// low byte: "beef" is 0x0000BEEF, so red is EF (239), green BE (190), blue and alpha 0.
TEST(DesignerProperty, ColoursReadThreeNotations) {
    struct Case {
        const char* text;
        float r, g, b, a;
        const char* shown;
    };
    // Unreadable text must leave this colour standing; it shows as 51 because 0.2 x 255 = 51.
    const float kept = 0.2f;  // the starting colour is (0.2, 0.2, 0.2, 0.2)
    const Case cases[] = {
        {"255 128 0", 1, 128 / 255.0f, 0, 1, "255 128 0 255"},
        {"#FF8000", 1, 128 / 255.0f, 0, 1, "255 128 0 255"},
        {"#ff800080", 1, 128 / 255.0f, 0, 128 / 255.0f, "255 128 0 128"},
        {"#ff8000f", 1, 128 / 255.0f, 0, 1, "255 128 0 255"},  // an eighth byte alone is ignored
        {"ffffffff", 1, 1, 1, 1, "255 255 255 255"},
        {"ff0000", 0, 0, 1, 0, "0 0 255 0"},  // the high byte is alpha
        {"ff0000ff", 1, 0, 0, 1, "255 0 0 255"},
        {"beef", 0xEF / 255.0f, 0xBE / 255.0f, 0, 0, "239 190 0 0"},
        {"300 0 0", 300 / 255.0f, 0, 0, 1, "300 0 0 255"},
        {"1 2 3 4 5", 1 / 255.0f, 2 / 255.0f, 3 / 255.0f, 4 / 255.0f, "1 2 3 4"},
        {"red", kept, kept, kept, kept, "51 51 51 51"},
        {"#ff00zz", kept, kept, kept, kept, "51 51 51 51"},
        {"", kept, kept, kept, kept, "51 51 51 51"},
        {"1ffffffff", 1, 1, 1, 1, "255 255 255 255"},  // past 32 bits saturates
    };
    for (const Case& c : cases) {
        const DesignerProperty p =
            Parsed(kPropertyColor, c.text, DesignerProperty::MakeColor("Color", {kept, kept, kept, kept}));
        ExpectColor(p.ColorValue, c.r, c.g, c.b, c.a, c.text);
        EXPECT_EQ(p.Text, c.shown) << c.text;
    }
}

TEST(DesignerProperty, ColourTextSaturatesAndEveryByteRoundTrips) {
    // Channels are scaled by 255 and cut, not rounded: 0.5 gives 127.5 and prints as 127. Results
    // beyond an int stop at its limits, and NaN prints as 0.
    EXPECT_EQ(DesignerProperty::MakeColor("C", {1e20f, -1e20f, NAN, 0.5f}).Text, "2147483647 -2147483648 0 127");
    // Since the printed channel is cut, a v / 255 that came back slightly below v would print as v
    // - 1. The loop therefore tries each byte value.
    for (int v = 0; v <= 255; ++v) {
        const std::string text = std::to_string(v) + " 0 0";
        EXPECT_EQ(DesignerProperty::MakeFromText("C", kPropertyColor, text).Text, text + " 255");
    }
    ColorRGBA color;
    EXPECT_FALSE(ParseColorText("1 2", color));
    EXPECT_FALSE(ParseHexColorText("#12345", color));
    // From the high byte down, 0x80FF0001 holds alpha 128, blue 255, green 0 and red 1.
    ExpectColor(UnpackColor(0x80FF0001u), 1 / 255.0f, 0, 1, 128 / 255.0f, "unpack");
}

TEST(DesignerProperty, StringsListsAndSoundsKeepTheirText) {
    const DesignerProperty lines = DesignerProperty::MakeFromText("Lines", kPropertyStringList, "a\nb\n");
    // Each item keeps its own line break, so joining the items gives the text back unchanged,
    // including whether the last line ended in a break.
    EXPECT_EQ(lines.Lines.items, (std::vector<std::string>{"a\n", "b\n"}));
    EXPECT_EQ(lines.Text, "a\nb\n");
    EXPECT_EQ(DesignerProperty::MakeFromText("Lines", kPropertyStringList, "a\r\nb").Text, "a\nb");

    const DesignerProperty sound = DesignerProperty::MakeFromText("ClickSound", kPropertySound, "click.wav");
    EXPECT_EQ(sound.StringValue, "click.wav");
    EXPECT_EQ(sound.Text, "click.wav");
    EXPECT_EQ(DesignerProperty::MakeString("Caption", " two words ").Text, " two words ");
}

TEST(DesignerProperty, FontsCopyEveryFieldAndPackTheirFlags) {
    FontDesc font;
    font.Face = "QM";
    font.Size = 15;
    font.Bold = font.Shadow = true;
    font.HAlign = 2;
    font.VAlign = 3;
    font.Color = {0.1f, 0.2f, 0.3f, 0.4f};
    const DesignerProperty p = DesignerProperty::MakeFont("Font", font);
    EXPECT_EQ(p.Font.Face, "QM");
    EXPECT_EQ(p.Font.Size, 15);
    // Alignments share the number with the style flags: HAlign starts at bit 4 and VAlign at bit
    // 8. Here that is 1 + 64 + 32 + 768 = 865.
    EXPECT_EQ(p.Font.Flags(), 1 | 64 | (2 << 4) | (3 << 8));
    // Shadow is 64 in Flags() but 16 here, where Flags() would hold alignment, so the two numbers
    // must not be swapped.
    EXPECT_EQ(p.Font.StyleBits(), 1 | 16);
    EXPECT_FLOAT_EQ(p.Font.Color.B, 0.3f);

    FontDesc fromFlags;
    // The extra 0x1000 lies outside the fields and must be dropped; shifted down unmasked, it
    // would make VAlign 18 instead of 2.
    fromFlags.SetFlags(2 | 4 | 8 | (1 << 4) | (2 << 8) | 0x1000);
    EXPECT_TRUE(fromFlags.Underline && fromFlags.Italic && fromFlags.Outline);
    EXPECT_FALSE(fromFlags.Bold || fromFlags.Shadow);
    EXPECT_EQ(fromFlags.HAlign, 1);
    EXPECT_EQ(fromFlags.VAlign, 2);
    EXPECT_EQ(fromFlags.StyleBits(), 2 | 4 | 8);
    // Outline is left out of the style used for measuring.
    EXPECT_EQ(fromFlags.MeasureStyle(), 2 | 4);
}

TEST(DesignerProperty, MovingLeavesTheSourceEmpty) {
    PropertyEnum choice;
    choice.Names.items = {"A", "B"};
    choice.Index = 1;
    DesignerProperty source = DesignerProperty::MakeEnum("Choice", choice);
    source.StringValue = "kept";
    source.Lines.items = {"x"};
    DesignerProperty target(std::move(source));
    EXPECT_EQ(target.Name, "Choice");
    EXPECT_EQ(target.Text, "B");
    EXPECT_EQ(target.Enum.Index, 1);
    EXPECT_EQ(target.StringValue, "kept");
    // The standard promises only a valid state for a moved-from string, so this emptiness is a
    // rule of DesignerProperty itself.
    EXPECT_TRUE(source.Name.empty() && source.Text.empty() && source.StringValue.empty());
    EXPECT_TRUE(source.Lines.items.empty() && source.Enum.Names.items.empty());

    PropertyList list;
    // Growing the vector relocates the elements already in it, and their names and texts must
    // survive that.
    for (int i = 0; i < 50; ++i) list.push_back(DesignerProperty::MakeInt("P" + std::to_string(i), i));
    EXPECT_EQ(list[49].Text, "49");
    EXPECT_EQ(list[0].Name, "P0");
}

TEST(DesignerProperty, ListingABitmapWithAlphaSwitchesItsImageToAlphaBlending) {
    fixtures::TempFolder folder;
    RecordingRenderDevice device;
    // The device is a local object, so the current-device pointer is cleared again at the end of
    // the test, before the device goes.
    RenderDevice::SetCurrent(&device);
    fixtures::BmpOptions options;
    options.bitCount = 32;
    options.alphaByte = 128;
    const fixtures::Picture picture = fixtures::Pattern(2, 2, 4);
    fixtures::WriteFile(folder.Path("a.bmp"), fixtures::MakeBmp(2, 2, options, &picture));
    Image image;
    ASSERT_TRUE(image.LoadFile(folder.Path("a.bmp"), InfoOnly));
    ASSERT_TRUE(image.HasAlpha());
    // Sets a known mode first, so the 1 found later can only come from MakeBitmap.
    image.SetBlendMode(0);

    DesignerBitmap bitmap;
    bitmap.Image = &image;
    // The property holds a pointer to the caller's image, not a copy, so listing it changes the
    // blend mode of the image itself.
    const DesignerProperty p = DesignerProperty::MakeBitmap("Glyph", bitmap);
    EXPECT_EQ(p.Bitmap.Image, &image);
    EXPECT_EQ(image.GetBlendMode(), 1);
    RenderDevice::SetCurrent(nullptr);
}

}  // namespace
