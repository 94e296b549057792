// One HTTP or HTTPS transfer, performed synchronously on the calling thread.
// Every transfer has its own session (nothing is shared or cached between
// transfers), certificate checks are on, an explicit port in the URL is used,
// and redirects are followed only to http or https, never from https down to
// http. A reply is complete only when its whole body arrived: a body shorter
// than its Content-Length or a dropped connection is a failed transfer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace plat {

struct HttpSettings {
    // PEM file of the certificate authorities to trust; empty uses the
    // system's store. Starts from the environment variable TARNWICK_CA_FILE.
    std::string caFile;
    // Giving up on a connection that is not made within this time.
    std::uint32_t connectTimeoutMs = 30000;
    // Giving up when fewer than one byte a second moved for this long.
    std::uint32_t stallTimeoutSeconds = 60;
    // The largest reply body taken, in bytes: a reply announcing more, or
    // growing past it, fails the transfer. Starts from the environment
    // variable TARNWICK_MAX_REPLY_MB (mebibytes; default 256).
    std::int64_t maxReplyBytes = std::int64_t{256} << 20;
};

// Process-wide settings for transfers that start after the call.
HttpSettings GetHttpSettings();
void SetHttpSettings(const HttpSettings& settings);

struct HttpTransfer {
    std::string url;
    bool post = false;  // GET otherwise
    // Header lines without line ends ("Name: value"). A Content-Length line
    // is dropped: the length always comes from the body.
    std::vector<std::string> headers;
    std::string userAgent;

    // The body of a POST: `bodyLength` bytes, from `body` when it is set,
    // otherwise from `readBody` (which fills up to `size` bytes and returns
    // how many it gave; 0 ends the body early).
    const std::uint8_t* body = nullptr;
    std::int64_t bodyLength = 0;
    std::function<std::size_t(std::uint8_t* buffer, std::size_t size)> readBody;

    // Called after each block sent or received, with the bytes so far and the
    // total (the reply's Content-Length, 0 when it has none).
    std::function<void(std::int64_t sent, std::int64_t total)> onUpload;
    std::function<void(std::int64_t received, std::int64_t total)> onDownload;
    // Asked now and then during the transfer; true ends it as failed.
    std::function<bool()> shouldAbort;
};

struct HttpReply {
    // The whole reply arrived (any status).
    bool complete = false;
    // The final status after redirects; 0 when no status line arrived.
    int status = 0;
    std::string contentType;
    std::vector<std::uint8_t> body;
    // Why the transfer failed, for the debugger output; holds no header or
    // body text.
    std::string error;
};

// Performs the transfer. Returns reply.complete.
bool PerformHttp(const HttpTransfer& transfer, HttpReply& reply);

}  // namespace plat
