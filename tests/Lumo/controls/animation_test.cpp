// Animation: the sprite sheet's frames (name order, duplicates, the members
// read), broken sheets, the timing clamp, names relative to the current
// folder, and the frames drawn at their offsets.
#include "Lumo/controls/ImageControlSupport.h"
#include "controls/Animation.h"
#include "texturecache/TextureCache.h"

#include <filesystem>

namespace {
namespace suite {

// One frame to be written into a sheet: its rectangle in sheet pixels and the offset at which it
// is drawn, which SheetJson writes as spriteSourceSize.
struct SheetFrame {
    std::string name;
    int x, y, w, h;
    int offsetX = 0, offsetY = 0;
};

// A sprite-sheet description in the usual packer layout, with members the
// control does not read in between.
std::string SheetJson(const std::vector<SheetFrame>& frames, const std::string& image, const std::string& size) {
    std::string json = "{\"frames\":[";
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const SheetFrame& f = frames[i];
        if (i > 0) json += ",";
        json += "{\"filename\":\"" + f.name + "\",\"frame\":{\"x\":" + std::to_string(f.x) +
                ",\"y\":" + std::to_string(f.y) + ",\"w\":" + std::to_string(f.w) + ",\"h\":" + std::to_string(f.h) +
                "},\"rotated\":false,\"trimmed\":true,\"spriteSourceSize\":{\"x\":" + std::to_string(f.offsetX) +
                ",\"y\":" + std::to_string(f.offsetY) + ",\"w\":1,\"h\":1},\"sourceSize\":{\"w\":99,\"h\":99}}";
    }
    // The size is pasted in as raw JSON text with its own leading comma, so a test can leave the
    // member out or give it bad values.
    json += "],\"meta\":{\"app\":\"packer\",\"image\":\"" + image + "\",\"format\":\"RGBA8888\"" + size + "}}";
    return json;
}

const std::string kSize64x32 = ",\"size\":{\"w\":64,\"h\":32}";

// Fixture with a 64 x 32 picture, sheet.png, in the temporary folder; the tests write the sheet
// descriptions that refer to it. The clock moves only when a test moves it.
class Animation : public ClockedControlTest {
protected:
    void SetUp() override {
        ClockedControlTest::SetUp();
        const fixtures::Picture sheet = fixtures::Pattern(64, 32, 3);
        ASSERT_TRUE(fixtures::WritePngPicture(folder_.Path("sheet.png"), sheet));
    }

    // Ten 6 x 8 frames named f0 ... f9 in a row.
    static std::vector<SheetFrame> TenFrames() {
        std::vector<SheetFrame> frames;
        for (int i = 0; i < 10; ++i) frames.push_back({"f" + std::to_string(i), i * 6, 0, 6, 8});
        return frames;
    }

    ::Animation* LoadSheet(::DesignerObject& object, const std::string& json,
                           std::initializer_list<std::pair<const char*, std::string>> more = {}) {
        // The file must be there before Load applies the properties, because that is when the
        // control reads it. An existing sheet.json is overwritten.
        folder_.Write("sheet.json", json);
        SetProperty(object, "JsonFile", "sheet.json");
        return Load<::Animation>(object, more);
    }

