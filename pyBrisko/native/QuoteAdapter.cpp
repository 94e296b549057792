/*
 * Turns quote requests into callbacks that run on the adapter's event thread. A request takes
 * mutex_, checks or changes the session and stream state, and posts a task; the task copies the
 * callback table under the lock and calls out with the lock released, so a callback can call back
 * into the adapter. Each subscription owns a random walk that yields its trades and order books.
 * Entries are not erased from streams_, which is why queued tasks can look their key up again with
 * at().
 */
#include "QuoteAdapter.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "ContractTable.h"
#include "WideText.h"

namespace brisko {

namespace {

std::string StreamKey(const std::string& exchange, const std::string& symbol) { return exchange + "." + symbol; }

}  // namespace

// Tasks read the table when they run, so a new registration also applies to events already queued
// but not yet started.
void QuoteAdapter::RegisterEvents(const QuoteCallbacks& callbacks) {
    std::lock_guard lock(mutex_);
    callbacks_ = callbacks;
}

bool QuoteAdapter::IsConnected() const {
    std::lock_guard lock(mutex_);
    return session_.Connected();
}

// A failed connect ends with the disconnected event alone. Otherwise the order is connected, logon
// response, then the contracts if the logon succeeded and they were asked for.
void QuoteAdapter::Logon(const std::string& host, int port, const std::string& id, const std::string& password,
                         bool download_contracts) {
    std::lock_guard lock(mutex_);
    if (!session_.Connect(host, port, kConnectTimeoutSec)) {
        Emit([](const QuoteCallbacks& cb) {
            if (cb.disconnected) cb.disconnected();
        });
        return;
    }
    Emit([](const QuoteCallbacks& cb) {
        if (cb.connected) cb.connected();
    });
    GatewaySession::LogonReply reply = session_.Logon(id, password, false);
    // Copied out first because the reply is moved into the event.
    const bool succeeded = reply.succeeded;
    Emit([reply = std::move(reply)](const QuoteCallbacks& cb) {
        if (cb.logon_response) cb.logon_response(reply.succeeded, reply.text.c_str());
    });
    if (succeeded && download_contracts) EmitContracts();
}

bool QuoteAdapter::Subscribe(const std::string& exchange, const std::string& symbol) {
    std::lock_guard lock(mutex_);
    const ContractRow* row = contracts_->Find(exchange, symbol);
    if (!session_.LoggedOn() || !row) return false;
    const std::string key = StreamKey(exchange, symbol);
    if (streams_.count(key)) return true;
    // The seed depends on the key alone, so within one run a key always starts the same number
    // sequence; the set low bit keeps the seed from being zero.
    const auto seed = static_cast<std::minstd_rand::result_type>(std::hash<std::string>{}(key) | 1u);
    streams_.emplace(key, Stream{row, WideFromUtf8(exchange), WideFromUtf8(symbol), row->record.RefPx,
                                 std::minstd_rand(seed)});
    // The first tick goes out without waiting for an interval, and also when the interval is 0 and
    // no timed tick follows.
    events_.Post([this, key] { DeliverTick(key); });
    if (interval_ms_ > 0) ScheduleTick(key);
    return true;
}

void QuoteAdapter::DownloadContracts() {
    std::lock_guard lock(mutex_);
    if (session_.LoggedOn()) {
        EmitContracts();
    } else {
        // Without a logon the caller still gets its completion call, with a count of 0.
        Emit([](const QuoteCallbacks& cb) {
            if (cb.download_complete) cb.download_complete(0);
        });
    }
}

void QuoteAdapter::SetCredentials(std::string id, std::string password) {
    std::lock_guard lock(mutex_);
    session_.SetCredentials(std::move(id), std::move(password));
}

void QuoteAdapter::SetConnectRefused(bool refused) {
    std::lock_guard lock(mutex_);
    session_.SetConnectRefused(refused);
}

// Zero or less stops the timed ticks. A pending tick keeps its old delay: going from 1000 to 200
// ms, it still fires on the 1000 ms schedule and the 200 ms apply from the next one. Streams with
// a pending tick are skipped, since a second chain would double their rate.
void QuoteAdapter::SetStreamInterval(int interval_ms) {
    std::lock_guard lock(mutex_);
    interval_ms_ = std::max(0, interval_ms);
    if (interval_ms_ == 0) return;
    for (auto& [key, stream] : streams_) {
        if (!stream.ticking) ScheduleTick(key);
    }
}

int QuoteAdapter::PublishTrades(const std::string& exchange, const std::string& symbol, int count) {
    std::lock_guard lock(mutex_);
    const std::string key = StreamKey(exchange, symbol);
    if (count < 0 || !streams_.count(key)) return -1;
    events_.Post([this, key, count] {
        // Copied once, so the whole batch uses the same callbacks even if others are registered
        // meanwhile.
        const QuoteCallbacks cb = Callbacks();
        // Deleting the adapter waits for this task: it ends at the next trade.
        for (int i = 0; i < count && !events_.Stopping(); ++i) {
            Trade trade;
            {
                // Locked per trade and released before the callback, so other calls can get in
                // between trades.
                std::lock_guard lock(mutex_);
                trade = NextTrade(streams_.at(key));
            }
            if (cb.trade) {
                cb.trade(trade.exchange.c_str(), trade.symbol.c_str(), trade.time.c_str(), trade.price, trade.qty,
                         false);
            }
        }
    });
    return count;
}

QuoteCallbacks QuoteAdapter::Callbacks() const {
    std::lock_guard lock(mutex_);
    return callbacks_;
}

void QuoteAdapter::Emit(Event event) {
    // The caller holds mutex_ and Callbacks() locks it again, so the event has to run later on the
    // event thread, not inside this call.
    events_.Post([this, event = std::move(event)] { event(Callbacks()); });
}

// One event for the whole download, so that no other event of this adapter
// comes between the contracts and their completion call.
void QuoteAdapter::EmitContracts() {
    Emit([contracts = contracts_](const QuoteCallbacks& cb) {
        int count = 0;
        for (const ContractRow& row : contracts->Rows()) {
            const std::wstring exchange = WideFromUtf8(row.exchange), symbol = WideFromUtf8(row.symbol),
                               name = WideFromUtf8(row.name), maturity = WideFromUtf8(row.maturity_date),
                               category = WideFromUtf8(row.category);
            // The callback gets a pointer to a copy, not into the shared table; like the texts, it
            // lasts only for the call.
            const brkContract record = row.record;
            if (cb.contract) {
                cb.contract(exchange.c_str(), symbol.c_str(), name.c_str(), maturity.c_str(), category.c_str(),
                            &record);
            }
            ++count;
        }
        if (cb.download_complete) cb.download_complete(count);
    });
}

// Needs mutex_ held and an existing stream. The flag stays set until the chain ends, which keeps
// SetStreamInterval from starting a second one.
void QuoteAdapter::ScheduleTick(const std::string& key) {
    streams_.at(key).ticking = true;
    events_.PostAfter(std::chrono::milliseconds(interval_ms_), [this, key] { DeliverTimedTick(key); });
}

// Moves the price by -2 to 2 ticks, then rounds to the tick size valid at the new price. If ticks
// were 0.1 below 100 and 0.5 from there, 99.9 plus two steps gives 100.1, which rounds to 100.0.
// Clamping comes last, so the result stays within BearPx and BullPx.
QuoteAdapter::Trade QuoteAdapter::NextTrade(Stream& stream) {
    const brkContract& limits = stream.row->record;
    const int steps = static_cast<int>(stream.random() % 5) - 2;
    const double moved = stream.last + steps * stream.row->TickAt(stream.last);
    stream.last = std::clamp(std::round(moved / stream.row->TickAt(moved)) * stream.row->TickAt(moved),
                             limits.BearPx, limits.BullPx);
    const int qty = 1 + static_cast<int>(stream.random() % 10);
    return Trade{stream.exchange, stream.symbol, TimeOfDayText(), stream.last, qty};
}

brkMsgOrderBook QuoteAdapter::BookAround(Stream& stream) {
    brkMsgOrderBook book{};
    const ContractRow& row = *stream.row;
    double bid = stream.last, ask = stream.last + row.TickAt(stream.last);
    for (int level = 0; level < 5; ++level) {
        book.BidPrice[level] = bid;
        book.AskPrice[level] = ask;
        // The tick is looked up half a tick below the bid, so a bid on a band edge steps by the
        // lower band's size. With the bands 0.1 below 100 and 0.5 from there, 100 looks up 99.75
        // and goes to 99.9, not 99.5.
        bid -= row.TickAt(bid - row.TickAt(bid) / 2);
        ask += row.TickAt(ask);
        book.BidQty[level] = 1 + static_cast<int>(stream.random() % 50);
        book.AskQty[level] = 1 + static_cast<int>(stream.random() % 50);
    }
    return book;
}

void QuoteAdapter::DeliverTick(const std::string& key) {
    Trade trade;
    brkMsgOrderBook book;
    {
        // Trade and book are made under one lock, so the best bid equals the price just traded.
        // The block must end before Callbacks(), which locks the same non-recursive mutex.
        std::lock_guard lock(mutex_);
        Stream& stream = streams_.at(key);
        trade = NextTrade(stream);
        book = BookAround(stream);
    }
    const QuoteCallbacks cb = Callbacks();
    if (cb.trade) {
        cb.trade(trade.exchange.c_str(), trade.symbol.c_str(), trade.time.c_str(), trade.price, trade.qty, false);
    }
    if (cb.order_book) cb.order_book(trade.exchange.c_str(), trade.symbol.c_str(), trade.time.c_str(), &book);
}

// A stream stopped (interval 0) while its tick was pending delivers nothing more.
void QuoteAdapter::DeliverTimedTick(const std::string& key) {
    {
        std::lock_guard lock(mutex_);
        if (interval_ms_ == 0) {
            streams_.at(key).ticking = false;
            return;
        }
    }
    DeliverTick(key);
    std::lock_guard lock(mutex_);
    // Checked again because the interval may have changed during the callbacks. The next delay
    // starts only now, so slow callbacks stretch the period.
    if (interval_ms_ > 0) {
        ScheduleTick(key);
    } else {
        streams_.at(key).ticking = false;
    }
}

}  // namespace brisko
