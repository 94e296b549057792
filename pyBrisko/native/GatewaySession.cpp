#include "GatewaySession.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>

namespace brisko {

namespace {

// The longest secret taken, and how much of its file is read.
constexpr std::size_t kMaxSecretBytes = 256;
constexpr std::size_t kSecretFileBytes = kMaxSecretBytes + 2;

// Host names, IPv4 and IPv6 literals; nothing that could not be an address.
bool PlausibleHost(const std::string& host) {
    if (host.empty() || host.size() > 253) return false;
    return std::all_of(host.begin(), host.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':';
    });
}

// A non-blocking connect to one address, waited for until `deadline`; the socket, or -1.
int ConnectOne(const addrinfo& address, std::chrono::steady_clock::time_point deadline) {
    const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address.ai_protocol);
    if (fd < 0) return -1;
    if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0) return fd;
    if (errno == EINPROGRESS) {
        pollfd waiting{fd, POLLOUT, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        int error = 0;
        socklen_t length = sizeof error;
        if (left.count() > 0 && ::poll(&waiting, 1, static_cast<int>(left.count())) == 1 &&
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) {
            return fd;
        }
    }
    ::close(fd);
    return -1;
}

// A TCP connection to host:port, trying each address the name gives; the socket, or -1.
int OpenLink(const std::string& host, int port, int timeout_sec) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_sec);
    int fd = -1;
    for (const addrinfo* address = found; address != nullptr && fd < 0; address = address->ai_next) {
        fd = ConnectOne(*address, deadline);
    }
    ::freeaddrinfo(found);
    return fd;
}

// Whether the gateway has closed the connection (it closes one that does not log on in time).
bool PeerClosed(int fd) {
    pollfd readable{fd, POLLIN | POLLRDHUP, 0};
    if (::poll(&readable, 1, 0) != 1) return false;
    if (readable.revents & (POLLRDHUP | POLLHUP | POLLERR)) return true;
    char byte = 0;
    return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

// What reading the run's gateway secret found.
struct SecretRead {
    enum class State { Found, Missing, NotPrivate } state = State::Missing;
    std::string secret;
};

// Whether an open file is one the member alone may read or change: a
// regular file of this account with no group or other bits, as the program
// asks of its settings key file.
bool IsPrivateFile(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & 0077) == 0;
}

// The secret's text: the first line, without the blanks that end it; empty
// when that is no secret.
std::string FirstLine(int fd) {
    char text[kSecretFileBytes] = {};
    const ssize_t got = ::read(fd, text, sizeof text);
    std::string secret(text, got > 0 ? static_cast<std::size_t>(got) : 0);
    std::fill(std::begin(text), std::end(text), '\0');
    secret.resize(std::min(secret.find('\n'), secret.size()));
    while (!secret.empty() && std::isspace(static_cast<unsigned char>(secret.back()))) secret.pop_back();
    if (secret.size() > kMaxSecretBytes) secret.clear();
    return secret;
}

// The run's gateway secret: the first line of the file the setting names
// (the local services write it there, readable by the member alone). A file
// another account owns or may read, or a link, is not taken: whoever could
// write it would choose the secret, whoever could read it would log on.
SecretRead GatewaySecret() {
    const char* path = std::getenv("BRISKO_GATEWAY_TOKEN_FILE");
    if (path == nullptr || *path == '\0') return {};
    const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return {errno == ELOOP ? SecretRead::State::NotPrivate : SecretRead::State::Missing, {}};
    SecretRead read;
    if (!IsPrivateFile(fd)) {
        read.state = SecretRead::State::NotPrivate;
    } else {
        read.secret = FirstLine(fd);
        read.state = read.secret.empty() ? SecretRead::State::Missing : SecretRead::State::Found;
    }
    ::close(fd);
    return read;
}

// How long the gateway may take to answer a logon.
constexpr int kLogonAnswerMs = 5000;

enum class LogonAnswer { Accepted, Refused, Silent };

// Sends the logon line with the secret and reads the gateway's answer: "OK"
// for the right secret; a gateway that refuses closes the connection.
LogonAnswer ExchangeLogon(int fd, const std::string& secret) {
    std::string line = "LOGON " + secret + "\n";
    const bool sent = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT) ==
                      static_cast<ssize_t>(line.size());
    std::fill(line.begin(), line.end(), '\0');
    if (!sent) return LogonAnswer::Refused;
    static constexpr char kAccepted[] = "OK\n";
    constexpr std::size_t kLength = sizeof kAccepted - 1;
    char answer[kLength] = {};
    std::size_t have = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLogonAnswerMs);
    while (have < kLength) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd readable{fd, POLLIN, 0};
        const int ready = left > 0 ? ::poll(&readable, 1, static_cast<int>(left)) : 0;
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return LogonAnswer::Silent;
        const ssize_t got = ::recv(fd, answer + have, kLength - have, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (got <= 0) return LogonAnswer::Refused;
        have += static_cast<std::size_t>(got);
    }
    return std::equal(answer, answer + kLength, kAccepted) ? LogonAnswer::Accepted : LogonAnswer::Refused;
}

}  // namespace

GatewaySession::~GatewaySession() { CloseLink(); }

bool GatewaySession::Connect(const std::string& host, int port, int timeout_sec) {
    if (!connected_ && !refuse_connect_ && PlausibleHost(host) && port >= 1 && port <= 65535) {
        socket_ = OpenLink(host, port, timeout_sec);
        connected_ = socket_ >= 0;
    }
    return connected_;
}

void GatewaySession::CloseLink() {
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
}

bool GatewaySession::Disconnect() {
    const bool was_connected = connected_;
    CloseLink();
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
    const SecretRead secret = GatewaySecret();
    if (secret.state != SecretRead::State::Found) {
        logged_on_ = false;
        if (secret.state == SecretRead::State::NotPrivate)
            return {false, L"Logon failed: the gateway secret file is not private (BRISKO_GATEWAY_TOKEN_FILE must "
                           L"name a file of this account that no one else may read or write, mode 0600, not a link)"};
        return {false, L"Logon failed: no gateway secret (BRISKO_GATEWAY_TOKEN_FILE names no readable file)"};
    }
    if (PeerClosed(socket_)) {
        Disconnect();
        return {false, L"Logon failed: the gateway closed the connection (log on within a few seconds of connecting)"};
    }
    switch (ExchangeLogon(socket_, secret.secret)) {
        case LogonAnswer::Accepted:
            break;
        case LogonAnswer::Refused:
            Disconnect();
            return {false, L"Logon failed: the gateway refused the logon (not this run's gateway secret)"};
        case LogonAnswer::Silent:
            Disconnect();
            return {false, L"Logon failed: the gateway did not answer the logon"};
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
