// What every WickCenter completion shares: the private window messages that
// report a finished request, the result codes they carry in wParam, the
// logging of a failed request and the posting of the one message.
//
// Result codes: 0 success as the service reports it; another service code
// passed through; 400 to 500 the HTTP status of a failed request; -1 any other
// failure (no status, no parse, no code); 9037 a management reply without a
// usable "response_data".
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "plat/window.h"

class HTTPRequest;

enum ServiceMessage : std::uint32_t {
    MSG_MEMBER_LOGIN = 0x800,
    MSG_FEEDBACK_SENT = 0x804,
    MSG_VERSION_INFO = 0x805,
    MSG_AUTH_DONE = 0x900,
    MSG_STRATEGY_TYPES = 0x901,
    MSG_BLOCK_LIST = 0x902,
    MSG_BACKTEST_CODE = 0x903,
    MSG_CHAT_REPLY = 0x904,
    MSG_ANALYSIS_REPLY = 0x905,
    MSG_ASK_REPLY = 0x906,
    MSG_STOCK_SELECTION = 0x907,
    MSG_PATCH_DOWNLOADED = 0x908,
};

inline constexpr std::int32_t kResultFailed = -1;
inline constexpr std::int32_t kResultNoResponseData = 9037;

// lParam bits of MSG_VERSION_INFO.
inline constexpr plat::LParam kCurrentVersionNewer = 1;
inline constexpr plat::LParam kUpdateVersionNewer = 2;

// The result code of a request that did not finish in state 2: its HTTP
// status when that lies from 400 to 500, else -1. Writes "[URL] state=N" to
// the debugger output (the URL without user, password or query).
std::int32_t LogFailedRequest(const HTTPRequest* request);

// The signed result code a message carries, and back.
inline plat::WParam ResultToWParam(std::int32_t result) {
    return static_cast<plat::WParam>(static_cast<std::intptr_t>(result));
}
inline std::int32_t ResultFromWParam(plat::WParam wParam) { return static_cast<std::int32_t>(wParam); }

// Posts a completion's one message to the service's reply window, without
// waiting. A message to no window or a closed one is lost.
void PostServiceReply(const std::atomic<plat::WindowId>& replyWindow, ServiceMessage message, std::int32_t result,
                      plat::LParam lParam = 0);

// Reads a decimal integer (optional sign, then digits) from the start of
// `text` into `value`; false, `value` unchanged, when the text does not start
// with one. Service result codes are read this way, so a code that is not a
// number never reads as success.
bool ReadResultCode(const std::string& text, std::int32_t& value);

// Makes `window` the service's reply window before a request is handed to
// the connection (its completion may post before Add returns), and puts the
// earlier window back when the connection refused the request.
class ReplyWindowClaim {
public:
    ReplyWindowClaim(std::atomic<plat::WindowId>& replyWindow, plat::WindowId window);
    // Keeps the new window when `taken`; otherwise restores the earlier one
    // unless another request named a window meanwhile.
    void Settle(bool taken);

private:
    std::atomic<plat::WindowId>& replyWindow_;
    plat::WindowId window_;
    plat::WindowId earlier_ = plat::kNoWindow;
};

class HTTPConnectionImp;

// Hands a request (with its creator's reference) to the connection, `window`
// becoming the reply window as ReplyWindowClaim says. A refused request is
// released here. True when the connection took it.
bool HandOverRequest(HTTPConnectionImp* connection, HTTPRequest* request, std::atomic<plat::WindowId>& replyWindow,
                     plat::WindowId window);
