// WinForm on the in-memory window backend.
#include <gtest/gtest.h>

#include <vector>

#include "plat/editor.h"
#include "plat/fake.h"
#include "plat/ui_queue.h"
#include "plat/widgets.h"
#include "winform/WinForm.h"

namespace {

struct Seen {
    std::uint32_t message;
    plat::WParam wParam;
    plat::LParam lParam;
};

// A form that records its messages and counts its deletions.
class ProbeForm : public WinForm {
public:
    // The kind doubles as the window class name, so two probes of the same kind share one class
    // registration.
    explicit ProbeForm(std::string kind = "ProbeForm", plat::ColorRef color = plat::Rgb(1, 1, 1))
        : kind_(std::move(kind)), color_(color) {}
    ~ProbeForm() override { ++deleted; }
    std::string ClassName() const override { return kind_; }
    plat::ColorRef BackgroundColor() const override { return color_; }
    plat::LResult WndProc(std::uint32_t m, plat::WParam w, plat::LParam l) override {
        // Recorded before the base class sees the message: handling WM_CLOSE may delete this form,
        // and touching seen after that would use freed memory.
        seen.push_back(Seen{m, w, l});
        return WinForm::WndProc(m, w, l);
    }
    bool Saw(std::uint32_t m) const {
        for (const Seen& s : seen)
            if (s.message == m) return true;
        return false;
    }
    std::vector<Seen> seen;
    // Static, so the count can still be read once the forms are gone. SetUp sets it back to zero
    // for each test.
    static inline int deleted = 0;

private:
    std::string kind_;
    plat::ColorRef color_;
};

class WinFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::fake::Reset();
        ProbeForm::deleted = 0;
    }
    void TearDown() override {
        // Fetches the list again after each Close, because closing takes the form out of it and
        // may delete the form, leaving an older copy with a dangling pointer.
        for (auto forms = WinForm::Forms(); !forms.empty(); forms = WinForm::Forms()) forms.back().second->Close();
        // Closing the last form can queue WM_QUIT. Pumping here uses it up before the backend is
        // reset.
        plat::PumpMessages();
        plat::fake::Reset();
    }
    // The form is made on the heap and has no owner in the test: by default it deletes itself on
    // Close, at the latest in TearDown. The check is an EXPECT because an ASSERT needs a function
    // that returns void.
    static ProbeForm* NewTop(int preset = 2) {
        auto* form = new ProbeForm();
        EXPECT_TRUE(form->Create(plat::kNoWindow, preset));
        return form;
    }
};

TEST_F(WinFormTest, CreateRegistersTheFormAndSendsItsOwnCreate) {
    ProbeForm* form = NewTop();
    ASSERT_NE(form->Handle(), plat::kNoWindow);
    EXPECT_EQ(WinForm::FromHandle(form->Handle()), form);
    ASSERT_FALSE(form->seen.empty());
    EXPECT_EQ(form->seen.front().message, plat::WM_CREATE);
    // A zero lParam marks the form's own WM_CREATE. The native message on Windows carries a
    // pointer to the creation data there, so a handler in a form must not read through it.
    EXPECT_EQ(form->seen.front().lParam, 0);
    EXPECT_EQ(form->GetText(), "ProbeForm");
    // Creating a form does not show it; that takes a call to Show.
    EXPECT_FALSE(form->IsVisible());
    const std::uint32_t style = plat::GetWindowStyle(form->Handle());
    EXPECT_EQ(style & (plat::WS_POPUP | plat::WS_BORDER), plat::WS_POPUP | plat::WS_BORDER);
}

