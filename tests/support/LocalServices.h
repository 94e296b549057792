// Test helper: runs the local services (`python -m simulator` from the
// project's .venv) as a child process on free ports, reads their ports and
// the test CA file and the run's token for the control routes, and points
// the HTTP layer's certificate checks at that CA. One instance per test
// program, stopped when the program ends; the simulator also stops by itself
// when the test program goes away.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "plat/http.h"
#include "plat/process.h"
#include "support/LoadRule.h"

#ifndef TARNWICK_SOURCE_DIR
#error "TARNWICK_SOURCE_DIR must name the project's top folder"
#endif

class LocalServices {
public:
    // The running simulator, started on first use. Check Running().
    static LocalServices& Shared() {
        static LocalServices services;
        return services;
    }

    bool Running() const { return running_; }
    const std::string& Failure() const { return failure_; }
    int HttpsPort() const { return httpsPort_; }
    int HttpPort() const { return httpPort_; }
    const std::string& CaFile() const { return caFile_; }

    std::string HttpsUrl(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(httpsPort_) + path;
    }
    std::string HttpUrl(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(httpPort_) + path;
    }

    // Clears every scenario switch and the request log.
    bool Reset() { return Control("/_sim/reset", ""); }
    // Sets switches of the routes under `prefix`; `fields` is form text such
    // as "status=503&delay=0.5".
    bool SetScenario(const std::string& prefix, const std::string& fields) {
        return Control("/_sim/scenario", "prefix=" + prefix + "&" + fields);
    }
    // The logged requests under `prefix`, one "METHOD raw-path" a line.
    std::string RequestLog(const std::string& prefix) { return ControlGet("/_sim/requests?prefix=" + prefix); }

    // The body a control route ("/_sim/...") answers to a GET.
    std::string ControlGet(const std::string& pathAndQuery) {
        plat::HttpTransfer transfer;
        transfer.url = HttpUrl(pathAndQuery);
        transfer.headers = {ControlHeader()};
        plat::HttpReply reply;
        plat::PerformHttp(transfer, reply);
        return std::string(reply.body.begin(), reply.body.end());
    }

    // POSTs form text to a control route; true on status 200.
    bool Control(const std::string& path, const std::string& form) {
        plat::HttpTransfer transfer;
        transfer.url = HttpUrl(path);
        transfer.post = true;
        transfer.body = reinterpret_cast<const std::uint8_t*>(form.data());
        transfer.bodyLength = static_cast<std::int64_t>(form.size());
        transfer.headers = {"Content-Type: application/x-www-form-urlencoded", ControlHeader()};
        plat::HttpReply reply;
        return plat::PerformHttp(transfer, reply) && reply.status == 200;
    }

    // The header line that opens the control routes ("/_sim/") and the test
    // routes ("/test/"): the run's token, which the simulator writes into its
    // state folder (mode 0600) at start.
    std::string ControlHeader() const { return "X-Sim-Token: " + controlToken_; }
    // The same token as a query parameter ("sim_token=..."), for a web view,
    // which sends no header of the test's own.
    std::string TokenQuery() const { return "sim_token=" + controlToken_; }

    ~LocalServices() {
        process_.Terminate(0);
        plat::ClosePipe(output_);
        plat::ClosePipe(input_);
        std::error_code ignored;
        if (!stateDir_.empty()) std::filesystem::remove_all(stateDir_, ignored);
    }

private:
    LocalServices() {
        const std::string root = TARNWICK_SOURCE_DIR;
        char folder[] = "/tmp/tarnwick-sim-XXXXXX";
        if (::mkdtemp(folder) == nullptr) {
            failure_ = "no temporary folder";
            return;
        }
        stateDir_ = folder;
        plat::PipeEnd outputWrite = plat::kNoPipe, inputRead = plat::kNoPipe;
        plat::CreatePipe(output_, outputWrite);
        plat::CreatePipe(inputRead, input_);
        plat::SpawnRequest request;
        request.argv = {root + "/.venv/bin/python", "-m", "simulator", "--port", "0", "--stop-on-stdin-eof",
                        "--state-dir", stateDir_};
        request.folder = root;
        request.input = inputRead;
        request.output = outputWrite;
        request.error = STDERR_FILENO;
        const bool spawned = process_.Spawn(request);
        plat::ClosePipe(outputWrite);
        plat::ClosePipe(inputRead);
        if (!spawned) {
            failure_ = "cannot start " + request.argv[0];
            return;
        }
        running_ = ReadEndpoints() && ReadControlToken();
        if (running_) {
            plat::HttpSettings settings = plat::GetHttpSettings();
            settings.caFile = caFile_;
            plat::SetHttpSettings(settings);
        }
    }

    // Reads the simulator's lines until "ready", taking the endpoints line. The deadline is 60 s
    // on a quiet machine, stretched by the load (CTest starts many test programs at once, each
    // with its own simulator, and on a busy machine building the market's files takes minutes).
    bool ReadEndpoints() {
        load_rule::Deadline deadline{std::chrono::seconds(60)};
        std::string pending;
        while (!deadline.Passed()) {
            char buffer[4096];
            const std::size_t available = plat::PipeBytesAvailable(output_);
            if (available == 0) {
                int code = 0;
                if (process_.ExitCode(code) && code != plat::kStillActive) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            const long got = plat::ReadPipe(output_, buffer, std::min(available, sizeof buffer));
            if (got <= 0) break;
            pending.append(buffer, static_cast<std::size_t>(got));
            std::size_t end;
            while ((end = pending.find('\n')) != std::string::npos) {
                const std::string line = pending.substr(0, end);
                pending.erase(0, end + 1);
                if (line.rfind("simulator: endpoints ", 0) == 0) TakeEndpoints(line);
                if (line == "simulator: ready") return httpsPort_ > 0 && httpPort_ > 0 && !caFile_.empty();
            }
        }
        failure_ = "the simulator did not report ready";
        return false;
    }

    bool ReadControlToken() {
        std::ifstream file(stateDir_ + "/control-token");
        std::getline(file, controlToken_);
        if (controlToken_.empty()) failure_ = "the simulator wrote no control token";
        return !controlToken_.empty();
    }

    void TakeEndpoints(const std::string& line) {
        std::istringstream words(line.substr(line.find("https_port=")));
        std::string word;
        while (words >> word) {
            if (word.rfind("https_port=", 0) == 0) httpsPort_ = std::atoi(word.c_str() + 11);
            if (word.rfind("http_port=", 0) == 0) httpPort_ = std::atoi(word.c_str() + 10);
        }
        const std::size_t ca = line.find("ca_file=");
        if (ca != std::string::npos) caFile_ = line.substr(ca + 8);
    }


    plat::Process process_;
    plat::PipeEnd output_ = plat::kNoPipe;
    plat::PipeEnd input_ = plat::kNoPipe;
    std::string stateDir_;
    std::string failure_;
    std::string caFile_;
    std::string controlToken_;
    int httpsPort_ = 0;
    int httpPort_ = 0;
    bool running_ = false;
};

// At the top of a test that needs the simulator.
#define REQUIRE_LOCAL_SERVICES(services)                                                \
    LocalServices& services = LocalServices::Shared();                                  \
    ASSERT_TRUE(services.Running()) << "local services: " << services.Failure()
