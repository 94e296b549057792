// One GET against the local services: the program's client (request, pool,
// transfer) against plain libcurl easy calls, one session per request on both
// sides, same URL, same server.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <condition_variable>
#include <mutex>

#include "asynctask/AsyncTaskScheduler.h"
#include "http/HTTPConnectionImp.h"
#include "support/LocalServices.h"

namespace {

// Plain HTTP keeps the TLS handshake, the same on both sides, out of the
// figure; the body is small enough that the round trip dominates.
std::string BenchUrl(LocalServices& services) { return services.HttpUrl("/test/large/16384"); }

// The completion wakes the benchmark thread, which sleeps meanwhile like the
// peer's caller does inside curl_easy_perform.
std::mutex gDoneLock;
std::condition_variable gDoneSignal;
bool gDone = false;

void SignalDone(HTTPRequest*) {
    {
        std::lock_guard<std::mutex> hold(gDoneLock);
        gDone = true;
    }
    gDoneSignal.notify_one();
}

void BM_HttpGet_Ours(benchmark::State& state) {
    LocalServices& services = LocalServices::Shared();
    if (!services.Running()) {
        state.SkipWithError("local services not running");
        return;
    }
    AsyncTaskScheduler pool;
    pool.Start(3);
    GlobalScheduler = &pool;
    HTTPConnectionImp* connection = HTTPConnectionImp::Create();
    const std::string url = BenchUrl(services);
    for (auto _ : state) {
        auto* request = new HTTPRequest(url, true, true);
        request->SetCallback(SignalDone);
        request->headers = services.ControlHeader();  // the run's token opens the test routes
        RefHolder<HTTPRequest> kept(request);
        gDone = false;
        connection->Add(request);
        {
            std::unique_lock<std::mutex> hold(gDoneLock);
            gDoneSignal.wait(hold, [] { return gDone; });
        }
        if (kept->State() != HTTP_SUCCEEDED) state.SkipWithError("request failed");
    }
    pool.Stop();
    GlobalScheduler = nullptr;
    connection->Release();
}

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

void BM_HttpGet_CurlEasy(benchmark::State& state) {
    LocalServices& services = LocalServices::Shared();
    if (!services.Running()) {
        state.SkipWithError("local services not running");
        return;
    }
    const std::string url = BenchUrl(services);
    curl_slist* token = curl_slist_append(nullptr, services.ControlHeader().c_str());
    for (auto _ : state) {
        std::string body;
        CURL* handle = curl_easy_init();
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, token);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, Collect);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        if (curl_easy_perform(handle) != CURLE_OK || body.size() != 16384) state.SkipWithError("request failed");
        curl_easy_cleanup(handle);
    }
    curl_slist_free_all(token);
}

}  // namespace

BENCHMARK(BM_HttpGet_Ours)->Name("BM_HttpGet/Ours")->UseRealTime();
BENCHMARK(BM_HttpGet_CurlEasy)->Name("BM_HttpGet/CurlEasy")->UseRealTime();
