// The canvas records: card kinds, nodes made from blocks, options and their
// choices, the backtest settings node and the link curve.
#include "screens/CanvasRecords.h"

#include "json/JsonNode.h"
#include "wickcenter/WickText.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <utility>

namespace {

using StrategyBlock = WickCenter::StrategyBlock;
using StrategyBlockAssembly = WickCenter::StrategyBlockAssembly;

// Indexed by card kind, like kKindColours below, so a new kind needs an entry at the same position
// in both tables.
constexpr std::array<const char*, kCardKindCount> kKindTitles = {
    "選股", "進場條件", "濾網條件", "停利條件", "停損條件", "出場條件", "回測設定", "回測觸發"};

// Red sits in the lowest byte and blue in the third; SetKind unpacks the bytes in that same order.
constexpr std::uint32_t Bgr(std::uint32_t r, std::uint32_t g, std::uint32_t b) { return r | (g << 8) | (b << 16); }

constexpr std::array<std::uint32_t, kCardKindCount> kKindColours = {
    Bgr(244, 217, 190), Bgr(202, 198, 236), Bgr(198, 217, 236), Bgr(202, 198, 236),
    Bgr(202, 198, 236), Bgr(202, 198, 236), Bgr(198, 236, 230), Bgr(236, 198, 198)};

// The backtest settings, in the order FillSettings makes them.
const char* const kStartDateName = "執行區間：起";
const char* const kEndDateName = "執行區間：迄";
const char* const kDirectionName = "多空";
const char* const kMarketName = "市場別";
const char* const kPoolName = "股池";
// WriteSettings reads the options by position, 0 to 4, and uses this count to turn away a node
// that was not filled. Adding or moving a setting means changing both methods together.
constexpr std::size_t kSettingsCount = 5;

// The values equal the positions of the pool choices in FillSettings, so the chosen index is
// stored as the mode without conversion.
enum PoolMode : std::int32_t { kPoolWholeMarket = 0, kPoolSelectedStocks = 1, kPoolWhiteList = 2 };

bool ValidKind(std::int32_t kind) { return kind >= 0 && kind < kCardKindCount; }

// A strategy's date in the one form the cards show ("2023/01/02", as the
// calendar writes it): the service's "2023-01-02" was shown as it came. A
// text that is no such date stays as it is.
std::string CardDate(const std::string& text) {
    // The whole text must match, so a date followed by a time stays as it came. One-digit parts
    // are accepted and padded later: "2023-1-2" becomes "2023/01/02".
    static const std::regex kDate(R"((\d{4})[-/](\d{1,2})[-/](\d{1,2}))");
    std::smatch parts;
    if (!std::regex_match(text, parts, kDate)) return text;
    const int month = std::atoi(parts[2].str().c_str());
    const int day = std::atoi(parts[3].str().c_str());
    if (month < 1 || month > 12 || day < 1 || day > 31) return text;
    // The pattern fixes the year at four digits and the range test limits month and day to two, so
    // the result is ten characters plus the terminator.
    char shown[16];
    std::snprintf(shown, sizeof shown, "%s/%02d/%02d", parts[1].str().c_str(), month, day);
    return shown;
}

// Full-width digits and point (what an input method may type) as ASCII.
std::string AsciiDigits(const std::string& text) {
    static const std::string kFullWidthPoint = "\xEF\xBC\x8E";  // ．
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
        // In UTF-8 the full-width digits are EF BC 90 to EF BC 99, so the third byte minus 0x90 is
        // the digit: EF BC 95 becomes "5". The length test keeps the look-ahead inside the text.
        if (at + 2 < text.size() && byte(0) == 0xEF && byte(1) == 0xBC && byte(2) >= 0x90 && byte(2) <= 0x99) {
            out += static_cast<char>('0' + (byte(2) - 0x90));  // ０-９
            // compare shortens its range at the end of the text, so a cut-off sequence simply
            // doesn't match and no length test is needed.
            at += 3;
        } else if (text.compare(at, kFullWidthPoint.size(), kFullWidthPoint) == 0) {
            out += '.';
            at += kFullWidthPoint.size();
        } else {
            // Anything else is copied byte by byte, which leaves other multi-byte characters
            // intact.
            out += text[at++];
        }
    }
    return out;
}

