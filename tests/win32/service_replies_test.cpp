// What the completions share: the reply checks, the result codes, the reply
// windows, the server table and what reaches the debugger output.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "Lumo/support/DocumentTestSupport.h"
#include "OpenSslCipher.h"
#include "ServiceTestSupport.h"
#include "crypto/Digests.h"
#include "encoding/Base64.h"
#include "plat/debug.h"
#include "wickcenter/ManagementSeal.h"

namespace {

// A finished request as a transfer leaves it: state, status and body.
RefHolder<HTTPRequest> Finished(int state, int status, const std::string& body, const char* txid = "PEV_O_10") {
    // Adopt takes over the reference that the new object starts with. The request is never sent,
    // so the host name need not resolve.
    auto request = RefHolder<HTTPRequest>::Adopt(new HTTPRequest("https://host.invalid/NovenApi/dataTrans.do?q=1"));
    // A null txid leaves the form field out, for the case where the check has nothing to derive
    // the key from.
    if (txid != nullptr) request->SetFormField("txid", txid);
    request->state = state;
    request->status = status;
    // One byte more than the body holds a closing zero, which resultLength does not count; an
    // empty body still gets a valid one-byte buffer.
    request->result.reset(new std::uint8_t[body.size() + 1]);
    std::copy(body.begin(), body.end(), request->result.get());
    request->result[body.size()] = 0;
    request->resultLength = static_cast<int>(body.size());
    return request;
}

// A reply body whose "response_data" is `text` sealed under `txid` by OpenSSL.
std::string SealedReply(const std::string& text, const std::string& txid = "PEV_O_10") {
    // The key is the first 16 characters of the 64-character hex digest and the IV the last 16.
    // The characters themselves serve as bytes, which is just what AES-128 takes.
    const std::string digest = Sha256Hex(txid);
    const auto sealed = OpenSslAes(EVP_aes_128_cbc(), digest.substr(0, 16), digest.substr(48), text, true);
    std::string data = Base64UrlEncode(sealed->data(), sealed->size());
    return R"({"response_data":")" + data + "\"}";
}

// The check passes only when the reply opens under the request's txid and holds a result of 0. A
// result given as text is read as a number, "7" as 7, and one that is missing or no number gives
// -1.
TEST(ServiceReplies, TheManagementReplyCheck) {
    WickCenter center(nullptr);
    struct Case {
        std::string body;
        int state, status;
        bool passes;
        int result;
        std::string message;
        const char* txid = "PEV_O_10";
    };
    // Twenty bytes are not a whole number of 16-byte AES blocks, so this value decodes from Base64
    // but cannot be deciphered.
    const std::string twentyBytes = Base64UrlEncode("01234567890123456789", 20);
    // The table separates two kinds of bad reply. Data that is present but does not open gives -1
    // and empties the message; a body without the field, a body that is not JSON or a request
    // without a txid gives 9037 and leaves the message alone. Of the failed transfers, 404 and 500
    // come through as results, while 399 and 501 become -1.
    for (const Case& c : std::vector<Case>{
             {SealedReply(R"({"result":0,"message":"好"})"), HTTP_SUCCEEDED, 200, true, 0, "好"},
             {SealedReply(R"({"message":"only"})"), HTTP_SUCCEEDED, 200, false, -1, "only"},
             {SealedReply(R"({"result":"7","message":"m"})"), HTTP_SUCCEEDED, 200, false, 7, "m"},
             {SealedReply(R"({"result":"x"})"), HTTP_SUCCEEDED, 200, false, -1, ""},
             {SealedReply(R"({"result":0})", "PEV_O_01"), HTTP_SUCCEEDED, 200, false, -1, ""},
             {R"({"response_data":")" + twentyBytes + "\"}", HTTP_SUCCEEDED, 200, false, -1, ""},
             {R"({"response_data":""})", HTTP_SUCCEEDED, 200, false, -1, ""},
             {R"({"result":0})", HTTP_SUCCEEDED, 200, false, 9037, "unchanged"},
             {"<html>", HTTP_SUCCEEDED, 200, false, 9037, "unchanged"},
             {SealedReply(R"({"result":0})"), HTTP_SUCCEEDED, 200, false, 9037, "unchanged", nullptr},
             {"", HTTP_FAILED, 404, false, 404, "unchanged"},
             {"", HTTP_FAILED, 500, false, 500, "unchanged"},
             {"", HTTP_FAILED, 501, false, -1, "unchanged"},
             {"", HTTP_FAILED, 399, false, -1, "unchanged"},
             {"", HTTP_CANCELLED, 0, false, -1, "unchanged"},
         }) {
        // A known text beforehand tells a message that was left alone from one that was set to
        // empty.
        center.lastServiceMessage.Set("unchanged");
        auto request = Finished(c.state, c.status, c.body, c.txid);
        JsonNode tree;
        std::int32_t result = -1;
        EXPECT_EQ(center.CheckManagementReply(request.Get(), tree, result), c.passes) << c.body;
        EXPECT_EQ(result, c.result) << c.body;
        EXPECT_EQ(center.lastServiceMessage.Get(), c.message) << c.body;
    }
}

