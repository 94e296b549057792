// WickCenter's management service client and update download against the
// local management service.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "OpenSslCipher.h"
#include "ServiceTestSupport.h"
#include "crypto/Digests.h"
#include "encoding/Base64.h"
#include "globals/ProgramValues.h"
#include "http/UrlText.h"
#include "sysinfo/SystemInfo.h"
#include "wickcenter/ManagementSeal.h"

namespace {

namespace fs = std::filesystem;

// Reads the id afresh through GetMachineGuid, so the expected texts below hold on whichever
// machine runs the tests. If the call leaves the string untouched, the result is empty.
std::string DeviceGuid() {
    std::string guid;
    GetMachineGuid(guid);
    return guid;
}

// OpenSSL's reading of a sealed text under `txid`.
std::string OpenWithOpenSsl(const std::string& txid, const std::string& sealed) {
    // The SHA-256 of the txid gives 64 hex characters. The first 16 and the last 16 are used as
    // text, not decoded to bytes, which gives AES-128 its 16-byte key and 16-byte IV.
    const std::string digest = Sha256Hex(txid);
    const auto text = OpenSslAes(EVP_aes_128_cbc(), digest.substr(0, 16), digest.substr(48), Base64UrlDecode(sealed),
                                 false);
    // A failed decryption becomes a readable marker, so a comparison with the expected JSON fails
    // with a clear message instead of reading an empty optional.
    return text ? *text : "<does not open>";
}

// Pins the program's version to 1.0.0 for each test, because the version reply is judged against
// it, and puts the saved one back afterwards. The version is global to the process, so a test that
// left it changed would affect the ones that follow.
class ManagementService : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        savedVersion_ = ProgramVersion;
        SetProgramVersion("1.0.0");
    }
    void TearDown() override {
        SetProgramVersion(savedVersion_);
        ServiceTest::TearDown();
    }
    // Waits for a message and hands back what arrived. It uses EXPECT because ASSERT cannot be
    // used in a function that returns a value. After a failed wait the caller may therefore go on
    // with a zeroed message, whose result of 0 looks like a success, but the test is already
    // marked as failed.
    ReceivedMessage Reply(std::uint32_t message, std::size_t count = 1) {
        ReceivedMessage received{};
        EXPECT_TRUE(WaitFor(message, &received, count)) << std::hex << message;
        return received;
    }
    // Taken from the production table when the fixture is constructed, so it does not follow a
    // server table that a test makes active later.
    const std::string productId_ = ProductionServerTable[SERVER_PRODUCT_ID];
    std::string savedVersion_;
};

TEST_F(ManagementService, AVersionRequestOpensToItsParametersAndChecksum) {
    ASSERT_TRUE(center_->RequestVersion(window_));
    const ReceivedMessage info = Reply(MSG_VERSION_INFO);
    EXPECT_EQ(info.result, 0);
    // No bits are set here: neither version the service names counts as newer than the pinned
    // 1.0.0.
    EXPECT_EQ(info.lParam, 0);
    EXPECT_EQ(center_->lastServiceMessage.Get(), "ok");

    const std::vector<JsonNode> logged = Logged("/NovenApi/dataTrans.do");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(Member(logged[0], "content_type"), "application/x-www-form-urlencoded; charset=UTF-8");
    const std::string form = Member(logged[0], "body");
    ASSERT_EQ(form.rfind("txid=PEV_O_10&data=", 0), 0u) << form;
    const std::string digest = Sha256Hex("PEV_O_10");
    // The checksum is the MD5 of the product id, the device type "W", the device id and the first
    // 32 characters of the txid's digest, joined without separators. The empty deviceToken adds
    // nothing to it.
    const std::string source = productId_ + "W" + DeviceGuid() + digest.substr(0, 32);
    const std::string expected = R"({"productId":")" + productId_ + R"(","deviceType":"W","deviceToken":"",)" +
                                 R"("deviceUUID":")" + DeviceGuid() + R"(","checksum":")" +
                                 Md5String(source.data(), source.size()) + "\"}";
    // The prefix checked above is 19 characters long: 5 for "txid=", 8 for the id and 6 for
    // "&data=". The sealed text starts right after it. The comparison is exact, so the order of
    // the JSON fields and the absence of spaces matter too.
    EXPECT_EQ(OpenWithOpenSsl("PEV_O_10", form.substr(19)), expected);
    const std::vector<JsonNode> opened = Opened("PEV_O_10");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(Member(opened[0], "checksum_ok"), "true");
}