// A typed value as the option would take it: the number ("12", "0.5")
// without spaces and without the unit when it was typed, or why it is
// refused ("abc", "1.2.3" and "" are no number; "-3" is one below zero; a
// percent value above 100 is past the limit).
struct ReadValue {
    TypedValue verdict = TypedValue::kNotANumber;
    std::string number;
};

ReadValue ReadTypedValue(const std::string& typed, const std::string& unit) {
    std::string text = AsciiDigits(typed);
    const auto notSpace = [](unsigned char c) { return c != ' ' && c != '\t'; };
    text.erase(text.begin(), std::find_if(text.begin(), text.end(), notSpace));
    text.erase(std::find_if(text.rbegin(), text.rend(), notSpace).base(), text.end());
    // Comes after the trimming, so "12% " still loses its unit and reads as "12".
    if (!unit.empty() && text.ends_with(unit)) text.erase(text.size() - unit.size());
    // The sign is captured apart from the number. Digits are needed on both sides of a point, so
    // "0.5" matches but ".5" and "5." do not.
    static const std::regex kNumber(R"((-?)(\d+(\.\d+)?))");
    std::smatch parts;
    // An empty result carries the default verdict, kNotANumber.
    if (!std::regex_match(text, parts, kNumber)) return {};
    const std::string number = parts[2].str();
    // "-0" is a zero all the same.
    if (parts[1].length() > 0 && number.find_first_not_of("0.") != std::string::npos) {
        return {TypedValue::kNegative, {}};
    }
    // The limit applies to the unit "%" alone, and the limit value itself is still taken.
    if (unit == "%" && std::strtod(number.c_str(), nullptr) > kPercentLimit) return {TypedValue::kAbovePercentLimit, {}};
    return {TypedValue::kTaken, number};
}

}  // namespace

const char* CardKindTitle(std::int32_t kind) { return ValidKind(kind) ? kKindTitles[kind] : ""; }

// An unknown kind gives 0, which SetKind turns into opaque black with an empty title.
std::uint32_t CardKindColor(std::int32_t kind) { return ValidKind(kind) ? kKindColours[kind] : 0; }

// ---- BlockOption

BlockOption::BlockOption(BlockNode* owner) : node(owner) {}

// An index outside the choices changes nothing, so callers may pass an unchecked stored value.
// Otherwise index, selectedText and shownValue change together and stay in step.
bool BlockOption::Select(int choiceIndex) {
    if (choiceIndex < 0 || static_cast<std::size_t>(choiceIndex) >= choices.size()) return false;
    index = choiceIndex;
    selectedText = choices[static_cast<std::size_t>(choiceIndex)];
    shownValue = SplitAtColon(selectedText);
    return true;
}

// Sets both texts to the same string without splitting at a colon, and leaves index alone; the
// date options are filled this way.
void BlockOption::SetPlainText(const std::string& text) {
    selectedText = text;
    shownValue = text;
}

// Finds the unit from the choices: one whose value is "10" and whose shown text is "10%" gives
// "%". The first choice with something after its value decides, and an empty string means that
// none has a unit.
std::string BlockOption::Unit() const {
    for (const std::string& text : choices) {
        std::string value;
        const std::string shown = SplitAtColon(text, &value);
        if (!value.empty() && shown.size() > value.size() && shown.starts_with(value)) {
            return shown.substr(value.size());
        }
    }
    return {};
}

TypedValue BlockOption::CheckTypedValue(const std::string& typed) const { return ReadTypedValue(typed, Unit()).verdict; }

