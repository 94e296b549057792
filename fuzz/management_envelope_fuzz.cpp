// The service replies as the completions see them: arbitrary bytes as the
// body of a finished management request (envelope parse, URL-safe Base64,
// AES-CBC opening under the request's txid, the opened JSON) and of an AI
// request (the reply check). The first byte picks the txid.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "http/HTTPRequest.h"
#include "json/JsonNode.h"
#include "plat/debug.h"
#include "wickcenter/ManagementSeal.h"
#include "wickcenter/WickCenter.h"

namespace {

WickCenter& Center() {
    static WickCenter* center = [] {
        plat::SetDebugSink([](std::string_view) {});
        return new WickCenter(nullptr);
    }();
    return *center;
}

RefHolder<HTTPRequest> FinishedRequest(const char* txid, const std::uint8_t* data, std::size_t size) {
    auto request = RefHolder<HTTPRequest>::Adopt(new HTTPRequest("https://host.invalid/NovenApi/dataTrans.do"));
    request->SetFormField("txid", txid);
    request->state = HTTP_SUCCEEDED;
    request->status = 200;
    request->result.reset(new std::uint8_t[size + 1]);
    std::copy(data, data + size, request->result.get());
    request->result[size] = 0;
    request->resultLength = static_cast<int>(size);
    return request;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const char* const kTxids[] = {"PEV_O_01", "PEV_O_10", "PEV_O_22"};
    const char* txid = kTxids[data[0] % 3];
    ++data;
    --size;
    auto request = FinishedRequest(txid, data, size);
    WickCenter& center = Center();
    JsonNode reply;
    std::int32_t result = -1;
    center.CheckManagementReply(request.Get(), reply, result);
    // The bytes as a sealed text on their own, and as an AI reply.
    JsonNode opened;
    OpenManagementData(request.Get(), std::string_view(reinterpret_cast<const char*>(data), size), opened);
    JsonNode aiReply;
    result = -1;
    center.CheckServiceReply(request.Get(), aiReply, result);
    return 0;
}