TEST_F(ManagementService, NewerVersionsSetTheirBits) {
    // Bit 1 stands for a newer currentVersion and bit 2 for a newer updateVersion, both against
    // 1.0.0. So 1.0.1 as the update gives 2, 1.1 as the current version beside an older 0.9 gives
    // 1, and 2.0.0 for both gives 1 + 2 = 3.
    for (const auto& [form, bits] : {std::pair<std::string, plat::LParam>{"currentVersion=1.0.0&updateVersion=1.0.1", 2},
                                     {"currentVersion=1.1&updateVersion=0.9", 1},
                                     {"currentVersion=2.0.0&updateVersion=2.0.0", 3}}) {
        // Without this, the previous round's message would still be there and Reply could return
        // it instead of the new one.
        ReceivedMessages().clear();
        ASSERT_TRUE(Control("/_sim/management", form));
        ASSERT_TRUE(center_->RequestVersion(window_));
        EXPECT_EQ(Reply(MSG_VERSION_INFO).lParam, bits) << form;
    }
}

TEST_F(ManagementService, TheDemoMemberLogsInAndSendsFeedback) {
    ASSERT_TRUE(center_->RequestMemberLogin(kDemoAccount, kDemoPassword, window_));
    const ReceivedMessage login = Reply(MSG_MEMBER_LOGIN);
    EXPECT_EQ(login.result, 0);
    // The login state reads 2 after a success, 3 after a failed login, and stays 0 when no request
    // was accepted.
    EXPECT_EQ(center_->memberLoginState.Get(), 2);
    EXPECT_EQ(center_->account.Get(), kDemoAccount);
    EXPECT_EQ(center_->password.Get(), kDemoPassword);
    EXPECT_EQ(center_->lastServiceMessage.Get(), "登入成功");
    const WickCenter::MemberInfo member = center_->member.Get();
    EXPECT_EQ(member.memberId, "M000001");
    EXPECT_EQ(member.nickname, "示範會員");
    EXPECT_EQ(member.point, 100);
    EXPECT_EQ(member.push_status, 1);
    ASSERT_EQ(member.memberToken.rfind("MT-", 0), 0u);
    const std::vector<JsonNode> loginOpened = Opened("PEV_O_01");
    ASSERT_EQ(loginOpened.size(), 1u);
    EXPECT_EQ(Member(loginOpened[0], "text").rfind(R"({"account":"demo@tarnwick.test","pwd":"demo-pass-2024","productId":")", 0), 0u);

    // The slash, the quotes and the Chinese characters test the JSON writer: the expected text
    // below has the slash as \/ and the quotes as \", while the Chinese characters stay as they
    // are.
    ASSERT_TRUE(center_->RequestFeedback("主旨/一", "內容 \"引號\"", window_));
    EXPECT_EQ(Reply(MSG_FEEDBACK_SENT).result, 0);
    const std::vector<JsonNode> opened = Opened("PEV_O_22");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(Member(opened[0], "checksum_ok"), "true");
    // Compares everything before the checksum, which checksum_ok has covered. If the field were
    // absent, find would return npos, the whole text would be compared, and the test would fail.
    EXPECT_EQ(Member(opened[0], "text").substr(0, Member(opened[0], "text").find("\"checksum\"")),
              R"({"memberToken":")" + member.memberToken + R"(","productId":")" + productId_ +
                  R"(","type":"1","content":"內容 \"引號\"","model":"PC","currentVersion":")" + ProgramVersion +
                  R"(","os":")" + GetOsVersionText() + R"(","subject":"主旨\/一","deviceType":"W","deviceToken":"",)" +
                  R"("deviceUUID":")" + DeviceGuid() + "\",");
}

