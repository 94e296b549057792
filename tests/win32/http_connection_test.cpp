#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "asynctask/AsyncTaskScheduler.h"
#include "http/HTTPConnectionImp.h"
#include "http/HTTPRequestTask.h"
#include "plat/debug.h"
#include "plat/http.h"
#include "support/LocalServices.h"
#include "support/LoadRule.h"
#include "support/ScopedSetting.h"
#include "support/TempFolder.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Completion calls, counted per test.
std::atomic<int> gCompletions{0};
void CountCompletion(HTTPRequest*) { ++gCompletions; }

std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
    return bytes;
}

// Every staged body file ("http_post_0N-XXXXXX.body") left in `folder`.
std::vector<std::string> BodyFilesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("http_post_", 0) == 0) names.push_back(name);
    }
    return names;
}

// The program's set-up: a started pool with three workers and one connection,
// working in a folder of the test's own (multipart bodies are staged there
// too).
class HttpConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        services_ = &LocalServices::Shared();
        ASSERT_TRUE(services_->Running()) << services_->Failure();
        services_->Reset();
        gCompletions = 0;
        SetBodyStagingFolder(fs::path(work_.Root()).string());
        ASSERT_TRUE(pool_.Start(3));
        GlobalScheduler = &pool_;
        connection_ = HTTPConnectionImp::Create();
    }
    void TearDown() override {
        pool_.Stop();
        SetBodyStagingFolder("");
        GlobalScheduler = nullptr;
        if (connection_ != nullptr) connection_->Release();
    }

    // A new request with its creator's reference; the test keeps its own. It carries the run's
    // token, which opens the test routes.
    RefHolder<HTTPRequest> NewRequest(const std::string& url, bool isGet = false, bool rawResult = false) {
        auto* request = new HTTPRequest(url, isGet, rawResult);
        request->SetCallback(CountCompletion);
        request->headers = services_->ControlHeader();
        RefHolder<HTTPRequest> kept(request);
        return kept;  // the creator's reference goes to Add
    }

    // Adds the request and waits until it is finished.
    RefHolder<HTTPRequest> Perform(RefHolder<HTTPRequest> request) {
        EXPECT_TRUE(connection_->Add(request.Get()));
        WaitFinished(request);
        return request;
    }
    static bool WaitFinished(const RefHolder<HTTPRequest>& request, std::chrono::milliseconds limit = 20000ms) {
        load_rule::Deadline deadline{limit};
        while (request->State() == HTTP_PENDING) {
            if (deadline.Passed()) return false;
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }

    // A file of `size` pattern bytes in the test's folder, by absolute path.
    std::string UploadFile(const std::string& name, std::size_t size) const {
        return work_.Write(name, Pattern(size));
    }

    testsupport::TempFolder work_{testsupport::TempFolder::kMakeCurrent};
    LocalServices* services_ = nullptr;
    AsyncTaskScheduler pool_;
    HTTPConnectionImp* connection_ = nullptr;
};