TEST_F(WinFormTest, PresetsGiveTheirStylesAndPlaces) {
    plat::fake::SetWorkArea({0, 0, 1920, 1040});
    ProbeForm* popup = NewTop(2);
    // height 1040 * 4 / 5 + 1 = 833, width 833 * 16 / 9 = 1480, centred
    EXPECT_EQ(plat::GetWindowRect(popup->Handle()), (plat::Rect{220, 103, 1700, 936}));

    ProbeForm* overlapped = NewTop(0);
    EXPECT_EQ(plat::GetWindowStyle(overlapped->Handle()) & plat::WS_OVERLAPPEDWINDOW, plat::WS_OVERLAPPEDWINDOW);
    EXPECT_EQ(plat::GetWindowExStyle(overlapped->Handle()), plat::WS_EX_APPWINDOW);

    auto* child = new ProbeForm();
    // The same preset 2 that made a popup above: it is the parent that turns the form into a
    // child.
    ASSERT_TRUE(child->Create(popup->Handle(), 2));
    EXPECT_TRUE(plat::GetWindowStyle(child->Handle()) & plat::WS_CHILD);
    EXPECT_EQ(plat::GetParent(child->Handle()), popup->Handle());
}

// The login dialog is 712 pixels high at 96 dpi: on a 1000 by 650 screen,
// centred, its close button lay above the screen's top edge.
TEST_F(WinFormTest, AWindowLargerThanTheWorkAreaKeepsItsTopLeftCornerOnIt) {
    plat::fake::SetWorkArea({0, 30, 1000, 650});
    // The area is 1000 wide and 620 high, starting at y = 30. Across, (1000 - 540) / 2 = 230.
    // Down, 30 + (620 - 712) / 2 = -16 would lie above the area, so the top edge, 30, is used.
    EXPECT_EQ(CentredInWorkArea(540, 712), (plat::Point{230, 30}));
    // Too wide this time: (1000 - 1200) / 2 = -100 becomes 0, while the height fits and gives 30 +
    // (620 - 400) / 2 = 140.
    EXPECT_EQ(CentredInWorkArea(1200, 400), (plat::Point{0, 140}));
    EXPECT_EQ(CentredInWorkArea(400, 300), (plat::Point{300, 190}));
}

// A dialog opens over the middle of its owner as long as it stays on the work
// area: over an owner near or past an edge it is moved in from that edge.
TEST_F(WinFormTest, CentringOnAnOwnerKeepsTheWindowOnTheWorkArea) {
    plat::fake::SetWorkArea({0, 30, 1000, 650});
    struct Case {
        const char* what;
        plat::Rect owner;
        plat::Point expected;
    };
    // For a window of 200 by 150. The first owner has its middle at (300, 250), which gives (200,
    // 175). The second would give (1000, 625) and is moved in to 1000 - 200 = 800 and 650 - 150 =
    // 500. The third would give (-200, -125) and is moved to the area's corner. The last owner is
    // larger than the area, but its middle is on it, so nothing is moved.
    const Case cases[] = {
        {"owner inside", {100, 100, 500, 400}, {200, 175}},
        {"owner past the right and bottom edges", {800, 500, 1400, 900}, {800, 500}},
        {"owner past the left and top edges", {-300, -200, 100, 100}, {0, 30}},
        {"owner larger than the work area", {-100, 0, 1100, 700}, {400, 275}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CentredOn(c.owner, 200, 150), c.expected);
    }
    // Keeping the right and bottom edges in would ask for x = 1000 - 1200 = -200 and y = 650 - 700
    // = -50. The left and top edges win, so the corner stays in reach.
    EXPECT_EQ(CentredOn({0, 0, 100, 100}, 1200, 700), (plat::Point{0, 30})) << "larger than the work area";
}

TEST_F(WinFormTest, FailedCreationRegistersNothing) {
    // On the stack, which works because a form whose creation fails is not in the list and so is
    // not closed or deleted by TearDown.
    ProbeForm form;
    EXPECT_FALSE(form.Create(123456789, 2));  // no such parent
    EXPECT_TRUE(WinForm::Forms().empty());
    EXPECT_EQ(form.Handle(), plat::kNoWindow);
}

