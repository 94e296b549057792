// The quote adapter through the library's exported functions.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "GatewayRecorder.h"
#include "support/LoadRule.h"

using namespace gateway_test;

namespace {

// The adapter calls the callbacks while the test thread polls these values, so they are atomic.
// The callback signatures carry no context argument, which is why the state sits at file level and
// SetUp resets the counters and the book flag for each test.
std::atomic<int> trades{0};
std::atomic<int> books{0};
std::atomic<bool> books_consistent{true};
std::atomic<bool> in_slow_trade{false};

extern "C" {
void OnQuoteConnected() { Record(L"connected"); }
void OnQuoteDisconnected() { Record(L"disconnected"); }
void OnQuoteLogon(bool ok, const wchar_t* text) { Record(L"logon", ok, text); }
void OnContract(const wchar_t* exchange, const wchar_t* symbol, const wchar_t*, const wchar_t*, const wchar_t*,
                const brkContract* info) {
    Record(L"contract", exchange, symbol, info->Market, info->RefPx);
}
void OnComplete(int count) { Record(L"complete", count); }
void OnBook(const wchar_t*, const wchar_t*, const wchar_t*, const brkMsgOrderBook* book) {
    ++books;
    // At each of the five levels the bid must be below the ask, both quantities positive and the
    // bid lower than the one a level above. One bad level leaves the flag false until the next
    // SetUp.
    for (int level = 0; level < 5; ++level) {
        const bool ordered = book->BidPrice[level] < book->AskPrice[level] &&
                             (level == 0 || book->BidPrice[level] < book->BidPrice[level - 1]) &&
                             book->BidQty[level] > 0 && book->AskQty[level] > 0;
        if (!ordered) books_consistent = false;
    }
}
void OnTrade(const wchar_t* exchange, const wchar_t* symbol, const wchar_t*, double price, int qty, bool test) {
    ++trades;
    // Only an unexpected trade is recorded, so a good stream leaves no trade lines and a bad one
    // breaks the exact event list compared later. The band 540 to 660 is 10% either side of 600,
    // the reference price the logon test expects for 2330.
    if (std::wstring(exchange) != L"TWSE" || std::wstring(symbol) != L"2330" || price < 540 || price > 660 ||
        qty < 1 || test) {
        Record(L"bad trade", price, qty);
    }
}
// A trade handler slow enough to be caught in the middle of a call.
void OnSlowTrade(const wchar_t*, const wchar_t*, const wchar_t*, double, int, bool) {
    // The flag is up for the whole call, so a Delete that returned during the sleep would leave it
    // true for the test to see.
    in_slow_trade = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ++trades;
    in_slow_trade = false;
}
}

class QuoteAdapterTest : public ::testing::Test {
protected:
    void SetUp() override {
        Events().Clear();
        trades = 0;
        books = 0;
        books_consistent = true;
        quote_ = pyQuoteAdapter_New();
        pyQuoteAdapter_RegEvents(quote_, OnQuoteConnected, OnQuoteDisconnected, OnQuoteLogon, OnContract, OnComplete,
                                 OnBook, OnTrade);
    }
    // After the test that deletes the handle itself, this is a second Delete of the same handle,
    // so that test also relies on Delete accepting one that is gone.
    void TearDown() override { pyQuoteAdapter_Delete(quote_); }
    void* quote_ = nullptr;
};

}  // namespace

TEST_F(QuoteAdapterTest, LogonWithDownloadDeliversEveryContractThenTheCount) {
    pyQuoteAdapter_Logon(quote_, "127.0.0.1", GatewayPort(), "trader", "pw", true);
    WaitQuiet(quote_);
    const auto lines = Events().Lines();
    // Fourteen lines are connected, logon, eleven contracts at indexes 2 to 12, and the completion
    // line at 13, whose count must match the eleven.
    ASSERT_EQ(lines.size(), 14u);
    EXPECT_EQ(lines[0], L"connected");
    EXPECT_EQ(lines[1], L"logon 1 Logon succeeded");
    EXPECT_EQ(lines[2], L"contract TWSE 2330 2 600");
    EXPECT_EQ(lines[13], L"complete 11");
    EXPECT_TRUE(pyQuoteAdapter_IsConnected(quote_));
}

