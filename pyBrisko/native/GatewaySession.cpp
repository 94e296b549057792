#include "GatewaySession.h"

#include <algorithm>
#include <cctype>

namespace brisko {

namespace {

// Host names, IPv4 and IPv6 literals; nothing that could not be an address.
bool PlausibleHost(const std::string& host) {
    if (host.empty() || host.size() > 253) return false;
    return std::all_of(host.begin(), host.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':';
    });
}

}  // namespace

bool GatewaySession::Connect(const std::string& host, int port) {
    if (!connected_) {
        connected_ = !refuse_connect_ && PlausibleHost(host) && port >= 1 && port <= 65535;
    }
    return connected_;
}

bool GatewaySession::Disconnect() {
    const bool was_connected = connected_;
    connected_ = false;
    logged_on_ = false;
    return was_connected;
}

GatewaySession::LogonReply GatewaySession::Logon(const std::string& id, const std::string& password, bool proxy) {
    if (!connected_) return {false, L"Logon failed: not connected"};
    if (!CredentialsMatch(id, password)) {
        logged_on_ = false;
        return {false, L"Logon failed: wrong ID or password"};
    }
    logged_on_ = true;
    return {true, proxy ? L"Proxy logon succeeded" : L"Logon succeeded"};
}

void GatewaySession::SetCredentials(std::string id, std::string password) {
    id_ = std::move(id);
    password_ = std::move(password);
}

bool GatewaySession::CredentialsMatch(const std::string& id, const std::string& password) const {
    if (id.empty() || password.empty()) return false;
    return (!id_ || *id_ == id) && (!password_ || *password_ == password);
}

}  // namespace brisko
