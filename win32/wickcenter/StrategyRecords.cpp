// WickCenter's building blocks, assembled strategies and the block catalogue.
#include "globals/ProgramValues.h"
#include "wickcenter/RecordValues.h"
#include "wickcenter/WickCenter.h"
#include "wickcenter/WickText.h"

using namespace record_values;

namespace {

using StrategyBlock = WickCenter::StrategyBlock;

// The exit block kept in a file of the base folder ("earn.xml", "loss.xml"),
// or none when the file does not load.
RefHolder<StrategyBlock> LoadExitBlock(std::string_view fileName) {
    // An empty path means that the base folder is not set.
    const std::string path = BaseFolderFile(fileName);
    JsonNode root;
    if (path.empty() || !root.LoadXml(path)) return {};
    auto block = RefHolder<StrategyBlock>::Adopt(new StrategyBlock());
    block->Read(root);
    return block;
}

// The shared shape of the catalogue's group records: id, name, one list.
template <class Element>
void ReadNamedList(const JsonNode& node, std::string& id, std::string& name, GCArray<Element>& list,
                   std::string_view key) {
    // Unlike ReadText, this empties the field when the key is absent, so a reused catalogue record
    // keeps no old id or name.
    ReadTextOrEmpty(node, "id", id);
    ReadTextOrEmpty(node, "name", name);
    list.Read(node, key);
}

// Counterpart of ReadNamedList: `key` must be the same in both, or a written list is not found
// again.
template <class Element>
void WriteNamedList(JsonNode& node, const std::string& id, const std::string& name, const GCArray<Element>& list,
                    std::string_view key) {
    WriteText(node, "id", id);
    WriteText(node, "name", name);
    list.Write(node, key);
}

}  // namespace

// Texts and maps alike stay as they are when their key is absent. A map whose key is present is
// replaced as a whole, not merged.
void WickCenter::StrategyBlock::Read(const JsonNode& node) {
    ReadText(node, "id", id);
    ReadText(node, "description", description);
    ReadText(node, "descriptionMatch", descriptionMatch);
    if (const JsonNode* values = FindMember(node, "parameter")) {
        parameter.clear();
        // A repeated name collects its values in source order: children n=5 and n=10 give n the
        // list 5, 10. In parameterMatch below, the last one wins instead.
        for (const JsonNode& value : values->children) parameter[value.key].push_back(value.value);
    }
    if (const JsonNode* matches = FindMember(node, "parameterMatch")) {
        parameterMatch.clear();
        for (const JsonNode& match : matches->children) parameterMatch.insert_or_assign(match.key, match.value);
    }
}

void WickCenter::StrategyBlock::Write(JsonNode& node) const {
    // Room for the three texts and the two maps.
    node.children.reserve(node.children.size() + 5);
    WriteText(node, "id", id);
    WriteText(node, "descriptionMatch", descriptionMatch);
    WriteText(node, "description", description);
    if (!parameter.empty()) {
        // `values` refers into node.children and is valid only until that vector next grows, so it
        // must be filled before "parameterMatch" is appended.
        JsonNode& values = node.children.emplace_back();
        values.key = "parameter";
        std::size_t count = 0;
        for (const auto& entry : parameter) count += entry.second.size();
        values.children.reserve(count);
        for (const auto& [parameterName, list] : parameter) {
            for (const std::string& value : list) {
                WriteText(values, parameterName, value);
                // Marks the child WriteText has just appended as a list element, so that a name
                // with a single value is still written as a list.
                values.children.back().type = "array";
            }
        }
    }
    if (!parameterMatch.empty()) {
        JsonNode& matches = node.children.emplace_back();
        matches.key = "parameterMatch";
        matches.children.reserve(parameterMatch.size());
        for (const auto& [matchName, value] : parameterMatch) WriteText(matches, matchName, value);
    }
}

// Each construction reads both files again, which matters when many assemblies are made. A file
// that does not load leaves its holder empty, and UpdateExitValue then returns false. The new id
// is replaced when Read finds one.
WickCenter::StrategyBlockAssembly::StrategyBlockAssembly()
    : id(MakeTxid()), earnBlock(LoadExitBlock("earn.xml")), lossBlock(LoadExitBlock("loss.xml")) {}

