// Designer objects and the control factory: kinds, collected property lists,
// property lookup, the layout element reader and the ownership of the
// desktop manager's panels.
#include "Lumo/support/ControlTestSupport.h"
#include "controls/Edit.h"
#include "controls/HTMLViewer.h"
#include "controls/RichEdit.h"
#include "controls/Memo.h"
#include "controls/BitButton.h"
#include "controls/BitCheckBox.h"
#include "controls/Animation.h"
#include "controls/BitLabel.h"
#include "controls/BitPanel.h"
#include "controls/ListBox.h"
#include "controls/ScrollBar.h"
#include "controls/TrackBar.h"
#include "controls/Marquee.h"
#include "controls/Picture.h"
#include "controls/PopupMenu.h"
#include "json/JsonNode.h"

namespace {
namespace suite {

// Inside this namespace the fixture's name hides the global class, so the tests write
// ::DesignerObject for the object under test.
class DesignerObject : public ControlTest {};

// A cast to Kind also succeeds for classes derived from it, so the tests compare the class name as
// well. Each instantiation is a plain function that fits the table's function pointer; a null
// control gives false.
template <typename Kind>
bool IsA(::ControlBase* control) {
    return dynamic_cast<Kind*>(control) != nullptr;
}

TEST_F(DesignerObject, FactoryMakesEachLandedKind) {
    struct Case {
        int kind;
        bool (*isKind)(::ControlBase*);
        const char* className;
    };
    const Case cases[] = {
        {0, IsA<::Button>, "RZ_Button"},           {1, IsA<::BitButton>, "RZ_BitButton"},
        {2, IsA<::Panel>, "RZ_Panel"},             {3, IsA<::BitPanel>, "RZ_BitPanel"},
        {4, IsA<::CheckBox>, "RZ_CheckBox"},       {5, IsA<::BitCheckBox>, "RZ_BitCheckBox"},
        {6, IsA<::ScrollBar>, "RZ_Scrollbar"},     {7, IsA<::TrackBar>, "RZ_Trackbar"},
        {8, IsA<::ListBox>, "RZ_Listbox"},         {9, IsA<::Memo>, "RZ_Memo"},
        {10, IsA<::Label>, "RZ_Label"},
        {11, IsA<::Edit>, "RZ_Edit"},
        {12, IsA<::Picture>, "RZ_Picture"},
        {13, IsA<::RichEdit>, "RZ_RichEdit"},
        {14, IsA<::PopupMenu>, "RZ_PopupMenu"},
        {15, IsA<::BitLabel>, "RZ_BitLabel"},
        {16, IsA<::Marquee>, "RZ_Marquee"},
        {17, IsA<::HTMLViewer>, "RZ_HTMLViewer"},
        {18, IsA<::Animation>, "RZ_Animation"},
    };
    for (const Case& c : cases) {
        ::DesignerObject object(nullptr, c.kind, "n");
        ASSERT_NE(object.GetControl(), nullptr) << c.kind;
        EXPECT_TRUE(c.isKind(object.GetControl())) << c.kind;
        EXPECT_EQ(object.Properties[0].Text, c.className);
        EXPECT_EQ(object.GetControl()->Desktop, nullptr);  // made detached
    }
    // The table's kinds run from 0 to 18, so -1 and 19 are the nearest values outside it. Such an
    // object has neither a control nor properties, so GetControl() has to be checked before use.
    for (int kind : {-1, 19, 1000}) {
        ::DesignerObject object(nullptr, kind, "n");
        EXPECT_EQ(object.GetControl(), nullptr) << kind;
        EXPECT_TRUE(object.Properties.empty()) << kind;
    }
}

TEST_F(DesignerObject, CollectedListStartsWithClassTypeNameAndCommonProperties) {
    ::DesignerObject object(nullptr, 3, "backdrop");
    // Stops the test here if the list is short, since lines.begin() + 6 below would run past the
    // end.
    ASSERT_GE(object.Properties.size(), 6u);
    const std::vector<std::string> lines = PropertyLines(object.Properties);
    const std::vector<std::string> head(lines.begin(), lines.begin() + 6);
    // The number after the colon goes with the property, not with the control's kind: Name ends in
    // 3 as ClassType does, while Left ends in 0.
    EXPECT_EQ(head, (std::vector<std::string>{"ClassType=RZ_BitPanel:3", "Name=backdrop:3", "Left=0:0", "Top=0:0",
                                              "Width=0:0", "Height=0:0"}));
    // The result is an index into Properties, with -1 for no match, so it must be checked before
    // it is used as a subscript.
    EXPECT_EQ(object.FindProperty("Name"), 1);
    EXPECT_EQ(object.FindProperty("name"), -1);  // case matters
    EXPECT_EQ(object.FindProperty("Missing"), -1);
}

// This constructor takes a ready control with the kind beside it, so a number that names no class
// can reach the object. The class name is then empty text, and the list is still collected.
TEST_F(DesignerObject, KindOutsideTheTableNeverIndexesTheNames) {
    ::DesignerObject object(nullptr, new ::Panel, 99, "odd");
    EXPECT_EQ(object.Properties[0].Text, "");
    JsonNode element;
    ASSERT_TRUE(element.ReadXmlText("<Object><Type>99</Type><Name>renamed</Name></Object>"));
    object.ReadXml(element);
    EXPECT_EQ(object.GetName(), "renamed");
    EXPECT_EQ(object.GetType(), 99);  // 99 is not taken as a kind
    // A type from the table is accepted and replaces the stored 99, so the refusal above depends
    // on the value read, not on the one held.
    ASSERT_TRUE(element.ReadXmlText("<Object><Type>2</Type></Object>"));
    object.ReadXml(element);
    EXPECT_EQ(object.GetType(), 2);
}

TEST_F(DesignerObject, ReadXmlSetsValuesAndAppliesThem) {
    ::DesignerObject object(nullptr, 0, "");
    JsonNode element;
    ASSERT_TRUE(element.ReadXmlText(
        "<Object><Name>ok</Name><Property>"
        "<Caption>Hello</Caption><Left>12</Left><Left>14</Left><ClassType>RZ_Memo</ClassType>"
        "<Unknown>1</Unknown><Visible>1</Visible>"
        "<Font><Size>16</Size></Font>"
        "</Property></Object>"));
    object.ReadXml(element);
    // The cast holds because the object was made with kind 0, which the factory turns into a
    // Button.
    auto& button = *static_cast<::Button*>(object.GetControl());
    EXPECT_EQ(object.GetName(), "ok");
    EXPECT_EQ(button.Caption, "Hello");
    EXPECT_EQ(button.Left, 14);  // the later element wins
    EXPECT_FALSE(button.Visible);  // only "true" is true
    // The element asked for RZ_Memo, but the class name stays that of the control already made.
    EXPECT_EQ(object.Properties[0].Text, "RZ_Button");
    // A font element gives the defaults for what it leaves out.
    EXPECT_EQ(button.Font.Size, 16);
    // Only Size is in the element, so alignment and face come from a default font.
    EXPECT_EQ(button.Font.HAlign, 0);
    EXPECT_EQ(button.Font.Face, "");
}

// The inner block destroys the wrapper before the checks run. The panel belongs to the desktop
// manager, so it must still be attached and keep its width of 640.
TEST_F(DesignerObject, WrapperOfTheDesktopPanelLeavesItAlive) {
    {
        ::DesignerObject wrapper(nullptr, desktop_->GetDesktopPanel(), 3, "Desktop");
        wrapper.Desktop = desktop_.get();
    }
    EXPECT_TRUE(desktop_->IsAttached(desktop_->GetDesktopPanel()));
    EXPECT_EQ(desktop_->GetDesktopPanel()->Width, 640);
}

}  // namespace suite
}  // namespace
