// The stock group editor on its real layout (win32/res/stockgroupeditui.xml)
// over a WickCenter with a settings file in the test folder and a small
// code-to-name table: loading, groups, rename, search, add, import, delete,
// OK writing back (unknown codes kept, a failed save reported) and Cancel
// leaving everything as it was.
#include "support/ScreenHarness.h"

#include "controls/BitCheckBox.h"
#include "controls/CheckBox.h"
#include "controls/ControlBase.h"
#include "controls/Edit.h"
#include "controls/ListBox.h"
#include "controls/ScrollBar.h"
#include "desktop/DesktopManager.h"
#include "globals/ProgramValues.h"
#include "plat/dialog.h"
#include "plat/fake.h"
#include "screens/StockGroupEditUI.h"
#include "text/TextConvert.h"
#include "wickcenter/StockNameTable.h"
#include "wickcenter/WickCenter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <regex>
#include <sstream>

namespace {

using testsupport::GlyphOf;
using testsupport::PictureFits;
using testsupport::ScreenHarness;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream whole;
    whole << in.rdbuf();
    return whole.str();
}

class StockGroupEditUi : public ::testing::Test {
protected:
    void SetUp() override {
        plat::fake::Reset();
        harness_.MakeFolderCurrent();
        harness_.Start();
        const std::string table = harness_.Folder().Path("names.json");
        std::ofstream(table) << R"({"Data":[["0050","元大台灣50"],["2330","台積電"],["2317","鴻海"]]})";
        ASSERT_TRUE(ProgramStockNames().LoadFile(table));
        center_.settingsPath = harness_.Folder().Path("tarnwick.xml");
        AddGroup("長期", {"2330", "0050"}, true);
        AddGroup("電子", {"2317"}, false);
        ASSERT_TRUE(center_.SaveSettings());
    }
    void TearDown() override { plat::fake::Reset(); }

    void AddGroup(const std::string& name, std::vector<std::string> codes, bool checked) {
        auto* group = new WickCenter::StockGroup();
        group->name = name;
        group->stockList.items = std::move(codes);
        group->checked = checked;
        center_.stockGroups.Append(group);
        group->Release();
    }
    StockGroupEditUI* Open(const std::string& layout = {}) {
        if (!layout.empty()) std::ofstream(harness_.Folder().Path("stockgroupeditui.xml")) << layout;
        auto* screen = new StockGroupEditUI();
        if (!screen->Load(true)) return nullptr;
        harness_.Tick();
        return screen;
    }
    static std::vector<std::string> Texts(const StockGroupEditUI& screen) {
        std::vector<std::string> texts;
        for (const auto& entry : screen.GetShownStocks()) {
            if (!entry.deleted) texts.push_back(entry.text);
        }
        return texts;
    }
    static std::vector<std::string> Codes(const WickCenter::StockGroup& group) { return group.stockList.items; }
    // Clicks the template `name` as drawn for row `row` of its list.
    void ClickRow(StockGroupEditUI* screen, const char* name, int row, const char* pitchFrom) {
        const ControlBase* control = screen->GetControl(name);
        const int pitch = screen->GetControl(pitchFrom)->Height;
        harness_.Click(control->Left + control->Width / 2, control->Top + row * pitch + control->Height / 2);
    }
    // The height of every group row.
    static int GroupPitch(const StockGroupEditUI* screen) {
        return screen->GetControl("GroupLinePanel")->Top - screen->GetControl("GroupListPanel")->Top;
    }
    // A screen point of row `row` of the group list, `dx` right of its tick
    // box, half-way down the row.
    static std::pair<int, int> GroupNamePoint(const StockGroupEditUI* screen, int row, int dx) {
        const ControlBase* check = screen->GetControl("GroupCheck");
        const int pitch = GroupPitch(screen);
        return {check->Left + check->Width + dx, screen->GetControl("GroupListPanel")->Top + row * pitch + pitch / 2};
    }
    // Clicks row `row` of the group list between its tick box and its delete icon.
    void ClickGroupName(StockGroupEditUI* screen, int row) {
        const auto [x, y] = GroupNamePoint(screen, row, 40);
        harness_.Click(x, y);
    }
    void ClickGroupRow(StockGroupEditUI* screen, const char* name, int row) {
        const ControlBase* control = screen->GetControl(name);
        const int top = control->Top + row * GroupPitch(screen);
        harness_.Click(control->Left + control->Width / 2, top + control->Height / 2);
    }
    void ClickCentre(StockGroupEditUI* screen, const char* name) {
        const ControlBase* control = screen->GetControl(name);
        harness_.Click(control->Left + control->Width / 2, control->Top + control->Height / 2);
    }
    Edit* EditNamed(StockGroupEditUI* screen, const char* name) { return dynamic_cast<Edit*>(screen->GetControl(name)); }
    std::vector<std::string> Messages() const {
        std::vector<std::string> texts;
        for (const auto& box : plat::fake::MessageBoxes()) texts.push_back(box.text);
        return texts;
    }