TEST_F(WinFormTest, SecondFormOfAKindUsesTheFirstRegistration) {
    auto* first = new ProbeForm("Kind", plat::Rgb(10, 20, 30));
    auto* second = new ProbeForm("Kind", plat::Rgb(99, 99, 99));
    ASSERT_TRUE(first->Create(plat::kNoWindow, 2));
    ASSERT_TRUE(second->Create(plat::kNoWindow, 2));
    plat::fake::Paint(second->Handle());
    // The background belongs to the window class, and the first form registered it. The second
    // form's own colour is not used.
    EXPECT_EQ(plat::fake::Native(second->Handle())->lastErase, plat::Rgb(10, 20, 30));
}

TEST_F(WinFormTest, ClientSizeOfTheThinBorderedPopup) {
    ProbeForm* form = NewTop(2);
    int w = 1600, h = 900;
    form->SetClientSize(w, h);
    EXPECT_EQ(w, 1600);
    EXPECT_EQ(h, 900);
    plat::Rect r;
    form->GetWindowRect(r);
    // The border takes one pixel on each side, so a client area of 1600 by 900 needs a window of
    // 1602 by 902.
    EXPECT_EQ(r.Width(), 1602);
    EXPECT_EQ(r.Height(), 902);
}

TEST_F(WinFormTest, SetBoundsWithoutSizeMovesAndKeepsTheSize) {
    ProbeForm* top = NewTop();
    auto* child = new ProbeForm();
    ASSERT_TRUE(child->Create(top->Handle(), 2));
    child->SetBounds(0, 0, 300, 200);
    // A width and height of zero mean "keep the size", not "make it empty".
    child->SetBounds(40, 50, 0, 0);
    int w = 0, h = 0;
    child->GetClientSize(w, h);
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 200);
    // The position counts from the parent's client area, and 40 + 300 and 50 + 200 give the far
    // corner. Window and client size are equal, so the child has no border.
    EXPECT_EQ(plat::fake::Native(child->Handle())->window, (plat::Rect{40, 50, 340, 250}));
}

TEST_F(WinFormTest, StylePresetsKeepOnlyTheChildAndClipBits) {
    ProbeForm* form = NewTop(2);
    form->SetStyle(1);
    const std::uint32_t style = plat::GetWindowStyle(form->Handle());
    EXPECT_EQ(style & plat::WS_CAPTION, plat::WS_CAPTION);
    EXPECT_FALSE(style & plat::WS_POPUP);
    EXPECT_TRUE(style & plat::WS_VISIBLE);  // SetStyle shows the window
    form->SetPosition(100, 100);
    form->SetStyle(2);
    // Preset 2 also moves the window, so the position set just before is lost.
    EXPECT_EQ(plat::GetWindowRect(form->Handle()).left, 0);
    form->SetStyle(7);  // unknown presets change nothing
    // An exact comparison: the popup and border bits that Create set for its preset 2 are gone.
    // The same number therefore means one style to Create and another to SetStyle.
    EXPECT_EQ(plat::GetWindowStyle(form->Handle()), plat::WS_VISIBLE | plat::WS_CLIPSIBLINGS | plat::WS_CLIPCHILDREN);
}

TEST_F(WinFormTest, OperationsWithoutAWindowDoNothing) {
    ProbeForm form;
    int w = 5, h = 6;
    form.Show(true);
    form.SetBounds(1, 2, 3, 4);
    form.SetClientSize(w, h);
    form.SetTitle("x");
    form.Restore();
    // Leaves both values as they were, so a caller that may have no window must set them
    // beforehand.
    form.GetClientSize(w, h);
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 6);
    // The form is on the stack, so a WM_CLOSE that went on to delete it would crash here.
    EXPECT_EQ(form.WndProc(plat::WM_CLOSE, 0, 0), 0);
    EXPECT_FALSE(form.IsVisible());
}

