// The layout project: loading layout files (objects, kinds, plain, font and
// bitmap values, the desktop and cursor entries), the folder a load works in,
// attaching, moving and z order of a whole project.
#include "Lumo/support/ControlTestSupport.h"
#include "controls/BitPanel.h"
#include "controls/Button.h"
#include "filesystem/FileSystem.h"
#include "project/UIProject.h"
#include "texturecache/TextureCache.h"

#include <filesystem>
#include <fstream>
#include <thread>

namespace {
namespace suite {

// Each test gets a ui folder with a small picture in it and a project on the base fixture's
// desktop. The fixture shares its name with the tested class, so inside this namespace ::UIProject
// is the project and plain UIProject is the fixture.
class UIProject : public ControlTest {
protected:
    void SetUp() override {
        ControlTest::SetUp();
        std::filesystem::create_directories(folder_.Path("ui"));
        // A failed assertion returns from here with project_ still null, and googletest runs
        // TearDown all the same, which is why it tests the pointer.
        ASSERT_TRUE(fixtures::WritePngPicture(folder_.Path("ui/pic.png"), fixtures::Pattern(4, 4, 4)));
        project_ = std::make_unique<::UIProject>(desktop_.get());
    }
    // Projects detach and delete their controls before the manager goes.
    void TearDown() override {
        if (project_) project_->RemoveFromDesktop();
        project_.reset();
        ControlTest::TearDown();
    }
    // Writes ui/<name> with the root element around `body`.
    std::string Layout(const std::string& body, const std::string& name = "layout.xml",
                       const std::string& root = "RZProject") {
        // The stream is a temporary, so the file is closed and complete at the end of this
        // statement, before a test loads it. The path returned is relative to the test folder.
        std::ofstream(folder_.Path("ui/" + name)) << "<?xml version=\"1.0\"?>\n<" << root << ">" << body << "</"
                                                   << root << ">\n";
        return "ui/" + name;
    }
    static std::string Object(const std::string& inner) { return "<Object>" + inner + "</Object>"; }
    // The object must exist and hold a BitPanel, as neither the lookup nor the cast is checked;
    // the tests pass names of type 3 objects. The glyph comes back as a copy.
    static DesignerBitmap BitmapOf(::UIProject& project, const std::string& name) {
        return static_cast<::BitPanel*>(project.FindObject(name)->GetControl())->Glyph;
    }