// Stores a typed number in the form the choices use: "5" with unit "%" becomes the selected text
// "5:5%" and the shown text "5%". A refused text leaves the option as it was.
bool BlockOption::SetTypedValue(const std::string& typed) {
    const std::string unit = Unit();
    const ReadValue value = ReadTypedValue(typed, unit);
    if (value.verdict != TypedValue::kTaken) return false;
    selectedText = value.number + ":" + value.number + unit;
    shownValue = value.number + unit;
    const auto same = std::find(choices.begin(), choices.end(), selectedText);
    // A typed value equal to a listed choice gets that choice's index; a value of the member's own
    // has -1.
    index = same != choices.end() ? static_cast<std::int32_t>(same - choices.begin()) : -1;
    return true;
}

// ---- BlockNode

BlockNode::BlockNode(BlockCard* owner, StrategyBlock* nodeBlock) : block(nodeBlock), card(owner) {
    if (block) {
        for (const auto& [key, values] : block->parameter) {
            BlockOption* option = AddOption(key);
            option->choices = values;
            const auto match = block->parameterMatch.find(key);
            // A parameter without a saved choice keeps its choices, but nothing is selected.
            if (match == block->parameterMatch.end()) continue;
            // The saved text is set before the choices are searched, so a typed value that is not
            // among them survives; Select then only adds the index for one that is.
            option->selectedText = match->second;
            option->shownValue = SplitAtColon(match->second);
            const auto chosen = std::find(values.begin(), values.end(), match->second);
            if (chosen != values.end()) option->Select(static_cast<int>(chosen - values.begin()));
        }
    }
    // Besides making the text, this writes the options back, so the block gains a parameterMatch
    // entry for each of them.
    UpdateText();
}

BlockNode::~BlockNode() { ClearOptions(); }

// The returned pointer is borrowed: it stays valid while the option is held, so callers use it
// before ClearOptions.
BlockOption* BlockNode::AddOption(const std::string& optionName) {
    auto option = RefHolder<BlockOption>::Adopt(new BlockOption(this));
    option->name = optionName;
    options.push_back(option);
    return option.Get();
}

void BlockNode::ClearOptions() {
    // Options are reference counted and can outlive the node through another holder, so their back
    // pointer is cleared before the node lets go.
    for (const RefHolder<BlockOption>& option : options) option->node = nullptr;
    options.clear();
}

// Rebuilds the node's sentence from its options and stores their selections in the block, so the
// block matches what is shown. Call it after changing an option. A node without a block shows its
// card's title, or nothing when it has no card.
void BlockNode::UpdateText() {
    if (!block) {
        text = card != nullptr ? CardKindTitle(card->kind) : "";
        return;
    }
    std::map<std::string, std::string> chosen;
    for (const RefHolder<BlockOption>& option : options) {
        chosen[option->name] = option->selectedText;
        block->parameterMatch[option->name] = option->selectedText;
    }
    text = ReplacePlaceholders(block->description, chosen);
    // Uses the block's whole parameterMatch, which may hold names that have no option here, while
    // the text above uses the options alone.
    block->descriptionMatch = ReplacePlaceholders(block->description, block->parameterMatch);
}

// Replaces all options with the five settings in a fixed order, on which WriteSettings relies.
void BlockNode::FillSettings(const StrategyBlockAssembly& assembly) {
    ClearOptions();
    BlockOption* start = AddOption(kStartDateName);
    start->kind = kOptionDate;
    start->SetPlainText(CardDate(assembly.startDate));
    BlockOption* end = AddOption(kEndDateName);
    end->kind = kOptionDate;
    end->SetPlainText(CardDate(assembly.endDate));
    BlockOption* direction = AddOption(kDirectionName);
    direction->choices = {"多", "空"};
    // Direction and market are stored from 1 but chosen from 0: a stored 2 selects index 1. A
    // stored 0 gives -1, which Select refuses, leaving no choice made.
    direction->Select(assembly.direction - 1);
    BlockOption* market = AddOption(kMarketName);
    market->choices = {"台股", "美股"};
    market->Select(assembly.market - 1);
    BlockOption* pool = AddOption(kPoolName);
    pool->choices = {"全市場", "選股清單", "白名單"};
    // The pool mode already counts from 0, so it is passed unshifted.
    pool->Select(assembly.poolMode);
}

