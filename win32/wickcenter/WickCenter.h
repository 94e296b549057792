// WickCenter: the program's one client of the AI strategy service and the
// management service, and the data those services, the settings file and the
// screens share. The main window creates the one object after the thread pool
// and the HTTP connection and deletes it after the pool has stopped, so no
// completion function outlives it; everything else reaches it through
// GlobalWickCenter.
//
// The shared records are nested here. Each reads itself from, and writes
// itself to, a JsonNode, so the same code serves the services' JSON bodies and
// the XML settings file. Every scalar is written as text ("market":"1"); a
// reader takes the number at the start of a node's text, so a JSON string and
// a bare JSON number read alike. A key that is absent leaves its field as it
// is unless a record says otherwise. Lists are repeated children of one key,
// each marked "array"; an empty list writes no key.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "asynctask/RefCountable.h"
#include "cslock/CS_Lock.h"
#include "json/JsonNode.h"
#include "plat/window.h"
#include "strings/StringLists.h"
#include "wickcenter/GCArray.h"
#include "wickcenter/LockedField.h"

class HTTPConnectionImp;
class HTTPRequest;

class WickCenter {
public:
    // One stock of a stock selection.
    struct StockInfo : RefCountable {
        std::string code;
        std::string name;
        // Atomic: a stock-selection completion reads the marks of
        // `selectedStocks` on a worker while the UI thread may tick them.
        std::atomic<bool> checked{false};

        void Read(const JsonNode& node);
        void Write(JsonNode& node) const;
    };

    // A user's named group of stocks.
    struct StockGroup : RefCountable {
        // A new group has a new id (MakeTxid) and a space-separated list.
        StockGroup();

        std::string id;
        std::string name;
        // Stock codes; "stockList" holds them joined by single spaces.
        StringList stockList;
        bool checked = false;

        void Read(const JsonNode& node);
        void Write(JsonNode& node) const;
    };

    // One building block of a strategy, as the service describes it.
    struct StrategyBlock : RefCountable {
        std::string id;
        std::string description;
        std::string descriptionMatch;
        // Parameter name to its values (a name may repeat in the source).
        std::map<std::string, std::vector<std::string>> parameter;
        // Name to one value, such as "5:%".
        std::map<std::string, std::string> parameterMatch;

        void Read(const JsonNode& node);
        void Write(JsonNode& node) const;
    };

    // An assembled block strategy.
    struct StrategyBlockAssembly : RefCountable {
        // The keys of the six block categories; an empty key is neither read
        // nor written.
        static constexpr std::array<std::string_view, 6> CategoryKeys = {
            "selectBlocks", "blocks", "filterBlocks", "", "", "exitBlocks"};

        // A new assembly has a new id and the take-profit and stop-loss blocks
        // of "earn.xml" and "loss.xml" in the base folder.
        StrategyBlockAssembly();

        std::string id;
        std::string name;
        std::string description;
        std::int32_t market = 1;
        std::int32_t direction = 1;
        float feeDiscount = 0.1f;
        float earn = 0.0f;
        float loss = 0.0f;
        std::string startDate;
        std::string endDate;
        std::vector<std::string> pool;
        std::array<GCArray<StrategyBlock>, 6> categories;
        // Not read or written: loaded at construction.
        RefHolder<StrategyBlock> earnBlock;
        RefHolder<StrategyBlock> lossBlock;
        // The stock-pool mode of the backtest settings (0 whole market, 1 the
        // selected stocks, 2 the whitelist groups). Not in the record's form
        // (the backtest request): the settings file keeps it beside each
        // saved strategy.
        std::int32_t poolMode = 0;

        void Read(const JsonNode& node);
        void Write(JsonNode& node) const;
        // Sets `earn` (earnSide) or `loss` from the figure before the ':' of
        // the exit block's first parameterMatch value; false without a block
        // or without a value.
        bool UpdateExitValue(bool earnSide);
    };

    // The block catalogue is a tree of four levels: lists of groups of
    // subgroups of blocks. The strategy types are groups of ready-made
    // assemblies. Each level has an id, a name (both emptied when absent) and
    // one list.
    struct StrategyBlockSubGroup : RefCountable {
        std::string id;
        std::string name;
        GCArray<StrategyBlock> blocks;

        void Read(const JsonNode& node);
        void Write(JsonNode& node) const;
    };

    struct StrategyBlockGroup : RefCountable {
        std::string id;
        std::string name;
        GCArray<StrategyBlockSubGroup> subs;

