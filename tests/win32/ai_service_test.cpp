// WickCenter's AI strategy service client against the local AI service.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "ServiceTestSupport.h"
#include "http/UrlText.h"
#include "support/LoadRule.h"

namespace {

// Runs each request through the real client and checks both ends: the request as the simulator
// logged it, and the message and members the completion left behind. The helpers use EXPECT
// because gtest's ASSERT macros need a void function; after a failure they still return a value
// and the test goes on.
class AiService : public ServiceTest {
protected:
    // The one logged body of `path` below the AI service's API, after
    // checking that it went as a JSON POST with the bearer token.
    std::string SentBody(const std::string& name) {
        const std::vector<JsonNode> logged = Logged("/tarnWickAiApi/api/tarnWick/" + name);
        // Any count but one comes back as text such as "<2 requests>", so the caller's comparison
        // fails and shows the count. A test that sends the same request twice must therefore reset
        // the services in between.
        if (logged.size() != 1) return "<" + std::to_string(logged.size()) + " requests>";
        EXPECT_EQ(Member(logged[0], "method"), "POST") << name;
        EXPECT_EQ(Member(logged[0], "content_type"), "application/json; charset=UTF-8") << name;
        // Compares with the token held now, so call this before the test changes the token.
        EXPECT_EQ(Member(logged[0], "authorization"), "Bearer " + center_->bearerToken.Get()) << name;
        return Member(logged[0], "body");
    }

    // Returns the first such message since the list was last cleared, so an earlier reply of the
    // same kind satisfies it at once. For a second reply, call WaitFor with a count of 2. After a
    // timeout the returned message is all zeros.
    ReceivedMessage Reply(std::uint32_t message) {
        ReceivedMessage received{};
        EXPECT_TRUE(WaitFor(message, &received)) << std::hex << message;
        return received;
    }
};

TEST_F(AiService, AuthPostsTheAppCredentialsAndTheTagComesBack) {
    // The tag 7 comes back in lParam, apart from the result, so a caller can tell its token
    // requests from one another.
    ASSERT_TRUE(center_->RequestAuth(window_, 7));
    const ReceivedMessage done = Reply(MSG_AUTH_DONE);
    EXPECT_EQ(done.window, window_);
    EXPECT_EQ(done.result, 0);
    EXPECT_EQ(done.lParam, 7);
    EXPECT_EQ(center_->lastServiceMessage.Get(), "success");
    EXPECT_FALSE(center_->bearerToken.Get().empty());
    const std::vector<JsonNode> logged = Logged("/tarnWickAiApi/api/auth");
    ASSERT_EQ(logged.size(), 1u);
    // The body is compared as text, so the order of the members and the lack of spaces count too.
    EXPECT_EQ(Member(logged[0], "body"), R"({"appId":")" + ProductionServerTable[SERVER_APP_ID] +
                                             R"(","appSecret":")" + ProductionServerTable[SERVER_APP_SECRET] + "\"}");
    // An empty value means the log holds the member without content; a missing member would read
    // "<absent>".
    EXPECT_EQ(Member(logged[0], "authorization"), "");
}