    ScreenHarness harness_;
    WickCenter center_{nullptr};
};

TEST_F(StockGroupEditUi, ShowingLoadsTheGroupsAndSelectsTheFirst) {
    StockGroupEditUI* screen = Open();
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->GetGroups().size(), 2u);
    EXPECT_EQ(screen->GetSelected(), screen->GetGroups()[0].get());
    EXPECT_EQ(Texts(*screen), (std::vector<std::string>{"2330 台積電", "0050 元大台灣50"}));
    EXPECT_TRUE(screen->GetControl("HintLabel")->Visible);
    EXPECT_TRUE(screen->GetControl("ImportLabel")->Visible);
    EXPECT_FALSE(screen->GetControl("SearchListBox")->Visible);
    EXPECT_EQ(screen->GetGroups()[1]->top, GroupPitch(screen));
    ClickGroupName(screen, 1);
    EXPECT_EQ(screen->GetSelected(), screen->GetGroups()[1].get());
    EXPECT_EQ(Texts(*screen), (std::vector<std::string>{"2317 鴻海"}));
}

TEST_F(StockGroupEditUi, UnknownCodesKeptOnOk) {
    center_.stockGroups.At(0)->stockList.items = {"9999", "2330", "8888"};
    StockGroupEditUI* screen = Open();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(Texts(*screen), (std::vector<std::string>{"9999", "2330 台積電", "8888"}));
    ClickGroupRow(screen, "GroupCheck", 0);  // a tick is enough to write every group back
    EXPECT_FALSE(screen->GetGroups()[0]->checked);
    ClickCentre(screen, "OkButton");
    EXPECT_FALSE(screen->IsVisible());
    EXPECT_EQ(Codes(*center_.stockGroups.At(0)), (std::vector<std::string>{"9999", "2330", "8888"}));
    EXPECT_FALSE(center_.stockGroups.At(0)->checked);
    EXPECT_NE(ReadAll(center_.settingsPath).find("9999 2330 8888"), std::string::npos);
    EXPECT_TRUE(Messages().empty());
}

TEST_F(StockGroupEditUi, FailedSaveIsReported) {
    center_.settingsPath = harness_.Folder().Path("missing-folder/tarnwick.xml");
    StockGroupEditUI* screen = Open();
    ASSERT_NE(screen, nullptr);
    EditNamed(screen, "NameEdit")->SetText("新群組");
    ClickCentre(screen, "NewGroupButton");
    ClickCentre(screen, "OkButton");
    EXPECT_FALSE(screen->IsVisible());
    ASSERT_EQ(plat::fake::MessageBoxes().size(), 1u);
    const auto& box = plat::fake::MessageBoxes()[0];
    EXPECT_NE(box.text.find(center_.settingsPath), std::string::npos);
    std::string title;
    WideToUtf8(ProgramTitleChars, title);
    EXPECT_EQ(box.caption, title);
    EXPECT_EQ(box.owner, plat::kNoWindow);
    ASSERT_EQ(center_.stockGroups.Size(), 3u);  // kept in memory
    EXPECT_EQ(center_.stockGroups.At(2)->name, "新群組");
}

// The modal loop of a message box delivers the workers' replies, which fill
// WickCenter's lists under their locks: every box the editor shows must find
// both lists free, which another thread checks while the box is open.
TEST_F(StockGroupEditUi, NoListLockIsHeldWhileAMessageBoxIsOpen) {
    std::vector<bool> free;
    std::vector<std::future<void>> takers;  // kept: a blocked taker finishes once the box is gone
    plat::fake::SetMessageBoxResponder([this, &free, &takers](const plat::fake::MessageBoxCall&) {
        takers.push_back(std::async(std::launch::async, [this] {
            CS_LOCK_SCOPE(center_.stockGroups.lock);
            CS_LOCK_SCOPE(center_.selectedStocks.lock);
        }));
        free.push_back(takers.back().wait_for(std::chrono::seconds(2)) == std::future_status::ready);
        return 1;
    });
    auto* stock = new WickCenter::StockInfo();
    stock->code = "2317";
    stock->checked = true;
    center_.selectedStocks.Append(stock);
    stock->Release();
    center_.settingsPath = harness_.Folder().Path("missing-folder/tarnwick.xml");
    StockGroupEditUI* screen = Open();
    ASSERT_NE(screen, nullptr);
    EditNamed(screen, "StockEdit")->SetText("2330");
    ClickCentre(screen, "AddStockButton");  // already in the group
    ClickCentre(screen, "ImportLabel");     // the count
    ClickGroupRow(screen, "GroupDelPanel", 0);
    ClickGroupRow(screen, "GroupDelPanel", 0);
    ClickCentre(screen, "AddStockButton");  // no group selected
    screen->OnImport(nullptr);              // (its label is hidden then)
    ClickCentre(screen, "OkButton");  // the save fails
    EXPECT_EQ(Messages().size(), 5u);
    EXPECT_EQ(free, std::vector<bool>(5, true));
}