// Here the return value says only whether the body parsed as JSON, so a reply with code 4001 still
// returns true and the caller has to look at the code as well. An empty or missing code gives -1,
// and a body that does not parse leaves the message untouched.
TEST(ServiceReplies, TheAiReplyCheck) {
    WickCenter center(nullptr);
    for (const auto& [body, parses, result, message] :
         {std::tuple<std::string, bool, int, std::string>{R"({"code":0,"message":"ok"})", true, 0, "ok"},
          {R"({"code":"4001"})", true, 4001, ""},
          {R"({"code":""})", true, -1, ""},
          {R"({"message":"m"})", true, -1, "m"},
          {"not json", false, -1, "unchanged"}}) {
        center.lastServiceMessage.Set("unchanged");
        auto request = Finished(HTTP_SUCCEEDED, 200, body);
        JsonNode tree;
        std::int32_t code = -1;
        EXPECT_EQ(center.CheckServiceReply(request.Get(), tree, code), parses) << body;
        EXPECT_EQ(code, result) << body;
        EXPECT_EQ(center.lastServiceMessage.Get(), message) << body;
    }
}

// Padding always adds at least one byte, so 15 characters fill one block and 32 need three. The
// Base64 text has no closing "=": 16 bytes give 22 characters, 32 give 43 and 48 give 64.
TEST(ServiceReplies, SealedSizesGrowByWholeBlocks) {
    for (const auto& [length, characters] : {std::pair<std::size_t, std::size_t>{0, 22}, {15, 22}, {31, 43}, {32, 64}}) {
        const std::string text(length, 'a');
        const std::string sealed = SealManagementText("PEV_O_10", text);
        EXPECT_EQ(sealed.size(), characters) << length;
        const std::string digest = Sha256Hex("PEV_O_10");
        // Opening the text with OpenSSL checks the key, the IV and the padding against a second
        // implementation, not only the length.
        EXPECT_EQ(OpenSslAes(EVP_aes_128_cbc(), digest.substr(0, 16), digest.substr(48), Base64UrlDecode(sealed), false),
                  text);
    }
}

