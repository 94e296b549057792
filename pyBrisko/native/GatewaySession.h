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

    // Connects when the address is a plausible host name or IP address, the
    // port lies in 1..65535 and connections are not refused. Returns whether
    // the link is up.
    bool Connect(const std::string& host, int port);
    // Returns whether there was a link to take down.
    bool Disconnect();
    LogonReply Logon(const std::string& id, const std::string& password, bool proxy);

    bool Connected() const { return connected_; }
    bool LoggedOn() const { return logged_on_; }

    void SetCredentials(std::string id, std::string password);
    void SetConnectRefused(bool refused) { refuse_connect_ = refused; }

private:
    bool CredentialsMatch(const std::string& id, const std::string& password) const;

    bool connected_ = false;
    bool logged_on_ = false;
    bool refuse_connect_ = false;
    std::optional<std::string> id_;
    std::optional<std::string> password_;
};

}  // namespace brisko
