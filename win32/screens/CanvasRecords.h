// The records of the building-block canvas: cards (one per kind of content),
// nodes (one per block, or the backtest settings, or the run button), options
// (one per block parameter) and the curved links between neighbouring cards,
// plus the hit regions a canvas frame leaves behind.
//
// Every record is counted. A card holds its nodes and a node its options; the
// way back (option to node, node to card) is a plain pointer that the owner
// clears when it lets the child go, so a child kept alive elsewhere (by a hit
// region or the option under edit) finds no owner rather than a freed one.
// UI thread only.
#pragma once

#include "asynctask/RefCountable.h"
#include "canvas/PackedColor.h"
#include "screens/PolylineMesh.h"
#include "wickcenter/WickCenter.h"

#include <cstdint>
#include <string>
#include <vector>

class ControlBase;
struct BlockCard;
struct BlockNode;

// Card kinds, in the order of their tables.
enum BlockCardKind : std::int32_t {
    kCardSelect = 0,
    kCardEntry = 1,
    kCardFilter = 2,
    kCardTakeProfit = 3,
    kCardStopLoss = 4,
    kCardExit = 5,
    kCardSettings = 6,
    kCardRun = 7,
    kCardKindCount = 8,
};

// Option kinds.
enum BlockOptionKind : std::int32_t { kOptionChoices = 0, kOptionValue = 1, kOptionDate = 2 };

// What a value typed into the value editor is: a number the option takes,
// or why it is refused.
enum class TypedValue { kTaken, kNotANumber, kNegative, kAbovePercentLimit };

// The largest figure a percent value may be: a take-profit or stop-loss
// beyond the whole price means nothing.
constexpr double kPercentLimit = 100.0;

// The title of a card kind ("" outside 0-7).
const char* CardKindTitle(std::int32_t kind);
// The colour of a card kind as 0x00BBGGRR (0 outside 0-7).
std::uint32_t CardKindColor(std::int32_t kind);

struct BlockOption : RefCountable {
    explicit BlockOption(BlockNode* owner);

    // Chooses choice `choiceIndex`: its text becomes the selected text and its
    // shown form the shown value. False (nothing changed) outside the choices.
    bool Select(int choiceIndex);
    // A chosen date: both the selected text and the shown value.
    void SetPlainText(const std::string& text);
    // A number typed into the value editor, as the choices write their values:
    // "12" on an option whose choices read "10:10%" becomes "12:12%" and shows
    // "12%" (the unit may be typed too; full-width digits count). False, with
    // nothing changed, for a text CheckTypedValue refuses.
    bool SetTypedValue(const std::string& typed);
    // Whether SetTypedValue would take `typed`, or why not: no number ("abc",
    // "1.2.3"), below zero ("-3"), or above 100 on a percent value ("150").
    TypedValue CheckTypedValue(const std::string& typed) const;
    // What the option's values show after their number ("%" for "10:10%",
    // "日" for "5:5日"); empty when they show the bare number.
    std::string Unit() const;

    std::string name;
    std::vector<std::string> choices;
    std::string selectedText;
    std::string shownValue;
    std::int32_t y = 0;
    // Always 0; added to y when the run button is placed.
    std::int32_t secondOffset = 0;
    BlockNode* node = nullptr;
    std::int32_t kind = kOptionChoices;
    std::int32_t index = -1;
};

struct BlockNode : RefCountable {
    // A node of `owner` for `block` (none for the settings and run nodes):
    // one option per parameter in key order, each showing the block's chosen
    // value, then the title from the block's description.
    BlockNode(BlockCard* owner, WickCenter::StrategyBlock* block);
    ~BlockNode() override;

    // With a block: the options' selected texts go into its parameterMatch,
    // the title and its descriptionMatch are the description with them filled
    // in. Without one: the title of the owning card's kind.
    void UpdateText();
    // Replaces the options by the five backtest settings of `assembly`.
    void FillSettings(const WickCenter::StrategyBlockAssembly& assembly);
    // Writes the five settings back, and refills the assembly's stock list
    // from `center`'s checked stocks or groups by the chosen pool mode (none
    // without a center). With `keepSavedSelection`, a 選股清單 pool that the
    // assembly already held keeps its codes: the stocks a strategy was saved
    // with stand until a stock selection is accepted for it.
    void WriteSettings(WickCenter::StrategyBlockAssembly& assembly, const WickCenter* center,
                       bool keepSavedSelection = false) const;
    // Appends an option named `optionName` and returns it.
    BlockOption* AddOption(const std::string& optionName);
    // Lets every option go (their owner link cleared).
    void ClearOptions();

    std::string text;
    std::int32_t y = 0;
    std::int32_t height = 0;
    std::int32_t titleHeight = 0;
    std::uint8_t deletable = 0;
    std::vector<RefHolder<BlockOption>> options;
    RefHolder<WickCenter::StrategyBlock> block;
    BlockCard* card = nullptr;
    std::string buttonLabel;
};

struct BlockCard : RefCountable {
    // A card of `kind` with no nodes.
    explicit BlockCard(std::int32_t kind);
    // A card of category `category` with one deletable node per block of
    // `blocks`, and the add-block label.
    BlockCard(std::int32_t category, const GCArray<WickCenter::StrategyBlock>& blocks);
    ~BlockCard() override;

