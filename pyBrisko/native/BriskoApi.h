// The exported interface of pyBriskoAPI, the broker gateway library that the
// Python wrappers load with ctypes: the two records passed to callbacks by
// pointer, the callback types and the cdecl entry points.
//
// Every entry point takes the adapter handle first and checks it; an unknown
// or null handle makes the call do nothing (and return false or -1). Texts come
// in as NUL-terminated UTF-8 and are copied before the call returns; texts go
// out to callbacks as wide strings valid for the duration of the callback.
// Each adapter delivers its events in order on a thread of its own.
#pragma once

#include <cstddef>

#define BRISKO_EXPORT extern "C" __attribute__((visibility("default")))

// One contract of a contract download (natural alignment, 64 bytes).
struct brkContract {
    double BullPx;
    double BearPx;
    double RefPx;
    double ContractMultiplier;
    double StrikePx;
    int Market;  // 0 fut, 1 opt, 2 tse, 3 otc, 4 ffut, 5 fopt
    int TradeUnit;
    int DayTrade;  // 1 yes, 2 only buy first, other no
    int WarningStock;
    bool TradeFlag;
    bool IsWarrant;
    char CallPut;  // 'C', 'P' or 0
};
static_assert(sizeof(brkContract) == 64 && alignof(brkContract) == 8);
static_assert(offsetof(brkContract, StrikePx) == 32);
static_assert(offsetof(brkContract, Market) == 40);
static_assert(offsetof(brkContract, WarningStock) == 52);
static_assert(offsetof(brkContract, TradeFlag) == 56);
static_assert(offsetof(brkContract, IsWarrant) == 57);
static_assert(offsetof(brkContract, CallPut) == 58);

// One five-level order book (natural alignment, 160 bytes). The Python side
// names the levels BidPrice1..BidPrice5 and so on; the arrays have the same layout.
struct brkMsgOrderBook {
    double BidPrice[5];
    int BidQty[5];
    double AskPrice[5];
    int AskQty[5];
    double DerivedBidPrice;
    int DerivedBidQty;
    double DerivedAskPrice;
    int DerivedAskQty;
    bool IsTestMatch;
};
static_assert(sizeof(brkMsgOrderBook) == 160 && alignof(brkMsgOrderBook) == 8);
static_assert(offsetof(brkMsgOrderBook, BidQty) == 40);
static_assert(offsetof(brkMsgOrderBook, AskPrice) == 64);
static_assert(offsetof(brkMsgOrderBook, AskQty) == 104);
static_assert(offsetof(brkMsgOrderBook, DerivedBidPrice) == 128);
static_assert(offsetof(brkMsgOrderBook, DerivedBidQty) == 136);
static_assert(offsetof(brkMsgOrderBook, DerivedAskPrice) == 144);
static_assert(offsetof(brkMsgOrderBook, DerivedAskQty) == 152);
static_assert(offsetof(brkMsgOrderBook, IsTestMatch) == 156);

// Callbacks are plain C functions (ctypes thunks). A null pointer skips the event.
extern "C" {
typedef void (*pyOrderOnConnected)();
typedef void (*pyOrderOnDisconnected)();
typedef void (*pyOrderOnLogonResponse)(bool IsSucceed, const wchar_t* ReplyString);
typedef void (*pyOrderOnReplyNewOrder)(long long NID, const wchar_t* UDD, const wchar_t* Symbol, double Price,
                                       const wchar_t* Side, long OrderQty, const wchar_t* OrderType,
                                       const wchar_t* TimeInForce, const wchar_t* OrderID);
typedef void (*pyOrderOnReplyCancelOrder)(long long NID, const wchar_t* UDD, const wchar_t* Symbol, double Price,
                                          const wchar_t* Side, const wchar_t* OrderID);
typedef pyOrderOnReplyNewOrder pyOrderOnReplyReplaceOrder;
typedef void (*pyOnRejectOrder)(long long NID, const wchar_t* UDD, const wchar_t* ActionFrom,
                                const wchar_t* ErrCode, const wchar_t* ErrMsg);
typedef void (*pyOnFill)(long long NID, const wchar_t* UDD, const wchar_t* OrderID, long ReportSequence,
                         double FillPrice, long FillQty, const wchar_t* FillTime);

typedef void (*pyQuoteOnConnected)();
typedef void (*pyQuoteOnDisconnected)();
typedef void (*pyQuoteOnLogonResponse)(bool IsSucceed, const wchar_t* ReplyString);
typedef void (*pyQuoteOnContract)(const wchar_t* Exchange, const wchar_t* Symbol, const wchar_t* Name,
                                  const wchar_t* MaturityDate, const wchar_t* Category, const brkContract* Info);
typedef void (*pyQuoteOnContractDownloadComplete)(int Contracts);
typedef void (*pyQuoteOnOrderBook)(const wchar_t* Exchange, const wchar_t* Symbol, const wchar_t* MsgTime,
                                   const brkMsgOrderBook* Msg);
typedef void (*pyQuoteOnTrade)(const wchar_t* Exchange, const wchar_t* Symbol, const wchar_t* MatchTime,
                               double MatchPrice, int MatchQty, bool IsTestMatch);
}

