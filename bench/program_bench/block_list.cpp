// Reading the block catalogue of a "/api/tarnWick/blockList" reply: our
// JsonNode parse plus GCArray<StrategyBlockGroupList>::Read, against
// nlohmann-json parsing the same text into plain structs (vectors and
// std::map). 4 lists x 8 tags x 6 subs x 10 blocks, 3 parameters each.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "json/JsonNode.h"
#include "wickcenter/WickCenter.h"

namespace {

const char* const kWords[] = {"收盤價", "開盤價", "成交量", "均線", "大於", "小於", "突破", "跌破",
                              "KD", "MACD", "RSI", "布林通道", "外資", "投信", "連續", "日"};

// Picks count words with a linear congruential generator that wraps modulo 2^32, so a given seed
// yields the same text in every run. The low 8 bits are shifted out because they repeat with short
// periods. For Words(0, 1) the seed becomes 1013904223, shifted 3960563, and modulo 16 this gives
// index 3, "均線".
std::string Words(std::uint32_t seed, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        seed = seed * 1664525u + 1013904223u;
        text += kWords[(seed >> 8) % std::size(kWords)];
    }
    return text;
}

// Builds one block as JSON text. The same number seeds both descriptions, so they begin with the
// same three words.
std::string MakeBlock(int number) {
    const std::string id = std::to_string(number);
    std::string parameter, match;
    for (const char* name : {"days", "percent", "price"}) {
        // parameter and match grow in step, so one test decides the comma for both; the first name
        // gets none.
        if (!parameter.empty()) {
            parameter += ',';
            match += ',';
        }
        parameter += std::string("\"") + name + R"(":["5:5日","10:10日","20:20日","60:60日"])";
        match += std::string("\"") + name + R"(":"10:10日")";
    }
    return R"({"id":"B)" + id + R"(","description":")" + Words(number, 3) + R"(${days}${percent}${price}",)" +
           R"("descriptionMatch":")" + Words(number, 3) + R"(10日",)" + R"("parameter":{)" + parameter +
           R"(},"parameterMatch":{)" + match + "}}";
}

std::string LevelId(char letter, int number) {
    std::string id(1, letter);
    id += std::to_string(number);
    return id;
}

// Opens one catalogue level: {"id":"<id>","name":"<name>","<list>":[
void OpenLevel(std::string& text, bool first, const std::string& id, const std::string& name, const char* list) {
    if (!first) text += ',';
    text += R"({"id":")";
    text += id;
    text += R"(","name":")";
    text += name;
    text += R"(",")";
    text += list;
    text += R"(":[)";
}

// Nests the levels by opening each one, writing its children and closing it, innermost first.
std::string MakeBlockListReply() {
    std::string text = R"({"code":0,"msg":"success","data":{"types":[)";
    int block = 0;
    for (int list = 0; list < 4; ++list) {
        OpenLevel(text, list == 0, std::to_string(list), Words(list, 1), "tags");
        for (int tag = 0; tag < 8; ++tag) {
            OpenLevel(text, tag == 0, LevelId('t', tag), Words(tag + 10, 2), "subs");
            for (int sub = 0; sub < 6; ++sub) {
                OpenLevel(text, sub == 0, LevelId('s', sub), Words(sub + 20, 2), "blocks");
                // block is not reset between subs, so block ids run from B0 to B1919 (4 * 8 * 6 *
                // 10 = 1920), while tag and sub ids start again under each parent.
                for (int b = 0; b < 10; ++b, ++block) {
                    if (b != 0) text += ',';
                    text += MakeBlock(block);
                }
                text += "]}";
            }
            text += "]}";
        }
        text += "]}";
    }
    // Closes the types array, the data object and the reply itself.
    text += "]}}";
    return text;
}

const std::string& BlockListReply() {
    // Built on the first call, which both benchmarks make ahead of their timed loops, so neither
    // measures the text's construction and both parse the same bytes.
    static const std::string text = MakeBlockListReply();
    return text;
}