TEST_F(StockGroupEditUi, CancelLeavesTheSettingsFileAndWickCenterUntouched) {
    const std::string before = ReadAll(center_.settingsPath);
    StockGroupEditUI* screen = Open();
    ASSERT_NE(screen, nullptr);
    EditNamed(screen, "NameEdit")->SetText("新群組");
    ClickCentre(screen, "NewGroupButton");
    EditNamed(screen, "StockEdit")->SetText("2317");
    ClickCentre(screen, "AddStockButton");
    ClickGroupRow(screen, "GroupDelPanel", 0);
    ClickCentre(screen, "CancelButton");
    EXPECT_FALSE(screen->IsVisible());
    EXPECT_EQ(ReadAll(center_.settingsPath), before);
    ASSERT_EQ(center_.stockGroups.Size(), 2u);
    EXPECT_EQ(Codes(*center_.stockGroups.At(0)), (std::vector<std::string>{"2330", "0050"}));
    screen->SetVisible(true);
    EXPECT_EQ(screen->GetGroups().size(), 2u);
    EXPECT_EQ(Texts(*screen).size(), 2u);
}

TEST_F(StockGroupEditUi, SearchByCodePrefixOrNameOffersMatchesWithoutTypingThem) {
    StockGroupEditUI* screen = Open();
    ASSERT_NE(screen, nullptr);
    Edit* edit = EditNamed(screen, "StockEdit");
    auto* list = dynamic_cast<ListBox*>(screen->GetControl("SearchListBox"));
    edit->SetText("2");
    EXPECT_TRUE(list->Visible);
    EXPECT_EQ(list->Items.items, (std::vector<std::string>{"2317 鴻海", "2330 台積電"}));
    // Each line takes the list's whole width, so code and name both show.
    RenderRect cell;
    ASSERT_TRUE(list->GetItemRect(1, cell));
    EXPECT_EQ(cell.left, 0);
    EXPECT_EQ(cell.right, list->Width);
    edit->SetText("台");
    EXPECT_EQ(list->Items.items, (std::vector<std::string>{"0050 元大台灣50", "2330 台積電"}));
    // One match is offered, and the box keeps what was typed.
    edit->SetText("鴻");
    EXPECT_TRUE(list->Visible);
    EXPECT_EQ(list->Items.items, (std::vector<std::string>{"2317 鴻海"}));
    EXPECT_EQ(edit->Text, "鴻");
    // No match: no empty list over the group's stocks.
    edit->SetText("99");
    EXPECT_FALSE(list->Visible);
    edit->SetText("");
    EXPECT_FALSE(list->Visible);
}

// The member types a code key by key into the focused box: a unique match on
// the way changes nothing of what is typed, and a pick from the list puts the
// caret after the picked line.
TEST_F(StockGroupEditUi, TypedCodeStaysAsTypedAndAPickedLineTakesTheCaretToItsEnd) {
    StockGroupEditUI* screen = Open();
    ASSERT_NE(screen, nullptr);
    Edit* edit = EditNamed(screen, "StockEdit");
    auto* list = dynamic_cast<ListBox*>(screen->GetControl("SearchListBox"));
    ClickCentre(screen, "StockEdit");
    ASSERT_EQ(harness_.Context().GetManager()->GetDesktop()->GetFocusedControl(), edit);
    for (const char* key : {"2", "3", "3", "0"}) harness_.Context().OnChar(key);
    EXPECT_EQ(edit->Text, "2330");
    ClickRow(screen, "StockDelPanel", 0, "StockBasePanel");  // 2330 leaves the group
    ClickCentre(screen, "AddStockButton");
    EXPECT_EQ(Texts(*screen), (std::vector<std::string>{"2330 台積電", "0050 元大台灣50"}));

    ClickCentre(screen, "StockEdit");
    harness_.Context().OnChar("鴻");
    ASSERT_TRUE(list->Visible);
    harness_.Tick();
    harness_.Click(list->Left + list->Width / 2, list->Top + list->ItemHeight / 2);
    EXPECT_EQ(edit->Text, "2317 鴻海");
    EXPECT_FALSE(list->Visible);
    harness_.Context().OnChar("x");
    EXPECT_EQ(edit->Text, "2317 鴻海x");
}

