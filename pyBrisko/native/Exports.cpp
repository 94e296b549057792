// The library's exported functions: each finds its adapter by handle (and
// does nothing for a handle it did not issue), copies the texts it was given,
// and hands the call to the adapter.
#include <filesystem>
#include <system_error>

#include "BriskoApi.h"
#include "ContractTable.h"
#include "HandleTable.h"
#include "OrderAdapter.h"
#include "QuoteAdapter.h"
#include "WideText.h"

using brisko::Handles;
using brisko::OrderAdapter;
using brisko::QuoteAdapter;
using brisko::TextArg;

namespace {

// The returned pointer shares ownership, so the adapter stays alive for the whole call even if
// another thread deletes the handle meanwhile. It is null for a handle not in the table.
std::shared_ptr<OrderAdapter> Order(void* handle) { return Handles<OrderAdapter>().Find(handle); }
std::shared_ptr<QuoteAdapter> Quote(void* handle) { return Handles<QuoteAdapter>().Find(handle); }

// Deleting stops the adapter's event thread, which cannot wait for itself:
// a delete from inside one of the adapter's own callbacks is ignored.
template <class Adapter>
void DeleteAdapter(void* handle) {
    // Find comes before Remove because the thread check needs the adapter while its handle must
    // stay valid if the delete is ignored. The local pointer then keeps the adapter alive until
    // Stop has joined the event thread.
    auto& table = Handles<Adapter>();
    const std::shared_ptr<Adapter> adapter = table.Find(handle);
    if (!adapter || adapter->Events().OnThisThread()) return;
    // Taking the handle out first means new calls no longer find the adapter while it stops. When
    // two threads delete the same handle, Remove gives the adapter to one of them, and that one
    // stops it.
    if (table.Remove(handle)) adapter->Events().Stop();
}

}  // namespace

// The working folder at creation is where a gateway would find its
// certificates and write its logs; the adapter keeps it.
BRISKO_EXPORT void* pyOrderAdapter_New() {
    // With an error code passed in, a working folder that cannot be read gives an empty path
    // instead of an exception.
    std::error_code error;
    std::string folder = std::filesystem::current_path(error).string();
    // The handle is the adapter's own address, and the table's shared pointer is what keeps the
    // adapter alive after this returns.
    return Handles<OrderAdapter>().Add(
        std::make_shared<OrderAdapter>(std::move(folder), brisko::ContractTable::FromSetting()));
}

BRISKO_EXPORT void pyOrderAdapter_Delete(void* handle) { DeleteAdapter<OrderAdapter>(handle); }

// An unknown handle reads as not connected.
BRISKO_EXPORT bool pyOrderAdapter_IsConnected(void* handle) {
    const auto adapter = Order(handle);
    return adapter && adapter->IsConnected();
}

// The outcome is not returned: it arrives on the adapter's event thread as OnConnected or
// OnDisconnected. The call itself blocks while the connection is tried.
BRISKO_EXPORT void pyOrderAdapter_Connect(void* handle, const char* IP, int Port, int TimeoutSec) {
    if (const auto adapter = Order(handle)) adapter->Connect(TextArg(IP), Port, TimeoutSec);
}

// False means an unknown handle, an APICode below 1 or an empty CommonName.
BRISKO_EXPORT bool pyOrderAdapter_EnableCA(void* handle, int APICode, const char* CommonName) {
    const auto adapter = Order(handle);
    return adapter && adapter->EnableCA(APICode, TextArg(CommonName));
}

// The last argument marks a proxy logon. It changes nothing but the text of a successful reply,
// which reaches the caller through OnLogonResponse.
BRISKO_EXPORT void pyOrderAdapter_Logon(void* handle, const char* ID, const char* Password, const char* Account) {
    if (const auto adapter = Order(handle)) adapter->Logon(TextArg(ID), TextArg(Password), TextArg(Account), false);
}

BRISKO_EXPORT void pyOrderAdapter_LogonProxy(void* handle, const char* ID, const char* Password,
                                             const char* Account) {
    if (const auto adapter = Order(handle)) adapter->Logon(TextArg(ID), TextArg(Password), TextArg(Account), true);
}

// An empty account text removes what was set for that exchange.
BRISKO_EXPORT void pyOrderAdapter_SetAccount(void* handle, const char* Exchange, const char* BrokerID,
                                             const char* Account) {
    if (const auto adapter = Order(handle)) {
        adapter->SetAccount(TextArg(Exchange), TextArg(BrokerID), TextArg(Account));
    }
}

// OnDisconnected follows only if there was a link to take down.
BRISKO_EXPORT void pyOrderAdapter_Disconnect(void* handle) {
    if (const auto adapter = Order(handle)) adapter->Disconnect();
}

