// The canvas model without its screen: nodes made from blocks, choices and
// their shown forms, titles with placeholders, the backtest settings node, the
// link curve, and the canvas of an assembly written back into it (round trip,
// take-profit and stop-loss shown once, balanced list references).
#include "support/ScreenHarness.h"
#include "win32/ServiceTestSupport.h"

#include "json/JsonNode.h"
#include "screens/CanvasRecords.h"
#include "wickcenter/WickCenter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using testsupport::ScreenHarness;
using Assembly = WickCenter::StrategyBlockAssembly;
using Block = WickCenter::StrategyBlock;

// With `match` left out the block has no chosen values at all, and `descriptionMatch` is not set
// in either case, so a test can tell what a node fills in from what it was given.
RefHolder<Block> MakeBlock(const std::string& id, const std::string& description,
                           std::map<std::string, std::vector<std::string>> parameter,
                           std::map<std::string, std::string> match = {}) {
    auto block = RefHolder<Block>::Adopt(new Block());
    block->id = id;
    block->description = description;
    block->parameter = std::move(parameter);
    block->parameterMatch = std::move(match);
    return block;
}

// Compares records by their written text: a field that changes, disappears or moves to another
// place makes two bodies differ, with no need to name the field in the test.
std::string BodyOf(const Assembly& assembly) {
    JsonNode root;
    assembly.Write(root);
    std::string text;
    root.AppendJson(text);
    return text;
}

// The parse check is an EXPECT because gtest's ASSERT macros return without a value and do not
// compile in a function that returns one. After a failed parse the failure is recorded and Read
// still runs on whatever the root holds.
RefHolder<Assembly> AssemblyFromBody(const std::string& body) {
    JsonNode root;
    EXPECT_TRUE(root.ParseJsonText(body));
    auto assembly = RefHolder<Assembly>::Adopt(new Assembly());
    assembly->Read(root);
    return assembly;
}

// One canvas rebuild and write-back; the body afterwards.
std::string OnePass(Assembly& assembly, const WickCenter* center = nullptr) {
    // The lists live for this call alone, so the nodes are gone when it returns. What a second
    // pass shows can therefore come from the assembly only, which is what the round-trip tests
    // rely on.
    BlockCardList cards;
    BlockCardLinkList links;
    BuildCanvasCards(assembly, cards, links);
    WriteCardsToAssembly(cards, assembly, center);
    return BodyOf(assembly);
}

// Keeps list order and duplicates, so a comparison with the result catches a block listed twice as
// well as one in the wrong place.
std::vector<std::string> ListIds(const GCArray<Block>& list) {
    std::vector<std::string> ids;
    for (const RefHolder<Block>& block : list.Snapshot()) ids.push_back(block->id);
    return ids;
}

// Texts a reader and writer must carry through unchanged: CJK, markup
// characters, quotes, a placeholder inside a value and "n:label" choices.
const char kTrickyBody[] = R"({"id":"A77","name":"均線 & <突破> \"強勢\"","description":"說明 ${k} 不換",)"
                           R"("market":"1","direction":"2","feeDiscount":"0.1","startDate":"2023/05/01",)"
                           R"("endDate":"2024/05/01","earn":"0","loss":"0",)"
                           R"("selectBlocks":[{"id":"S1","description":"股價 > ${price} & < ${cap} \"元\"",)"
                           R"("descriptionMatch":"x","parameter":{"price":["10:十元","50:五十元"],"cap":["${k}","1:2:3"]},)"
                           R"("parameterMatch":{"price":"50:五十元","cap":"${k}"}}],)"
                           R"("blocks":[{"id":"E1","description":"突破 ${days} 日",)"
                           R"("parameter":{"days":["5:5日","20:20日"]}}],)"
                           R"("filterBlocks":[{"id":"F1","description":"無參數 <濾網>"}],)"
                           R"("exitBlocks":[{"id":"X1","description":"跌破 ${days} 日",)"
                           R"("parameter":{"days":["5:5日","20:20日"]},"parameterMatch":{"days":"7:七日"}}],)"
                           R"("pool":["2330","2317"]})";