// The reverse of FillSettings: reads the options by position and adds the 1 taken off direction
// and market. It also rebuilds the stock pool for the chosen mode.
void BlockNode::WriteSettings(StrategyBlockAssembly& assembly, const WickCenter* center,
                              bool keepSavedSelection) const {
    if (options.size() < kSettingsCount) return;
    assembly.startDate = options[0]->selectedText;
    assembly.endDate = options[1]->selectedText;
    assembly.direction = options[2]->index + 1;
    assembly.market = options[3]->index + 1;
    // Stores the new mode and keeps the old one in a single step, because the next test needs
    // both.
    const std::int32_t recordedMode = std::exchange(assembly.poolMode, options[4]->index);
    // Keeps the saved stock list when the mode was and still is "selected stocks"; otherwise the
    // list would be replaced by whatever is checked now.
    if (keepSavedSelection && recordedMode == kPoolSelectedStocks && assembly.poolMode == kPoolSelectedStocks) return;
    // From here the pool is rebuilt from nothing, so whole-market mode or a null center leaves it
    // empty.
    assembly.pool.clear();
    if (center == nullptr) return;
    if (assembly.poolMode == kPoolSelectedStocks) {
        // The list is walked until At gives an empty holder, which marks the end; each holder
        // keeps its stock alive while it is read.
        for (std::size_t at = 0;; ++at) {
            const RefHolder<WickCenter::StockInfo> stock = center->selectedStocks.At(at);
            if (!stock) break;
            if (stock->checked.load()) assembly.pool.push_back(stock->code);
        }
    } else if (assembly.poolMode == kPoolWhiteList) {
        for (std::size_t at = 0;; ++at) {
            const RefHolder<WickCenter::StockGroup> group = center->stockGroups.At(at);
            if (!group) break;
            if (!group->checked) continue;
            // Codes are appended group by group without merging, so a code in two checked groups
            // appears twice.
            assembly.pool.insert(assembly.pool.end(), group->stockList.items.begin(), group->stockList.items.end());
        }
    }
}

// ---- BlockCard

BlockCard::BlockCard(std::int32_t newKind) { SetKind(newKind); }

BlockCard::BlockCard(std::int32_t category, const GCArray<StrategyBlock>& blocks) {
    SetKind(category);
    // The nodes share the assembly's own block records rather than copies, so a node's UpdateText
    // writes straight into the assembly until UnshareNodeBlocks separates a shared one.
    for (const RefHolder<StrategyBlock>& held : blocks.Snapshot()) AddNode(held.Get(), true);
    addBlockLabel = "新增積木";
}

BlockCard::~BlockCard() { ClearNodes(); }

void BlockCard::SetKind(std::int32_t newKind) {
    kind = newKind;
    title = CardKindTitle(newKind);
    const std::uint32_t packed = CardKindColor(newKind);
    // Each byte becomes a fraction of 255, red from the lowest: 244 gives about 0.957.
    colour = ColorRGBA{static_cast<float>(packed & 0xFF) / 255.0f, static_cast<float>((packed >> 8) & 0xFF) / 255.0f,
                       static_cast<float>((packed >> 16) & 0xFF) / 255.0f, 1.0f};
}

BlockNode* BlockCard::AddNode(StrategyBlock* nodeBlock, bool canDelete) {
    auto node = RefHolder<BlockNode>::Adopt(new BlockNode(this, nodeBlock));
    node->deletable = canDelete ? 1 : 0;
    nodes.push_back(node);
    return node.Get();
}

