// The order adapter through the library's exported functions, as the Python
// wrapper drives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <filesystem>

#include "GatewayRecorder.h"

using namespace gateway_test;

namespace {

// Gives each test an empty event record and deletes the handle it leaves in order_. The recorder
// is shared by the whole process, so lines kept from an earlier test would break the exact
// comparisons of event lists below.
class OrderAdapterTest : public ::testing::Test {
protected:
    void SetUp() override { Events().Clear(); }
    void TearDown() override {
        if (order_) pyOrderAdapter_Delete(order_);
    }
    // Stays null in tests that keep their handles in local variables and delete them themselves;
    // TearDown then has nothing to do.
    void* order_ = nullptr;
};

// Widens an order number so it can be joined into the wide lines that the recorder builds.
std::wstring Nid(int nid) { return std::to_wstring(nid); }

}  // namespace

TEST_F(OrderAdapterTest, UnknownHandlesAreRefusedWithoutTouchingMemory) {
    int not_an_adapter = 0;
    void* quote = pyQuoteAdapter_New();
    // Three kinds of wrong handle: null, the address of something that was never an adapter, and a
    // live adapter of the other type. The last one shows that being a known handle is not enough;
    // the type has to match too.
    for (void* handle : {static_cast<void*>(nullptr), static_cast<void*>(&not_an_adapter), quote}) {
        EXPECT_FALSE(pyOrderAdapter_IsConnected(handle));
        EXPECT_FALSE(pyOrderAdapter_EnableCA(handle, 1, "CN"));
        EXPECT_EQ(pyOrderAdapter_SendNewOrder(handle, "TWSE", "", "2330", 600, "B", 1, "LMT", "ROD", ""), -1);
        EXPECT_EQ(pyOrderAdapter_SendCancelOrder(handle, "TWSE", "", "2330", 600, "B", "A0000001"), -1);
        EXPECT_EQ(pyOrderAdapter_SendReplaceOrder(handle, "TWSE", "", "2330", "A", "B", 600, 1, "LMT", "ROD"), -1);
        EXPECT_EQ(pyBriskoTest_CreationFolder(handle, nullptr, 0), -1);
        // These four return nothing to compare, so the check is that the calls come back. The
        // quote adapter also passes through the order adapter's delete here, and is deleted by its
        // own function after the loop.
        pyOrderAdapter_Connect(handle, "127.0.0.1", 1, 1);
        pyOrderAdapter_Logon(handle, "a", "b", "c");
        pyOrderAdapter_RegEvents(handle, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        pyOrderAdapter_Delete(handle);
    }
    EXPECT_FALSE(pyBriskoTest_WaitIdle(&not_an_adapter, 10));
    pyQuoteAdapter_Delete(quote);
    EXPECT_FALSE(pyBriskoTest_WaitIdle(quote, 10));  // deleted: no longer a handle
}

// Queues a whole session without waiting in between, then compares the complete event list. That
// list matches only if the answers come in call order, with one event for each call except the
// second disconnect.
TEST_F(OrderAdapterTest, AnswersInOrderOnItsOwnThreadAndNeverEchoesThePassword) {
    order_ = pyOrderAdapter_New();
    RegisterOrderRecorder(order_);
    // Fixes the accepted ID and password, so that "wrong" is refused below. Other tests skip this
    // call and log on with passwords such as "pw".
    pyBriskoTest_SetCredentials(order_, "trader", "s3cr3t-pw");
    pyOrderAdapter_Logon(order_, "trader", "s3cr3t-pw", "A1");  // before connecting
    pyOrderAdapter_Connect(order_, "127.0.0.1", GatewayPort(), 10);
    pyOrderAdapter_Logon(order_, "trader", "wrong", "A1");
    pyOrderAdapter_LogonProxy(order_, "trader", "s3cr3t-pw", "A1");
    pyOrderAdapter_Disconnect(order_);
    pyOrderAdapter_Disconnect(order_);  // nothing left to take down: no event
    WaitQuiet(order_);
    // The recorder streams the logon flag as a number, so 0 is a refused logon and 1 an accepted
    // one.
    EXPECT_EQ(Events().Lines(), (std::vector<std::wstring>{
                                    L"logon 0 Logon failed: not connected",
                                    L"connected",
                                    L"logon 0 Logon failed: wrong ID or password",
                                    L"logon 1 Proxy logon succeeded",
                                    L"disconnected",
                                }));
    // Searches for the start of the password, so an event that held just a shortened copy would be
    // caught too.
    for (const std::wstring& line : Events().Lines()) EXPECT_EQ(line.find(L"s3cr3t"), std::wstring::npos);
    // Reads the thread list directly, without the recorder's lock. This relies on WaitQuiet above
    // having returned with no further calls queued.
    for (std::thread::id thread : Events().threads) EXPECT_NE(thread, std::this_thread::get_id());
    EXPECT_FALSE(pyOrderAdapter_IsConnected(order_));
}

TEST_F(OrderAdapterTest, ConnectFailsOnBadAddressPortTimeoutRefusalOrNothingListening) {
    order_ = pyOrderAdapter_New();
    RegisterOrderRecorder(order_);
    struct Case {
        const char* host;
        int port;
        int timeout;
    };
    // The real gateway's port is used wherever the port is not the thing being tested, so that
    // those cases fail because of the host or the timeout and not because nobody answers.
    const int port = GatewayPort();
    // Port 65536 is one above the largest 16-bit port number, and the last case has a valid
    // address where nothing listens.
    for (const Case& c : {Case{"127.0.0.1", 0, 5}, Case{"127.0.0.1", 65536, 5}, Case{"127.0.0.1", port, 0},
                          Case{"", port, 5}, Case{"host;rm -rf", port, 5}, Case{nullptr, port, 5},
                          Case{"127.0.0.1", UnusedPort(), 5}}) {
        pyOrderAdapter_Connect(order_, c.host, c.port, c.timeout);
    }
    pyBriskoTest_SetConnectRefused(order_, true);
    pyOrderAdapter_Connect(order_, "127.0.0.1", port, 5);
    WaitQuiet(order_);
    // Seven cases from the table plus the refused connect make eight lines. A failed connect is
    // reported as "disconnected", even though no connection was up before it.
    EXPECT_EQ(Events().Lines(), std::vector<std::wstring>(8, L"disconnected"));
    EXPECT_FALSE(pyOrderAdapter_IsConnected(order_));
    pyBriskoTest_SetConnectRefused(order_, false);
    // The same adapter must still be able to connect after eight failures, which shows that a
    // failed attempt leaves nothing behind that blocks the next one.
    pyOrderAdapter_Connect(order_, "127.0.0.1", port, 5);
    WaitQuiet(order_);
    EXPECT_TRUE(pyOrderAdapter_IsConnected(order_));
}

TEST_F(OrderAdapterTest, NewOrderIsRepliedThenFilledInSlices) {
    order_ = LoggedOnOrderAdapter();
    // Asks for three fills per order. Ten lots split into 4, 3 and 3, with the remainder going to
    // the first slice. Two lots cannot make three slices, so the second order gets two fills of 1.
    pyBriskoTest_SetFillSlices(order_, 3);
    const int nid = pyOrderAdapter_SendNewOrder(order_, "TWSE", "u-1", "2330", 605.0, "B", 10, "LMT", "ROD", "0");
    const int market_nid = pyOrderAdapter_SendNewOrder(order_, "TPEX", "u-2", "6488", 0, "S", 2, "MKT", "IOC", "");
    WaitQuiet(order_);
    EXPECT_GT(nid, 0);
    EXPECT_EQ(market_nid, nid + 1);
    // A fill line holds the order number, the caller's text, the order ID, the fill sequence, the
    // price, the quantity and the length of the time text. The sequence runs on across orders: 1
    // to 3 for the first, 4 and 5 for the second. The market order was sent with price 0 and fills
    // at 400.
    EXPECT_EQ(Events().Lines(), (std::vector<std::wstring>{
                                    L"new " + Nid(nid) + L" u-1 2330 605 B 10 LMT ROD A0000001",
                                    L"fill " + Nid(nid) + L" u-1 A0000001 1 605 4 12",
                                    L"fill " + Nid(nid) + L" u-1 A0000001 2 605 3 12",
                                    L"fill " + Nid(nid) + L" u-1 A0000001 3 605 3 12",
                                    L"new " + Nid(market_nid) + L" u-2 6488 0 S 2 MKT IOC A0000002",
                                    L"fill " + Nid(market_nid) + L" u-2 A0000002 4 400 1 12",
                                    L"fill " + Nid(market_nid) + L" u-2 A0000002 5 400 1 12",
                                }));
}

// Changes one thing at a time in an otherwise plausible order and expects the matching code. A
// refused order still gets a number from the send call, and the reason arrives later through the
// reject callback.
TEST_F(OrderAdapterTest, RejectsOutOfRangeAndUnknownValues) {
    order_ = LoggedOnOrderAdapter();
    struct Case {
        const char* market;
        const char* symbol;
        double price;
        const char* side;
        int qty;
        const char* type;
        const char* tif;
        const char* twse_type;
        const wchar_t* code;
    };
    const std::string long_udd(65, 'u');
    // Some rows depend on more than one field. Symbol 2330 is known on TWSE but not on TPEX, so
    // the lookup is by market. The half steps 660.5 and 539.5 report the range while 600.5 reports
    // the tick. The NAN price is refused even on a market order.
    const Case cases[] = {
        {"TWSE", "9999", 600, "B", 1, "LMT", "ROD", "", L"UNKNOWN_SYMBOL"},
        {"TPEX", "2330", 600, "B", 1, "LMT", "ROD", "", L"UNKNOWN_SYMBOL"},
        {"TWSE", "2330", 600, "X", 1, "LMT", "ROD", "", L"BAD_SIDE"},
        {"TWSE", "2330", 600, "B", 1, "STOP", "ROD", "", L"BAD_ORDER_TYPE"},
        {"TWSE", "2330", 600, "B", 1, "LMT", "GTC", "", L"BAD_TIME_IN_FORCE"},
        {"TWSE", "2330", 600, "B", 0, "LMT", "ROD", "", L"QTY_OUT_OF_RANGE"},
        {"TWSE", "2330", 600, "B", -5, "LMT", "ROD", "", L"QTY_OUT_OF_RANGE"},
        {"TWSE", "2330", 600, "B", 1000, "LMT", "ROD", "", L"QTY_OUT_OF_RANGE"},
        {"TWSE", "2330", 660.5, "B", 1, "LMT", "ROD", "", L"PRICE_OUT_OF_RANGE"},
        {"TWSE", "2330", 539.5, "B", 1, "LMT", "ROD", "", L"PRICE_OUT_OF_RANGE"},
        {"TWSE", "2330", 600.5, "B", 1, "LMT", "ROD", "", L"PRICE_OFF_TICK"},
        {"TWSE", "2330", 600.003, "B", 1, "LMT", "ROD", "", L"PRICE_OFF_TICK"},
        {"TWSE", "0050", 150.02, "B", 1, "LMT", "ROD", "", L"PRICE_OFF_TICK"},
        {"TWSE", "2317", 99.95, "B", 1, "LMT", "ROD", "", L"PRICE_OFF_TICK"},
        {"TAIFEX", "TXFA7", 18000.5, "B", 1, "LMT", "ROD", "", L"PRICE_OFF_TICK"},
        {"TWSE", "2330", NAN, "B", 1, "MKT", "ROD", "", L"PRICE_OUT_OF_RANGE"},
        {"TWSE", "2330", 600, "B", 1, "LMT", "ROD", "7", L"BAD_TWSE_ORDER_TYPE"},
    };
    std::vector<std::wstring> expected;
    for (const Case& c : cases) {
        const int nid =
            pyOrderAdapter_SendNewOrder(order_, c.market, "u", c.symbol, c.price, c.side, c.qty, c.type, c.tif,
                                        c.twse_type);
        expected.push_back(L"reject " + Nid(nid) + L" u New " + c.code);
    }
    // Sent apart from the table because its caller text differs: 65 characters, which is too long,
    // yet the reject line must return it in full.
    const int long_nid =
        pyOrderAdapter_SendNewOrder(order_, "TWSE", long_udd.c_str(), "2330", 600, "B", 1, "LMT", "ROD", "");
    expected.push_back(L"reject " + Nid(long_nid) + L" " + std::wstring(65, L'u') + L" New UDD_TOO_LONG");
    WaitQuiet(order_);
    const auto lines = Events().Lines();
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // Finding the text at position 0 means the line starts with it. The added space ends the
        // code, so a longer code with the same beginning would not match.
        EXPECT_EQ(lines[i].rfind(expected[i] + L" ", 0), 0u) << lines[i];  // the message follows
    }
}