TEST_F(AiService, EveryRequestSendsItsExactBodyAndFillsWickCenter) {
    // This also clears the received messages and the request log, so the checks below see nothing
    // of the login or the token request.
    LogInAndAuthorise();
    // The screens' requests name no window: the replies go to the one the
    // token request named.
    ASSERT_TRUE(center_->RequestStrategyTypeList(1, 0, plat::kNoWindow));
    EXPECT_EQ(Reply(MSG_STRATEGY_TYPES).window, window_);
    EXPECT_EQ(SentBody("strategyTypeList"), R"({"market":"1","direction":"0"})");
    EXPECT_EQ(center_->strategyTypeGroups.Size(), 2u);

    ASSERT_TRUE(center_->RequestBlockList(1, 0, 1, false, plat::kNoWindow));
    EXPECT_EQ(Reply(MSG_BLOCK_LIST).result, 0);
    // Numbers travel as quoted strings, and the false flag as "0".
    EXPECT_EQ(SentBody("blockList"), R"({"market":"1","direction":"0","mode":"1","exit":"0"})");
    EXPECT_EQ(center_->blockGroupLists.Size(), 6u);

    // The arguments 2, 1, 2, 3 appear in the body as session, market, direction and mode.
    ASSERT_TRUE(center_->RequestAsk(2, 1, 2, 3, "找突破股", plat::kNoWindow));
    Reply(MSG_ASK_REPLY);
    EXPECT_EQ(SentBody("ask"),
              R"({"session":"2","sessionContinue":"true","content":"找突破股","market":"1","direction":"2","mode":"3"})");
    const auto ask = center_->askReply.Get();
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->session, 2);
    EXPECT_EQ(ask->answers.Size(), 1u);

    // Chat: "1" before any chat reply, then the reply's session.
    ASSERT_TRUE(center_->RequestChat("幫我做一個策略", plat::kNoWindow));
    Reply(MSG_CHAT_REPLY);
    EXPECT_EQ(SentBody("strategyChat"), R"({"mid":"M000001","sessionId":"1","content":"幫我做一個策略"})");
    const auto chat = center_->chatReply.Get();
    ASSERT_TRUE(chat);
    // Were the reply's session also "1", the next request could not show that the client had taken
    // it over.
    ASSERT_NE(chat->sessionId, "1");
    EXPECT_EQ(chat->summarize.size(), 2u);
    // Empties the request log so that SentBody finds a single strategyChat again. The received
    // messages stay, which is why the next wait asks for the second chat reply.
    services_->Reset();
    ASSERT_TRUE(center_->RequestChat("再一次", plat::kNoWindow));
    ASSERT_TRUE(WaitFor(MSG_CHAT_REPLY, nullptr, 2));
    EXPECT_EQ(SentBody("strategyChat"), R"({"mid":"M000001","sessionId":")" + chat->sessionId + R"(","content":"再一次"})");

    ASSERT_TRUE(center_->RequestAnalysis(2, chat->summarize, plat::kNoWindow));
    Reply(MSG_ANALYSIS_REPLY);
    EXPECT_EQ(SentBody("strategyAnalysis"),
              R"({"market":"2","summarize":[")" + chat->summarize[0] + R"(",")" + chat->summarize[1] + "\"]}");
    const auto analysed = center_->analysisReply.Get();
    ASSERT_TRUE(analysed);
    EXPECT_EQ(analysed->market, 2);
    EXPECT_EQ(analysed->categories[0].Size(), 1u);

    // Only the id and the name are set; the other values in the expected body, such as the fee
    // discount of 0.1, are the assembly's defaults.
    WickCenter::StrategyBlockAssembly assembly;
    assembly.id = "A1";
    assembly.name = "測試";
    ASSERT_TRUE(center_->RequestBacktestCode(assembly, plat::kNoWindow));
    Reply(MSG_BACKTEST_CODE);
    EXPECT_EQ(SentBody("strategyBacktestCode"),
              R"({"id":"A1","name":"測試","description":"","market":"1","direction":"1","feeDiscount":"0.1",)"
              R"("startDate":"","endDate":"","earn":"0","loss":"0"})");
    // Searching backwards from position 0 can match only at the start, so this tests the prefix of
    // the code.
    EXPECT_EQ(center_->backtestCode.Get().rfind("# 策略：測試\n", 0), 0u);
    EXPECT_EQ(center_->backtestName.Get(), "測試");

    GCArray<WickCenter::StrategyBlock> blocks;
    auto block = RefHolder<WickCenter::StrategyBlock>::Adopt(new WickCenter::StrategyBlock());
    block->id = "S001";
    block->parameterMatch["price"] = "10:10";
    blocks.Append(block.Get());
    ASSERT_TRUE(center_->RequestStockSelection(1, blocks, "2024-01-02", plat::kNoWindow));
    EXPECT_EQ(Reply(MSG_STOCK_SELECTION).result, 0);
    EXPECT_EQ(SentBody("strategyStockSelection"),
              R"({"market":"1","date":"2024-01-02","blocks":[{"id":"S001","descriptionMatch":"","description":"",)"
              R"("parameterMatch":{"price":"10:10"}}]})");
    EXPECT_EQ(center_->stockSelection.Size(), 12u);
}