TEST(ServiceReplies, ValuesAreEscapedInTheTextButChecksummedRaw) {
    // The list runs in threes: name, value and a flag. Only values flagged "1" enter the checksum,
    // so "x" is written to the JSON but not summed.
    const std::vector<std::string> fields = {"subject", "a\"b\\c/d", "1", "skip", "x", "0"};
    const std::string digest = Sha256Hex("PEV_O_22");
    // The checksum is the MD5 of the flagged values as given, before escaping, followed by the
    // first 32 characters of the txid's digest.
    const std::string source = "a\"b\\c/d" + digest.substr(0, 32);
    EXPECT_EQ(ManagementJsonText("PEV_O_22", fields),
              R"({"subject":"a\"b\\c\/d","skip":"x","checksum":")" + Md5String(source.data(), source.size()) + "\"}");
    // The request's own seal opens under its txid.
    auto request = RefHolder<HTTPRequest>::Adopt(new HTTPRequest("https://host.invalid/"));
    request->sealFields = fields;
    ASSERT_TRUE(SealManagementRequest(request.Get(), "PEV_O_22"));
    std::string data;
    ASSERT_TRUE(request->GetFormField("data", data));
    // The body must hold txid first and then data, since this comparison is on the exact text.
    EXPECT_EQ(request->GetBody(), "txid=PEV_O_22&data=" + data);
    JsonNode opened;
    ASSERT_TRUE(OpenManagementData(request.Get(), data, opened));
    // Parsing undoes the escapes, so the opened value equals the field that went in.
    EXPECT_EQ(record_values::FindMember(opened, "subject")->value, "a\"b\\c/d");
    std::string value;
    EXPECT_TRUE(GetSealField(request.Get(), "skip", value));
    EXPECT_EQ(value, "x");
    // The checksum is added while the text is built and is not one of the request's seal fields,
    // so it cannot be looked up there.
    EXPECT_FALSE(GetSealField(request.Get(), "checksum", value));
}

class ServerTableFile : public TempFolderTest {
protected:
    std::string WriteTable(const std::string& text) { return Write("table.json", text); }
    // Builds a complete table from the test entries with at most one value replaced, so that a
    // refused file can be traced to that single entry. The keys and the entries share one index
    // order.
    static std::string TableText(const std::string& replacedKey = "", const std::string& value = "") {
        std::string text = "{";
        for (std::size_t entry = 0; entry < kServerEntryCount; ++entry) {
            const std::string key(kServerTableKeys[entry]);
            if (entry != 0) text += ",";
            text += "\"" + key + "\":\"" + (key == replacedKey ? value : TestServerTable.entries[entry]) + "\"";
        }
        return text + "}";
    }
};

TEST_F(ServerTableFile, AFileReplacesTheTableWhenItsCodeAndCredentialAddressesAreHttps) {
    ServerTable table;
    std::string fault;
    ASSERT_TRUE(ReadServerTableFile(WriteTable(TableText()), table, fault)) << fault;
    EXPECT_EQ(table.entries, TestServerTable.entries);
    for (const char* key : {"aiBaseUrl", "managementUrl", "patchUrl", "menuUrl"}) {
        for (const char* url : {"http://127.0.0.1/x", "https://", "ftp://host/x", "HTTPS://host/x"}) {
            // Starts each attempt from a table that differs from the file's, so a refused file
            // that had still written some entries would show up below.
            table = ProductionServerTable;
            EXPECT_FALSE(ReadServerTableFile(WriteTable(TableText(key, url)), table, fault)) << key << " " << url;
            // The fault text has to name the offending key.
            EXPECT_NE(fault.find(key), std::string::npos) << fault;
            EXPECT_EQ(table.entries, ProductionServerTable.entries);
        }
    }
    // The web page holds the member's session: https, or plain http on this machine only.
    struct PageCase {
        const char* url;
        bool taken;
    } pages[] = {
        {"http://127.0.0.1/Tarnwick/index", true}, {"http://127.8.0.1:8080/x", true},
        {"http://localhost:80/x", true},           {"http://[::1]:9/x", true},
        {"https://www.example.com/x", true},       {"http://www.example.com/x", false},
        {"http://10.0.0.1/x", false},              {"http://127.0.0.1@evil.example/x", false},
        {"http://127.0.0.1.evil.example/x", false}, {"javascript:alert(1)", false},
    };
    for (const PageCase& page : pages) {
        EXPECT_EQ(ReadServerTableFile(WriteTable(TableText("webPageUrl", page.url)), table, fault), page.taken)
            << page.url;
    }
    // An empty secret, a file with only one of its keys, text that is not JSON and a missing file
    // are each refused.
    EXPECT_FALSE(ReadServerTableFile(WriteTable(TableText("appSecret", "")), table, fault));
    EXPECT_FALSE(ReadServerTableFile(WriteTable("{\"aiBaseUrl\":\"https://h/tarnWickAiApi\"}"), table, fault));
    EXPECT_FALSE(ReadServerTableFile(WriteTable("not json"), table, fault));
    EXPECT_FALSE(ReadServerTableFile(Path("missing.json"), table, fault));
}

