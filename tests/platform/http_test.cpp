/*
 * Sends requests through plat::PerformHttp, mostly to the local test services, and checks what the
 * HttpReply holds after success, refusal, truncation, redirects, an oversized reply, a stall and
 * an abort. Simple cases go through Get, which builds the transfer and hands back the reply
 * whether or not it succeeded; tests that need a body or an abort hook fill an HttpTransfer
 * themselves. Settings are shared state behind GetHttpSettings and SetHttpSettings, so a test that
 * changes them alters a copy and holds an HttpSettingsScope until it ends.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

#include "plat/http.h"
#include "plat/sync.h"
#include "support/LocalServices.h"

namespace {

std::string Text(const plat::HttpReply& reply) { return std::string(reply.body.begin(), reply.body.end()); }

// Expected body of the sized test routes: byte i is i % 251, so byte 251 is 0 again. Since 251
// does not divide buffer sizes such as 4096, a lost or doubled block shows: dropping 4096 bytes
// shifts what follows by 80.
std::vector<std::uint8_t> Pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i % 251);
    return bytes;
}

// A GET; `services` given, it carries the run's token, which opens the test routes.
plat::HttpReply Get(const std::string& url, const LocalServices* services = nullptr) {
    plat::HttpTransfer transfer;
    transfer.url = url;
    if (services != nullptr) transfer.headers = {services->ControlHeader()};
    plat::HttpReply reply;
    // The returned result is dropped because callers judge by reply.complete and reply.error.
    plat::PerformHttp(transfer, reply);
    return reply;
}

// Settings changed for one test and put back after it.
class HttpSettingsScope {
public:
    // saved_ is initialised before the body runs, so it holds the settings from before the change.
    explicit HttpSettingsScope(const plat::HttpSettings& settings) : saved_(plat::GetHttpSettings()) {
        plat::SetHttpSettings(settings);
    }
    ~HttpSettingsScope() { plat::SetHttpSettings(saved_); }

private:
    plat::HttpSettings saved_;
};

TEST(Http, HttpsOnAnExplicitPortWithTheTestCa) {
    REQUIRE_LOCAL_SERVICES(services);
    const plat::HttpReply reply = Get(services.HttpsUrl("/test/echo?x=1"), &services);
    EXPECT_TRUE(reply.complete) << reply.error;
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.contentType, "text/plain; charset=utf-8");
    // rfind with position 0 can match only at the start, which makes this a prefix check.
    EXPECT_EQ(Text(reply).rfind("GET /test/echo?x=1\r\n", 0), 0u) << Text(reply);
}

TEST(Http, RefusesACertificateItCannotCheck) {
    REQUIRE_LOCAL_SERVICES(services);
    plat::HttpSettings systemStore = plat::GetHttpSettings();
    // Without the test CA file the server's certificate has no known issuer, so the transfer ends
    // before any HTTP status arrives.
    systemStore.caFile.clear();
    HttpSettingsScope scope(systemStore);
    const plat::HttpReply reply = Get(services.HttpsUrl("/test/echo"), &services);
    EXPECT_FALSE(reply.complete);
    EXPECT_EQ(reply.status, 0);
}

TEST(Http, WholeBodiesAreCompleteAndCutOffBodiesFail) {
    REQUIRE_LOCAL_SERVICES(services);
    struct Case {
        const char* path;
        bool complete;
        std::size_t size;
    } cases[] = {
        {"/test/large/3000000", true, 3000000},
        {"/test/nolength/70000", true, 70000},
        {"/test/truncated/100000/40000", false, 0},
        {"/test/truncated/10/0", false, 0},
    };
    for (const Case& c : cases) {
        for (const std::string& url : {services.HttpsUrl(c.path), services.HttpUrl(c.path)}) {
            const plat::HttpReply reply = Get(url, &services);
            EXPECT_EQ(reply.complete, c.complete) << url << ": " << reply.error;
            // The size 0 of the cut-off cases is never compared; for them only complete matters.
            if (c.complete) {
                EXPECT_EQ(reply.body, Pattern(c.size)) << url;
            }
        }
    }
}

TEST(Http, FollowsRedirectsButNeverFromHttpsDownToHttp) {
    REQUIRE_LOCAL_SERVICES(services);
    const plat::HttpReply followed = Get(services.HttpsUrl("/test/redirect/3"), &services);
    EXPECT_TRUE(followed.complete);
    EXPECT_EQ(followed.status, 200);
    EXPECT_EQ(Text(followed), "redirected");

    const plat::HttpReply upgraded =
        Get(services.HttpUrl("/test/redirect-to?url=") + services.HttpsUrl("/test/redirect/0"), &services);
    EXPECT_EQ(upgraded.status, 200);

    const plat::HttpReply downgraded =
        Get(services.HttpsUrl("/test/redirect-to?url=") + services.HttpUrl("/test/redirect/0"), &services);
    EXPECT_FALSE(downgraded.complete);
    // Checked apart from complete, so that the plain HTTP target's body cannot slip through in a
    // reply marked as failed.
    EXPECT_NE(Text(downgraded), "redirected");
}

TEST(Http, PostsBodiesFromMemoryAndFromAReaderWithTheirOwnLength) {
    REQUIRE_LOCAL_SERVICES(services);
    const std::string body = "a=1&b=2";
    plat::HttpTransfer transfer;
    transfer.url = services.HttpsUrl("/test/echo");
    transfer.post = true;
    // The caller's Content-Length is wrong on purpose: the seven bytes of the body must decide, so
    // the echo shows 7 and no 999.
    transfer.headers = {"Content-Length: 999", "X-Extra: yes", services.ControlHeader()};
    // A raw pointer into the local string, which has to stay alive and unchanged until PerformHttp
    // returns.
    transfer.body = reinterpret_cast<const std::uint8_t*>(body.data());
    transfer.bodyLength = static_cast<std::int64_t>(body.size());
    plat::HttpReply reply;
    ASSERT_TRUE(plat::PerformHttp(transfer, reply)) << reply.error;
    const std::string echoed = Text(reply);
    EXPECT_NE(echoed.find("Content-Length: 7\r\n"), std::string::npos) << echoed;
    EXPECT_EQ(echoed.find("999"), std::string::npos);
    EXPECT_NE(echoed.find("X-Extra: yes\r\n"), std::string::npos);
    EXPECT_EQ(echoed.substr(echoed.size() - body.size()), body);

    const std::vector<std::uint8_t> large = Pattern(200000);
    std::size_t offset = 0;
    std::int64_t lastSent = 0;
    plat::HttpTransfer streamed;
    streamed.url = services.HttpUrl("/test/echo");
    streamed.headers = {services.ControlHeader()};
    streamed.post = true;
    streamed.bodyLength = static_cast<std::int64_t>(large.size());
    // Each call continues at offset and gives at most size bytes; once all 200000 are handed out,
    // n is 0.
    streamed.readBody = [&](std::uint8_t* buffer, std::size_t size) {
        const std::size_t n = std::min(size, large.size() - offset);
        std::copy_n(large.data() + offset, n, buffer);
        offset += n;
        return n;
    };
    streamed.onUpload = [&](std::int64_t sent, std::int64_t total) {
        EXPECT_EQ(total, 200000);
        lastSent = sent;
    };
    ASSERT_TRUE(plat::PerformHttp(streamed, reply)) << reply.error;
    EXPECT_EQ(lastSent, 200000);
    // The echo puts the request's head before the body, so only the last 200000 bytes are
    // compared.
    EXPECT_TRUE(std::equal(large.begin(), large.end(), reply.body.end() - static_cast<long>(large.size())));
}

// A reply over the cap fails, whether its length is announced or not.
TEST(Http, RepliesOverTheSizeCapFail) {
    REQUIRE_LOCAL_SERVICES(services);
    plat::HttpSettings capped = plat::GetHttpSettings();
    // The default cap, 268435456 bytes, is checked before this test lowers its own copy.
    EXPECT_EQ(capped.maxReplyBytes, std::int64_t{256} << 20);
    capped.maxReplyBytes = 100000;
    HttpSettingsScope scope(capped);
    struct Case {
        const char* path;
        bool complete;
    } cases[] = {
        {"/test/large/100000", true},
        {"/test/large/100001", false},
        {"/test/nolength/100000", true},
        {"/test/nolength/300000", false},
    };
    // The cap is inclusive: 100000 bytes pass and 100001 fail.
    for (const Case& c : cases) {
        const plat::HttpReply reply = Get(services.HttpsUrl(c.path), &services);
        EXPECT_EQ(reply.complete, c.complete) << c.path << ": " << reply.error;
        if (!c.complete) {
            // What had arrived before the cap was hit is not handed to the caller.
            EXPECT_TRUE(reply.body.empty()) << c.path;
            EXPECT_EQ(reply.error, "the reply is larger than 100000 bytes") << c.path;
        }
    }
}

TEST(Http, AStalledReplyEndsWithinTheStallTimeout) {
    REQUIRE_LOCAL_SERVICES(services);
    plat::HttpSettings quick = plat::GetHttpSettings();
    quick.stallTimeoutSeconds = 1;
    HttpSettingsScope scope(quick);
    const auto start = std::chrono::steady_clock::now();
    const plat::HttpReply reply = Get(services.HttpsUrl("/test/slow/8000"), &services);
    EXPECT_FALSE(reply.complete);
    // Leaves slack above the one-second stall limit for a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(Http, AnAbortRequestEndsTheTransferAsFailed) {
    REQUIRE_LOCAL_SERVICES(services);
    // Atomic because the aborter thread writes it while the transfer reads it through shouldAbort.
    std::atomic<bool> abort{false};
    plat::HttpTransfer transfer;
    transfer.url = services.HttpUrl("/test/slow/8000");
    transfer.headers = {services.ControlHeader()};
    transfer.shouldAbort = [&] { return abort.load(); };
    auto aborter = plat::StartThread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        abort = true;
    });
    const auto start = std::chrono::steady_clock::now();
    plat::HttpReply reply;
    EXPECT_FALSE(plat::PerformHttp(transfer, reply));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    // The thread uses abort by reference, so it must end before the locals go. The checks above
    // are EXPECT, not ASSERT, so a failure still reaches this Join.
    aborter->Join();
}

TEST(Http, ConnectionRefusedAndBadUrlsFailWithoutStatus) {
    // A port expected to refuse connections, then two schemes other than HTTP; the file URL must
    // not yield the local file's contents.
    for (const char* url : {"http://127.0.0.1:1/x", "ftp://127.0.0.1/x", "file:///etc/passwd"}) {
        const plat::HttpReply reply = Get(url);
        EXPECT_FALSE(reply.complete) << url;
        EXPECT_EQ(reply.status, 0) << url;
        EXPECT_TRUE(reply.body.empty()) << url;
    }
}

}  // namespace