TEST_F(AiService, AnAnalysisOfNoSummariesSendsTheMarketAlone) {
    LogInAndAuthorise();
    ASSERT_TRUE(center_->RequestAnalysis(1, {}, plat::kNoWindow));
    Reply(MSG_ANALYSIS_REPLY);
    const std::vector<JsonNode> logged = Logged("/tarnWickAiApi/api/tarnWick/strategyAnalysis");
    ASSERT_EQ(logged.size(), 1u);
    // With no summaries the member is left out altogether, not sent as an empty array.
    EXPECT_EQ(Member(logged[0], "body"), R"({"market":"1"})");
}

TEST_F(AiService, WithoutATokenEveryRequestIsRefusedAndNothingFollows) {
    WickCenter::StrategyBlockAssembly assembly;
    GCArray<WickCenter::StrategyBlock> blocks;
    EXPECT_FALSE(center_->RequestStrategyTypeList(1, 0, window_));
    EXPECT_FALSE(center_->RequestBlockList(1, 0, 1, false, window_));
    EXPECT_FALSE(center_->RequestBacktestCode(assembly, window_));
    EXPECT_FALSE(center_->RequestChat("hi", window_));
    EXPECT_FALSE(center_->RequestAnalysis(1, {"a"}, window_));
    EXPECT_FALSE(center_->RequestAsk(1, 1, 1, 3, "hi", window_));
    EXPECT_FALSE(center_->RequestStockSelection(1, blocks, "2024-01-02", window_));
    // A refused request does not take the reply window.
    EXPECT_EQ(center_->aiReplyWindow.load(), plat::kNoWindow);
    // Gives a completion that was started by mistake 200 ms to post its message before the log is
    // checked.
    EXPECT_EQ(PumpFor(std::chrono::milliseconds(200)), 0u);
    EXPECT_TRUE(Logged("/tarnWickAiApi").empty());
}

// A failed token request reaches the window with its status; the strategy
// types it would trigger are refused for want of a token.
TEST_F(AiService, AFailedTokenRequestReportsItsStatusAndLeavesNoToken) {
    services_->SetScenario("/tarnWickAiApi/api/auth", "status=401");
    ASSERT_TRUE(center_->RequestAuth(window_, 0));
    // The HTTP status itself is the result here, unlike the 4001 in the next test, where the reply
    // was parsed.
    EXPECT_EQ(Reply(MSG_AUTH_DONE).result, 401);
    EXPECT_EQ(center_->bearerToken.Get(), "");
    EXPECT_FALSE(center_->RequestStrategyTypeList(1, 0, window_));
    EXPECT_EQ(PumpFor(std::chrono::milliseconds(200)), 0u);
}

TEST_F(AiService, AParsedAuthReplyWithoutATokenEmptiesTheToken) {
    ASSERT_TRUE(center_->RequestAuth(window_, 0));
    ASSERT_TRUE(WaitFor(MSG_AUTH_DONE));
    ASSERT_FALSE(center_->bearerToken.Get().empty());
    // The first request left a valid token, so the empty one at the end shows that the second
    // reply cleared it. TearDown puts the saved table back.
    ServerTable wrongSecret = SimulatorTable();
    wrongSecret.entries[SERVER_APP_SECRET] = "wrongsecret0000000000000000000x";
    SetActiveServerTable(wrongSecret);
    ASSERT_TRUE(center_->RequestAuth(window_, 1));
    ReceivedMessage second{};
    // The first MSG_AUTH_DONE is still in the list, so the wait is for the second; its tag 1
    // confirms which request it answers.
    ASSERT_TRUE(WaitFor(MSG_AUTH_DONE, &second, 2));
    EXPECT_EQ(second.result, 4001);
    EXPECT_EQ(second.lParam, 1);
    EXPECT_EQ(center_->bearerToken.Get(), "");
    EXPECT_FALSE(center_->RequestChat("hi", window_));
}