TEST_F(ServerTableFile, TheSettingNamesTheFile) {
    // The active table is shared by the whole process, so it is kept here and put back at the end
    // for the tests that follow.
    const ServerTable saved = ActiveServerTable();
    ::setenv("TARNWICK_SERVER_TABLE", WriteTable(TableText()).c_str(), 1);
    EXPECT_TRUE(ApplyServerTableSetting());
    WickCenter center(nullptr);
    // The center looks its addresses up when asked: the same object gives the production ones
    // further down, after the active table has changed.
    EXPECT_EQ(center.GetMenuUrl(), TestServerTable[SERVER_MENU_URL]);
    EXPECT_EQ(center.GetWebPageUrl(), TestServerTable[SERVER_WEB_PAGE_URL]);
    // Makes the production table active first, so the check after the refused file shows that the
    // table stayed as it was.
    SetActiveServerTable(ProductionServerTable);
    ::setenv("TARNWICK_SERVER_TABLE", WriteTable(TableText("menuUrl", "http://127.0.0.1/m.json")).c_str(), 1);
    EXPECT_FALSE(ApplyServerTableSetting());
    EXPECT_EQ(center.GetMenuUrl(), ProductionServerTable[SERVER_MENU_URL]);
    ::unsetenv("TARNWICK_SERVER_TABLE");
    SetActiveServerTable(saved);
}

TEST(ServiceReplies, TheBuiltInTablesHaveTheirForms) {
    for (const ServerTable* table : {&TestServerTable, &ProductionServerTable}) {
        EXPECT_EQ((*table)[SERVER_APP_ID].size(), 13u);
        EXPECT_EQ((*table)[SERVER_APP_SECRET].size(), 31u);
        EXPECT_EQ((*table)[SERVER_PRODUCT_ID].size(), 20u);
        EXPECT_TRUE((*table)[SERVER_AI_BASE_URL].ends_with("/tarnWickAiApi"));
        EXPECT_TRUE((*table)[SERVER_MANAGEMENT_URL].ends_with("/NovenApi/dataTrans.do"));
        EXPECT_TRUE((*table)[SERVER_WEB_PAGE_URL].ends_with("/Tarnwick/index"));
    }
    EXPECT_TRUE(ProductionServerTable[SERVER_PATCH_URL].ends_with("/files/Tarnwick_Patch.exe"));
    EXPECT_TRUE(TestServerTable[SERVER_PATCH_URL].ends_with("/files/Tarnwick_Patch_Test.exe"));
    EXPECT_TRUE(ProductionServerTable[SERVER_MENU_URL].ends_with("/upload/Tarnwick/StrategyMenu/ST_Menu.json"));
    EXPECT_TRUE(TestServerTable[SERVER_MENU_URL].ends_with("/upload/StrategyMenu/ST_Menu.json"));
    for (std::size_t entry = 0; entry < kServerEntryCount; ++entry) {
        // The patch address is left out because the endings checked above already differ between
        // the two tables.
        if (entry != SERVER_PATCH_URL) {
            EXPECT_NE(TestServerTable.entries[entry], ProductionServerTable.entries[entry]);
        }
    }
}

class ServiceReplyWindows : public ServiceTest {};

// The feedback dialog names itself for the management service only; a chat
// reply later still reaches the window the AI service's token request named.
TEST_F(ServiceReplyWindows, EachServiceKeepsItsOwnReplyWindow) {
    // Logging in and authorising name window_ as the reply window of both services.
    LogInAndAuthorise();
    const plat::WindowId feedbackDialog = MakeWindow();
    ASSERT_TRUE(center_->RequestFeedback("s", "c", feedbackDialog));
    ReceivedMessage sent{};
    ASSERT_TRUE(WaitFor(MSG_FEEDBACK_SENT, &sent));
    EXPECT_EQ(sent.window, feedbackDialog);
    plat::DestroyWindow(feedbackDialog);
    // kNoWindow keeps the window the AI service already has, so the reply must arrive at window_
    // although the dialog was named in between.
    ASSERT_TRUE(center_->RequestChat("hi", plat::kNoWindow));
    ReceivedMessage chat{};
    ASSERT_TRUE(WaitFor(MSG_CHAT_REPLY, &chat));
    EXPECT_EQ(chat.window, window_);
    // A reply for the closed dialog is lost without harm.
    ASSERT_TRUE(center_->RequestVersion(plat::kNoWindow));
    // The version request goes through the management service, whose reply window is still the
    // destroyed dialog, so no message may turn up while pumping.
    EXPECT_EQ(PumpFor(std::chrono::milliseconds(500)), 0u);
}

