// A small block catalogue and strategy lists in a WickCenter, for the
// building-block screen's tests: two categories (the second without groups),
// two strategy types and one saved strategy.
#pragma once

#include "json/JsonNode.h"
#include "wickcenter/WickCenter.h"

#include <string>
#include <vector>

namespace strategyfixtures {

template <typename T>
RefHolder<T> Made() {
    return RefHolder<T>::Adopt(new T());
}

inline RefHolder<WickCenter::StrategyBlock> Block(const std::string& id, const std::string& text) {
    auto block = Made<WickCenter::StrategyBlock>();
    block->id = id;
    block->description = text;
    block->descriptionMatch = text;
    return block;
}

// 進場: 趨勢 (●均線: 收盤價突破均線, 量增), 型態 (●整理: 均線糾結); 出場: no groups.
inline void FillCatalogue(WickCenter& center) {
    struct Sub {
        std::string group;
        std::string sub;
        std::vector<std::pair<std::string, std::string>> blocks;
    };
    const std::vector<Sub> tree = {
        {"趨勢", "均線", {{"E001", "收盤價突破均線"}, {"E002", "量增"}}},
        {"型態", "整理", {{"E003", "均線糾結"}}},
    };
    auto entry = Made<WickCenter::StrategyBlockGroupList>();
    entry->id = "1";
    entry->name = "進場";
    for (const Sub& s : tree) {
        auto group = Made<WickCenter::StrategyBlockGroup>();
        group->id = "g" + s.group;
        group->name = s.group;
        auto sub = Made<WickCenter::StrategyBlockSubGroup>();
        sub->id = "s" + s.sub;
        sub->name = s.sub;
        for (const auto& [id, text] : s.blocks) sub->blocks.Append(Block(id, text).Get());
        group->subs.Append(sub.Get());
        entry->tags.Append(group.Get());
    }
    auto exit = Made<WickCenter::StrategyBlockGroupList>();
    exit->id = "5";
    exit->name = "出場";
    center.blockGroupLists.Append(entry.Get());
    center.blockGroupLists.Append(exit.Get());
}

inline RefHolder<WickCenter::StrategyBlockAssembly> Strategy(const std::string& name) {
    auto assembly = Made<WickCenter::StrategyBlockAssembly>();
    assembly->name = name;
    assembly->startDate = "2025/01/02";
    assembly->endDate = "2025/12/31";
    return assembly;
}

// Types 趨勢 (均線多頭, 突破) and 反轉 (反轉); saved: 我的策略.
inline void FillStrategies(WickCenter& center) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> types = {
        {"趨勢", {"均線多頭", "突破"}}, {"反轉", {"反轉"}}};
    for (const auto& [name, strategies] : types) {
        auto type = Made<WickCenter::StrategyBlockAssemblyGroup>();
        type->name = name;
        for (const std::string& strategy : strategies) type->list.Append(Strategy(strategy).Get());
        center.strategyTypeGroups.Append(type.Get());
    }
    center.myAssemblies.Append(Strategy("我的策略").Get());
}

// The assembly's JSON form, the body of its backtest request.
inline std::string BodyOf(const WickCenter::StrategyBlockAssembly& assembly) {
    JsonNode node;
    assembly.Write(node);
    std::string body;
    node.AppendJson(body);
    return body;
}

}  // namespace strategyfixtures