TEST_F(HttpConnectionTest, StatusesAndReplyKinds) {
    struct Case {
        std::string path;
        bool raw;
        int state, status, kind;
        std::string text;
    } cases[] = {
        {"/test/echo?type=text/html", false, HTTP_SUCCEEDED, 200, HTTP_RESULT_TEXT, "GET /test/echo?type=text/html"},
        {"/test/echo?type=application/json", false, HTTP_SUCCEEDED, 200, HTTP_RESULT_BYTES, "GET /test/echo"},
        {"/test/echo?type=text/plain", true, HTTP_SUCCEEDED, 200, HTTP_RESULT_BYTES, "GET /test/echo"},
        {"/test/redirect/2", false, HTTP_SUCCEEDED, 200, HTTP_RESULT_TEXT, "redirected"},
        {"/test/status/404", false, HTTP_FAILED, 404, HTTP_RESULT_NONE, ""},
        {"/test/status/500", false, HTTP_FAILED, 500, HTTP_RESULT_NONE, ""},
        {"/test/truncated/5000/1000", false, HTTP_FAILED, 0, HTTP_RESULT_NONE, ""},
        {"/test/truncated/5000/0", true, HTTP_FAILED, 0, HTTP_RESULT_NONE, ""},
        {"/test/status/200", false, HTTP_SUCCEEDED, 200, HTTP_RESULT_TEXT, "status 200"},
    };
    for (const Case& c : cases) {
        for (const std::string& url : {services_->HttpsUrl(c.path), services_->HttpUrl(c.path)}) {
            auto request = Perform(NewRequest(url, true, c.raw));
            EXPECT_EQ(request->State(), c.state) << url;
            EXPECT_EQ(request->status, c.status) << url;
            EXPECT_EQ(request->resultKind, c.kind) << url;
            EXPECT_EQ(request->ResultText().substr(0, c.text.size()), c.text) << url;
            if (c.kind == HTTP_RESULT_TEXT) {
                EXPECT_EQ(request->result[static_cast<std::size_t>(request->resultLength)], 0) << url;
            }
        }
    }
    // A request's state turns final before its worker runs the completion and leaves the
    // live list, so the last request's two steps may still be on their way here.
    const int expected = 2 * static_cast<int>(std::size(cases));
    load_rule::Deadline deadline{5000ms};
    while ((gCompletions.load() != expected || connection_->LiveCount() != 0u) && !deadline.Passed())
        std::this_thread::sleep_for(2ms);
    EXPECT_EQ(gCompletions.load(), expected);
    EXPECT_EQ(connection_->LiveCount(), 0u);
}

TEST_F(HttpConnectionTest, LargeRepliesArriveWhole) {
    const std::size_t size = 5 * 1024 * 1024 + 17;
    auto request = Perform(NewRequest(services_->HttpsUrl("/test/large/" + std::to_string(size)), true, true));
    ASSERT_EQ(request->State(), HTTP_SUCCEEDED);
    ASSERT_EQ(request->resultLength, static_cast<int>(size));
    EXPECT_TRUE(request->ResultText() == Pattern(size));
}

TEST_F(HttpConnectionTest, GetSendsFieldsAsQueryAndTheFixedHeaders) {
    auto request = NewRequest(services_->HttpsUrl("/test/echo"), true);
    request->SetFormField("a", "1");
    request->SetFormField("b", "x y");
    request->headers += "\r\nX-One: 1\r\nX-Two: 2";
    Perform(request);
    ASSERT_EQ(request->State(), HTTP_SUCCEEDED);
    const std::string echoed(request->ResultText());
    EXPECT_EQ(echoed.rfind("GET /test/echo?a=1&b=x+y\r\n", 0), 0u) << echoed;
    for (const char* line : {"Content-Type: application/x-www-form-urlencoded; charset=UTF-8\r\n", "X-One: 1\r\n",
                             "X-Two: 2\r\n", "User-Agent: Mozilla/4.0 (Compatible; MSIE 6.0;)\r\n"}) {
        EXPECT_NE(echoed.find(line), std::string::npos) << line;
    }
    EXPECT_EQ(echoed.substr(echoed.size() - 4), "\r\n\r\n");  // no body
}

TEST_F(HttpConnectionTest, PostsJsonBodiesAndStreamsMultipartFiles) {
    auto json = NewRequest(services_->HttpUrl("/test/echo"), true);
    json->SetJsonBody("{\"a\":\"1\"}");
    Perform(json);
    const std::string echoed(json->ResultText());
    EXPECT_EQ(echoed.rfind("POST /test/echo\r\n", 0), 0u);
    EXPECT_NE(echoed.find("Content-Type: application/json; charset=UTF-8\r\n"), std::string::npos);
    EXPECT_EQ(echoed.substr(echoed.size() - 9), "{\"a\":\"1\"}");

    const fs::path upload = UploadFile("upload.bin", 300000);
    static std::atomic<int> lastUploaded{0};
    auto multipart = NewRequest(services_->HttpsUrl("/test/echo"), false, true);
    ASSERT_TRUE(multipart->AddFilePart("file", upload.string()));
    multipart->SetUploadProgress([](HTTPRequest*, int soFar, int) { lastUploaded = soFar; });
    Perform(multipart);
    ASSERT_EQ(multipart->State(), HTTP_SUCCEEDED);
    const std::string sent(multipart->ResultText());
    EXPECT_NE(sent.find(Pattern(300000)), std::string::npos);
    EXPECT_NE(sent.find("filename=\"upload.bin\""), std::string::npos);
    EXPECT_GT(lastUploaded.load(), 300000);
    EXPECT_TRUE(multipart->bodyFile.empty());  // the staged body file is gone
    EXPECT_EQ(BodyFilesIn(work_.Root()), std::vector<std::string>{});
}