// A long group name ends with an ellipsis before the row's delete icon; a
// short one is drawn whole.
TEST_F(StockGroupEditUi, ALongGroupNameEndsBeforeTheDeleteIcon) {
    const std::string longName = "這是一個名稱非常非常長而且一直寫下去還沒有結束的股票群組名稱測試";
    AddGroup(longName, {}, false);
    StockGroupEditUI* screen = Open();
    ASSERT_NE(screen, nullptr);
    harness_.Tick();
    auto* check = dynamic_cast<CheckBox*>(screen->GetControl("GroupCheck"));
    const ControlBase* del = screen->GetControl("GroupDelPanel");
    ASSERT_NE(check, nullptr);
    ASSERT_NE(del, nullptr);
    // The last row drawn is the long one.
    const std::string caption = check->Caption;
    ASSERT_TRUE(caption.ends_with("...")) << caption;
    EXPECT_TRUE(longName.starts_with(caption.substr(0, caption.size() - 3))) << caption;
    int width = 0, height = 0;
    check->Canvas.Font.CopyFrom(check->Font);
    check->Canvas.MeasureText(caption, width, height);
    ASSERT_GT(width, 0);
    EXPECT_LE(check->Left + check->Width + check->CaptionPadding + width, del->Left);

    screen->GetGroups().back()->name = "短";
    harness_.Tick();
    EXPECT_EQ(check->Caption, "短");
}

TEST_F(StockGroupEditUi, AddingTakesKnownCodesOnceAndAgainAfterRemoval) {
    StockGroupEditUI* screen = Open();
    ASSERT_NE(screen, nullptr);
    Edit* edit = EditNamed(screen, "StockEdit");
    // A code the name table does not know (a whole one, or a prefix of
    // several) is refused with the reason.
    for (const char* unknown : {"9999", "23"}) {
        edit->SetText(unknown);
        ClickCentre(screen, "AddStockButton");
        EXPECT_EQ(Texts(*screen).size(), 2u);
        ASSERT_FALSE(Messages().empty());
        EXPECT_NE(Messages().back().find(std::string("「") + unknown + "」"), std::string::npos) << Messages().back();
    }
    edit->SetText("2330");
    ClickCentre(screen, "AddStockButton");
    EXPECT_EQ(Messages().size(), 3u);
    EXPECT_EQ(Messages().back(), "該股票已經在群組中");
    ClickRow(screen, "StockDelPanel", 0, "StockBasePanel");  // removes 2330
    EXPECT_EQ(Texts(*screen), (std::vector<std::string>{"0050 元大台灣50"}));
    edit->SetText("2330");
    ClickCentre(screen, "AddStockButton");
    EXPECT_EQ(Texts(*screen), (std::vector<std::string>{"2330 台積電", "0050 元大台灣50"}));  // named from the table
    EXPECT_TRUE(edit->Text.empty());
    EXPECT_EQ(Messages().size(), 3u);
}

TEST_F(StockGroupEditUi, NewGroupsAndDeletingTheSelectedOne) {
    StockGroupEditUI* screen = Open();
    ASSERT_NE(screen, nullptr);
    ClickCentre(screen, "NewGroupButton");  // empty name
    EXPECT_EQ(screen->GetGroups().size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EditNamed(screen, "NameEdit")->SetText("同名");
        ClickCentre(screen, "NewGroupButton");
    }
    ASSERT_EQ(screen->GetGroups().size(), 4u);
    EXPECT_EQ(screen->GetSelected(), screen->GetGroups()[3].get());
    EXPECT_TRUE(EditNamed(screen, "NameEdit")->Text.empty());
    EXPECT_TRUE(Texts(*screen).empty());

    ClickGroupName(screen, 0);
    ClickGroupRow(screen, "GroupDelPanel", 0);
    EXPECT_EQ(screen->GetSelected(), nullptr);
    EXPECT_FALSE(screen->GetControl("HintLabel")->Visible);
    EXPECT_FALSE(screen->GetControl("ImportLabel")->Visible);
    EXPECT_TRUE(Texts(*screen).empty());
    ClickCentre(screen, "AddStockButton");
    EXPECT_EQ(Messages(), (std::vector<std::string>{"請先選擇一個群組"}));

    ClickCentre(screen, "OkButton");
    ASSERT_EQ(center_.stockGroups.Size(), 3u);
    EXPECT_EQ(center_.stockGroups.At(0)->name, "電子");
    EXPECT_EQ(center_.stockGroups.At(1)->name, "同名");
    EXPECT_EQ(center_.stockGroups.At(2)->name, "同名");
    EXPECT_NE(center_.stockGroups.At(1)->id, center_.stockGroups.At(2)->id);
    const std::string saved = ReadAll(center_.settingsPath);
    EXPECT_EQ(saved.find("長期"), std::string::npos);
}

