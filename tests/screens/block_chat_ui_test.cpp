// The block chat side panel on its real layout (win32/res/blockchatui.xml),
// fed by canned ask replies placed in WickCenter and the event 16 the
// GameForm forwards: rows, the add click's event 17, the held block behind
// a posted event, failures, the growing input and wheel scrolling.
#include "support/ScreenHarness.h"
#include "ChatScreenChecks.h"

#include "controls/ControlBase.h"
#include "controls/Label.h"
#include "controls/RichEdit.h"
#include "controls/ScrollBar.h"
#include "screens/BlockChatUI.h"
#include "screens/CustomUI.h"
#include "stringlist/StringList.h"
#include "ui/UIEvent.h"
#include "wickcenter/ServiceReplies.h"
#include "wickcenter/WickCenter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using testsupport::ScreenHarness;
using testsupport::ScreenObject;
using Block = WickCenter::StrategyBlock;

// The canvas's stand-in: the owner of the panel, recording event 17 and
// reading the block it names at delivery.
class CanvasStandIn : public CustomUI {
public:
    const char* ClassName() const override { return "CanvasStandIn"; }
    UI* Create() const override { return new CanvasStandIn(); }
    void OnInput(const UIEvent& event, bool& handled) override {
        if (event.code == ui_event::kScreenNotice) {
            const auto* block = reinterpret_cast<const Block*>(event.value2);
            notices.push_back({static_cast<int>(event.value1), block->descriptionMatch});
            handled = true;
            return;
        }
        CustomUI::OnInput(event, handled);
    }
    std::vector<std::pair<int, std::string>> notices;
};

class BlockChatUi : public ::testing::Test {
protected:
    void SetUp() override {
        harness_.Start();
        harness_.WriteLayout("canvasstandin.xml", ScreenObject("BasePanel", 2, 0, 0, 1840, 900));
        canvas_ = new CanvasStandIn();
        ASSERT_TRUE(canvas_->Load(true));
        holder_ = std::make_unique<ChildScreenHolder<BlockChatUI>>(canvas_);
        panel_ = holder_->Get();
        ASSERT_NE(panel_, nullptr);
        panel_->OnLayout();
        assembly_ = RefHolder<WickCenter::StrategyBlockAssembly>::Adopt(new WickCenter::StrategyBlockAssembly());
        panel_->SetTarget(4, assembly_.Get());
        panel_->SetVisible(true);
    }

    // Places a reply with one block per text and delivers its message.
    void Reply(const std::vector<std::string>& texts, int result = 0) {
        auto response = RefHolder<WickCenter::AskResponse>::Adopt(new WickCenter::AskResponse());
        for (const std::string& text : texts) {
            auto block = RefHolder<Block>::Adopt(new Block());
            block->descriptionMatch = text;
            response->blocks.Append(block.Get());
        }
        center_.askReply.Set(std::move(response));
        harness_.Context().SendEvent(ui_event::kServiceReply, MSG_ASK_REPLY, result);
    }
    ControlBase* Control(const char* name) const { return panel_->FindControl(name); }
    // A point on row `index`: on the add button or on its text.
    std::pair<int, int> RowPoint(int index, bool onAdd) const {
        const ControlBase* item = Control("ItemPanel");
        const ControlBase* add = Control("AddButton");
        const int y = item->Top + panel_->GetRows()[index]->top - panel_->GetScrollBar()->Position + item->Height / 2;
        return {onAdd ? add->Left + add->Width / 2 : item->Left + 10, y};
    }
    void PressRelease(std::pair<int, int> press, std::pair<int, int> release) {
        harness_.Move(press.first, press.second);
        harness_.Press(press.first, press.second);
        harness_.Move(release.first, release.second);
        harness_.Release(release.first, release.second);
    }
    const std::string& Message() const { return dynamic_cast<Label*>(Control("MsgLabel"))->Caption; }

    ScreenHarness harness_;
    WickCenter center_{nullptr};
    CanvasStandIn* canvas_ = nullptr;
    std::unique_ptr<ChildScreenHolder<BlockChatUI>> holder_;
    BlockChatUI* panel_ = nullptr;
    RefHolder<WickCenter::StrategyBlockAssembly> assembly_;
};