BlockNode* BlockCard::AddCopiedNode(const StrategyBlock& source) {
    // The temporary holder lives until the call ends, and by then the node holds the copy itself.
    return AddNode(CopyBlock(source).Get(), true);
}

// Unlike AddNode, this leaves deletable at its default and puts the node ahead of the existing
// ones.
BlockNode* BlockCard::InsertNodeFirst(StrategyBlock* nodeBlock) {
    auto node = RefHolder<BlockNode>::Adopt(new BlockNode(this, nodeBlock));
    nodes.insert(nodes.begin(), node);
    return node.Get();
}

// Looks for this very node, not an equal one. Its card pointer is cleared before the erase, since
// the erase may destroy the node, and one held elsewhere must not point back here.
bool BlockCard::RemoveNode(const BlockNode* node) {
    const auto found =
        std::find_if(nodes.begin(), nodes.end(), [node](const RefHolder<BlockNode>& held) { return held.Get() == node; });
    if (found == nodes.end()) return false;
    (*found)->card = nullptr;
    nodes.erase(found);
    return true;
}

void BlockCard::ClearNodes() {
    // A node held elsewhere may outlive the card, so its pointer to the card is cleared first.
    for (const RefHolder<BlockNode>& node : nodes) node->card = nullptr;
    nodes.clear();
}

// Keeps the nodes whose deletable is 0 in their order and detaches the others from the card.
void BlockCard::ClearDeletableNodes() {
    std::vector<RefHolder<BlockNode>> kept;
    for (const RefHolder<BlockNode>& node : nodes) {
        if (node->deletable != 0) {
            node->card = nullptr;
        } else {
            kept.push_back(node);
        }
    }
    nodes = std::move(kept);
}

// ---- HitRegion

BlockCard* HitRegion::Card() const { return dynamic_cast<BlockCard*>(object.Get()); }
// The casts give null when the region's object is of another type, so a caller can tell by the
// result what was hit.
BlockNode* HitRegion::Node() const { return dynamic_cast<BlockNode*>(object.Get()); }
BlockOption* HitRegion::Option() const { return dynamic_cast<BlockOption*>(object.Get()); }

HitRegion RegionBounds(const std::vector<HitRegion>& regions) {
    HitRegion bounds;
    if (regions.empty()) return bounds;
    // Starting from the first region keeps a default region's coordinates out of the result:
    // (10,10)-(50,30) and (40,20)-(90,60) give (10,10)-(90,60). An empty list returns the default
    // region.
    bounds.x0 = regions.front().x0;
    bounds.y0 = regions.front().y0;
    bounds.x1 = regions.front().x1;
    bounds.y1 = regions.front().y1;
    for (const HitRegion& region : regions) {
        bounds.x0 = std::min(bounds.x0, region.x0);
        bounds.y0 = std::min(bounds.y0, region.y0);
        bounds.x1 = std::max(bounds.x1, region.x1);
        bounds.y1 = std::max(bounds.y1, region.y1);
    }
    return bounds;
}

// ---- curve and exit blocks

void SampleBezier(std::vector<CanvasPoint>& points, CanvasPoint p0, CanvasPoint p1, CanvasPoint p2, CanvasPoint p3,
                  int count) {
    points.clear();
    // Prevents a division by zero below; the smallest result is the two end points.
    if (count < 1) count = 1;
    points.reserve(static_cast<std::size_t>(count) + 1);
    // The inclusive end gives count + 1 points, the first exactly p0 and the last p3.
    for (int i = 0; i <= count; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(count);
        const float u = 1.0f - t;
        // The four weights of a cubic Bezier curve, which add up to 1: at t = 0.5 they are 0.125,
        // 0.375, 0.375 and 0.125.
        const float a = u * u * u;
        const float b = 3.0f * u * u * t;
        const float c = 3.0f * u * t * t;
        const float d = t * t * t;
        points.push_back({a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y});
    }
}

