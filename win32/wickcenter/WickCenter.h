// WickCenter: the program's one client of the AI strategy service and the
// management service, and the data those services, the settings file and the
// screens share.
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
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "asynctask/RefCountable.h"
#include "json/JsonNode.h"
#include "strings/StringLists.h"
#include "wickcenter/GCArray.h"

class WickCenter {
public:
    // One stock of a stock selection.
    struct StockInfo : RefCountable {
        std::string code;
        std::string name;
        bool checked = false;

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
};