// A return of -1 means no adapter took the call. An order the adapter refuses still gets its
// request number, and the reason follows through OnRejectOrder under that number.
BRISKO_EXPORT int pyOrderAdapter_SendNewOrder(void* handle, const char* Market, const char* UDD,
                                              const char* Symbol, double Price, const char* Side, int OrderQty,
                                              const char* OrderType, const char* TimeInForce,
                                              const char* TWSEOrdType) {
    const auto adapter = Order(handle);
    if (!adapter) return -1;
    // The braces fill the request by position. Most of these are texts, so two swapped arguments
    // would still compile.
    return adapter->SendNewOrder({TextArg(Market), TextArg(UDD), TextArg(Symbol), Price, TextArg(Side), OrderQty,
                                  TextArg(OrderType), TextArg(TimeInForce), TextArg(TWSEOrdType)});
}

// The order is found by OrderID alone. Market must be one the gateway knows, while Symbol, Price
// and Side are passed on but do not affect the result.
BRISKO_EXPORT int pyOrderAdapter_SendCancelOrder(void* handle, const char* Market, const char* UDD,
                                                 const char* Symbol, double Price, const char* Side,
                                                 const char* OrderID) {
    const auto adapter = Order(handle);
    if (!adapter) return -1;
    return adapter->SendCancelOrder(
        {TextArg(Market), TextArg(UDD), TextArg(Symbol), Price, TextArg(Side), TextArg(OrderID)});
}

BRISKO_EXPORT int pyOrderAdapter_SendReplaceOrder(void* handle, const char* Market, const char* UDD,
                                                  const char* Symbol, const char* OrderID, const char* Side,
                                                  double Price, int OrderQty, const char* OrderType,
                                                  const char* TimeInForce) {
    const auto adapter = Order(handle);
    if (!adapter) return -1;
    // OrderID comes before Side and Price here, whereas the cancel request takes it last.
    return adapter->SendReplaceOrder({TextArg(Market), TextArg(UDD), TextArg(Symbol), TextArg(OrderID),
                                      TextArg(Side), Price, OrderQty, TextArg(OrderType), TextArg(TimeInForce)});
}

// The new set replaces the old one as a whole. A null callback is allowed and its event is
// skipped. Events already queued go to the set registered when they are delivered.
BRISKO_EXPORT void pyOrderAdapter_RegEvents(void* handle, pyOrderOnConnected OnConnected,
                                            pyOrderOnDisconnected OnDisconnected,
                                            pyOrderOnLogonResponse OnLogonResponse,
                                            pyOrderOnReplyNewOrder OnReplyNewOrder,
                                            pyOrderOnReplyCancelOrder OnReplyCancelOrder,
                                            pyOrderOnReplyReplaceOrder OnReplyReplaceOrder,
                                            pyOnRejectOrder OnRejectOrder, pyOnFill OnFill) {
    if (const auto adapter = Order(handle)) {
        // Positional again: the order must follow the fields of the callback struct.
        adapter->RegisterEvents({OnConnected, OnDisconnected, OnLogonResponse, OnReplyNewOrder, OnReplyCancelOrder,
                                 OnReplyReplaceOrder, OnRejectOrder, OnFill});
    }
}

// Unlike the order adapter, this one is given no working folder, just the contract table.
BRISKO_EXPORT void* pyQuoteAdapter_New() {
    return Handles<QuoteAdapter>().Add(std::make_shared<QuoteAdapter>(brisko::ContractTable::FromSetting()));
}

BRISKO_EXPORT void pyQuoteAdapter_Delete(void* handle) { DeleteAdapter<QuoteAdapter>(handle); }

BRISKO_EXPORT bool pyQuoteAdapter_IsConnected(void* handle) {
    const auto adapter = Quote(handle);
    return adapter && adapter->IsConnected();
}

// Address and credentials come in one call here, where the order adapter splits them between
// Connect and Logon.
BRISKO_EXPORT void pyQuoteAdapter_Logon(void* handle, const char* IP, int Port, const char* ID,
                                        const char* Password, bool DownloadContracts) {
    if (const auto adapter = Quote(handle)) {
        adapter->Logon(TextArg(IP), Port, TextArg(ID), TextArg(Password), DownloadContracts);
    }
}

// False also stands for an unknown handle, so a caller cannot tell that from a refused
// subscription.
BRISKO_EXPORT bool pyQuoteAdapter_Subscribe(void* handle, const char* Exchange, const char* Symbol) {
    const auto adapter = Quote(handle);
    return adapter && adapter->Subscribe(TextArg(Exchange), TextArg(Symbol));
}

BRISKO_EXPORT void pyQuoteAdapter_DownloadContracts(void* handle) {
    if (const auto adapter = Quote(handle)) adapter->DownloadContracts();
}

BRISKO_EXPORT void pyQuoteAdapter_RegEvents(void* handle, pyQuoteOnConnected OnConnected,
                                            pyQuoteOnDisconnected OnDisconnected,
                                            pyQuoteOnLogonResponse OnLogonResponse, pyQuoteOnContract OnContract,
                                            pyQuoteOnContractDownloadComplete OnContractDownloadComplete,
                                            pyQuoteOnOrderBook OnOrderBook, pyQuoteOnTrade OnTrade) {
    if (const auto adapter = Quote(handle)) {
        // Filled by position, as for the order adapter.
        adapter->RegisterEvents({OnConnected, OnDisconnected, OnLogonResponse, OnContract,
                                 OnContractDownloadComplete, OnOrderBook, OnTrade});
    }
}