// A request the connection refuses (the pool is stopping) leaves the reply
// window and the login state as they were.
TEST_F(ServiceReplyWindows, ARefusedRequestChangesNothing) {
    LogInAndAuthorise();
    // With the pool stopped each request is turned down at once, so any change to a window or to
    // the login state would come from the request call itself.
    pool_.Stop();
    const plat::WindowId other = MakeWindow();
    EXPECT_FALSE(center_->RequestChat("hi", other));
    EXPECT_EQ(center_->aiReplyWindow.load(), window_);
    EXPECT_FALSE(center_->RequestMemberLogin(kDemoAccount, kDemoPassword, other));
    EXPECT_EQ(center_->managementReplyWindow.load(), window_);
    // The value that the login above left behind; a refused login must not reset it.
    EXPECT_EQ(center_->memberLoginState.Get(), 2);
    EXPECT_EQ(PumpFor(std::chrono::milliseconds(100)), 0u);
}

// Over a login, a token, chats and failed requests of both services, the
// debugger output never shows a credential, the token, a body or opened JSON.
TEST_F(ServiceReplyWindows, NoSecretReachesTheDebuggerOutput) {
    // Output may come from the pool's threads as well as from the test's own, so appending to the
    // string is guarded.
    std::mutex lock;
    std::string output;
    plat::SetDebugSink([&](std::string_view text) {
        std::lock_guard<std::mutex> hold(lock);
        output += text;
    });
    // The sink is already in place here, so the output of the login and the token request is
    // collected too.
    LogInAndAuthorise();
    const std::string token = center_->bearerToken.Get();
    ASSERT_TRUE(center_->RequestChat("你好", window_));
    ASSERT_TRUE(WaitFor(MSG_CHAT_REPLY));
    // The scenario makes the next login fail with status 500, because the failure path writes
    // output of its own.
    services_->SetScenario("/NovenApi/dataTrans.do", "status=500");
    ASSERT_TRUE(center_->RequestMemberLogin(kDemoAccount, kDemoPassword, window_));
    ASSERT_TRUE(WaitFor(MSG_MEMBER_LOGIN));
    services_->SetScenario("/tarnWickAiApi/api/auth", "status=401");
    ASSERT_TRUE(center_->RequestAuth(window_, 0));
    ASSERT_TRUE(WaitFor(MSG_AUTH_DONE));
    // Stopping the pool and then removing the sink ends the writing, so the text can be read below
    // without the lock. It also matters because the sink refers to local variables.
    pool_.Stop();
    plat::SetDebugSink({});
    const WickCenter::MemberInfo member = center_->member.Get();
    // An empty string is found at position 0 of any text, so an empty token would make the search
    // below fail for no reason. The token of the first login is still there after the failed one.
    ASSERT_FALSE(member.memberToken.empty());
    for (const std::string& secret :
         {std::string(kDemoPassword), ProductionServerTable[SERVER_APP_SECRET], member.memberToken, token,
          std::string("Authorization"), std::string("Bearer"), std::string("txid="), std::string("\"pwd\""),
          std::string("checksum"), std::string("response_data"), std::string("memberToken")}) {
        EXPECT_EQ(output.find(secret), std::string::npos) << secret << " in:\n" << output;
    }
    // Shows that the sink did collect the failure line; without it, an empty output would pass all
    // the searches above.
    EXPECT_NE(output.find("/NovenApi/dataTrans.do] state=500"), std::string::npos) << output;
}

}  // namespace
