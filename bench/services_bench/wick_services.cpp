// WickCenter's service clients against a plain implementation of the same
// work in the same run.
//
// BM_ManagementSeal: sealing the member-login parameters (JSON text, MD5
// checksum, SHA-256 key, AES-128-CBC, URL-safe Base64), ours against the same
// steps through OpenSSL's EVP functions and EVP_EncodeBlock.
// BM_AiRequest: RequestStrategyTypeList until its 0x901 has been posted and
// pumped on this (the UI) thread, against one libcurl easy POST of the same
// body with the same headers over the same TLS, its reply parsed with
// nlohmann-json. Both against the local AI service, one session a request.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <openssl/evp.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "asynctask/AsyncTaskScheduler.h"
#include "http/HTTPConnectionImp.h"
#include "plat/ui_queue.h"
#include "plat/window.h"
#include "support/LocalServices.h"
#include "wickcenter/ManagementSeal.h"
#include "wickcenter/ServerTable.h"
#include "wickcenter/ServiceReplies.h"
#include "wickcenter/WickCenter.h"

namespace {

// Two comparisons run here: sealing a set of login fields, which is pure computation on one
// thread, and a strategy-type request, which crosses the worker pool, the local server and the
// window message queue. The OpenSSL seal is checked against the program's output before it is
// timed. For the request, AiClient builds the pool, connection, client and reply window and
// obtains a token; Receive then records reply messages in gReceived while PumpUntil pumps and
// watches that list. The libcurl side borrows a token from a short-lived AiClient and then works
// without it.
const std::vector<std::string>& LoginFields() {
    // A flat list of triples: name, value and a third string that OpenSslSeal skips. Entries must
    // be added three at a time or the later ones shift out of place.
    static const std::vector<std::string> fields = {
        "account",    "demo@tarnwick.test", "1", "pwd",         "demo-pass-2024", "1",
        "productId",  "73000000000000000001", "1", "deviceType", "W",             "1",
        "deviceToken", "",                  "1", "deviceUUID",  "3f2a9c0e-5b1d-4e8a-9c7f-0a1b2c3d4e5f", "1"};
    return fields;
}

void BM_ManagementSeal_Ours(benchmark::State& state) {
    std::string data;
    for (auto _ : state) {
        SealManagementData("PEV_O_01", LoginFields(), 16, data);
        benchmark::DoNotOptimize(data.data());
    }
}

// Two lowercase digits per byte, high half first, so 0xAB gives "ab". The case matters:
// OpenSslSeal uses these characters themselves as key, IV and checksum input.
std::string Hex(const unsigned char* bytes, unsigned length) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned i = 0; i < length; ++i) {
        hex += kDigits[bytes[i] >> 4];
        hex += kDigits[bytes[i] & 15];
    }
    return hex;
}

std::string EvpDigest(const EVP_MD* kind, const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, kind, nullptr);
    return Hex(digest, length);
}

