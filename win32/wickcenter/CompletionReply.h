// The start every WickCenter completion shares: the program's WickCenter
// (null once it is gone: then nothing is taken and nothing posted), the
// service's reply check with its result code and reply tree, and the one
// message to the service's reply window.
#pragma once

#include <atomic>
#include <cstdint>

#include "json/JsonNode.h"
#include "wickcenter/ServiceReplies.h"
#include "wickcenter/WickCenter.h"

struct CompletionReply {
    using Check = bool (WickCenter::*)(HTTPRequest*, JsonNode&, std::int32_t&);
    using ReplyWindow = std::atomic<plat::WindowId> WickCenter::*;

    CompletionReply(HTTPRequest* request, Check check, ReplyWindow replyWindow)
        : center(GlobalWickCenter), window(replyWindow) {
        if (center != nullptr) passed = (center->*check)(request, tree, result);
    }

    void Post(ServiceMessage message, plat::LParam lParam = 0) const {
        if (center != nullptr) PostServiceReply(center->*window, message, result, lParam);
    }

    WickCenter* center;
    ReplyWindow window;
    JsonNode tree;
    std::int32_t result = kResultFailed;
    // What the check returned: the AI reply parsed, the management reply passed.
    bool passed = false;
};