// Order adapter. The Send functions return the request number (NID, > 0) that
// the reply, reject and fill events carry, or -1 for an unknown handle.
BRISKO_EXPORT void* pyOrderAdapter_New();
BRISKO_EXPORT void pyOrderAdapter_Delete(void* handle);
BRISKO_EXPORT bool pyOrderAdapter_IsConnected(void* handle);
BRISKO_EXPORT void pyOrderAdapter_Connect(void* handle, const char* IP, int Port, int TimeoutSec);
BRISKO_EXPORT bool pyOrderAdapter_EnableCA(void* handle, int APICode, const char* CommonName);
BRISKO_EXPORT void pyOrderAdapter_Logon(void* handle, const char* ID, const char* Password, const char* Account);
BRISKO_EXPORT void pyOrderAdapter_LogonProxy(void* handle, const char* ID, const char* Password,
                                             const char* Account);
BRISKO_EXPORT void pyOrderAdapter_SetAccount(void* handle, const char* Exchange, const char* BrokerID,
                                             const char* Account);
BRISKO_EXPORT void pyOrderAdapter_Disconnect(void* handle);
BRISKO_EXPORT int pyOrderAdapter_SendNewOrder(void* handle, const char* Market, const char* UDD,
                                              const char* Symbol, double Price, const char* Side, int OrderQty,
                                              const char* OrderType, const char* TimeInForce,
                                              const char* TWSEOrdType);
BRISKO_EXPORT int pyOrderAdapter_SendCancelOrder(void* handle, const char* Market, const char* UDD,
                                                 const char* Symbol, double Price, const char* Side,
                                                 const char* OrderID);
BRISKO_EXPORT int pyOrderAdapter_SendReplaceOrder(void* handle, const char* Market, const char* UDD,
                                                  const char* Symbol, const char* OrderID, const char* Side,
                                                  double Price, int OrderQty, const char* OrderType,
                                                  const char* TimeInForce);
BRISKO_EXPORT void pyOrderAdapter_RegEvents(void* handle, pyOrderOnConnected OnConnected,
                                            pyOrderOnDisconnected OnDisconnected,
                                            pyOrderOnLogonResponse OnLogonResponse,
                                            pyOrderOnReplyNewOrder OnReplyNewOrder,
                                            pyOrderOnReplyCancelOrder OnReplyCancelOrder,
                                            pyOrderOnReplyReplaceOrder OnReplyReplaceOrder,
                                            pyOnRejectOrder OnRejectOrder, pyOnFill OnFill);

// Quote adapter.
BRISKO_EXPORT void* pyQuoteAdapter_New();
BRISKO_EXPORT void pyQuoteAdapter_Delete(void* handle);
BRISKO_EXPORT bool pyQuoteAdapter_IsConnected(void* handle);
BRISKO_EXPORT void pyQuoteAdapter_Logon(void* handle, const char* IP, int Port, const char* ID,
                                        const char* Password, bool DownloadContracts);
BRISKO_EXPORT bool pyQuoteAdapter_Subscribe(void* handle, const char* Exchange, const char* Symbol);
BRISKO_EXPORT void pyQuoteAdapter_DownloadContracts(void* handle);
BRISKO_EXPORT void pyQuoteAdapter_RegEvents(void* handle, pyQuoteOnConnected OnConnected,
                                            pyQuoteOnDisconnected OnDisconnected,
                                            pyQuoteOnLogonResponse OnLogonResponse, pyQuoteOnContract OnContract,
                                            pyQuoteOnContractDownloadComplete OnContractDownloadComplete,
                                            pyQuoteOnOrderBook OnOrderBook, pyQuoteOnTrade OnTrade);

// Test controls (either adapter kind unless noted). They shape the simulated
// gateway's behaviour and let a test wait until an adapter has gone quiet.
//
// WaitIdle: true once no event is queued or being delivered (timed streams not
// yet due do not count); false on time-out, unknown handle, or when called from
// the adapter's own event thread.
BRISKO_EXPORT bool pyBriskoTest_WaitIdle(void* handle, int TimeoutMs);
// Only this ID and password log on from now on (default: any non-empty pair).
BRISKO_EXPORT void pyBriskoTest_SetCredentials(void* handle, const char* ID, const char* Password);
// While set, connection attempts fail with a disconnect event.
BRISKO_EXPORT void pyBriskoTest_SetConnectRefused(void* handle, bool Refused);
// Order adapter: accepted orders fill in this many slices (0: they rest). Default 1.
BRISKO_EXPORT void pyBriskoTest_SetFillSlices(void* handle, int Slices);
// Order adapter: copies the working folder at creation into Buffer (NUL-terminated,
// cut to Size); returns its full length in bytes, or -1.
BRISKO_EXPORT int pyBriskoTest_CreationFolder(void* handle, char* Buffer, int Size);
// Quote adapter: period of each subscription's trade and order-book stream (0 stops it). Default 1000.
BRISKO_EXPORT void pyBriskoTest_SetStreamInterval(void* handle, int IntervalMs);
// Quote adapter: queues Count trades of a subscribed symbol at once; returns Count, or -1.
BRISKO_EXPORT int pyBriskoTest_PublishTrades(void* handle, const char* Exchange, const char* Symbol, int Count);
