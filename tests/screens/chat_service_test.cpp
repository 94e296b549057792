// The two chat screens against the local AI service through WickCenter: a
// window on the in-memory backend stands in for the GameForm and forwards the
// chat, analysis and ask replies to the screens as event 16, as the GameForm
// does. What goes out on the wire and what the screens show of each reply.
#include "support/ScreenHarness.h"
#include "win32/ServiceTestSupport.h"

#include "controls/ControlBase.h"
#include "controls/Label.h"
#include "controls/RichEdit.h"
#include "controls/ScrollBar.h"
#include "controls/HTMLViewer.h"
#include "html/HtmlDocument.h"
#include "rtcontext/RTContext.h"
#include "screens/BlockChatUI.h"
#include "screens/CustomUI.h"
#include "screens/StrategyChatUI.h"
#include "ui/UIEvent.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using testsupport::ScreenHarness;
using testsupport::ScreenObject;

// A window procedure is a plain function and cannot reach the fixture, so the context goes through
// this global. It is null outside a running test, and replies are then recorded without being
// forwarded.
RTContext* gForwardTo = nullptr;

// The GameForm's part: service replies for the chat screens become event 16.
plat::LResult ForwardChatReplies(plat::WindowId window, std::uint32_t message, plat::WParam wParam,
                                 plat::LParam lParam) {
    // The range test relies on the chat, analysis and ask reply messages having numbers next to
    // each other, with MSG_CHAT_REPLY the lowest and MSG_ASK_REPLY the highest.
    if (message >= MSG_CHAT_REPLY && message <= MSG_ASK_REPLY && gForwardTo != nullptr) {
        gForwardTo->SendEvent(ui_event::kServiceReply, message, ResultFromWParam(wParam));
    }
    // Recording comes after forwarding, so once a test's WaitFor sees the message, the screens
    // have already been given the reply and can be checked at once.
    return RecordServiceMessage(window, message, wParam, lParam);
}

// A bare parent for the chat screens. Its class name in lower case is the name of the layout file
// that the fixture writes for it.
class CanvasStandIn : public CustomUI {
public:
    const char* ClassName() const override { return "CanvasStandIn"; }
    UI* Create() const override { return new CanvasStandIn(); }
};

class ChatService : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        plat::WindowClass gameForm;
        gameForm.name = "GameFormStandIn";
        gameForm.proc = ForwardChatReplies;
        plat::RegisterWindowClass(gameForm);
        plat::CreateParams params;
        params.className = "GameFormStandIn";
        // From here on `window_` is the forwarding window, so requests that pass it get their
        // replies through ForwardChatReplies.
        window_ = plat::CreateWindow(params);
        harness_.Start();
        // The harness must have started before its context is taken, and the layout below must be
        // written before the canvas loads it.
        gForwardTo = &harness_.Context();
        harness_.WriteLayout("canvasstandin.xml", ScreenObject("BasePanel", 2, 0, 0, 1840, 900));
        canvas_ = new CanvasStandIn();
        ASSERT_TRUE(canvas_->Load(true));
        LogInAndAuthorise();
    }
    void TearDown() override {
        // Forwarding stops before anything is taken down, so a late reply cannot send an event
        // into a context that is going away.
        gForwardTo = nullptr;
        ServiceTest::TearDown();
    }

    // The JSON body of the last request to the AI path `name`, and its header.
    JsonNode LastBody(const std::string& name, std::string* authorization = nullptr) {
        // With nothing logged the method returns an empty node and leaves `authorization`
        // untouched, because calling back() on an empty vector is undefined.
        const std::vector<JsonNode> logged = Logged("/tarnWickAiApi/api/tarnWick/" + name);
        JsonNode body;
        if (logged.empty()) return body;
        if (authorization != nullptr) *authorization = Member(logged.back(), "authorization");
        EXPECT_TRUE(body.ParseJsonText(Member(logged.back(), "body")));
        return body;
    }
    // The ASSERT leaves this helper only, not the test that called it; a failed switch is recorded
    // and the test goes on.
    void SwitchCase(const std::string& name) { ASSERT_TRUE(Control("/_sim/ai", "case=" + name)); }

    ScreenHarness harness_;
    CanvasStandIn* canvas_ = nullptr;
};

