/*
 * Runs one blocking HTTP or HTTPS transfer at a time per call through libcurl, under settings
 * shared by the whole process. PerformHttp makes the handle, takes a copy of the settings, lets
 * SetUpRequest turn the transfer into libcurl options, and then translates the outcome into the
 * reply. While curl_easy_perform runs, libcurl calls back on the same thread to fill the body,
 * supply upload bytes and ask about aborting. Those callbacks meet only through a TransferState on
 * PerformHttp's stack. The shared settings are reached under SettingsLock.
 */
#include "plat/http.h"

#include <curl/curl.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "plat/environment.h"

namespace plat {
namespace {

std::mutex& SettingsLock() {
    static std::mutex lock;
    return lock;
}

// Returns a reference to the shared object, so the caller must hold SettingsLock for as long as it
// uses it. The environment is consulted once, on the first call.
HttpSettings& Settings() {
    static HttpSettings settings = [] {
        HttpSettings initial;
        if (const std::optional<std::string> ca = Setting("TARNWICK_CA_FILE")) initial.caFile = *ca;
        if (const std::optional<std::string> cap = Setting("TARNWICK_MAX_REPLY_MB")) {
            const char* text = cap->c_str();
            char* end = nullptr;
            // The whole text must be a number in range, or the default cap stays: "512" gives 512
            // << 20 = 536870912 bytes, while "12x" leaves end at the x and is ignored.
            const long long mebibytes = std::strtoll(text, &end, 10);
            // Up to 2047 MiB: the program keeps a body's length in 32 bits.
            if (end != text && *end == '\0' && mebibytes > 0 && mebibytes < 2048) initial.maxReplyBytes = mebibytes << 20;
        }
        return initial;
    }();
    return settings;
}

void InitCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    // The size test comes first because a string_view need not end in a zero byte, and strncasecmp
    // could otherwise read past a shorter text.
    return text.size() >= prefix.size() && strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

struct CurlEasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

// What the callbacks of one transfer share.
struct TransferState {
    const HttpTransfer* transfer;
    HttpReply* reply;
    CURL* handle;
    // Counts bytes handed over from either kind of body source; OnSend measures what is left
    // against it.
    std::int64_t sent = 0;
    std::int64_t offset = 0;  // read position in an in-memory body
    std::int64_t maxReplyBytes = 0;
    // Libcurl reports a refused write as a plain write error, so this flag is how PerformHttp
    // knows the cap was the cause.
    bool tooLarge = false;
};

std::int64_t ReplyContentLength(CURL* handle) {
    curl_off_t length = -1;
    // Libcurl gives -1 when the server named no length; download listeners then see a total of 0.
    if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0) return 0;
    return length;
}

std::size_t OnReceive(char* data, std::size_t size, std::size_t count, void* user) {
    auto* state = static_cast<TransferState*>(user);
    const std::size_t bytes = size * count;
    auto& body = state->reply->body;
    if (static_cast<std::int64_t>(body.size() + bytes) > state->maxReplyBytes) {
        state->tooLarge = true;
        return 0;  // ends the transfer as failed
    }
    body.insert(body.end(), reinterpret_cast<std::uint8_t*>(data), reinterpret_cast<std::uint8_t*>(data) + bytes);
    if (state->transfer->onDownload) {
        state->transfer->onDownload(static_cast<std::int64_t>(body.size()), ReplyContentLength(state->handle));
    }
    return bytes;
}

std::size_t OnSend(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto* state = static_cast<TransferState*>(user);
    const HttpTransfer& transfer = *state->transfer;
    std::size_t room = size * count;
    const std::int64_t left = transfer.bodyLength - state->sent;
    if (left <= 0) return 0;
    // Never offers more than the promised length: with bodyLength 10 and 8 already sent, a
    // 16384-byte buffer is cut to 2 bytes, and the next call returns 0 to end the body.
    if (static_cast<std::int64_t>(room) > left) room = static_cast<std::size_t>(left);
    std::size_t given = 0;
    if (transfer.body != nullptr) {
        std::memcpy(buffer, transfer.body + state->offset, room);
        state->offset += static_cast<std::int64_t>(room);
        given = room;
    } else if (transfer.readBody) {
        given = transfer.readBody(reinterpret_cast<std::uint8_t*>(buffer), room);
    }
    // A body source that ends early would leave the server waiting for the
    // promised length; end the transfer instead.
    if (given == 0) return CURL_READFUNC_ABORT;
    state->sent += static_cast<std::int64_t>(given);
    if (transfer.onUpload) transfer.onUpload(state->sent, transfer.bodyLength);
    return given;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* state = static_cast<TransferState*>(user);
    // A nonzero result makes libcurl end the transfer as aborted.
    return state->transfer->shouldAbort && state->transfer->shouldAbort() ? 1 : 0;
}

CurlList HeaderList(const HttpTransfer& transfer) {
    curl_slist* list = nullptr;
    for (const std::string& line : transfer.headers) {
        // The length comes from bodyLength through CURLOPT_POSTFIELDSIZE_LARGE, so a caller's own
        // header could contradict it.
        if (line.empty() || StartsWithNoCase(line, "Content-Length:")) continue;
        list = curl_slist_append(list, line.c_str());
    }
    // No "Expect: 100-continue" round trip before a large body.
    list = curl_slist_append(list, "Expect:");
    return CurlList(list);
}

// The environment's proxies are held out of the process environment (no web
// process may see a proxy's password), so libcurl is given them here, chosen
// as it would choose them itself.
void SetProxy(CURL* handle, bool secure) {
    const Proxies proxies = EnvironmentProxies();
    const std::string& forScheme = secure ? proxies.https : proxies.http;
    // For an https URL with no https proxy set, the catch-all proxy is used. Libcurl copies string
    // options, so these locals may go once this function returns.
    const std::string& proxy = forScheme.empty() ? proxies.all : forScheme;
    if (!proxy.empty()) curl_easy_setopt(handle, CURLOPT_PROXY, proxy.c_str());
    if (!proxies.direct.empty()) curl_easy_setopt(handle, CURLOPT_NOPROXY, proxies.direct.c_str());
}

void SetUpRequest(CURL* handle, const HttpTransfer& transfer, const HttpSettings& settings, curl_slist* headers,
                  TransferState& state) {
    curl_easy_setopt(handle, CURLOPT_URL, transfer.url.c_str());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects stay on https once there.
    const bool secure = StartsWithNoCase(transfer.url, "https://");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
    // Keeps libcurl from using signals for timeouts, which would be unsuitable in a threaded
    // program.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings.caFile.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, settings.caFile.c_str());
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(settings.connectTimeoutMs));
    // Under 1 byte per second for stallTimeoutSeconds ends the transfer. No total time limit is
    // set, so a slow but moving transfer may go on.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.stallTimeoutSeconds));
    if (!transfer.userAgent.empty()) curl_easy_setopt(handle, CURLOPT_USERAGENT, transfer.userAgent.c_str());
    // Unlike strings, the list is not copied: the caller must keep it alive until the transfer
    // ends.
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    SetProxy(handle, secure);