TEST_F(ManagementService, AWrongPasswordEndsInState3) {
    ASSERT_TRUE(center_->RequestMemberLogin(kDemoAccount, "wrong", window_));
    // The service did answer, so the result is its own code and its message text is kept, while
    // the account stays empty.
    EXPECT_EQ(Reply(MSG_MEMBER_LOGIN).result, 1001);
    EXPECT_EQ(center_->memberLoginState.Get(), 3);
    EXPECT_EQ(center_->account.Get(), "");
    EXPECT_EQ(center_->lastServiceMessage.Get(), "帳號或密碼錯誤");
}

TEST_F(ManagementService, EmptyFieldsAreRefusedWithoutSending) {
    EXPECT_FALSE(center_->RequestMemberLogin("", kDemoPassword, window_));
    EXPECT_FALSE(center_->RequestMemberLogin(kDemoAccount, "", window_));
    EXPECT_FALSE(center_->RequestFeedback("", "content", window_));
    EXPECT_FALSE(center_->RequestFeedback("subject", "", window_));
    EXPECT_EQ(center_->memberLoginState.Get(), 0);
    // A refused request must not register the window for a reply, since no reply will come.
    EXPECT_EQ(center_->managementReplyWindow.load(), plat::kNoWindow);
    // Pumping for 200 ms gives a message posted late by a worker the chance to show up before the
    // log is checked.
    EXPECT_EQ(PumpFor(std::chrono::milliseconds(200)), 0u);
    EXPECT_TRUE(Logged("/NovenApi").empty());
}

// Feedback without a login carries an empty member token, which the service
// refuses with its own code.
TEST_F(ManagementService, FeedbackBeforeALoginIsRefusedByTheService) {
    // The request itself is accepted: the client checks the subject and content before sending,
    // not whether a member is logged in.
    ASSERT_TRUE(center_->RequestFeedback("s", "c", window_));
    EXPECT_EQ(Reply(MSG_FEEDBACK_SENT).result, 1002);
}

TEST_F(ManagementService, FailedTransfersCarryTheirStatusOr9037) {
    // A 404 is passed on as the result, while a 503 and a body cut off after 5 bytes both give -1.
    // Bodies that arrive whole but are no usable reply give 9037, even readable JSON with a result
    // of 0. That body is URL-encoded because it travels as a form value.
    for (const auto& [fields, result] : {std::pair<std::string, int>{"status=404", 404},
                                        {"status=503", -1},
                                        {"body=" + UrlEncode(R"({"result":0})", true), 9037},
                                        {"body=not%20json", 9037},
                                        {"cut_off_at=5", -1}}) {
        ReceivedMessages().clear();
        services_->Reset();
        services_->SetScenario("/NovenApi/dataTrans.do", fields);
        ASSERT_TRUE(center_->RequestMemberLogin(kDemoAccount, kDemoPassword, window_));
        EXPECT_EQ(Reply(MSG_MEMBER_LOGIN).result, result) << fields;
        EXPECT_EQ(center_->memberLoginState.Get(), 3) << fields;
    }
}