// Imported rows read as typed and loaded ones do: code, a space and the name.
TEST_F(StockGroupEditUi, ImportAddsCheckedStocksAndCounts) {
    auto add = [this](const char* code, const char* name, bool checked) {
        auto* stock = new WickCenter::StockInfo();
        stock->code = code;
        stock->name = name;
        stock->checked = checked;
        center_.selectedStocks.Append(stock);
        stock->Release();
    };
    add("2317", "鴻海", true);
    add("2330", "台積電", true);
    add("2454", "聯發科", false);
    StockGroupEditUI* screen = Open();
    ASSERT_NE(screen, nullptr);
    ClickCentre(screen, "ImportLabel");
    EXPECT_EQ(Texts(*screen), (std::vector<std::string>{"2317 鴻海", "2330 台積電", "0050 元大台灣50"}));
    ClickCentre(screen, "ImportLabel");
    EXPECT_EQ(Messages(), (std::vector<std::string>{"已匯入選股清單共1筆。", "已匯入選股清單共0筆。"}));
    EXPECT_EQ(Texts(*screen).size(), 3u);
    ClickCentre(screen, "OkButton");
    screen->SetVisible(true);
    EXPECT_EQ(Texts(*screen), (std::vector<std::string>{"2317 鴻海", "2330 台積電", "0050 元大台灣50"}));
}

TEST_F(StockGroupEditUi, RenameInPlaceWithEnterEscapeOrAPressElsewhere) {
    StockGroupEditUI* screen = Open();
    ASSERT_NE(screen, nullptr);
    Edit* edit = EditNamed(screen, "GroupEdit");
    auto rename = [&](int row) {
        const auto [x, y] = GroupNamePoint(screen, row, 20);
        harness_.DoubleClick(x, y);
    };
    auto* check = dynamic_cast<CheckBox*>(screen->GetControl("GroupCheck"));
    rename(1);
    EXPECT_TRUE(edit->Visible);
    EXPECT_EQ(edit->Text, "電子");
    EXPECT_EQ(screen->GetSelected(), screen->GetGroups()[1].get());
    // The row under the box shows no name of its own while the box is open
    // (the last row drawn is the renamed one).
    harness_.Tick();
    EXPECT_EQ(check->Caption, "");
    edit->SetText("半導體");
    screen->OnGroupEditKey(edit, 13);
    EXPECT_FALSE(edit->Visible);
    EXPECT_EQ(screen->GetGroups()[1]->name, "半導體");
    harness_.Tick();
    EXPECT_EQ(check->Caption, "半導體");

    // Escape (the screen's, as the view sends it) keeps the old name.
    rename(0);
    edit->SetText("不要");
    EXPECT_TRUE(screen->OnEscape());
    EXPECT_FALSE(edit->Visible);
    EXPECT_TRUE(screen->IsVisible());
    EXPECT_EQ(screen->GetGroups()[0]->name, "長期");

    rename(0);
    edit->SetText("短期");
    harness_.Press(10, 10);
    harness_.Release(10, 10);
    EXPECT_FALSE(edit->Visible);
    EXPECT_EQ(screen->GetGroups()[0]->name, "短期");
}

// Double-clicking a group's name opens the editor with the caret at the
// character boundary nearest the pressed pixel, counted from the tick box's
// right edge (fixed metrics: each CJK character of the 16-pixel font is 16
// pixels wide, so "電子" has boundaries at 0, 16 and 32).
TEST_F(StockGroupEditUi, RenameCaretSitsAtThePressedPixel) {
    StockGroupEditUI* screen = Open();
    ASSERT_NE(screen, nullptr);
    Edit* edit = EditNamed(screen, "GroupEdit");
    struct Case {
        int distance;
        int caret;  // byte offset
    };
    for (const Case& c : {Case{4, 0}, Case{8, 0}, Case{9, 3}, Case{24, 3}, Case{25, 6}, Case{200, 6}}) {
        SCOPED_TRACE(c.distance);
        const auto [x, y] = GroupNamePoint(screen, 1, c.distance);
        harness_.DoubleClick(x, y);
        ASSERT_TRUE(edit->Visible);
        EXPECT_EQ(edit->Text, "電子");
        EXPECT_EQ(edit->Caret, c.caret);
        EXPECT_EQ(screen->GetSelected(), screen->GetGroups()[1].get());
        screen->OnEscape();
    }
    // On the tick box or the delete icon a double click renames nothing.
    const auto [onBox, y] = GroupNamePoint(screen, 0, 0);
    harness_.DoubleClick(onBox, y);
    EXPECT_FALSE(edit->Visible);
    harness_.DoubleClick(screen->GetControl("GroupDelPanel")->Left, y);
    EXPECT_FALSE(edit->Visible);
}