        void Read(const JsonNode& node);
        void Write(JsonNode& node) const;
    };

    struct StrategyBlockGroupList : RefCountable {
        std::string id;
        std::string name;
        GCArray<StrategyBlockGroup> tags;

        void Read(const JsonNode& node);
        void Write(JsonNode& node) const;
    };

    struct StrategyBlockAssemblyGroup : RefCountable {
        std::string id;
        std::string name;
        GCArray<StrategyBlockAssembly> list;

        void Read(const JsonNode& node);
        void Write(JsonNode& node) const;
    };

    // One answer of an ask reply.
    struct Answer : RefCountable {
        // The id is the next value of the program-wide answer counter, which
        // starts at 1.
        Answer();

        std::string id;
        std::int32_t type = 1;
        std::string time;
        std::string content;

        // Also writes "time : content" to the debugger output.
        void Read(const JsonNode& node);
    };

    // The "data" object of the ask reply.
    struct AskResponse : RefCountable {
        std::int32_t session = 0;
        std::int32_t strategyType = 0;
        GCArray<Answer> answers;
        GCArray<StrategyBlock> blocks;
        GCArray<StrategyBlock> strategyBlocks;

        void Read(const JsonNode& node);
    };

    // The "data" object of the chat reply.
    struct ChatResponse : RefCountable {
        std::string sessionId;
        std::string response;
        std::vector<std::string> summarize;

        // "sessionId" and "response" are emptied when absent; `summarize`
        // always starts empty.
        void Read(const JsonNode& node);
    };

    // The member record of the last member login. A plain value: WickCenter
    // holds one by value and hands out copies.
    struct MemberInfo {
        std::string memberId;
        std::string memberToken;
        std::string account;
        std::string nickname;
        std::string email;
        std::string mobile;
        std::string avatar;
        std::int32_t push_status = 0;
        std::int32_t point = 0;

        void Read(const JsonNode& node);
        void Write(JsonNode& node) const;
    };

    // Every text empty, both flags false, every list and holder empty, no
    // reply windows; then GlobalWickCenter names the new object.
    explicit WickCenter(HTTPConnectionImp* connection);
    // Clears GlobalWickCenter when it names this object, then releases the
    // fields in the reverse of their order below.
    virtual ~WickCenter();
    WickCenter(const WickCenter&) = delete;
    WickCenter& operator=(const WickCenter&) = delete;

    // ---- the settings file "tarnwick.xml" (UI thread only)

    // Remembers `path` as settingsPath and reads the file; false (values
    // unchanged) when it cannot be read. A password stored under the former
    // built-in key is read once and the file rewritten the current way. The
    // remembered password lives in the desktop keyring when a Secret Service
    // runs (no "Password" element then), else in the file under the
    // per-install key (SettingsCipher.h).
    bool LoadSettings(const std::string& path);
    // Writes every value to settingsPath, replacing the old file only once
    // the new one is written whole, readable by its owner only; false (old
    // file kept) when that fails.
    bool SaveSettings();
    // Reads the values from the children of `node`, or (write) appends them.
    void SerializeSettings(JsonNode& node, bool write);

    // ---- the AI strategy service (UI thread)
    //
    // Each request returns true when the connection took it; its completion
    // then fills the fields below and posts one message (0x900-0x907) to the
    // AI reply window. False (nothing sent, no message) without a bearer token
    // or when the connection refused it. A non-null window becomes the AI
    // reply window. Market 1 is Taiwan and 2 the US, direction 1 long and 2
    // short (0 for the main window's requests).

    // Posts the app credentials for the bearer token; `tag` comes back in the
    // message's lParam. Sent without a token.
    bool RequestAuth(plat::WindowId window, int tag);
    bool RequestStrategyTypeList(int market, int direction, plat::WindowId window);
    bool RequestBlockList(int market, int direction, int mode, bool exit, plat::WindowId window);
    bool RequestBacktestCode(const StrategyBlockAssembly& assembly, plat::WindowId window);
    // Continues the chat session of the last chat reply (sessionId "1" before one).
    bool RequestChat(const std::string& content, plat::WindowId window);
    bool RequestAnalysis(int market, const std::vector<std::string>& summaries, plat::WindowId window);
    bool RequestAsk(int session, int market, int direction, int mode, const std::string& content,
                    plat::WindowId window);
    bool RequestStockSelection(int market, const GCArray<StrategyBlock>& blocks, const std::string& date,
                               plat::WindowId window);