TEST_F(WinFormTest, DpiScalingUsesTheWindowsDpi) {
    plat::fake::SetDpi(144);
    ProbeForm* form = NewTop();
    EXPECT_EQ(form->Dpi(), 144);
    // Sizes are given for 96 dpi: 20 * 144 / 96 = 30.
    EXPECT_EQ(form->ScaleForDpi(20), 30u);
    EXPECT_EQ(form->ScaleForDpi(40), 60u);

    plat::fake::SetDpi(0);  // the backend cannot tell: stays 96
    ProbeForm* plain = NewTop();
    EXPECT_EQ(plain->Dpi(), 96);
    EXPECT_EQ(plain->ScaleForDpi(37), 37u);
}

TEST_F(WinFormTest, CloseOfAFormNotInTheListDoesNothing) {
    ProbeForm form;  // never created
    form.deleteOnClose = false;
    form.Close();
    form.Close();
    EXPECT_EQ(ProbeForm::deleted, 0);
    // The list of forms is empty here, yet no WM_QUIT is queued: only a form that was in the list
    // can end the program by closing.
    EXPECT_EQ(plat::PendingMessageCount(), 0u);
}

TEST_F(WinFormTest, ClosingAnOrdinaryFormLeavesTheProgramRunning) {
    ProbeForm* a = NewTop();
    // A second form keeps the list from running empty, since closing the last one would quit.
    NewTop();
    // Kept because Close deletes the form, after which its Handle may not be called.
    const plat::WindowId window = a->Handle();
    a->Close();
    EXPECT_EQ(ProbeForm::deleted, 1);
    EXPECT_FALSE(plat::IsWindow(window));
    EXPECT_EQ(WinForm::FromHandle(window), nullptr);
    EXPECT_FALSE(plat::PumpMessages());
}

TEST_F(WinFormTest, ClosingTheMainFormClosesTheOthersAndQuits) {
    NewTop();
    ProbeForm* main = NewTop();
    NewTop();
    main->isMainForm = true;
    // Lets the test read the main form after Close; in return it has to delete the form itself at
    // the end.
    main->deleteOnClose = false;
    EXPECT_EQ(WinForm::GetMainForm(), main);
    main->Close();
    // The main form loses its window within Close, while the others go when their posted messages
    // are pumped.
    EXPECT_EQ(main->Handle(), plat::kNoWindow);
    EXPECT_TRUE(plat::PumpMessages());  // WM_CLOSE to the others, then WM_QUIT
    EXPECT_TRUE(WinForm::Forms().empty());
    // Counts the two other forms, as the main one is still to be deleted below.
    EXPECT_EQ(ProbeForm::deleted, 2);
    delete main;
}

TEST_F(WinFormTest, ClosingTheLastFormQuitsOnlyWhenAsked) {
    ProbeForm* keep = NewTop();
    keep->quitWhenLast = false;
    keep->Close();
    EXPECT_FALSE(plat::PumpMessages());
    // Left at its default, quitWhenLast is on.
    ProbeForm* last = NewTop();
    last->Close();
    EXPECT_TRUE(plat::PumpMessages());
}

TEST_F(WinFormTest, WmCloseRunsCloseAndTheFormMayDeleteItself) {
    ProbeForm* form = NewTop();
    NewTop();
    const plat::WindowId window = form->Handle();
    // Messages are addressed to the window id and not to the form, so one that outlives its form
    // finds no window and reaches no freed object.
    plat::PostMessage(window, plat::WM_CLOSE, 0, 0);
    plat::PostMessage(window, plat::WM_APP, 0, 0);  // arrives after the form is gone: dropped
    EXPECT_FALSE(plat::PumpMessages());
    EXPECT_EQ(ProbeForm::deleted, 1);
    EXPECT_FALSE(plat::IsWindow(window));
}

TEST_F(WinFormTest, DeletingAFormDirectlyLeavesTheListAndDestroysTheWindow) {
    NewTop();
    auto* form = NewTop();
    const plat::WindowId window = form->Handle();
    // Bypasses Close, so the destructor alone has to take the form off the list and destroy its
    // window. Otherwise FromHandle would return a dangling pointer.
    delete form;
    EXPECT_EQ(WinForm::FromHandle(window), nullptr);
    EXPECT_FALSE(plat::IsWindow(window));
}