TEST_F(HttpConnectionTest, AStagedBodyIsFoundAfterTheWorkingFolderChanged) {
    auto request = NewRequest(services_->HttpUrl("/test/echo"), false, true);
    ASSERT_TRUE(request->AddFilePart("file", UploadFile("part.bin", 5000)));
    request->GetBody();  // staged in the test's folder
    const testsupport::TempFolder elsewhere(testsupport::TempFolder::kMakeCurrent);
    Perform(request);
    ASSERT_EQ(request->State(), HTTP_SUCCEEDED);
    EXPECT_NE(std::string(request->ResultText()).find(Pattern(5000)), std::string::npos);
    EXPECT_EQ(BodyFilesIn(work_.Root()), std::vector<std::string>{});
}

// Files may grow to `bytes` at most while it lives; writes beyond fall short
// (EFBIG) instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limited = previous_;
        limited.rlim_cur = bytes;
        applied_ = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        ::signal(SIGXFSZ, previousHandler_);
    }
    bool Applied() const { return applied_; }

private:
    rlimit previous_{};
    sighandler_t previousHandler_;
    bool applied_ = false;
};

TEST_F(HttpConnectionTest, ABodyThatCannotBeStagedWholeFailsTheRequestUnsent) {
    auto request = NewRequest(services_->HttpUrl("/test/echo"), false, true);
    ASSERT_TRUE(request->AddFilePart("file", UploadFile("big.bin", 300000)));
    {
        const FileSizeLimit limit(64 * 1024);  // a disk that fills up while the body is staged
        ASSERT_TRUE(limit.Applied());
        Perform(request);
    }
    EXPECT_EQ(request->State(), HTTP_FAILED);
    EXPECT_EQ(request->status, 0);
    EXPECT_EQ(request->resultKind, HTTP_RESULT_NONE);
    EXPECT_EQ(services_->RequestLog("/test/echo"), "");
    EXPECT_EQ(BodyFilesIn(work_.Root()), std::vector<std::string>{});
    EXPECT_EQ(gCompletions.load(), 1);
}

// Cancelling from the caller's thread while a worker stages the body: the
// body file belongs to the task alone (ThreadSanitizer checks the sharing in
// scripts/tsan.sh), and none is left behind.
TEST_F(HttpConnectionTest, CancellingWhileTheBodyIsStagedLeavesNoBodyFile) {
    const std::string upload = UploadFile("large.bin", 8 << 20);
    std::mt19937 random(15);
    for (int i = 0; i < 40; ++i) {
        auto request = NewRequest(services_->HttpUrl("/test/echo"), false, true);
        ASSERT_TRUE(request->AddFilePart("file", upload));
        ASSERT_TRUE(connection_->Add(request.Get()));
        // Somewhere before, in or after staging the 8 MB body.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
        connection_->Cancel(request.Get());
        EXPECT_NE(request->State(), HTTP_PENDING);
        // The task is gone once the test holds the only reference.
        load_rule::Deadline deadline{20s};
        while (request->RefCount() > 1 && !deadline.Passed()) std::this_thread::sleep_for(1ms);
        ASSERT_EQ(request->RefCount(), 1);
        EXPECT_EQ(BodyFilesIn(work_.Root()), std::vector<std::string>{}) << "try " << i;
    }
    EXPECT_EQ(gCompletions.load(), 40);
}