    // The kind with its title and colour.
    void SetKind(std::int32_t newKind);
    // The category (0-5) of a card made from a block list; -1 for kinds 6 and 7.
    std::int32_t Category() const { return kind <= kCardExit ? kind : -1; }
    // Appends a node for `nodeBlock` (none for settings or run) and returns it.
    BlockNode* AddNode(WickCenter::StrategyBlock* nodeBlock, bool canDelete);
    // Appends a deletable node with a block of its own, a copy of `source`
    // (a catalogue row's or a chat reply's block), and returns it: a value
    // chosen on it changes neither the source nor another node.
    BlockNode* AddCopiedNode(const WickCenter::StrategyBlock& source);
    // Puts a node for `nodeBlock` in front of the others and returns it.
    BlockNode* InsertNodeFirst(WickCenter::StrategyBlock* nodeBlock);
    // Removes `node` (the later ones close up); false when it is not here.
    bool RemoveNode(const BlockNode* node);
    // Lets every node go.
    void ClearNodes();
    // Lets the deletable nodes go: what 清除 takes off a card. The exit
    // card's take-profit and stop-loss nodes stay, as they run all the same.
    void ClearDeletableNodes();

    std::int32_t kind = kCardSelect;
    float x = 0.0f;
    float y = 0.0f;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::string title;
    ColorRGBA colour{0.0f, 0.0f, 0.0f, 1.0f};
    std::string addBlockLabel;
    std::vector<RefHolder<BlockNode>> nodes;
};

struct CanvasPoint {
    float x = 0.0f;
    float y = 0.0f;
};

struct BlockCardLink : RefCountable {
    BlockCardLink(BlockCard* fromCard, BlockCard* toCard) : from(fromCard), to(toCard) {}

    RefHolder<BlockCard> from;
    RefHolder<BlockCard> to;
    std::vector<CanvasPoint> points;
    // The drawn curve's triangles, kept between frames (see PolylineMesh).
    PolylineMesh mesh;
};

// One drawn element that reacts to the mouse: a rectangle in screen pixels,
// the template drawn there and the card, node or option it stands for. The
// object is held by a counted reference, so a click after the element was
// removed (before the next frame) still reaches a living record.
struct HitRegion {
    std::int32_t x0 = 0;
    std::int32_t y0 = 0;
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;
    ControlBase* control = nullptr;
    RefHolder<RefCountable> object;

    bool Contains(int px, int py) const { return px >= x0 && px < x1 && py >= y0 && py < y1; }
    // The object as a card, node or option; null when it is another kind.
    BlockCard* Card() const;
    BlockNode* Node() const;
    BlockOption* Option() const;
    void Clear() {
        control = nullptr;
        object.Reset();
    }
};

// The smallest rectangle holding every region (its control and object
// empty); all zero for none.
HitRegion RegionBounds(const std::vector<HitRegion>& regions);

// Fills `points` with count + 1 points of the cubic Bezier curve p0-p3.
void SampleBezier(std::vector<CanvasPoint>& points, CanvasPoint p0, CanvasPoint p1, CanvasPoint p2, CanvasPoint p3,
                  int count);

// A block record of its own with `source`'s content.
RefHolder<WickCenter::StrategyBlock> CopyBlock(const WickCenter::StrategyBlock& source);

// A block saved under parameter names that its catalogue block (the same
// id) has since renamed takes the catalogue's names, keeping its own choices
// and chosen values: a node shows its fields in its names' byte order, so a
// catalogue renames them to show them in its sentence's order. Only a pure
// renaming is taken: both descriptions are the same sentence once their
// placeholders are taken out, each names its block's parameters, and the
// names go over place by place in the sentence. True when `block` changed.
bool TakeRenamedParameters(WickCenter::StrategyBlock& block, const WickCenter::StrategyBlock& catalogue);

// Whether `block` is the assembly's take-profit or stop-loss block, or a copy
// of one (the same non-empty id) written into the exit list by an earlier run.
bool IsExitBlockCopy(const WickCenter::StrategyBlock& block, const WickCenter::StrategyBlock* exitBlock);

// ---- the canvas model of an assembly, without geometry

using BlockCardList = std::vector<RefHolder<BlockCard>>;
using BlockCardLinkList = std::vector<RefHolder<BlockCardLink>>;

// The cards of `assembly` left to right (選股, 進場條件, 濾網條件, 出場條件,
// 回測設定, 回測觸發) and a link between each pair of neighbours. The exit
// card shows the take-profit and stop-loss blocks once, first: an exit-list
// entry that is one of them, or a copy of one written by an earlier run,
// hands its chosen values to the assembly's block and is not shown. So does,
// in a list holding no such copy, the first entry of the same rule under an
// id of its own (a template's own take-profit or stop-loss): its value is the
// one shown and run, not the default beside it. Every node owns its block:
// a record the assembly holds more than once (nodes that shared one before)
// gives each later node a copy of its own.
void BuildCanvasCards(WickCenter::StrategyBlockAssembly& assembly, BlockCardList& cards, BlockCardLinkList& links);
// Empties `list` and appends the block of every node of `card` in order.
void WriteCardBlocks(const BlockCard& card, GCArray<WickCenter::StrategyBlock>& list);
// Each card's blocks into its category's list and the settings card's values
// into the assembly (stocks from `center`, none when it is null;
// `keepSavedSelection` as BlockNode::WriteSettings).
void WriteCardsToAssembly(const BlockCardList& cards, WickCenter::StrategyBlockAssembly& assembly,
                          const WickCenter* center, bool keepSavedSelection = false);

// ---- copies of an assembly

// Gives `target` the content of `source` as its form holds it (the blocks
// as records of their own) and its stock-pool mode; the take-profit and
// stop-loss blocks travel in the exit list.
void CopyAssemblyInto(const WickCenter::StrategyBlockAssembly& source, WickCenter::StrategyBlockAssembly& target);
// A new record with `source`'s content and id.
RefHolder<WickCenter::StrategyBlockAssembly> CopyAssembly(const WickCenter::StrategyBlockAssembly& source);