// The rename box takes the keyboard with the old name selected, whichever
// order the system reports the double click in (GTK sends the second press
// before the double click, so its release reaches the list): what is typed
// replaces the name and Enter keeps it.
TEST_F(StockGroupEditUi, RenameBoxTakesTheKeysWithTheOldNameSelected) {
    StockGroupEditUI* screen = Open();
    ASSERT_NE(screen, nullptr);
    Edit* edit = EditNamed(screen, "GroupEdit");
    RTContext& view = harness_.Context();
    const auto windowsOrder = [&](int x, int y) { harness_.DoubleClick(x, y); };
    const auto gtkOrder = [&](int x, int y) {
        harness_.Click(x, y);
        harness_.Press(x, y);
        view.OnLButtonDblClk(0, x, y);
        harness_.Release(x, y);
    };
    struct Case {
        std::function<void(int, int)> doubleClick;
        int dx;
        const char* typed;
    };
    for (const Case& c : {Case{windowsOrder, 20, "半導體"}, Case{gtkOrder, 20, "科技"}, Case{gtkOrder, 4, "金融"}}) {
        SCOPED_TRACE(c.typed);
        const std::string old = screen->GetGroups()[1]->name;
        const auto [x, y] = GroupNamePoint(screen, 1, c.dx);
        c.doubleClick(x, y);
        harness_.Tick();
        ASSERT_TRUE(edit->Visible);
        EXPECT_EQ(view.GetFocusedControl(), edit);
        EXPECT_EQ(std::min(edit->SelStart, edit->SelEnd), 0);
        EXPECT_EQ(std::max(edit->SelStart, edit->SelEnd), static_cast<int>(old.size()));
        for (std::size_t i = 0; c.typed[i] != 0; i += 3) view.OnChar(std::string(c.typed + i, 3).c_str());
        view.OnKeyDown(13);
        view.OnKeyUp(13);
        EXPECT_FALSE(edit->Visible);
        EXPECT_EQ(screen->GetGroups()[1]->name, c.typed);
    }
}

TEST_F(StockGroupEditUi, PicturesLoadAndEachRowDrawsItsIcons) {
    StockGroupEditUI* screen = Open();
    ASSERT_NE(screen, nullptr);
    for (const char* name : {"GroupDelPanel", "StockDelPanel", "SearchIconPanel"}) {
        const ControlBase* icon = screen->GetControl(name);
        ASSERT_TRUE(PictureFits(icon, GlyphOf(icon))) << name;
    }
    // The lists' bars: a lavender thumb on a pale track, no arrow buttons.
    for (const char* name : {"ScrollBar", "ScrollBar1"}) {
        auto* bar = dynamic_cast<ScrollBar*>(screen->GetControl(name));
        ASSERT_NE(bar, nullptr) << name;
        EXPECT_EQ(PackRgba(bar->DragBar->Color), PackRgba(ColorRGBA{202 / 255.0f, 198 / 255.0f, 236 / 255.0f, 1.0f}));
        EXPECT_FALSE(bar->MinusButton->Visible);
        EXPECT_FALSE(bar->PlusButton->Visible);
    }
    auto* check = dynamic_cast<BitCheckBox*>(screen->GetControl("GroupCheck"));
    ASSERT_NE(check, nullptr);
    ASSERT_TRUE(PictureFits(check, check->Box.Image));
    ASSERT_TRUE(PictureFits(check, check->Mark.Image));
    harness_.Device().ClearCalls();
    harness_.Tick();
    // Both delete icons are one picture. Two groups: a delete icon and a box on
    // each row, the mark on the ticked first group only; then the first
    // group's two stocks, each with a delete icon.
    const int pitch = GroupPitch(screen);
    const ControlBase* groupDel = screen->GetControl("GroupDelPanel");
    std::vector<int> tops;
    for (const RenderRect& place : harness_.PlacesOf(GlyphOf(groupDel))) {
        tops.push_back(place.top);
    }
    const ControlBase* stockDel = screen->GetControl("StockDelPanel");
    const int rowHeight = screen->GetControl("StockBasePanel")->Height;
    EXPECT_EQ(tops, (std::vector<int>{groupDel->Top, groupDel->Top + pitch, stockDel->Top, stockDel->Top + rowHeight}));
    EXPECT_EQ(harness_.PlacesOf(check->Box.Image).size(), 2u);
    const std::vector<RenderRect> marks = harness_.PlacesOf(check->Mark.Image);
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].top, check->Top);
}

TEST_F(StockGroupEditUi, ADragEndingOnADeleteIconDeletesNothing) {
    StockGroupEditUI* screen = Open();
    ASSERT_NE(screen, nullptr);
    const ControlBase* del = screen->GetControl("StockDelPanel");
    const int x = del->Left + del->Width / 2;
    const int y = del->Top + del->Height / 2;
    harness_.Move(x, y + 40);
    harness_.Press(x, y + 40);
    for (int step = 1; step <= 4; ++step) {
        harness_.Move(x, y + 40 - step * 10);
        harness_.Tick();
    }
    harness_.Release(x, y);
    EXPECT_EQ(Texts(*screen).size(), 2u);
}

