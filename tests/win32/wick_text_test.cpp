/*
 * Pins down how labelled text is split and put into templates, how MakeTxid counts, and how stock
 * names are loaded and read. The split and placeholder checks run one body over a table of rows.
 * The stock checks write small JSON files, load them, and read the result back by name or as a
 * snapshot. Some use a local StockNameTable, others the shared table behind LoadStockNameTable and
 * GetStockName, which outlives a test, so no check may assume that one starts empty. A load merges
 * its rows into those already held, or on failure leaves them alone.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "BaseFolderTest.h"
#include "wickcenter/StockNameTable.h"
#include "wickcenter/WickText.h"
#include "support/ScopedCurrentFolder.h"

namespace {

struct ColonCase {
    const char* text;
    const char* result;
    const char* firstPart;  // "<kept>" when the first part must stay untouched
};

class SplitAtColonTable : public ::testing::TestWithParam<ColonCase> {};

TEST_P(SplitAtColonTable, GivesTheValuePart) {
    const ColonCase& c = GetParam();
    // Seeded with a marker and not left empty, so that "not written" can be told from "written as
    // an empty string".
    std::string first = "<kept>";
    EXPECT_EQ(SplitAtColon(c.text, &first), c.result);
    EXPECT_EQ(first, c.firstPart);
    // The first part is optional: leaving it out must not change the result.
    EXPECT_EQ(SplitAtColon(c.text), c.result);
}

// Empty pieces between colons are skipped and the second piece left is the value: "a::b:" has the
// pieces "a" and "b" and gives "b". With a single piece, as in ":word", that piece is both the
// first part and the result. With none, as in ":::", the result is empty and the first part is not
// written.
INSTANTIATE_TEST_SUITE_P(WickText, SplitAtColonTable,
                         ::testing::Values(ColonCase{"", "", "<kept>"},               //
                                           ColonCase{":::", "", "<kept>"},            //
                                           ColonCase{"period:5", "5", "period"},      //
                                           ColonCase{"a:b:c", "b", "a"},              //
                                           ColonCase{"a::b:", "b", "a"},              //
                                           ColonCase{"alone", "alone", "alone"},      //
                                           ColonCase{":word", "word", "word"},        //
                                           ColonCase{"5:%", "%", "5"},                //
                                           ColonCase{"成交量:1000", "1000", "成交量"}));

struct PlaceholderCase {
    const char* text;
    // A std::map walks its keys in sorted order, and the chained cases below depend on that order.
    // A value has the form "label:value", and what lands in the text is the part after the colon,
    // so "days:1" puts in "1".
    std::map<std::string, std::string> values;
    const char* result;
};

class ReplacePlaceholdersTable : public ::testing::TestWithParam<PlaceholderCase> {};

TEST_P(ReplacePlaceholdersTable, FillsKnownNames) {
    const PlaceholderCase& c = GetParam();
    EXPECT_EQ(ReplacePlaceholders(c.text, c.values), c.result);
}

INSTANTIATE_TEST_SUITE_P(
    WickText, ReplacePlaceholdersTable,
    ::testing::Values(
        PlaceholderCase{"${n} and ${n}", {{"n", "days:1"}}, "1 and 1"},
        PlaceholderCase{"${unknown} stays, ${n} goes", {{"n", "x:2"}}, "${unknown} stays, 2 goes"},
        PlaceholderCase{"case ${N}", {{"n", "x:2"}}, "case ${N}"},
        // Text put in for "a" is searched for "b", which comes later...
        PlaceholderCase{"${a}", {{"a", "x:${b}"}, {"b", "y:9"}}, "9"},
        // ...but not for "0", which came earlier.
        PlaceholderCase{"${a}", {{"0", "z:7"}, {"a", "x:${0}"}}, "${0}"},
        // A value holding its own placeholder is put in once, not forever.
        PlaceholderCase{"${a}${a}", {{"a", "x:${a}"}}, "${a}${a}"},
        PlaceholderCase{"${a}", {{"a", ""}}, ""},
        PlaceholderCase{"no placeholders", {}, "no placeholders"}));

TEST(WickText, MakeTxidCountsUpFromTheClockInSeconds) {
    const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    const std::uint64_t first = std::stoull(MakeTxid());
    const std::uint64_t second = std::stoull(MakeTxid());
    // Exact only while no other thread draws an id between the two calls.
    EXPECT_EQ(second, first + 1);
    // Seeded once from the clock: not below the time of the first call in this
    // process, and not far above it.
    EXPECT_GT(first, 1'600'000'000u);
    // The margin covers ids drawn earlier in the same process, since the counter runs on from its
    // seed: the threaded test below takes 8000 of them if it runs first.
    EXPECT_LT(first, static_cast<std::uint64_t>(before) + 1'000'000u);
}

TEST(WickText, MakeTxidGivesEveryThreadDistinctIds) {
    constexpr int kThreads = 4, kIdsEach = 2000;
    // Sized before the threads start, so the outer vector does not reallocate under them. Each
    // thread appends to its own element, which is why no lock is needed here.
    std::vector<std::vector<std::string>> made(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&made, t] {
            for (int i = 0; i < kIdsEach; ++i) made[t].push_back(MakeTxid());
        });
    }
    for (std::thread& thread : threads) thread.join();
    std::set<std::string> all;
    for (const auto& ids : made) all.insert(ids.begin(), ids.end());
    // A set drops duplicates, so one id handed out twice would leave fewer than 4 * 2000 = 8000.
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kIdsEach));
}

// The stock table.
class StockNames : public BaseFolderTest {
protected:
    // Two of the rows lack the market column: a code and a name are enough for a row to count.
    static constexpr const char* kTable = R"({"Title":["code","name","market"],)"
                                          R"("Data":[["2330","台積電","TSE"],["2317","鴻海"],["1101","台泥"]]})";
};

TEST_F(StockNames, LookupsBeforeAnyLoadGiveEmptyNames) {
    StockNameTable table;
    EXPECT_EQ(table.Name("2330"), "");
    EXPECT_TRUE(table.Snapshot()->empty());
    // Asks for a code that no test loads, because the shared table may already hold the rows of
    // another test.
    EXPECT_EQ(GetStockName("no-such-code"), "");
}

struct TableFileCase {
    const char* name;
    // A std::string and not a char pointer, since the UTF-16 case contains zero bytes that would
    // cut a C string short.
    std::string bytes;
    bool loads;
    std::map<std::string, std::string> names;  // the table afterwards
};

TEST_F(StockNames, LoadFileCases) {
    // The row each case starts from. Finding it again afterwards shows that a load adds to the
    // table and does not replace it, and that a failed load keeps what was there.
    const std::map<std::string, std::string> before = {{"9999", "earlier"}};
    std::string utf16 = "\xFF\xFE";  // UTF-16LE with its mark
    // Widens each ASCII character to two bytes, low byte first. The braces append the zero byte as
    // a character of its own.
    for (char c : std::string_view(R"({"Data":[["1","A"]]})")) utf16 += {c, '\0'};
    const std::vector<TableFileCase> cases = {
        {"plain", kTable, true, {{"9999", "earlier"}, {"2330", "台積電"}, {"2317", "鴻海"}, {"1101", "台泥"}}},
        {"later row wins", R"({"Data":[["2330","old"],["2330","new"]]})", true, {{"9999", "earlier"}, {"2330", "new"}}},
        {"no Data member", R"({"Title":["code","name"]})", true, before},
        {"short rows skipped", R"({"Data":[["2330"],[],7,["2317","鴻海",1,2]]})", true, {{"9999", "earlier"}, {"2317", "鴻海"}}},
        {"numbers as codes", R"({"Data":[[1101,"台泥"]]})", true, {{"9999", "earlier"}, {"1101", "台泥"}}},
        {"UTF-8 mark", "\xEF\xBB\xBF" R"({"Data":[["2330","台積電"]]})", true, {{"9999", "earlier"}, {"2330", "台積電"}}},
        {"UTF-16 mark", utf16, true, {{"9999", "earlier"}, {"1", "A"}}},
        // Rows read before the fault must not reach the table either.
        {"malformed", R"({"Data":[["2330","台積電"]],"Title":})", false, before},
        {"not JSON", "Data", false, before},
    };
    for (const TableFileCase& c : cases) {
        SCOPED_TRACE(c.name);
        StockNameTable table;
        ASSERT_TRUE(table.LoadFile(Write("seed.json", R"({"Data":[["9999","earlier"]]})")));
        EXPECT_EQ(table.LoadFile(Write("table.json", c.bytes)), c.loads);
        const auto snapshot = table.Snapshot();
        // Copied into a std::map so that it compares with the expected names whatever container
        // the snapshot uses.
        const std::map<std::string, std::string> names(snapshot->begin(), snapshot->end());
        EXPECT_EQ(names, c.names);
    }
    StockNameTable table;
    EXPECT_FALSE(table.LoadFile(Path("missing.json")));
    EXPECT_TRUE(table.Snapshot()->empty());
}

TEST_F(StockNames, LoadStockNameTableReadsTheBaseFolderNotTheCurrentFolder) {
    Write("BU25-15023b.json", kTable);
    const std::filesystem::path elsewhere = folder_ / "elsewhere";
    std::filesystem::create_directory(elsewhere);
    // The stream is a temporary, closed at the end of this statement, so the decoy is fully
    // written before the load below.
    std::ofstream(elsewhere / "BU25-15023b.json") << R"({"Data":[["2330","wrong folder"]]})";
    const testsupport::ScopedCurrentFolder inElsewhere(elsewhere);

    EXPECT_TRUE(LoadStockNameTable());
    EXPECT_EQ(GetStockName("2330"), "台積電");
    EXPECT_EQ(GetStockName("1101"), "台泥");
    EXPECT_EQ(GetStockName("0000"), "");

    // Without a base folder nothing is read, whatever the current folder holds.
    BaseFolder.clear();
    EXPECT_FALSE(LoadStockNameTable());
    // The decoy still lies in the current folder, so falling back to a relative path would give
    // "wrong folder" here. The names of the earlier load survive the failed one.
    EXPECT_EQ(GetStockName("2330"), "台積電");
}

TEST_F(StockNames, ASnapshotStaysAsItWasWhileLaterLoadsSwapInNewTables) {
    StockNameTable table;
    ASSERT_TRUE(table.LoadFile(Write("a.json", R"({"Data":[["1","one"]]})")));
    // Held across the next load: a reader may go on using its snapshot while the table moves on to
    // another.
    const auto first = table.Snapshot();
    ASSERT_TRUE(table.LoadFile(Write("b.json", R"({"Data":[["1","uno"],["2","dos"]]})")));
    EXPECT_EQ(first->size(), 1u);
    EXPECT_EQ(first->at("1"), "one");
    EXPECT_EQ(table.Name("1"), "uno");
    EXPECT_EQ(table.Name("2"), "dos");
    // Walked in byte order of the codes.
    ASSERT_TRUE(table.LoadFile(Write("c.json", R"({"Data":[["10","x"],["9","y"],["\u00e9","z"]]})")));
    std::vector<std::string> codes;
    for (const auto& entry : *table.Snapshot()) codes.push_back(entry.first);
    // Codes compare as text, so "10" comes before "2", and bytes compare as unsigned, so the first
    // byte of "é", 0xC3, sorts after the digits. The rows of all three files are present because
    // loads merge.
    EXPECT_EQ(codes, (std::vector<std::string>{"1", "10", "2", "9", "\xC3\xA9"}));
}

// Two logins' loads at once while the UI thread looks names up and walks the
// table (meant for the ThreadSanitizer build).
TEST_F(StockNames, ConcurrentLoadsAndLookupsSeeWholeTables) {
    std::string big = R"({"Data":[)";
    // Builds the rows ["0","n0"] to ["499","n499"], with a comma before each but the first.
    for (int i = 0; i < 500; ++i) big += (i ? "," : "") + std::string(R"([")") + std::to_string(i) + R"(","n)" +
                                          std::to_string(i) + R"("])";
    big += "]}";
    const std::string path = Write("big.json", big);
    StockNameTable table;
    std::atomic<bool> stop{false};
    std::atomic<bool> readerStarted{false};
    std::thread reader([&] {
        // The body runs before stop is tested, so readerStarted is set at least once and the
        // loaders cannot wait forever.
        do {
            const std::string name = table.Name("250");
            EXPECT_TRUE(name.empty() || name == "n250") << name;
            const auto snapshot = table.Snapshot();
            // Both loaders read the same 500 codes, so merging them again keeps the size at 500.
            // Any other size but zero would be a half-filled table on view.
            EXPECT_TRUE(snapshot->empty() || snapshot->size() == 500u) << snapshot->size();
            readerStarted = true;
        } while (!stop.load());
    });
    // The loads start once the reader is looking, so the two overlap even
    // when a busy machine schedules the reader late.
    std::vector<std::thread> loaders;
    for (int t = 0; t < 2; ++t) {
        loaders.emplace_back([&] {
            while (!readerStarted.load()) std::this_thread::yield();
            for (int i = 0; i < 20; ++i) EXPECT_TRUE(table.LoadFile(path));
        });
    }
    // The loaders are joined before stop is set, so the reader keeps looking through the last
    // load. The reader must be joined too before the table and the flags it refers to go out of
    // scope.
    for (std::thread& loader : loaders) loader.join();
    stop = true;
    reader.join();
    EXPECT_EQ(table.Name("499"), "n499");
}

}  // namespace
