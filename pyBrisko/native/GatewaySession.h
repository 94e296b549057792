// GatewaySession: one adapter's simulated link to the broker's gateway, with
// the rules the gateway applies to connecting and logging on. Not locked: the
// adapter that owns it guards it.
#pragma once

#include <optional>
#include <string>

namespace brisko {

class GatewaySession {
public:
    struct LogonReply {
        bool succeeded;
        std::wstring text;  // never holds anything the caller sent
    };

    GatewaySession() = default;
    ~GatewaySession();
    GatewaySession(const GatewaySession&) = delete;
    GatewaySession& operator=(const GatewaySession&) = delete;

    // Opens a TCP connection to the gateway's address within `timeout_sec`
    // seconds: the address must be a plausible host name or IP address, the
    // port lie in 1..65535, something must listen there and connections must
    // not be refused by the test switch. Returns whether the link is up.
    bool Connect(const std::string& host, int port, int timeout_sec);
    // Returns whether there was a link to take down.
    bool Disconnect();
    LogonReply Logon(const std::string& id, const std::string& password, bool proxy);

    bool Connected() const { return connected_; }
    bool LoggedOn() const { return logged_on_; }

    void SetCredentials(std::string id, std::string password);
    void SetConnectRefused(bool refused) { refuse_connect_ = refused; }

private:
    bool CredentialsMatch(const std::string& id, const std::string& password) const;

    void CloseLink();

    int socket_ = -1;  // the open connection while connected
    bool connected_ = false;
    bool logged_on_ = false;
    bool refuse_connect_ = false;
    std::optional<std::string> id_;
    std::optional<std::string> password_;
};

}  // namespace brisko