TEST_F(QuoteAdapterTest, DownloadWithoutLogonCompletesEmpty) {
    pyQuoteAdapter_DownloadContracts(quote_);
    // Sets the accepted pair, so the logon with "bad" below is refused and the download after it
    // still completes with 0.
    pyBriskoTest_SetCredentials(quote_, "trader", "pw");
    pyQuoteAdapter_Logon(quote_, "127.0.0.1", GatewayPort(), "trader", "bad", true);
    pyQuoteAdapter_DownloadContracts(quote_);
    pyBriskoTest_SetConnectRefused(quote_, true);
    pyQuoteAdapter_Logon(quote_, "127.0.0.1", UnusedPort(), "trader", "pw", false);  // already connected: no new link
    WaitQuiet(quote_);
    EXPECT_EQ(Events().Lines(), (std::vector<std::wstring>{
                                    L"complete 0",
                                    L"connected",
                                    L"logon 0 Logon failed: wrong ID or password",
                                    L"complete 0",
                                    L"connected",
                                    L"logon 1 Logon succeeded",
                                }));
    // The last logon succeeded, so this refusal comes from the symbol and not from the logon
    // state.
    EXPECT_FALSE(pyQuoteAdapter_Subscribe(quote_, "TWSE", "9999"));
}

TEST_F(QuoteAdapterTest, SubscriptionStreamsTradesAndBooksInsideTheLimits) {
    EXPECT_FALSE(pyQuoteAdapter_Subscribe(quote_, "TWSE", "2330"));  // not logged on
    pyQuoteAdapter_Logon(quote_, "127.0.0.1", GatewayPort(), "trader", "pw", false);
    pyBriskoTest_SetStreamInterval(quote_, 5);
    EXPECT_TRUE(pyQuoteAdapter_Subscribe(quote_, "TWSE", "2330"));
    EXPECT_TRUE(pyQuoteAdapter_Subscribe(quote_, "TWSE", "2330"));  // one stream per symbol
    for (load_rule::Deadline deadline{std::chrono::seconds(4)}; books < 10 && !deadline.Passed();) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The timed stream must be silent from here on, or the exact counts below would drift.
    pyBriskoTest_SetStreamInterval(quote_, 0);
    WaitQuiet(quote_);
    EXPECT_GE(books, 10);
    // Each timed tick brings one trade and one book; a second stream from the repeated Subscribe
    // would not show here.
    EXPECT_EQ(trades, books);
    EXPECT_TRUE(books_consistent);
    // Taken once the stream is quiet, so the difference is exactly the published burst.
    const int before = trades;
    EXPECT_EQ(pyBriskoTest_PublishTrades(quote_, "TWSE", "2330", 5000), 5000);
    EXPECT_EQ(pyBriskoTest_PublishTrades(quote_, "TWSE", "2317", 1), -1);  // not subscribed
    WaitQuiet(quote_);
    EXPECT_EQ(trades, before + 5000);
    EXPECT_EQ(Events().Lines(), (std::vector<std::wstring>{L"connected", L"logon 1 Logon succeeded"}));
}

// What the Python wrappers rely on when a script ends: once Delete returns, the
// event in progress has finished and no callback is called again, even with a
// long burst of trades queued and the timed streams running.
TEST_F(QuoteAdapterTest, DeleteWaitsForTheEventInProgressAndEndsEveryStream) {
    // Replaces the fixture's handlers, leaving only the slow trade handler registered.
    pyQuoteAdapter_RegEvents(quote_, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, OnSlowTrade);
    pyQuoteAdapter_Logon(quote_, "127.0.0.1", GatewayPort(), "trader", "pw", false);
    pyBriskoTest_SetStreamInterval(quote_, 1);
    ASSERT_TRUE(pyQuoteAdapter_Subscribe(quote_, "TWSE", "2330"));
    ASSERT_TRUE(pyQuoteAdapter_Subscribe(quote_, "TAIFEX", "TXFA7"));
    // At 1 ms or more per call, a million trades need at least 1000 seconds, so most are still
    // queued when Delete runs. Its two-second limit therefore fails if Delete drains the queue
    // instead of dropping it.
    EXPECT_EQ(pyBriskoTest_PublishTrades(quote_, "TWSE", "2330", 1000000), 1000000);
    for (load_rule::Deadline deadline{std::chrono::seconds(2)}; trades < 20 && !deadline.Passed();) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GE(trades, 20);
    const auto started = std::chrono::steady_clock::now();
    pyQuoteAdapter_Delete(quote_);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_FALSE(in_slow_trade);
    const int delivered = trades;
    // Long enough for several 1 ms ticks or queued trades to show up if anything were still
    // delivering.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(trades, delivered);
    EXPECT_FALSE(pyQuoteAdapter_Subscribe(quote_, "TWSE", "2317"));  // the handle is gone
}