TEST_F(OrderAdapterTest, OrdersNeedALogonAndAnAccountForTheirMarket) {
    order_ = pyOrderAdapter_New();
    RegisterOrderRecorder(order_);
    const int before_logon = pyOrderAdapter_SendNewOrder(order_, "TWSE", "", "2330", 600, "B", 1, "LMT", "ROD", "");
    pyOrderAdapter_Connect(order_, "127.0.0.1", GatewayPort(), 10);
    // Logs on with an empty account, so the session is up but no market has an account yet. The
    // next order therefore fails with NO_ACCOUNT and not NOT_LOGGED_ON.
    pyOrderAdapter_Logon(order_, "trader", "pw", "");
    const int no_account = pyOrderAdapter_SendNewOrder(order_, "TWSE", "", "2330", 600, "B", 1, "LMT", "ROD", "");
    pyOrderAdapter_SetAccount(order_, "TWSE", "9A95", "1234567");
    const int twse = pyOrderAdapter_SendNewOrder(order_, "TWSE", "", "2330", 600, "B", 1, "LMT", "ROD", "");
    // The account set above was for TWSE, so it must not serve this TPEX order.
    const int tpex = pyOrderAdapter_SendNewOrder(order_, "TPEX", "", "6488", 400, "B", 1, "LMT", "ROD", "");
    WaitQuiet(order_);
    const auto lines = Events().Lines();
    // Connect, logon and fill lines are mixed in with the answers, so the test looks for a
    // matching line anywhere and does not compare the whole list.
    auto has_prefix = [&](const std::wstring& prefix) {
        return std::any_of(lines.begin(), lines.end(), [&](const auto& l) { return l.rfind(prefix, 0) == 0; });
    };
    // The two spaces before New are intended: the caller's text is empty, and the recorder still
    // writes a space before each value.
    EXPECT_TRUE(has_prefix(L"reject " + Nid(before_logon) + L"  New NOT_LOGGED_ON"));
    EXPECT_TRUE(has_prefix(L"reject " + Nid(no_account) + L"  New NO_ACCOUNT"));
    EXPECT_TRUE(has_prefix(L"new " + Nid(twse) + L" "));
    EXPECT_TRUE(has_prefix(L"reject " + Nid(tpex) + L"  New NO_ACCOUNT"));
}