class BlockChatService : public ChatService {
protected:
    void SetUp() override {
        ChatService::SetUp();
        holder_ = std::make_unique<ChildScreenHolder<BlockChatUI>>(canvas_);
        panel_ = holder_->Get();
        ASSERT_NE(panel_, nullptr);
        panel_->OnLayout();
        assembly_ = RefHolder<WickCenter::StrategyBlockAssembly>::Adopt(new WickCenter::StrategyBlockAssembly());
        // The target number 4 is what the ask request later carries as its "session".
        panel_->SetTarget(4, assembly_.Get());
        panel_->SetVisible(true);
    }
    void TearDown() override {
        // The panel goes first, while the service and the window it works with still exist.
        holder_.reset();
        ChatService::TearDown();
    }
    // Types `text`, sends it and waits for the reply to reach the panel.
    void Ask(const std::string& text, std::size_t replies = 1) {
        // Setting the lines directly replaces whatever the edit held, so a text left from an
        // earlier question cannot be sent again.
        dynamic_cast<RichEdit*>(panel_->FindControl("ChatEdit"))->Lines.items = {text};
        panel_->Send(nullptr);
        // `replies` is the number of recorded ask replies to wait for, so a test that asks
        // repeatedly either clears the messages first or raises the number.
        ASSERT_TRUE(WaitFor(MSG_ASK_REPLY, nullptr, replies));
    }
    Label* Message() const { return dynamic_cast<Label*>(panel_->FindControl("MsgLabel")); }

    std::unique_ptr<ChildScreenHolder<BlockChatUI>> holder_;
    BlockChatUI* panel_ = nullptr;
    RefHolder<WickCenter::StrategyBlockAssembly> assembly_;
};

TEST_F(BlockChatService, AnAskGoesOutForTheTargetAndItsBlocksBecomeRows) {
    Ask("找突破股");
    std::string authorization;
    const JsonNode body = LastBody("ask", &authorization);
    EXPECT_EQ(authorization, "Bearer " + center_->bearerToken.Get());
    EXPECT_EQ(Member(body, "session"), "4");
    EXPECT_EQ(Member(body, "content"), "找突破股");
    ASSERT_EQ(panel_->GetRows().size(), 1u);
    // The row shows the sentence with the chosen label filled in, "20日", and not the raw "20:20日".
    EXPECT_EQ(panel_->GetRows()[0]->block->descriptionMatch, "收盤價突破 20日 均線");
    EXPECT_EQ(Message()->Caption, "");
}

// Each service case: the rows the panel keeps and what its message shows.
TEST_F(BlockChatService, ServiceCasesShowRowsOrTheirMessage) {
    struct Case {
        const char* name;
        std::size_t rows;
        const char* message;  // nullptr: the label's hint
    };
    // One panel goes through all the cases, so the order counts: "rich" leaves a row, and
    // "noBlocks", a reply that succeeded but is empty, must remove it.
    for (const Case& c : {Case{"rich", 1, ""}, Case{"noBlocks", 0, nullptr}, Case{"refused", 0, "服務暫停"}}) {
        SCOPED_TRACE(c.name);
        SwitchCase(c.name);
        ReceivedMessages().clear();
        Ask("x");
        EXPECT_EQ(panel_->GetRows().size(), c.rows);
        // The null case is compared with the label's own hint, so the test does not depend on the
        // wording in the layout.
        EXPECT_EQ(Message()->Caption, c.message != nullptr ? std::string(c.message) : Message()->Hint);
    }
}

// A failed or unreadable reply keeps the rows of the last good one.
TEST_F(BlockChatService, FailedAndMalformedRepliesKeepTheRows) {
    // A good reply comes first, since keeping the rows means nothing while there are none.
    Ask("x");
    ASSERT_EQ(panel_->GetRows().size(), 1u);
    for (const char* name : {"failed", "malformed"}) {
        SCOPED_TRACE(name);
        SwitchCase(name);
        ReceivedMessages().clear();
        Ask("y");
        EXPECT_EQ(panel_->GetRows().size(), 1u);
    }
}