RefHolder<StrategyBlock> CopyBlock(const StrategyBlock& source) {
    return RefHolder<StrategyBlock>::Adopt(new StrategyBlock(source));
}

bool IsExitBlockCopy(const StrategyBlock& block, const StrategyBlock* exitBlock) {
    if (exitBlock == nullptr) return false;
    // Matches the same record or the same id. An empty id is left out, as two blocks without ids
    // would otherwise count as copies.
    return &block == exitBlock || (!exitBlock->id.empty() && block.id == exitBlock->id);
}

// ---- the canvas model of an assembly

namespace {

// Whether `block` states the rule of `exitBlock` (the same description with
// its placeholders) under an id of its own, as a template's or an AI-made
// strategy's own take-profit or stop-loss does.
bool IsSameExitRule(const StrategyBlock& block, const StrategyBlock* exitBlock) {
    return exitBlock != nullptr && !exitBlock->description.empty() && block.description == exitBlock->description &&
           block.id != exitBlock->id;
}

// The exit-list entry that stands for `exitBlock` besides its copies: when
// the list holds no copy, its first entry of the same rule (a template's own
// value, which must be the one shown and run, not the default beside it);
// none when a copy is there, as then another entry of the rule is one the
// member added.
const StrategyBlock* OwnExitValue(const BlockCard& exitCard, const StrategyBlock* exitBlock) {
    const StrategyBlock* found = nullptr;
    for (const RefHolder<BlockNode>& node : exitCard.nodes) {
        // Reads each node's block without a test, so this has to run while the card holds only
        // nodes made from blocks.
        if (IsExitBlockCopy(*node->block, exitBlock)) return nullptr;
        if (found == nullptr && IsSameExitRule(*node->block, exitBlock)) found = node->block.Get();
    }
    return found;
}

// Hides the exit-list entries that stand for the take-profit or stop-loss
// block; the last such entry's chosen values become that block's.
void TakeOverExitCopies(BlockCard& exitCard, StrategyBlock* earn, StrategyBlock* loss) {
    // Both entries are found before the loop changes any block's values, so the search sees the
    // list as it was saved.
    const StrategyBlock* ownEarn = OwnExitValue(exitCard, earn);
    const StrategyBlock* ownLoss = OwnExitValue(exitCard, loss);
    std::vector<const BlockNode*> hidden;
    for (const RefHolder<BlockNode>& node : exitCard.nodes) {
        StrategyBlock* shown = node->block.Get();
        // Take-profit is tested first, so an entry that fits both blocks counts as take-profit.
        StrategyBlock* exitBlock = IsExitBlockCopy(*shown, earn) || shown == ownEarn  ? earn
                                   : IsExitBlockCopy(*shown, loss) || shown == ownLoss ? loss
                                                                                       : nullptr;
        if (exitBlock == nullptr) continue;
        // When the entry is the exit block itself there is nothing to copy, but its node is still
        // hidden.
        if (shown != exitBlock) {
            exitBlock->parameterMatch = shown->parameterMatch;
            exitBlock->descriptionMatch = shown->descriptionMatch;
        }
        hidden.push_back(node.Get());
    }
    // Removal waits until the loop is over, because RemoveNode erases from the vector that the
    // loop walks.
    for (const BlockNode* node : hidden) exitCard.RemoveNode(node);
}

void PutExitNodeFirst(BlockCard& exitCard, StrategyBlock* exitBlock) {
    if (exitBlock == nullptr) return;
    BlockNode* node = exitCard.InsertNodeFirst(exitBlock);
    // The first option becomes the one for a typed value; a block without parameters has no option
    // to mark.
    if (!node->options.empty()) node->options.front()->kind = kOptionValue;
}

// A description's placeholder names in the sentence's order, and the
// sentence with each placeholder left as "${}".
struct Sentence {
    std::vector<std::string> names;
    std::string frame;
};

// Splits a description into names and frame: "up ${pct} in ${n} days" gives the names pct and n
// and the frame "up ${} in ${} days". Two descriptions with equal frames differ only in their
// placeholder names.
Sentence ReadSentence(const std::string& description) {
    Sentence sentence;
    std::size_t at = 0;
    for (std::size_t open = description.find("${"); open != std::string::npos; open = description.find("${", at)) {
        const std::size_t close = description.find('}', open + 2);
        // An opening without a closing brace is no placeholder; the rest is kept as plain text.
        if (close == std::string::npos) break;
        sentence.frame.append(description, at, open - at).append("${}");
        sentence.names.push_back(description.substr(open + 2, close - open - 2));
        at = close + 1;
    }
    sentence.frame.append(description, at, std::string::npos);
    return sentence;
}

// Whether the names are distinct and are exactly the map's keys. With equal counts and every name
// found, no key can be left over.
template <class Value>
bool NamesAreKeys(const std::vector<std::string>& names, const std::map<std::string, Value>& map) {
    const std::set<std::string> distinct(names.begin(), names.end());
    if (distinct.size() != names.size() || distinct.size() != map.size()) return false;
    return std::all_of(names.begin(), names.end(), [&](const std::string& name) { return map.count(name) != 0; });
}

// Gives every node that shares its block with an earlier node a copy of
// that block, so that no two nodes hold one record.
void UnshareNodeBlocks(const BlockCardList& cards) {
    std::set<const StrategyBlock*> owned;
    for (const RefHolder<BlockCard>& card : cards) {
        for (const RefHolder<BlockNode>& node : card->nodes) {
            if (!node->block) continue;
            // A failed insert means an earlier node already has this record, so this node gets a
            // copy and the earlier one keeps the original. The copy's address is then recorded as
            // well.
            if (!owned.insert(node->block.Get()).second) node->block = CopyBlock(*node->block);
            owned.insert(node->block.Get());
        }
    }
}

}  // namespace