// The local AI stand-in's analysis reply (simulator/ai_service.py): one block
// of each category, "n:label" choices.
const char kStandInAnalysis[] =
    R"({"id":"AN2","name":"分析策略","description":"分析策略範本","market":"1","direction":"1",)"
    R"("feeDiscount":"0.1","startDate":"2023-01-01","endDate":"2023-12-31","earn":"0","loss":"0","pool":["2330","2317"],)"
    R"("selectBlocks":[{"id":"S001","description":"股價大於 ${price} 元","descriptionMatch":"股價大於 ${price} 元",)"
    R"("parameter":{"price":["10:10","50:50","100:100"]},"parameterMatch":{"price":"10:10"}}],)"
    R"("blocks":[{"id":"E001","description":"收盤價突破 ${days} 日均線","descriptionMatch":"收盤價突破 ${days} 日均線",)"
    R"("parameter":{"days":["5:5日","20:20日","60:60日"]},"parameterMatch":{"days":"20:20日"}}],)"
    R"("filterBlocks":[{"id":"F001","description":"成交量大於 ${lots} 張","descriptionMatch":"成交量大於 ${lots} 張",)"
    R"("parameter":{"lots":["500:500","1000:1000"]},"parameterMatch":{"lots":"1000:1000"}}],)"
    R"("exitBlocks":[{"id":"X001","description":"收盤價跌破 ${days} 日均線","descriptionMatch":"收盤價跌破 ${days} 日均線",)"
    R"("parameter":{"days":["5:5日","20:20日"]},"parameterMatch":{"days":"5:5日"}}]})";

class CanvasModel : public ::testing::Test {
protected:
    ScreenHarness harness_;  // the base folder with earn.xml and loss.xml
};

// The stored text is compared whole with the choices. For "7:七日" none is equal, so the index is
// -1, yet the label after the colon is still cut out and the title reads "突破 七日 日".
TEST_F(CanvasModel, NodeShowsTheBlocksChosenValues) {
    struct Case {
        const char* match;
        int index;
        const char* shown;
    };
    const std::vector<Case> cases = {
        {"20:20日", 1, "20日"},        // a choice: selected, its label shown
        {"7:七日", -1, "七日"},        // equals no choice: shown, nothing selected
        {"plain", -1, "plain"},        // no colon: shows itself
        {"1:middle:end", -1, "middle"},  // two colons: the piece between them
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.match);
        // Block and card are made anew per case, because adding a node may write into the block.
        // The block is declared first and so outlives the card's own hold on it.
        auto block = MakeBlock("E", "突破 ${days} 日", {{"days", {"5:5日", "20:20日"}}}, {{"days", c.match}});
        BlockCard card(kCardEntry);
        // The pointer is borrowed: the card owns the node, and it stays valid as long as the card
        // keeps it.
        BlockNode* node = card.AddNode(block.Get(), true);
        ASSERT_EQ(node->options.size(), 1u);
        EXPECT_EQ(node->options[0]->index, c.index);
        EXPECT_EQ(node->options[0]->shownValue, c.shown);
        EXPECT_EQ(node->text, std::string("突破 ") + c.shown + " 日");
    }
}

TEST_F(CanvasModel, OptionsInKeyOrderAndMissingMatchesCreated) {
    // The sentence names b before a, while std::map sorts a before b. The two orders differ on
    // purpose, so that options listed in sentence order would fail the checks on the names.
    auto block = MakeBlock("S", "${b} 與 ${a}", {{"b", {"1:一"}}, {"a", {"2:二", "3:三"}}});
    BlockCard card(kCardSelect);
    BlockNode* node = card.AddNode(block.Get(), true);
    ASSERT_EQ(node->options.size(), 2u);
    EXPECT_EQ(node->options[0]->name, "a");
    EXPECT_EQ(node->options[1]->name, "b");
    // Without a chosen value each key gets an empty entry and an empty fill.
    EXPECT_EQ(block->parameterMatch.size(), 2u);
    // operator[] inserts an empty entry for a missing key, so this line would pass even if the
    // node had created none. The size check has to come before it to prove that both entries
    // exist.
    EXPECT_EQ(block->parameterMatch["a"], "");
    EXPECT_EQ(node->text, " 與 ");
    // Index 1 of a is "3:三" and index 0 of b is "1:一". The sentence puts b first, so the new title
    // is "一 與 三".
    ASSERT_TRUE(node->options[0]->Select(1));
    ASSERT_TRUE(node->options[1]->Select(0));
    // The title is compared after this call, which fills the sentence again from the current
    // choices. The same text goes into the block's `descriptionMatch`, and the block's chosen
    // value is the full "3:三", not the label alone.
    node->UpdateText();
    EXPECT_EQ(node->text, "一 與 三");
    EXPECT_EQ(block->descriptionMatch, "一 與 三");
    EXPECT_EQ(block->parameterMatch["a"], "3:三");
}

