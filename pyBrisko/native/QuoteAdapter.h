// QuoteAdapter: one simulated quote gateway connection. Logon connects and
// logs on in one step; contract downloads deliver the built-in contract
// table; each subscription streams trades and five-level order books on a
// random walk inside the contract's daily limits. Events are delivered in
// order on the adapter's own event thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>

#include "BriskoApi.h"
#include "EventThread.h"
#include "GatewaySession.h"

namespace brisko {

struct ContractRow;
class ContractTable;

struct QuoteCallbacks {
    pyQuoteOnConnected connected = nullptr;
    pyQuoteOnDisconnected disconnected = nullptr;
    pyQuoteOnLogonResponse logon_response = nullptr;
    pyQuoteOnContract contract = nullptr;
    pyQuoteOnContractDownloadComplete download_complete = nullptr;
    pyQuoteOnOrderBook order_book = nullptr;
    pyQuoteOnTrade trade = nullptr;
};

class QuoteAdapter {
public:
    static constexpr int kDefaultStreamIntervalMs = 1000;

    explicit QuoteAdapter(std::shared_ptr<const ContractTable> contracts) : contracts_(std::move(contracts)) {}

    void RegisterEvents(const QuoteCallbacks& callbacks);
    bool IsConnected() const;
    // Connects (within the gateway's usual 10 s) and logs on in one step.
    void Logon(const std::string& host, int port, const std::string& id, const std::string& password,
               bool download_contracts);
    // True when logged on and the contract exists; a symbol already subscribed
    // keeps its one stream.
    bool Subscribe(const std::string& exchange, const std::string& symbol);
    void DownloadContracts();

    void SetCredentials(std::string id, std::string password);
    void SetConnectRefused(bool refused);
    void SetStreamInterval(int interval_ms);
    // Queues `count` trades of a subscribed symbol; -1 when it is not subscribed.
    int PublishTrades(const std::string& exchange, const std::string& symbol, int count);
    EventThread& Events() { return events_; }

private:
    struct Stream {
        const ContractRow* row;
        std::wstring exchange, symbol;
        double last;
        std::minstd_rand random;
        bool ticking = false;  // a timed tick is pending
    };
    struct Trade {
        std::wstring exchange, symbol, time;
        double price;
        int qty;
    };
    using Event = std::function<void(const QuoteCallbacks&)>;

    QuoteCallbacks Callbacks() const;
    // With mutex_ held.
    void Emit(Event event);
    void EmitContracts();
    void ScheduleTick(const std::string& key);
    Trade NextTrade(Stream& stream);
    static brkMsgOrderBook BookAround(Stream& stream);
    // On the event thread, without mutex_.
    void DeliverTick(const std::string& key);
    void DeliverTimedTick(const std::string& key);

    static constexpr int kConnectTimeoutSec = 10;

    mutable std::mutex mutex_;
    const std::shared_ptr<const ContractTable> contracts_;
    QuoteCallbacks callbacks_;
    GatewaySession session_;
    std::map<std::string, Stream> streams_;  // by exchange + "." + symbol
    int interval_ms_ = kDefaultStreamIntervalMs;
    EventThread events_;  // last member: its thread ends before the state it reads goes
};

}  // namespace brisko