// Market names must match exactly, case included. The message quotes the name as it was given and
// lists the accepted ones, and new, cancel and replace requests all get the same wording.
TEST_F(OrderAdapterTest, AMarketItDoesNotTradeIsNamedWithTheMarketsItTakes) {
    order_ = LoggedOnOrderAdapter();
    const std::wstring taken = L"the gateway takes TWSE, TPEX, TAIFEX, spelt so";
    // Other modules' names of the OTC market (the quote contracts', the vendor feed's), a case slip, none.
    const int tpex = pyOrderAdapter_SendNewOrder(order_, "TPEx", "u", "6488", 400, "B", 1, "LMT", "ROD", "");
    const int cancel = pyOrderAdapter_SendCancelOrder(order_, "OTC", "c", "6488", 400, "B", "A0000001");
    const int replace =
        pyOrderAdapter_SendReplaceOrder(order_, "taifex", "r", "TXFA7", "A0000001", "B", 18000, 1, "LMT", "ROD");
    // A null market is reported as an empty name between the quotes.
    const int none = pyOrderAdapter_SendNewOrder(order_, nullptr, "n", "2330", 600, "B", 1, "LMT", "ROD", "");
    WaitQuiet(order_);
    EXPECT_EQ(Events().Lines(), (std::vector<std::wstring>{
                                    L"reject " + Nid(tpex) + L" u New UNKNOWN_MARKET unknown market 'TPEx': " + taken,
                                    L"reject " + Nid(cancel) + L" c Cancel UNKNOWN_MARKET unknown market 'OTC': " +
                                        taken,
                                    L"reject " + Nid(replace) + L" r Replace UNKNOWN_MARKET unknown market 'taifex': " +
                                        taken,
                                    L"reject " + Nid(none) + L" n New UNKNOWN_MARKET unknown market '': " + taken,
                                }));
}

