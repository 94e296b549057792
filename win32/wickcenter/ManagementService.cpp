// WickCenter's side towards the management service (member login, version
// check, feedback) and the update download.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "globals/ProgramValues.h"
#include "http/HTTPRequest.h"
#include "plat/files.h"
#include "sysinfo/SystemInfo.h"
#include "wickcenter/CompletionReply.h"
#include "wickcenter/ManagementSeal.h"
#include "wickcenter/RecordValues.h"
#include "wickcenter/ServerTable.h"
#include "wickcenter/ServiceReplies.h"
#include "wickcenter/StockNameTable.h"
#include "wickcenter/WickCenter.h"

using record_values::FindMember;

namespace {

constexpr char kMemberLogin[] = "PEV_O_01";
constexpr char kVersion[] = "PEV_O_10";
constexpr char kFeedback[] = "PEV_O_22";

// A management completion's start: the reply checked and opened.
struct ManagementReply : CompletionReply {
    // Hands the base the check and the reply window of the management service, so the version,
    // feedback and login completions below begin alike and differ only in what they do with the
    // opened tree.
    explicit ManagementReply(HTTPRequest* request)
        : CompletionReply(request, &WickCenter::CheckManagementReply, &WickCenter::managementReplyWindow) {}
};

// A reply that lacks the member counts as not newer, so its bit stays clear instead of the whole
// reply failing.
bool IsNewerMember(const JsonNode& tree, std::string_view key) {
    const JsonNode* version = FindMember(tree, key);
    return version != nullptr && IsNewerVersion(version->value);
}

void OnVersionReply(HTTPRequest* request) {
    ManagementReply reply(request);
    plat::LParam newer = 0;
    if (reply.passed) {
        // Each version has its own bit: 1 for the current version, 2 for the update version, 3
        // when both are newer. A failed reply skips both tests and posts 0.
        if (IsNewerMember(reply.tree, "currentVersion")) newer |= kCurrentVersionNewer;
        if (IsNewerMember(reply.tree, "updateVersion")) newer |= kUpdateVersionNewer;
    }
    reply.Post(MSG_VERSION_INFO, newer);
}

void OnFeedbackReply(HTTPRequest* request) { ManagementReply(request).Post(MSG_FEEDBACK_SENT); }

void OnMemberLoginReply(HTTPRequest* request) {
    ManagementReply reply(request);
    // Without a WickCenter there is no state to change, so the completion ends before the
    // reference below is formed.
    if (reply.center == nullptr) return;
    WickCenter& center = *reply.center;
    if (!reply.passed) {
        center.memberLoginState.Set(3);
    } else {
        std::string account, password;
        // The credentials come back out of the request itself, under the same keys that
        // RequestMemberLogin adds. Renaming a key in one place only would break this pair.
        GetSealField(request, "account", account);
        GetSealField(request, "pwd", password);
        center.account.Set(std::move(account));
        center.password.Set(std::move(password));
        // Read works on a local copy, so the shared record changes in the one Set below and not
        // field by field.
        WickCenter::MemberInfo member = center.member.Get();
        member.Read(reply.tree);
        center.member.Set(std::move(member));
        // The state becomes 2 only after account, password and member are stored, so it does not
        // announce a login whose data is still to come.
        center.memberLoginState.Set(2);
        LoadStockNameTable();
    }
    // Both outcomes post, and only after the state is 2 or 3, so a window that handles the message
    // finds the final state.
    reply.Post(MSG_MEMBER_LOGIN);
}

// Writes the whole reply body under a temporary name beside savePath and
// renames it into place. An empty or cut-off body (a cut-off transfer ends
// failed) writes nothing.
void OnPatchDownloaded(HTTPRequest* request) {
    WickCenter* center = GlobalWickCenter;
    // The path is moved out and then cleared, since a moved-from string may hold anything.
    const std::string path = std::move(request->savePath);
    request->savePath.clear();
    bool written = false;
    if (request->State() == HTTP_SUCCEEDED && request->result && request->resultLength > 0 && !path.empty()) {
        written = plat::ReplaceFile(path, request->result.get(), static_cast<std::size_t>(request->resultLength));
    } else if (request->State() != HTTP_SUCCEEDED) {
        LogFailedRequest(request);
    }
    if (center == nullptr) return;
    // Stored before the message is posted, so the window that receives it can read the path at
    // once.
    if (written) center->patchFilePath.Set(path);
    // Here 1 means written and 0 means not written, unlike the management replies, where 0 is
    // success.
    PostServiceReply(center->managementReplyWindow, MSG_PATCH_DOWNLOADED, written ? 1 : 0);
}

// The file name the update URL ends in, "/" included; empty when the URL has
// no "/" or names no usable file after it.
std::string PatchFileTail(const std::string& url) {
    // A URL ending in "/files/Tarnwick_Patch.exe" gives "/Tarnwick_Patch.exe".
    const std::size_t slash = url.rfind('/');
    if (slash == std::string::npos) return {};
    const std::string tail = url.substr(slash);
    // These tails would name the folder itself or its parent, not a file in it.
    if (tail == "/" || tail == "/." || tail == "/..") return {};
    return tail;
}

// True for an existing real folder (no link) of this user that others cannot
// write into: the update is written only there ("" would put it at "/").
bool IsOwnFolder(const std::string& folder) {
    struct stat info {};
    // The tests run left to right, so info is read only after lstat has filled it. The mask 0022
    // holds the write bits of group and others: mode 0755 passes, while 0775 leaves 0020 and is
    // refused.
    return !folder.empty() && ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & 0022) == 0;
}

}  // namespace