TEST_F(StockGroupEditUi, DraggingTheGroupListScrollsItAndDeletesNothing) {
    for (int i = 0; i < 12; ++i) AddGroup("g" + std::to_string(i), {}, false);
    StockGroupEditUI* screen = Open();
    ASSERT_NE(screen, nullptr);
    const ControlBase* del = screen->GetControl("GroupDelPanel");
    const int x = del->Left + del->Width / 2;
    const int y = del->Top + del->Height / 2;
    harness_.Move(x, y + 96);
    harness_.Press(x, y + 96);
    for (int step = 1; step <= 4; ++step) {
        harness_.Move(x, y + 96 - step * 12);
        harness_.Tick();
    }
    harness_.Release(x, y + 48);
    EXPECT_GT(dynamic_cast<ScrollBar*>(screen->GetControl("ScrollBar"))->Position, 0);
    for (const auto& item : screen->GetGroups()) EXPECT_FALSE(item->deleted) << item->name;
}

// A pull past the top of a list that fits, and a wheel turn while it springs
// back: the list rests at its top (the turn made the pulled place the list's
// end, a gap above the first row that stayed through closing and reopening),
// and a double click renames the row drawn under it.
TEST_F(StockGroupEditUi, TheGroupListStopsAtItsTopAndClicksHitTheRowsDrawn) {
    AddGroup("三", {}, false);
    StockGroupEditUI* screen = Open();
    ASSERT_NE(screen, nullptr);
    auto* bar = dynamic_cast<ScrollBar*>(screen->GetControl("ScrollBar"));
    ASSERT_EQ(bar->Max, 0);
    const auto [x, y] = GroupNamePoint(screen, 0, 100);
    harness_.Move(x, y);
    harness_.Press(x, y);
    for (int step = 1; step <= 8; ++step) {
        harness_.Move(x, y + step * 10);
        harness_.Tick();
    }
    harness_.Release(x, y + 80);
    harness_.Tick();
    ASSERT_LT(bar->Position, 0);  // pulled past the top, springing back
    harness_.Wheel(x, y, 1.0f);
    harness_.Run(1000);
    EXPECT_EQ(bar->Position, 0);
    EXPECT_EQ(bar->Min, 0);
    screen->OnCancel(nullptr);
    screen->SetVisible(true);
    harness_.Tick();
    EXPECT_EQ(bar->Position, 0);
    EXPECT_EQ(bar->Min, 0);

    const auto [nameX, nameY] = GroupNamePoint(screen, 1, 20);
    harness_.DoubleClick(nameX, nameY);
    auto* rename = EditNamed(screen, "GroupEdit");
    ASSERT_TRUE(rename->Visible);
    EXPECT_EQ(rename->Text, "電子");
    EXPECT_EQ(screen->GetSelected(), screen->GetGroups()[1].get());
}

// The result list is as high as its rows, up to its designed height.
TEST_F(StockGroupEditUi, TheResultListIsAsHighAsItsRows) {
    StockGroupEditUI* screen = Open();
    ASSERT_NE(screen, nullptr);
    Edit* edit = EditNamed(screen, "StockEdit");
    auto* list = dynamic_cast<ListBox*>(screen->GetControl("SearchListBox"));
    std::smatch height;
    const std::string layout = ReadAll(std::string(TARNWICK_SOURCE_DIR) + "/win32/res/stockgroupeditui.xml");
    ASSERT_TRUE(std::regex_search(layout, height, std::regex("<Name>SearchListBox</Name>.*?<Height>(\\d+)</Height>")));
    const int designed = std::stoi(height[1].str());
    edit->SetText("鴻");
    EXPECT_EQ(list->Height, list->ItemHeight);
    edit->SetText("2");
    EXPECT_EQ(list->Height, 2 * list->ItemHeight);
    // More rows than it has room for: the designed height, and the list scrolls.
    const std::string table = harness_.Folder().Path("many.json");
    std::string rows;
    for (int code = 1000; code < 1030; ++code) rows += std::string(rows.empty() ? "" : ",") + "[\"" + std::to_string(code) + "\",\"名\"]";
    std::ofstream(table) << "{\"Data\":[" << rows << "]}";
    ASSERT_TRUE(ProgramStockNames().LoadFile(table));
    edit->SetText("1");
    EXPECT_EQ(list->Items.items.size(), 30u);
    EXPECT_EQ(list->Height, designed);

    // A press on its scroll bar (beside it) keeps it open; one elsewhere
    // closes it, as a drop-down closes.
    harness_.Tick();
    const ControlBase* bar = list->VScrollBar;
    ASSERT_TRUE(bar->Visible);
    harness_.Click(bar->Left + bar->Width / 2, bar->Top + bar->Height / 2);
    EXPECT_TRUE(list->Visible);
    ClickGroupName(screen, 1);
    EXPECT_FALSE(list->Visible);
    EXPECT_EQ(edit->Text, "1");
}