TEST_F(OrderAdapterTest, AnAccountSetForAMarketItDoesNotTradeIsNamedWhenAnOrderLacksOne) {
    order_ = pyOrderAdapter_New();
    RegisterOrderRecorder(order_);
    pyOrderAdapter_Connect(order_, "127.0.0.1", GatewayPort(), 10);
    pyOrderAdapter_Logon(order_, "trader", "pw", "");
    // SetAccount returns nothing, so the caller learns of the mistake when an order fails for lack
    // of an account; the message then quotes the name that was given here.
    pyOrderAdapter_SetAccount(order_, "TSE", "9A95", "1234567");  // the vendor feed's name of TWSE
    const int nid = pyOrderAdapter_SendNewOrder(order_, "TWSE", "u", "2330", 600, "B", 1, "LMT", "ROD", "");
    WaitQuiet(order_);
    const auto lines = Events().Lines();
    ASSERT_FALSE(lines.empty());
    // Compares the last line, since connecting and logging on have already added lines of their
    // own.
    EXPECT_EQ(lines.back(), L"reject " + Nid(nid) +
                                L" u New NO_ACCOUNT no account is set for market TWSE; SetAccount was given the "
                                L"unknown market 'TSE' (the gateway takes TWSE, TPEX, TAIFEX, spelt so)");
}

