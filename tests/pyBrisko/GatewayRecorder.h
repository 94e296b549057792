// Test support for the gateway library: C callbacks that record every event
// (as one wide line each, with the thread it arrived on) and helpers that
// bring an adapter to a known state through the exported functions.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BriskoApi.h"

namespace gateway_test {

struct Recorder {
    std::mutex mutex;
    std::vector<std::wstring> lines;
    std::vector<std::thread::id> threads;

    void Add(std::wstring line) {
        std::lock_guard lock(mutex);
        lines.push_back(std::move(line));
        threads.push_back(std::this_thread::get_id());
    }
    std::vector<std::wstring> Lines() {
        std::lock_guard lock(mutex);
        return lines;
    }
    void Clear() {
        std::lock_guard lock(mutex);
        lines.clear();
        threads.clear();
    }
};

inline Recorder& Events() {
    static Recorder recorder;
    return recorder;
}

template <class... Values>
void Record(const wchar_t* name, const Values&... values) {
    std::wostringstream line;
    line << name;
    ((line << L' ' << values), ...);
    Events().Add(line.str());
}

inline const wchar_t* Text(const wchar_t* text) { return text ? text : L"(null)"; }

extern "C" {
inline void OnOrderConnected() { Record(L"connected"); }
inline void OnOrderDisconnected() { Record(L"disconnected"); }
inline void OnOrderLogon(bool ok, const wchar_t* text) { Record(L"logon", ok, Text(text)); }
inline void OnReplyNew(long long nid, const wchar_t* udd, const wchar_t* symbol, double price, const wchar_t* side,
                       long qty, const wchar_t* type, const wchar_t* tif, const wchar_t* id) {
    Record(L"new", nid, udd, symbol, price, side, qty, type, tif, id);
}
inline void OnReplyCancel(long long nid, const wchar_t* udd, const wchar_t* symbol, double price,
                          const wchar_t* side, const wchar_t* id) {
    Record(L"cancel", nid, udd, symbol, price, side, id);
}
inline void OnReplyReplace(long long nid, const wchar_t* udd, const wchar_t* symbol, double price,
                           const wchar_t* side, long qty, const wchar_t* type, const wchar_t* tif,
                           const wchar_t* id) {
    Record(L"replace", nid, udd, symbol, price, side, qty, type, tif, id);
}
inline void OnReject(long long nid, const wchar_t* udd, const wchar_t* action, const wchar_t* code,
                     const wchar_t* message) {
    Record(L"reject", nid, udd, action, code, Text(message));
}
inline void OnFill(long long nid, const wchar_t* udd, const wchar_t* id, long sequence, double price, long qty,
                   const wchar_t* time) {
    Record(L"fill", nid, udd, id, sequence, price, qty, std::wstring(time).size());
}
}

inline void RegisterOrderRecorder(void* order) {
    pyOrderAdapter_RegEvents(order, OnOrderConnected, OnOrderDisconnected, OnOrderLogon, OnReplyNew, OnReplyCancel,
                             OnReplyReplace, OnReject, OnFill);
}

// A port on 127.0.0.1 where something listens for the whole test run (the kernel completes the
// gateway's connections without an accept), or where nothing does.
inline int BoundPort(bool listening) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        (listening && ::listen(fd, 64) != 0)) {
        ADD_FAILURE() << "no port on 127.0.0.1";
    }
    if (!listening) ::close(fd);
    return ntohs(address.sin_port);
}

inline int GatewayPort() {
    static const int port = BoundPort(true);
    return port;
}

inline void WaitQuiet(void* adapter) { ASSERT_TRUE(pyBriskoTest_WaitIdle(adapter, 5000)); }

// A new order adapter, connected and logged on with account "A1", events recorded.
inline void* LoggedOnOrderAdapter() {
    void* order = pyOrderAdapter_New();
    RegisterOrderRecorder(order);
    pyOrderAdapter_Connect(order, "127.0.0.1", GatewayPort(), 10);
    pyOrderAdapter_Logon(order, "trader", "secret", "A1");
    WaitQuiet(order);
    Events().Clear();
    return order;
}

}  // namespace gateway_test