    // Refuses a reply whose Content-Length is already too large; OnReceive
    // stops one that grows past the cap.
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(settings.maxReplyBytes));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, OnReceive);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &state);
    // Progress calls are off by default; without this OnProgress would not run and shouldAbort
    // would go unasked.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &state);

    if (transfer.post) {
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(transfer.bodyLength));
        // No POSTFIELDS is set, so libcurl pulls the body through OnSend.
        curl_easy_setopt(handle, CURLOPT_READFUNCTION, OnSend);
        curl_easy_setopt(handle, CURLOPT_READDATA, &state);
    } else {
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    }
}

}  // namespace

HttpSettings GetHttpSettings() {
    std::lock_guard<std::mutex> hold(SettingsLock());
    return Settings();
}

void SetHttpSettings(const HttpSettings& settings) {
    std::lock_guard<std::mutex> hold(SettingsLock());
    Settings() = settings;
}

// Returns true when the transfer itself finished, whatever the HTTP status: a 404 with its page
// counts as complete, so callers must look at reply.status too.
bool PerformHttp(const HttpTransfer& transfer, HttpReply& reply) {
    InitCurlOnce();
    reply = HttpReply{};
    CurlEasy handle(curl_easy_init());
    if (!handle) {
        reply.error = "cannot create a transfer";
        return false;
    }
    // A copy, so a SetHttpSettings call from another thread cannot change the limits midway.
    const HttpSettings settings = GetHttpSettings();
    CurlList headers = HeaderList(transfer);
    TransferState state{&transfer, &reply, handle.get()};
    state.maxReplyBytes = settings.maxReplyBytes;
    SetUpRequest(handle.get(), transfer, settings, headers.get(), state);

    const CURLcode result = curl_easy_perform(handle.get());
    // Stays 0 when no response arrived, for example after a failed connection.
    long status = 0;
    curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
    reply.status = static_cast<int>(status);
    const char* type = nullptr;
    if (curl_easy_getinfo(handle.get(), CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr) {
        // The string belongs to the handle, so it is copied before the handle is cleaned up.
        reply.contentType = type;
    }
    reply.complete = result == CURLE_OK;
    // The cap is hit either by the announced length or by growth in OnReceive. Only here is the
    // partial body dropped; other failures keep what arrived.
    if (state.tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
        reply.body.clear();
        reply.body.shrink_to_fit();
        reply.error = "the reply is larger than " + std::to_string(settings.maxReplyBytes) + " bytes";
    } else if (!reply.complete) {
        reply.error = curl_easy_strerror(result);
    }
    return reply.complete;
}

}  // namespace plat
