// A fixture for WickCenter's service clients against the local services:
// the program's pool and connection, a WickCenter whose active server table
// points at the simulator, and a window on the in-memory backend that records
// the private messages the completions post.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "asynctask/AsyncTaskScheduler.h"
#include "http/HTTPConnectionImp.h"
#include "json/JsonNode.h"
#include "plat/fake.h"
#include "plat/http.h"
#include "plat/ui_queue.h"
#include "plat/window.h"
#include "support/LoadRule.h"
#include "support/LocalServices.h"
#include "wickcenter/RecordValues.h"
#include "wickcenter/ServerTable.h"
#include "wickcenter/ServiceReplies.h"
#include "wickcenter/WickCenter.h"

// The demo member and credentials the simulator knows (simulator/settings.py).
inline constexpr char kDemoAccount[] = "demo@tarnwick.test";
inline constexpr char kDemoPassword[] = "demo-pass-2024";

struct ReceivedMessage {
    plat::WindowId window;
    std::uint32_t message;
    std::int32_t result;
    plat::LParam lParam;
};

inline std::vector<ReceivedMessage>& ReceivedMessages() {
    static std::vector<ReceivedMessage> received;
    return received;
}

inline plat::LResult RecordServiceMessage(plat::WindowId window, std::uint32_t message, plat::WParam wParam,
                                          plat::LParam lParam) {
    if (message >= 0x800 && message <= 0x908) {
        ReceivedMessages().push_back({window, message, ResultFromWParam(wParam), lParam});
    }
    return plat::DefWindowProc(window, message, wParam, lParam);
}

class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        plat::fake::Reset();
        ReceivedMessages().clear();
        services_ = &LocalServices::Shared();
        ASSERT_TRUE(services_->Running()) << services_->Failure();
        services_->Reset();
        Control("/_sim/management", "currentVersion=1.0.0&updateVersion=1.0.0");
        savedTable_ = ActiveServerTable();
        SetActiveServerTable(SimulatorTable());
        ASSERT_TRUE(pool_.Start(3));
        GlobalScheduler = &pool_;
        connection_ = HTTPConnectionImp::Create();
        center_ = std::make_unique<WickCenter>(connection_);
        plat::WindowClass probe;
        probe.name = "ServiceReplyProbe";
        probe.proc = RecordServiceMessage;
        plat::RegisterWindowClass(probe);
        window_ = MakeWindow();
    }

    void TearDown() override {
        pool_.Stop();
        GlobalScheduler = nullptr;
        center_.reset();
        if (connection_ != nullptr) connection_->Release();
        SetActiveServerTable(savedTable_);
        plat::fake::Reset();
    }

    static plat::WindowId MakeWindow() {
        plat::CreateParams params;
        params.className = "ServiceReplyProbe";
        return plat::CreateWindow(params);
    }

    ServerTable SimulatorTable() const {
        ServerTable table;
        table.entries = {services_->HttpsUrl("/tarnWickAiApi"),
                         ProductionServerTable[SERVER_APP_ID],
                         ProductionServerTable[SERVER_APP_SECRET],
                         services_->HttpsUrl("/NovenApi/dataTrans.do"),
                         ProductionServerTable[SERVER_PRODUCT_ID],
                         services_->HttpsUrl("/files/Tarnwick_Patch.exe"),
                         services_->HttpsUrl("/Tarnwick/index"),
                         services_->HttpsUrl("/upload/Tarnwick/StrategyMenu/ST_Menu.json")};
        return table;
    }

    // Pumps the UI queue until `count` messages `message` arrived (false
    // after 20 s on a quiet machine, stretched by the load); returns the last
    // one in `out`.
    bool WaitFor(std::uint32_t message, ReceivedMessage* out = nullptr, std::size_t count = 1) {
        load_rule::Deadline deadline{std::chrono::seconds(20)};
        for (;;) {
            plat::PumpMessages();
            std::size_t seen = 0;
            for (const ReceivedMessage& received : ReceivedMessages()) {
                if (received.message != message) continue;
                if (++seen == count) {
                    if (out != nullptr) *out = received;
                    return true;
                }
            }
            if (deadline.Passed()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // Pumps for a while; the number of messages that arrived meanwhile.
    std::size_t PumpFor(std::chrono::milliseconds span) {
        const std::size_t before = ReceivedMessages().size();
        const auto until = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < until) {
            plat::PumpMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return ReceivedMessages().size() - before;
    }

    // Logs in as the demo member and takes the bearer token.
    void LogInAndAuthorise() {
        ASSERT_TRUE(center_->RequestMemberLogin(kDemoAccount, kDemoPassword, window_));
        ASSERT_TRUE(WaitFor(MSG_MEMBER_LOGIN));
        ASSERT_TRUE(center_->RequestAuth(window_, 0));
        ASSERT_TRUE(WaitFor(MSG_AUTH_DONE));
        ASSERT_FALSE(center_->bearerToken.Get().empty());
        ReceivedMessages().clear();
        services_->Reset();
    }

    std::string Get(const std::string& pathAndQuery) {
        plat::HttpTransfer transfer;
        transfer.url = services_->HttpUrl(pathAndQuery);
        plat::HttpReply reply;
        plat::PerformHttp(transfer, reply);
        return std::string(reply.body.begin(), reply.body.end());
    }

    bool Control(const std::string& path, const std::string& form) { return services_->Control(path, form); }

    // The logged requests under `prefix` (oldest first), each a JSON object
    // with method, path, content_type, authorization and body.
    std::vector<JsonNode> Logged(const std::string& prefix) {
        return Elements(services_->ControlGet("/_sim/bodies?prefix=" + prefix));
    }
    // What the management service opened for `txid`: text, data, checksum_ok.
    std::vector<JsonNode> Opened(const std::string& txid) {
        return Elements(services_->ControlGet("/_sim/management?txid=" + txid));
    }

    static std::string Member(const JsonNode& node, std::string_view key) {
        const JsonNode* member = record_values::FindMember(node, key);
        return member != nullptr ? member->value : std::string("<absent>");
    }

    LocalServices* services_ = nullptr;
    AsyncTaskScheduler pool_;
    HTTPConnectionImp* connection_ = nullptr;
    std::unique_ptr<WickCenter> center_;
    plat::WindowId window_ = plat::kNoWindow;
    ServerTable savedTable_;

private:
    static std::vector<JsonNode> Elements(const std::string& text) {
        JsonNode root;
        if (text == "[]" || !root.ParseJsonText(text)) return {};
        return root.children;
    }
};
