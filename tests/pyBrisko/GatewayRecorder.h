// Test support for the gateway library: C callbacks that record every event
// (as one wide line each, with the thread it arrived on) and helpers that
// bring an adapter to a known state through the exported functions.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

// The logon secret of the tests' gateway, which the library reads from the
// file BRISKO_GATEWAY_TOKEN_FILE names.
constexpr char kGatewaySecret[] = "test-gateway-secret";

// A port on 127.0.0.1 (the socket, listening, or closed when not `listening`).
inline int BoundSocket(bool listening, int& port) {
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
    port = ntohs(address.sin_port);
    if (listening) return fd;
    ::close(fd);
    return -1;
}

// A port on 127.0.0.1 where nothing listens.
inline int UnusedPort() {
    int port = 0;
    BoundSocket(false, port);
    return port;
}

// One connection to the tests' gateway: a logon line with the secret is
// answered "OK" and the connection held until the library closes it; any
// other first line closes it.
inline void ServeConnection(int client) {
    std::string line;
    char c = 0;
    while (line.size() < 256 && ::recv(client, &c, 1, 0) == 1 && c != '\n') line += c;
    if (c == '\n' && line == std::string("LOGON ") + kGatewaySecret &&
        ::send(client, "OK\n", 3, MSG_NOSIGNAL) == 3) {
        while (::recv(client, &c, 1, 0) > 0) {
        }
    }
    ::close(client);
}

// The gateway for the whole test run, on a port of its own, with its secret
// in a file of the test run named by BRISKO_GATEWAY_TOKEN_FILE.
inline int GatewayPort() {
    static const int port = [] {
        std::string secretFile = (std::filesystem::temp_directory_path() / "brisko-gateway-secret-XXXXXX").string();
        const int file = ::mkstemp(secretFile.data());
        const std::string text = std::string(kGatewaySecret) + "\n";
        if (file < 0 || ::write(file, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            ADD_FAILURE() << "no gateway secret file";
        if (file >= 0) ::close(file);
        ::setenv("BRISKO_GATEWAY_TOKEN_FILE", secretFile.c_str(), 1);
        static const std::string removeAtExit = secretFile;
        std::atexit([] { std::remove(removeAtExit.c_str()); });
        int bound = 0;
        const int listener = BoundSocket(true, bound);
        std::thread([listener] {
            for (;;) {
                const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0) std::thread(ServeConnection, client).detach();
                else if (errno != EINTR && errno != ECONNABORTED) return;
            }
        }).detach();
        return bound;
    }();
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