TEST_F(OrderAdapterTest, CancelAndReplaceWorkOnlyOnLiveOrders) {
    order_ = LoggedOnOrderAdapter();
    pyBriskoTest_SetFillSlices(order_, 0);  // orders rest
    pyOrderAdapter_SendNewOrder(order_, "TAIFEX", "n", "TXFA7", 18000, "B", 2, "LMT", "ROD", "");
    pyOrderAdapter_SendNewOrder(order_, "TAIFEX", "m", "MXFA7", 18000, "S", 1, "LMT", "ROD", "");
    // Replacing changes price, quantity and time in force but keeps the order ID, so the later
    // calls still refer to A0000001.
    const int replace = pyOrderAdapter_SendReplaceOrder(order_, "TAIFEX", "r", "TXFA7", "A0000001", "B", 18100, 1,
                                                        "LMT", "IOC");
    const int bad_side = pyOrderAdapter_SendReplaceOrder(order_, "TAIFEX", "r", "TXFA7", "A0000001", "S", 18100, 1,
                                                         "LMT", "ROD");
    // Sent with price 0, yet the reply in lines[4] shows 18100, the price set by the replace. The
    // cancel finds its order by ID and reports the order's own values.
    const int cancel = pyOrderAdapter_SendCancelOrder(order_, "TAIFEX", "c", "TXFA7", 0, "B", "A0000001");
    const int again = pyOrderAdapter_SendCancelOrder(order_, "TAIFEX", "c", "TXFA7", 0, "B", "A0000001");
    const int unknown = pyOrderAdapter_SendCancelOrder(order_, "TAIFEX", "c", "TXFA7", 0, "B", "Z9");
    const int replace_done = pyOrderAdapter_SendReplaceOrder(order_, "TAIFEX", "r", "TXFA7", "A0000001", "B",
                                                             18100, 1, "LMT", "ROD");
    // No wait comes before this switch, so it must take effect in call order. If it reached the
    // earlier calls still in the queue, those orders could fill and add lines that are not
    // expected.
    pyBriskoTest_SetFillSlices(order_, 1);
    const int refill = pyOrderAdapter_SendReplaceOrder(order_, "TAIFEX", "q", "MXFA7", "A0000002", "S", 18050, 1,
                                                       "LMT", "ROD");
    const int after_fill = pyOrderAdapter_SendCancelOrder(order_, "TAIFEX", "c", "MXFA7", 0, "S", "A0000002");
    WaitQuiet(order_);
    const auto lines = Events().Lines();
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[2], L"replace " + Nid(replace) + L" r TXFA7 18100 B 1 LMT IOC A0000001");
    EXPECT_EQ(lines[3].rfind(L"reject " + Nid(bad_side) + L" r Replace BAD_SIDE", 0), 0u);
    EXPECT_EQ(lines[4], L"cancel " + Nid(cancel) + L" c TXFA7 18100 B A0000001");
    EXPECT_EQ(lines[5].rfind(L"reject " + Nid(again) + L" c Cancel ORDER_FINISHED", 0), 0u);
    EXPECT_EQ(lines[6].rfind(L"reject " + Nid(unknown) + L" c Cancel UNKNOWN_ORDER", 0), 0u);
    EXPECT_EQ(lines[7].rfind(L"reject " + Nid(replace_done) + L" r Replace ORDER_FINISHED", 0), 0u);
    EXPECT_EQ(lines[8], L"replace " + Nid(refill) + L" q MXFA7 18050 S 1 LMT ROD A0000002");
    // The fill carries the number of the replace request but the text "m" of the original order,
    // not the "q" sent with the replace. It fills at the new price, 18050.
    EXPECT_EQ(lines[9].rfind(L"fill " + Nid(refill) + L" m A0000002 1 18050 1", 0), 0u);
    EXPECT_EQ(lines[10].rfind(L"reject " + Nid(after_fill) + L" c Cancel ORDER_FINISHED", 0), 0u);
}