TEST_F(WinFormTest, MainFormLookupPrefersTheMarkedForm) {
    EXPECT_EQ(WinForm::GetMainForm(), nullptr);
    EXPECT_EQ(WinForm::GetMainWindow(), plat::kNoWindow);
    ProbeForm* first = NewTop();
    ProbeForm* second = NewTop();
    // With no form marked, the one created first stands in as the main form.
    EXPECT_EQ(WinForm::GetMainForm(), first);
    second->isMainForm = true;
    EXPECT_EQ(WinForm::GetMainWindow(), second->Handle());
}

TEST_F(WinFormTest, ShowBringsTheFormForwardAndFocusesIt) {
    ProbeForm* form = NewTop();
    form->Show(true);
    EXPECT_TRUE(form->IsVisible());
    EXPECT_EQ(plat::GetFocus(), form->Handle());
    EXPECT_EQ(plat::GetActiveWindow(), form->Handle());
    form->Show(false);
    EXPECT_FALSE(form->IsVisible());
}

TEST_F(WinFormTest, RegionsCutTheWindow) {
    ProbeForm* form = NewTop();
    form->SetBounds(0, 0, 200, 100);  // client 198 x 98 inside the thin border
    EXPECT_EQ(SetInsetRegion(form->Handle(), 1), 1);
    // With an inset of 1, one pixel goes at the left and right and two at the top and bottom of
    // the 198 by 98 client area: 198 - 1 = 197 and 98 - 2 = 96.
    EXPECT_EQ(plat::fake::Native(form->Handle())->region, (plat::Rect{1, 2, 197, 96}));
    SetRoundRegion(form->Handle(), 20);
    // Covers the whole 200 by 100 window, border included, and reaches one pixel past it on the
    // right and bottom.
    EXPECT_EQ(plat::fake::Native(form->Handle())->region, (plat::Rect{0, 0, 201, 101}));
    EXPECT_EQ(plat::fake::Native(form->Handle())->regionCorner, 20);
    EXPECT_EQ(SetInsetRegion(987654, 1), 0);
    EXPECT_FALSE(UseDarkTitleBar(form->Handle()));
}

class RecordingPainter : public plat::ItemPainter {
public:
    void FillRoundRect(const plat::Rect& r, int cw, int ch, plat::ColorRef fill, plat::ColorRef) override {
        filled = r;
        // Packs both corner sizes into one number, so 10 by 10 is checked as 1010.
        corner = cw * 100 + ch;
        fillColor = fill;
    }
    void DrawCenteredText(const plat::Rect&, const std::string& utf8, plat::ColorRef color) override {
        text = utf8;
        textColor = color;
    }
    // A plain button needs neither images nor menu text, so a call to either fails the test.
    void DrawImage(const plat::Rect&, const std::string&) override { ADD_FAILURE() << "no image expected"; }
    void FillText(const plat::Rect&, int, int, const std::string&, plat::ColorRef, plat::ColorRef) override {
        ADD_FAILURE() << "no menu text expected";
    }
    plat::Rect filled;
    int corner = 0;
    plat::ColorRef fillColor = 0, textColor = 0;
    std::string text;
};