    TextureCache cache_;
};

// By bytes "a1" comes before "a10" and that before "a2", with no regard to the numbers. Of the two
// a1 entries the first counts: 16 / 64 = 0.25 and 8 / 32 = 0.25 for its corner, where the second
// would give 0 and 0.5.
TEST_F(Animation, FramesInByteOrderOfNamesFirstDuplicateKept) {
    ::DesignerObject object(nullptr, 18, "a");
    ::Animation* animation = LoadSheet(object, SheetJson({{"a10", 0, 0, 8, 8}, {"a2", 8, 0, 8, 8}, {"a1", 16, 8, 16, 8, 3, 4},
                                                          {"a1", 0, 16, 8, 8}},
                                                         "sheet.png", kSize64x32));
    ASSERT_NE(animation, nullptr);
    std::vector<std::string> names;
    for (const auto& frame : animation->Frames()) names.push_back(frame.Name);
    EXPECT_EQ(names, (std::vector<std::string>{"a1", "a10", "a2"}));
    const auto& first = animation->Frames()[0];
    EXPECT_FLOAT_EQ(first.UV.U, 0.25f);
    EXPECT_FLOAT_EQ(first.UV.V, 0.25f);
    EXPECT_FLOAT_EQ(first.UV.Width, 0.25f);
    EXPECT_FLOAT_EQ(first.UV.Height, 0.25f);
    EXPECT_EQ(first.OffsetX, 3);
    EXPECT_EQ(first.OffsetY, 4);
    ASSERT_NE(animation->Bitmap.Image, nullptr);
    EXPECT_EQ(animation->Bitmap.Image->GetWidth(), 64);
}

// The start is held within 0..10, the step is at least 1, and the count is at most (frames -
// start) / step in whole division. Step 3 from 0 gives 10 / 3 = 3, and step 2 from 1 gives 9 / 2 =
// 4, so a count of 4 just fits. A start at 10 leaves no frames.
TEST_F(Animation, TimingIsClampedToTheFrames) {
    struct Case {
        const char* name;
        int start, step, count;
        int wantStart, wantStep, wantCount;
    };
    const Case cases[] = {
        {"step 3 over ten frames", 0, 3, 5, 0, 3, 3},
        {"fits", 1, 2, 4, 1, 2, 4},
        {"negatives", -1, -2, -3, 0, 1, 0},
        {"start past the frames", 12, 1, 2, 10, 1, 0},
    };
    for (const Case& c : cases) {
        ::DesignerObject object(nullptr, 18, "a");
        ::Animation* animation = LoadSheet(object, SheetJson(TenFrames(), "sheet.png", kSize64x32),
                                           {{"StartPosition", std::to_string(c.start)},
                                            {"Step", std::to_string(c.step)},
                                            {"FrameCount", std::to_string(c.count)}});
        EXPECT_EQ(animation->StartPosition, c.wantStart) << c.name;
        EXPECT_EQ(animation->Step, c.wantStep) << c.name;
        EXPECT_EQ(animation->FrameCount, c.wantCount) << c.name;
    }
}

// Frames and picture fail separately. A sheet without a usable size loads no frames but still its
// picture, which is then drawn whole. A sheet whose picture is absent keeps its frame and draws
// nothing. Without readable JSON or without meta there is neither.
TEST_F(Animation, BrokenSheetsLoadNoFramesAndDrawNoFault) {
    struct Case {
        const char* name;
        std::string json;  // empty: no file at all
        bool image;
        std::size_t frames = 0;
    };
    const std::vector<SheetFrame> one{{"a", 0, 0, 8, 8}};
    const Case cases[] = {
        {"missing file", "", false},
        {"not JSON", "this is no sheet", false},
        {"no meta", "{\"frames\":[{\"filename\":\"a\"}]}", false},
        {"size missing", SheetJson(one, "sheet.png", ""), true},
        {"size zero", SheetJson(one, "sheet.png", ",\"size\":{\"w\":0,\"h\":32}"), true},
        {"size negative", SheetJson(one, "sheet.png", ",\"size\":{\"w\":64,\"h\":-1}"), true},
        {"picture missing", SheetJson(one, "absent.png", kSize64x32), false, 1},
    };
    for (const Case& c : cases) {
        // The previous case's sheet would otherwise still be found by the "missing file" case.
        // Removing a file that is not there is no error.
        std::filesystem::remove(folder_.Path("sheet.json"));
        ::DesignerObject object(nullptr, 18, "a");
        if (!c.json.empty()) folder_.Write("sheet.json", c.json);
        SetProperty(object, "JsonFile", "sheet.json");
        ::Animation* animation = Load<::Animation>(object, {{"FrameCount", "1"}});
        ASSERT_NE(animation, nullptr);
        EXPECT_EQ(animation->Frames().size(), c.frames) << c.name;
        EXPECT_EQ(animation->Bitmap.Image != nullptr, c.image) << c.name;
        device_.ClearCalls();
        animation->Draw();  // the whole bitmap, if any, for frame 0 outside the list
        if (c.image) {
            ASSERT_EQ(Sources().size(), 1u) << c.name;
            EXPECT_EQ(Sources()[0], (Rect{0, 0, 64, 32})) << c.name;
        } else {
            EXPECT_TRUE(Sources().empty()) << c.name;
        }
    }
}

// The frames play in name order, so "a" comes first although the sheet lists "b" before it. At 20
// FPS a frame lasts 50 ms, and Draw itself moves the animation on. Each destination is the corner
// plus the frame's offset, with the frame's own size and not the control's: (100 + 5, 50 + 6) and
// 16 x 8 for "b".
TEST_F(Animation, DrawsEachFrameAtItsOffset) {
    ::DesignerObject object(nullptr, 18, "a");
    ::Animation* animation = LoadSheet(object,
                                       SheetJson({{"b", 16, 8, 16, 8, 5, 6}, {"a", 0, 0, 8, 16, 1, 2}}, "sheet.png", kSize64x32),
                                       {{"FrameCount", "2"}, {"FPS", "20"}});
    Placed(animation, 100, 50, 40, 40);
    animation->Draw();
    plat::AdvanceManualClock(50);
    animation->Draw();
    plat::AdvanceManualClock(50);
    animation->Draw();  // wrapped back to the first
    EXPECT_EQ(Sources(), (std::vector<Rect>{{0, 0, 8, 16}, {16, 8, 32, 16}, {0, 0, 8, 16}}));
    EXPECT_EQ(Destinations(), (std::vector<Rect>{{101, 52, 109, 68}, {105, 56, 121, 64}, {101, 52, 109, 68}}));
}

// Frames are cut from the picture's own size, also when the sheet names
// another (each frame's rectangle is worked out beforehand for the size the
// sheet names, and only used for a picture of that size).
TEST_F(Animation, FramesAreCutFromThePicturesOwnSize) {
    // The frame is stored as fractions of the size the sheet names. With 128 x 64, x is 16 / 128 =
    // 0.125, which on the 64-pixel picture is pixel 8; all the other values halve in the same way.
    struct Case {
        const char* size;
        Rect source;
    };
    const Case cases[] = {{",\"size\":{\"w\":64,\"h\":32}", {16, 8, 32, 16}},
                          {",\"size\":{\"w\":128,\"h\":64}", {8, 4, 16, 8}}};
    for (const Case& c : cases) {
        ::DesignerObject object(nullptr, 18, "a");
        ::Animation* animation =
            LoadSheet(object, SheetJson({{"a", 16, 8, 16, 8}}, "sheet.png", c.size), {{"FrameCount", "1"}});
        Placed(animation, 100, 50, 40, 40);
        device_.ClearCalls();
        animation->Draw();
        EXPECT_EQ(Sources(), (std::vector<Rect>{c.source})) << c.size;
        // Unstretched, the destination is as large as the part really cut, so it shrinks to 8 x 4
        // in the second case.
        const int width = c.source[2] - c.source[0];
        const int height = c.source[3] - c.source[1];
        EXPECT_EQ(Destinations(), (std::vector<Rect>{{100, 50, 100 + width, 50 + height}})) << c.size;
    }
}

// The end event's handler runs with the pen at the control's corner, not at
// the offset of the frame drawn last.
TEST_F(Animation, EndEventSeesThePenAtTheCorner) {
    // Receives the end event and notes the pen. It starts at -1, so an event that never comes
    // fails the test too.
    struct PenAtEnd {
        int x = -1;
        int y = -1;
        void End(ControlBase* control) {
            x = control->Canvas.PenX();
            y = control->Canvas.PenY();
        }
    };
    ::DesignerObject object(nullptr, 18, "a");
    const std::string json =
        SheetJson({{"a", 0, 0, 8, 8, 1, 2}, {"b", 8, 0, 8, 8, 5, 6}}, "sheet.png", kSize64x32);
    ::Animation* animation = LoadSheet(object, json, {{"FrameCount", "2"}, {"FPS", "20"}, {"Repeat", "1"}});
    Placed(animation, 100, 50, 40, 40);
    PenAtEnd pen;
    EventHandlers handlers = animation->Handlers;
    // The bound member function is called on Owner, so this must point to the object whose type
    // Kind3 is bound with.
    handlers.Owner = &pen;
    handlers.Kind3.Bind(&PenAtEnd::End);
    animation->Handlers = handlers;
    // Two frames of 50 ms play once, so four draws 50 ms apart go past the end. "b" was drawn at
    // offset (5, 6) by then, and a pen left there would read (105, 56).
    for (int draw = 0; draw < 4; ++draw) {
        animation->Draw();
        plat::AdvanceManualClock(50);
    }
    EXPECT_EQ(pen.x, 100);
    EXPECT_EQ(pen.y, 50);
    EXPECT_EQ(Destinations().back(), (Rect{105, 56, 113, 64})) << "the last frame stays, at its offset";
}

// A sheet given by its full path is stored relative to the current folder, here as plain
// "walk.json". The picture named inside the sheet is found in that folder as well, so both the
// folder change and the move of sheet.png come before the load.
TEST_F(Animation, SheetNamesAreRelativeToTheCurrentFolderAndNotReloaded) {
    std::filesystem::create_directory(folder_.Path("art"));
    folder_.Write("art/walk.json", SheetJson({{"a", 0, 0, 8, 8}}, "sheet.png", kSize64x32));
    std::filesystem::rename(folder_.Path("sheet.png"), folder_.Path("art/sheet.png"));
    std::filesystem::current_path(folder_.Path("art"));
    ::DesignerObject object(nullptr, 18, "a");
    SetProperty(object, "JsonFile", folder_.Path("art/walk.json"));
    ::Animation* animation = Load<::Animation>(object, {});
    EXPECT_EQ(animation->JsonFile, "walk.json");
    EXPECT_EQ(animation->Frames().size(), 1u);
    EXPECT_EQ(object.Properties[static_cast<std::size_t>(object.FindProperty("JsonFile"))].Type, kPropertySound);

    // The same name again is not read again, even when the file changed.
    folder_.Write("art/walk.json", SheetJson({{"a", 0, 0, 8, 8}, {"b", 8, 0, 8, 8}}, "sheet.png", kSize64x32));
    // The short name is the one already stored, so applying it counts as no change, and the frame
    // list keeps one entry although the file now has two.
    SetProperty(object, "JsonFile", "walk.json");
    object.ApplyProperties();
    EXPECT_EQ(animation->Frames().size(), 1u);
    // An emptied name drops the sheet and its picture.
    SetProperty(object, "JsonFile", "");
    object.ApplyProperties();
    EXPECT_TRUE(animation->Frames().empty());
    EXPECT_EQ(animation->Bitmap.Image, nullptr);
}

// Sheets are shared by content and not by name alone: two controls reading the same text get the
// very same list, compared here by address. The references stay good because the three objects
// live until the test ends.
TEST_F(Animation, EqualSheetsShareOneFrameList) {
    ::DesignerObject first(nullptr, 18, "a");
    ::DesignerObject second(nullptr, 18, "b");
    ::DesignerObject third(nullptr, 18, "c");
    const std::string json = SheetJson(TenFrames(), "sheet.png", kSize64x32);
    const auto& one = LoadSheet(first, json)->Frames();
    const auto& two = LoadSheet(second, json)->Frames();
    EXPECT_EQ(&one, &two);
    // The file changed under the same name: read again, a list of its own.
    std::vector<SheetFrame> changed = TenFrames();
    // f3 moves from x = 3 x 6 = 18 to 40. The last two checks show that the third control got the
    // new value and that the list shared by the first two was not altered.
    changed[3].x = 40;
    const auto& three = LoadSheet(third, SheetJson(changed, "sheet.png", kSize64x32))->Frames();
    EXPECT_NE(&three, &one);
    EXPECT_FLOAT_EQ(three[3].UV.U, 40.0f / 64.0f);
    EXPECT_FLOAT_EQ(one[3].UV.U, 18.0f / 64.0f);
}

}  // namespace suite
}  // namespace
