// OrderAdapter: one simulated order gateway connection. It validates requests
// the way a broker's gateway would (a market it does not trade is UNKNOWN_MARKET,
// whose message names the markets it takes), keeps the book of the orders it accepted,
// and answers every request through events delivered in order on its own
// event thread (connect, logon, replies, rejects, and fills by the scenario
// set with SetFillSlices, or at creation by the setting BRISKO_STANDIN_FILL_SLICES).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "BriskoApi.h"
#include "EventThread.h"
#include "GatewaySession.h"

namespace brisko {

struct ContractRow;
class ContractTable;

struct OrderCallbacks {
    pyOrderOnConnected connected = nullptr;
    pyOrderOnDisconnected disconnected = nullptr;
    pyOrderOnLogonResponse logon_response = nullptr;
    pyOrderOnReplyNewOrder reply_new = nullptr;
    pyOrderOnReplyCancelOrder reply_cancel = nullptr;
    pyOrderOnReplyReplaceOrder reply_replace = nullptr;
    pyOnRejectOrder reject = nullptr;
    pyOnFill fill = nullptr;
};

struct NewOrderRequest {
    std::string market, udd, symbol;
    double price;
    std::string side;
    int qty;
    std::string order_type, time_in_force, twse_order_type;
};

struct CancelRequest {
    std::string market, udd, symbol;
    double price;
    std::string side, order_id;
};

struct ReplaceRequest {
    std::string market, udd, symbol, order_id, side;
    double price;
    int qty;
    std::string order_type, time_in_force;
};

class OrderAdapter {
public:
    static constexpr int kMaxOrderQty = 999;
    static constexpr std::size_t kMaxUddBytes = 64;

    OrderAdapter(std::string creation_folder, std::shared_ptr<const ContractTable> contracts);

    void RegisterEvents(const OrderCallbacks& callbacks);
    bool IsConnected() const;
    void Connect(const std::string& host, int port, int timeout_sec);
    bool EnableCA(int api_code, const std::string& common_name) const;
    void Logon(const std::string& id, const std::string& password, const std::string& account, bool proxy);
    void SetAccount(const std::string& exchange, const std::string& broker_id, const std::string& account);
    void Disconnect();

    // Each returns the request's NID; the answer comes as events carrying it.
    int SendNewOrder(const NewOrderRequest& request);
    int SendCancelOrder(const CancelRequest& request);
    int SendReplaceOrder(const ReplaceRequest& request);

    void SetCredentials(std::string id, std::string password);
    void SetConnectRefused(bool refused);
    void SetFillSlices(int slices);
    const std::string& CreationFolder() const { return creation_folder_; }
    EventThread& Events() { return events_; }

private:
    struct Order {
        std::string market, symbol;
        std::wstring udd, wide_symbol, side, order_type, time_in_force, order_id;
        double price;
        double fill_price;
        int qty;
        int filled = 0;
        bool cancelled = false;
        bool Finished() const { return cancelled || filled >= qty; }
    };
    struct Rejection {
        const wchar_t* code;
        std::wstring message;
    };
    using Event = std::function<void(const OrderCallbacks&)>;

    // All below run with mutex_ held.
    void Emit(Event event);
    void EmitReject(int nid, const std::string& udd, const wchar_t* action, const Rejection& rejection);
    void EmitFills(int nid, Order& order);
    std::optional<Rejection> CheckNewOrder(const NewOrderRequest& request, const ContractRow* row) const;
    std::optional<Rejection> CheckReplace(const ReplaceRequest& request, const Order* order) const;
    static std::optional<Rejection> CheckMarket(const std::string& market);
    static std::optional<Rejection> CheckTerms(const ContractRow& row, const std::string& side, double price,
                                               int qty, const std::string& order_type,
                                               const std::string& time_in_force);
    bool HasAccountFor(const std::string& exchange) const;
    Rejection NoAccount(const std::string& market) const;
    std::string NextOrderId();

    mutable std::mutex mutex_;
    const std::shared_ptr<const ContractTable> contracts_;
    OrderCallbacks callbacks_;
    GatewaySession session_;
    const std::string creation_folder_;
    std::string logon_account_;
    std::map<std::string, std::string> exchange_accounts_;
    std::map<std::string, Order> orders_;  // by order id
    int next_nid_ = 1;
    int next_order_number_ = 1;
    long report_sequence_ = 0;
    int fill_slices_ = 1;
    EventThread events_;  // last member: its thread ends before the state it reads goes
};

}  // namespace brisko