// 取消 (and Escape, which is 取消 here) asks before it drops changes; with
// none, or changes undone (a tick given and taken back), it closes at once.
TEST_F(StockGroupEditUi, CancelAsksOnlyWhenChangesWouldBeDropped) {
    int answer = plat::IDNO;
    plat::fake::SetMessageBoxResponder([&answer](const plat::fake::MessageBoxCall&) { return answer; });
    StockGroupEditUI* screen = Open();
    ASSERT_NE(screen, nullptr);
    ClickGroupRow(screen, "GroupCheck", 0);
    ClickGroupRow(screen, "GroupCheck", 0);
    ClickCentre(screen, "CancelButton");
    EXPECT_FALSE(screen->IsVisible());
    EXPECT_TRUE(Messages().empty());

    struct Case {
        const char* what;
        std::function<void(StockGroupEditUI*)> change;
    };
    const std::vector<Case> cases = {
        {"a tick", [this](StockGroupEditUI* s) { ClickGroupRow(s, "GroupCheck", 1); }},
        {"a new group", [this](StockGroupEditUI* s) {
             EditNamed(s, "NameEdit")->SetText("新");
             ClickCentre(s, "NewGroupButton");
         }},
        {"a deleted group", [this](StockGroupEditUI* s) { ClickGroupRow(s, "GroupDelPanel", 1); }},
        {"a removed stock", [this](StockGroupEditUI* s) { ClickRow(s, "StockDelPanel", 0, "StockBasePanel"); }},
        {"a rename", [this](StockGroupEditUI* s) {
             const auto [x, y] = GroupNamePoint(s, 0, 20);
             harness_.DoubleClick(x, y);
             EditNamed(s, "GroupEdit")->SetText("改名");
             s->OnGroupEditKey(nullptr, 13);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        screen->SetVisible(true);
        harness_.Tick();
        c.change(screen);
        const std::size_t before = plat::fake::MessageBoxes().size();
        answer = plat::IDNO;
        ClickCentre(screen, "CancelButton");
        ASSERT_EQ(plat::fake::MessageBoxes().size(), before + 1);
        EXPECT_EQ(plat::fake::MessageBoxes().back().text, "股票群組的變更尚未儲存，確定要捨棄這些變更嗎？");
        EXPECT_EQ(plat::fake::MessageBoxes().back().type, plat::MB_ICONWARNING | plat::MB_YESNO);
        EXPECT_TRUE(screen->IsVisible());
        answer = plat::IDYES;
        ClickCentre(screen, "CancelButton");
        EXPECT_FALSE(screen->IsVisible());
    }
    EXPECT_EQ(center_.stockGroups.Size(), 2u);
    EXPECT_EQ(center_.stockGroups.At(0)->name, "長期");
    EXPECT_EQ(Codes(*center_.stockGroups.At(0)), (std::vector<std::string>{"2330", "0050"}));
    plat::fake::SetMessageBoxResponder(nullptr);
}

// Every control left out in turn: showing, the actions and OK work without it.
TEST_F(StockGroupEditUi, MissingControls) {
    const std::string whole = ReadAll(std::string(TARNWICK_SOURCE_DIR) + "/win32/res/stockgroupeditui.xml");
    for (const char* name :
         {"BoardPanel", "GroupListPanel", "GroupBasePanel", "GroupDelPanel", "GroupLinePanel", "GroupCheck",
          "GroupEdit", "HintLabel", "ImportLabel", "StockListPanel", "StockBasePanel", "StockNameLabel",
          "StockDelPanel", "StockLinePanel", "NameEdit", "NewGroupButton", "AddStockButton", "StockEdit",
          "SearchListBox", "OkButton", "CancelButton", "ScrollBar", "ScrollBar1"}) {
        SCOPED_TRACE(name);
        const std::regex line("\\s*<Object><Name>" + std::string(name) + "</Name>.*</Object>");
        StockGroupEditUI* screen = Open(std::regex_replace(whole, line, ""));
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->GetControl(name), nullptr);
        for (int x = 500; x < 1400; x += 150) harness_.Click(x, 300);
        screen->OnNewGroup(nullptr);
        screen->OnStockEditChanged(nullptr);
        screen->OnAddStock(nullptr);
        screen->OnImport(nullptr);
        screen->OnGroupEditKey(nullptr, 13);
        harness_.Tick();
        screen->OnOk(nullptr);
        EXPECT_FALSE(screen->IsVisible());
        screen->Destroy();
        harness_.Tick();
    }
}

}  // namespace
