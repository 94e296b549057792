/*
 * Plays the broker's side of order entry: it checks requests, keeps accepted orders in memory and
 * reports replies and fills through callbacks. The public methods that touch shared state hold
 * mutex_ while they change the session or orders_, and queue their results with Emit. The event
 * thread later calls the registered callbacks with mutex_ released, so a callback may call the
 * adapter again. New, cancel and replace requests take their numbers from one counter, and a
 * refused request uses one up too. Orders are accepted only after a successful logon.
 */
#include "OrderAdapter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "ContractTable.h"
#include "WideText.h"

namespace brisko {

namespace {

// Reject events carry these as bare pointers to the event thread, so they must be literals that
// outlive the request.
constexpr const wchar_t* kActionNew = L"New";
constexpr const wchar_t* kActionCancel = L"Cancel";
constexpr const wchar_t* kActionReplace = L"Replace";

// The match is exact, so case and stray blanks count; an empty value passes only where the list
// contains an empty string.
bool OneOf(const std::string& value, std::initializer_list<const char*> allowed) {
    for (const char* candidate : allowed) {
        if (value == candidate) return true;
    }
    return false;
}

bool IsMarketOrder(const std::string& order_type) { return order_type == "MKT"; }

// The markets the gateway trades, spelt as its orders and accounts name them.
constexpr const char* kMarkets[] = {"TWSE", "TPEX", "TAIFEX"};

// Case matters: "TWSE" is known, "twse" is not.
bool IsGatewayMarket(const std::string& market) {
    return std::any_of(std::begin(kMarkets), std::end(kMarkets), [&](const char* known) { return market == known; });
}

// What a refusal of a market the gateway does not trade adds: the markets it takes, spelt so.
std::wstring MarketsTaken() {
    // Gives "the gateway takes TWSE, TPEX, TAIFEX, spelt so"; the separator after the last market
    // leads into the closing words.
    std::wstring text = L"the gateway takes ";
    for (const char* market : kMarkets) text.append(WideFromUtf8(market)).append(L", ");
    return text + L"spelt so";
}

// How many parts an accepted order fills in: the setting BRISKO_STANDIN_FILL_SLICES (0 leaves orders
// open, so a script can try a cancel or a replace), 1 when unset or not a whole number from 0 to 999.
int FillSlicesSetting() {
    const char* text = std::getenv("BRISKO_STANDIN_FILL_SLICES");
    if (text == nullptr) return 1;
    int slices = 0;
    const char* end = text + std::strlen(text);
    const auto [stop, error] = std::from_chars(text, end, slices);
    // The parse must use up the whole text: "3x" stops at the x and gives 1, as do an empty text
    // and "1000".
    if (error != std::errc() || stop != end || slices < 0 || slices > 999) return 1;
    return slices;
}

}  // namespace

// The fill setting is read once here, so a later change of the environment variable does not reach
// an existing adapter.
OrderAdapter::OrderAdapter(std::string creation_folder, std::shared_ptr<const ContractTable> contracts)
    : contracts_(std::move(contracts)), creation_folder_(std::move(creation_folder)),
      fill_slices_(FillSlicesSetting()) {}

// Emit copies callbacks_ at delivery, so a new set also receives events queued before it was
// registered.
void OrderAdapter::RegisterEvents(const OrderCallbacks& callbacks) {
    std::lock_guard lock(mutex_);
    callbacks_ = callbacks;
}

bool OrderAdapter::IsConnected() const {
    std::lock_guard lock(mutex_);
    return session_.Connected();
}

// The mutex is held throughout the attempt, so other locked calls, and events that need the
// callbacks, wait until it ends. Connecting while already connected opens no second link but
// reports connected again.
void OrderAdapter::Connect(const std::string& host, int port, int timeout_sec) {
    std::lock_guard lock(mutex_);
    const bool up = timeout_sec >= 1 && timeout_sec <= 3600 && session_.Connect(host, port, timeout_sec);
    if (up) {
        Emit([](const OrderCallbacks& cb) {
            if (cb.connected) cb.connected();
        });
    } else {
        Emit([](const OrderCallbacks& cb) {
            if (cb.disconnected) cb.disconnected();
        });
    }
}

// Checks just the form of the arguments and leaves no state behind, so it needs no lock.
bool OrderAdapter::EnableCA(int api_code, const std::string& common_name) const {
    return api_code > 0 && !common_name.empty();
}

void OrderAdapter::Logon(const std::string& id, const std::string& password, const std::string& account,
                         bool proxy) {
    std::lock_guard lock(mutex_);
    GatewaySession::LogonReply reply = session_.Logon(id, password, proxy);
    // A failed logon leaves the account of an earlier successful one in place.
    if (reply.succeeded) logon_account_ = account;
    // The event owns the reply, so the text pointer given to the callback stays valid for the
    // duration of that call.
    Emit([reply = std::move(reply)](const OrderCallbacks& cb) {
        if (cb.logon_response) cb.logon_response(reply.succeeded, reply.text.c_str());
    });
}

void OrderAdapter::SetAccount(const std::string& exchange, const std::string& broker_id,
                              const std::string& account) {
    std::lock_guard lock(mutex_);
    if (account.empty()) {
        exchange_accounts_.erase(exchange);
    } else {
        // Broker "12" and account "345" are stored as "12-345". Setting the same exchange again
        // overwrites the entry.
        exchange_accounts_[exchange] = broker_id + "-" + account;
    }
}

void OrderAdapter::Disconnect() {
    std::lock_guard lock(mutex_);
    // A repeated disconnect is silent, so one link taken down here gives one event.
    if (!session_.Disconnect()) return;
    Emit([](const OrderCallbacks& cb) {
        if (cb.disconnected) cb.disconnected();
    });
}

int OrderAdapter::SendNewOrder(const NewOrderRequest& request) {
    std::lock_guard lock(mutex_);
    // The number is taken before the checks so that a rejection can carry it.
    const int nid = next_nid_++;
    // row may be null at this point. CheckNewOrder refuses a null row, which is what allows the
    // reference price to be read through it further down.
    const ContractRow* row = contracts_->Find(request.market, request.symbol);
    if (const auto rejection = CheckNewOrder(request, row)) {
        EmitReject(nid, request.udd, kActionNew, *rejection);
        return nid;
    }
    // Rejected orders never get here, so they use up no order id.
    const std::string order_id = NextOrderId();
    // Texts for the callbacks are widened once and kept. Market and symbol also stay narrow,
    // because a replace looks the contract up with them. A market order will fill at the
    // contract's reference price, a limit order at its own price.
    Order order{request.market,
                request.symbol,
                WideFromUtf8(request.udd),
                WideFromUtf8(request.symbol),
                WideFromUtf8(request.side),
                WideFromUtf8(request.order_type),
                WideFromUtf8(request.time_in_force),
                WideFromUtf8(order_id),
                request.price,
                IsMarketOrder(request.order_type) ? row->record.RefPx : request.price,
                request.qty};
    // This must be a reference to the entry in orders_: EmitFills raises its filled count, and
    // later cancels and replaces read that count.
    Order& stored = orders_.emplace(order_id, std::move(order)).first->second;
    // The event takes a copy, so it reports the order as accepted even if it has been filled or
    // changed by the time of delivery. It is queued ahead of the fills, so the reply arrives
    // first.
    Emit([nid, o = stored](const OrderCallbacks& cb) {
        if (cb.reply_new) {
            cb.reply_new(nid, o.udd.c_str(), o.wide_symbol.c_str(), o.price, o.side.c_str(), o.qty,
                         o.order_type.c_str(), o.time_in_force.c_str(), o.order_id.c_str());
        }
    });
    EmitFills(nid, stored);
    return nid;
}

int OrderAdapter::SendCancelOrder(const CancelRequest& request) {
    std::lock_guard lock(mutex_);
    const int nid = next_nid_++;
    const auto found = orders_.find(request.order_id);
    std::optional<Rejection> rejection;
    // The first failing check decides the code reported. The test for a missing order has to
    // precede the one that looks inside it.
    if (!session_.LoggedOn()) {
        rejection = Rejection{L"NOT_LOGGED_ON", L"log on before sending orders"};
    } else if (const auto unknown = CheckMarket(request.market)) {
        rejection = unknown;
    } else if (found == orders_.end()) {
        rejection = Rejection{L"UNKNOWN_ORDER", L"no order has this order id"};
    } else if (found->second.Finished()) {
        rejection = Rejection{L"ORDER_FINISHED", L"the order is already filled or cancelled"};
    }
    if (rejection) {
        EmitReject(nid, request.udd, kActionCancel, *rejection);
        return nid;
    }
    Order& order = found->second;
    // The order is marked and not erased, so a later request with its id still finds it.
    order.cancelled = true;
    // The UDD is the cancel's own; symbol, price and side come from the stored order, whatever the
    // request said.
    Emit([nid, udd = WideFromUtf8(request.udd), o = order](const OrderCallbacks& cb) {
        if (cb.reply_cancel) {
            cb.reply_cancel(nid, udd.c_str(), o.wide_symbol.c_str(), o.price, o.side.c_str(), o.order_id.c_str());
        }
    });
    return nid;
}

int OrderAdapter::SendReplaceOrder(const ReplaceRequest& request) {
    std::lock_guard lock(mutex_);
    const int nid = next_nid_++;
    const auto found = orders_.find(request.order_id);
    // A missing order is passed as null, which CheckReplace refuses, so found is valid once this
    // check is passed.
    if (const auto rejection = CheckReplace(request, found == orders_.end() ? nullptr : &found->second)) {
        EmitReject(nid, request.udd, kActionReplace, *rejection);
        return nid;
    }
    Order& order = found->second;
    order.price = request.price;
    // The new quantity is the order's total, and it becomes the ceiling for the next replace:
    // after 10 is cut to 4, asking for 6 is refused.
    order.qty = request.qty;
    order.order_type = WideFromUtf8(request.order_type);
    order.time_in_force = WideFromUtf8(request.time_in_force);
    if (!IsMarketOrder(request.order_type)) order.fill_price = request.price;
    Emit([nid, udd = WideFromUtf8(request.udd), o = order](const OrderCallbacks& cb) {
        if (cb.reply_replace) {
            cb.reply_replace(nid, udd.c_str(), o.wide_symbol.c_str(), o.price, o.side.c_str(), o.qty,
                             o.order_type.c_str(), o.time_in_force.c_str(), o.order_id.c_str());
        }
    });
    // These fills carry the replace's request number but the UDD of the original new order.
    EmitFills(nid, order);
    return nid;
}

void OrderAdapter::SetCredentials(std::string id, std::string password) {
    std::lock_guard lock(mutex_);
    session_.SetCredentials(std::move(id), std::move(password));
}

void OrderAdapter::SetConnectRefused(bool refused) {
    std::lock_guard lock(mutex_);
    session_.SetConnectRefused(refused);
}

void OrderAdapter::SetFillSlices(int slices) {
    std::lock_guard lock(mutex_);
    // Zero leaves orders open and a negative count is treated as zero. No upper bound is needed,
    // since EmitFills caps the count at the open quantity. Orders already stored are not
    // revisited.
    fill_slices_ = slices < 0 ? 0 : slices;
}

// May be called with mutex_ held, since the work is only queued here. The event thread takes
// mutex_ just to copy the callbacks and frees it before the call; holding it would deadlock a
// callback that sends an order. The task keeps a bare this, so the event thread must be stopped
// before the adapter is destroyed, as DeleteAdapter does.
void OrderAdapter::Emit(Event event) {
    events_.Post([this, event = std::move(event)] {
        OrderCallbacks callbacks;
        {
            std::lock_guard lock(mutex_);
            callbacks = callbacks_;
        }
        event(callbacks);
    });
}

// The UDD is copied into the event, but action is kept as a pointer and must refer to static text.
void OrderAdapter::EmitReject(int nid, const std::string& udd, const wchar_t* action, const Rejection& rejection) {
    Emit([nid, udd = WideFromUtf8(udd), action, rejection](const OrderCallbacks& cb) {
        if (cb.reject) cb.reject(nid, udd.c_str(), action, rejection.code, rejection.message.c_str());
    });
}

// Fills what is still open in fill_slices_ parts as even as possible, the
// larger parts first. An order therefore fills wholly or not at all, and a
// replace only ever meets an order with nothing filled.
void OrderAdapter::EmitFills(int nid, Order& order) {
    const int open = order.qty - order.filled;
    // Keeps every part at one unit or more: 2 open with 5 slices gives two fills of 1. With zero
    // slices the loop is skipped, so the division is never reached.
    const int slices = std::min(fill_slices_, open);
    for (int i = 0; i < slices; ++i) {
        // With 10 open and 3 slices, 10 / 3 is 3 with 1 left over, so the parts are 4, 3 and 3.
        const int qty = open / slices + (i < open % slices ? 1 : 0);
        order.filled += qty;
        // The counter belongs to the adapter, not the order, so fill reports of different orders
        // share one rising sequence.
        const long sequence = ++report_sequence_;
        // The time is taken when the fill is queued, not when the callback runs.
        Emit([nid, udd = order.udd, id = order.order_id, sequence, price = order.fill_price, qty,
              time = TimeOfDayText()](const OrderCallbacks& cb) {
            if (cb.fill) cb.fill(nid, udd.c_str(), id.c_str(), sequence, price, qty, time.c_str());
        });
    }
}

std::optional<OrderAdapter::Rejection> OrderAdapter::CheckNewOrder(const NewOrderRequest& request,
                                                                   const ContractRow* row) const {
    // The order of the checks fixes which code a request with several faults gets. Market comes
    // before symbol, so a misspelt market is not reported as a missing contract, and the null row
    // is refused before CheckTerms dereferences it.
    if (!session_.LoggedOn()) return Rejection{L"NOT_LOGGED_ON", L"log on before sending orders"};
    // The limit counts UTF-8 bytes, not characters: a character of three bytes uses three of the
    // 64.
    if (request.udd.size() > kMaxUddBytes) return Rejection{L"UDD_TOO_LONG", L"UDD is longer than 64 bytes"};
    if (const auto unknown = CheckMarket(request.market)) return unknown;
    if (!row) return Rejection{L"UNKNOWN_SYMBOL", L"no contract has this market and symbol"};
    if (!HasAccountFor(request.market)) return NoAccount(request.market);
    if (const auto bad = CheckTerms(*row, request.side, request.price, request.qty, request.order_type,
                                    request.time_in_force)) {
        return bad;
    }
    // Applied to all markets, not just TWSE.
    if (!OneOf(request.twse_order_type, {"", "0", "3", "4"})) {
        return Rejection{L"BAD_TWSE_ORDER_TYPE", L"TWSE order type must be empty, 0, 3 or 4"};
    }
    return std::nullopt;
}

std::optional<OrderAdapter::Rejection> OrderAdapter::CheckReplace(const ReplaceRequest& request,
                                                                  const Order* order) const {
    if (!session_.LoggedOn()) return Rejection{L"NOT_LOGGED_ON", L"log on before sending orders"};
    if (const auto unknown = CheckMarket(request.market)) return unknown;
    if (!order) return Rejection{L"UNKNOWN_ORDER", L"no order has this order id"};
    if (order->Finished()) return Rejection{L"ORDER_FINISHED", L"the order is already filled or cancelled"};
    // The stored side is wide text, so the request's side is widened for the comparison.
    if (WideFromUtf8(request.side) != order->side) {
        return Rejection{L"BAD_SIDE", L"a replace cannot change the order's side"};
    }
    // The lookup uses the stored market and symbol, which had a contract when the order was
    // accepted, and the table is held as const; hence no null check. The request's own symbol is
    // not compared with the order's.
    const ContractRow* row = contracts_->Find(order->market, order->symbol);
    if (const auto bad = CheckTerms(*row, request.side, request.price, request.qty, request.order_type,
                                    request.time_in_force)) {
        return bad;
    }
    // Taiwan's exchanges let an amendment lower an order's quantity, never raise it.
    if (request.qty > order->qty) {
        return Rejection{L"QTY_OUT_OF_RANGE", L"a replace may keep or reduce the order's quantity, not raise it"};
    }
    return std::nullopt;
}

// The terms that new and replace orders share: side, order type, time in
// force, quantity, and a price inside the contract's daily limits (a market
// order's price is not used, but it must still be a number).
std::optional<OrderAdapter::Rejection> OrderAdapter::CheckTerms(const ContractRow& row, const std::string& side,
                                                                double price, int qty,
                                                                const std::string& order_type,
                                                                const std::string& time_in_force) {
    if (!OneOf(side, {"B", "S"})) return Rejection{L"BAD_SIDE", L"side must be B or S"};
    if (!OneOf(order_type, {"LMT", "MKT"})) return Rejection{L"BAD_ORDER_TYPE", L"order type must be LMT or MKT"};
    if (!OneOf(time_in_force, {"ROD", "IOC", "FOK"})) {
        return Rejection{L"BAD_TIME_IN_FORCE", L"time in force must be ROD, IOC or FOK"};
    }
    if (qty < 1 || qty > kMaxOrderQty) {
        return Rejection{L"QTY_OUT_OF_RANGE", L"order quantity must be between 1 and 999"};
    }
    // Must come before the limit test: NaN compares false with both limits and would pass it.
    if (!std::isfinite(price)) return Rejection{L"PRICE_OUT_OF_RANGE", L"price must be a finite number"};
    // Both limits are themselves allowed prices.
    if (!IsMarketOrder(order_type) && (price < row.record.BearPx || price > row.record.BullPx)) {
        return Rejection{L"PRICE_OUT_OF_RANGE", L"price lies outside the day's limits"};
    }
    if (!IsMarketOrder(order_type) && !row.OnTick(price)) {
        return Rejection{L"PRICE_OFF_TICK", L"price is not on the price steps"};
    }
    return std::nullopt;
}

std::optional<OrderAdapter::Rejection> OrderAdapter::CheckMarket(const std::string& market) {
    if (IsGatewayMarket(market)) return std::nullopt;
    // Quotes the market as received, so a wrong case or stray blank shows in the message.
    return Rejection{L"UNKNOWN_MARKET", L"unknown market '" + WideFromUtf8(market) + L"': " + MarketsTaken()};
}

bool OrderAdapter::HasAccountFor(const std::string& exchange) const {
    // An account given at logon serves all markets; without one, the exchange needs its own entry
    // under exactly the same spelling.
    return !logon_account_.empty() || exchange_accounts_.count(exchange) != 0;
}

// NO_ACCOUNT for `market`, naming any market SetAccount was given that the gateway does not trade:
// the account set there is the one the member meant.
OrderAdapter::Rejection OrderAdapter::NoAccount(const std::string& market) const {
    std::wstring message = L"no account is set for market " + WideFromUtf8(market);
    // If an account was set only for "twse", an order for "TWSE" ends up here, and the message
    // names "twse" as the unknown market.
    for (const auto& [exchange, account] : exchange_accounts_) {
        if (!IsGatewayMarket(exchange)) {
            message += L"; SetAccount was given the unknown market '" + WideFromUtf8(exchange) + L"' (" +
                       MarketsTaken() + L")";
        }
    }
    return Rejection{L"NO_ACCOUNT", message};
}

std::string OrderAdapter::NextOrderId() {
    // Number 42 becomes "A0000042". Above 9999999 the id grows longer instead of being cut, and
    // the buffer has room for any 32-bit int.
    char text[16];
    std::snprintf(text, sizeof text, "A%07d", next_order_number_++);
    return text;
}

}  // namespace brisko