TEST_F(CanvasModel, SelectOutsideTheChoicesChangesNothing) {
    // The option is built without a node, so Select has to work with no owner to report to.
    BlockOption option(nullptr);
    option.choices = {"1:x", "2:y"};
    ASSERT_TRUE(option.Select(1));
    // The valid indices are 0 and 1, so 2 is the first one past the end. -1 is what an option
    // holds when nothing is selected, but passing it to Select does not clear the choice: the
    // earlier "2:y" must survive.
    for (int bad : {-1, 2, 99}) {
        EXPECT_FALSE(option.Select(bad));
        EXPECT_EQ(option.index, 1);
        EXPECT_EQ(option.selectedText, "2:y");
        EXPECT_EQ(option.shownValue, "y");
    }
}

TEST_F(CanvasModel, CardKindsCarryTitleAndColour) {
    BlockCard card(kCardSettings);
    EXPECT_EQ(card.title, "回測設定");
    // Colours are given as bytes and held as fractions, so 198 becomes 198/255, about 0.776. The
    // float comparison allows for rounding in that division.
    EXPECT_FLOAT_EQ(card.colour.R, 198.0f / 255.0f);
    EXPECT_FLOAT_EQ(card.colour.G, 236.0f / 255.0f);
    EXPECT_FLOAT_EQ(card.colour.B, 230.0f / 255.0f);
    EXPECT_FLOAT_EQ(card.colour.A, 1.0f);
    // -1 means that the card stands for none of the assembly's block lists. The select card
    // answers 0, the index of its list in `categories`.
    EXPECT_EQ(card.Category(), -1);
    // Changing the kind of a living card must replace title, category and colour together; one
    // left over from the settings kind would show up in the checks below.
    card.SetKind(kCardSelect);
    EXPECT_EQ(card.title, "選股");
    EXPECT_EQ(card.Category(), 0);
    EXPECT_FLOAT_EQ(card.colour.R, 244.0f / 255.0f);
    // A node without a block is titled by its card's kind.
    EXPECT_EQ(card.AddNode(nullptr, false)->text, "選股");
}

// Follows one settings node through filling, choosing and writing back. The later steps build on
// the state left by the earlier ones, so their order matters.
TEST_F(CanvasModel, SettingsFillAndWriteBack) {
    auto assembly = RefHolder<Assembly>::Adopt(new Assembly());
    assembly->startDate = "2023/01/02";
    assembly->endDate = "2024/01/02";
    assembly->direction = 2;
    // The other fields are valid, which shows that one bad value leaves its own option unselected
    // without spoiling its neighbours.
    assembly->market = 5;  // out of range: no selection
    assembly->poolMode = 2;
    BlockCard card(kCardSettings);
    BlockNode* node = card.AddNode(nullptr, false);
    node->FillSettings(*assembly);
    ASSERT_EQ(node->options.size(), 5u);
    const std::vector<std::string> names = {"執行區間：起", "執行區間：迄", "多空", "市場別", "股池"};
    // WriteSettings and the steps below reach the options by position (3 is the market, 4 the
    // pool), so this order is part of what the test fixes.
    for (std::size_t k = 0; k < names.size(); ++k) EXPECT_EQ(node->options[k]->name, names[k]);
    EXPECT_EQ(node->options[0]->kind, kOptionDate);
    EXPECT_EQ(node->options[0]->shownValue, "2023/01/02");
    EXPECT_EQ(node->options[2]->shownValue, "空");
    EXPECT_EQ(node->options[3]->index, -1);
    EXPECT_EQ(node->options[4]->shownValue, "白名單");

    WickCenter center(nullptr);
    // One stock is ticked and one is not, so a writer that ignored the tick would bring 2317 into
    // the pool.
    for (const auto& [code, tick] : std::vector<std::pair<std::string, bool>>{{"2330", true}, {"2317", false}}) {
        auto stock = RefHolder<WickCenter::StockInfo>::Adopt(new WickCenter::StockInfo());
        stock->code = code;
        stock->checked = tick;
        center.selectedStocks.Append(stock.Get());
    }
    // The unticked group stands between two ticked ones. The expected pool joins the ticked
    // groups' codes in list order and steps over 9999: 1101, 1102, 2603.
    for (const auto& [codes, tick] : std::vector<std::pair<StringItems, bool>>{
             {{"1101", "1102"}, true}, {{"9999"}, false}, {{"2603"}, true}}) {
        auto group = RefHolder<WickCenter::StockGroup>::Adopt(new WickCenter::StockGroup());
        group->stockList.items = codes;
        group->checked = tick;
        center.stockGroups.Append(group.Get());
    }
    // Market numbers start at 1 and option indices at 0, so index 1 is written as market 2. The
    // pool mode has no such shift: index 0 is written as mode 0 further down.
    node->options[3]->Select(1);
    // The pool option still stands at mode 2, so the codes come from the ticked groups and the
    // ticked stock 2330 stays out.
    node->WriteSettings(*assembly, &center);
    EXPECT_EQ(assembly->market, 2);
    EXPECT_EQ(assembly->direction, 2);
    EXPECT_EQ(assembly->pool, (std::vector<std::string>{"1101", "1102", "2603"}));
    // Mode 1 takes the ticked single stocks instead. The pool then holds 2330 alone, so writing
    // replaces the three codes of the previous write and does not add to them.
    node->options[4]->Select(1);
    node->WriteSettings(*assembly, &center);
    EXPECT_EQ(assembly->pool, std::vector<std::string>{"2330"});
    // Mode 1 with nothing ticked, and mode 0, leave the list empty.
    center.selectedStocks.Clear();
    // The pool still holds 2330 from the write before, so an empty result proves that it was
    // cleared and not merely left untouched.
    node->WriteSettings(*assembly, &center);
    EXPECT_TRUE(assembly->pool.empty());
    node->options[4]->Select(0);
    // The previous step has already emptied the pool. Without this code put in by hand, a mode 0
    // that wrote nothing at all would pass unnoticed.
    assembly->pool = {"left"};
    node->WriteSettings(*assembly, &center);
    EXPECT_TRUE(assembly->pool.empty());
    EXPECT_EQ(assembly->poolMode, 0);
}

