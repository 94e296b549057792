/*
 * Checks how the WickCenter records read their fields from JSON or XML nodes and write them back,
 * and how GCArray owns its records by reference count. Literal text goes through Parse into a node
 * and from there into a record, and ToJson turns the record into text again for comparison. The
 * assembly tests also depend on the global BaseFolder, which must be set before an assembly is
 * constructed, because its exit blocks are loaded at that moment. The array tests share the
 * counter in Tracked, which must be back at zero when each of them ends. The last test rereads one
 * array on pool workers while the test thread walks it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cfloat>
#include <climits>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "BaseFolderTest.h"
#include "asynctask/AsyncTaskScheduler.h"
#include "plat/debug.h"
#include "support/LoadRule.h"
#include "support/ScopedCurrentFolder.h"
#include "wickcenter/RecordValues.h"
#include "wickcenter/WickCenter.h"

namespace {

using Assembly = WickCenter::StrategyBlockAssembly;
using Block = WickCenter::StrategyBlock;

// The check does not stop the test: after a parse failure the caller still gets the node and
// carries on, and the failing text appears in the report.
JsonNode Parse(std::string_view json) {
    JsonNode node;
    EXPECT_TRUE(node.ParseJsonText(json)) << json;
    return node;
}

// Comparing the whole text checks the order of the keys and which keys are left out, not just the
// values, so reordering the writes in a record breaks these tests.
template <class Record>
std::string ToJson(const Record& record) {
    JsonNode node;
    record.Write(node);
    std::string out;
    node.AppendJson(out);
    return out;
}

// A new record starts with one reference, and Adopt takes that one over without adding another.
// Fields whose keys are missing from the text show what the constructor or Read gave them.
template <class Record>
RefHolder<Record> ReadNew(std::string_view json) {
    auto record = RefHolder<Record>::Adopt(new Record());
    record->Read(Parse(json));
    return record;
}

// ---- value conventions

struct NumberCase {
    const char* text;
    std::int32_t integer;
    float real;
    // Follows the integer reading and not the real one: "0.1" is false although its real value is
    // not zero, and "1e-400" is true because its integer part is 1 although the real value
    // underflows to 0.
    bool flag;
};

class RecordNumbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(RecordNumbers, ReadFromTheStartOfTheText) {
    const NumberCase& c = GetParam();
    EXPECT_EQ(record_values::IntFromText(c.text), c.integer);
    EXPECT_FLOAT_EQ(record_values::RealFromText(c.text), c.real);
    EXPECT_EQ(record_values::FlagFromText(c.text), c.flag);
}

// The integer reading stops at the first character that is not a digit, so "1e3" gives 1 while the
// real reading takes the exponent and gives 1000. Leading spaces and one sign are accepted, and
// trailing text such as ":%" is ignored. Text without a leading number gives 0, and so do "inf"
// and "nan"; "0x10" ends at the x and gives 0 too.
INSTANTIATE_TEST_SUITE_P(
    Records, RecordNumbers,
    ::testing::Values(NumberCase{"1", 1, 1.0f, true}, NumberCase{"0", 0, 0.0f, false},
                      NumberCase{"12abc", 12, 12.0f, true}, NumberCase{"  -7 ", -7, -7.0f, true},
                      NumberCase{"+3", 3, 3.0f, true}, NumberCase{"0.1", 0, 0.1f, false},
                      NumberCase{"5.75:%", 5, 5.75f, true}, NumberCase{".5", 0, 0.5f, false},
                      NumberCase{"true", 0, 0.0f, false}, NumberCase{"", 0, 0.0f, false},
                      NumberCase{"-", 0, 0.0f, false}, NumberCase{"inf", 0, 0.0f, false},
                      NumberCase{"nan", 0, 0.0f, false}, NumberCase{"0x10", 0, 0.0f, false},
                      NumberCase{"--1", 0, 0.0f, false}, NumberCase{"1e3", 1, 1000.0f, true},
                      // Too large for the field: clamped, never undefined.
                      NumberCase{"99999999999", INT_MAX, 99999999999.0f, true},
                      NumberCase{"-99999999999", INT_MIN, -99999999999.0f, true},
                      NumberCase{"1e39", 1, FLT_MAX, true}, NumberCase{"-1e400", -1, -FLT_MAX, true},
                      NumberCase{"1e-400", 1, 0.0f, true},
                      NumberCase{"0.000000000000000000000000000000000000000000000000001", 0, 0.0f, false}));

// Writing can lose precision: 12.345678 becomes "12.3457" and would be read back as that. One
// million needs seven digits, so it switches to the exponent form, which RealFromText can read
// again.
TEST(Records, RealsAreWrittenWithSixSignificantDigits) {
    EXPECT_EQ(record_values::RealToText(0.1f), "0.1");
    EXPECT_EQ(record_values::RealToText(0.0f), "0");
    EXPECT_EQ(record_values::RealToText(5.0f), "5");
    EXPECT_EQ(record_values::RealToText(12.345678f), "12.3457");
    EXPECT_EQ(record_values::RealToText(1e6f), "1e+06");
}

TEST(Records, StockInfoFlagsReadFromStringsAndBareNumbersButNotLiterals) {
    struct Case {
        const char* json;
        bool checked;
    };
    for (const Case& c : {Case{R"({"checked":true})", false}, Case{R"({"checked":"1"})", true},
                          Case{R"({"checked":1})", true}, Case{R"({"checked":"0"})", false},
                          Case{R"({"checked":2})", true}, Case{R"({"checked":""})", false}}) {
        auto stock = RefHolder<WickCenter::StockInfo>::Adopt(new WickCenter::StockInfo());
        // Starting from the opposite of the expected value makes a Read that leaves the field
        // untouched fail, also in the cases that expect false.
        stock->checked = !c.checked;
        stock->Read(Parse(c.json));
        EXPECT_EQ(stock->checked, c.checked) << c.json;
    }
    // The code arrives as a bare number and the flag as a string, yet both are written as strings,
    // so the text written need not equal the text read.
    auto stock = ReadNew<WickCenter::StockInfo>(R"({"code":2330,"name":"台積電","checked":"1"})");
    EXPECT_EQ(ToJson(*stock), R"({"code":"2330","name":"台積電","checked":"1"})");
}

TEST(Records, StockGroupSplitsItsCodesAtSpacesAndJoinsThemWithOne) {
    auto group = RefHolder<WickCenter::StockGroup>::Adopt(new WickCenter::StockGroup());
    EXPECT_FALSE(group->id.empty());
    EXPECT_EQ(group->stockList.separator, ' ');
    // The old entry must vanish: a present key replaces the list and does not add to it. The
    // double space and the trailing space in the text below must not produce empty codes.
    group->stockList.items = {"old"};
    group->Read(Parse(R"({"id":"77","name":"半導體","stockList":"2330  2303 ","checked":1})"));
    EXPECT_EQ(group->stockList.items, (std::vector<std::string>{"2330", "2303"}));
    EXPECT_EQ(ToJson(*group), R"({"id":"77","name":"半導體","stockList":"2330 2303","checked":"1"})");
    // Absent keys leave the fields alone.
    group->Read(Parse(R"({"other":"x"})"));
    EXPECT_EQ(group->id, "77");
    EXPECT_EQ(group->stockList.items.size(), 2u);
}

// Groups and assemblies draw their ids from one shared sequence. The test compares the two ids
// with each other and not with fixed numbers, since earlier tests in the same process may have
// used some up. Nothing that takes an id may be created between the two lines.
TEST(Records, NewStockGroupsAndAssembliesTakeConsecutiveIds) {
    auto group = RefHolder<WickCenter::StockGroup>::Adopt(new WickCenter::StockGroup());
    auto assembly = RefHolder<Assembly>::Adopt(new Assembly());
    EXPECT_EQ(std::stoull(assembly->id), std::stoull(group->id) + 1);
}

TEST(Records, StrategyBlockCollectsRepeatedParameterNamesAndWritesEveryParameterAsAnArray) {
    // The value "3" comes as a plain string and "period" as an array, and both end up as lists. In
    // parameterMatch each name keeps a single text instead, so the second "period" overwrites the
    // first. On writing, the names come out sorted, which puts "b" before "period".
    auto block = ReadNew<Block>(
        R"({"id":"B1","description":"${period}日均線大於${value}","descriptionMatch":"m",)"
        R"("parameter":{"period":["5","20"],"value":"3"},"parameterMatch":{"period":"5:日","period":"20:日","b":1}})");
    EXPECT_EQ(block->parameter.at("period"), (std::vector<std::string>{"5", "20"}));
    EXPECT_EQ(block->parameter.at("value"), (std::vector<std::string>{"3"}));
    EXPECT_EQ(block->parameterMatch.at("period"), "20:日");  // a later key wins
    EXPECT_EQ(ToJson(*block),
              R"({"id":"B1","descriptionMatch":"m","description":"${period}日均線大於${value}",)"
              R"("parameter":{"period":["5","20"],"value":["3"]},"parameterMatch":{"b":"1","period":"20:日"}})");

    // Present maps are emptied first; absent ones stay; empty maps write nothing.
    block->Read(Parse(R"({"parameter":{},"other":1})"));
    EXPECT_TRUE(block->parameter.empty());
    // The entries "b" and "period" from the first read are still there, because the second text
    // has no parameterMatch key.
    EXPECT_EQ(block->parameterMatch.size(), 2u);
    block->parameterMatch.clear();
    EXPECT_EQ(ToJson(*block), R"({"id":"B1","descriptionMatch":"m","description":"${period}日均線大於${value}"})");
}

// ---- assemblies: earn.xml and loss.xml come from the base folder

class AssemblyTest : public BaseFolderTest {
protected:
    // Builds an exit block with a single match entry named "value". The number at the start of its
    // text becomes the assembly's exit figure, so "5:%" stands for 5.
    static std::string ExitBlockXml(const std::string& match) {
        return "<?xml version='1.0'?>\r\n<block><id>exit</id><description>d</description>"
               "<parameterMatch><value>" +
               match + "</value></parameterMatch></block>";
    }
};

TEST_F(AssemblyTest, ANewAssemblyWritesItsDefaults) {
    auto assembly = RefHolder<Assembly>::Adopt(new Assembly());
    EXPECT_FALSE(assembly->earnBlock);  // the base folder has no exit blocks
    // The id is generated for each new assembly, so it is spliced into the expected text. The raw
    // string before it ends with an opening quote and the one after it begins with the closing
    // quote.
    EXPECT_EQ(ToJson(*assembly), R"({"id":")" + assembly->id +
                                     R"(","name":"","description":"","market":"1","direction":"1",)"
                                     R"("feeDiscount":"0.1","startDate":"","endDate":"","earn":"0","loss":"0"})");
}

TEST_F(AssemblyTest, ListsAndPoolsAsJson) {
    auto assembly = RefHolder<Assembly>::Adopt(new Assembly());
    // A fixed id replaces the generated one, so that the expected head can be a constant.
    assembly->id = "A";
    auto block = RefHolder<Block>::Adopt(new Block());
    block->id = "b";
    ASSERT_TRUE(assembly->categories[0].Append(block.Get()));
    assembly->pool = {"2330"};
    const std::string head = R"({"id":"A","name":"","description":"","market":"1","direction":"1",)"
                             R"("feeDiscount":"0.1","startDate":"","endDate":"","earn":"0","loss":"0",)";
    EXPECT_EQ(ToJson(*assembly),
              head + R"("selectBlocks":[{"id":"b","descriptionMatch":"","description":""}],"pool":"2330"})");
    // With one code the pool is written as a plain string, with two as an array. A cleared
    // category writes no key at all, so "selectBlocks" disappears from the second text.
    assembly->pool.push_back("2317");
    assembly->categories[0].Clear();
    EXPECT_EQ(ToJson(*assembly), head + R"("pool":["2330","2317"]})");
}

TEST_F(AssemblyTest, ReadFillsTheNamedCategoriesOnly) {
    auto assembly = ReadNew<Assembly>(
        R"({"id":"9","name":"均線","market":2,"direction":"-1","feeDiscount":"0.28","earn":"10","loss":5.5,)"
        R"("startDate":"20200101","endDate":"20241231","selectBlocks":[{"id":"s1"},{"id":"s2"}],)"
        R"("blocks":{"id":"e1"},"exitBlocks":[{"id":"x1"}],"":[{"id":"never"}],"pool":"2330"})");
    EXPECT_EQ(assembly->id, "9");
    EXPECT_EQ(assembly->market, 2);
    EXPECT_EQ(assembly->direction, -1);
    EXPECT_FLOAT_EQ(assembly->feeDiscount, 0.28f);
    EXPECT_FLOAT_EQ(assembly->earn, 10.0f);
    EXPECT_FLOAT_EQ(assembly->loss, 5.5f);
    // The sizes are gathered into one vector so that a failure shows all six at once.
    // "selectBlocks" fills index 0, "blocks" index 1 with its single object counted as a list of
    // one, and "exitBlocks" index 5.
    const std::vector<std::size_t> sizes = {assembly->categories[0].Size(), assembly->categories[1].Size(),
                                            assembly->categories[2].Size(), assembly->categories[3].Size(),
                                            assembly->categories[4].Size(), assembly->categories[5].Size()};
    EXPECT_EQ(sizes, (std::vector<std::size_t>{2, 1, 0, 0, 0, 1}));
    EXPECT_EQ(assembly->categories[5].At(0)->id, "x1");
    EXPECT_EQ(assembly->pool, (std::vector<std::string>{"2330"}));
    // A second read empties the categories and the pool it names.
    assembly->Read(Parse(R"({"name":"x"})"));
    EXPECT_EQ(assembly->categories[0].Size(), 0u);
    EXPECT_TRUE(assembly->pool.empty());
    // Plain fields behave differently from the lists: the second text has no id, and the earlier
    // one stays.
    EXPECT_EQ(assembly->id, "9");
}

TEST_F(AssemblyTest, ExitBlocksLoadFromTheBaseFolderAndGiveTheExitValues) {
    Write("earn.xml", ExitBlockXml("5:%"));
    Write("loss.xml", ExitBlockXml("abc"));
    // The current folder holds other exit blocks, which must not be read.
    const std::filesystem::path elsewhere = folder_ / "elsewhere";
    std::filesystem::create_directory(elsewhere);
    std::ofstream(elsewhere / "earn.xml") << ExitBlockXml("99:%");
    // The changed current folder is needed just while the constructor runs, since that is when the
    // exit blocks are read. The lambda ends the guard's scope there and hands out the finished
    // assembly.
    auto assembly = [&] {
        const testsupport::ScopedCurrentFolder inElsewhere(elsewhere);
        return RefHolder<Assembly>::Adopt(new Assembly());
    }();

    ASSERT_TRUE(assembly->earnBlock);
    ASSERT_TRUE(assembly->lossBlock);
    // A value other than zero is set first, so that the 0 read from "abc" is visible as a real
    // overwrite. Text without a number counts as 0 and still reports success.
    assembly->loss = 3.0f;
    EXPECT_TRUE(assembly->UpdateExitValue(true));
    EXPECT_FLOAT_EQ(assembly->earn, 5.0f);
    EXPECT_TRUE(assembly->UpdateExitValue(false));
    EXPECT_FLOAT_EQ(assembly->loss, 0.0f);
    // The exit blocks are not part of the record's text.
    EXPECT_EQ(ToJson(*assembly).find("exit"), std::string::npos);

    // A block without the match entry, and further down no block at all, both make the update
    // return false and leave the earlier figure alone: loss stays 3 and earn stays 5.
    assembly->lossBlock->parameterMatch.clear();
    assembly->loss = 3.0f;
    EXPECT_FALSE(assembly->UpdateExitValue(false));
    assembly->earnBlock.Reset();
    EXPECT_FALSE(assembly->UpdateExitValue(true));
    EXPECT_FLOAT_EQ(assembly->earn, 5.0f);
    EXPECT_FLOAT_EQ(assembly->loss, 3.0f);
}

TEST_F(AssemblyTest, WithoutABaseFolderNoExitBlockIsRead) {
    Write("earn.xml", ExitBlockXml("5:%"));
    BaseFolder.clear();
    auto assembly = [&] {
        // The current folder does hold a readable earn.xml here, so a lookup that fell back to a
        // relative path would find it and the test would fail.
        const testsupport::ScopedCurrentFolder inFolder(folder_);
        return RefHolder<Assembly>::Adopt(new Assembly());
    }();
    EXPECT_FALSE(assembly->earnBlock);
    EXPECT_FALSE(assembly->UpdateExitValue(true));
}

TEST(Records, ShippedExitBlocksGiveTakeProfitAndStopLossFigures) {
    const std::string saved = BaseFolder;
    BaseFolder = std::string(TARNWICK_SOURCE_DIR) + "/win32/res";
    auto assembly = RefHolder<Assembly>::Adopt(new Assembly());
    // The global is put back before the first ASSERT, because a failing ASSERT returns at once and
    // would leave the changed folder to later tests. The updates below work on the blocks already
    // loaded and no longer need it.
    BaseFolder = saved;
    ASSERT_TRUE(assembly->earnBlock);
    ASSERT_TRUE(assembly->lossBlock);
    EXPECT_TRUE(assembly->UpdateExitValue(true));
    EXPECT_TRUE(assembly->UpdateExitValue(false));
    EXPECT_FLOAT_EQ(assembly->earn, 5.0f);
    EXPECT_FLOAT_EQ(assembly->loss, 3.0f);
    EXPECT_FALSE(assembly->earnBlock->description.empty());
}

TEST_F(AssemblyTest, AssembliesAndGroupsRoundTripThroughXml) {
    // Written before any assembly is made, so that both the original and the one read back from
    // XML can load it.
    Write("earn.xml", ExitBlockXml("8:%"));
    // The name holds an ampersand and angle brackets, which XML has to escape. The lists with one
    // entry, such as "n" and "selectBlocks", matter as well: XML has no arrays, yet they must be
    // arrays again when written as JSON.
    const std::string json =
        R"({"id":"A1","name":"突破 & <均線>","description":"","market":"1","direction":"1","feeDiscount":"0.5",)"
        R"("startDate":"20200101","endDate":"","earn":"0","loss":"0",)"
        R"("selectBlocks":[{"id":"s","descriptionMatch":"","description":"收盤價",)"
        R"("parameter":{"n":["5"],"p":["1","2"]},"parameterMatch":{"n":"5:日"}}],)"
        R"("exitBlocks":[{"id":"x","descriptionMatch":"","description":""}],"pool":["2330","2317"]})";
    auto assembly = ReadNew<Assembly>(json);
    // Makes sure that this text is exactly what Write produces. Without it, a difference after the
    // round trip could come from the JSON side and not from XML.
    ASSERT_EQ(ToJson(*assembly), json);

    GCArray<Assembly> saved;
    ASSERT_TRUE(saved.Append(assembly.Get()));
    GCArray<WickCenter::StockGroup> groups;
    auto group = RefHolder<WickCenter::StockGroup>::Adopt(new WickCenter::StockGroup());
    group->Read(Parse(R"({"id":"g","name":"組","stockList":"1101 2330","checked":"1"})"));
    ASSERT_TRUE(groups.Append(group.Get()));
    JsonNode settings;
    // The key of the top node names the root element, which an XML document must have.
    settings.key = "data";
    saved.Write(settings, "MyAssemblyList");
    groups.Write(settings, "StockGroupList");

    JsonNode loaded;
    ASSERT_TRUE(loaded.ReadXmlText(settings.ToXmlText()));
    GCArray<Assembly> readBack;
    readBack.Read(loaded, "MyAssemblyList");
    GCArray<WickCenter::StockGroup> groupsBack;
    groupsBack.Read(loaded, "StockGroupList");
    ASSERT_EQ(readBack.Size(), 1u);
    ASSERT_EQ(groupsBack.Size(), 1u);
    EXPECT_EQ(ToJson(*readBack.At(0)), json);
    EXPECT_EQ(ToJson(*groupsBack.At(0)), ToJson(*group));
    // Each assembly read loads its own exit blocks.
    EXPECT_TRUE(readBack.At(0)->UpdateExitValue(true));
    // The stored text says "earn":"0", so the 8 can only come from the "8:%" in earn.xml.
    EXPECT_FLOAT_EQ(readBack.At(0)->earn, 8.0f);
}

// ---- the catalogue and the replies

TEST(Records, BlockCatalogueReadsFourLevelsAndEmptiesAbsentIdsAndNames) {
    GCArray<WickCenter::StrategyBlockGroupList> lists;
    // The second entry has neither id nor name and an empty tag list. It must still become a
    // record of its own, with empty fields.
    JsonNode reply = Parse(
        R"({"types":[{"id":"1","name":"選股","tags":[{"id":"t","name":"技術",)"
        R"("subs":[{"id":"s","name":"均線","blocks":[{"id":"b1"},{"id":"b2"}]}]}]},{"tags":[]}]})");
    lists.Read(reply, "types");
    ASSERT_EQ(lists.Size(), 2u);
    auto first = lists.At(0);
    EXPECT_EQ(first->name, "選股");
    // The intermediate holders are gone at the end of this statement, but sub keeps its own
    // reference to the record and stays valid.
    auto sub = first->tags.At(0)->subs.At(0);
    EXPECT_EQ(sub->name, "均線");
    EXPECT_EQ(sub->blocks.Size(), 2u);
    EXPECT_EQ(sub->blocks.At(1)->id, "b2");
    EXPECT_EQ(lists.At(1)->id, "");
    EXPECT_EQ(lists.At(1)->tags.Size(), 0u);

    auto group = RefHolder<WickCenter::StrategyBlockSubGroup>::Adopt(new WickCenter::StrategyBlockSubGroup());
    // The old values show that this record clears an id or name whose key is absent, whereas
    // StockGroup keeps them.
    group->id = "old";
    group->name = "old";
    group->Read(Parse(R"({"blocks":[{"id":"b"}]})"));
    EXPECT_EQ(group->id, "");
    EXPECT_EQ(group->name, "");
    EXPECT_EQ(ToJson(*group), R"({"id":"","name":"","blocks":[{"id":"b","descriptionMatch":"","description":""}]})");
}

TEST(Records, StrategyTypesHoldReadyMadeAssemblies) {
    GCArray<WickCenter::StrategyBlockAssemblyGroup> types;
    types.Read(Parse(R"({"types":[{"id":"1","name":"動能","list":[{"id":"a1","name":"x"},{"id":"a2"}]}]})"), "types");
    ASSERT_EQ(types.Size(), 1u);
    EXPECT_EQ(types.At(0)->list.Size(), 2u);
    EXPECT_EQ(types.At(0)->list.At(1)->id, "a2");
    // The text of "a2" has no market, so the default that a new assembly starts with remains.
    EXPECT_EQ(types.At(0)->list.At(1)->market, 1);
}

// The conversation stays out of the log: an answer logs its type and size.
TEST(Records, AnswersCountUpAndLogOnlyTheirSize) {
    std::vector<std::string> logged;
    plat::SetDebugSink([&](std::string_view line) { logged.emplace_back(line); });
    // The first content is 7 bytes long: 3 for the Chinese character in UTF-8, 1 for the escape
    // character and 3 for "[2J". Together the last 4 bytes form a terminal control sequence, which
    // would take effect on a console if the log carried the content.
    auto ask = ReadNew<WickCenter::AskResponse>(
        R"({"session":"12","strategyType":3,"answers":[{"type":"2","time":"10:00","content":"好\u001b[2J"},)"
        R"({"content":"b"}],)"
        R"("blocks":[{"id":"b"}],"strategyBlocks":[{"id":"s1"},{"id":"s2"}]})");
    // The sink refers to the local vector, so it has to be removed before the function can return.
    // That is why it happens ahead of the first ASSERT.
    plat::SetDebugSink({});
    EXPECT_EQ(ask->session, 12);
    EXPECT_EQ(ask->strategyType, 3);
    ASSERT_EQ(ask->answers.Size(), 2u);
    auto first = ask->answers.At(0);
    auto second = ask->answers.At(1);
    // The ids come from a running counter, so only their distance is checked and not their values.
    EXPECT_EQ(std::stoi(second->id), std::stoi(first->id) + 1);
    EXPECT_EQ(first->type, 2);
    // The second answer names no type and ends up with 1.
    EXPECT_EQ(second->type, 1);
    EXPECT_EQ(ask->blocks.Size(), 1u);
    EXPECT_EQ(ask->strategyBlocks.Size(), 2u);
    EXPECT_EQ(logged, (std::vector<std::string>{"answer: type=2 content=7 bytes\n", "answer: type=1 content=1 bytes\n"}));
}

TEST(Records, ChatResponseEmptiesWhatTheReplyLeavesOut) {
    auto chat = ReadNew<WickCenter::ChatResponse>(R"({"sessionId":"s","response":"r","summarize":["a","b"]})");
    EXPECT_EQ(chat->summarize, (std::vector<std::string>{"a", "b"}));
    // A single string is accepted in place of an array and gives a list of one. The session id and
    // response of the first reply must not linger when the next one leaves them out.
    chat->Read(Parse(R"({"summarize":"one"})"));
    EXPECT_EQ(chat->sessionId, "");
    EXPECT_EQ(chat->response, "");
    EXPECT_EQ(chat->summarize, (std::vector<std::string>{"one"}));
    chat->Read(Parse(R"({"other":1})"));
    EXPECT_TRUE(chat->summarize.empty());
}

TEST(Records, MemberInfoReadsItsKeysAndWritesThemInItsOrder) {
    WickCenter::MemberInfo member;
    // The keys are given in another order than they are written in. The two numbers arrive once
    // bare and once as a string, and both are written as strings.
    member.Read(Parse(R"({"memberId":"M1","memberToken":"t","account":"a","nickname":"n","email":"e",)"
                      R"("mobile":"m","avatar":"v","push_status":1,"point":"250"})"));
    EXPECT_EQ(member.point, 250);
    EXPECT_EQ(member.push_status, 1);
    EXPECT_EQ(ToJson(member), R"({"account":"a","memberId":"M1","memberToken":"t","nickname":"n","email":"e",)"
                              R"("mobile":"m","avatar":"v","point":"250","push_status":"1"})");
}

// ---- GCArray

// A record that counts the living instances of its kind.
struct Tracked : RefCountable {
    // Goes up in the constructor and down in the destructor, so a forgotten release leaves it
    // above zero. It is shared by all tests, which is why each must start and end at zero.
    static inline std::atomic<int> alive{0};
    Tracked() { ++alive; }
    ~Tracked() override { --alive; }
    std::string id;
    std::string value;
    // GCArray calls Read and Write on its elements, and merging compares their id, so a record
    // type used with it here needs these members.
    void Read(const JsonNode& node) {
        record_values::ReadText(node, "id", id);
        record_values::ReadText(node, "value", value);
    }
    void Write(JsonNode& node) const {
        record_values::WriteText(node, "id", id);
        record_values::WriteText(node, "value", value);
    }
};

// Counts how many records a Read asks for while leaving the creation itself to the base allocator.
class CountingAllocator : public GCArray<Tracked>::Allocator {
public:
    Tracked* Create() const override {
        ++created;
        return GCArray<Tracked>::Allocator::Create();
    }
    // Mutable because Create is const and still has to count.
    mutable int created = 0;
};

class GCArrayTest : public ::testing::Test {
protected:
    // Runs after the test body has returned, when its local arrays and holders are already
    // destroyed. Anything still alive then has lost its owner.
    void TearDown() override { EXPECT_EQ(Tracked::alive.load(), 0); }
};

TEST_F(GCArrayTest, ReadHoldsEachRecordTwiceAndARereadFreesWhatNothingElseHolds) {
    GCArray<Tracked> array;
    CountingAllocator allocator;
    array.Read(Parse(R"({"k":[{"id":"1","value":"a"},{"id":"2","value":"b"}],"other":{"id":"x"}})"), "k", false,
               allocator);
    // One record for each entry under "k"; the object under "other" must not cause one.
    EXPECT_EQ(allocator.created, 2);
    ASSERT_EQ(array.Size(), 2u);
    RefHolder<Tracked> held = array.At(1);
    // Two references belong to the array and one to the held variable.
    EXPECT_EQ(held->RefCount(), 3);
    EXPECT_EQ(array.At(0)->RefCount(), 3);  // the temporary holder's reference
    // An index past the end gives an empty holder, so callers can test the result and need not
    // compare sizes first.
    EXPECT_FALSE(array.At(2));

    // A lone object is read like a list of one. The reread drops both of the array's references to
    // each old record: the first is freed, while the held one falls from 3 references to 1 and
    // keeps its value.
    array.Read(Parse(R"({"k":{"id":"3","value":"c"}})"), "k");
    EXPECT_EQ(Tracked::alive.load(), 2);  // the new record and the held one
    EXPECT_EQ(held->value, "b");
    EXPECT_EQ(held->RefCount(), 1);
    EXPECT_EQ(array.At(0)->id, "3");

    array.Read(Parse(R"({"other":1})"), "k");
    EXPECT_EQ(array.Size(), 0u);
    held.Reset();
    EXPECT_EQ(Tracked::alive.load(), 0);
}

TEST_F(GCArrayTest, MergeUpdatesRecordsWithTheSameIdAndAppendsTheRest) {
    GCArray<Tracked> array;
    array.Read(Parse(R"({"k":[{"id":"1","value":"a"},{"id":"2","value":"b"}]})"), "k");
    RefHolder<Tracked> first = array.At(0);
    // The third argument asks for a merge: records already in the array stay, "2" takes the new
    // value and "3" goes to the end.
    array.Read(Parse(R"({"k":[{"id":"2","value":"B"},{"id":"3","value":"c"}]})"), "k", true);
    ASSERT_EQ(array.Size(), 3u);
    // The same object and not an equal copy, so holders taken before a merge still refer to the
    // array's own record.
    EXPECT_EQ(array.At(0), first);
    EXPECT_EQ(array.At(1)->value, "B");
    EXPECT_EQ(array.At(2)->id, "3");
    EXPECT_EQ(Tracked::alive.load(), 3);  // the duplicate read for "2" was freed
    // Two from the array and one from the temporary holder, as after a plain read: updating in
    // place must not add references.
    EXPECT_EQ(array.At(1)->RefCount(), 3);
}

TEST_F(GCArrayTest, WriteMarksEveryItemSoOneItemIsStillAnArray) {
    GCArray<Tracked> array;
    JsonNode node;
    array.Write(node, "k");
    // An empty array adds no child at all, so the key is missing from the text instead of showing
    // an empty list.
    EXPECT_TRUE(node.children.empty());
    array.Read(Parse(R"({"k":{"id":"1","value":"a"}})"), "k");
    array.Write(node, "k");
    ASSERT_EQ(node.children.size(), 1u);
    // The mark is what tells the writer to add brackets. Without it, one child would look the same
    // as a single object.
    EXPECT_EQ(node.children[0].type, "array");
    std::string out;
    node.AppendJson(out);
    EXPECT_EQ(out, R"({"k":[{"id":"1","value":"a"}]})");
}

TEST_F(GCArrayTest, AssignAppendAndRemoveKeepEveryElementsTwoReferencesBalanced) {
    GCArray<Tracked> a, b;
    a.Read(Parse(R"({"k":[{"id":"1"},{"id":"2"}]})"), "k");
    b.Read(Parse(R"({"k":[{"id":"9"}]})"), "k");
    b.Assign(a);
    EXPECT_EQ(Tracked::alive.load(), 2);  // "9" is gone
    // Assigning shares the records and copies none, so a change made through one array shows in
    // the other.
    EXPECT_EQ(b.At(0), a.At(0));
    EXPECT_EQ(a.At(1)->RefCount(), 5);  // two arrays, two references each, one holder
    // Assigning an array to itself must not release its records before it takes them again, or
    // they would be freed on the way.
    b.Assign(b);
    EXPECT_EQ(a.At(0)->RefCount(), 5);

    auto extra = RefHolder<Tracked>::Adopt(new Tracked());
    EXPECT_TRUE(a.Append(extra.Get()));
    EXPECT_FALSE(a.Append(nullptr));
    // One reference from the variable and two from the array; RemoveAt gives the array's two back,
    // which leaves 1. The second removal at index 2 fails because only two records are left.
    EXPECT_EQ(extra->RefCount(), 3);
    EXPECT_TRUE(a.RemoveAt(2));
    EXPECT_FALSE(a.RemoveAt(2));
    EXPECT_EQ(extra->RefCount(), 1);
    std::vector<RefHolder<Tracked>> snapshot = a.Snapshot();
    ASSERT_EQ(snapshot.size(), 2u);
    // Two from each array and one from the snapshot. Clearing the first array takes away two,
    // which leaves 3 for the other array and the snapshot.
    EXPECT_EQ(snapshot[0]->RefCount(), 5);
    a.Clear();
    EXPECT_EQ(snapshot[0]->RefCount(), 3);
}

TEST_F(GCArrayTest, DestroyingAnArrayReleasesItsRecords) {
    // Declared outside the inner scope so that it outlives the array. The record it holds survives
    // with one reference, and the other is freed.
    RefHolder<Tracked> kept;
    {
        GCArray<Tracked> array;
        array.Read(Parse(R"({"k":[{"id":"1"},{"id":"2"}]})"), "k");
        kept = array.At(0);
    }
    EXPECT_EQ(Tracked::alive.load(), 1);
    EXPECT_EQ(kept->RefCount(), 1);
}

// A completion function's refill of the block catalogue on pool workers while
// the UI thread takes records out of it (meant for the ThreadSanitizer build).
// Reads the reply into the array; a gated task first waits (with a deadline)
// until the gate opens.
class ReadTask : public AsyncTask {
public:
    // Keeps references and a pointer, no copies, so the array, the reply, the counter and the gate
    // must outlive the task. A null gate means that the read starts at once.
    ReadTask(GCArray<WickCenter::StrategyBlockGroupList>& array, const JsonNode& reply, std::atomic<int>& done,
             const std::atomic<bool>* gate)
        : array_(array), reply_(reply), done_(done), gate_(gate) {}
    bool Run() override {
        // Keeps the test from hanging if the gate never opens. The read then goes ahead anyway,
        // and the check on the gate at the end of the test fails.
        load_rule::Deadline deadline{std::chrono::seconds(20)};
        while (gate_ != nullptr && !gate_->load() && !deadline.Passed()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        array_.Read(reply_, "types");
        // Counted after the read, so once the counter reaches the number of tasks no worker is
        // still changing the array.
        ++done_;
        return false;
    }

private:
    GCArray<WickCenter::StrategyBlockGroupList>& array_;
    const JsonNode& reply_;
    std::atomic<int>& done_;
    const std::atomic<bool>* gate_;
};

TEST_F(GCArrayTest, ConcurrentReadsOnPoolWorkersAndAtOnTheTestThread) {
    // Builds 4 lists with 3 tags each, every tag with one sub group of 2 blocks. The walk below
    // checks against these numbers.
    std::string text = R"({"types":[)";
    for (int list = 0; list < 4; ++list) {
        text += (list ? "," : "") + std::string(R"({"id":"L","name":"n","tags":[)");
        for (int tag = 0; tag < 3; ++tag) {
            text += (tag ? "," : "") + std::string(R"({"id":"t","subs":[{"id":"s","blocks":[{"id":"b1"},{"id":"b2"}]}]})");
        }
        text += "]}";
    }
    text += "]}";
    // Shared by all tasks without a lock, which works because it is const and the workers only
    // read it.
    const JsonNode reply = Parse(text);
    GCArray<WickCenter::StrategyBlockGroupList> catalogue;
    AsyncTaskScheduler pool;
    ASSERT_TRUE(pool.Start(3));
    constexpr int kReads = 60;
    std::atomic<int> done{0};
    // The second half of the reads waits for the test thread's first walk, so
    // walks and reads overlap however the threads are scheduled.
    std::atomic<bool> walking{false};
    // Owns the tasks, as the pool is given plain pointers. They have to stay alive until the pool
    // has finished with them.
    std::vector<std::unique_ptr<ReadTask>> tasks;
    for (int i = 0; i < kReads; ++i) {
        // Tasks 0 to 29 get no gate and can fill the array at once, which gives the test thread
        // something to walk. Tasks 30 to 59 wait for that walk.
        tasks.push_back(std::make_unique<ReadTask>(catalogue, reply, done, i < kReads / 2 ? nullptr : &walking));
        ASSERT_TRUE(pool.Add(tasks.back().get()));
    }
    int walked = 0;
    while (done.load() < kReads) {
        // Opens the gate only once a walk has reached a block. Opening it earlier would let all
        // reads finish before the walking starts.
        if (walked > 0) walking = true;
        for (std::size_t i = 0; i < 4; ++i) {
            // The holder keeps the list alive even if a worker's reread removes it from the array
            // meanwhile. It is empty while the array has no record at this index, as before the
            // first read, and the walk then moves on.
            RefHolder<WickCenter::StrategyBlockGroupList> list = catalogue.At(i);
            if (!list) continue;
            EXPECT_EQ(list->tags.Size(), 3u);  // a record is whole once the array holds it
            // The snapshot holds its own references, so the loop runs over a fixed set of tags.
            for (const auto& tag : list->tags.Snapshot()) {
                auto sub = tag->subs.At(0);
                ASSERT_TRUE(sub);
                EXPECT_EQ(sub->blocks.At(1)->id, "b2");
                ++walked;
            }
        }
    }
    pool.Stop();
    EXPECT_TRUE(walking.load());  // the gated reads ran after a walk, not on the deadline
    // Each read replaces the content, so 60 reads leave 4 lists and not 240.
    EXPECT_EQ(catalogue.Size(), 4u);
}

}  // namespace