// The peer's plain records.
struct PlainBlock {
    std::string id, description, descriptionMatch;
    std::map<std::string, std::vector<std::string>> parameter;
    std::map<std::string, std::string> parameterMatch;
};
struct PlainSub {
    std::string id, name;
    std::vector<PlainBlock> blocks;
};
struct PlainTag {
    std::string id, name;
    std::vector<PlainSub> subs;
};
struct PlainList {
    std::string id, name;
    std::vector<PlainTag> tags;
};

// Missing text fields become empty strings through value(), while a missing "parameter" or
// "parameterMatch" makes at() throw.
PlainBlock ToBlock(const nlohmann::json& json) {
    PlainBlock block;
    block.id = json.value("id", "");
    block.description = json.value("description", "");
    block.descriptionMatch = json.value("descriptionMatch", "");
    for (const auto& [name, values] : json.at("parameter").items()) {
        // Indexing creates the entry even when the array of choices is empty.
        auto& list = block.parameter[name];
        for (const auto& value : values) list.push_back(value.get<std::string>());
    }
    for (const auto& [name, value] : json.at("parameterMatch").items()) block.parameterMatch[name] = value.get<std::string>();
    return block;
}

// Copies every string out of the parsed document, so the result does not depend on the document's
// lifetime.
std::vector<PlainList> ToLists(const nlohmann::json& reply) {
    std::vector<PlainList> lists;
    for (const auto& list : reply.at("data").at("types")) {
        // The reference from emplace_back stays valid while the children are filled in, because
        // lists grows again only in the next pass of this loop. The tag and sub levels rely on the
        // same order.
        PlainList& plainList = lists.emplace_back(PlainList{list.value("id", ""), list.value("name", ""), {}});
        for (const auto& tag : list.at("tags")) {
            PlainTag& plainTag = plainList.tags.emplace_back(PlainTag{tag.value("id", ""), tag.value("name", ""), {}});
            for (const auto& sub : tag.at("subs")) {
                PlainSub& plainSub = plainTag.subs.emplace_back(PlainSub{sub.value("id", ""), sub.value("name", ""), {}});
                for (const auto& block : sub.at("blocks")) plainSub.blocks.push_back(ToBlock(block));
            }
        }
    }
    return lists;
}

void BM_BlockListRead_Ours(benchmark::State& state) {
    const std::string& text = BlockListReply();
    // Lives across all iterations, unlike the peer's vector. The check after the loop expects 4
    // lists however many passes ran, so Read has to replace the earlier content and not append to
    // it.
    GCArray<WickCenter::StrategyBlockGroupList> lists;
    for (auto _ : state) {
        JsonNode reply;
        if (!reply.ParseJsonText(text)) state.SkipWithError("parse failed");
        const JsonNode* data = reply.FindChild("data");
        if (data == nullptr) state.SkipWithError("no data");
        lists.Read(*data, "types");
        benchmark::DoNotOptimize(lists.Size());
    }
    // Follows the last list, tag and sub down to their 10 blocks, which shows that the final
    // branch was read to full depth. Testing the size first keeps At(3) from being reached when
    // the count is wrong.
    if (lists.Size() != 4 || lists.At(3)->tags.At(7)->subs.At(5)->blocks.Size() != 10) {
        state.SkipWithError("catalogue read wrongly");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_BlockListRead_Nlohmann(benchmark::State& state) {
    const std::string& text = BlockListReply();
    for (auto _ : state) {
        // The parsed document is a temporary that is destroyed at the end of this statement, so
        // its release is timed along with the parse and the copying.
        std::vector<PlainList> lists = ToLists(nlohmann::json::parse(text));
        benchmark::DoNotOptimize(lists.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

}  // namespace

// The two names share the part before the slash, so one benchmark filter selects the pair.
BENCHMARK(BM_BlockListRead_Ours)->Name("BM_BlockListRead/Ours")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlockListRead_Nlohmann)->Name("BM_BlockListRead/Nlohmann")->Unit(benchmark::kMillisecond);