TEST_F(HttpConnectionTest, UrlsWithoutSchemeOrPathFailBeforeAnyConnection) {
    for (const std::string& url : {"https://127.0.0.1:" + std::to_string(services_->HttpsPort()),
                                   std::string("ftp://127.0.0.1/x"), std::string("x?https://127.0.0.1/")}) {
        auto request = Perform(NewRequest(url, true));
        EXPECT_EQ(request->State(), HTTP_FAILED) << url;
        EXPECT_EQ(request->status, 0) << url;
    }
    EXPECT_EQ(services_->RequestLog("/test/"), "");
}

TEST_F(HttpConnectionTest, ConcurrentRequestsRunOnAllWorkers) {
    std::vector<RefHolder<HTTPRequest>> requests;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 6; ++i) {
        requests.push_back(NewRequest(services_->HttpUrl("/test/slow/400"), true));
        ASSERT_TRUE(connection_->Add(requests.back().Get()));
    }
    for (auto& request : requests) {
        ASSERT_TRUE(WaitFinished(request));
        EXPECT_EQ(request->State(), HTTP_SUCCEEDED);
    }
    // Six 400 ms replies on three workers: two rounds, not six.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2000ms);
}

TEST_F(HttpConnectionTest, AddingALiveRequestAgainIsRefused) {
    auto request = NewRequest(services_->HttpUrl("/test/slow/200"), true);
    ASSERT_TRUE(connection_->Add(request.Get()));
    EXPECT_FALSE(connection_->Add(request.Get()));  // took no reference
    WaitFinished(request);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(services_->RequestLog("/test/slow/"), "GET /test/slow/200\n");
    EXPECT_EQ(gCompletions.load(), 1);
}

TEST_F(HttpConnectionTest, ACancelledRequestFinishesOnceAndItsTransferStops) {
    // In flight.
    auto running = NewRequest(services_->HttpUrl("/test/slow/5000"), true);
    ASSERT_TRUE(connection_->Add(running.Get()));
    std::this_thread::sleep_for(200ms);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(connection_->Cancel(running.Get()));
    EXPECT_EQ(running->State(), HTTP_CANCELLED);
    EXPECT_FALSE(connection_->Cancel(running.Get()));  // no longer live

    // Still queued: every worker is busy.
    std::atomic<bool> release{false};
    struct Blocker : AsyncTask {
        std::atomic<bool>* release;
        bool Run() override {
            while (!*release) std::this_thread::sleep_for(1ms);
            return false;
        }
    } blockers[3];
    for (auto& blocker : blockers) {
        blocker.release = &release;
        ASSERT_TRUE(pool_.Add(&blocker));
    }
    auto queued = NewRequest(services_->HttpUrl("/test/echo?queued"), true);
    ASSERT_TRUE(connection_->Add(queued.Get()));
    EXPECT_TRUE(connection_->Cancel(queued.Get()));
    release = true;
    pool_.Stop();  // waits for every run
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3000ms);
    EXPECT_EQ(queued->State(), HTTP_CANCELLED);
    EXPECT_EQ(gCompletions.load(), 2);
    EXPECT_EQ(running->resultKind, HTTP_RESULT_NONE);
    EXPECT_EQ(services_->RequestLog("/test/echo"), "");  // never sent
}

TEST_F(HttpConnectionTest, ARequestThePoolRefusesEndsFailedAndIsNotLeftLive) {
    pool_.Stop();
    auto request = NewRequest(services_->HttpUrl("/test/echo"), true);
    EXPECT_FALSE(connection_->Add(request.Get()));
    EXPECT_EQ(request->State(), HTTP_FAILED);
    EXPECT_EQ(request->status, 0);
    EXPECT_EQ(connection_->IndexOf(request.Get()), -1);
    EXPECT_EQ(gCompletions.load(), 0);  // the caller learns it from Add
    request->Release();                 // the caller kept its reference
    EXPECT_EQ(request->RefCount(), 1);
}