// Works in stages, each with its own failure code: the transfer (HTTP status or -1), the sealed
// envelope (9037), then the service's own code. Only a service code of 0 returns true. The last
// service message changes only once the sealed data has been opened.
bool WickCenter::CheckManagementReply(HTTPRequest* request, JsonNode& reply, std::int32_t& result) {
    if (request->State() != HTTP_SUCCEEDED) {
        result = LogFailedRequest(request);
        return false;
    }
    JsonNode envelope;
    // Points into envelope, which therefore has to live until the data has been opened.
    const JsonNode* sealed = nullptr;
    if (envelope.ParseJsonText(request->ResultText())) sealed = FindMember(envelope, "response_data");
    if (sealed == nullptr || !OpenManagementData(request, sealed->value, reply)) {
        result = kResultNoResponseData;
        return false;
    }
    // Preset because ReadResultCode leaves the value alone when the text is no number: a missing
    // "result" or the text "ok" ends as -1, not as success.
    result = kResultFailed;
    if (const JsonNode* code = FindMember(reply, "result")) ReadResultCode(code->value, result);
    const JsonNode* message = FindMember(reply, "message");
    // Set even when the reply has no message, so the text of an earlier reply does not linger.
    lastServiceMessage.Set(message != nullptr ? message->value : std::string());
    return result == 0;
}

void WickCenter::AddMemberTokenField(HTTPRequest* request) {
    AddSealField(request, "memberToken", member.Get().memberToken);
}

// Takes over the creator's reference: a request that cannot be sealed is released here, one the
// connection refuses is released by HandOverRequest. Callers add their fields first and must not
// touch the request afterwards.
bool WickCenter::SendManagementRequest(HTTPRequest* request, const char* txid, void (*completion)(HTTPRequest*),
                                       plat::WindowId window) {
    if (!SealManagementRequest(request, txid)) {
        request->Release();
        return false;
    }
    // Set before the request is handed over, because it may complete before that call returns.
    request->SetCallback(completion);
    return HandOverRequest(serviceConnection, request, managementReplyWindow, window);
}

bool WickCenter::RequestVersion(plat::WindowId window) {
    auto* request = new HTTPRequest(ActiveServerTable()[SERVER_MANAGEMENT_URL]);
    AddSealField(request, "productId", ActiveServerTable()[SERVER_PRODUCT_ID]);
    AddDeviceFields(request);
    return SendManagementRequest(request, kVersion, OnVersionReply, window);
}

bool WickCenter::RequestFeedback(const std::string& subject, const std::string& content, plat::WindowId window) {
    if (subject.empty() || content.empty()) return false;
    // One copy supplies both the address and the product id, so they belong together even if the
    // active table is replaced meanwhile.
    const ServerTable table = ActiveServerTable();
    auto* request = new HTTPRequest(table[SERVER_MANAGEMENT_URL]);
    AddMemberTokenField(request);
    AddSealField(request, "productId", table[SERVER_PRODUCT_ID]);
    AddSealField(request, "type", "1");
    AddSealField(request, "content", content);
    AddSealField(request, "model", "PC");
    AddSealField(request, "currentVersion", ProgramVersion);
    AddSealField(request, "os", GetOsVersionText());
    AddSealField(request, "subject", subject);
    AddDeviceFields(request);
    return SendManagementRequest(request, kFeedback, OnFeedbackReply, window);
}

bool WickCenter::RequestMemberLogin(const std::string& account, const std::string& password, plat::WindowId window) {
    // Refused before the login state is touched, so an earlier login stays as it was.
    if (account.empty() || password.empty()) return false;
    const ServerTable table = ActiveServerTable();
    auto* request = new HTTPRequest(table[SERVER_MANAGEMENT_URL]);
    AddSealField(request, "account", account);
    AddSealField(request, "pwd", password);
    AddSealField(request, "productId", table[SERVER_PRODUCT_ID]);
    AddDeviceFields(request);
    // The state is 1 before the request can complete, so the completion's
    // 2 or 3 is never overwritten.
    const std::int32_t before = memberLoginState.Get();
    memberLoginState.Set(1);
    const bool taken = SendManagementRequest(request, kMemberLogin, OnMemberLoginReply, window);
    // A refused request puts the earlier state back: after a successful login the state goes 2, 1,
    // 2 instead of staying at 1.
    if (!taken) memberLoginState.Set(before);
    return taken;
}

bool WickCenter::RequestPatchDownload(const std::string& folder, plat::WindowId window) {
    const std::string url = ActiveServerTable()[SERVER_PATCH_URL];
    const std::string tail = PatchFileTail(url);
    // Both checks come before the request is created and the old path is cleared, so a refusal
    // here changes nothing.
    if (tail.empty() || !IsOwnFolder(folder)) return false;
    auto* request = new HTTPRequest(url, true, true);
    // The tail brings its own "/", so the folder is expected without one at its end.
    request->savePath = folder + tail;
    // Cleared before the hand-over; clearing it later could wipe out the path that a quick
    // completion has just stored.
    patchFilePath.Set(std::string());
    request->SetCallback(OnPatchDownloaded);
    return HandOverRequest(serviceConnection, request, managementReplyWindow, window);
}