    TextureCache cache_;
    std::unique_ptr<::UIProject> project_;
};

TEST_F(UIProject, ObjectsLoadInOrderAndInvalidKindsAreSkipped) {
    // Three entries survive: "first", "word" and "last". A missing or blank type and the
    // out-of-range 19 are skipped, and Other is not an Object element. The root is called Screen
    // here, so the loader must not insist on RZProject.
    const std::string file = Layout(
        "<Objects>" + Object("<Name>first</Name><Type>2</Type>") + Object("<Name>untyped</Name>") +
        Object("<Name>blank</Name><Type> </Type>") + Object("<Name>far</Name><Type>19</Type>") +
        Object("<Name>word</Name><Type>abc</Type>") + "<Other><Type>2</Type></Other>" +
        Object("<Name>last</Name><Type>10</Type>") + "</Objects>",
        "layout.xml", "Screen");
    ASSERT_TRUE(project_->LoadXml(file));
    ASSERT_EQ(project_->Objects.size(), 3u);
    EXPECT_EQ(project_->GetObject(0)->GetName(), "first");
    EXPECT_EQ(project_->GetObject(1)->GetName(), "word");
    EXPECT_NE(dynamic_cast<::Button*>(project_->GetObject(1)->GetControl()), nullptr);  // "abc" reads as 0
    EXPECT_EQ(project_->GetObject(2)->GetType(), 10);
    EXPECT_EQ(project_->GetObject(3), nullptr);
    EXPECT_EQ(project_->GetObject(-1), nullptr);
    EXPECT_EQ(project_->FindObject("far"), nullptr);
    // Loading attaches nothing: until AttachToDesktop the desktop holds no controls but its own
    // panels.
    for (::ControlBase* control : desktop_->GetControls()) {
        EXPECT_TRUE(control == desktop_->GetDesktopPanel() || control == desktop_->GetCursorPanel());
    }
}

TEST_F(UIProject, UnreadableFileChangesNothing) {
    const auto before = std::filesystem::current_path();
    EXPECT_FALSE(project_->LoadXml("ui/missing.xml"));
    EXPECT_TRUE(project_->Objects.empty());
    EXPECT_EQ(std::filesystem::current_path(), before);
    // Malformed text is not a failure: the load keeps what was read.
    std::ofstream(folder_.Path("ui/broken.xml")) << "<RZProject><Objects>" << Object("<Type>2</Type>");
    EXPECT_TRUE(project_->LoadXml("ui/broken.xml"));
}

TEST_F(UIProject, LoadWorksInTheLayoutFolderAndPopsIt) {
    const auto before = std::filesystem::current_path();
    const std::string file = Layout("<Objects>" +
                                    Object("<Name>p</Name><Type>3</Type><Property><Glyph><Bitmap>pic.png</Bitmap>"
                                           "</Glyph></Property>") +
                                    "</Objects>");
    ASSERT_TRUE(project_->LoadXml(file));
    EXPECT_EQ(std::filesystem::current_path(), before);
    // pic.png is named relative to the layout, so it is found only if the load worked inside ui;
    // the check above shows that it came back.
    const DesignerBitmap glyph = BitmapOf(*project_, "p");
    ASSERT_NE(glyph.Image, nullptr);  // found beside the layout
    EXPECT_EQ(glyph.Image->GetBlendMode(), 1);  // it has alpha
    // The directory lock is free again: another thread can push and pop.
    std::thread other([] {
        PushCurrentDirectory();
        PopCurrentDirectory();
    });
    // Had the load kept the lock, the other thread would wait for it and this join would never
    // return, so a failure shows as a hang.
    other.join();
}

TEST_F(UIProject, BitmapElementsReadWithTheirOwnRules) {
    struct Case {
        const char* name;
        std::string inner;
        UVRect uv;
        bool stretch;
        ColorRGBA color;
    };
    // UV numbers that are left out keep their defaults, so "0.5 0.5" leaves the width at 1.
    // Stretch accepts 1 but not the word true. Transparency is alpha turned round, 255 giving 0,
    // but a Color after it sets the alpha again. An empty Color is white, an unreadable one fully
    // transparent. A single number is a packed colour: 4278190335 is 0xFF0000FF, with red and
    // alpha full.
    const Case cases[] = {
        {"PartialUV", "<UV>0.5 0.5</UV>", {0.5f, 0.5f, 1.0f, 1.0f}, false, {1, 1, 1, 1}},
        {"StretchTrueIsFalse", "<Stretch>true</Stretch>", {}, false, {1, 1, 1, 1}},
        {"StretchOne", "<Stretch>1</Stretch>", {}, true, {1, 1, 1, 1}},
        {"Transparency", "<Transparency>255</Transparency>", {}, false, {1, 1, 1, 0}},
        {"ColorDecidesTheAlpha", "<Transparency>255</Transparency><Color>10 20 30 255</Color>", {}, false,
         {10 / 255.0f, 20 / 255.0f, 30 / 255.0f, 1}},
        {"EmptyColorIsWhite", "<Color></Color>", {}, false, {1, 1, 1, 1}},
        {"UnknownColorIsTransparent", "<Color>red</Color>", {}, false, {0, 0, 0, 0}},
        {"PackedDecimal", "<Color>4278190335</Color>", {}, false, {1, 0, 0, 1}},
    };
    std::string objects;
    // All cases share one layout, each as an object named after its case, so the names must differ
    // for FindObject to tell them apart.
    for (const Case& c : cases) {
        objects += Object(std::string("<Name>") + c.name + "</Name><Type>3</Type><Property><Glyph>" + c.inner +
                          "</Glyph></Property>");
    }
    ASSERT_TRUE(project_->LoadXml(Layout("<Objects>" + objects + "</Objects>")));
    for (const Case& c : cases) {
        const DesignerBitmap bitmap = BitmapOf(*project_, c.name);
        EXPECT_FLOAT_EQ(bitmap.UV.U, c.uv.U) << c.name;
        EXPECT_FLOAT_EQ(bitmap.UV.V, c.uv.V) << c.name;
        EXPECT_FLOAT_EQ(bitmap.UV.Width, c.uv.Width) << c.name;
        EXPECT_EQ(bitmap.Stretch, c.stretch) << c.name;
        EXPECT_FLOAT_EQ(bitmap.Color.R, c.color.R) << c.name;
        EXPECT_FLOAT_EQ(bitmap.Color.G, c.color.G) << c.name;
        EXPECT_FLOAT_EQ(bitmap.Color.A, c.color.A) << c.name;
    }
}

TEST_F(UIProject, DesktopAndCursorEntriesSetUpTheManagersPanels) {
    const std::string file =
        Layout("<Desktop><Property><Color>10 10 10 255</Color><Glyph><Bitmap>pic.png</Bitmap></Glyph>"
               "</Property></Desktop><Cursor><Property><Width>16</Width></Property></Cursor>");
    ASSERT_TRUE(project_->LoadXml(file));
    ::BitPanel* panel = desktop_->GetDesktopPanel();
    EXPECT_TRUE(panel->Visible);
    EXPECT_NE(panel->Glyph.Image, nullptr);
    EXPECT_EQ(panel->Color.A, 0.0f);  // the glyph wins over the colour
    EXPECT_TRUE(desktop_->GetCursorPanel()->Visible);
    EXPECT_EQ(desktop_->GetCursorPanel()->Width, 16);
    // Both entries are applied to panels the manager already has and do not count among the
    // project's objects.
    EXPECT_TRUE(project_->Objects.empty());
    project_.reset();
    EXPECT_TRUE(desktop_->IsAttached(panel));  // the wrappers left both alive
}

TEST_F(UIProject, AttachMoveAndZOrderOfTheWholeProject) {
    const std::string file = Layout("<Objects>" + Object("<Name>a</Name><Type>2</Type>") +
                                    Object("<Name>b</Name><Type>2</Type>") + "</Objects>");
    ASSERT_TRUE(project_->LoadXml(file));
    ::ControlBase* a = project_->FindObject("a")->GetControl();
    ::ControlBase* b = project_->FindObject("b")->GetControl();
    // The project does not know this panel, so it can be attached and moved only through its
    // parent a.
    auto* child = new ::Panel;
    a->AddChild(child);
    project_->AttachToDesktop();
    EXPECT_EQ(a->Desktop, desktop_.get());
    EXPECT_EQ(child->Desktop, desktop_.get());

    // A move shifts the controls by the difference between the new and the remembered position.
    // The second call has a difference of 0, so Left stays 10 and does not become 20.
    project_->MoveTo(10, 0);
    project_->MoveTo(10, 0);
    EXPECT_EQ(a->Left, 10);
    EXPECT_EQ(child->Left, 10);
    int x = 0;
    int y = 0;
    project_->GetPosition(x, y);
    EXPECT_EQ(x, 10);
    // Sets the remembered position back to 0 without moving anything; a stays at 10, and later
    // moves are measured from there.
    project_->ResetPosition();
    project_->GetPosition(x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(a->Left, 10);

    // Index 0 is the front. Both calls must keep the order within the project, b ahead of a: first
    // they take places 0 and 1, then a ends up last.
    project_->BringAllToFront();
    EXPECT_EQ(desktop_->GetControls()[0], b);
    EXPECT_EQ(desktop_->GetControls()[1], a);
    project_->SendAllToBack();
    EXPECT_EQ(desktop_->GetControls().back(), a);

    project_->RemoveFromDesktop();
    EXPECT_FALSE(desktop_->IsAttached(a));
    // Reading a here requires that removal only detaches the control and does not delete it.
    EXPECT_EQ(a->Desktop, nullptr);
}

TEST_F(UIProject, ObjectsMoveBetweenProjects) {
    ::UIProject other(desktop_.get());
    auto* object = new ::DesignerObject(&other, 2, "moved");
    other.AddObject(object);
    ::DesignerObject stranger(nullptr, 2, "x");
    EXPECT_FALSE(project_->RemoveObject(&stranger));
    // Removing an object must not delete it, because the same pointer goes into the other project
    // next.
    EXPECT_TRUE(other.RemoveObject(object));
    EXPECT_TRUE(other.Objects.empty());
    project_->AddObject(object);
    EXPECT_EQ(project_->FindObject("moved"), object);
    project_->Clear();
    EXPECT_TRUE(project_->Objects.empty());
}

TEST_F(UIProject, FollowingLabelPlacedFromALayout) {
    const std::string file = Layout(
        "<Objects>" +
        Object("<Name>lead</Name><Type>10</Type><Property><Left>5</Left><Width>40</Width><Height>20</Height>"
               "<Caption>x</Caption><FollowLabelName>tail</FollowLabelName><FollowPadding>3</FollowPadding>"
               "</Property>") +
        Object("<Name>tail</Name><Type>10</Type><Property><Height>10</Height></Property>") + "</Objects>");
    ASSERT_TRUE(project_->LoadXml(file));
    ::ControlBase* lead = project_->FindObject("lead")->GetControl();
    // Only the lead is updated; that also places the tail. The lead comes first in the file, so
    // the name it follows belongs to an object that is not loaded yet when the lead is read.
    lead->Update();
    EXPECT_EQ(project_->FindObject("tail")->GetControl()->Left, 5 + 40 + 3);
    // The tail is centred on the lead's height: (20 - 10) / 2 = 5.
    EXPECT_EQ(project_->FindObject("tail")->GetControl()->Top, 5);
}

// Layout numbers read at the int limits: moving, laying out, hit testing and
// drawing saturate instead of overflowing (the undefined-behaviour sanitizer
// stops the test at any overflow).
TEST_F(UIProject, GeometryAtTheIntLimitsSaturates) {
    const std::string max = "2147483647";
    const std::string min = "-2147483648";
    // One value serves both Left and Top and another both Width and Height, so for "far" the right
    // and bottom edges would each be INT_MAX + INT_MAX.
    const auto at = [&](const std::string& name, int kind, const std::string& corner, const std::string& size,
                        const std::string& extra) {
        return Object("<Name>" + name + "</Name><Type>" + std::to_string(kind) + "</Type><Property><Left>" + corner +
                      "</Left><Top>" + corner + "</Top><Width>" + size + "</Width><Height>" + size +
                      "</Height><Caption>ab c</Caption>" + extra + "</Property>");
    };
    // "fit" adds its INT_MAX padding to the caption's size, and "wrap" has a negative size. "wrap"
    // also names "fit" as its follower, so the sum that places a follower is tried with INT_MAX
    // padding too.
    const std::string file = Layout(
        "<Objects>" + at("far", 2, max, max, "") + at("near", 2, min, max, "") +
        at("fit", 10, max, "4", "<AutoSize>true</AutoSize><FitCaptionPadding>" + max + "</FitCaptionPadding>") +
        at("wrap", 10, "0", min, "<CaptionAutoWrap>true</CaptionAutoWrap><FitCaptionPadding>" + min +
                                     "</FitCaptionPadding><FollowLabelName>fit</FollowLabelName><FollowPadding>" +
                                     max + "</FollowPadding>") +
        at("box", 3, max, max, "<CaptionPadding>" + max + "</CaptionPadding>") + at("list", 8, max, max, "") +
        at("memo", 9, min, max, "<Lines>a</Lines>") + at("edit", 11, max, max, "<Text>x</Text>") + "</Objects>");
    ASSERT_TRUE(project_->LoadXml(file));
    project_->MoveTo(7, -3);
    // "far" would go to INT_MAX + 7 and "near" to INT_MIN - 3; each has to stay at its limit.
    EXPECT_EQ(project_->FindObject("far")->GetControl()->Left, INT_MAX);
    EXPECT_EQ(project_->FindObject("near")->GetControl()->Top, INT_MIN);
    project_->AttachToDesktop();
    for (::DesignerObject* object : project_->Objects) object->GetControl()->Update();
    EXPECT_EQ(project_->FindObject("fit")->GetControl()->Width, INT_MAX);
    // The pointer visits both ends and the middle, so hit testing compares extreme positions with
    // edges that are themselves sums at the limit.
    for (int x : {INT_MIN, 0, INT_MAX}) {
        desktop_->OnMouseMove(x, x);
        desktop_->OnButtonDown(0, x, x);
        desktop_->OnButtonUp(0, x, x);
    }
    desktop_->DrawFrame();
    // Here the difference itself overflows: from 7 to INT_MIN is INT_MIN - 7, which has to
    // saturate before it is added to a control's Left.
    project_->MoveTo(INT_MIN, INT_MAX);
    EXPECT_EQ(project_->FindObject("near")->GetControl()->Left, INT_MIN);
}

}  // namespace suite
}  // namespace
