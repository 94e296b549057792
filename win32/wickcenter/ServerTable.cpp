/*
 * Keeps the one active table of service addresses and credentials, and decides which table files
 * may replace it. The table starts as a copy of the production one; the first access through
 * ActiveServerTable or SetActiveServerTable applies the environment setting once. A file is read
 * into a local table and checked in full before it is stored. A single mutex guards the active
 * table, and readers get a copy, so they need no lock afterwards.
 */
#include "wickcenter/ServerTable.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <mutex>

#include "filesystem/FileSystem.h"
#include "json/JsonNode.h"
#include "plat/debug.h"
#include "plat/environment.h"
#include "plat/web_address.h"
#include "wickcenter/RecordValues.h"

// The hosts lie under ".invalid", so a build that was never pointed at real
// services reaches none. The credentials are test values that the local
// services accept as well.
const ServerTable TestServerTable = {{
    "https://ai-test.tarnwick.invalid/tarnWickAiApi",
    "7300000000002",
    "t3stappsecret0000000000000000b2",
    "https://member-test.tarnwick.invalid/NovenApi/dataTrans.do",
    "73000000000000000002",
    "https://download.tarnwick.invalid/files/Tarnwick_Patch_Test.exe",
    "https://www-test.tarnwick.invalid/Tarnwick/index",
    "https://download-test.tarnwick.invalid/upload/StrategyMenu/ST_Menu.json",
}};

// The texts are placed by position and read by ServerEntry index, so their order here must match
// that enum and kServerTableKeys.
const ServerTable ProductionServerTable = {{
    "https://ai.tarnwick.invalid/tarnWickAiApi",
    "7300000000001",
    "pr0dappsecret0000000000000000a1",
    "https://member.tarnwick.invalid/NovenApi/dataTrans.do",
    "73000000000000000001",
    "https://download.tarnwick.invalid/files/Tarnwick_Patch.exe",
    "https://www.tarnwick.invalid/Tarnwick/index",
    "https://download.tarnwick.invalid/upload/Tarnwick/StrategyMenu/ST_Menu.json",
}};

namespace {

constexpr char kSettingName[] = "TARNWICK_SERVER_TABLE";
// The entries whose addresses the program sends credentials to or takes code
// and programs from.
constexpr ServerEntry kHttpsEntries[] = {SERVER_AI_BASE_URL, SERVER_MANAGEMENT_URL, SERVER_PATCH_URL,
                                         SERVER_MENU_URL};

// A local static is built on first use, so the lock is ready even for a call made during start-up.
std::mutex& TableLock() {
    static std::mutex lock;
    return lock;
}

// The reference gives no protection of its own: StoreActiveTable and ActiveServerTable both hold
// TableLock while they use it.
ServerTable& ActiveTableStorage() {
    static ServerTable active = ProductionServerTable;
    return active;
}

std::string Quoted(std::string_view key) {
    std::string text(1, '"');
    text.append(key);
    text.push_back('"');
    return text;
}

void StoreActiveTable(const ServerTable& table) {
    std::lock_guard<std::mutex> hold(TableLock());
    ActiveTableStorage() = table;
}

bool IsLoopbackHost(std::string_view host) {
    if (host == "localhost" || host == "[::1]") return true;
    in_addr address{};
    const std::string text(host);
    return ::inet_pton(AF_INET, text.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

void TakeSettingOnce() {
    static std::once_flag taken;
    // Threads that arrive during the first call wait until the setting has been applied.
    // ApplyServerTableSetting must therefore not call ActiveServerTable, which would enter this
    // same flag again. A refused file is not tried a second time.
    std::call_once(taken, [] { ApplyServerTableSetting(); });
}

}  // namespace

bool IsHttpsUrl(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    if (url.substr(0, scheme.size()) != scheme) return false;
    const std::string_view rest = url.substr(scheme.size());
    return !rest.empty() && rest.front() != '/';
}

bool IsHttpsOrLoopbackUrl(std::string_view url) {
    if (IsHttpsUrl(url)) return true;
    constexpr std::string_view scheme = "http://";
    if (url.substr(0, scheme.size()) != scheme) return false;
    const std::string_view rest = url.substr(scheme.size());
    std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
    if (host.find('@') != std::string_view::npos) return false;  // no user part to hide the host behind
    if (host.rfind(':') != std::string_view::npos && host.back() != ']') host = host.substr(0, host.rfind(':'));
    return IsLoopbackHost(host);
}

bool ReadServerTableFile(const std::string& path, ServerTable& table, std::string& fault) {
    std::string text;
    if (!LoadTextFile(path, text)) {
        fault = "cannot be read";
        return false;
    }
    JsonNode root;
    if (!root.ParseJsonText(text)) {
        fault = "is not a JSON object";
        return false;
    }
    // Filled in place of the caller's table, which is thus unchanged on every early return below.
    ServerTable read;
    for (std::size_t entry = 0; entry < kServerEntryCount; ++entry) {
        const JsonNode* member = record_values::FindMember(root, kServerTableKeys[entry]);
        if (member == nullptr || member->value.empty()) {
            fault = std::string("has no ").append(Quoted(kServerTableKeys[entry]));
            return false;
        }
        read.entries[entry] = member->value;
    }
    for (const ServerEntry entry : kHttpsEntries) {
        if (!IsHttpsUrl(read[entry])) {
            fault = Quoted(kServerTableKeys[entry]).append(" is not an https address");
            return false;
        }
    }
    // The web page holds the member's session: plain http only on this machine.
    if (!IsHttpsOrLoopbackUrl(read[SERVER_WEB_PAGE_URL])) {
        fault = Quoted(kServerTableKeys[SERVER_WEB_PAGE_URL]).append(" is neither https nor a loopback http address");
        return false;
    }
    table = std::move(read);
    return true;
}

std::vector<std::string> ServiceWebOrigins(const ServerTable& table) {
    // The other entries (the AI service, the management service, the download
    // host) are reached by the program's own requests and never shown: a page
    // of theirs in the trusted window would pass for the service's own.
    const std::string origin = plat::WebOrigin(table[SERVER_WEB_PAGE_URL]);
    // An empty list, not a list holding an empty origin.
    if (origin.empty()) return {};
    return {origin};
}

bool ApplyServerTableSetting() {
    const std::optional<std::string> path = plat::Setting(kSettingName);
    if (!path || path->empty()) return true;
    ServerTable table;
    std::string fault;
    if (!ReadServerTableFile(*path, table, fault)) {
        plat::DebugOutput(std::string(kSettingName).append(": the file ").append(fault).append("; the built-in table stays\n"));
        return false;
    }
    StoreActiveTable(table);
    return true;
}

ServerTable ActiveServerTable() {
    // Has to come before the lock: applying the setting stores a table under the same mutex, which
    // a thread cannot take twice.
    TakeSettingOnce();
    std::lock_guard<std::mutex> hold(TableLock());
    return ActiveTableStorage();
}

void SetActiveServerTable(const ServerTable& table) {
    // Uses up the one-time setting first; otherwise the first later read would apply the file over
    // the table stored here.
    TakeSettingOnce();
    StoreActiveTable(table);
}