    // Entries 6 and 7 of the active server table: the service's web page and
    // the block menu's URL.
    std::string GetWebPageUrl() const;
    std::string GetMenuUrl() const;

    // The AI-service reply check: false when the request failed (result: its
    // status from 400 to 500, or -1) or the body does not parse (result left
    // as given). Otherwise `reply` holds the parsed body, `result` its "code"
    // (left as given when missing), lastServiceMessage its "message".
    bool CheckServiceReply(HTTPRequest* request, JsonNode& reply, std::int32_t& result);

    // ---- the management service and the update download (UI thread)
    //
    // Each request returns true when the connection took it; its completion
    // posts 0x800, 0x804, 0x805 or 0x908 to the management reply window, which
    // a non-null window becomes.

    bool RequestVersion(plat::WindowId window);
    // Refused when the subject or the content is empty.
    bool RequestFeedback(const std::string& subject, const std::string& content, plat::WindowId window);
    // Refused when the account or the password is empty; memberLoginState is
    // 1 while the login is on its way.
    bool RequestMemberLogin(const std::string& account, const std::string& password, plat::WindowId window);
    // Downloads the update program into `folder` under its name in the
    // update URL; false when that URL has no "/" or no usable file name.
    bool RequestPatchDownload(const std::string& folder, plat::WindowId window);

    // Appends "memberToken" with the member's token to the seal list.
    void AddMemberTokenField(HTTPRequest* request);
    // The management reply check: true only when the opened reply's "result"
    // is 0. `result` is the failed request's code, 9037 without a usable
    // "response_data", -1 when the opened reply has no numeric "result";
    // lastServiceMessage takes the opened reply's "message".
    bool CheckManagementReply(HTTPRequest* request, JsonNode& reply, std::int32_t& result);

    // ---- fields, in their order

    // Guards every LockedField below: completion functions on up to three
    // workers write them while the UI thread reads. It is never held while a
    // message is posted, and no GCArray lock is taken under it nor it under
    // one.
    mutable CS_Lock fieldLock;

    LockedField<std::string> account{fieldLock};
    LockedField<std::string> password{fieldLock};
    // Changed by the login dialog and LoadSettings only, on the UI thread.
    bool keepId = false;
    bool keepPwd = false;
    GCArray<StrategyBlockGroupList> blockGroupLists;
    GCArray<StrategyBlockAssemblyGroup> strategyTypeGroups;
    GCArray<StrategyBlockAssembly> myAssemblies;
    LockedField<RefHolder<ChatResponse>> chatReply{fieldLock};
    LockedField<RefHolder<StrategyBlockAssembly>> analysisReply{fieldLock};
    LockedField<RefHolder<AskResponse>> askReply{fieldLock};
    LockedField<std::string> backtestCode{fieldLock};
    // The name of the strategy whose backtest code was asked for last (the
    // code names it on its `NAME = '…'` line).
    LockedField<std::string> backtestName{fieldLock};
    GCArray<StockInfo> stockSelection;
    GCArray<StockInfo> selectedStocks;
    GCArray<StockGroup> stockGroups;
    LockedField<std::string> bearerToken{fieldLock};
    LockedField<MemberInfo> member{fieldLock};
    // 0 none, 1 request sent, 2 logged in, 3 failed.
    LockedField<std::int32_t> memberLoginState{fieldLock};
    // The program's connection; not owned.
    HTTPConnectionImp* const serviceConnection;
    LockedField<std::string> lastServiceMessage{fieldLock};
    // UI thread only.
    std::string settingsPath;
    // Set while reading when the password opened only under the former key.
    bool settingsNeedRewrite = false;
    LockedField<std::string> patchFilePath{fieldLock};
    // Set on the UI thread when a request names a window, read by the workers
    // that post the replies.
    std::atomic<plat::WindowId> aiReplyWindow{0};
    std::atomic<plat::WindowId> managementReplyWindow{0};

private:
    // Sends one AI request to `path` below the AI base URL with the bearer
    // token header and `body` as its JSON text.
    bool SendAiRequest(std::string_view path, const JsonNode& body, void (*completion)(HTTPRequest*),
                       plat::WindowId window, bool asGet = false);
    // Seals the request's parameters under `txid`, then hands it over.
    bool SendManagementRequest(HTTPRequest* request, const char* txid, void (*completion)(HTTPRequest*),
                               plat::WindowId window);
};

// The program's one WickCenter while it lives; null before and after.
extern WickCenter* GlobalWickCenter;