// Renames a saved block's parameters to the catalogue's names, pairing them by position in the
// sentence. The ids and the frames must be equal and the names different. Every test comes before
// the first change, so a false result leaves the block untouched.
bool TakeRenamedParameters(StrategyBlock& block, const StrategyBlock& catalogue) {
    if (block.id.empty() || block.id != catalogue.id) return false;
    const Sentence saved = ReadSentence(block.description);
    const Sentence wanted = ReadSentence(catalogue.description);
    if (saved.names == wanted.names || saved.frame != wanted.frame) return false;
    if (!NamesAreKeys(saved.names, block.parameter) || !NamesAreKeys(wanted.names, catalogue.parameter)) return false;
    // New maps are filled instead of renaming in place, so names that trade places, such as a and
    // b becoming b and a, don't overwrite each other.
    std::map<std::string, std::vector<std::string>> parameter;
    std::map<std::string, std::string> parameterMatch;
    for (std::size_t at = 0; at < saved.names.size(); ++at) {
        const std::string& from = saved.names[at];
        const std::string& to = wanted.names[at];
        parameter[to] = std::move(block.parameter[from]);
        // A parameter without a saved choice stays without one under its new name.
        if (const auto chosen = block.parameterMatch.find(from); chosen != block.parameterMatch.end()) {
            parameterMatch[to] = std::move(chosen->second);
        }
    }
    block.parameter = std::move(parameter);
    block.parameterMatch = std::move(parameterMatch);
    // The saved sentence with the new names: its words are the block's own.
    std::string description;
    std::size_t piece = 0;
    for (const std::string& name : wanted.names) {
        // The frame has one "${}" for each name, so the search finds its hole every time. With the
        // names rate and span, "up ${} in ${} days" becomes "up ${rate} in ${span} days".
        const std::size_t hole = saved.frame.find("${}", piece);
        description.append(saved.frame, piece, hole - piece).append("${" + name + "}");
        // Steps over the three characters of "${}".
        piece = hole + 3;
    }
    description.append(saved.frame, piece, std::string::npos);
    block.description = std::move(description);
    return true;
}

