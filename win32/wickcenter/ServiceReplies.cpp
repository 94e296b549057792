/*
 * Carries a request from its hand-over to the message that reports its end. HandOverRequest claims
 * the reply window and gives the request to the connection; on completion the result code is
 * worked out and posted to whichever window is then claimed. The window is an atomic, as it is
 * exchanged and read without a lock.
 */
#include "wickcenter/ServiceReplies.h"

#include <cctype>
#include <limits>
#include <string>

#include "http/HTTPConnectionImp.h"
#include "http/HTTPRequest.h"
#include "http/UrlText.h"
#include "plat/debug.h"
#include "plat/ui_queue.h"

std::int32_t LogFailedRequest(const HTTPRequest* request) {
    // A status of 404 is passed on as 404, while 503 lies outside the range and becomes -1.
    const std::int32_t result = request->status >= 400 && request->status <= 500 ? request->status : kResultFailed;
    std::string line = "[";
    line += UrlForLog(request->requestUrl);
    line += "] state=";
    line += std::to_string(result);
    line += '\n';
    plat::DebugOutput(line);
    return result;
}

void PostServiceReply(const std::atomic<plat::WindowId>& replyWindow, ServiceMessage message, std::int32_t result,
                      plat::LParam lParam) {
    const plat::WindowId window = replyWindow.load(std::memory_order_acquire);
    if (window == plat::kNoWindow) return;
    plat::PostMessage(window, message, ResultToWParam(result), lParam);
}

bool ReadResultCode(const std::string& text, std::int32_t& value) {
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    const bool negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
    if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))) return false;
    long long number = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
        number = number * 10 + (text[at] - '0');
        // Clamped after each digit, so the next step reaches at most 21474836479 and long long
        // cannot overflow however long the text is.
        if (number > std::numeric_limits<std::int32_t>::max()) number = std::numeric_limits<std::int32_t>::max();
    }
    value = static_cast<std::int32_t>(negative ? -number : number);
    return true;
}

ReplyWindowClaim::ReplyWindowClaim(std::atomic<plat::WindowId>& replyWindow, plat::WindowId window)
    : replyWindow_(replyWindow), window_(window) {
    // With no window given, the current reply window stays in use.
    if (window_ != plat::kNoWindow) earlier_ = replyWindow_.exchange(window_, std::memory_order_acq_rel);
}

void ReplyWindowClaim::Settle(bool taken) {
    if (taken || window_ == plat::kNoWindow) return;
    plat::WindowId expected = window_;
    replyWindow_.compare_exchange_strong(expected, earlier_, std::memory_order_acq_rel);
}

bool HandOverRequest(HTTPConnectionImp* connection, HTTPRequest* request, std::atomic<plat::WindowId>& replyWindow,
                     plat::WindowId window) {
    ReplyWindowClaim claim(replyWindow, window);
    // A missing connection counts as a refusal, so the window is put back and the request released
    // in that case too.
    const bool taken = connection != nullptr && connection->Add(request);
    claim.Settle(taken);
    if (!taken) request->Release();
    return taken;
}