TEST_F(CanvasModel, SampleBezierEndsAndMiddle) {
    std::vector<CanvasPoint> points;
    // 50 steps give 51 points, since both ends are included. Index 25 is therefore exactly the
    // middle of the curve's parameter.
    SampleBezier(points, {0, 0}, {50, 0}, {50, 100}, {100, 100}, 50);
    ASSERT_EQ(points.size(), 51u);
    EXPECT_FLOAT_EQ(points.front().x, 0.0f);
    EXPECT_FLOAT_EQ(points.back().x, 100.0f);
    EXPECT_FLOAT_EQ(points.back().y, 100.0f);
    // At the middle the four points weigh 1, 3, 3 and 1 eighths: x is (0 + 150 + 150 + 100) / 8 =
    // 50 and y is (0 + 0 + 300 + 100) / 8 = 50.
    EXPECT_NEAR(points[25].x, 50.0f, 1e-4);
    EXPECT_NEAR(points[25].y, 50.0f, 1e-4);
    // The control heights run 0, 0, 100, 100 and never fall, so the curve cannot fall either. A
    // drop between neighbours would mean samples out of order.
    for (std::size_t k = 1; k < points.size(); ++k) EXPECT_GE(points[k].y, points[k - 1].y);
}

TEST_F(CanvasModel, CanvasShowsSixCardsAndSkipsListsThreeAndFour) {
    auto assembly = AssemblyFromBody(kStandInAnalysis);
    auto stray = MakeBlock("T3", "不顯示", {});
    // Both lists get a real block, so their absence from the canvas comes from being skipped and
    // not from being empty.
    assembly->categories[3].Append(stray.Get());
    assembly->categories[4].Append(stray.Get());
    BlockCardList cards;
    BlockCardLinkList links;
    BuildCanvasCards(*assembly, cards, links);
    ASSERT_EQ(cards.size(), 6u);
    // Position and kind part ways after the third card: kinds 3 and 4 have no card, so `cards[3]`
    // is kind 5, the exit card. Tests that index `cards` depend on this.
    const std::vector<int> kinds = {0, 1, 2, 5, 6, 7};
    for (std::size_t k = 0; k < kinds.size(); ++k) EXPECT_EQ(cards[k]->kind, kinds[k]);
    ASSERT_EQ(links.size(), 5u);
    // Six cards need five links, each joining a card to the next one in the list. The pointers are
    // compared, so a link to an equal but different card would fail.
    for (std::size_t k = 0; k < links.size(); ++k) {
        EXPECT_EQ(links[k]->from.Get(), cards[k].Get());
        EXPECT_EQ(links[k]->to.Get(), cards[k + 1].Get());
    }
    EXPECT_EQ(cards[0]->addBlockLabel, "新增積木");
    EXPECT_EQ(cards[4]->addBlockLabel, "");
    EXPECT_EQ(cards[5]->nodes.at(0)->buttonLabel, "開始回測");
    // The exit card: take-profit, stop-loss, then the exit blocks.
    const BlockCard& exit = *cards[3];
    ASSERT_EQ(exit.nodes.size(), 3u);
    // The body lists X001 alone as an exit block. The first two nodes come from the assembly's own
    // take-profit and stop-loss records, and the nodes must hold those very objects for a choice
    // to reach them.
    EXPECT_EQ(exit.nodes[0]->block.Get(), assembly->earnBlock.Get());
    EXPECT_EQ(exit.nodes[1]->block.Get(), assembly->lossBlock.Get());
    EXPECT_EQ(exit.nodes[2]->block->id, "X001");
    // Take-profit and stop-loss cannot be removed from the canvas, while an ordinary exit block
    // can.
    EXPECT_EQ(exit.nodes[0]->deletable, 0);
    EXPECT_EQ(exit.nodes[2]->deletable, 1);
    EXPECT_EQ(exit.nodes[0]->options.at(0)->kind, kOptionValue);
    // A node points back at its card, and that pointer must name the card that now holds it,
    // whatever order the canvas was built in.
    for (const RefHolder<BlockCard>& card : cards) {
        for (const RefHolder<BlockNode>& node : card->nodes) EXPECT_EQ(node->card, card.Get());
    }
}