TEST_F(BlockChatUi, ReplyRowsAndAClickOnAddPostsTheTargetAndBlock) {
    Reply({"均線黃金交叉", "量增 2 倍", "突破前高"});
    ASSERT_EQ(panel_->GetRows().size(), 3u);
    EXPECT_EQ(panel_->GetRows()[2]->matchText, "突破前高");
    EXPECT_EQ(panel_->GetRows()[1]->top - panel_->GetRows()[0]->top,
              Control("ItemPanel")->Top + Control("ItemPanel")->Height - Control("ListPanel")->Top);
    EXPECT_EQ(Message(), "");

    PressRelease(RowPoint(1, true), RowPoint(1, true));
    EXPECT_TRUE(canvas_->notices.empty());  // posted: delivered at the next frame
    harness_.Tick();
    EXPECT_EQ(canvas_->notices, (std::vector<std::pair<int, std::string>>{{4, "量增 2 倍"}}));
    EXPECT_EQ(panel_->GetPressedRow(), nullptr);
}

TEST_F(BlockChatUi, PressAndReleaseMustMeetOnOneRowsAddPart) {
    Reply({"a", "b"});
    // Straight to the list's handlers: through the pointer, the list's drag
    // scrolling carries the rows along with it.
    ControlBase* list = Control("ListPanel");
    const auto pressRelease = [&](std::pair<int, int> press, std::pair<int, int> release) {
        panel_->OnListPress(list, 0, press.first - list->Left, press.second - list->Top);
        panel_->OnListRelease(list, 0, release.first - list->Left, release.second - list->Top);
    };
    pressRelease(RowPoint(0, true), RowPoint(1, true));    // another row
    pressRelease(RowPoint(1, false), RowPoint(1, false));  // the row's text
    harness_.Tick();
    EXPECT_TRUE(canvas_->notices.empty());
    pressRelease(RowPoint(1, false), RowPoint(1, true));   // text, then the add part
    harness_.Tick();
    EXPECT_EQ(canvas_->notices, (std::vector<std::pair<int, std::string>>{{4, "b"}}));
    EXPECT_EQ(panel_->HeldPostedBlocks(), 0u);
}

// The event names the block by address; an ask reply handled before the
// next frame rebuilds every row. The panel's own reference keeps the block
// alive until the canvas got it (ASan reports the read otherwise).
TEST_F(BlockChatUi, PostedBlockOutlivesRowRebuild) {
    Reply({"only"});
    PressRelease(RowPoint(0, true), RowPoint(0, true));
    EXPECT_EQ(panel_->HeldPostedBlocks(), 1u);
    Reply({"new"});
    center_.askReply.Set({});
    harness_.Tick();
    EXPECT_EQ(canvas_->notices, (std::vector<std::pair<int, std::string>>{{4, "only"}}));
    EXPECT_EQ(panel_->HeldPostedBlocks(), 0u);
}

TEST_F(BlockChatUi, FailedAndEmptyRepliesShowTheirMessage) {
    Reply({"kept"});
    center_.lastServiceMessage.Set("服務忙碌中");
    Reply({"ignored"}, 500);
    EXPECT_EQ(Message(), "服務忙碌中");
    ASSERT_EQ(panel_->GetRows().size(), 1u);
    EXPECT_EQ(panel_->GetRows()[0]->matchText, "kept");

    Reply({});
    EXPECT_TRUE(panel_->GetRows().empty());
    EXPECT_FALSE(Message().empty());
    EXPECT_EQ(Message(), Control("MsgLabel")->Hint);
}

TEST_F(BlockChatUi, AHiddenPanelLeavesTheReplyUnhandled) {
    panel_->SetVisible(false);
    Reply({"late"});
    EXPECT_TRUE(panel_->GetRows().empty());
}

