// Test controls of the simulated gateway (see BriskoApi.h). They accept
// either kind of handle where both kinds share the setting.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "BriskoApi.h"
#include "HandleTable.h"
#include "OrderAdapter.h"
#include "QuoteAdapter.h"
#include "WideText.h"

using brisko::Handles;
using brisko::OrderAdapter;
using brisko::QuoteAdapter;
using brisko::TextArg;

namespace {

// Runs `action` on the adapter the handle names, whichever kind it is.
template <class Action>
bool WithEitherAdapter(void* handle, Action action) {
    // The action is compiled for both adapter classes, so it may use only members that both have.
    // Order handles are tried first.
    if (const auto order = Handles<OrderAdapter>().Find(handle)) {
        action(*order);
        return true;
    }
    if (const auto quote = Handles<QuoteAdapter>().Find(handle)) {
        action(*quote);
        return true;
    }
    return false;
}

}  // namespace

// False means either an unknown handle or events still outstanding at the timeout. A negative
// timeout counts as 0.
BRISKO_EXPORT bool pyBriskoTest_WaitIdle(void* handle, int TimeoutMs) {
    bool idle = false;
    const bool known = WithEitherAdapter(handle, [&](auto& adapter) {
        idle = adapter.Events().WaitIdle(std::chrono::milliseconds(std::max(0, TimeoutMs)));
    });
    return known && idle;
}

// An unknown handle is ignored without notice, and null texts arrive as empty strings.
BRISKO_EXPORT void pyBriskoTest_SetCredentials(void* handle, const char* ID, const char* Password) {
    WithEitherAdapter(handle, [&](auto& adapter) { adapter.SetCredentials(TextArg(ID), TextArg(Password)); });
}

BRISKO_EXPORT void pyBriskoTest_SetConnectRefused(void* handle, bool Refused) {
    WithEitherAdapter(handle, [&](auto& adapter) { adapter.SetConnectRefused(Refused); });
}

// Applies to order handles only; a quote handle changes nothing.
BRISKO_EXPORT void pyBriskoTest_SetFillSlices(void* handle, int Slices) {
    if (const auto adapter = Handles<OrderAdapter>().Find(handle)) adapter->SetFillSlices(Slices);
}

// Returns the folder's full length without the terminator, or -1 for a handle that is not an order
// adapter's. A null buffer just asks for the length. A result of Size or more means the text was
// cut: with 10 bytes and Size 8, 7 are copied, the terminator goes to index 7 and 10 is returned.
BRISKO_EXPORT int pyBriskoTest_CreationFolder(void* handle, char* Buffer, int Size) {
    const auto adapter = Handles<OrderAdapter>().Find(handle);
    if (!adapter) return -1;
    const std::string& folder = adapter->CreationFolder();
    if (Buffer && Size > 0) {
        const std::size_t copied = std::min(folder.size(), static_cast<std::size_t>(Size - 1));
        std::memcpy(Buffer, folder.data(), copied);
        Buffer[copied] = '\0';
    }
    return static_cast<int>(folder.size());
}

BRISKO_EXPORT void pyBriskoTest_SetStreamInterval(void* handle, int IntervalMs) {
    if (const auto adapter = Handles<QuoteAdapter>().Find(handle)) adapter->SetStreamInterval(IntervalMs);
}

// The result -1 covers an unknown handle, an unsubscribed symbol and a negative count alike.
BRISKO_EXPORT int pyBriskoTest_PublishTrades(void* handle, const char* Exchange, const char* Symbol, int Count) {
    const auto adapter = Handles<QuoteAdapter>().Find(handle);
    return adapter ? adapter->PublishTrades(TextArg(Exchange), TextArg(Symbol), Count) : -1;
}