// Rebuilds both lists from the assembly: four block cards, then the settings card and the run
// card, joined in a row by five links. The assembly is changed too, since exit entries may pass
// their values to its take-profit and stop-loss blocks.
void BuildCanvasCards(StrategyBlockAssembly& assembly, BlockCardList& cards, BlockCardLinkList& links) {
    cards.clear();
    links.clear();
    for (const std::int32_t category : {kCardSelect, kCardEntry, kCardFilter, kCardExit}) {
        auto card = RefHolder<BlockCard>::Adopt(
            new BlockCard(category, assembly.categories[static_cast<std::size_t>(category)]));
        if (category == kCardExit) {
            // Must come before the two insertions, or the inserted nodes would be taken for copies
            // and removed again.
            TakeOverExitCopies(*card, assembly.earnBlock.Get(), assembly.lossBlock.Get());
            // Each insertion goes to the front, so adding stop-loss first leaves take-profit at
            // the top.
            PutExitNodeFirst(*card, assembly.lossBlock.Get());
            PutExitNodeFirst(*card, assembly.earnBlock.Get());
        }
        cards.push_back(card);
    }
    // Waits until the exit blocks are in place, so a record they share with another node is
    // separated as well.
    UnshareNodeBlocks(cards);
    auto settings = RefHolder<BlockCard>::Adopt(new BlockCard(kCardSettings));
    settings->AddNode(nullptr, false)->FillSettings(assembly);
    cards.push_back(settings);
    auto run = RefHolder<BlockCard>::Adopt(new BlockCard(kCardRun));
    run->AddNode(nullptr, false)->buttonLabel = "開始回測";
    cards.push_back(run);
    // Starts at 1 to link each card to the one before it.
    for (std::size_t at = 1; at < cards.size(); ++at) {
        links.push_back(RefHolder<BlockCardLink>::Adopt(new BlockCardLink(cards[at - 1].Get(), cards[at].Get())));
    }
}

void WriteCardBlocks(const BlockCard& card, GCArray<StrategyBlock>& list) {
    // The lock covers both the clearing and the refilling, so another user of this lock can't see
    // a half-filled list. The blocks survive the clearing because the nodes hold them.
    CS_LOCK_SCOPE(list.lock);
    list.Clear();
    for (const RefHolder<BlockNode>& node : card.nodes) {
        if (node->block) list.Append(node->block.Get());
    }
}

void WriteCardsToAssembly(const BlockCardList& cards, StrategyBlockAssembly& assembly, const WickCenter* center,
                          bool keepSavedSelection) {
    for (const RefHolder<BlockCard>& card : cards) {
        const std::int32_t category = card->Category();
        // A negative category means the card has no block list in the assembly; among those only a
        // settings card with a node writes anything.
        if (category >= 0) {
            WriteCardBlocks(*card, assembly.categories[static_cast<std::size_t>(category)]);
        } else if (card->kind == kCardSettings && !card->nodes.empty()) {
            card->nodes.front()->WriteSettings(assembly, center, keepSavedSelection);
        }
    }
}

// ---- copies of an assembly

void CopyAssemblyInto(const StrategyBlockAssembly& source, StrategyBlockAssembly& target) {
    // Copying an assembly onto itself would read it back from its own JSON form, so that case is
    // left alone.
    if (&source == &target) return;
    JsonNode form;
    source.Write(form);
    target.Read(form);
    // Assigned directly after Read, so the mode matches the source whatever the JSON form carries.
    target.poolMode = source.poolMode;
}

RefHolder<StrategyBlockAssembly> CopyAssembly(const StrategyBlockAssembly& source) {
    auto copy = RefHolder<StrategyBlockAssembly>::Adopt(new StrategyBlockAssembly());
    CopyAssemblyInto(source, *copy);
    return copy;
}