// The input grows upwards into the list: 送出 and the message stay at the
// panel's bottom, the input's bottom stays above them, and the list gives
// up the room down to two rows.
TEST_F(BlockChatUi, AThirdLineGrowsTheEditUpwardsIntoTheList) {
    auto* edit = dynamic_cast<RichEdit*>(Control("ChatEdit"));
    ASSERT_NE(edit, nullptr);
    const int lineHeight = edit->LineHeight;
    const int messageTop = Control("MsgLabel")->Top;
    const int sendTop = Control("SendButton")->Top;
    const int editBottom = edit->Top + edit->Height;
    const int separatorTop = Control("SeperatorPanel")->Top;
    const int listHeight = Control("ListPanel")->Height;
    edit->Lines.items = {"one", "two"};
    panel_->FitEdit(edit);
    EXPECT_EQ(edit->Height, 2 * lineHeight);
    const int twoLineTop = edit->Top;
    edit->Lines.items = {"one", "two", "three"};
    panel_->FitEdit(edit);
    EXPECT_EQ(edit->Height, 3 * lineHeight);
    EXPECT_EQ(edit->Top, twoLineTop - lineHeight);
    EXPECT_EQ(edit->Top + edit->Height, editBottom);
    EXPECT_EQ(Control("SeperatorPanel")->Top, separatorTop - 2 * lineHeight);
    EXPECT_EQ(Control("ListPanel")->Height, listHeight - 2 * lineHeight);
    EXPECT_EQ(Control("MsgLabel")->Top, messageTop);
    EXPECT_EQ(Control("SendButton")->Top, sendTop);

    // However many lines: the list keeps two rows.
    edit->Lines.items.assign(200, "line");
    panel_->FitEdit(edit);
    EXPECT_EQ(Control("ListPanel")->Height, 2 * Control("ItemPanel")->Height);
    EXPECT_LT(Control("ListPanel")->Top + Control("ListPanel")->Height, Control("SeperatorPanel")->Top + 1);

    edit->Lines.items = {"one"};
    panel_->FitEdit(edit);
    EXPECT_EQ(edit->Height, lineHeight);
    EXPECT_EQ(Control("ListPanel")->Height, listHeight);
    EXPECT_EQ(Control("SeperatorPanel")->Top, separatorTop);
}

TEST_F(BlockChatUi, WheelScrollsAnEighthOfTheListPerNotchAndStopsAtTheLastRow) {
    std::vector<std::string> texts(30, "row");
    Reply(texts);
    const ControlBase* list = Control("ListPanel");
    ScrollBar* bar = panel_->GetScrollBar();
    ASSERT_GT(bar->Max, 0);
    harness_.Wheel(list->Left + 10, list->Top + 10, -1.0f);
    harness_.Run(500);
    EXPECT_EQ(bar->Position, list->Height / 8);
    harness_.Wheel(list->Left + 10, list->Top + 10, -100.0f);
    harness_.Run(2000);
    EXPECT_EQ(bar->Position, bar->Max);
}

TEST_F(BlockChatUi, SendingWithoutATokenStillEmptiesTheMessageAndKeepsTheText) {
    center_.lastServiceMessage.Set("old");
    Reply({"x"}, 1);
    ASSERT_EQ(Message(), "old");
    auto* edit = dynamic_cast<RichEdit*>(Control("ChatEdit"));
    edit->Lines.items = {"找", "突破"};
    panel_->Send(nullptr);
    EXPECT_EQ(Message(), "");
    EXPECT_EQ(edit->LineCount(), 2);
}

}  // namespace

namespace {

TEST_F(BlockChatUi, DocksAtItsOwnersRightEdgeAtTheOwnersHeight) {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    panel_->GetPosition(x, y);
    panel_->GetClientSize(width, height);
    EXPECT_EQ(x, 1840 - Control("BgPanel")->Width);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(height, 900);
    EXPECT_EQ(Control("BgPanel")->Height, 900);

    // With a band reserved at the owner's top: below it, down to the bottom.
    panel_->SetTopReserve(120);
    panel_->OnLayout();
    panel_->GetPosition(x, y);
    panel_->GetClientSize(width, height);
    EXPECT_EQ(y, 120);
    EXPECT_EQ(height, 780);
    EXPECT_EQ(Control("BgPanel")->Top + Control("BgPanel")->Height, 900);
    EXPECT_LE(Control("SendButton")->Top + Control("SendButton")->Height, 900);
    EXPECT_GE(Control("CloseButton")->Top, 120);
}

TEST_F(BlockChatUi, ARebindKeepsItsOneScrollBar) { ExpectRebindKeepsOneScrollBar(*panel_); }

}  // namespace