// Builds the JSON text with its checksum, encrypts it and encodes the result. The 64 hex
// characters of the SHA-256 of txid supply everything secret: the first 16 are the key, the last
// 16 the IV, and the first 32 are appended to the checksum input.
std::string OpenSslSeal(const std::string& txid, const std::vector<std::string>& fields) {
    const std::string digest = EvpDigest(EVP_sha256(), txid);
    std::string text = "{", source;
    // The i + 2 bound keeps all three parts of a triple in range; an incomplete triple at the end
    // is ignored.
    for (std::size_t i = 0; i + 2 < fields.size(); i += 3) {
        text += "\"" + fields[i] + "\":\"";
        for (const char c : fields[i + 1]) {
            // Only the JSON text is escaped. The checksum runs over the raw values, so a value a/b
            // is written as a\/b but hashed as a/b.
            if (c == '"' || c == '\\' || c == '/') text += '\\';
            text += c;
        }
        // The trailing comma is always valid because the checksum member follows the last field.
        text += "\",";
        source += fields[i + 1];
    }
    text += "\"checksum\":\"" + EvpDigest(EVP_md5(), source + digest.substr(0, 32)) + "\"}";

    // Padding adds 1 to 16 bytes, so 32 spare bytes are enough.
    std::vector<unsigned char> sealed(text.size() + 32);
    int written = 0, last = 0;
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    // AES-128 reads 16 bytes from each pointer. Offset 48 plus 16 ends exactly at the digest's
    // 64th character.
    EVP_EncryptInit_ex(context, EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char*>(digest.data()),
                       reinterpret_cast<const unsigned char*>(digest.data() + 48));
    EVP_EncryptUpdate(context, sealed.data(), &written, reinterpret_cast<const unsigned char*>(text.data()),
                      static_cast<int>(text.size()));
    EVP_EncryptFinal_ex(context, sealed.data() + written, &last);
    EVP_CIPHER_CTX_free(context);
    // For 32 encrypted bytes this is 4 * 11 + 1 = 45: 44 characters and the NUL that
    // EVP_EncodeBlock adds. The resize below drops the NUL, and stripping the one '=' leaves 43.
    std::string encoded(4 * ((written + last + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), sealed.data(), written + last);
    encoded.resize(static_cast<std::size_t>(length));
    while (!encoded.empty() && encoded.back() == '=') encoded.pop_back();
    for (char& c : encoded) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    return encoded;
}

void BM_ManagementSeal_OpenSSL(benchmark::State& state) {
    std::string ours;
    SealManagementData("PEV_O_01", LoginFields(), 16, ours);
    // A speed ratio means something only if both sides produce the same string. On a difference
    // the case is reported as an error and the timed loop does not run.
    if (OpenSslSeal("PEV_O_01", LoginFields()) != ours) state.SkipWithError("the two seals differ");
    for (auto _ : state) {
        std::string data = OpenSslSeal("PEV_O_01", LoginFields());
        benchmark::DoNotOptimize(data.data());
    }
}

// Written by Receive and read by PumpUntil without a lock, so the window procedure has to keep
// running on the thread that pumps.
std::vector<std::uint32_t> gReceived;

// Notes only the two messages the benchmarks wait for; everything, including those two, still goes
// on to the default handling.
plat::LResult Receive(plat::WindowId window, std::uint32_t message, plat::WParam wParam, plat::LParam lParam) {
    if (message == MSG_STRATEGY_TYPES || message == MSG_AUTH_DONE) gReceived.push_back(message);
    return plat::DefWindowProc(window, message, wParam, lParam);
}

// Pumps first, so a message already queued is found without waiting. It searches everything in
// gReceived, including earlier arrivals, so callers clear the list before starting a request.
// Returns false after 20000 rounds without the message.
bool PumpUntil(std::uint32_t message) {
    for (int rounds = 0; rounds < 20000; ++rounds) {
        plat::PumpMessages();
        for (const std::uint32_t received : gReceived) {
            if (received == message) return true;
        }
        plat::WaitMessage(5);
    }
    return false;
}

// Works on a copy, leaving ProductionServerTable untouched. Only the AI base URL is redirected to
// the local service; the other entries keep their values.
ServerTable SimulatorTable(LocalServices& services) {
    ServerTable table = ProductionServerTable;
    table.entries[SERVER_AI_BASE_URL] = services.HttpsUrl("/tarnWickAiApi");
    return table;
}

// The program's client with a token, as the main window has it after login.
struct AiClient {
    // The server table and GlobalScheduler are set before the first request goes out, and the
    // window exists before RequestAuth is given its id.
    explicit AiClient(LocalServices& services) {
        SetActiveServerTable(SimulatorTable(services));
        pool.Start(3);
        GlobalScheduler = &pool;
        connection = HTTPConnectionImp::Create();
        center = new WickCenter(connection);
        plat::WindowClass probe;
        probe.name = "BenchReplyWindow";
        probe.proc = Receive;
        plat::RegisterWindowClass(probe);
        plat::CreateParams params;
        params.className = "BenchReplyWindow";
        window = plat::CreateWindow(params);
        gReceived.clear();
        // The message alone does not count as success: ready also needs a non-empty token. If the
        // request is refused at once, the wait is skipped.
        ready = center->RequestAuth(window, 0) && PumpUntil(MSG_AUTH_DONE) && !center->bearerToken.Get().empty();
    }
    ~AiClient() {
        // The pool stops before the client, connection and window it may be working for are taken
        // down.
        pool.Stop();
        GlobalScheduler = nullptr;
        delete center;
        connection->Release();
        plat::DestroyWindow(window);
    }
    AsyncTaskScheduler pool;
    HTTPConnectionImp* connection = nullptr;
    WickCenter* center = nullptr;
    plat::WindowId window = plat::kNoWindow;
    bool ready = false;
};

void BM_AiRequest_Ours(benchmark::State& state) {
    LocalServices& services = LocalServices::Shared();
    if (!services.Running()) {
        state.SkipWithError("local services not running");
        return;
    }
    AiClient client(services);
    if (!client.ready) {
        state.SkipWithError("no token");
        return;
    }
    for (auto _ : state) {
        // Without this, the message from the previous iteration would satisfy PumpUntil at once
        // and the request would not be waited for.
        gReceived.clear();
        if (!client.center->RequestStrategyTypeList(1, 0, client.window) || !PumpUntil(MSG_STRATEGY_TYPES) ||
            client.center->strategyTypeGroups.Size() == 0) {
            state.SkipWithError("request failed");
            break;
        }
    }
}

// libcurl may deliver a reply in several pieces, so each is appended. Returning anything other
// than the number of bytes handed in would make libcurl abort the transfer.
std::size_t Collect(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// What the peer extracts from each entry of the reply, so that its time includes reading the
// parsed JSON as well as parsing it.
struct TypeGroup {
    std::string id, name;
    std::size_t assemblies = 0;
};

void BM_AiRequest_CurlEasy(benchmark::State& state) {
    LocalServices& services = LocalServices::Shared();
    if (!services.Running()) {
        state.SkipWithError("local services not running");
        return;
    }
    std::string token;
    {
        // The inner scope destroys the client, and with it the pool and window, before timing
        // starts. The token is copied out because it has to outlive the client.
        AiClient client(services);
        token = client.center->bearerToken.Get();
    }
    const std::string url = services.HttpsUrl("/tarnWickAiApi/api/tarnWick/strategyTypeList");
    const std::string body = R"({"market":"1","direction":"0"})";
    const std::string authorization = "Authorization: Bearer " + token;
    for (auto _ : state) {
        std::string reply;
        // A new handle for every iteration means a new connection and TLS handshake each time.
        CURL* handle = curl_easy_init();
        curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json; charset=UTF-8");
        headers = curl_slist_append(headers, authorization.c_str());
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
        // libcurl keeps only the pointer to the body, so the string must stay alive through the
        // transfer; it is declared outside the loop. Setting this option also turns the request
        // into a POST.
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(handle, CURLOPT_CAINFO, services.CaFile().c_str());
        curl_easy_setopt(handle, CURLOPT_USERAGENT, "Mozilla/4.0 (Compatible; MSIE 6.0;)");
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, Collect);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &reply);
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        const bool ok = curl_easy_perform(handle) == CURLE_OK;
        curl_slist_free_all(headers);
        curl_easy_cleanup(handle);
        // With the last argument false, a malformed reply gives a discarded value instead of an
        // exception, and is_object below then rejects it.
        const nlohmann::json parsed = nlohmann::json::parse(reply, nullptr, false);
        std::vector<TypeGroup> groups;
        if (ok && parsed.is_object() && parsed.contains("data")) {
            // If "types" is missing, indexing yields null, which loops zero times, and a missing
            // "list" counts as size 0.
            for (const auto& type : parsed["data"]["types"]) {
                groups.push_back({type.value("id", ""), type.value("name", ""), type["list"].size()});
            }
        }
        // One check covers a failed transfer, a reply that is not JSON and an error reply without
        // types, since each leaves groups empty.
        if (groups.empty()) {
            state.SkipWithError("request failed");
            break;
        }
        benchmark::DoNotOptimize(groups.data());
    }
}

}  // namespace

BENCHMARK(BM_ManagementSeal_Ours)->Name("BM_ManagementSeal/Ours");
BENCHMARK(BM_ManagementSeal_OpenSSL)->Name("BM_ManagementSeal/OpenSSL");
// The calling thread mostly waits for the server here, so its CPU time would hide most of the
// latency. Wall time is used on both sides; the seal cases compute on their own thread and do not
// need it.
BENCHMARK(BM_AiRequest_Ours)->Name("BM_AiRequest/Ours")->UseRealTime();
BENCHMARK(BM_AiRequest_CurlEasy)->Name("BM_AiRequest/CurlEasy")->UseRealTime();