TEST_F(HttpConnectionTest, StoppingThePoolEndsHangingTransfersAndQueuedRequests) {
    std::vector<RefHolder<HTTPRequest>> requests;
    for (int i = 0; i < 5; ++i) {
        requests.push_back(NewRequest(services_->HttpsUrl("/test/slow/30000"), true));
        ASSERT_TRUE(connection_->Add(requests.back().Get()));
    }
    std::this_thread::sleep_for(300ms);
    const auto start = std::chrono::steady_clock::now();
    pool_.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3000ms);
    for (auto& request : requests) EXPECT_NE(request->State(), HTTP_PENDING);
    EXPECT_EQ(gCompletions.load(), 5);
    EXPECT_EQ(connection_->LiveCount(), 0u);
}

TEST_F(HttpConnectionTest, AStalledTransferEndsWithinTheStallTimeout) {
    plat::HttpSettings saved = plat::GetHttpSettings(), quick = saved;
    quick.stallTimeoutSeconds = 1;
    plat::SetHttpSettings(quick);
    auto request = Perform(NewRequest(services_->HttpUrl("/test/slow/10000"), true));
    plat::SetHttpSettings(saved);
    EXPECT_EQ(request->State(), HTTP_FAILED);
    EXPECT_EQ(request->status, 0);
}

TEST_F(HttpConnectionTest, WithoutAPoolTheRequestRunsOnTheCallersThread) {
    GlobalScheduler = nullptr;
    auto request = NewRequest(services_->HttpUrl("/test/echo"), true);
    EXPECT_TRUE(connection_->Add(request.Get()));
    EXPECT_EQ(request->State(), HTTP_SUCCEEDED);
    EXPECT_EQ(gCompletions.load(), 1);
}

TEST_F(HttpConnectionTest, CancelAllDropsLiveRequestsWithoutCompletions) {
    auto request = NewRequest(services_->HttpUrl("/test/slow/3000"), true);
    ASSERT_TRUE(connection_->Add(request.Get()));
    connection_->CancelAll();
    EXPECT_EQ(request->State(), HTTP_CANCELLED);
    EXPECT_EQ(connection_->LiveCount(), 0u);
    pool_.Stop();
    EXPECT_EQ(gCompletions.load(), 0);
    EXPECT_EQ(request->RefCount(), 1);  // only the test's own reference is left
}

TEST_F(HttpConnectionTest, DebugLinesNeverCarryHeadersBodiesOrCredentials) {
    std::mutex linesLock;
    std::string lines;
    plat::SetDebugSink([&](std::string_view text) {
        std::lock_guard<std::mutex> hold(linesLock);
        lines.append(text);
    });
    const std::string authority = "127.0.0.1:" + std::to_string(services_->HttpsPort());
    for (const std::string& url : {services_->HttpsUrl("/test/status/500"), services_->HttpsUrl("/test/truncated/90/9"),
                                   "https://user:SECRET-PASSWORD@" + authority + "/test/status/401?token=SECRET-QUERY",
                                   std::string("http://127.0.0.1:1/refused")}) {
        auto request = NewRequest(url);
        request->headers += "\r\nAuthorization: Bearer SECRET-TOKEN";
        request->SetJsonBody("{\"appSecret\":\"SECRET-BODY\"}");
        Perform(request);
        EXPECT_EQ(request->State(), HTTP_FAILED) << url;
    }
    {
        // Through the member's proxy, with its password, which does not answer.
        const testsupport::ScopedSetting http("http_proxy", "http://member:SECRET-PROXY@127.0.0.1:1");
        const testsupport::ScopedSetting https("https_proxy", "http://member:SECRET-PROXY@127.0.0.1:1");
        const testsupport::ScopedSetting direct("no_proxy", nullptr), directToo("NO_PROXY", nullptr);
        for (const std::string& url : {services_->HttpUrl("/test/echo"), services_->HttpsUrl("/test/echo")}) {
            auto request = NewRequest(url);
            Perform(request);
            EXPECT_EQ(request->State(), HTTP_FAILED) << url << ": the proxy was taken";
        }
    }
    plat::SetDebugSink({});
    EXPECT_NE(lines.find("Status Code 500"), std::string::npos) << lines;
    EXPECT_NE(lines.find("HTTPRequest fail! URL: https://" + authority + "/test/status/401\n"), std::string::npos)
        << lines;
    EXPECT_EQ(lines.find("SECRET"), std::string::npos) << lines;
}

}  // namespace