// Gives each test an empty folder to download into. The process id in its name keeps test
// processes running at the same time apart, and remove_all clears what an earlier run with the
// same id left behind.
class PatchDownload : public ManagementService {
protected:
    void SetUp() override {
        ManagementService::SetUp();
        folder_ = fs::temp_directory_path() / ("tarnwick-patch-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        // The umask could leave the folder writable by others, and such a folder is refused for
        // the update.
        fs::permissions(folder_, fs::perms::owner_all);
    }
    void TearDown() override {
        fs::remove_all(folder_);
        ManagementService::TearDown();
    }
    // The patch file as the service should deliver it: "MZ" and 4094 pattern bytes, 4096 in all.
    // The pattern repeats every 251 bytes, out of step with power-of-two blocks, so a lost or
    // swapped block shows. It also holds zero bytes, which would cut short any handling as a C
    // string.
    std::string Expected() const {
        std::string bytes = "MZ";
        for (int i = 0; i < 4094; ++i) bytes += static_cast<char>(i % 251);
        return bytes;
    }
    static std::string ReadAll(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    fs::path folder_;
};

TEST_F(PatchDownload, TheFileIsWrittenWholeUnderItsNameAndNamed) {
    ASSERT_TRUE(center_->RequestPatchDownload(folder_.string(), window_));
    // Success is 1 for a download, unlike the version, login and feedback replies, where it is 0.
    EXPECT_EQ(Reply(MSG_PATCH_DOWNLOADED).result, 1);
    const fs::path file = folder_ / "Tarnwick_Patch.exe";
    EXPECT_EQ(center_->patchFilePath.Get(), folder_.string() + "/Tarnwick_Patch.exe");
    EXPECT_EQ(ReadAll(file), Expected());
    // Only the file itself is left: the temporary name was renamed.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

TEST_F(PatchDownload, EmptyOrCutOffBodiesAreFailuresAndLeaveNoName) {
    // A successful download comes first so that patchFilePath holds a name, which the failures
    // below must then clear. The file is removed again because each round expects an empty folder.
    ASSERT_TRUE(center_->RequestPatchDownload(folder_.string(), window_));
    ASSERT_EQ(Reply(MSG_PATCH_DOWNLOADED).result, 1);
    fs::remove(folder_ / "Tarnwick_Patch.exe");
    for (const std::string fields : {"cut_off_at=100", "body=", "status=404"}) {
        ReceivedMessages().clear();
        services_->Reset();
        services_->SetScenario("/files/", fields);
        // The request starts normally and the failure arrives later as a message with result 0,
        // whereas a refused request returns false and sends no message.
        ASSERT_TRUE(center_->RequestPatchDownload(folder_.string(), window_));
        EXPECT_EQ(Reply(MSG_PATCH_DOWNLOADED).result, 0) << fields;
        EXPECT_EQ(center_->patchFilePath.Get(), "") << fields;
        EXPECT_TRUE(fs::is_empty(folder_)) << fields;
    }
}

// The update is written only into an existing folder of ours: never at "/"
// for an empty folder, never through a link or into a folder others write.
TEST_F(PatchDownload, OnlyAFolderOfOursTakesTheUpdate) {
    const fs::path shared = folder_ / "shared";
    fs::create_directory(shared);
    fs::permissions(shared, fs::perms::owner_all | fs::perms::others_write);
    fs::create_directory(folder_ / "real");
    // The link leads to an existing folder inside our own, so being a link is what sets this case
    // apart.
    fs::create_directory_symlink(folder_ / "real", folder_ / "link");
    for (const fs::path& folder : {fs::path(), folder_ / "missing", folder_ / "link", shared}) {
        EXPECT_FALSE(center_->RequestPatchDownload(folder.string(), window_)) << folder;
    }
    EXPECT_EQ(PumpFor(std::chrono::milliseconds(200)), 0u);
    EXPECT_FALSE(fs::exists("/Tarnwick_Patch.exe"));
    EXPECT_TRUE(fs::is_empty(folder_ / "real"));
}

TEST_F(PatchDownload, AnUpdateUrlWithoutAFileNameIsRefused) {
    // The first address has no path to take a name from, the second ends in a slash and leaves the
    // name empty, and the third would give "..", which names the parent folder rather than a file.
    for (const char* url : {"Tarnwick_Patch.exe", "https://127.0.0.1/files/", "https://127.0.0.1/files/.."}) {
        ServerTable table = SimulatorTable();
        table.entries[SERVER_PATCH_URL] = url;
        SetActiveServerTable(table);
        EXPECT_FALSE(center_->RequestPatchDownload(folder_.string(), window_)) << url;
    }
    EXPECT_EQ(PumpFor(std::chrono::milliseconds(200)), 0u);
    EXPECT_EQ(center_->managementReplyWindow.load(), plat::kNoWindow);
}

}  // namespace