class StrategyChatService : public ChatService {
protected:
    void SetUp() override {
        ChatService::SetUp();
        holder_ = std::make_unique<ChildScreenHolder<StrategyChatUI>>(canvas_);
        chat_ = holder_->Get();
        ASSERT_NE(chat_, nullptr);
        chat_->OnLayout();
        chat_->SetVisible(true);
    }
    void TearDown() override {
        holder_.reset();
        ChatService::TearDown();
    }
    // `replies` counts all chat replies recorded so far: a second call without clearing passes 2,
    // or it would return on the first reply.
    void Say(const std::string& text, std::size_t replies) {
        dynamic_cast<RichEdit*>(chat_->FindControl("ChatEdit"))->Lines.items = {text};
        chat_->Send(nullptr);
        ASSERT_TRUE(WaitFor(MSG_CHAT_REPLY, nullptr, replies));
    }
    // Clicks the strategy link of item `index`; false without one.
    bool ClickStrategyLink(std::size_t index) {
        const StrategyChatUI::ChatItem& item = *chat_->GetItems().at(index);
        ControlBase* list = chat_->FindControl("ListPanel");
        const int margin = chat_->GetViewer()->ClientMargin;
        for (const auto& line : item.document->lines) {
            for (const HtmlItem& piece : line->items) {
                // A link whose target is "@" is the one that asks for the strategy; other links in
                // the text are passed over.
                if (piece.link != "@") continue;
                const int x = margin + piece.x + piece.width / 2;
                // Turns the piece's place in its document into a point in the visible list. With a
                // margin of 4, an item top of 300, a scroll position of 200, and a piece at 10
                // that is 20 high, y is 300 - 200 + 4 + 10 + 10 = 124.
                const int y = item.top - chat_->GetScrollBar()->Position + margin + piece.y + piece.height / 2;
                // Press and release fall on the same point, so the pair counts as a click on the
                // link and not as a drag.
                chat_->OnListPress(list, 0, x, y);
                chat_->OnListRelease(list, 0, x, y);
                return true;
            }
        }
        return false;
    }

    std::unique_ptr<ChildScreenHolder<StrategyChatUI>> holder_;
    StrategyChatUI* chat_ = nullptr;
};

TEST_F(StrategyChatService, SessionsFollowTheRepliesAndTheLinkAnalysesItsOwnReply) {
    Say("幫我做一個策略", 1);
    std::string authorization;
    // The first message goes out with session "1", as no reply has named one yet. The second must
    // carry the id that the first reply brought.
    EXPECT_EQ(Member(LastBody("strategyChat", &authorization), "sessionId"), "1");
    EXPECT_EQ(authorization, "Bearer " + center_->bearerToken.Get());
    // Session and summary are copied now, because the next reply takes the place of this one in
    // `chatReply`.
    const std::string session = center_->chatReply.Get()->sessionId;
    const std::vector<std::string> first = center_->chatReply.Get()->summarize;
    ASSERT_FALSE(first.empty());
    Say("你好", 2);
    EXPECT_EQ(Member(LastBody("strategyChat"), "sessionId"), session);
    // Member message, reply, member message, reply.
    ASSERT_EQ(chat_->GetItems().size(), 4u);
    EXPECT_FALSE(ClickStrategyLink(3));  // small talk proposes no strategy
    // Item 1 is the older reply. The newest one has no strategy, so an analysis built from the
    // latest reply instead of the clicked one would send the wrong summary.
    ASSERT_TRUE(ClickStrategyLink(1));
    ASSERT_TRUE(WaitFor(MSG_ANALYSIS_REPLY));
    const std::vector<JsonNode> analysis = Logged("/tarnWickAiApi/api/tarnWick/strategyAnalysis");
    // Exactly one request also proves that looking for a link in item 3 sent nothing.
    ASSERT_EQ(analysis.size(), 1u);
    std::string list;
    // Builds the expected array by hand, quoting the entries and putting a comma before all but
    // the first: a and b become "a","b". The body is compared as text, so its field order counts
    // too.
    for (const std::string& entry : first) list += (list.empty() ? "\"" : ",\"") + entry + "\"";
    EXPECT_EQ(Member(analysis.back(), "body"), R"({"market":"1","summarize":[)" + list + "]}");
}

TEST_F(StrategyChatService, RefusedFailedAndMalformedRepliesAddNoReply) {
    for (const char* name : {"refused", "failed", "malformed"}) {
        SCOPED_TRACE(name);
        SwitchCase(name);
        ReceivedMessages().clear();
        const std::size_t before = chat_->GetItems().size();
        Say("策略", 1);
        // The member's own message may be added even when the service gives no usable answer, so
        // the number of items is not compared. The new items are checked one by one, and none may
        // be a reply.
        for (std::size_t k = before; k < chat_->GetItems().size(); ++k) EXPECT_FALSE(chat_->GetItems()[k]->IsReply());
    }
}

}  // namespace