// The first written body is the reference, not the input: one pass adds take-profit and stop-loss
// and fills `descriptionMatch`. From then on nothing may change.
TEST_F(CanvasModel, RoundTripIdentical) {
    struct Case {
        const char* body;
        std::vector<std::string> kept;  // texts the written body must still hold
    };
    // In the first case `cap` is chosen as the text "${k}". It must appear in the title as it is,
    // without being taken for a placeholder in turn. In the second case the label "20日" is
    // followed by the sentence's own "日", so the doubled character is expected.
    const std::vector<Case> cases = {
        {kTrickyBody, {R"("name":"均線 & <突破> \"強勢\"")", R"("cap":"${k}")", R"("1:2:3")", R"("days":"7:七日")",
                       R"("descriptionMatch":"股價 > 五十元 & < ${k} \"元\"")"}},
        {kStandInAnalysis, {R"("descriptionMatch":"收盤價突破 20日 日均線")"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        auto assembly = AssemblyFromBody(c.body);
        const std::string first = OnePass(*assembly);
        for (const std::string& kept : c.kept) EXPECT_NE(first.find(kept), std::string::npos) << kept << "\n" << first;
        // More than one further pass is made so that something that grows or alternates between
        // passes cannot slip through.
        for (int pass = 0; pass < 3; ++pass) EXPECT_EQ(OnePass(*assembly), first);
        // Read back as a saved strategy: fresh exit blocks, the same body.
        auto reloaded = AssemblyFromBody(first);
        // The id is copied over so that the comparison rests on the remaining content of the two
        // records.
        reloaded->id = assembly->id;
        // The body read here already lists earn and loss among the exit blocks, so a canvas that
        // added its own pair beside them would write a longer body. The second pass checks that
        // the reloaded record is stable too.
        EXPECT_EQ(OnePass(*reloaded), first);
        EXPECT_EQ(OnePass(*reloaded), first);
    }
}

TEST_F(CanvasModel, ExitBlocksShownOnceAfterReload) {
    auto assembly = AssemblyFromBody(kStandInAnalysis);
    BlockCardList cards;
    BlockCardLinkList links;
    BuildCanvasCards(*assembly, cards, links);
    // The member picks 15% take-profit on the canvas; a run writes it back.
    BlockNode* earnNode = cards[3]->nodes.at(0).Get();
    // Index 4 of the take-profit choices is the one labelled "15%", as the check on `shownValue`
    // below confirms. The index depends on the order of the choices in the harness's earn.xml.
    ASSERT_TRUE(earnNode->options.at(0)->Select(4));
    earnNode->UpdateText();
    WriteCardsToAssembly(cards, *assembly, nullptr);
    // The write puts the two nodes' blocks into the list ahead of X001, so the stored list now
    // holds what the canvas would otherwise supply itself. That is the state in which they could
    // be shown twice.
    EXPECT_EQ(ListIds(assembly->categories[5]), (std::vector<std::string>{"earn", "loss", "X001"}));

    // The same record rebuilt, and the body read back as a saved strategy.
    for (auto reloaded : {assembly, AssemblyFromBody(BodyOf(*assembly))}) {
        // The same two lists are handed in again, still full from the previous build. The checks
        // on `cards[3]` need them to be refilled from the start and not appended to.
        BuildCanvasCards(*reloaded, cards, links);
        const BlockCard& exit = *cards[3];
        ASSERT_EQ(exit.nodes.size(), 3u);
        // After a reload these are new objects, so the nodes must hold the reloaded assembly's
        // records and not those of the first one.
        EXPECT_EQ(exit.nodes[0]->block.Get(), reloaded->earnBlock.Get());
        EXPECT_EQ(exit.nodes[1]->block.Get(), reloaded->lossBlock.Get());
        EXPECT_EQ(exit.nodes[0]->options.at(0)->shownValue, "15%");
        // The exit figures come from the member's choice, not earn.xml's default.
        ASSERT_TRUE(reloaded->UpdateExitValue(true));
        // The figure is taken from the chosen "15%" as the number 15, not as the fraction 0.15.
        EXPECT_FLOAT_EQ(reloaded->earn, 15.0f);
        WriteCardsToAssembly(cards, *reloaded, nullptr);
        EXPECT_EQ(ListIds(reloaded->categories[5]), (std::vector<std::string>{"earn", "loss", "X001"}));
    }
}

TEST_F(CanvasModel, WriteBackKeepsReferencesBalanced) {
    auto assembly = AssemblyFromBody(kStandInAnalysis);
    // Copying the holder takes a reference of its own, so the block stays alive and can be counted
    // even after the list has let it go.
    const RefHolder<Block> entry = assembly->categories[1].At(0);
    const int before = entry->RefCount();  // ours and the list's two
    {
        BlockCardList cards;
        BlockCardLinkList links;
        BuildCanvasCards(*assembly, cards, links);
        // A write empties and refills the lists. If one write took or dropped a reference too
        // many, five of them would move the count by five and not hide in a single step.
        for (int pass = 0; pass < 5; ++pass) WriteCardsToAssembly(cards, *assembly, nullptr);
        // With `before` at 2, the expected count is 3: the holder here, the list and the node. It
        // also shows that a block used by a single node is held directly and not copied.
        EXPECT_EQ(entry->RefCount(), before + 1);  // plus the node's
        // A removed node gives its block up from the list at the next write.
        cards[1]->ClearNodes();
        WriteCardsToAssembly(cards, *assembly, nullptr);
        EXPECT_EQ(assembly->categories[1].Size(), 0u);
    }
    // Cards and links ended with the inner block and the list gave the entry up before that, so
    // the local holder is the last one. A higher count would be a leak.
    EXPECT_EQ(entry->RefCount(), 1);
}

// One block record held three times by an assembly (as nodes that shared
// a record wrote it): each node gets a record of its own, so a value chosen
// on one shows, runs and is written back on that node only.
TEST_F(CanvasModel, NodesOfOneSharedRecordEachOwnTheirBlock) {
    auto assembly = RefHolder<Assembly>::Adopt(new Assembly());
    auto shared = MakeBlock("S002", "股價小於 ${price} 元", {{"price", {"100:100", "300:300"}}}, {{"price", "300:300"}});
    // The list now holds one object three times, so a choice written into it would show on all
    // three nodes unless the canvas separates them.
    for (int k = 0; k < 3; ++k) assembly->categories[0].Append(shared.Get());
    BlockCardList cards;
    BlockCardLinkList links;
    BuildCanvasCards(*assembly, cards, links);
    BlockCard& select = *cards.at(0);
    ASSERT_EQ(select.nodes.size(), 3u);
    // The middle node is changed, so a value leaking to the node before or after it would be seen
    // in either direction.
    BlockOption& price = *select.nodes[1]->options.at(0);
    ASSERT_TRUE(price.Select(0));
    select.nodes[1]->UpdateText();
    std::vector<std::string> titles;
    for (const auto& node : select.nodes) titles.push_back(node->text);
    EXPECT_EQ(titles, (std::vector<std::string>{"股價小於 300 元", "股價小於 100 元", "股價小於 300 元"}));
    WriteCardsToAssembly(cards, *assembly, nullptr);
    std::vector<std::string> written;
    // Read from the assembly and not from the nodes, which shows that the separate records, and
    // not only the titles, reached the list. `at` throws if a block has lost its "price" entry.
    for (const auto& block : assembly->categories[0].Snapshot()) written.push_back(block->parameterMatch.at("price"));
    EXPECT_EQ(written, (std::vector<std::string>{"300:300", "100:100", "300:300"}));
}

TEST_F(CanvasModel, OrphanedChildrenLoseTheirOwner) {
    RefHolder<BlockOption> option;
    RefHolder<BlockNode> node;
    {
        auto block = MakeBlock("E", "${d}", {{"d", {"1:a"}}});
        auto card = RefHolder<BlockCard>::Adopt(new BlockCard(kCardEntry));
        // This constructor takes an extra reference beside the card's, unlike Adopt, which takes
        // over an existing one. The node therefore outlives the card at the end of the block.
        node = RefHolder<BlockNode>(card->AddNode(block.Get(), true));
        option = node->options.at(0);
    }
    // The card is gone; the node kept alive elsewhere no longer points at it.
    EXPECT_EQ(node->card, nullptr);
    // Losing the card must not cut the link one level down: the node is alive and still owns its
    // option.
    EXPECT_EQ(option->node, node.Get());
    // The option's pointer to its node holds no reference, so this releases the last one and the
    // node is destroyed. Its option, kept alive here, must then point at nothing instead of at
    // freed memory.
    node.Reset();
    EXPECT_EQ(option->node, nullptr);
}

// The analysis replies of the local AI stand-in, read by WickCenter, through
// the canvas and back.
class CanvasModelService : public ServiceTest {
protected:
    // The base set-up runs first because logging in uses what it prepares. The requests in these
    // tests are made by a member who is already logged in.
    void SetUp() override {
        ServiceTest::SetUp();
        LogInAndAuthorise();
    }
    ScreenHarness harness_;
};

TEST_F(CanvasModelService, StandInsAnalysisRepliesRoundTrip) {
    const std::vector<std::vector<std::string>> requests = {
        {"選股: 股價大於 10 元"}, {"選股: 股價大於 10 元", "進場: 收盤價突破 20 日均線 & <量>"}};
    for (const auto& summaries : requests) {
        // Messages are kept after a wait has seen them. Without this the second round could be
        // satisfied by the first round's reply and read the wrong analysis.
        ReceivedMessages().clear();
        ASSERT_TRUE(center_->RequestAnalysis(1, summaries, window_));
        ReceivedMessage reply;
        ASSERT_TRUE(WaitFor(MSG_ANALYSIS_REPLY, &reply));
        ASSERT_EQ(reply.result, 0);
        RefHolder<Assembly> analysed = center_->analysisReply.Get();
        ASSERT_TRUE(analysed);
        // The service puts the number of summaries into the id, AN1 and then AN2, which ties the
        // reply to the request of this round.
        EXPECT_EQ(analysed->id, "AN" + std::to_string(summaries.size()));
        const std::string first = OnePass(*analysed);
        EXPECT_EQ(ListIds(analysed->categories[5]), (std::vector<std::string>{"earn", "loss", "X001"}));
        EXPECT_EQ(OnePass(*analysed), first);
        auto reloaded = AssemblyFromBody(first);
        EXPECT_EQ(OnePass(*reloaded), first);
    }
}

TEST_F(CanvasModelService, BacktestRequestCarriesTheChosenExitBlocksOnce) {
    ASSERT_TRUE(center_->RequestAnalysis(1, {"選股: 股價大於 10 元"}, window_));
    ASSERT_TRUE(WaitFor(MSG_ANALYSIS_REPLY));
    RefHolder<Assembly> analysed = center_->analysisReply.Get();
    ASSERT_TRUE(analysed);
    // A run, a save and a reload: the canvas of the saved strategy, with the
    // take-profit changed to 20% there, is written back and sent.
    OnePass(*analysed);
    auto reloaded = AssemblyFromBody(BodyOf(*analysed));
    BlockCardList cards;
    BlockCardLinkList links;
    BuildCanvasCards(*reloaded, cards, links);
    BlockNode* earn = cards[3]->nodes.at(0).Get();
    // Index 5 is the "20%" choice, one after the "15%" used in the test above.
    ASSERT_TRUE(earn->options.at(0)->Select(5));
    earn->UpdateText();
    WriteCardsToAssembly(cards, *reloaded, nullptr);
    // The assembly keeps the take-profit figure apart from the chosen text. It has to be brought
    // up to date before the request, or the body's "earn" would not follow the choice on the
    // canvas.
    ASSERT_TRUE(reloaded->UpdateExitValue(true));
    ReceivedMessages().clear();
    ASSERT_TRUE(center_->RequestBacktestCode(*reloaded, window_));
    ASSERT_TRUE(WaitFor(MSG_BACKTEST_CODE));
    const std::vector<JsonNode> logged = Logged("/tarnWickAiApi/api/tarnWick/strategyBacktestCode");
    ASSERT_FALSE(logged.empty());
    JsonNode body;
    ASSERT_TRUE(body.ParseJsonText(Member(logged.back(), "body")));
    std::vector<std::string> exitIds;
    std::string earnMatch;
    // An array has no node of its own here: its elements are children of the body that repeat the
    // key "exitBlocks". Collecting their ids in order shows both the sequence and a block sent
    // twice.
    for (const JsonNode& child : body.children) {
        if (child.key != "exitBlocks") continue;
        exitIds.push_back(Member(child, "id"));
        if (exitIds.back() == "earn") earnMatch = Member(child, "descriptionMatch");
    }
    EXPECT_EQ(exitIds, (std::vector<std::string>{"earn", "loss", "X001"}));
    EXPECT_EQ(earnMatch, "停利：獲利達 20% 時出場");
    // The request carries the bare number as text, without the percent sign that the sentence
    // shows.
    EXPECT_EQ(Member(body, "earn"), "20");
}

}  // namespace

// A saved block takes its catalogue block's new parameter names only when the
// catalogue renamed them and nothing else: the same sentence, the same
// number of placeholders, each naming a parameter. Otherwise it stays as
// saved (its own names, which the service still reads).
TEST(SavedBlockNames, OnlyAPureRenamingIsTaken) {
    // Plain TEST without a fixture: the renaming works on two blocks in memory and needs neither
    // layout files nor the service.
    const auto catalogue = MakeBlock("E002", "${fast} 均線黃金交叉 ${slow} 均線",
                                     {{"fast", {"5:5日", "10:10日"}}, {"slow", {"20:20日", "60:60日"}}});
    struct Case {
        const char* what;
        std::string id;
        std::string description;
        std::map<std::string, std::vector<std::string>> parameter;
        bool renamed;
    };
    // Sorted by key, the former names run long, short, while the new ones run fast, slow. Pairing
    // the maps by their order would swap the two; pairing by place in the sentence gives short to
    // fast and long to slow.
    const std::map<std::string, std::vector<std::string>> former = {{"short", {"5:5日", "10:10日"}},
                                                                   {"long", {"20:20日", "60:60日"}}};
    const std::vector<Case> cases = {
        {"renamed", "E002", "${short} 均線黃金交叉 ${long} 均線", former, true},
        {"another block", "E003", "${short} 均線黃金交叉 ${long} 均線", former, false},
        {"already the names", "E002", "${fast} 均線黃金交叉 ${slow} 均線",
         {{"fast", {"5:5日"}}, {"slow", {"20:20日"}}}, false},
        {"another sentence", "E002", "${short} 均線死亡交叉 ${long} 均線", former, false},
        {"a placeholder fewer", "E002", "${short} 均線黃金交叉", former, false},
        {"a parameter without placeholder", "E002", "${short} 均線黃金交叉 ${long} 均線",
         {{"short", {"5:5日"}}, {"long", {"20:20日"}}, {"extra", {"1:1"}}}, false},
        {"a placeholder named twice", "E002", "${short} 均線黃金交叉 ${short} 均線", former, false},
    };
    for (const Case& c : cases) {
        // The chosen values are the same in all cases, even where the parameters already carry the
        // new names. Those entries must then stay under "short" and "long".
        auto block = MakeBlock(c.id, c.description, c.parameter, {{"short", "10:10日"}, {"long", "60:60日"}});
        // A separate copy, since the block itself is changed in place and a second holder on it
        // would change along with it.
        const auto before = CopyBlock(*block);
        EXPECT_EQ(TakeRenamedParameters(*block, *catalogue), c.renamed) << c.what;
        if (c.renamed) {
            EXPECT_EQ(block->description, "${fast} 均線黃金交叉 ${slow} 均線");
            EXPECT_EQ(block->parameter, (std::map<std::string, std::vector<std::string>>{
                                            {"fast", {"5:5日", "10:10日"}}, {"slow", {"20:20日", "60:60日"}}}));
            // The chosen values must move with their parameter: "10:10日" was chosen for `short`,
            // the first placeholder, so it now belongs to `fast`.
            EXPECT_EQ(block->parameterMatch,
                      (std::map<std::string, std::string>{{"fast", "10:10日"}, {"slow", "60:60日"}}));
        } else {
            // A refusal has to leave all three parts as they were; renaming the sentence before
            // finding a mismatch in the parameters would leave a half-renamed block.
            EXPECT_EQ(block->description, before->description) << c.what;
            EXPECT_EQ(block->parameter, before->parameter) << c.what;
            EXPECT_EQ(block->parameterMatch, before->parameterMatch) << c.what;
        }
    }
}