// The service refuses a token it did not hand out.
TEST_F(AiService, AStaleTokenGets401) {
    // Setting a token directly gets the request past the client's own check for one, so the 401
    // comes from the service.
    center_->bearerToken.Set("not-a-token");
    ASSERT_TRUE(center_->RequestChat("hi", window_));
    EXPECT_EQ(Reply(MSG_CHAT_REPLY).result, 401);
    EXPECT_FALSE(center_->chatReply.Get());
}

TEST_F(AiService, ATokenThatWouldEndTheHeaderLineIsNotSent) {
    // The CR LF would end the Authorization line and start another header, so the request must
    // fail before anything reaches the service.
    center_->bearerToken.Set("abc\r\nX-Injected: 1");
    EXPECT_FALSE(center_->RequestChat("hi", window_));
    EXPECT_TRUE(Logged("/tarnWickAiApi").empty());
}

TEST_F(AiService, ReplyBodiesTheCompletionsTakeOrLeave) {
    LogInAndAuthorise();
    // A block list that parses without "data" empties the list and still posts.
    ASSERT_TRUE(center_->RequestBlockList(1, 0, 1, false, window_));
    ASSERT_TRUE(WaitFor(MSG_BLOCK_LIST));
    // Six groups must be there first, or the zero below would not show that the second reply
    // emptied the list.
    ASSERT_EQ(center_->blockGroupLists.Size(), 6u);
    services_->SetScenario("/tarnWickAiApi/api/tarnWick/blockList", "body=" + UrlEncode(R"({"code":0,"message":"x"})", true));
    ASSERT_TRUE(center_->RequestBlockList(1, 0, 1, false, window_));
    ReceivedMessage second{};
    ASSERT_TRUE(WaitFor(MSG_BLOCK_LIST, &second, 2));
    EXPECT_EQ(second.result, 0);
    EXPECT_EQ(center_->blockGroupLists.Size(), 0u);

    // A non-zero code is passed on with what the reply holds; a code that is
    // no number is a failure.
    center_->backtestCode.Set("kept");
    // Each row holds a reply body, the expected result and the code expected afterwards. The rows
    // depend on their order: the first replaces "kept" with an empty code, the second stores "x",
    // and the unparsable third leaves that "x" alone. The last has no code of its own, so it gives
    // -1, yet its data is still taken.
    for (const auto& [body, result, code] :
         {std::tuple<std::string, int, std::string>{R"({"code":"5003","message":"m","data":{}})", 5003, ""},
          {R"({"code":"ok","data":{"code":"x"}})", -1, "x"},
          {"not json", -1, "x"},
          {R"({"message":"no code","data":{"code":"y"}})", -1, "y"}}) {
        // Without this, Reply would return the previous row's message.
        ReceivedMessages().clear();
        services_->SetScenario("/tarnWickAiApi/api/tarnWick/strategyBacktestCode", "body=" + UrlEncode(body, true));
        ASSERT_TRUE(center_->RequestBacktestCode(WickCenter::StrategyBlockAssembly(), window_));
        EXPECT_EQ(Reply(MSG_BACKTEST_CODE).result, result) << body;
        EXPECT_EQ(center_->backtestCode.Get(), code) << body;
    }
}