TEST_F(OrderAdapterTest, TextsAreCopiedBeforeTheCallReturns) {
    order_ = LoggedOnOrderAdapter();
    // Hold the event thread inside a callback while the caller reuses its buffers.
    static std::atomic<bool> release{false};
    static std::atomic<bool> holding{false};
    release = false;
    holding = false;
    // Replaces the recorder's callbacks. With no fill callback and a connected callback that
    // records nothing, the reply to the new order is the one line left to record.
    pyOrderAdapter_RegEvents(
        order_, [] {
            holding = true;
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        nullptr, nullptr, OnReplyNew, nullptr, nullptr, nullptr, nullptr);
    pyOrderAdapter_Connect(order_, "127.0.0.1", GatewayPort(), 10);  // already up: answers "connected" again
    while (!holding) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    char udd[] = "台積電-buy";
    char symbol[] = "2330";
    pyOrderAdapter_SendNewOrder(order_, "TWSE", udd, symbol, 600, "B", 1, "LMT", "ROD", "");
    // Leaves the closing zero in place, so each buffer remains a valid string with different
    // content. The event thread is still held, so it cannot have handled the order before this.
    std::memset(udd, 'x', sizeof udd - 1);
    std::memset(symbol, 'y', sizeof symbol - 1);
    // Must come before WaitQuiet, which would otherwise wait for a thread that is itself waiting
    // for this flag.
    release = true;
    WaitQuiet(order_);
    ASSERT_EQ(Events().Lines().size(), 1u);
    // The UTF-8 text arrives as the wide characters it stands for, and the first order of a new
    // adapter has number 1.
    EXPECT_EQ(Events().Lines()[0].rfind(L"new 1 \u53f0\u7a4d\u96fb-buy 2330 600 B 1 ", 0), 0u);
}

TEST_F(OrderAdapterTest, CallbacksMayCallBackIntoTheLibrary) {
    order_ = LoggedOnOrderAdapter();
    pyBriskoTest_SetFillSlices(order_, 0);
    // The reply callback gets no context argument and cannot capture, so it reaches the adapter
    // through this static.
    static void* self;
    static std::atomic<bool> wait_refused{false};
    self = order_;
    // On each reply: cancel the order from inside the callback, and try to
    // wait for quiet there (refused instead of waiting for itself).
    pyOrderAdapter_RegEvents(
        order_, nullptr, nullptr, nullptr,
        [](long long, const wchar_t*, const wchar_t*, double, const wchar_t*, long, const wchar_t*, const wchar_t*,
           const wchar_t* id) {
            const std::string narrow(id, id + std::wcslen(id));
            wait_refused = !pyBriskoTest_WaitIdle(self, 1000);
            pyOrderAdapter_Delete(self);  // ignored from the adapter's own thread
            // Works because fills are set to 0 above, so the order is still live. The cancel is
            // queued from the callback, and the WaitQuiet below has to cover it as well.
            pyOrderAdapter_SendCancelOrder(self, "TWSE", "from-callback", "2330", 0, "B", narrow.c_str());
        },
        OnReplyCancel, nullptr, nullptr, nullptr);
    const int nid = pyOrderAdapter_SendNewOrder(order_, "TWSE", "", "2330", 600, "B", 1, "LMT", "ROD", "");
    WaitQuiet(order_);
    EXPECT_TRUE(wait_refused);
    // The callback's cancel took the next number, nid + 1. The new reply itself leaves no line,
    // since the lambda took the recorder's place.
    EXPECT_EQ(Events().Lines(),
              std::vector<std::wstring>{L"cancel " + Nid(nid + 1) + L" from-callback 2330 600 B A0000001"});
}

TEST_F(OrderAdapterTest, RemembersTheWorkingFolderAtCreationAndStopsOnDelete) {
    const std::string expected = std::filesystem::current_path().string();
    // Kept in a local variable and not in order_, because the test deletes it itself and TearDown
    // must not do so again.
    void* order = pyOrderAdapter_New();
    char folder[4096];
    // The result is the length of the path without the closing zero.
    EXPECT_EQ(pyBriskoTest_CreationFolder(order, folder, sizeof folder), static_cast<int>(expected.size()));
    EXPECT_EQ(std::string(folder), expected);
    char small[4];
    pyBriskoTest_CreationFolder(order, small, sizeof small);
    // Four bytes hold three characters and the closing zero, so a short buffer gets a cut but
    // terminated path.
    EXPECT_EQ(std::string(small), expected.substr(0, 3));
    pyOrderAdapter_Delete(order);
    // After the delete the old pointer is treated like the unknown handles in the first test, and
    // the call returns -1.
    EXPECT_EQ(pyOrderAdapter_SendNewOrder(order, "TWSE", "", "2330", 600, "B", 1, "LMT", "ROD", ""), -1);
}