TEST_F(WinFormTest, DialogColorsAndOwnerDrawnButtons) {
    struct Case {
        std::uint32_t message;
        bool background;
        plat::ColorRef brush;
    };
    const Case cases[] = {
        {plat::WM_CTLCOLOREDIT, true, 0xEBE5E5},
        {plat::WM_CTLCOLORDLG, true, 0xFFFFFF},
        {plat::WM_CTLCOLORSTATIC, true, 0xFFFFFF},
        {plat::WM_CTLCOLORBTN, false, 0xFFFFFF},
    };
    for (const Case& c : cases) {
        // Fresh for each message, so a value left by the previous case cannot pass for this one.
        plat::ControlColors colors;
        EXPECT_NE(DialogColorProc(1, c.message, reinterpret_cast<plat::WParam>(&colors), 0), 0);
        EXPECT_EQ(colors.brush, c.brush) << c.message;
        EXPECT_EQ(colors.setBackground, c.background) << c.message;
        // The button case leaves the background unset, and its text colour is not checked.
        if (c.background) {
            EXPECT_EQ(colors.text, 0x612B29u) << c.message;
        }
    }

    RecordingPainter painter;
    plat::DrawItem item;
    item.controlType = plat::ODT_BUTTON;
    item.rect = {0, 0, 80, 30};
    item.text = "登入";
    item.painter = &painter;
    // The item travels as a pointer in lParam, whereas the colours above came in wParam. A result
    // of 1 says the button was drawn.
    EXPECT_EQ(DialogColorProc(1, plat::WM_DRAWITEM, 7, reinterpret_cast<plat::LParam>(&item)), 1);
    EXPECT_EQ(painter.fillColor, 0xCA5E5Au);
    EXPECT_EQ(painter.corner, 1010);
    EXPECT_EQ(painter.text, "登入");
    EXPECT_EQ(painter.textColor, 0xFFFFFFu);

    item.controlType = 1;  // not a button
    EXPECT_EQ(DialogColorProc(1, plat::WM_DRAWITEM, 7, reinterpret_cast<plat::LParam>(&item)), 0);
    EXPECT_EQ(DialogColorProc(1, plat::WM_PAINT, 0, 0), 0);
}

TEST_F(WinFormTest, GetTextReadsWhatA260CharacterBufferHolds) {
    ProbeForm* form = NewTop();
    std::string longTitle;
    for (int i = 0; i < 300; ++i) longTitle += "策";
    form->SetTitle(longTitle);
    // Of the 260 places one is for the terminator, leaving 259 UTF-16 units. This character takes
    // one unit but three bytes of UTF-8, hence 259 * 3 = 777 bytes.
    EXPECT_EQ(form->GetText(), longTitle.substr(0, 259 * 3));
    std::string pairs(258, 'a');
    pairs += "\xF0\x9F\x98\x80";  // a character of two UTF-16 units that does not fit
    form->SetTitle(pairs);
    // The title has 258 + 2 = 260 units, one too many. Cutting at 259 would leave half a pair, so
    // the last character is dropped whole.
    EXPECT_EQ(form->GetText(), std::string(258, 'a'));
}

TEST_F(WinFormTest, FormWindowProcFallsBackForUnknownWindows) {
    EXPECT_EQ(FormWindowProc(424242, plat::WM_APP, 0, 0), 0);
}

// A form around a native control: its window is made as that kind, and the
// control reports to the parent form.
class EditorProbe : public ProbeForm {
public:
    EditorProbe() : ProbeForm("EditorProbe") {}
    plat::NativeKind WindowKind() const override { return plat::NativeKind::Editor; }
};

TEST_F(WinFormTest, FormsOfANativeKindHoldItsControl) {
    ProbeForm* host = NewTop();
    auto* editor = new EditorProbe();
    ASSERT_TRUE(editor->Create(host->Handle(), 2));
    EXPECT_EQ(plat::GetNativeKind(editor->Handle()), plat::NativeKind::Editor);
    EXPECT_EQ(plat::GetClassName(editor->Handle()), "EditorProbe");
    ASSERT_TRUE(plat::EditorSetText(editor->Handle(), "x = 1"));
    // Setting the text raises the change notice at once, without pumping, and it goes to the
    // parent, with the code in the high word of wParam.
    EXPECT_EQ(host->seen.back().message, plat::WM_COMMAND);
    EXPECT_EQ(plat::HighWord(host->seen.back().wParam), plat::EN_CHANGE);

    plat::fake::SetEditorAvailable(false);
    auto* missing = new EditorProbe();
    EXPECT_FALSE(missing->Create(host->Handle(), 2));
    EXPECT_EQ(WinForm::FromHandle(missing->Handle()), nullptr);
    // Deleted by hand: the failed Create left it out of the list, so TearDown would not find it.
    delete missing;
}

}  // namespace