TEST_F(AiService, AStockSelectionReplyCarriesTheCheckedMarksOver) {
    LogInAndAuthorise();
    // The accepted marks meet a reply that says 2330 "0", 2317 "0" and 2454 "1". 2330 becomes
    // checked through its accepted mark, 2317 stays unchecked, 2454 keeps the reply's own mark,
    // and 9999 is not added because the reply does not list it.
    for (const auto& [code, checked] : {std::pair{"2330", true}, {"2317", false}, {"9999", true}}) {
        auto stock = RefHolder<WickCenter::StockInfo>::Adopt(new WickCenter::StockInfo());
        stock->code = code;
        stock->checked = checked;
        center_->selectedStocks.Append(stock.Get());
    }
    services_->SetScenario("/tarnWickAiApi/api/tarnWick/strategyStockSelection",
                           "body=" + UrlEncode(R"({"code":0,"list":[{"code":"2330","checked":"0"},)"
                                               R"({"code":"2317","checked":"0"},{"code":"2454","checked":"1"}]})",
                                               true));
    ASSERT_TRUE(center_->RequestStockSelection(1, GCArray<WickCenter::StrategyBlock>(), "", window_));
    ASSERT_TRUE(WaitFor(MSG_STOCK_SELECTION));
    std::vector<std::pair<std::string, bool>> marks;
    for (const auto& stock : center_->stockSelection.Snapshot()) marks.emplace_back(stock->code, stock->checked.load());
    EXPECT_EQ(marks, (std::vector<std::pair<std::string, bool>>{{"2330", true}, {"2317", false}, {"2454", true}}));
}

// Completions on three workers fill WickCenter while the UI thread ticks the
// accepted stocks and reads what the replies left.
TEST_F(AiService, CompletionsInFlightWhileTheUiThreadReads) {
    LogInAndAuthorise();
    std::vector<RefHolder<WickCenter::StockInfo>> accepted;
    for (const char* code : {"2330", "2317", "2454"}) {
        auto stock = RefHolder<WickCenter::StockInfo>::Adopt(new WickCenter::StockInfo());
        stock->code = code;
        center_->selectedStocks.Append(stock.Get());
        // The test keeps its own references so that it can flip the marks while completions work
        // with the accepted stocks.
        accepted.push_back(stock);
    }
    // Six rounds of three requests make 18 replies. They name no window, so they go to the one the
    // token request named, where they are counted.
    constexpr int kEach = 6;
    for (int i = 0; i < kEach; ++i) {
        ASSERT_TRUE(center_->RequestStockSelection(1, GCArray<WickCenter::StrategyBlock>(), "", plat::kNoWindow));
        ASSERT_TRUE(center_->RequestChat("策略 " + std::to_string(i), plat::kNoWindow));
        ASSERT_TRUE(center_->RequestBlockList(1, 0, 1, false, plat::kNoWindow));
    }
    load_rule::Deadline deadline{std::chrono::seconds(30)};
    int flips = 0;
    // Pumps by hand instead of calling WaitFor, so that the flips and reads fall between the
    // replies. The deadline ends the loop if some never come.
    while (ReceivedMessages().size() < 3 * kEach && !deadline.Passed()) {
        plat::PumpMessages();
        accepted[flips % 3]->checked = !accepted[flips % 3]->checked;
        ++flips;
        // A chat reply that can be seen at all must already be complete, session included.
        if (const auto chat = center_->chatReply.Get()) {
            EXPECT_FALSE(chat->sessionId.empty());
        }
        // The list may be read before or between replies, but each selection must replace the
        // last; two appended ones would make 24.
        EXPECT_LE(center_->stockSelection.Size(), 12u);
        (void)center_->lastServiceMessage.Get();
    }
    // A loop ended by the deadline shows up here as fewer than 18 messages.
    EXPECT_EQ(ReceivedMessages().size(), static_cast<std::size_t>(3 * kEach));
    EXPECT_EQ(center_->stockSelection.Size(), 12u);
}

}  // namespace