void WickCenter::StrategyBlockAssembly::Read(const JsonNode& node) {
    ReadText(node, "id", id);
    ReadText(node, "name", name);
    ReadText(node, "description", description);
    ReadInt(node, "market", market);
    ReadInt(node, "direction", direction);
    ReadReal(node, "feeDiscount", feeDiscount);
    ReadText(node, "startDate", startDate);
    ReadText(node, "endDate", endDate);
    ReadReal(node, "earn", earn);
    ReadReal(node, "loss", loss);
    // The position in CategoryKeys is also the position in `categories`, so the two arrays must
    // keep the same order. Slots 3 and 4 have empty keys and are left untouched.
    for (std::size_t index = 0; index < CategoryKeys.size(); ++index) {
        if (!CategoryKeys[index].empty()) categories[index].Read(node, CategoryKeys[index]);
    }
    ReadTexts(node, "pool", pool);
}

void WickCenter::StrategyBlockAssembly::Write(JsonNode& node) const {
    // Ten single fields and one child for each pool entry; the category blocks are not counted,
    // and the vector grows for them as needed.
    node.children.reserve(node.children.size() + 10 + pool.size());
    WriteText(node, "id", id);
    WriteText(node, "name", name);
    WriteText(node, "description", description);
    WriteInt(node, "market", market);
    WriteInt(node, "direction", direction);
    WriteReal(node, "feeDiscount", feeDiscount);
    WriteText(node, "startDate", startDate);
    WriteText(node, "endDate", endDate);
    WriteReal(node, "earn", earn);
    WriteReal(node, "loss", loss);
    for (std::size_t index = 0; index < CategoryKeys.size(); ++index) {
        if (!CategoryKeys[index].empty()) categories[index].Write(node, CategoryKeys[index]);
    }
    WriteTexts(node, "pool", pool);
}

// Changes only the figure in memory; the exit block itself is left as it is, and neither `earn`
// nor `loss` changes when the result is false.
bool WickCenter::StrategyBlockAssembly::UpdateExitValue(bool earnSide) {
    const RefHolder<StrategyBlock> block = earnSide ? earnBlock : lossBlock;
    if (!block || block->parameterMatch.empty()) return false;
    // The map is sorted by name, so the first entry is the one with the lowest name, not the first
    // one in the file.
    const std::string& value = block->parameterMatch.begin()->second;
    // "5:%" has its colon at position 1, so "5" is read and gives 5. Without a colon, find returns
    // npos and substr keeps the whole value.
    const float figure = RealFromText(std::string_view(value).substr(0, value.find(':')));
    (earnSide ? earn : loss) = figure;
    return true;
}

// The lowest list level of the catalogue: its elements are the blocks themselves.
void WickCenter::StrategyBlockSubGroup::Read(const JsonNode& node) { ReadNamedList(node, id, name, blocks, "blocks"); }
void WickCenter::StrategyBlockSubGroup::Write(JsonNode& node) const {
    WriteNamedList(node, id, name, blocks, "blocks");
}

void WickCenter::StrategyBlockGroup::Read(const JsonNode& node) { ReadNamedList(node, id, name, subs, "subs"); }
void WickCenter::StrategyBlockGroup::Write(JsonNode& node) const { WriteNamedList(node, id, name, subs, "subs"); }

// The top of the catalogue: "tags" holds groups, their "subs" hold subgroups, and those hold
// "blocks". The three keys are part of the stored form and must stay as they are.
void WickCenter::StrategyBlockGroupList::Read(const JsonNode& node) { ReadNamedList(node, id, name, tags, "tags"); }
void WickCenter::StrategyBlockGroupList::Write(JsonNode& node) const {
    WriteNamedList(node, id, name, tags, "tags");
}

// The elements here are whole assemblies, so constructing each one also loads the two exit blocks,
// which Write does not put into the node.
void WickCenter::StrategyBlockAssemblyGroup::Read(const JsonNode& node) { ReadNamedList(node, id, name, list, "list"); }
void WickCenter::StrategyBlockAssemblyGroup::Write(JsonNode& node) const {
    WriteNamedList(node, id, name, list, "list");
}
